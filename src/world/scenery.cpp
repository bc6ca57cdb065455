// Scenery and structures: the sun, clouds, far ring and hills, barriers,
// grandstands, pit building, start gantry, banner boards and the things on
// the scenery spots, baked once per map; and the pure rules of their
// animated parts (start lights, cheering fans, waving flags).
#include <algorithm>
#include <cmath>

#include "world/track.h"
#include "world/world.h"

// Indexed by seat number modulo 7, both for the baked seated fans and in drawGrandstandLife, so a
// change of length must reach both places.
const Color shirtColors[7] = {
    {220, 60, 50, 255},   {50, 110, 220, 255}, {250, 200, 40, 255}, {60, 170, 80, 255},
    {240, 240, 240, 255}, {150, 70, 190, 255}, {250, 140, 40, 255},
};
// drawGrandstandLife indexes this by the stand number itself, with no modulo, so there must be at
// least grandstandCount entries.
const Color teamColors[4] = {
    {225, 40, 40, 255}, {40, 110, 235, 255}, {250, 190, 30, 255}, {40, 175, 90, 255}};
const Color buildingColors[5] = {
    {196, 190, 180, 255}, {150, 160, 175, 255}, {205, 170, 140, 255},
    {120, 130, 150, 255}, {225, 222, 215, 255},
};

// drawGrandstandLife writes the same colour out as a literal; change both, or seated and cheering
// fans stop matching.
static const Color skinColor = {230, 190, 150, 255};
static const Color snowWhite = {236, 240, 248, 255};

static Vector3 at(float x, float y, float z) {
    return {x, y, z};
}

// Shared by the opaque sun and its translucent glow, which keeps the two concentric. The track
// centre is a 2D point whose y is the world's z.
static Vector3 sunCentre() {
    Vector2 c = trackCentre();
    return {c.x + 320.0f, 230.0f, c.y - 330.0f};
}

// Turning local +x by an angle about the vertical gives (cos, 0, -sin), hence the negated z. A
// tangent of (0, 0, 1) yields -90 degrees. The slope of the tangent is ignored.
float sampleYaw(int sample) {
    Vector3 t = track.tangents[sample];
    return std::atan2(-t.z, t.x) * RAD2DEG;
}

// Pushes the frame at sample a on lateral offset side: local +x along the
// track, local +z along the track's normal there.
static void pushSampleFrame(MeshBuilder& b, int a, float side) {
    // This leaves a transform on the builder: the caller has to match it with popTransform.
    pushTransform(b, Vector3Add(track.points[a], Vector3Scale(track.normals[a], side)), sampleYaw(a));
}

void bakeSun(MeshBuilder& b) {
    addSphere(b, sunCentre(), 30, 10, 14, {255, 250, 225, 255});
}

int cloudCount(int map) {
    if (map == Desert) return 5;
    if (map == SnowyMountains) return 22;
    return 16;
}

// The index offsets 40 and 80 are larger than the highest cloud count, 22, so angle, distance and
// height never feed hash01 the same number.
void bakeClouds(MeshBuilder& b) {
    Vector2 c = trackCentre();
    int count = cloudCount(currentMap);
    for (int j = 0; j < count; j++) {
        float fj = (float)j;
        float a = 2.0f * PI * hash01(fj);
        float d = 180.0f + 260.0f * hash01(fj + 40.0f);
        Vector3 centre = {c.x + d * std::cos(a), 110.0f + 50.0f * hash01(fj + 80.0f), c.y + d * std::sin(a)};
        for (int k = 0; k < 5; k++) {
            // The five puffs lie along x at -22, -11, 0, 11 and 22, alternating between 2 below
            // and 3 above the cloud's centre.
            Vector3 offset = {(float)(k - 2) * 11.0f, 5.0f * (float)(k % 2) - 2.0f,
                              10.0f * hash01((float)(7 * j + k))};
            addSphere(b, Vector3Add(centre, offset), 10.0f + 8.0f * hash01((float)(5 * j + k)), 6, 10,
                      {250, 251, 253, 255});
        }
    }
}

