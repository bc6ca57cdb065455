// Start-up work: synthesising the sound bank, building the two font atlases
// and making the text banners (the last needs a window: run under Xvfb).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "app/app.h"
#include "base/sound.h"
#include "base/system.h"
#include "ui/ui.h"
#include "world/world.h"

// Times start-up work with Google Benchmark, one function per job. Each function prepares its
// input first and puts just the repeated work inside the state loop, so finding files, opening a
// window and loading fonts stay out of the figures. The sample counts are summed and handed to
// DoNotOptimize, which keeps the compiler from dropping the unused result. The font and banner
// jobs report an error and stop when the machine has no font file or display.
static void soundBankSynthesis(benchmark::State& state) {
    for (auto _ : state) {
        size_t samples = 0;
        samples += synthesizeSamples(0.05f, keyClickWave).size();
        samples += synthesizeSamples(0.16f, errorBuzzWave).size();
        samples += synthesizeSamples(0.18f, countdownBeepWave).size();
        samples += synthesizeSamples(0.5f, startSignalWave).size();
        samples += synthesizeSamples(0.06f, buttonClickWave).size();
        samples += synthesizeSamples(0.7f, finishJingleWave).size();
        samples += synthesizeSamples(1.1f, victoryFanfareWave).size();
        benchmark::DoNotOptimize(samples);
    }
}
BENCHMARK(soundBankSynthesis)->Unit(benchmark::kMillisecond);

// Rasterising the glyph set and packing it into an atlas image, on the CPU:
// the two sizes at 100 %, and at 200 %, which a window moved to a monitor of
// that scale makes again.
static void fontAtlas(benchmark::State& state) {
    std::string file = findUiFontFile(windowsFontsFolder(), fileExists);
    if (file.empty()) {
        state.SkipWithError("no UI font file on this system");
        return;
    }
    int dataSize = 0;
    unsigned char* data = LoadFileData(file.c_str(), &dataSize);
    std::vector<int> glyphs = uiGlyphSet();
    int size = (int)state.range(0);
    for (auto _ : state) {
        int loaded = 0;
        GlyphInfo* info =
            LoadFontData(data, dataSize, size, glyphs.data(), (int)glyphs.size(), FONT_DEFAULT, &loaded);
        Rectangle* recs = nullptr;
        Image atlas = GenImageFontAtlas(info, &recs, loaded, size, 4, 0);
        benchmark::DoNotOptimize(atlas.data);
        UnloadImage(atlas);
        UnloadFontData(info, loaded);
        MemFree(recs);
    }
    UnloadFileData(data);
}
BENCHMARK(fontAtlas)->Arg(32)->Arg(80)->Arg(64)->Arg(160)->Unit(benchmark::kMillisecond);

// The six banners rendered into textures; needs an OpenGL context.
static void bannerMaking(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display: run under Xvfb");
        return;
    }
    SetTraceLogLevel(LOG_WARNING);
    SetConfigFlags(FLAG_WINDOW_HIDDEN);
    InitWindow(320, 200, "bench");
    loadUiFonts();
    for (auto _ : state) {
        RenderTexture2D made[bannerCount];
        for (int i = 0; i < bannerCount; i++) {
            const BannerSpec& b = bannerSpecs[i];
            made[i] = makeBanner(b.text, b.width, b.height, b.background, b.textColor, b.fontSize);
        }
        // Freed within each pass, so at most bannerCount of these textures exist at once; the time
        // this takes is part of the result.
        for (RenderTexture2D& t : made) UnloadRenderTexture(t);
    }
    CloseWindow();
}
BENCHMARK(bannerMaking)->Unit(benchmark::kMillisecond)->Iterations(20);
