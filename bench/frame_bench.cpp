// Frames as the player gets them: the window opened with the game's flags
// (without vsync, so frames run as fast as they draw), and each frame drawn
// through the game's own screen drawing: the race screen (world, HUD and
// text strip) per map, car count, camera and moment (on the grid, and 20 s
// into the race), a solo race with and without the ghost car, the replay
// viewer beside the race frame, and the main menu over its backdrop. Each is reported as its median frame
// (frameMs) and as a ratio to an empty frame of the same window measured in the same run (timesEmpty), with
// the main thread's CPU time per frame (cpuMs) and that of all the process's threads (allCpuMs); a frame
// includes the work a software renderer finishes after its swap has returned. Needs an OpenGL context: run
// under Xvfb.
//
// MSAA: FRAME_BENCH_MSAA=1 in the environment keeps the game's 4x MSAA even
// on a software renderer (the game itself drops it there); without it the
// window has no MSAA at all. raylib cannot take MSAA away from a window
// once given, so each setting is a run of its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "../tests/replay_support.h"
#include "app/app.h"
#include "base/input.h"
#include "base/profile.h"
#include "base/system.h"
#include "base/utf8.h"
#include "race/ghost.h"
#include "race/race.h"
#include "race/race_view.h"
#include "race/replay_view.h"
#include "texts/texts.h"
#include "ui/ui.h"
#include "world/camera.h"
#include "world/track.h"
#include "world/world.h"

static bool windowOpen = false;

static bool msaaWanted() {
    const char* value = std::getenv("FRAME_BENCH_MSAA");
    return value && value[0] == '1';
}

static bool openWindow() {
    if (windowOpen) return true;
    if (!std::getenv("DISPLAY")) return false;
    SetTraceLogLevel(LOG_WARNING);
    keepFreedHeapMemory(); // as the game does
    unsigned int flags = windowFlags & ~FLAG_VSYNC_HINT;
    if (!msaaWanted()) flags &= ~FLAG_MSAA_4X_HINT;
    WindowStartReport report = openGameWindow(1280, 720, "frame bench", flags, true);
    if (!report.windowReady) return false;
    SetTargetFPS(0);
    loadGraphics();
    initWorld();
    settings = GameSettings{};
    profile = PlayerProfile{};
    profile.name = "Марина";
    windowOpen = true;
    return true;
}

