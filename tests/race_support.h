// Test support for the race: the scripted keyboard and mouse behind the
// input seam and a scratch working directory, so recorded results write
// profile.cfg there.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/profile.h"
#include "base/screens.h"
#include "base/sound.h"
#include "input_support.h"
#include "race/race.h"
#include "scratch_support.h"
#include "texts/texts.h"
#include "world/track.h"

// Runs the whole test program inside a fresh temporary directory.
class ScratchDirectory : public ::testing::Environment {
  public:
    void SetUp() override {
        path = makeScratchFolder("rydval-race-");
        ASSERT_FALSE(path.empty());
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

// A fresh profile, no LAN room, a scripted keyboard and no audio.
inline void resetRaceWorld() {
    profile = PlayerProfile{};
    lanRaceLink = LanRaceLink{};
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
