// World bake: filling the ground, scenery and translucent builders of each
// map, the CPU part of a map change (the upload to the GPU comes on top).
#include <benchmark/benchmark.h>

#include "world/track.h"
#include "world/world.h"

static void worldBake(benchmark::State& state) {
    selectMap((int)state.range(0));
    int vertices = 0;
    for (auto _ : state) {
        MeshBuilder ground;
        MeshBuilder scenery;
        MeshBuilder translucent;
        bakeWorld(ground, scenery, translucent);
        vertices = vertexCount(ground) + vertexCount(scenery) + vertexCount(translucent);
        benchmark::DoNotOptimize(scenery.positions.data());
    }
    state.SetLabel(mapCatalogue[currentMap].name);
    state.counters["vertices"] = vertices;
}
BENCHMARK(worldBake)->DenseRange(0, mapCount - 1)->Unit(benchmark::kMillisecond);
