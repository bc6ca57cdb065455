// Test support for the race: a scripted keyboard behind the input seam and
// a scratch working directory, so recorded results write profile.cfg there.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <set>
#include <string>
#include <random>

#include "app/input.h"
#include "app/profile.h"
#include "app/screens.h"
#include "app/sound.h"
#include "race/race.h"
#include "texts/texts.h"
#include "world/track.h"

namespace scripted {

inline std::deque<int> chars;  // typed code points waiting to be read
inline std::set<int> keysDown; // keys pressed in the current frame
inline int reads = 0;          // characters handed out (the final 0 not counted)

inline int charPressed() {
    if (chars.empty()) return 0;
    int c = chars.front();
    chars.pop_front();
    reads++;
    return c;
}
inline bool keyPressed(int key) {
    return keysDown.count(key) > 0;
}
inline bool keyRepeated(int) {
    return false;
}

inline void install() {
    chars.clear();
    keysDown.clear();
    reads = 0;
    input = {charPressed, keyPressed, keyRepeated};
}

inline void type(const std::vector<int>& codepoints) {
    chars.insert(chars.end(), codepoints.begin(), codepoints.end());
}
inline void type(const std::string& utf8) {
    type(toCodepoints(utf8));
}

} // namespace scripted

// Runs the whole test program inside a fresh temporary directory.
class ScratchDirectory : public ::testing::Environment {
  public:
    void SetUp() override {
        // A fresh name each run: create_directory fails on one that exists.
        std::random_device entropy;
        bool made = false;
        for (int tries = 0; tries < 100 && !made; tries++) {
            path = std::filesystem::temp_directory_path() / ("rydval-race-" + std::to_string(entropy()));
            made = std::filesystem::create_directory(path);
        }
        ASSERT_TRUE(made);
        previous = std::filesystem::current_path();
        std::filesystem::current_path(path);
    }
    void TearDown() override {
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(path);
    }

  private:
    std::filesystem::path path;
    std::filesystem::path previous;
};

inline ::testing::Environment* const scratchDirectory =
    ::testing::AddGlobalTestEnvironment(new ScratchDirectory);

// A fresh profile, no LAN room, no camera, a scripted keyboard and no audio.
inline void resetRaceWorld() {
    profile = PlayerProfile{};
    lanRaceLink = LanRaceLink{};
    raceCameraHooks = RaceCameraHooks{};
    audioReady = false;
    scripted::install();
    selectMap(GreenValley);
}

// A race already running on a given text, as after the countdown.
inline void startRacingOn(const std::string& text) {
    startRace(true);
    race.text = toCodepoints(text);
    race.phase = Racing;
    race.countdown = 0;
}
