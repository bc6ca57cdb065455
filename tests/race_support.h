// Test support for the race: the scripted keyboard and mouse behind the
// input seam and a scratch working directory, so recorded results write
// profile.cfg there.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/profile.h"
#include "base/screens.h"
#include "base/sound.h"
#include "input_support.h"
#include "race/race.h"
#include "race/race_view.h"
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

// A typist at the keyboard of a race run through the game's frames: the
// text's next character every keyMs of the race clock (a wrong key, ъ or ы,
// before every errorEvery-th character when errorEvery is above 0), each
// waiting in the queue of the frame in which it falls due. Runs frames of
// frameSeconds until the player has finished, then settle more seconds;
// at most limitSeconds of frames.
inline void typeThroughFrames(float frameSeconds, int keyMs, int errorEvery, float settle = 0.0f,
                              float limitSeconds = 600.0f) {
    long long nextKeyMs = 0;
    int typedRight = 0;
    bool wrongDone = false;
    int frames = (int)(limitSeconds / frameSeconds);
    for (int f = 0; f < frames; f++) {
        if (race.phase == Racing && race.cursor < (int)race.text.size()) {
            long long nowMs = std::llround(((double)race.elapsed + frameSeconds) * 1000.0);
            if (nextKeyMs == 0) nextKeyMs = nowMs;
            while (nextKeyMs <= nowMs && typedRight < (int)race.text.size()) {
                int due = race.text[(size_t)typedRight];
                if (errorEvery > 0 && typedRight % errorEvery == errorEvery - 1 && !wrongDone) {
                    scripted::chars.push_back(due == 0x044A ? 0x044B : 0x044A);
                    wrongDone = true;
                } else {
                    scripted::chars.push_back(due);
                    typedRight++;
                    wrongDone = false;
                }
                nextKeyMs += keyMs;
            }
        }
        runRaceFrame(frameSeconds);
        if (race.phase == Finished && race.elapsed - race.finishedAt >= settle) return;
    }
}
