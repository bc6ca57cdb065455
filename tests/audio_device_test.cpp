// The sound bank with a real audio device open: ALSA's null device, set up
// through an asoundrc in a scratch HOME so nothing is heard or written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/profile.h"
#include "base/sound.h"
#include "scratch_support.h"

namespace fs = std::filesystem;

TEST(AudioDevice, BankIsCreatedAndPlaysOnTheNullDevice) {
    // A HOME of this run's own: another run writing its asoundrc at the same
    // moment could leave this one reading a half-written file.
    fs::path home = makeScratchFolder("rydval-audio-home-");
    ASSERT_FALSE(home.empty());
    std::ofstream(home / ".asoundrc") << "pcm.!default { type null }\n";
#if !defined(_WIN32)
    setenv("HOME", home.c_str(), 1);
#endif
    // NOTE: the Windows build runs under wine, whose sound driver reads ALSA's
    // configuration from the HOME that scripts/wine-run.sh gives wine itself;
    // a Windows process cannot change it.

    InitAudioDevice();
    audioReady = IsAudioDeviceReady();
    ASSERT_TRUE(audioReady) << "ALSA's null device did not open";
    createSoundBank();

    const Sound all[] = {sounds.keyClick[0], sounds.keyClick[1],   sounds.keyClick[2], sounds.keyClick[3],
                         sounds.errorSound,  sounds.countdownBeep, sounds.startSound,  sounds.uiClick,
                         sounds.finishSound, sounds.winSound};
    const unsigned int frames[] = {2205, 2205, 2205, 2205, 7056, 7938, 22050, 2646, 30870, 48510};
    // The device converts to its own rate, so lengths keep their proportions.
    double rate = all[0].frameCount / 2205.0;
    EXPECT_GE(rate, 1.0);
    for (int i = 0; i < 10; i++) {
        EXPECT_TRUE(IsSoundValid(all[i])) << i;
        EXPECT_NEAR(all[i].frameCount, frames[i] * rate, 1.0) << i;
    }
    // The aliases share voice 0's samples but play on their own.
    EXPECT_EQ(sounds.keyClick[1].stream.buffer == sounds.keyClick[0].stream.buffer, false);

    settings.sound = true;
    settings.volume = 0.5f;
    playSound(sounds.winSound, 1.0f);
    EXPECT_TRUE(IsSoundPlaying(sounds.winSound));
    // Two clicks take two voices. Whether a click still plays is not asked:
    // the device's mixer reads a period (30 ms here) ahead, so a 50 ms click
    // may be consumed before the question, and was on one run in five.
    playKeyClick();
    playKeyClick();
    EXPECT_FALSE(IsSoundPlaying(sounds.keyClick[2]));
    EXPECT_EQ(sounds.keyClickVoice, 2);

    // With sound off nothing reaches the device.
    settings.sound = false;
    playSound(sounds.errorSound, 1.0f);
    EXPECT_FALSE(IsSoundPlaying(sounds.errorSound));

    CloseAudioDevice();
    fs::remove_all(home);
}
