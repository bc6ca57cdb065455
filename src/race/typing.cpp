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

// The next key for the typing engine: the keyboard's, stamped with the race
// clock as it is read, or in a replay's race the next recorded key that is
// due, with its recorded time. False when none is waiting.
static bool nextRaceKey(RaceSession& r, int& codepoint, std::uint32_t& ms) {
    RacePlayback& p = r.playback;
    if (p.replay) {
        const std::vector<ReplayKey>& keys = p.replay->keys;
        if (p.nextKey >= keys.size() || (std::int64_t)keys[p.nextKey].ms > p.keysDueMs) return false;
        codepoint = keys[p.nextKey].codepoint;
        ms = keys[p.nextKey].ms;
        p.nextKey++;
        return true;
    }
    codepoint = nextTypedChar();
    ms = raceClockMs(r.elapsed);
    return codepoint > 0;
}

void processTyping() {
    RaceSession& r = race;
    int n = textLength(race.text);
    for (;;) {
        int k = 0;
        std::uint32_t ms = 0;
        if (!nextRaceKey(r, k, ms)) {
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

        bool right = keysMatch(k, r.text[r.cursor]);
        recordKey(r.recording, k, ms, right);
        if (right) {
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
    r.finishedAt = r.elapsed;
    r.phase = Finished;

    // NOTE: the figures are the replay's rule over the keys as recorded, in
    // ms, so the profile, the results, the ghost and the replay agree to the
    // last digit. A finish without recorded keys (a race set up by hand)
    // takes the same rule from the race clock.
    int n = textLength(race.text);
    ReplayResult result = replayResult(r.text, r.recording.keys);
    if (result.complete) {
        r.finalTimeMs = result.timeMs;
        r.finalCpm = result.speed;
        r.accuracy = result.accuracy;
    } else {
        r.finalTimeMs = raceClockMs(r.elapsed);
        r.finalCpm = (int)lroundf(runSpeed(n, (float)r.finalTimeMs / 1000.0f));
        r.accuracy = runAccuracy(n, r.errors);
    }
    player.finishTime = (float)r.finalTimeMs / 1000.0f;
    r.speedHistory.push_back((float)r.finalCpm);

    int ahead = 0;
    for (int i = 1; i < maxRacers; i++) {
        if (r.racers[i].active && r.racers[i].finished) ahead++;
    }
    // A replay's race keeps the place it recorded (in a room, the host's).
    r.place = r.playback.replay ? r.playback.replay->place : 1 + ahead;

    // A LAN result is recorded when the host confirms the finish; a replay's
    // race records nothing.
    if (!r.lanRace && !r.resultRecorded && !r.playback.replay) recordRaceResult();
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
