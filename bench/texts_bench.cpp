// Own texts: reading the texts/ folder when the setup screen opens, at its
// worst (200 files of 64 KiB each, Windows-1251 and UTF-8), beside building
// a track, which the same screen does on every change of map.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "texts/text_files.h"
#include "world/track.h"

namespace fs = std::filesystem;

namespace {

// A scratch folder of files: made once, removed at exit.
struct TextFolder {
    fs::path path;
    TextFolder(int files, bool cp1251) {
        path = fs::temp_directory_path() / ("rydval-texts-bench-" + std::to_string(std::random_device{}()));
        fs::create_directories(path);
        // Russian words in either encoding, repeated past the 64 KiB the game reads.
        std::string word = cp1251 ? "\xEA\xEE\xEB\xEE\xE1\xEE\xEA \xEF\xEE \xE4\xEE\xF0\xEE\xE3\xE5, "
                                  : "колобок по дороге, ";
        std::string bytes;
        while (bytes.size() < 80 * 1024) bytes += word;
        for (int i = 0; i < files; i++)
            std::ofstream(path / ("t" + std::to_string(1000 + i) + ".txt"), std::ios::binary) << bytes;
    }
    ~TextFolder() {
        std::error_code error;
        fs::remove_all(path, error);
    }
};

void BM_ScanTextFolder(benchmark::State& state) {
    TextFolder folder((int)state.range(0), state.range(1) != 0);
    std::string where = folder.path.string();
    size_t texts = 0;
    for (auto _ : state) {
        std::vector<FileText> found = scanTextFolder(where);
        texts = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["texts"] = (double)texts;
}
BENCHMARK(BM_ScanTextFolder)
    ->ArgNames({"files", "cp1251"})
    ->Args({200, 1})
    ->Args({200, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// The same screen's other stall: a new track on a change of map.
void BM_BuildTrackOnSetup(benchmark::State& state) {
    selectMap(SnowyMountains);
    for (auto _ : state) {
        track = TrackPath{};
        buildTrack();
        benchmark::DoNotOptimize(track.totalLength);
    }
}
BENCHMARK(BM_BuildTrackOnSetup)->Unit(benchmark::kMillisecond);

} // namespace
