// World drawing: uploading the baked builders as models and one frame of the
// world: sky, ground, car shadows, scenery, animated structures, cars, snow
// and glass.
#include <cmath>
#include <cstring>

#include "app/app.h"
#include "world/track.h"
#include "world/world.h"

#include "rlgl.h" // after raylib.h, which it must not redefine

void initWorld() {
    trackChangedHook = releaseWorldModels;
}

Model toModel(const MeshBuilder& builder) {
    Mesh mesh = {};
    mesh.vertexCount = vertexCount(builder);
    mesh.triangleCount = mesh.vertexCount / 3;
    mesh.vertices = (float*)MemAlloc((unsigned int)(builder.positions.size() * sizeof(float)));
    mesh.colors = (unsigned char*)MemAlloc((unsigned int)builder.colors.size());
    std::memcpy(mesh.vertices, builder.positions.data(), builder.positions.size() * sizeof(float));
    std::memcpy(mesh.colors, builder.colors.data(), builder.colors.size());
    UploadMesh(&mesh, false);
    return LoadModelFromMesh(mesh);
}

void ensureWorldModels() {
    if (worldModels.built) return;
    worldModels.built = true;
    MeshBuilder ground;
    MeshBuilder scenery;
    MeshBuilder translucent;
    bakeWorld(ground, scenery, translucent);
    worldModels.groundModel = toModel(ground);
    worldModels.sceneryModel = toModel(scenery);
    worldModels.translucentModel = toModel(translucent);
}

void releaseWorldModels() {
    if (!worldModels.built) return;
    UnloadModel(worldModels.groundModel);
    UnloadModel(worldModels.sceneryModel);
    UnloadModel(worldModels.translucentModel);
    worldModels = WorldModels{};
}

// One flat rectangle on the car's plane, centred on p.
static void drawShadowRect(Vector3 p, Vector3 forward, Vector3 side, float scale, Color color) {
    Vector3 f = Vector3Scale(forward, 2.2f * scale);
    Vector3 s = Vector3Scale(side, 1.08f * scale);
    drawQuad(Vector3Subtract(Vector3Subtract(p, f), s), Vector3Add(Vector3Subtract(p, f), s),
             Vector3Add(Vector3Add(p, f), s), Vector3Subtract(Vector3Add(p, f), s), color);
}

static void drawCarShadows() {
    rlBegin(RL_QUADS);
    for (const Racer& r : race.racers) {
        if (!r.active) continue;
        Vector3 forward = {-std::sin(r.heading), 0, -std::cos(r.heading)};
        Vector3 side = {std::cos(r.heading), 0, -std::sin(r.heading)};
        drawShadowRect(r.position, forward, side, 1.0f, {0, 0, 0, 90});
        drawShadowRect(r.position, forward, side, 1.14f, {0, 0, 0, 45});
    }
    rlEnd();
}

static void drawSnow(Vector3 camera) {
    for (int j = 0; j < snowflakeCount; j++) {
        drawBox(snowflakePosition(j, camera, appClock), {0.12f, 0.12f, 0.12f}, {250, 252, 255, 255}, true);
    }
}

void drawWorld(Camera3D camera) {
    ensureWorldModels();
    const MapPalette& palette = mapCatalogue[currentMap].palette;
    DrawRectangleGradientV(0, 0, GetScreenWidth(), GetScreenHeight(), palette.skyTop, palette.skyBottom);

    BeginMode3D(camera);
    rlDrawRenderBatchActive();
    rlDisableBackfaceCulling();
    // NOTE: the ground's coplanar layers paint over each other in the order
    // they were baked, so it and the car shadows go without depth.
    rlDisableDepthTest();
    DrawModel(worldModels.groundModel, {0, 0, 0}, 1.0f, WHITE);
    drawCarShadows();
    rlDrawRenderBatchActive();
    rlEnableDepthTest();

    DrawModel(worldModels.sceneryModel, {0, 0, 0}, 1.0f, WHITE);
    drawStructureAnimations();
    drawCars();
    if (currentMap == SnowyMountains) drawSnow(camera.position);

    rlDrawRenderBatchActive();
    DrawModel(worldModels.translucentModel, {0, 0, 0}, 1.0f, WHITE);
    rlDrawRenderBatchActive();
    rlEnableBackfaceCulling();
    EndMode3D();
}
