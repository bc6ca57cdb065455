// World frames: one race frame of each map seen through the follow camera
// over the grid, with four and with nine cars, against an empty frame of
// the same window. Needs an OpenGL context: run under Xvfb.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "app/app.h"
#include "app/profile.h"
#include "ui/ui.h"
#include "world/camera.h"
#include "world/track.h"
#include "world/world.h"

static bool windowOpen = false;

static bool openWindow() {
    if (windowOpen) return true;
    if (!std::getenv("DISPLAY")) return false;
    SetTraceLogLevel(LOG_WARNING);
    InitWindow(1280, 720, "frame bench"); // no vsync: frames run as fast as they draw
    SetTargetFPS(0);
    loadUiFonts();
    for (int i = 0; i < bannerCount; i++) {
        const BannerSpec& b = bannerSpecs[i];
        banners[i] = makeBanner(b.text, b.width, b.height, b.background, b.textColor, b.fontSize);
    }
    initWorld();
    windowOpen = true;
    return true;
}

static void emptyFrame() {
    BeginDrawing();
    ClearBackground(BLACK);
    EndDrawing();
}

// Seconds per empty frame, averaged over a short run.
static double emptyFrameSeconds() {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 60; i++) emptyFrame();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60;
}

static void emptyRaylibFrame(benchmark::State& state) {
    if (!openWindow()) {
        state.SkipWithError("no display: run under Xvfb");
        return;
    }
    for (auto _ : state) emptyFrame();
}
BENCHMARK(emptyRaylibFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// A counting-down race on the grid; with nine cars the second row joins.
static void setUpRace(int map, int cars) {
    selectMap(map);
    profile.config.mode = Race;
    startRace(true);
    for (int i = 4; i < cars; i++) {
        Racer& r = race.racers[i];
        r.active = true;
        r.color = carPalette[i];
        r.laneOffset = (i % 2 ? -1.0f : 1.0f) * (1.75f + 3.5f * (float)((i - 4) / 2 % 2));
        r.startDistance = -13;
        r.distance = -13;
    }
    placeCars(0);
    settings.camera = Behind;
    updateRaceCamera(0, 0);
}

static void raceFrame(benchmark::State& state) {
    if (!openWindow()) {
        state.SkipWithError("no display: run under Xvfb");
        return;
    }
    int map = (int)state.range(0);
    setUpRace(map, (int)state.range(1));
    BeginDrawing();
    drawWorld(raceViewCamera(race, settings.camera, appClock)); // bakes and uploads the models
    EndDrawing();
    double empty = emptyFrameSeconds();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        appClock += 1.0f / 60.0f;
        BeginDrawing();
        ClearBackground(BLACK);
        drawWorld(raceViewCamera(race, settings.camera, appClock));
        EndDrawing();
    }
    double frame = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                   (double)state.iterations();
    state.SetLabel(mapCatalogue[map].name);
    state.counters["timesEmpty"] = frame / empty; // a race frame in empty frames
}
BENCHMARK(raceFrame)
    ->ArgsProduct({{GreenValley, Desert, SnowyMountains, City}, {4, 9}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();
