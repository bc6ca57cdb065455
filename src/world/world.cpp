// World bake: the ground of the current map (checker, verges, road,
// markings, start line and scenery shadows), the whole three-builder bake,
// and the small pure rules of the world frame (snow).
#include <algorithm>
#include <cmath>

#include "world/track.h"
#include "world/world.h"

WorldModels worldModels;
RenderTexture2D banners[bannerCount] = {};

const BannerSpec bannerSpecs[bannerCount] = {
    {"Rydval", 1024, 96, {200, 30, 30, 255}, {255, 255, 255, 255}, 76},
    {"ПИТ-ЛЕЙН — БОКСЫ КОМАНД", 1024, 136, {30, 32, 40, 255}, {255, 220, 100, 255}, 68},
    {"ПЕЧАТАЙ БЫСТРЕЕ!", 512, 128, {30, 80, 160, 255}, {255, 255, 255, 255}, 60},
    {"ЙЦУКЕН", 512, 128, {240, 240, 245, 255}, {30, 40, 60, 255}, 80},
    {"10 ПАЛЬЦЕВ", 512, 128, {20, 20, 24, 255}, {120, 230, 80, 255}, 72},
    {"QWERTY", 512, 128, {250, 190, 30, 255}, {30, 30, 30, 255}, 80},
};

static const Color roadLineColor = {210, 210, 200, 255};
static const Color whiteStripe = {240, 240, 242, 255};
static const Color redStripe = {215, 45, 40, 255};
static const Color shadowColor = {0, 0, 0, 60};

// The point at a lateral offset from sample i.
static Vector3 lateral(int i, float offset) {
    return Vector3Add(track.points[i], Vector3Scale(track.normals[i], offset));
}

// The flat strip between two lateral offsets from sample i to the next one.
static void addStrip(MeshBuilder& b, int i, float from, float to, Color color) {
    int next = (i + 1) % trackSampleCount();
    addQuad(b, lateral(i, from), lateral(next, from), lateral(next, to), lateral(i, to), color);
}

Rectangle checkerSquare() {
    Vector2 c = trackCentre();
    float side = checkerTileSize * (float)checkerTiles;
    return {c.x - side / 2, c.y - side / 2, side, side};
}

// NOTE: neighbouring squares take their shared corners from the same
// expression, so their edges meet exactly and no pixel falls between them.
static void bakeCheckerTiles(MeshBuilder& b, Vector2 c, const MapPalette& palette) {
    const int half = checkerTiles / 2;
    auto line = [](float centre, int i) { return centre + checkerTileSize * (float)i; };
    for (int ix = -half; ix < half; ix++) {
        for (int iz = -half; iz < half; iz++) {
            float x0 = line(c.x, ix), x1 = line(c.x, ix + 1);
            float z0 = line(c.y, iz), z1 = line(c.y, iz + 1);
            Color color = ((ix + iz) % 2 != 0) ? palette.groundA : palette.groundB;
            addQuad(b, {x0, 0, z0}, {x0, 0, z1}, {x1, 0, z1}, {x1, 0, z0}, color);
        }
    }
}

static void bakeStartLine(MeshBuilder& b) {
    Vector3 t = track.tangents[0];
    for (int row = 0; row < 2; row++) {
        float along0 = row == 0 ? -0.9f : 0.0f;
        for (int j = 0; j < 10; j++) {
            float a = -7.0f + 1.4f * (float)j;
            float e = -7.0f + 1.4f * (float)(j + 1);
            Vector3 p = lateral(0, a);
            Vector3 q = lateral(0, e);
            Vector3 s0 = Vector3Scale(t, along0);
            Vector3 s1 = Vector3Scale(t, along0 + 0.9f);
            Color color = ((j + row) % 2 == 1) ? Color{25, 25, 28, 255} : whiteStripe;
            addQuad(b, Vector3Add(p, s0), Vector3Add(q, s0), Vector3Add(q, s1), Vector3Add(p, s1), color);
        }
    }
}

static void bakeSceneryShadows(MeshBuilder& b) {
    if (currentMap == City) return; // its spots are buildings, standing on their own shadow
    for (const ScenerySpot& spot : track.scenery) {
        Vector3 centre = {spot.x + 1.0f, 0, spot.z - 1.0f};
        float r = 2.4f * spot.scale;
        for (int k = 0; k < 10; k++) {
            float a0 = (float)k * 36.0f * DEG2RAD;
            float a1 = (float)(k + 1) * 36.0f * DEG2RAD;
            addTriangle(b, centre, {centre.x + r * std::cos(a0), 0, centre.z + r * std::sin(a0)},
                        {centre.x + r * std::cos(a1), 0, centre.z + r * std::sin(a1)}, shadowColor);
        }
    }
}

void bakeGround(MeshBuilder& b) {
    const MapPalette& palette = mapCatalogue[currentMap].palette;
    int n = trackSampleCount();
    bakeCheckerTiles(b, trackCentre(), palette);

    for (int j = 0; j < n; j++) {
        Color color = track.curvature[j] > 0.14f ? palette.vergeCorner : palette.verge;
        for (int side = -1; side <= 1; side += 2) addStrip(b, j, side * 7.0f, side * 13.3f, color);
    }

    for (int i = 0; i < n; i++) {
        unsigned char m = (unsigned char)(68 + (int)std::floor(7.0f * hash01((float)(i / 3))));
        addStrip(b, i, -7.0f, 7.0f, {m, (unsigned char)(m + 2), (unsigned char)(m + 7), 255});
        if ((i / 3) % 2 == 0) {
            for (float lane : {-3.5f, 0.0f, 3.5f}) addStrip(b, i, lane - 0.08f, lane + 0.08f, roadLineColor);
        }
        for (int side = -1; side <= 1; side += 2) {
            addStrip(b, i, side * 6.45f, side * 6.7f, whiteStripe);
            if (track.curvature[i] > 0.07f) {
                addStrip(b, i, side * 6.7f, side * 7.9f, (i & 2) ? redStripe : whiteStripe);
            }
        }
    }

    bakeStartLine(b);
    bakeSceneryShadows(b);
}

static void reserveVertices(MeshBuilder& b, size_t vertices) {
    b.positions.reserve(3 * vertices);
    b.colors.reserve(4 * vertices);
    b.sides.reserve(vertices / 3);
    b.joined.reserve(vertices / 3);
}

void bakeWorld(MeshBuilder& ground, MeshBuilder& scenery, MeshBuilder& translucent) {
    if (!trackBuilt()) buildTrack();
    if (!trackBuilt()) return;
    // NOTE: room for the largest map up front; growing a builder of a few
    // megabytes step by step costs more than filling it.
    reserveVertices(ground, 64 * 1024);
    reserveVertices(scenery, 384 * 1024);
    reserveVertices(translucent, 8 * 1024);
    bakeGround(ground);
    bakeScenery(scenery, translucent);
}

Vector3 snowflakePosition(int j, Vector3 camera, float clock) {
    float fj = (float)j;
    float x = camera.x + 70.0f * hash01(fj) - 35.0f + 0.6f * std::sin(clock + fj);
    float z = camera.z + 70.0f * hash01(fj + 300.0f) - 35.0f;
    float y = 22.0f - std::fmod((1.5f + hash01(fj + 600.0f)) * clock + 22.0f * hash01(fj + 900.0f), 22.0f);
    return {x, y, z};
}