void bakeFarRing(MeshBuilder& b) {
    Vector2 c = trackCentre();
    Color far = mapCatalogue[currentMap].palette.farRange;
    for (int k = 0; k < 28; k++) {
        float fk = (float)k;
        // The ring is stepped evenly by about 0.224 radians; the 0.15 jitter factor is smaller
        // than that, so for hashes between 0 and 1 neighbours keep their order.
        float theta = 2.0f * PI * fk / 28.0f + 0.15f * hash01(fk + 3.0f);
        float d = 470.0f + 40.0f * hash01(fk + 9.0f);
        float s = 80.0f + 100.0f * hash01(fk + 17.0f);
        float r = 90.0f + 50.0f * hash01(fk + 23.0f);
        float x = c.x + d * std::cos(theta);
        float z = c.y + d * std::sin(theta);
        // A mesa in two pieces: the lower one ends at height 0.55 * s - 2 with radius 0.62 * r,
        // just where the rim starts, so no gap shows between them.
        if (currentMap == Desert) {
            addFrustum(b, {x, -2, z}, 0.55f * s, r, 0.62f * r, 12, far);
            addFrustum(b, {x, 0.55f * s - 2.0f, z}, 3, 0.62f * r, 0.6f * r, 12, {150, 80, 52, 255});
        } else if (currentMap == City) {
            // Three towers side by side, 45 apart. (-sin, cos) is perpendicular to the direction
            // from the track centre, so the row runs along the ring instead of outwards.
            for (int l = -1; l <= 1; l++) {
                float w = 25.0f + 30.0f * hash01((float)(3 * k + l + 1));
                float h = 60.0f + 150.0f * hash01((float)(5 * k + l + 1));
                Color color = hash01((float)(k + 7 * (l + 1))) > 0.5f ? far : Color{150, 165, 185, 255};
                addBox(b,
                       {x - 45.0f * (float)l * std::sin(theta), 0.5f * h - 2.0f,
                        z + 45.0f * (float)l * std::cos(theta)},
                       {w, h, w}, color);
            }
        } else {
            bool snowy = currentMap == SnowyMountains;
            if (snowy) s *= 1.35f;
            // The cap is the share of the cone's height under snow. With s = 100, r = 100 and 0.3,
            // the snow starts at y = 68 with radius 31.5 where the rock has 30, and ends at 98.5
            // over a tip at 98. The small excess keeps it outside the rock's surface.
            float cap = snowy ? 0.55f : 0.3f;
            addFrustum(b, {x, -2, z}, s, r, 0, 14, far);
            addFrustum(b, {x, (1.0f - cap) * s - 2.0f, z}, cap * s + 0.5f, cap * r + 1.5f, 0, 14, snowWhite);
        }
    }
}

void bakeHills(MeshBuilder& b) {
    if (currentMap == City) return;
    Vector2 c = trackCentre();
    Color hills = mapCatalogue[currentMap].palette.hills;
    for (int l = 0; l < 22; l++) {
        float fl = (float)l;
        float a = 2.0f * PI * fl / 22.0f + 0.3f + 0.2f * hash01(fl + 50.0f);
        float d = 330.0f + 30.0f * hash01(fl + 60.0f);
        addFrustum(b, {c.x + d * std::cos(a), -2, c.y + d * std::sin(a)}, 70.0f + 30.0f * hash01(fl + 80.0f),
                   28.0f + 25.0f * hash01(fl + 70.0f), 10, 12, hills);
    }
}

// The upright quad at a lateral offset from sample i to the next, between two heights.
static void addWall(MeshBuilder& b, int i, float offset, float y0, float y1, Color color) {
    // The modulo joins the last sample to the first, closing the loop. Heights y0 and y1 are world
    // heights; the y of the track points is not used.
    int next = (i + 1) % trackSampleCount();
    Vector3 p = Vector3Add(track.points[i], Vector3Scale(track.normals[i], offset));
    Vector3 q = Vector3Add(track.points[next], Vector3Scale(track.normals[next], offset));
    addQuad(b, {p.x, y0, p.z}, {q.x, y0, q.z}, {q.x, y1, q.z}, {p.x, y1, p.z}, color);
}

