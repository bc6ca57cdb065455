// Sound effects: seven short effects synthesised at start-up into 16-bit
// mono waves, and the play calls that honour the sound settings.
#pragma once

#include <vector>

#include "raylib.h"

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

constexpr int soundSampleRate = 44100;
constexpr int keyClickVoices = 4;

using Waveform = float (*)(float t);

struct SoundBank {
    Sound keyClick[keyClickVoices] = {}; // voice 0 synthesised, 1..3 aliases of it
    Sound errorSound = {};               // wrong key in a race
    Sound countdownBeep = {};            // countdown seconds 3, 2, 1
    Sound startSound = {};               // the countdown reaches 0
    Sound uiClick = {};                  // buttons, toggles, selector arrows
    Sound finishSound = {};              // a race recorded and not won
    Sound winSound = {};                 // a race won outside Training
    int keyClickVoice = 0;               // voice to use next
};

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern SoundBank sounds;
extern bool audioReady; // the audio device opened; without it nothing plays

// ---------------------------------------------------------------------------
// Functions
// ---------------------------------------------------------------------------

// The seven waveforms, t in seconds.
float keyClickWave(float t);
float errorBuzzWave(float t);
float countdownBeepWave(float t);
float startSignalWave(float t);
float buttonClickWave(float t);
float finishJingleWave(float t);
float victoryFanfareWave(float t);

// Samples of a sound of duration d: trunc(d * 44100) values with the shared
// 5 ms fade-out and a peak of 32000.
std::vector<short> synthesizeSamples(float duration, Waveform f);

// The samples wrapped as a raylib Sound (needs the audio device).
Sound synthesizeSound(float duration, Waveform f);

// Creates the whole bank in its fixed order; only when audioReady.
void createSoundBank();

// Plays at the settings volume and the given pitch; nothing when the
// device is missing or sound is off.
void playSound(Sound sound, float pitch);
void playUiClick();

// Plays the next key-click voice at a random pitch in 0.90..1.10 and moves
// to the next voice (the voice advances even with sound off).
void playKeyClick();
