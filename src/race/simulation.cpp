// Race simulation: one frame of the race (countdown, typing, bots, remote
// racers, car speeds and placement, the live place), the ranking, the LAN
// observer's view and the host's judging of a room member's key.
#include <algorithm>
#include <cmath>

#include "base/input.h"
#include "base/sound.h"
#include "race/ghost.h"
#include "race/race.h"
#include "world/camera.h"
#include "world/track.h"

static const float botSpeedFactor = 1.06f;  // bots type 6 % above nominal while not hesitating
static const float rhythmAmplitude = 0.22f; // slow sinusoidal variation of a bot's speed
static const float rhythmSpeed = 0.9f;      // rad/s
static const float rhythmPhase = 2.1f;      // rad per racer index
static const float remoteSmoothing = 10.0f; // gap fraction closed per second (capped at 1 per step)
static const float speedSmoothing = 4.0f;   // speed change applied per second (capped at 1 per step)
static const float slowingThreshold = 0.5f; // units/s lost in one step that count as slowing
static const float steeringGain = 0.7f;
static const float steeringSmoothing = 5.0f;
static const float wheelRadius = 0.4f;
static const int indexWindow = 40;                // nearestTrackPoint window while driving
static const double finishedKeyBase = 10000000.0; // ranking key of a finished racer: this - finishTime
static const float pi = 3.14159265f;

float racerProgress(int i) {
    const Racer& r = race.racers[i];
    float typed = r.remote ? (float)r.remoteTyped : r.typed;
    return std::clamp(typed / (float)textLength(race.text), 0.0f, 1.0f);
}

double rankingKey(int i) {
    const Racer& r = race.racers[i];
    if (r.finished) return finishedKeyBase - (double)r.finishTime;
    if (i == 0) return (double)((float)race.cursor / (float)textLength(race.text));
    return (double)racerProgress(i);
}

int rankRacers(int order[maxRacers]) {
    int count = 0;
    for (int i = 0; i < maxRacers; i++) {
        if (race.racers[i].active) order[count++] = i;
    }
    // Equal keys keep index order: the player comes first in a tie.
    std::stable_sort(order, order + count, [](int a, int b) { return rankingKey(a) > rankingKey(b); });
    return count;
}

std::vector<int> rankRacers() {
    int order[maxRacers];
    int count = rankRacers(order);
    return std::vector<int>(order, order + count);
}

// Where a remote racer's car should be for its reported progress.
static float remoteTarget(int i) {
    return runDistance(racerProgress(i), race.racers[i].startDistance, race.laps, track.totalLength);
}

static void moveRemote(int i, float dt) {
    Racer& r = race.racers[i];
    r.distance += (remoteTarget(i) - r.distance) * std::min(remoteSmoothing * dt, 1.0f);
}

static void moveBot(int i, float dt) {
    RaceSession& s = race;
    Racer& r = s.racers[i];
    int n = textLength(race.text);
    if (r.pauseTimer > 0.0f) {
        r.pauseTimer -= dt;
    } else if (!r.finished) {
        float rhythm = 1.0f + rhythmAmplitude * sinf(rhythmSpeed * s.elapsed + rhythmPhase * (float)i);
        r.typed += (float)r.charsPerMinute / 60.0f * botSpeedFactor * dt * rhythm;
        // NOTE: the threshold truncates, so below 1/7000 s per frame a bot
        // never hesitates; with dt = 0 (the pause frame) neither.
        int roll = GetRandomValue(0, 100000);
        if (roll < (int)(7000.0f * dt)) r.pauseTimer = 0.3f + (float)GetRandomValue(0, 50) / 100.0f;
    }
    r.distance = std::min(r.typed / (float)n, 1.0f) * runLength(s.laps, track.totalLength) + frontRowDistance;
    if (!r.finished && r.typed >= (float)n) {
        r.finished = true;
        r.finishTime = s.elapsed;
    }
}

