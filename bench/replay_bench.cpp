// Replay and challenge code benchmarks: writing the replay at the end of a
// 4 000-character race (three bots sampled at 10 Hz) and reading it back;
// saving it into a folder of fifty such replays, clean-up included (what
// the end of a race costs), and reading that folder for the list
// "Повторы"; a replay's race run through from its start (the viewer's
// jump back); and a 600-character tale's challenge code made and read,
// with the code's length in characters as a counter (it should fit a chat
// message, under 2 000); and a 4 000-character race's code taken for the
// challenge's preview.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "../tests/replay_support.h"
#include "../tests/scratch_support.h"
#include "base/system.h"
#include "race/challenge.h"
#include "race/challenge_view.h"
#include "race/race.h"
#include "race/replay.h"
#include "race/replay_view.h"
#include "texts/texts.h"
#include "base/utf8.h"
#include "world/track.h"

namespace {

// A race typed at about 300 characters a minute with an error every 30.
Replay raceOn(const std::vector<int>& text) {
    return replays::makeReplay(0, text, replays::typist(text, 200, 30, 5), 3);
}

// A 4 000-character text (a few sentences over and over).
Replay longRace() {
    return raceOn(replays::russianText(4000));
}

// The first tale in one of its lengths: 100, 200, 300, 600 or 1 000 characters.
Replay taleRace(int lengthIndex) {
    return raceOn(toCodepoints(taleText(0, lengthIndex)));
}

void setFileCounters(benchmark::State& state, const Replay& r, const std::string& bytes) {
    size_t samples = 0;
    for (const ReplayRacer& racer : r.racers) samples += racer.samples.size();
    state.counters["bytes"] = (double)bytes.size();
    state.counters["keys"] = (double)r.keys.size();
    state.counters["samples"] = (double)samples;
}

void BM_WriteReplay4000(benchmark::State& state) {
    Replay r = longRace();
    std::string bytes;
    for (auto _ : state) {
        bytes = writeReplay(r);
        benchmark::DoNotOptimize(bytes.data());
    }
    setFileCounters(state, r, bytes);
}
BENCHMARK(BM_WriteReplay4000)->Unit(benchmark::kMicrosecond);

void BM_ReadReplay4000(benchmark::State& state) {
    Replay r = longRace();
    std::string bytes = writeReplay(r);
    for (auto _ : state) {
        Replay read;
        if (readReplay(bytes, read) != ReplayOk) state.SkipWithError("the replay was refused");
        benchmark::DoNotOptimize(read.keys.data());
    }
    setFileCounters(state, r, bytes);
}
BENCHMARK(BM_ReadReplay4000)->Unit(benchmark::kMicrosecond);

// A scratch working folder whose replays/ holds fifty replays of races on
// texts of the given length, an hour apart; left as it was on leaving.
struct FullReplayFolder {
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::path path = makeScratchFolder("rydval-replay-bench-");
    Replay race;
    explicit FullReplayFolder(int length) : race(raceOn(replays::russianText(length))) {
        std::filesystem::current_path(path);
        makeFolder(replayFolder);
        for (int k = 0; k < replayKeptCount; k++) {
            Replay r = race;
            r.when = 1797000000 + 3600 * k;
            std::time_t when = (std::time_t)r.when;
            std::string name = replayFileName(*std::localtime(&when), {});
            writeFileAtomically(("replays/" + name).c_str(), writeReplay(r), BinaryFile);
        }
    }
    ~FullReplayFolder() {
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(path);
    }
};

// The end of a race: its replay saved into a full folder, which then reads
// every replay there to pick the one to remove (races of a 300-character
// tale, and of 4 000 characters typed for 14 minutes).
void BM_SaveReplayIntoFullFolder(benchmark::State& state) {
    FullReplayFolder folder((int)state.range(0));
    std::int64_t when = 1798000000;
    for (auto _ : state) {
        folder.race.when = when += 3600;
        if (!saveReplay(folder.race)) state.SkipWithError("not saved");
    }
    state.counters["files"] = (double)listFolder(replayFolder).size();
}
BENCHMARK(BM_SaveReplayIntoFullFolder)
    ->ArgNames({"chars"})
    ->Arg(300)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond);

