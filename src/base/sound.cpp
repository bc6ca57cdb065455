// Sound effects synthesised from short waveforms at start-up.
#include "base/sound.h"

#include <cmath>
#include <cstdlib>

#include "base/profile.h"

// The bank and audioReady are shared by the functions below: createSoundBank fills the bank once
// the flag is set, the play functions read both, and playKeyClick also moves the voice index.
SoundBank sounds;
bool audioReady = false;

static const float twoPi = 6.2831855f;

// ---------------------------------------------------------------------------
// Waveforms
// ---------------------------------------------------------------------------

float keyClickWave(float t) {
    // NOTE: the noise is meant to span -1..1 from a 15-bit generator; the low
    // 15 bits keep that range on C libraries whose RAND_MAX is larger.
    float noise = (float)(std::rand() & 0x7FFF) / 32767.0f * 2.0f - 1.0f;
    // 14451.326 is 2300 Hz times two pi. Noise and tone together peak at 0.7, and the decay leaves
    // about 0.4 % of that after 0.05 s.
    return (noise * 0.45f + std::sin(14451.326f * t) * 0.25f) * std::exp(-110.0f * t);
}

float errorBuzzWave(float t) {
    float phase = 150.0f * t;
    // A 150 Hz square wave: the fractional part of the phase picks the sign, so at t = 0.005 the
    // phase 0.75 gives -0.3.
    float s = (phase - std::floor(phase)) < 0.5f ? 0.3f : -0.3f;
    return s * std::exp(-12.0f * t);
}

float countdownBeepWave(float t) {
    return std::sin(4146.9023f * t) * 0.45f * std::exp(-8.0f * t);
}

float startSignalWave(float t) {
    return std::sin(6220.3535f * t) * 0.45f * std::exp(-4.0f * t);
}

float buttonClickWave(float t) {
    return std::sin(7539.8228f * t) * 0.25f * std::exp(-60.0f * t);
}

float finishJingleWave(float t) {
    static const float notes[4] = {523, 659, 784, 1047};
    int k = (int)(t / 0.12f);
    // From 0.36 s on the index stays at the last note, which fades at rate 4 instead of 14 and so
    // rings on. The decay counts from the note's own start, so each envelope begins at full
    // strength.
    int i = k < 3 ? k : 3;
    float rate = k > 2 ? 4.0f : 14.0f;
    return 0.35f * std::sin(twoPi * notes[i] * t) * std::exp(-rate * (t - 0.12f * (float)i));
}

float victoryFanfareWave(float t) {
    static const float notes[6] = {523, 659, 784, 1047, 784, 1047};
    int k = (int)(t / 0.13f);
    // Five notes of 0.13 s, then the sixth holds from 0.65 s to the end.
    int i = k < 5 ? k : 5;
    float f = notes[i];
    float rate = k > 4 ? 2.5f : 10.0f;
    return (0.3f * std::sin(twoPi * f * t) + 0.08f * std::sin(twoPi * 2.0f * f * t)) *
           std::exp(-rate * (t - 0.13f * (float)i));
}

// ---------------------------------------------------------------------------
// Synthesis
// ---------------------------------------------------------------------------

std::vector<short> synthesizeSamples(float duration, Waveform f) {
    int n = (int)(duration * soundSampleRate);
    std::vector<short> samples(n > 0 ? n : 0);
    for (int i = 0; i < n; i++) {
        float t = (float)i / (float)soundSampleRate;
        // Stays at 1 until 5 ms remain, then falls linearly: 0.5 with 2.5 ms left.
        float fade = (duration - t) * 200.0f;
        if (fade > 1.0f) fade = 1.0f;
        float v = fade * f(t);
        // Clamping comes before the cast, because a float outside the range of short has no
        // defined conversion.
        if (v < -1.0f) v = -1.0f;
        if (v > 1.0f) v = 1.0f;
        samples[i] = (short)(v * 32000.0f);
    }
    return samples;
}

Sound synthesizeSound(float duration, Waveform f) {
    std::vector<short> samples = synthesizeSamples(duration, f);
    Wave wave = {};
    wave.frameCount = (unsigned int)samples.size();
    wave.sampleRate = soundSampleRate;
    wave.sampleSize = 16;
    wave.channels = 1;
    // UnloadWave frees this block with raylib's allocator, so it must come from MemAlloc and
    // cannot be the vector's own memory.
    wave.data = MemAlloc((unsigned int)(samples.size() * sizeof(short)));
    for (size_t i = 0; i < samples.size(); i++) ((short*)wave.data)[i] = samples[i];
    Sound sound = LoadSoundFromWave(wave);
    UnloadWave(wave);
    return sound;
}

void createSoundBank() {
    if (!audioReady) return;
    sounds.keyClick[0] = synthesizeSound(0.05f, keyClickWave);
    // Aliases share the sample data of voice 0, so that voice has to be loaded first.
    for (int v = 1; v < keyClickVoices; v++) sounds.keyClick[v] = LoadSoundAlias(sounds.keyClick[0]);
    sounds.errorSound = synthesizeSound(0.16f, errorBuzzWave);
    sounds.countdownBeep = synthesizeSound(0.18f, countdownBeepWave);
    sounds.startSound = synthesizeSound(0.5f, startSignalWave);
    sounds.uiClick = synthesizeSound(0.06f, buttonClickWave);
    sounds.finishSound = synthesizeSound(0.7f, finishJingleWave);
    sounds.winSound = synthesizeSound(1.1f, victoryFanfareWave);
}

// ---------------------------------------------------------------------------
// Playing
// ---------------------------------------------------------------------------

void playSound(Sound sound, float pitch) {
    if (!audioReady || !settings.sound) return;
    SetSoundVolume(sound, settings.volume);
    SetSoundPitch(sound, pitch);
    PlaySound(sound);
}

void playUiClick() {
    playSound(sounds.uiClick, 1.0f);
}

void playKeyClick() {
    float pitch = 0.9f + (float)GetRandomValue(0, 20) / 100.0f;
    playSound(sounds.keyClick[sounds.keyClickVoice], pitch);
    // Wraps from 3 to 0; four voices let quick clicks overlap instead of cutting each other off.
    sounds.keyClickVoice = (sounds.keyClickVoice + 1) % keyClickVoices;
}
