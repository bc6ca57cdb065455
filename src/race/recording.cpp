// Recording and playback: what a race keeps of itself for its replay (the
// player's keys, the other cars' progress at 10 Hz), the replay made of it
// at the finish, and a replay's race run on through the same race core.
#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "base/utf8.h"
#include "race/race.h"

// ---------------------------------------------------------------------------
// Recording
// ---------------------------------------------------------------------------

std::uint32_t raceClockMs(float seconds) {
    if (!(seconds > 0.0f)) return 0;
    double ms = std::round((double)seconds * 1000.0);
    return ms >= 4294967295.0 ? 0xFFFFFFFFu : (std::uint32_t)ms;
}

void recordKey(RaceRecording& recording, int codepoint, std::uint32_t ms, bool right) {
    recording.keys.push_back({ms, codepoint, right});
}

static int sampleCount(const RaceRecording& recording) {
    int count = 0;
    for (const std::vector<ReplaySample>& samples : recording.samples) count += (int)samples.size();
    return count;
}

// Every other sample of each car dropped (its first and last kept) and the
// step doubled, until the keys and samples fit the budget again or no car
// has more than its two ends.
static void thinSamples(RaceRecording& recording) {
    while ((int)recording.keys.size() + sampleCount(recording) > replaySampleBudget) {
        bool thinned = false;
        for (std::vector<ReplaySample>& samples : recording.samples) {
            if (samples.size() <= 2) continue;
            std::vector<ReplaySample> kept;
            kept.reserve(samples.size() / 2 + 2);
            for (size_t k = 0; k + 1 < samples.size(); k += 2) kept.push_back(samples[k]);
            kept.push_back(samples.back());
            samples = std::move(kept);
            thinned = true;
        }
        if (!thinned) return;
        recording.sampleStepMs *= 2;
    }
}

// A car's progress in hundredths of a character, within the text and never
// below what its samples hold already.
static std::uint32_t progressOf(const RaceSession& s, int i) {
    const Racer& r = s.racers[i];
    double n = (double)s.text.size();
    double typed = r.remote ? (double)r.remoteTyped : (double)r.typed;
    std::uint32_t hundredths = (std::uint32_t)std::lround(std::clamp(typed, 0.0, n) * 100.0);
    const std::vector<ReplaySample>& samples = s.recording.samples[i];
    return samples.empty() ? hundredths : std::max(hundredths, samples.back().typed);
}

void sampleCars(RaceSession& s) {
    if (s.playback.replay || s.resultRecorded || (s.phase != Racing && s.phase != Finished)) return;
    RaceRecording& rec = s.recording;
    std::uint32_t now = raceClockMs(s.elapsed);
    bool round = now >= rec.nextSampleMs;
    for (int i = 1; i < maxRacers; i++) {
        const Racer& r = s.racers[i];
        if (!r.active || rec.finishSampled[i] || (!round && !r.finished)) continue;
        std::vector<ReplaySample>& samples = rec.samples[i];
        std::uint32_t at = now;
        if (r.finished) {
            // NOTE: a room racer's finish is on the host's clock, which may
            // stand a little off this one's; a sample never goes back.
            at = raceClockMs(r.finishTime);
            if (!samples.empty()) at = std::max(at, samples.back().ms);
            rec.finishSampled[i] = true;
        }
        addProgressSample(samples, at, progressOf(s, i));
    }
    if (round) rec.nextSampleMs = now - now % rec.sampleStepMs + rec.sampleStepMs;
    thinSamples(rec);
}

// ---------------------------------------------------------------------------
// The replay of a finished race
// ---------------------------------------------------------------------------

Replay finishedReplay(const RaceSession& s, std::int64_t when) {
    Replay r;
    r.when = when;
    r.mode = s.mode;
    r.map = s.map;
    r.language = s.language;
    r.laps = s.laps;
    r.lanRace = s.lanRace;
    r.title = cutUtf8(s.title, replayTitleLimit); // a long file name's title, cut as the file holds it
    r.text = s.text;
    r.keys = s.recording.keys;
    r.result = replayResult(s.text, s.recording.keys);
    r.place = s.place;
    r.mapBest = s.newRecord;

    std::vector<int> finishers; // indices into r.racers of the others that finished
    for (int i = 0; i < maxRacers; i++) {
        const Racer& racer = s.racers[i];
        if (!racer.active) continue;
        ReplayRacer car;
        car.name = racer.name;
        car.color = {racer.color.r, racer.color.g, racer.color.b, 255};
        car.laneOffset = racer.laneOffset;
        car.startDistance = racer.startDistance;
        car.player = i == 0;
        if (i == 0) {
            car.finishMs = r.result.timeMs;
            car.place = s.place;
        } else {
            car.samples = s.recording.samples[i];
            if (racer.finished) {
                car.finishMs = raceClockMs(racer.finishTime);
                finishers.push_back((int)r.racers.size());
            }
        }
        r.racers.push_back(car);
    }
    // The others' places by their finish times, round the player's own.
    std::stable_sort(finishers.begin(), finishers.end(), [&](int a, int b) {
        return r.racers[(size_t)a].finishMs < r.racers[(size_t)b].finishMs;
    });
    int place = 1;
    for (int index : finishers) {
        if (place == s.place) place++;
        r.racers[(size_t)index].place = place++;
    }
    return r;
}

// ---------------------------------------------------------------------------
// Playback
// ---------------------------------------------------------------------------

void playRaceTo(std::int64_t toMs) {
    RacePlayback& p = race.playback;
    if (!p.replay) return;
    const std::int64_t longestStep = (std::int64_t)std::lround(maxStepTime * 1000.0f);
    while (p.atMs < toMs) {
        std::int64_t keyAt =
            p.nextKey < p.replay->keys.size() ? (std::int64_t)p.replay->keys[p.nextKey].ms : INT64_MAX;
        // NOTE: a step never ends before the one it follows, and a key the
        // countdown's last step could not take is due in the next step.
        std::int64_t end = std::min({toMs, p.atMs + longestStep, std::max(keyAt, p.atMs + 1)});
        float dt = (float)(end - p.atMs) / 1000.0f;
        p.atMs = end;
        p.keysDueMs = end;
        if (keyAt <= end)
            updateRace(dt);
        else
            advanceRace(dt);
        updateRaceCamera(0, dt);
    }
}
