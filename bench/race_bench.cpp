// Race and track benchmarks: the per-frame work of the race (placing nine
// cars, lookups along the track, one whole race frame, the ghost of the
// record's lookups and a solo frame with and without it), building a track,
// and what the per-race key record adds to a typed key and to a frame.
#include <benchmark/benchmark.h>

#include "base/input.h"
#include "base/sound.h"
#include "race/ghost.h"
#include "race/keystats.h"
#include "race/race.h"
#include "world/track.h"

namespace {

void quietInput() {
    input = InputSource{}; // an idle keyboard and mouse
    audioReady = false;
}

// A LAN race seen from the host: nine racers, eight of them remote.
void startNineRemoteRacers(int map) {
    quietInput();
    LanRaceSetup setup;
    setup.map = map;
    setup.text = std::vector<int>(600, 'a');
    setup.localNumber = 0;
    for (int s = 0; s < maxRacers; s++) setup.slots[s].occupied = true;
    startLanRace(setup);
    race.phase = Racing;
    race.countdown = 0;
}

// A single-player race whose grid is filled up with bots to nine cars.
void startNineBots(int map) {
    quietInput();
    selectMap(map);
    startRace(true);
    race.text = std::vector<int>(600, 'a');
    race.phase = Racing;
    for (int i = 4; i < maxRacers; i++) {
        race.racers[i] = race.racers[1 + i % 3];
        race.racers[i].laneOffset = (float)(i - 6) * 1.5f;
    }
}

void BM_BuildTrack(benchmark::State& state) {
    selectMap((int)state.range(0));
    for (auto _ : state) {
        track = TrackPath{};
        buildTrack();
        benchmark::DoNotOptimize(track.totalLength);
    }
    state.SetLabel(mapCatalogue[state.range(0)].name);
}
BENCHMARK(BM_BuildTrack)->DenseRange(0, mapCount - 1)->Unit(benchmark::kMicrosecond);

void BM_PointAtDistance(benchmark::State& state) {
    selectMap(GreenValley);
    float d = -6.0f;
    for (auto _ : state) {
        TrackPoint p = pointAtDistance(d, 1.75f);
        benchmark::DoNotOptimize(p);
        d += 3.7f;
        if (d > 2000.0f) d = -6.0f;
    }
}
BENCHMARK(BM_PointAtDistance);

void BM_NearestTrackPoint(benchmark::State& state) {
    selectMap(GreenValley);
    int n = trackSampleCount();
    int hint = 0;
    for (auto _ : state) {
        Vector3 p = track.points[(hint + 3) % n];
        p.x += 1.75f;
        hint = nearestTrackPoint(p, hint, 40);
        benchmark::DoNotOptimize(hint);
    }
}
BENCHMARK(BM_NearestTrackPoint);

void BM_PlaceNineCars(benchmark::State& state) {
    startNineRemoteRacers(GreenValley);
    float step = 0;
    for (auto _ : state) {
        step += 0.4f;
        for (int i = 0; i < maxRacers; i++) race.racers[i].distance = step + (float)i;
        placeCars(1.0f / 60.0f);
        benchmark::DoNotOptimize(race.racers[8].position);
        if (step > 1500.0f) step = 0;
    }
}
BENCHMARK(BM_PlaceNineCars);

void BM_RaceFrameNineRemote(benchmark::State& state) {
    startNineRemoteRacers(GreenValley);
    int frame = 0;
    for (auto _ : state) {
        frame++;
        for (int i = 1; i < maxRacers; i++) race.racers[i].remoteTyped = (frame / (2 + i)) % 600;
        updateRace(1.0f / 60.0f);
        benchmark::DoNotOptimize(race.place);
    }
}
BENCHMARK(BM_RaceFrameNineRemote);

void BM_RaceFrameNineBots(benchmark::State& state) {
    startNineBots(GreenValley);
    int frame = 0;
    for (auto _ : state) {
        // Restart now and then so the bots are still typing, not parked at the end.
        if (++frame % 20000 == 0) {
            state.PauseTiming();
            startNineBots(GreenValley);
            state.ResumeTiming();
        }
        updateRace(1.0f / 60.0f);
        benchmark::DoNotOptimize(race.place);
    }
}
BENCHMARK(BM_RaceFrameNineBots);

// A stored run of the most points a ghost keeps: 600 characters in 120 s.
GhostRun longestGhost() {
    GhostRun run;
    run.present = true;
    run.length = 600;
    run.speed = 300;
    for (int i = 0; i < maxGhostPoints; i++) {
        float share = (float)i / (float)(maxGhostPoints - 1);
        run.points.push_back({120.0f * share * (1.0f + 0.1f * share) / 1.1f, share});
    }
    return run;
}

// What the ghost costs a frame beyond drawing: its position and the delta line.
void BM_GhostLookup(benchmark::State& state) {
    GhostRun run = longestGhost();
    float t = 0;
    for (auto _ : state) {
        t += 0.017f;
        if (t > 250.0f) t = 0;
        float fraction = ghostReplayFraction(run, t, 750);
        float delta = ghostDelta(run, t, (int)(t * 5.0f) % 750, 750);
        benchmark::DoNotOptimize(fraction);
        benchmark::DoNotOptimize(delta);
    }
}
BENCHMARK(BM_GhostLookup);

// A single-player frame (player and three bots) without (0) and with (1) a
// ghost car of the longest run on the map.
void BM_RaceFrameSolo(benchmark::State& state) {
    ghosts = GhostState{};
    if (state.range(0) != 0) ghosts.maps[GreenValley] = longestGhost();
    quietInput();
    selectMap(GreenValley);
    startRace(true);
    race.text = std::vector<int>(600, 'a');
    race.phase = Racing;
    int frame = 0;
    for (auto _ : state) {
        if (++frame % 20000 == 0) {
            state.PauseTiming();
            startRace(true);
            race.text = std::vector<int>(600, 'a');
            race.phase = Racing;
            state.ResumeTiming();
        }
        updateRace(1.0f / 60.0f);
        benchmark::DoNotOptimize(ghosts.car.position);
    }
    ghosts = GhostState{};
}
BENCHMARK(BM_RaceFrameSolo)->ArgNames({"ghost"})->Arg(0)->Arg(1);
// ---------------------------------------------------------------------------
// The per-race key record: each pair runs side by side, the typing engine
// with the record inside it and the record's own calls for the same keys.
// ---------------------------------------------------------------------------

constexpr int typedPerFrame = 4; // 240 characters a minute at 60 frames a second
constexpr int benchText = 600;

int keysTyped = 0;   // keys handed out so far
int keysPending = 0; // keys still waiting in the queue this frame

// Every twentieth key is wrong ('b' where 'a' is due).
bool wrongKeyAt(int index) {
    return index % 20 == 7;
}

int scriptedKey() {
    if (keysPending <= 0) return 0;
    keysPending--;
    return wrongKeyAt(keysTyped++) ? 'b' : 'a';
}

// A race of nine bots with the player typing into it through the queue.
void startTypedRace() {
    startNineBots(GreenValley);
    input.charPressed = scriptedKey;
    keysTyped = 0;
}

// Whether the player is close enough to the end that the next frame could
// finish (and record) the race: the benchmark starts a new one first.
bool nearTheEnd() {
    return race.cursor >= benchText - 2 * typedPerFrame;
}

// The typing engine per key: one key read, judged and recorded.
void BM_TypingPerKey(benchmark::State& state) {
    startTypedRace();
    for (auto _ : state) {
        if (nearTheEnd()) {
            state.PauseTiming();
            startTypedRace();
            state.ResumeTiming();
        }
        keysPending = 1;
        processTyping();
        benchmark::DoNotOptimize(race.cursor);
    }
}
BENCHMARK(BM_TypingPerKey);

// The record's share of it: the recording calls alone for the same keys,
// one key per iteration (beside BM_TypingPerKey) or a frame's four (beside
// BM_TypingFrame).
void BM_KeyRecord(benchmark::State& state) {
    int perIteration = (int)state.range(0);
    RaceKeyRecord record;
    int position = 0, index = 0;
    for (auto _ : state) {
        if (position >= benchText - perIteration) {
            state.PauseTiming();
            record = RaceKeyRecord{};
            position = 0;
            state.ResumeTiming();
        }
        for (int k = 0; k < perIteration; k++) {
            if (wrongKeyAt(index++))
                noteWrongKey(record, position, 'b');
            else
                noteCorrectKey(record, position++, raceKeyClock());
        }
        benchmark::DoNotOptimize(record.keyMs.data());
    }
}
BENCHMARK(BM_KeyRecord)->ArgNames({"keys"})->Arg(1)->Arg(typedPerFrame);

// A whole race frame of nine cars with four keys typed in it.
void BM_TypingFrame(benchmark::State& state) {
    startTypedRace();
    for (auto _ : state) {
        if (nearTheEnd()) {
            state.PauseTiming();
            startTypedRace();
            state.ResumeTiming();
        }
        keysPending = typedPerFrame;
        updateRace(1.0f / 60.0f);
        benchmark::DoNotOptimize(race.place);
    }
}
BENCHMARK(BM_TypingFrame);

// Once per finished race: a 600-key race folded into the totals of a
// hundred keys (writing keys.cfg is a file write like the profile's).
void BM_FoldRaceKeys(benchmark::State& state) {
    RaceKeyRecord record;
    std::vector<int> text;
    for (int k = 0; k < benchText; k++) {
        text.push_back(0x430 + k % 32);
        if (k % 20 == 7) noteWrongKey(record, k, 'z');
        noteCorrectKey(record, k, 0.2f * (float)k);
    }
    std::map<int, KeyStat> totals;
    for (int c = 32; c < 132; c++) totals[c] = {1000, 20, 990, 200000};
    for (auto _ : state) {
        foldRaceKeys(record, text, totals);
        benchmark::DoNotOptimize(totals.size());
    }
}
BENCHMARK(BM_FoldRaceKeys)->Unit(benchmark::kMicrosecond);

} // namespace