void bakeBarriers(MeshBuilder& b) {
    int n = trackSampleCount();
    for (int i = 0; i < n; i++) {
        int next = (i + 1) % n;
        // Colours change every three samples: 0 to 2 are white, 3 to 5 red, 6 to 8 white again.
        Color c = ((i / 3) % 2 == 1) ? Color{215, 45, 40, 255} : Color{240, 240, 242, 255};
        for (int q = -1; q <= 1; q += 2) {
            float fq = (float)q;
            // The barrier is hollow: a face at 13.3 towards the track, one at 13.8 behind it, and
            // a lid across the half unit between them at height 1.1.
            addWall(b, i, fq * 13.3f, 0.0f, 1.1f, shadeColor(c, 0.92f));
            addWall(b, i, fq * 13.8f, 0.0f, 1.1f, shadeColor({150, 150, 156, 255}, 0.7f));
            Vector3 innerA = Vector3Add(track.points[i], Vector3Scale(track.normals[i], fq * 13.3f));
            Vector3 innerB = Vector3Add(track.points[next], Vector3Scale(track.normals[next], fq * 13.3f));
            Vector3 outerB = Vector3Add(track.points[next], Vector3Scale(track.normals[next], fq * 13.8f));
            Vector3 outerA = Vector3Add(track.points[i], Vector3Scale(track.normals[i], fq * 13.8f));
            innerA.y = innerB.y = outerB.y = outerA.y = 1.1f;
            addQuad(b, innerA, innerB, outerB, outerA, {190, 190, 196, 255});
            if (i % 6 == 0) {
                // Posts stand midway across the lid and, on a track point at height 0, reach from
                // 1.1 to 3.5, the same line and span as the translucent panels from
                // bakeTranslucent.
                Vector3 post = Vector3Add(track.points[i], Vector3Scale(track.normals[i], fq * 13.55f));
                addBox(b, {post.x, post.y + 2.3f, post.z}, {0.1f, 2.4f, 0.1f}, {110, 112, 120, 255});
            }
        }
    }
}

// Stand g spans samples 4 + 8g to 12 + 8g and is centred on the middle one: stand 0 covers 4 to
// 12, stand 1 covers 12 to 20. The indices do not wrap, so the track needs enough samples for the
// last stand. The extra 0.25 lengthens the straight chord a little.
GrandstandFrame grandstandFrame(int g) {
    int e = 12 + 8 * g;
    int a = e - 4;
    float length = Vector3Distance(track.points[e], track.points[e - 8]) + 0.25f;
    Vector3 position = Vector3Add(track.points[a], Vector3Scale(track.normals[a], -14.5f));
    return {position, sampleYaw(a), length};
}

// The result is aligned to the world's axes, so for a stand at an angle it is looser than the
// stand itself. That errs on the side of drawing when it is used for visibility tests.
BoundingBox grandstandLifeBox(int g) {
    GrandstandFrame frame = grandstandFrame(g);
    float l = frame.length;
    // In the stand's own frame: the seats run along x within its length,
    // the roof flag from x = 0 to 1.8, the tiers back to z = -6.05 and the
    // flag at z = -6.8, the jumping fans and the flag up to y = 9.5.
    const float minX = -l / 2 - 0.5f, maxX = std::max(l / 2 + 0.5f, 2.0f);
    const float minY = 0.0f, maxY = 9.7f;
    const float minZ = -7.1f, maxZ = 0.1f;
    // The left matrix applies first: turn about the stand's origin, then move. Swapped, the
    // stand's position would itself be swung around the world's origin.
    Matrix toWorld = MatrixMultiply(MatrixRotateY(frame.yaw * DEG2RAD),
                                    MatrixTranslate(frame.position.x, frame.position.y, frame.position.z));
    // Starting inside out lets the first corner set both min and max.
    BoundingBox box = {{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}};
    for (int corner = 0; corner < 8; corner++) {
        // Bits 0, 1 and 2 of the corner number pick x, y and z: corner 5 is max x, min y, max z.
        Vector3 local = {(corner & 1) ? maxX : minX, (corner & 2) ? maxY : minY, (corner & 4) ? maxZ : minZ};
        Vector3 p = Vector3Transform(local, toWorld);
        box.min = Vector3Min(box.min, p);
        box.max = Vector3Max(box.max, p);
    }
    return box;
}