// A car of a replay's race at the race clock reached: its recorded
// progress, and its finish at the recorded time.
static void moveRecorded(int i) {
    RaceSession& s = race;
    Racer& r = s.racers[i];
    const RacePlayback& p = s.playback;
    int car = p.carOf[i];
    if (car < 0 || car >= (int)p.replay->racers.size()) return;
    const ReplayRacer& recorded = p.replay->racers[(size_t)car];
    std::uint32_t ms = (std::uint32_t)std::max<std::int64_t>(p.atMs, 0);
    int n = textLength(s.text);
    r.typed = std::min(sampledTyped(recorded.samples, ms), (float)n);
    r.distance = runDistance(r.typed / (float)n, r.startDistance, s.laps, track.totalLength);
    if (!r.finished && recorded.finishMs != replayNoFinish && ms >= recorded.finishMs) {
        r.finished = true;
        r.finishTime = (float)recorded.finishMs / 1000.0f;
    }
    // What the results list for it: its speed over the run so far.
    float seconds = r.finished ? r.finishTime : (float)ms / 1000.0f;
    r.charsPerMinute = (int)lroundf(runSpeed(1, seconds) * r.typed);
}

void updateCarSpeed(Racer& r, float oldDistance, float dt) {
    float v = dt > 0.0f ? (r.distance - oldDistance) / dt : 0.0f;
    r.slowing = r.speed - slowingThreshold > v;
    r.speed += (v - r.speed) * std::min(speedSmoothing * dt, 1.0f);
}

void placeCar(Racer& r, float dt) {
    TrackPoint p = pointAtDistance(r.distance, r.laneOffset);
    r.position = p.position;
    float h = atan2f(-p.direction.x, -p.direction.z);
    float delta = h - r.heading;
    while (delta > pi) delta -= 2.0f * pi;
    while (delta < -pi) delta += 2.0f * pi;
    if (dt > 0.0f) {
        float wanted = std::clamp(delta / dt * steeringGain, -1.0f, 1.0f);
        r.steer += (wanted - r.steer) * std::min(steeringSmoothing * dt, 1.0f);
    }
    r.heading = h;
    r.wheelAngle += r.speed * dt / wheelRadius;
    r.trackIndex = nearestTrackPoint(r.position, r.trackIndex, indexWindow);
}

void placeCars(float dt) {
    for (Racer& r : race.racers) {
        if (r.active) placeCar(r, dt);
    }
}

static void updateObserver(float dt, bool readKeys) {
    RaceSession& s = race;
    drainTyping();
    int& watched = lanRaceLink.watchedRacer;
    if (watched < 0 || watched >= maxRacers || !s.racers[watched].active) {
        watched = 0;
        for (int i = 0; i < maxRacers; i++) {
            if (s.racers[i].active) {
                watched = i;
                break;
            }
        }
    }
    if (readKeys && !s.paused) {
        int direction = keyPressed(KEY_RIGHT) ? 1 : keyPressed(KEY_LEFT) ? -1 : 0;
        if (direction != 0) {
            for (int step = 1; step <= maxRacers; step++) {
                int candidate = stepWrapped(watched, direction * step, maxRacers);
                if (s.racers[candidate].active) {
                    watched = candidate;
                    restartYawSmoothing();
                    break;
                }
            }
        }
    }

    float clock = lanRaceLink.raceClock;
    s.phase = clock < 0.0f ? Countdown : Racing;
    s.elapsed = std::max(clock, 0.0f);
    s.countdown = std::max(-clock, 0.0f);

    for (int i = 0; i < maxRacers; i++) {
        Racer& r = s.racers[i];
        if (!r.active) continue;
        float old = r.distance;
        moveRemote(i, dt);
        r.speed = dt > 0.0f ? (r.distance - old) / dt : 0.0f;
    }
    placeCars(dt);
}

// The countdown: a beep each second, then the start. Returns the part of
// dt after the start signal, 0 while the countdown runs on.
static float runCountdown(RaceSession& s, float dt) {
    // NOTE: the keys read in a frame that took a step of the countdown never
    // count, even when the start signal came during it: the queue does not
    // tell which of them were pressed before the signal.
    drainTyping();
    s.countdown -= dt;
    int second = (int)ceilf(s.countdown);
    if (second != s.lastBeepSecond && second > 0) {
        playSound(sounds.countdownBeep, 1.0f);
        s.lastBeepSecond = second;
    }
    if (s.countdown > 0.0f) return 0.0f;
    s.phase = Racing;
    s.goBannerTimer = 2.0f;
    playSound(sounds.startSound, 1.0f);
    return std::min(-s.countdown, dt);
}

