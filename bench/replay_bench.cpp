// Replay and challenge code benchmarks: writing the replay at the end of a
// 4 000-character race (three bots sampled at 10 Hz) and reading it back,
// and a 600-character tale's challenge code made and read, with the code's
// length in characters as a counter (it should fit a chat message, under
// 2 000).
#include <benchmark/benchmark.h>

#include "../tests/replay_support.h"
#include "race/challenge.h"
#include "race/replay.h"
#include "texts/texts.h"
#include "base/utf8.h"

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

} // namespace