// For a length of 10 the seats start at -4.6 and must stay below 4.7, which gives 14, the last at
// 4.5. A length of 0.6 gives none.
int seatCount(float length) {
    int count = 0;
    while (seatX(length, count) < length / 2.0f - 0.3f) count++;
    return count;
}

float seatX(float length, int seat) {
    return -length / 2.0f + 0.4f + 0.7f * (float)seat;
}

float tierHeight(int tier) {
    return 0.6f + 0.55f * (float)tier;
}

// Tiers are 1.1 deep and touch: tier 0 covers z from 0 to -1.1, tier 1 from -1.1 to -2.2. This is
// the middle of the tier.
float tierDepth(int tier) {
    return -1.1f * (float)tier - 0.55f;
}

// Stand 1, tier 2, seat 7 is 1207. Numbers stay unique only while a tier has at most 100 seats and
// a stand at most 10 tiers; beyond that, seats would share kind and colour.
int seatNumber(int g, int tier, int seat) {
    return 1000 * g + 100 * tier + seat;
}

// Baking and per-frame drawing both ask this with the same seat number, so a fan is either baked
// or animated, not both. Exactly 0.75 and exactly 0.18 count as seated.
SeatKind seatKind(int n) {
    float v = hash01((float)n);
    if (v > 0.75f) return CheeringFan;
    if (v >= 0.18f) return SeatedFan;
    return EmptySeat;
}

void bakeGrandstands(MeshBuilder& b) {
    for (int g = 0; g < grandstandCount; g++) {
        GrandstandFrame frame = grandstandFrame(g);
        float l = frame.length;
        pushTransform(b, frame.position, frame.yaw);
        for (int m = 0; m < grandstandTiers; m++) {
            float h = tierHeight(m);
            float z = tierDepth(m);
            // Its front below the tier in front of it lies against that
            // tier's back: only the step above is added.
            addBox(b, at(0, h / 2.0f, z), at(l, h, 1.1f), {165, 168, 175, 255},
                   m > 0 ? tierHeight(m - 1) : -INFINITY);
            addBox(b, at(0, h + 0.06f, z + 0.15f), at(l, 0.12f, 0.5f), {40, 90, 170, 255});
        }
        // NOTE: the seated fans touch nothing, so their faces may come in
        // any order: all their tops, then all their bottoms and so on, so
        // that a run of them faces one way and is left out when seen from
        // behind (about half of them from anywhere).
        int seats = seatCount(l);
        for (int face = 0; face < 6; face++) {
            for (int m = 0; m < grandstandTiers; m++) {
                float h = tierHeight(m);
                float z = tierDepth(m);
                for (int k = 0; k < seats; k++) {
                    int n = seatNumber(g, m, k);
                    // Cheering fans move and are drawn by drawGrandstandLife; baked here as well,
                    // each would leave a motionless twin.
                    if (seatKind(n) != SeatedFan) continue;
                    float x = seatX(l, k);
                    addBoxFace(b, at(x, h + 0.45f, z - 0.05f), at(0.42f, 0.55f, 0.3f), shirtColors[n % 7],
                               face);
                    addBoxFace(b, at(x, h + 0.88f, z - 0.05f), at(0.24f, 0.26f, 0.24f), skinColor, face);
                }
            }
        }
        addBox(b, at(0, 1.9f, -7), at(l, 3.8f, 0.4f), {150, 152, 160, 255});
        for (int p = -1; p <= 1; p++) {
            addBox(b, at((float)p * (l / 2.0f - 0.3f), 3.4f, -7), at(0.3f, 6.8f, 0.3f), {120, 122, 130, 255});
        }
        addBox(b, at(0, 6.9f, -3.2f), at(l + 0.4f, 0.2f, 8), {225, 228, 235, 255});
        // The pole rises from the roof's top at 7.0 to 9.6, at x = 0 and z = -6.8, where the fixed
        // edge of the waving flag hangs.
        addBox(b, at(0, 8.3f, -6.8f), at(0.08f, 2.6f, 0.08f), {200, 200, 205, 255});
        popTransform(b);
    }
}

