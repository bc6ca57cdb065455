// Test support: a temporary folder no other test and no other run shares.
#pragma once

#include <filesystem>
#include <random>
#include <string>

// Creates a new folder named PREFIX plus a random number under the system's
// temporary folder and returns it, or an empty path when none could be made.
// A name is taken only by the call that creates it, so tests started in the
// same moment, in this run or another, never share or delete each other's.
inline std::filesystem::path makeScratchFolder(const std::string& prefix) {
    std::random_device entropy;
    for (int tries = 0; tries < 100; tries++) {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / (prefix + std::to_string(entropy()));
        std::error_code error;
        if (std::filesystem::create_directory(path, error)) return path;
    }
    return {};
}