static double cpuSeconds(clockid_t clock) {
    timespec t = {};
    clock_gettime(clock, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// The main thread's CPU time.
static double threadSeconds() {
    return cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}

// The CPU time of every thread of the process, the software renderer's
// own included: on a busy machine it tells the work apart from the wait.
static double processSeconds() {
    return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

static void emptyFrame() {
    BeginDrawing();
    ClearBackground(BLACK);
    EndDrawing();
}

static void emptyRaylibFrame(benchmark::State& state) {
    if (!openWindow()) {
        state.SkipWithError("no display: run under Xvfb");
        return;
    }
    double cpu = threadSeconds(), all = processSeconds();
    for (auto _ : state) emptyFrame();
    state.counters["cpuMs"] = 1000.0 * (threadSeconds() - cpu) / (double)state.iterations();
    state.counters["allCpuMs"] = 1000.0 * (processSeconds() - all) / (double)state.iterations();
}
BENCHMARK(emptyRaylibFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

// The player types the text at 225 characters a minute (one character every
// eighth simulation step of 1/30 s): midway, the race is still running.
static int typingStep = 0;
static int typeAlong() {
    if (race.phase != Racing || race.cursor >= (int)race.text.size() || ++typingStep % 8 != 0) return 0;
    return race.text[race.cursor];
}

// A race on the map with four cars (the player and three bots) or nine (a
// room race of nine racers, the others typing at their own speeds), run for
// the given seconds of simulation from the start of the countdown.
static void setUpRace(int map, int cars, int camera, float seconds) {
    input = InputSource{};
    input.charPressed = typeAlong;
    typingStep = 0;
    appClock = 12.25f;
    settings.camera = camera;
    selectMap(map);
    lanRaceLink = LanRaceLink{};
    if (cars <= 4) {
        profile.config.mode = Race;
        profile.config.opponents = Medium;
        profile.config.taleLength = 2;
        profile.config.map = map;
        SetRandomSeed(20240611);
        startRace(true);
    } else {
        LanRaceSetup setup;
        setup.mode = Race;
        setup.map = map;
        setup.text = toCodepoints(taleText(0, 1));
        setup.localNumber = 0;
        const char* const names[maxRacers] = {"Марина", "Олег",  "Катя", "Dmitry", "Саша",
                                              "Вера",   "Тимур", "Ника", "Павел"};
        for (int i = 0; i < cars && i < maxRacers; i++) {
            setup.slots[i].occupied = true;
            setup.slots[i].name = names[i];
        }
        startLanRace(setup);
    }
    const float step = 1.0f / 30.0f;
    int length = (int)race.text.size();
    for (int f = 0; f < (int)(seconds / step); f++) {
        lanRaceLink.raceClock += step;
        float racing = std::max(lanRaceLink.raceClock, 0.0f);
        for (Racer& r : race.racers) {
            if (r.remote)
                r.remoteTyped = std::min((int)((200.0f + 20.0f * (float)r.slot) / 60.0f * racing), length);
        }
        updateRace(step);
    }
    shell.currentScreen = RaceScreen;
}

static double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + (long)values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Runs frames of the current screen, each followed by empty frames timed
// apart, so that both see the same load of a shared machine. A software
// renderer may still be drawing the screen's frame when its swap returns
// and finish it in the next frame: so the first empty frame after it counts
// towards the screen's frame (less one empty frame, the median of the rest),
// in time and in CPU. The ratio is of the medians and frameMs the median
// screen frame; the benchmark's own time still holds that empty frame.
static void drawCurrentScreen() {
    drawScreen(0);
}

static void timeScreenFrames(benchmark::State& state, void (*draw)() = drawCurrentScreen) {
    BeginDrawing();
    drawScreen(0); // bakes and uploads the world's models
    EndDrawing();
    emptyFrame();
    float clock = appClock;
    std::vector<double> screenTimes, emptyTimes;
    double cpuTotal = 0, allTotal = 0, emptyCpu = 0, emptyAll = 0;
    using Clock = std::chrono::steady_clock;
    const int emptyFrames = 3;
    for (auto _ : state) {
        clock += 1.0f / 60.0f;
        appClock = clock;
        double cpu = threadSeconds(), all = processSeconds();
        auto start = Clock::now();
        BeginDrawing();
        draw();
        EndDrawing();
        emptyFrame(); // what is left of the screen's frame, and one empty frame
        screenTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        state.SetIterationTime(screenTimes.back());
        cpuTotal += threadSeconds() - cpu;
        allTotal += processSeconds() - all;
        cpu = threadSeconds();
        all = processSeconds();
        for (int i = 0; i < emptyFrames; i++) {
            auto emptyStart = Clock::now();
            emptyFrame();
            emptyTimes.push_back(std::chrono::duration<double>(Clock::now() - emptyStart).count());
        }
        emptyCpu += threadSeconds() - cpu;
        emptyAll += processSeconds() - all;
    }
    double emptyMedian = median(emptyTimes);
    for (double& t : screenTimes) t = std::max(t - emptyMedian, 0.0);
    double n = (double)state.iterations();
    state.counters["timesEmpty"] = median(screenTimes) / emptyMedian;
    state.counters["cpuMs"] = 1000.0 * (cpuTotal - emptyCpu / emptyFrames) / n;
    state.counters["allCpuMs"] = 1000.0 * (allTotal - emptyAll / emptyFrames) / n;
    state.counters["frameMs"] = 1000.0 * median(screenTimes);
}

static const char* const cameraNames[3] = {"behind", "top", "hood"};

// Race frames per run: 16, or FRAME_BENCH_ITERATIONS (more for a profiler,
// so the frames outweigh the race's set-up).
static int raceIterations() {
    const char* value = std::getenv("FRAME_BENCH_ITERATIONS");
    int n = value ? std::atoi(value) : 0;
    return n > 0 ? n : 16;
}

static void raceFrame(benchmark::State& state) {
    if (!openWindow()) {
        state.SkipWithError("no display: run under Xvfb");
        return;
    }
    int map = (int)state.range(0);
    int cars = (int)state.range(1);
    int camera = (int)state.range(2);
    bool midway = state.range(3) != 0;
    setUpRace(map, cars, camera, midway ? 23.0f : 1.4f);
    timeScreenFrames(state);
    state.SetLabel(std::string(mapCatalogue[map].name) + ", " + cameraNames[camera] +
                   (midway ? ", midway" : ", grid"));
}
BENCHMARK(raceFrame)
    ->ArgNames({"map", "cars", "camera", "midway"})
    ->ArgsProduct({{GreenValley, Desert, SnowyMountains, City}, {4, 9}, {Behind, Top, Hood}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(raceIterations())
    ->UseManualTime();

// Parts of the race frame alone, to tell where a frame's time goes and
// what no drawing change can take away: the sky (0), the sky and the ground
// (1), the whole world without the HUD (2) and the HUD alone over the
// cleared window (3); four cars, the follow camera, on the grid and midway.
// And the floor under all of them (4): every pixel of the window painted
// once in one opaque colour, the least any frame that covers the window
// with the world can cost.
static int framePart = 0;

static void drawFramePart() {
    clearWindow(BLACK);
    const int layers[3] = {SkyLayer, SkyLayer | GroundLayer, AllWorldLayers};
    if (framePart < 3) {
        drawWorldLayers(raceViewCamera(race, settings.camera, appClock), raceScene(), layers[framePart]);
    } else if (framePart == 3) {
        drawPlayerDisplay();
    } else {
        beginPlainParts(true);
        DrawRectangle(0, 0, GetScreenWidth(), GetScreenHeight(), Color{96, 150, 220, 255});
        endPlainParts();
    }
}

static void partFrame(benchmark::State& state) {
    if (!openWindow()) {
        state.SkipWithError("no display: run under Xvfb");
        return;
    }
    int map = (int)state.range(0);
    framePart = (int)state.range(1);
    bool midway = state.range(2) != 0;
    setUpRace(map, 4, Behind, midway ? 23.0f : 1.4f);
    timeScreenFrames(state, drawFramePart);
    const char* const parts[5] = {"sky", "sky and ground", "world without the HUD", "HUD alone",
                                  "the window painted once"};
    state.SetLabel(std::string(mapCatalogue[map].name) + ", " + parts[framePart] +
                   (midway ? ", midway" : ", grid"));
}
BENCHMARK(partFrame)
    ->ArgNames({"map", "part", "midway"})
    ->ArgsProduct({{GreenValley, Desert, SnowyMountains, City}, {0, 1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(raceIterations())
    ->UseManualTime();

// A solo race midway with (1) and without (0) the ghost of the record: a
// run of the most points a ghost keeps, a little ahead of the player.
static void ghostFrame(benchmark::State& state) {
    if (!openWindow()) {
        state.SkipWithError("no display: run under Xvfb");
        return;
    }
    bool ghost = state.range(0) != 0;
    ghosts = GhostState{};
    if (ghost) {
        GhostRun& run = ghosts.maps[GreenValley];
        run.present = true;
        run.length = 300;
        run.speed = 260;
        for (int i = 0; i < maxGhostPoints; i++) {
            float share = (float)i / (float)(maxGhostPoints - 1);
            run.points.push_back({69.0f * share, share});
        }
    }
    setUpRace(GreenValley, 4, Behind, 23.0f);
    timeScreenFrames(state);
    ghosts = GhostState{};
    state.SetLabel(ghost ? "with the ghost car" : "no ghost");
}
BENCHMARK(ghostFrame)
    ->ArgNames({"ghost"})
    ->Arg(0)
    ->Arg(1)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(32)
    ->UseManualTime();

// The replay viewer (1) against the race frame (0) in the same run: the
// race of raceFrame's four cars on Зелёная долина, midway, follow camera;
// and the viewer paused at the same moment of a replay of such a race (the
// tale's 300 characters at 225 a minute, three bots), its strip above the
// viewer's panel and timeline.
static void replayFrame(benchmark::State& state) {
    if (!openWindow()) {
        state.SkipWithError("no display: run under Xvfb");
        return;
    }
    bool viewer = state.range(0) != 0;
    setUpRace(GreenValley, 4, Behind, 23.0f);
    if (viewer) {
        std::vector<int> text = toCodepoints(taleText(0, 2));
        Replay replay = replays::makeReplay(Race, text, replays::typist(text, 267, 40, 1), 3);
        replay.map = GreenValley;
        openReplayViewer(replay, MainMenu);
        seekReplay(20000);
        replayViewer.paused = true;
        shell.currentScreen = ReplayViewer;
    }
    timeScreenFrames(state);
    if (viewer) closeReplayViewer();
    state.SetLabel(viewer ? "replay viewer, midway" : "race, midway");
}
BENCHMARK(replayFrame)
    ->ArgNames({"viewer"})
    ->Arg(0)
    ->Arg(1)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(32)
    ->UseManualTime();

// The main menu over the map's idle backdrop race.
static void menuFrame(benchmark::State& state) {
    if (!openWindow()) {
        state.SkipWithError("no display: run under Xvfb");
        return;
    }
    int map = (int)state.range(0);
    input = InputSource{};
    appClock = 12.25f;
    selectMap(map);
    profile.config.map = map;
    startRace(false);
    shell.currentScreen = MainMenu;
    timeScreenFrames(state);
    state.SetLabel(mapCatalogue[map].name);
}
BENCHMARK(menuFrame)
    ->ArgNames({"map"})
    ->DenseRange(GreenValley, City)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(16)
    ->UseManualTime();