void bakePitBuilding(MeshBuilder& b) {
    const Color wall = {225, 228, 232, 255};
    const Color roof = {70, 72, 80, 255};
    const Color glass = {80, 140, 200, 255};
    // Local z = 0 is the front wall, and +z leads away from the track. Details with a slightly
    // negative z therefore stand out of the wall towards the track.
    pushSampleFrame(b, 20, 15.3f);
    addBox(b, at(0, 2.6f, 6), at(36, 5.2f, 12), wall);
    for (int u = 0; u < 6; u++) {
        float x = 6.0f * (float)u - 15.0f;
        addBox(b, at(x, 1.6f, -0.02f), at(4.6f, 3.2f, 0.1f), {50, 54, 62, 255});
        for (int r = 0; r < 6; r++) {
            addBox(b, at(x, 0.5f * (float)r + 0.3f, -0.08f), at(4.6f, 0.04f, 0.04f), {80, 84, 92, 255});
        }
        addBox(b, at(x, 3.45f, -0.05f), at(4.6f, 0.3f, 0.08f), teamColors[u % 4]);
    }
    addBox(b, at(0, 4.4f, -0.04f), at(35, 0.9f, 0.08f), glass);
    addBox(b, at(0, 5.35f, 6), at(36.6f, 0.3f, 12.6f), roof);
    // Backing for the pit banner: its front is 15.5 from the track's centre line, and drawBanners
    // puts the panel at 15.48, with the same -4 along the track and 6.5 up. Move them together.
    addBox(b, at(-4, 6.5f, 0.3f), at(14.4f, 2.1f, 0.2f), {30, 32, 40, 255});
    addBox(b, at(13, 7.5f, 6), at(7, 4.4f, 7), wall);
    addBox(b, at(13, 8, 2.48f), at(6.6f, 2.2f, 0.1f), glass);
    addBox(b, at(13, 9.85f, 6), at(7.6f, 0.3f, 7.6f), roof);
    popTransform(b);
}

void bakeStartGantry(MeshBuilder& b) {
    Vector3 p = track.points[0];
    for (int q = -1; q <= 1; q += 2) {
        Vector3 pillar = Vector3Add(p, Vector3Scale(track.normals[0], (float)q * 8.4f));
        addBox(b, {pillar.x, pillar.y + 4, pillar.z}, at(0.8f, 8, 0.8f), {60, 64, 72, 255});
    }
    pushTransform(b, {p.x, p.y + 8.2f, p.z}, sampleYaw(0));
    // The beam's faces are 0.5 either side of the start line; drawBanners hangs its panels at
    // 0.52, just clear of them.
    addBox(b, at(0, 0, 0), at(1, 1.6f, 17.6f), {40, 44, 52, 255});
    // Housings for the five start lights. Their centres are at 8.2 - 1.3 = 6.9 and 1.1 apart, as
    // in drawStartLights, whose lamps sit at 0.58 back, by the housing front at 0.55.
    for (int m = -2; m <= 2; m++)
        addBox(b, at(-0.3f, -1.3f, 1.1f * (float)m), at(0.5f, 1, 0.8f), {25, 25, 28, 255});
    popTransform(b);
}

// Boards stand at samples 60, 124, 188 and so on. A track of 200 samples has room for three, one
// of 60 or fewer for none. Staying below this count keeps the sample in bannerBoard within the
// track.
int bannerBoardCount() {
    int count = 0;
    while (count < maxBannerBoards && 60 + 64 * count < trackSampleCount()) count++;
    return count;
}

BannerBoard bannerBoard(int b) {
    int e = 60 + 64 * b;
    // Even boards stand on the negative side of the normal and odd ones on the positive; the
    // facing takes the opposite sign, so both look at the track.
    float f = (b % 2 == 0) ? 1.0f : -1.0f;
    Vector3 centre = Vector3Add(track.points[e], Vector3Scale(track.normals[e], -14.9f * f));
    centre.y += 2.6f;
    return {e, f, centre, Vector3Scale(track.normals[e], f)};
}