// The timers of the step; the race clock counts raceDt, the step's time from
// the start signal on.
static void runTimers(RaceSession& s, float dt, float raceDt) {
    s.goBannerTimer = std::max(s.goBannerTimer - dt, 0.0f);
    s.shakeTimer = std::max(s.shakeTimer - dt, 0.0f);
    s.errorFlash = std::max(s.errorFlash - dt, 0.0f);
    s.streakBannerTimer = std::max(s.streakBannerTimer - dt, 0.0f);
    if (s.phase == Racing || s.phase == Finished) s.elapsed += raceDt;
}

// Every car's move of this step: the player's from the typing, the bots'
// once the race runs (for raceDt, the step's time after the start signal),
// remote racers' towards their reported progress; then each car's speed from
// its move and its place on the track.
static void moveCars(RaceSession& s, float dt, float raceDt) {
    // NOTE: racer 0's old distance is taken before it moves, so its speed
    // below is derived from this step's move like everybody else's.
    float playerBefore = s.racers[0].distance;
    updateSpeed(dt);
    movePlayerCar(dt);

    bool botsRun = s.phase == Racing || s.phase == Finished;
    for (int i = 0; i < maxRacers; i++) {
        Racer& r = s.racers[i];
        if (!r.active) continue;
        float old = i == 0 ? playerBefore : r.distance;
        if (i > 0) {
            if (r.remote) {
                moveRemote(i, dt);
            } else if (s.playback.replay) {
                moveRecorded(i);
            } else if (botsRun) {
                moveBot(i, raceDt);
            }
        }
        updateCarSpeed(r, old, dt);
    }
    placeCars(dt);
}

// The player's live place until the finish fixes it.
static void updateLivePlace(RaceSession& s) {
    if (s.phase == Finished) return;
    double own = rankingKey(0);
    int ahead = 0;
    for (int j = 1; j < maxRacers; j++) {
        if (s.racers[j].active && rankingKey(j) > own) ahead++;
    }
    s.place = 1 + ahead;
}

// One step of dt seconds. The keys are read on the last step of a frame
// only (readKeys): they arrived during the whole frame and were read at its
// end, so they count on the clock after all its steps.
static void stepRace(float dt, bool readKeys) {
    RaceSession& s = race;
    if (s.lanRace && lanRaceLink.observer) {
        updateObserver(dt, readKeys);
        return;
    }
    float raceDt = s.phase == Countdown ? runCountdown(s, dt) : dt;
    runTimers(s, dt, raceDt);
    if (s.phase != Racing) {
        drainTyping();
    } else if (readKeys) {
        processTyping();
    }
    moveCars(s, dt, raceDt);
    updateLivePlace(s);
    sampleCars(s);
    if (!s.playback.replay) updateGhostRace(dt);
}

void updateRace(float dt) {
    stepRace(dt, true);
}

void advanceRace(float dt) {
    stepRace(dt, false);
}

void followRoomCountdown(float frameTime) {
    RaceSession& s = race;
    if (s.lanRace && !lanRaceLink.observer && s.phase == Countdown)
        s.countdown = frameTime - lanRaceLink.raceClock;
}

int followedRacer() {
    return race.lanRace && lanRaceLink.observer ? lanRaceLink.watchedRacer : 0;
}

SlotStanding judgeKey(SlotStanding member, int slot, int codepoint, const std::vector<int>& text,
                      bool raceRunning, float raceClock, int finishedBefore) {
    if (!raceRunning || raceClock < 0.0f || slot < 0 || slot > 8) return member;
    if (!member.connected || !member.racing || member.finishTime >= 0.0f) return member;
    if (member.typed < 0 || member.typed >= (int)text.size()) return member;
    if (keysMatch(codepoint, text[member.typed])) {
        member.typed += 1;
        if (member.typed == (int)text.size()) {
            member.finishTime = raceClock;
            member.place = finishedBefore + 1;
        }
    } else {
        member.errors += 1;
    }
    return member;
}