// The list "Повторы" opening on fifty replays.
void BM_ListFiftyReplays(benchmark::State& state) {
    FullReplayFolder folder((int)state.range(0));
    size_t rows = 0;
    for (auto _ : state) {
        std::vector<ReplayRow> read = readReplayRows();
        rows = read.size();
        benchmark::DoNotOptimize(read.data());
    }
    state.counters["rows"] = (double)rows;
}
BENCHMARK(BM_ListFiftyReplays)->ArgNames({"chars"})->Arg(300)->Arg(4000)->Unit(benchmark::kMillisecond);

// A jump back in the viewer at its worst: the race of a 4 000-character
// replay set up again and run from its countdown to its end.
void BM_PlayReplayThrough4000(benchmark::State& state) {
    Replay r = longRace();
    r.map = GreenValley;
    selectMap(GreenValley);
    for (auto _ : state) {
        startPlayback(r);
        playRaceTo((std::int64_t)r.result.timeMs + replayTailMs);
        benchmark::DoNotOptimize(race.finalCpm);
    }
    state.counters["raceSeconds"] = (double)r.result.timeMs / 1000.0;
    state.counters["sameResult"] = race.finalCpm == r.result.speed ? 1 : 0;
}
BENCHMARK(BM_PlayReplayThrough4000)->Unit(benchmark::kMillisecond);

void BM_WriteChallengeCode600(benchmark::State& state) {
    Replay r = taleRace(3);
    std::string code;
    for (auto _ : state) {
        code = writeChallengeCode(r);
        benchmark::DoNotOptimize(code.data());
    }
    state.counters["code_chars"] = (double)code.size();
    state.counters["payload_bytes"] = (double)writeReplay(ownRun(r)).size();
    state.counters["keys"] = (double)r.keys.size();
}
BENCHMARK(BM_WriteChallengeCode600)->Unit(benchmark::kMicrosecond);

void BM_ReadChallengeCode600(benchmark::State& state) {
    std::string code = writeChallengeCode(taleRace(3));
    for (auto _ : state) {
        Replay run;
        if (readChallengeCode(code, run) != ChallengeOk) state.SkipWithError("the code was refused");
        benchmark::DoNotOptimize(run.keys.data());
    }
    state.counters["code_chars"] = (double)code.size();
}
BENCHMARK(BM_ReadChallengeCode600)->Unit(benchmark::kMicrosecond);

// The code's length for the tale's five lengths.
void BM_ChallengeCodeLength(benchmark::State& state) {
    Replay r = taleRace((int)state.range(0));
    std::string code;
    for (auto _ : state) {
        code = writeChallengeCode(r);
        benchmark::DoNotOptimize(code.data());
    }
    state.counters["chars"] = (double)r.text.size();
    state.counters["code_chars"] = (double)code.size();
}
BENCHMARK(BM_ChallengeCodeLength)
    ->ArgNames({"length"})
    ->DenseRange(0, taleLengthCount - 1)
    ->Unit(benchmark::kMicrosecond);

// "Принять вызов" on the longest race a code holds: the code read, its
// run turned into the ghost's points (what the preview costs before it is drawn).
void BM_TakeChallengeCode4000(benchmark::State& state) {
    std::string code = writeChallengeCode(longRace());
    SetTraceLogLevel(LOG_WARNING); // the game logs each code it takes
    size_t points = 0;
    for (auto _ : state) {
        takeChallengeCode(code);
        if (!challenge.loaded) state.SkipWithError("the code was refused");
        points = challenge.ghost.points.size();
        benchmark::DoNotOptimize(points);
    }
    state.counters["code_chars"] = (double)code.size();
    state.counters["ghost_points"] = (double)points;
}
BENCHMARK(BM_TakeChallengeCode4000)->Unit(benchmark::kMicrosecond);

} // namespace
