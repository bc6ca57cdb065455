// Typing engine: turns typed characters into progress through the race
// text, counts errors and streaks, measures the speed and moves the
// player's car towards the point of the text typed so far.
#include <algorithm>
#include <cmath>

#include "base/input.h"
#include "base/profile.h"
#include "base/sound.h"
#include "race/race.h"
#include "world/track.h"

static const float speedWindow = 3.0f;      // correct keys of the last 3 s make the current speed
static const float windowFloor = 1.0f;      // the window is never shorter than this
static const float errorHighlight = 0.8f;   // errorFlash after a wrong key
static const float cameraShake = 0.12f;     // shakeTimer after a wrong key
static const float streakBannerTime = 1.6f; // streakBannerTimer at a milestone
static const int streakStep = 50;           // banner at streaks 50, 100, 150, ...
static const float historyStep = 1.0f;      // one speedHistory sample per second of racing
static const float catchUpGain = 1.2f;      // the car closes at least 1.2 x its gap per second

void processTyping() {
    RaceSession& r = race;
    int n = textLength(race.text);
    for (;;) {
        int k = nextTypedChar();
        if (k <= 0) {
            if (r.cursor >= n && !r.racers[0].finished) finishPlayer();
            return;
        }
        if (r.cursor >= n) {
            // NOTE: keys after the last character are dropped here and the
            // rest of the queue is drained next frame, so they never count.
            if (!r.racers[0].finished) finishPlayer();
            return;
        }
        if (r.lanRace && lanRaceLink.forwardKey) lanRaceLink.forwardKey(k);
        // With no text there is nothing to compare against: the key is read
        // and dropped, and the race only ends when the player leaves it.
        if (r.text.empty()) continue;

        if (keysMatch(k, r.text[r.cursor])) {
            noteCorrectKey(r.keyRecord, r.cursor, raceKeyClock());
            r.cursor += 1;
            r.keyTimes.push_back(r.elapsed);
            r.wrongCodepoint = 0;
            r.streak += 1;
            r.bestStreak = std::max(r.bestStreak, r.streak);
            if (r.streak % streakStep == 0) {
                r.streakMilestone = r.streak;
                r.streakBannerTimer = streakBannerTime;
            }
            playKeyClick();
        } else {
            noteWrongKey(r.keyRecord, r.cursor, k);
            r.errors += 1;
            r.wrongCodepoint = k;
            r.errorFlash = errorHighlight;
            r.shakeTimer = cameraShake;
            r.streak = 0;
            playSound(sounds.errorSound, 1.0f);
        }
    }
}

void drainTyping() {
    drainTypedChars();
}

void updateSpeed(float dt) {
    RaceSession& r = race;
    size_t stale = 0;
    while (stale < r.keyTimes.size() && r.elapsed - speedWindow > r.keyTimes[stale]) stale++;
    r.keyTimes.erase(r.keyTimes.begin(), r.keyTimes.begin() + (long)stale);

    // NOTE: early in the race the window is the time raced so far, but never
    // under a second, so the first few keys do not show absurd speeds.
    float window = r.elapsed <= windowFloor ? windowFloor : std::min(r.elapsed, speedWindow);
    if (r.racers[0].finished) {
        r.currentCpm = (float)r.finalCpm;
    } else {
        r.currentCpm = (float)r.keyTimes.size() / window * 60.0f;
    }

    if (r.phase == Racing) {
        r.historyClock += dt;
        if (r.historyClock >= historyStep) {
            r.historyClock -= historyStep;
            r.speedHistory.push_back(r.currentCpm);
        }
    }
}

void movePlayerCar(float dt) {
    RaceSession& r = race;
    Racer& player = r.racers[0];
    float lap = track.totalLength;
    float n = (float)textLength(race.text);
    float d = player.distance;
    float target = runDistance((float)r.cursor / n, player.startDistance, r.laps, lap);
    float typingSpeed = r.currentCpm / 60.0f * runLength(r.laps, lap) / n;
    player.distance = std::min(d + std::max((target - d) * catchUpGain, typingSpeed) * dt, target);
}

void finishPlayer() {
    RaceSession& r = race;
    Racer& player = r.racers[0];
    player.finished = true;
    player.finishTime = r.elapsed;
    r.finishedAt = r.elapsed;
    r.phase = Finished;

    int n = textLength(race.text);
    // NOTE: a finish inside the first second divides by one second, and both
    // figures round halves away from zero (lroundf).
    r.finalCpm = (int)lroundf(runSpeed(n, r.elapsed));
    r.accuracy = runAccuracy(n, r.errors);
    r.speedHistory.push_back((float)r.finalCpm);

    int ahead = 0;
    for (int i = 1; i < maxRacers; i++) {
        if (r.racers[i].active && r.racers[i].finished) ahead++;
    }
    r.place = 1 + ahead;

    // A LAN result is recorded when the host confirms the finish.
    if (!r.lanRace && !r.resultRecorded) recordRaceResult();
}

const char* layoutHint() {
    const RaceSession& r = race;
    if (r.phase != Racing || r.errorFlash <= 0.0f || r.cursor >= (int)r.text.size()) return nullptr;
    int t = r.text[r.cursor];
    int w = r.wrongCodepoint;
    auto latin = [](int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (w <= 127 && latin(w) && t > 1023) return "Включите русскую раскладку (Alt+Shift)";
    if (w > 1023 && t <= 127 && latin(t)) return "Включите английскую раскладку (Alt+Shift)";
    return nullptr;
}