void bakeBannerBoards(MeshBuilder& b) {
    int count = bannerBoardCount();
    for (int k = 0; k < count; k++) {
        BannerBoard board = bannerBoard(k);
        for (int l = -1; l <= 1; l += 2) {
            Vector3 leg =
                Vector3Add(board.centre, Vector3Scale(track.tangents[board.sample], 2.6f * (float)l));
            // With the board's centre 2.6 up, a leg 2 tall centred 1.6 lower runs from the track
            // point's height to 2.0, overlapping the board's lower edge at 1.7.
            leg.y -= 1.6f;
            addBox(b, leg, at(0.18f, 2, 0.18f), {90, 92, 100, 255});
        }
        // Here local +z is turned to the facing, unlike sampleYaw, which turns +x. The board's
        // front ends up at -0.04, behind the banner that drawBanners places at +0.02.
        pushTransform(b, board.centre, std::atan2(board.facing.x, board.facing.z) * RAD2DEG);
        addBox(b, at(0, 0, -0.12f), at(6.4f, 1.8f, 0.16f), {40, 42, 50, 255});
        popTransform(b);
    }
}

static void addBuilding(MeshBuilder& b, const ScenerySpot& spot) {
    float x = spot.x;
    float z = spot.z;
    // The position seeds the building, so a spot keeps its look on each bake. The absolute value
    // comes first because converting a negative float to unsigned is undefined: x = -10, z = 2
    // gives 44 and the last colour.
    unsigned int n = (unsigned int)std::fabs(7.0f * x + 13.0f * z);
    float w = 8.0f + 3.5f * spot.scale;
    float h = 12.0f + 45.0f * hash01((float)(n + 1));
    float dp = 8.0f + 4.0f * hash01((float)n);
    addBox(b, {x, h / 2.0f, z}, {w, h, dp}, buildingColors[n % 5]);
    if (h - 1.5f > 3.0f) {
        for (int k = 0;; k++) {
            // Window bands climb by 3.2 and stop 1.5 below the top: a height of 12 gets them at 3,
            // 6.2 and 9.4. They stick out 0.06 on each side so as not to share a plane with the
            // walls.
            float y = 3.0f + 3.2f * (float)k;
            if (k > 0 && y >= h - 1.5f) break;
            addBox(b, {x, y, z}, {w + 0.12f, 1.3f, dp + 0.12f}, {70, 110, 150, 255});
        }
    }
    addBox(b, {x, h + 0.3f, z}, {0.9f * w, 0.6f, 0.9f * dp}, {90, 92, 98, 255});
    if (hash01((float)(n + 2)) > 0.6f)
        addBox(b, {x + 0.2f * w, h + 1.6f, z}, {1.6f, 2.6f, 1.6f}, {150, 150, 155, 255});
}

static void addCactus(MeshBuilder& b, const ScenerySpot& spot) {
    const Color green = {70, 135, 72, 255};
    float x = spot.x;
    float z = spot.z;
    float s = spot.scale;
    addFrustum(b, {x, 0, z}, 4.2f * s, 0.45f * s, 0.4f * s, 8, green);
    addSphere(b, {x, 4.2f * s, z}, 0.4f * s, 4, 8, green);
    for (int q = -1; q <= 1; q += 2) {
        float fq = (float)q;
        float y = (q < 0 ? 1.6f : 2.3f) * s;
        // The elbow runs from 0.4 to 1.3 times the scale, starting within the trunk's radius and
        // passing the upright's axis at 1.25, so the parts join without gaps. The left arm is
        // lower than the right.
        addBox(b, {x + 0.85f * fq * s, y, z}, {0.9f * s, 0.5f * s, 0.5f * s}, green);
        addFrustum(b, {x + 1.25f * fq * s, y, z}, 1.4f * s, 0.26f * s, 0.24f * s, 7, green);
        addSphere(b, {x + 1.25f * fq * s, y + 1.4f * s, z}, 0.24f * s, 4, 7, green);
    }
}

