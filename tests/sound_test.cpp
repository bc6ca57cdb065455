// Sound synthesis without an audio device: sample counts, the fade, the
// peak level and the melodies' note switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/profile.h"
#include "base/sound.h"

struct SoundCase {
    const char* name;
    float duration;
    Waveform wave;
    int samples;
};

static const SoundCase bank[] = {
    {"key click", 0.05f, keyClickWave, 2205},
    {"error buzz", 0.16f, errorBuzzWave, 7056},
    {"countdown beep", 0.18f, countdownBeepWave, 7938},
    {"start signal", 0.5f, startSignalWave, 22050},
    {"button click", 0.06f, buttonClickWave, 2646},
    {"finish jingle", 0.7f, finishJingleWave, 30870},
    {"victory fanfare", 1.1f, victoryFanfareWave, 48510},
};

TEST(Sound, SampleCountsFirstAndLastSamples) {
    int total = 0;
    for (const SoundCase& c : bank) {
        SCOPED_TRACE(c.name);
        std::vector<short> s = synthesizeSamples(c.duration, c.wave);
        ASSERT_EQ((int)s.size(), c.samples);
        total += (int)s.size();
        // The last 5 ms fade to silence: the last sample is within 1/200 of it.
        EXPECT_LE(std::abs((int)s.back()), 32000 / 200 + 1);
        for (short v : s) ASSERT_LE(std::abs((int)v), 32000);
        if (c.wave != keyClickWave) {
            EXPECT_EQ(s.front(), (short)(c.wave(0.0f) * 32000.0f));
        }
    }
    EXPECT_EQ(total, 121275); // about 2.75 s of audio in all
}

TEST(Sound, FadeScalesOnlyTheLastFiveMilliseconds) {
    std::vector<short> s = synthesizeSamples(0.5f, startSignalWave);
    int i = 10000;
    float t = (float)i / 44100.0f;
    EXPECT_EQ(s[i], (short)(startSignalWave(t) * 32000.0f));
    int j = (int)s.size() - 100; // 2.3 ms before the end
    float tj = (float)j / 44100.0f;
    float fade = (0.5f - tj) * 200.0f;
    EXPECT_LT(fade, 1.0f);
    EXPECT_EQ(s[j], (short)(fade * startSignalWave(tj) * 32000.0f));
}

TEST(Sound, WaveformsAtKnownTimes) {
    EXPECT_FLOAT_EQ(errorBuzzWave(0.001f), 0.3f * std::exp(-12.0f * 0.001f));
    EXPECT_FLOAT_EQ(errorBuzzWave(0.004f), -0.3f * std::exp(-12.0f * 0.004f));
    EXPECT_FLOAT_EQ(countdownBeepWave(0), 0);
    // The key click's noise spans its whole range, and no more, whatever the
    // C library's RAND_MAX (32767 on Windows, 2^31 - 1 with glibc).
    std::srand(7);
    float lowest = 1, highest = -1;
    for (int i = 0; i < 2000; i++) {
        float v = keyClickWave(0);
        ASSERT_LE(std::fabs(v), 0.45f + 1e-6f);
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    EXPECT_LT(lowest, -0.43f);
    EXPECT_GT(highest, 0.43f);
}

// The melody's note at t, recovered from the waveform's frequency and decay.
static float jingleAt(float t, float freq, float onset, float rate) {
    return 0.35f * std::sin(6.2831855f * freq * t) * std::exp(-rate * (t - onset));
}

TEST(Sound, MelodiesSwitchToTheirLastNote) {
    // Finish jingle: 0.36 s starts the fourth note, 1047 Hz with the slow decay.
    EXPECT_FLOAT_EQ(finishJingleWave(0.35f), jingleAt(0.35f, 784, 0.24f, 14));
    EXPECT_FLOAT_EQ(finishJingleWave(0.37f), jingleAt(0.37f, 1047, 0.36f, 4));
    EXPECT_FLOAT_EQ(finishJingleWave(0.65f), jingleAt(0.65f, 1047, 0.36f, 4));
    // Victory fanfare: 0.65 s starts the last 1047 Hz note, decaying at 2.5 per second.
    auto fanfare = [](float t, float f, float onset, float rate) {
        return (0.3f * std::sin(6.2831855f * f * t) + 0.08f * std::sin(6.2831855f * 2 * f * t)) *
               std::exp(-rate * (t - onset));
    };
    EXPECT_FLOAT_EQ(victoryFanfareWave(0.64f), fanfare(0.64f, 784, 0.52f, 10));
    EXPECT_FLOAT_EQ(victoryFanfareWave(0.66f), fanfare(0.66f, 1047, 0.65f, 2.5f));
    EXPECT_FLOAT_EQ(victoryFanfareWave(1.0f), fanfare(1.0f, 1047, 0.65f, 2.5f));
}

TEST(Sound, WithoutADeviceNothingPlaysButTheVoiceAdvances) {
    audioReady = false;
    settings.sound = true;
    sounds.keyClickVoice = 0;
    int voices[5];
    for (int& v : voices) {
        v = sounds.keyClickVoice;
        playKeyClick();
    }
    EXPECT_EQ(voices[0], 0);
    EXPECT_EQ(voices[3], 3);
    EXPECT_EQ(voices[4], 0);
    settings.sound = false;
    playKeyClick();
    EXPECT_EQ(sounds.keyClickVoice, 2);
    playUiClick(); // must return at once without a device
}
