// Race and track benchmarks: the per-frame work of the race (placing nine
// cars, lookups along the track, one whole race frame, the ghost of the
// record's lookups and a solo frame with and without it) and building a track.
#include <benchmark/benchmark.h>

#include "app/input.h"
#include "app/sound.h"
#include "race/ghost.h"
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

} // namespace