static void addTree(MeshBuilder& b, const ScenerySpot& spot) {
    float x = spot.x;
    float z = spot.z;
    float s = spot.scale;
    bool snowy = currentMap == SnowyMountains;
    addFrustum(b, {x, 0, z}, 2.2f * s, 0.3f * s, 0.22f * s, 7, {105, 72, 45, 255});
    // On the snowy map the kind is ignored and every tree is a conifer; elsewhere kinds from 1.5
    // up get the round crown below.
    if (snowy || spot.kind < 1.5f) {
        Color needles = snowy ? Color{40, 92, 62, 255}
                              : (spot.kind < 0.5f ? Color{44, 110, 52, 255} : Color{60, 128, 60, 255});
        for (int o = 0; o < 3; o++) {
            float fo = (float)o;
            // At scale 1 the cones start at 1.3, 2.8 and 4.3 and end at 4.1, 5.2 and 6.3, so each
            // begins below the tip of the one beneath.
            float y = (1.5f * fo + 1.3f) * s;
            float ho = (2.8f - 0.4f * fo) * s;
            float ro = (2.4f - 0.6f * fo) * s;
            addFrustum(b, {x, y, z}, ho, ro, 0, 9, needles);
            if (snowy)
                addFrustum(b, {x, y + 0.45f * ho, z}, 0.55f * ho + 0.05f, 0.55f * ro + 0.08f, 0, 9,
                           {240, 244, 250, 255});
        }
        return;
    }
    addSphere(b, {x, 3.6f * s, z}, 2.2f * s, 6, 9, {58, 122, 50, 255});
    addSphere(b, {x + 0.6f * s, 4.3f * s, z - 0.5f * s}, 1.6f * s, 6, 9, {84, 152, 62, 255});
    addSphere(b, {x - 0.9f * s, 3.4f * s, z + 0.7f * s}, 1.4f * s, 6, 9, {66, 134, 54, 255});
}

void bakeScenerySpots(MeshBuilder& b) {
    for (const ScenerySpot& spot : track.scenery) {
        if (currentMap == City) {
            addBuilding(b, spot);
        } else if (currentMap == Desert) {
            if (spot.kind > 1.5f) {
                // The centre is lower than the radius, which leaves the boulder partly sunk below
                // y = 0.
                addSphere(b, {spot.x, 0.4f * spot.scale, spot.z}, 1.4f * spot.scale, 5, 8,
                          {170, 118, 84, 255});
            } else {
                addCactus(b, spot);
            }
        } else {
            addTree(b, spot);
        }
    }
}

// Kept in a builder of its own, since blended surfaces have to be drawn separately from opaque
// ones to show what lies behind them.
void bakeTranslucent(MeshBuilder& b) {
    addSphere(b, sunCentre(), 44, 10, 14, {255, 240, 190, 60});
    int n = trackSampleCount();
    for (int i = 0; i < n; i++) {
        for (int q = -1; q <= 1; q += 2) addWall(b, i, (float)q * 13.55f, 1.1f, 3.5f, {200, 205, 215, 38});
    }
}

// The bakes read track and currentMap directly, so both must be set for the new map beforehand.
void bakeScenery(MeshBuilder& scenery, MeshBuilder& translucent) {
    bakeSun(scenery);
    bakeClouds(scenery);
    bakeFarRing(scenery);
    bakeHills(scenery);
    bakeBarriers(scenery);
    bakeGrandstands(scenery);
    bakePitBuilding(scenery);
    bakeStartGantry(scenery);
    bakeBannerBoards(scenery);
    bakeScenerySpots(scenery);
    bakeTranslucent(translucent);
}

float cheerLift(float v, float clock, bool excited) {
    float rate = excited ? 10.0f : 7.0f;
    float amplitude = excited ? 0.35f : 0.16f;
    // The absolute value turns the sine into hops that never sink below the seat. v shifts the
    // phase, so fans do not jump in step.
    return std::fabs(std::sin(20.0f * v + clock * rate)) * amplitude;
}

float flagEdgeDepth(int edge, float clock) {
    float j = (float)edge;
    // The swing grows with the edge number: edge 0 stays fixed on the pole at -6.8, edge 3 moves
    // by up to 0.06 and edge 6 by up to 0.12. That stays inside the -7.1 limit of
    // grandstandLifeBox.
    return 0.12f * std::sin(6.0f * clock - 0.9f * j) * j / 6.0f - 6.8f;
}
