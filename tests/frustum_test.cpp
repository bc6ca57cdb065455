// Culling: boxes against the view volume (inside, outside and straddling
// each plane), the baked models cut into chunks, and the chunks kept for
// cameras along each map's track, which must hold every triangle the
// camera can see.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "base/profile.h"
#include "raymath.h"
#include "world/camera.h"
#include "world/track.h"
#include "world/world.h"

namespace {

const float aspect = 16.0f / 9.0f;

Matrix viewProjection(Vector3 eye, Vector3 target, float fovyDegrees) {
    Matrix view = MatrixLookAt(eye, target, {0, 1, 0});
    Matrix projection = MatrixPerspective(fovyDegrees * DEG2RAD, aspect, 0.05, 4000.0);
    return MatrixMultiply(view, projection);
}

BoundingBox boxAround(Vector3 centre, float half) {
    return {{centre.x - half, centre.y - half, centre.z - half},
            {centre.x + half, centre.y + half, centre.z + half}};
}

// Whether the point lies inside the clip volume of the matrix.
bool pointInView(Matrix m, Vector3 p) {
    Vector4 c = {m.m0 * p.x + m.m4 * p.y + m.m8 * p.z + m.m12, m.m1 * p.x + m.m5 * p.y + m.m9 * p.z + m.m13,
                 m.m2 * p.x + m.m6 * p.y + m.m10 * p.z + m.m14,
                 m.m3 * p.x + m.m7 * p.y + m.m11 * p.z + m.m15};
    return c.w > 0 && std::fabs(c.x) <= c.w && std::fabs(c.y) <= c.w && std::fabs(c.z) <= c.w;
}

// Whether the ray through the screen point (px, py) meets the ground
// rectangle between the near and far planes.
bool pixelSeesGround(Matrix m, float width, float height, float px, float py, Rectangle square) {
    Matrix inverse = MatrixInvert(m);
    auto unproject = [&](float ndcZ) {
        float x = 2 * px / width - 1, y = 1 - 2 * py / height;
        Matrix& i = inverse;
        float w = i.m3 * x + i.m7 * y + i.m11 * ndcZ + i.m15;
        return Vector3{(i.m0 * x + i.m4 * y + i.m8 * ndcZ + i.m12) / w,
                       (i.m1 * x + i.m5 * y + i.m9 * ndcZ + i.m13) / w,
                       (i.m2 * x + i.m6 * y + i.m10 * ndcZ + i.m14) / w};
    };
    Vector3 a = unproject(-1), b = unproject(1);
    if ((a.y > 0) == (b.y > 0)) return false;
    float t = a.y / (a.y - b.y);
    float x = a.x + t * (b.x - a.x), z = a.z + t * (b.z - a.z);
    return x >= square.x && x <= square.x + square.width && z >= square.y && z <= square.y + square.height;
}

// The pixels below the sky's rows (every fifth, and the screen's edges)
// that do not see the ground: none, when the rows are right.
int uncoveredBelowSky(Matrix m, float width, float height, Rectangle square, int rows) {
    int uncovered = 0;
    for (int py = rows; py < (int)height; py += (py + 5 < (int)height || py == (int)height - 1) ? 5 : 1) {
        for (float px : {0.5f, width - 0.5f})
            uncovered += !pixelSeesGround(m, width, height, px, py + 0.5f, square);
        for (int px = 3; px < (int)width; px += 5)
            uncovered += !pixelSeesGround(m, width, height, px + 0.5f, py + 0.5f, square);
        if (py == (int)height - 1) break;
    }
    return uncovered;
}

Matrix cameraMatrix(Vector3 eye, Vector3 target, float fovyDegrees, float width, float height) {
    Matrix view = MatrixLookAt(eye, target, {0, 1, 0});
    Matrix projection = MatrixPerspective(fovyDegrees * DEG2RAD, width / height, 0.05, 4000.0);
    return MatrixMultiply(view, projection);
}

// The follow cameras of the three modes at `stops` points round the current
// track, with the field of view each mode gives.
struct FollowView {
    CameraPose pose;
    float fovy;
    int mode;
    int sample;
};

std::vector<FollowView> followViewsRoundTrack(int stops) {
    std::vector<FollowView> views;
    int n = trackSampleCount();
    for (int s = 0; s < n; s += n / stops) {
        Vector3 p = track.points[s];
        Vector3 next = track.points[(s + 1) % n];
        float yaw = std::atan2(-(next.x - p.x), -(next.z - p.z));
        for (int mode : {Behind, Top, Hood})
            views.push_back({followCameraPose(p, yaw, mode), mode == Hood ? 66.0f : 58.0f, mode, s});
    }
    return views;
}

// Twelve stops of each follow camera round the track, and the camera
// behind a car on either side of the starting grid (sample -1).
std::vector<FollowView> followViewsRoundTrackAndGrid() {
    std::vector<FollowView> views = followViewsRoundTrack(12);
    Vector3 next = track.points[1];
    float yaw = std::atan2(-(next.x - track.points[0].x), -(next.z - track.points[0].z));
    for (float lane : {-5.6f, 5.6f}) {
        Vector3 p = Vector3Add(track.points[0], Vector3Scale(track.normals[0], lane));
        p = Vector3Add(p, Vector3Scale(track.tangents[0], -10));
        views.push_back({followCameraPose(p, yaw, Behind), 58.0f, Behind, -1});
    }
    return views;
}

Occluder occluderOf(BoundingBox box) {
    Occluder o;
    for (int i = 0; i < 8; i++)
        o.corners[i] = {(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                        (i & 4) ? box.max.z : box.min.z};
    return o;
}

// Where the ray from the eye through p first meets the box, as a share of
// the way to p (slab method); infinity when it misses.
float rayEntersBox(Vector3 eye, Vector3 p, const Occluder& o) {
    // The baked boxes may be turned about y: find the box's own axes from
    // its corners (0-1 along the first, 0-2 along y, 0-4 along the third).
    Vector3 origin = o.corners[0];
    Vector3 axes[3] = {Vector3Subtract(o.corners[1], origin), Vector3Subtract(o.corners[2], origin),
                       Vector3Subtract(o.corners[4], origin)};
    float enter = 0, leave = 1;
    Vector3 d = Vector3Subtract(p, eye), e = Vector3Subtract(eye, origin);
    for (const Vector3& axis : axes) {
        float length2 = Vector3DotProduct(axis, axis);
        if (length2 == 0) return INFINITY;
        float start = Vector3DotProduct(e, axis) / length2, step = Vector3DotProduct(d, axis) / length2;
        if (std::fabs(step) < 1e-9f) {
            if (start < 0 || start > 1) return INFINITY;
            continue;
        }
        float t0 = (0 - start) / step, t1 = (1 - start) / step;
        enter = std::max(enter, std::min(t0, t1));
        leave = std::min(leave, std::max(t0, t1));
    }
    return enter <= leave ? enter : INFINITY;
}

} // namespace

TEST(Frustum, BoxesInsideOutsideAndAcrossEachPlane) {
    // The eye at the origin looking down -z with a 60-degree vertical field:
    // at depth 10 the view reaches 5.77 up and down and 10.26 to each side.
    Frustum f = frustumFromMatrix(viewProjection({0, 0, 0}, {0, 0, -1}, 60));
    struct Case {
        const char* name;
        BoundingBox box;
        bool inside;
    } cases[] = {
        {"in the middle", boxAround({0, 0, -10}, 1), true},
        {"containing the whole view", boxAround({0, 0, 0}, 5000), true},
        {"wholly left", boxAround({-13, 0, -10}, 1), false},
        {"across the left plane", boxAround({-10.3f, 0, -10}, 1), true},
        {"wholly right", boxAround({13, 0, -10}, 1), false},
        {"across the right plane", boxAround({10.3f, 0, -10}, 1), true},
        {"wholly below", boxAround({0, -8, -10}, 1), false},
        {"across the bottom plane", boxAround({0, -5.8f, -10}, 1), true},
        {"wholly above", boxAround({0, 8, -10}, 1), false},
        {"across the top plane", boxAround({0, 5.8f, -10}, 1), true},
        {"behind the eye", boxAround({0, 0, 3}, 1), false},
        {"across the near plane", boxAround({0, 0, 0}, 1), true},
        {"beyond the far plane", boxAround({0, 0, -4100}, 50), false},
        {"across the far plane", boxAround({0, 0, -4000}, 50), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(boxInFrustum(f, c.box), c.inside);
    }
}

// A car counts as in view while any point within its reach of 3.2 may be.
TEST(Frustum, CarsInViewByTheirWholeReach) {
    Frustum f = frustumFromMatrix(viewProjection({0, 0, 0}, {0, 0, -1}, 60));
    struct Case {
        const char* name;
        Vector3 position;
        bool inView;
    } cases[] = {
        {"ahead", {0, 0, -10}, true},          {"its side across the left edge", {-15, 0, -10}, true},
        {"wholly left", {-18, 0, -10}, false}, {"behind the eye", {0, 0, 4}, false},
        {"round the eye", {0, 0, 2}, true},    {"far below the view", {0, -20, -10}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(carInView(f, c.position), c.inView);
    }
}

// The CPU's choice of the triangles facing the eye agrees with the winding
// the renderer culls by: a triangle it leaves out winds clockwise on the
// screen, and every triangle counter-clockwise on the screen is kept.
TEST(Frustum, TrianglesFacingTheEyeWindCounterClockwiseOnTheScreen) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> spread(-3, 3);
    int kept = 0, left = 0;
    for (int k = 0; k < 4000; k++) {
        Vector3 eye = {spread(random), 2 + spread(random), 12 + spread(random)};
        Vector3 a = {spread(random), spread(random), spread(random)};
        Vector3 b = Vector3Add(a, {spread(random), spread(random), spread(random)});
        Vector3 c = Vector3Add(a, {spread(random), spread(random), spread(random)});
        Vector3 middle = Vector3Scale(Vector3Add(Vector3Add(a, b), c), 1.0f / 3);
        Matrix m = cameraMatrix(eye, middle, 60, 1280, 720);
        Vector2 screen[3];
        bool inFront = true;
        const Vector3* corners[3] = {&a, &b, &c};
        for (int i = 0; i < 3; i++) {
            const Vector3& p = *corners[i];
            float x = m.m0 * p.x + m.m4 * p.y + m.m8 * p.z + m.m12;
            float y = m.m1 * p.x + m.m5 * p.y + m.m9 * p.z + m.m13;
            float w = m.m3 * p.x + m.m7 * p.y + m.m11 * p.z + m.m15;
            if (w < 0.1f) inFront = false;
            screen[i] = {x / w, y / w};
        }
        if (!inFront) continue;
        float area = (screen[1].x - screen[0].x) * (screen[2].y - screen[0].y) -
                     (screen[2].x - screen[0].x) * (screen[1].y - screen[0].y);
        bool facing = triangleFacesEye(a, b, c, eye);
        if (area > 1e-6f) {
            EXPECT_TRUE(facing) << k;
        }
        if (!facing) {
            EXPECT_LT(area, 0) << k;
        }
        (facing ? kept : left)++;
    }
    EXPECT_GT(kept, 1000);
    EXPECT_GT(left, 1000);
}

TEST(Frustum, ChunksAreConsecutiveRunsWithTheirBoxes) {
    MeshBuilder b;
    for (int i = 0; i < 7; i++) addTriangle(b, {(float)i, 0, 0}, {(float)i, 1, 0}, {(float)i, 0, -1}, WHITE);
    std::vector<MeshChunk> chunks = splitIntoChunks(b, 3);
    ASSERT_EQ(chunks.size(), 3u);
    const int first[3] = {0, 9, 18}, count[3] = {9, 9, 3};
    const float minX[3] = {0, 3, 6}, maxX[3] = {2, 5, 6};
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(chunks[k].firstVertex, first[k]);
        EXPECT_EQ(chunks[k].vertexCount, count[k]);
        EXPECT_EQ(chunks[k].box.min.x, minX[k]);
        EXPECT_EQ(chunks[k].box.max.x, maxX[k]);
        EXPECT_EQ(chunks[k].box.min.z, -1.0f);
        EXPECT_EQ(chunks[k].box.max.y, 1.0f);
    }
    EXPECT_TRUE(splitIntoChunks(MeshBuilder{}, 3).empty());

    // Seen from x = 3.5 looking along +x only the last two chunks are kept,
    // joined into one range.
    Frustum f = frustumFromMatrix(viewProjection({3.5f, 0.5f, -0.5f}, {10, 0.5f, -0.5f}, 60));
    std::vector<MeshChunk> ranges;
    EXPECT_EQ(visibleRanges(chunks, f, {3.5f, 0.5f, -0.5f}, ranges), 12);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].firstVertex, 9);
    EXPECT_EQ(ranges[0].vertexCount, 12);
    // Looking the other way, the first two; the third is behind.
    f = frustumFromMatrix(viewProjection({5.5f, 0.5f, -0.5f}, {-10, 0.5f, -0.5f}, 60));
    EXPECT_EQ(visibleRanges(chunks, f, {5.5f, 0.5f, -0.5f}, ranges), 18);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].firstVertex, 0);
}

TEST(Frustum, ChunksEndWhereTheSidednessChangesAndNeverInsideASolid) {
    // Two lone triangles, two boxes (12 triangles each), one more lone
    // triangle: with room for 16 per chunk the first box may not be cut, so
    // the runs are 2, 12, 12 and 1; with room for 8 a box is a run of its
    // own all the same.
    MeshBuilder b;
    addTriangle(b, {0, 0, -5}, {1, 0, -5}, {0, 1, -5}, WHITE);
    addTriangle(b, {0, 0, -5}, {1, 0, -5}, {0, 1, -5}, WHITE);
    addBox(b, {0, 0, -6}, {1, 1, 1}, WHITE);
    addBox(b, {3, 0, -6}, {1, 1, 1}, WHITE);
    addTriangle(b, {0, 0, -5}, {1, 0, -5}, {0, 1, -5}, WHITE);
    for (int room : {16, 8}) {
        SCOPED_TRACE(room);
        std::vector<MeshChunk> chunks = splitIntoChunks(b, room);
        ASSERT_EQ(chunks.size(), 4u);
        const int first[4] = {0, 6, 42, 78}, count[4] = {6, 36, 36, 3};
        const Sidedness sides[4] = {TwoSided, OutwardCcw, OutwardCcw, TwoSided};
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(chunks[k].firstVertex, first[k]) << k;
            EXPECT_EQ(chunks[k].vertexCount, count[k]) << k;
            EXPECT_EQ(chunks[k].sides, sides[k]) << k;
        }
    }
    std::vector<MeshChunk> chunks = splitIntoChunks(b, 16);
    EXPECT_FLOAT_EQ(chunks[2].box.min.x, 2.5f);

    // Seen from the front both boxes come as one range of closed solids.
    Frustum f = frustumFromMatrix(viewProjection({1.5f, 0.3f, 5}, {1.5f, 0.3f, -5}, 60));
    std::vector<MeshChunk> ranges;
    EXPECT_EQ(visibleRanges(chunks, f, {1.5f, 0.3f, 5}, ranges), 81);
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[0].sides, TwoSided);
    EXPECT_EQ(ranges[1].firstVertex, 6);
    EXPECT_EQ(ranges[1].vertexCount, 72);
    EXPECT_EQ(ranges[1].sides, OutwardCcw);
    EXPECT_EQ(ranges[2].firstVertex, 78);

    // An eye inside the first box, or just outside it (within the near
    // plane's reach), gets that box two-sided, joined with the lone
    // triangles before it; the second box stays closed.
    for (Vector3 eye : {Vector3{0, 0, -6}, Vector3{0, 0, -6.5f - 0.2f}}) {
        Frustum inside = frustumFromMatrix(viewProjection(eye, {5, 0, -6}, 100));
        visibleRanges(chunks, inside, eye, ranges);
        ASSERT_GE(ranges.size(), 2u);
        EXPECT_EQ(ranges[0].firstVertex, 0);
        EXPECT_EQ(ranges[0].vertexCount, 42);
        EXPECT_EQ(ranges[0].sides, TwoSided);
        EXPECT_EQ(ranges[1].firstVertex, 42);
        EXPECT_EQ(ranges[1].sides, OutwardCcw);
    }
}

// Runs of the same face of many boxes face one way; whole boxes, two-sided
// or see-through runs do not. Seen from behind all its faces a one-way run
// is left out; from in front of any of them, or near them, it is kept.
TEST(Frustum, OneWayRunsSeenFromBehindAreLeftOut) {
    auto tops = [](Color color, float mirror) {
        MeshBuilder b;
        for (int i = 0; i < 3; i++)
            addBoxFace(b, {4.0f * (float)i, (float)i, -20}, {2 * mirror, 2, 2}, color,
                       0); // tops at y = 1, 2, 3
        return b;
    };
    MeshBuilder box;
    addBox(box, {0, 0, -20}, {2, 2, 2}, WHITE);
    MeshBuilder flat;
    addTriangle(flat, {0, 0, -20}, {1, 0, -20}, {0, 1, -20}, WHITE);
    struct Case {
        const char* name;
        MeshBuilder builder;
        bool oneWay;
    } cases[] = {
        {"the tops of three boxes", tops(WHITE, 1), true},
        {"the tops of three mirrored boxes", tops(WHITE, -1), true},
        {"see-through tops", tops({255, 255, 255, 128}, 1), false},
        {"a whole box", box, false},
        {"a two-sided triangle", flat, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<MeshChunk> chunks = splitIntoChunks(c.builder, 64);
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_EQ(chunks[0].oneWay, c.oneWay);
        if (!c.oneWay) continue;
        EXPECT_NEAR(chunks[0].outward.y, 1.0f, 1e-6f);
        EXPECT_FLOAT_EQ(chunks[0].nearestPlane, 1.0f);
        std::vector<MeshChunk> ranges;
        for (float eyeY : {0.0f, 0.9995f, 1.0f, 5.0f}) {
            Vector3 eye = {4, eyeY, 0};
            Frustum f = frustumFromMatrix(viewProjection(eye, {4, 1, -20}, 60));
            bool kept = visibleRanges(chunks, f, eye, ranges) > 0;
            EXPECT_EQ(kept, eyeY > 0.5f) << "eye at y = " << eyeY;
        }
        // Near the faces the eye might be inside a box: everything is kept.
        Vector3 near = {0, 0.9f, -20};
        Frustum f = frustumFromMatrix(viewProjection(near, {8, 0.5f, -20}, 60));
        EXPECT_GT(visibleRanges(chunks, f, near, ranges), 0);
    }
}

TEST(Frustum, ChunksEndWhereTheOpacityChanges) {
    // Opaque, opaque, see-through, see-through, opaque: three runs, and the
    // see-through one is never joined to an opaque neighbour.
    MeshBuilder b;
    const unsigned char alpha[5] = {255, 255, 60, 254, 255};
    for (unsigned char a : alpha) addTriangle(b, {0, 0, -5}, {1, 0, -5}, {0, 1, -5}, {200, 200, 200, a});
    std::vector<MeshChunk> chunks = splitIntoChunks(b, 8);
    ASSERT_EQ(chunks.size(), 3u);
    const int first[3] = {0, 6, 12}, count[3] = {6, 6, 3};
    const bool opaque[3] = {true, false, true};
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(chunks[k].firstVertex, first[k]) << k;
        EXPECT_EQ(chunks[k].vertexCount, count[k]) << k;
        EXPECT_EQ(chunks[k].opaque, opaque[k]) << k;
    }
    Frustum f = frustumFromMatrix(viewProjection({0.3f, 0.3f, 5}, {0.3f, 0.3f, -5}, 60));
    std::vector<MeshChunk> ranges;
    EXPECT_EQ(visibleRanges(chunks, f, {0.3f, 0.3f, 5}, ranges), 15);
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_FALSE(ranges[1].opaque);
}

// The sky is drawn only above the rows the ground covers: below them every
// pixel must see the ground, for any camera; and the rows must leave out
// what the ground covers in the views the game shows.
TEST(Occlusion, WhichBoxesOcclude) {
    struct Case {
        const char* name;
        Vector3 size;
        unsigned char alpha;
        bool occludes;
    } cases[] = {
        {"a wall", {36, 5.2f, 12}, 255, true},
        {"a thin board with a large face", {4.6f, 3.2f, 0.1f}, 255, true},
        {"a mirrored box", {-8, 12, 8}, 255, true},
        {"translucent", {36, 5.2f, 12}, 254, false},
        {"long but narrow", {20, 0.3f, 0.3f}, 255, false},
        {"a fan's body", {0.42f, 0.55f, 0.3f}, 255, false},
        {"flat", {10, 0, 10}, 255, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(occludes(c.size, {200, 200, 200, c.alpha}), c.occludes);
    }
}

TEST(Occlusion, BoxesAreRecordedWhereTheyStandInTheWorld) {
    MeshBuilder b;
    pushTransform(b, {100, 0, 50}, 90);
    addBox(b, {0, 2, 0}, {10, 4, 2}, {200, 200, 200, 255});
    addBox(b, {0, 2, 0}, {10, 4, 2}, {200, 200, 200, 100});
    addBox(b, {0, 2, 0}, {0.5f, 0.5f, 0.5f}, {200, 200, 200, 255});
    popTransform(b);
    ASSERT_EQ(b.occluders.size(), 1u);
    // Turned a quarter about y: ten along z, two along x, round (100, 2, 50).
    BoundingBox box = {b.occluders[0].corners[0], b.occluders[0].corners[0]};
    for (const Vector3& c : b.occluders[0].corners) {
        box.min = Vector3Min(box.min, c);
        box.max = Vector3Max(box.max, c);
    }
    EXPECT_NEAR(box.min.x, 99, 1e-4);
    EXPECT_NEAR(box.max.x, 101, 1e-4);
    EXPECT_NEAR(box.min.y, 0, 1e-4);
    EXPECT_NEAR(box.max.y, 4, 1e-4);
    EXPECT_NEAR(box.min.z, 45, 1e-4);
    EXPECT_NEAR(box.max.z, 55, 1e-4);
}

// A wall 20 wide and 10 high, 20 in front of the eye, and boxes about it.
TEST(Occlusion, BoxesWhollyBehindAWallAreHidden) {
    Matrix m = viewProjection({0, 5, 0}, {0, 5, -1}, 60);
    std::vector<Occluder> occluders = {occluderOf({{-10, 0, -21}, {10, 10, -20}})};
    OcclusionView view;
    prepareOcclusion(view, occluders, m, 1280, 720);
    ASSERT_EQ(view.count, 1);
    struct Case {
        const char* name;
        BoundingBox box;
        bool hidden;
    } cases[] = {
        {"behind the middle", boxAround({0, 5, -40}, 2), true},
        {"far behind", boxAround({0, 5, -400}, 20), true},
        {"just behind the wall's back", {{-2, 3, -21.6f}, {2, 7, -21.3f}}, true},
        {"touching the wall's back", {{-2, 3, -21.05f}, {2, 7, -21.02f}}, false},
        {"inside the wall", {{-2, 3, -20.8f}, {2, 7, -20.2f}}, false},
        {"in front of it", boxAround({0, 5, -10}, 1), false},
        {"behind, peeping over the top", {{-2, 8, -40}, {2, 21, -38}}, false},
        {"behind, out at the side", {{15, 3, -30}, {19, 7, -28}}, false},
        {"behind, across the side", {{5, 3, -30}, {25, 7, -28}}, false},
        {"from behind the wall to in front of it", {{-1, 4, -30}, {1, 6, -15}}, false},
        {"round the eye", boxAround({0, 5, 0}, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hiddenByOccluders(view, c.box), c.hidden);
    }
    // Far away the depth buffer's steps are long: 1.5 % behind a wall
    // 1 000 away may still tie with it, 3 % may not.
    prepareOcclusion(view, {occluderOf({{-200, -100, -1001}, {200, 110, -1000}})}, m, 1280, 720);
    ASSERT_EQ(view.count, 1);
    EXPECT_FALSE(hiddenByOccluders(view, {{-5, 0, -1020}, {5, 10, -1016}}));
    EXPECT_TRUE(hiddenByOccluders(view, {{-5, 0, -1040}, {5, 10, -1032}}));
}

TEST(Occlusion, OnlyOccludersInViewAndInFrontOfTheEyeLargestFirst) {
    Matrix m = viewProjection({0, 5, 0}, {0, 5, -1}, 60);
    std::vector<Occluder> occluders = {
        occluderOf({{-1, 0, -31}, {1, 10, -30}}),    // narrow
        occluderOf({{-10, 0, 20}, {10, 10, 21}}),    // behind the eye
        occluderOf({{-10, 0, -21}, {10, 10, -20}}),  // wide
        occluderOf({{-1, 4, -1}, {1, 6, 1}}),        // round the eye
        occluderOf({{200, 0, -21}, {220, 10, -20}}), // off to the side, out of view
        occluderOf({{-5, 0, -26}, {5, 10, -25}}),    // between the two
    };
    OcclusionView view;
    prepareOcclusion(view, occluders, m, 1280, 720);
    ASSERT_EQ(view.count, 3);
    EXPECT_GT(view.occluders[0].area, view.occluders[1].area);
    EXPECT_GT(view.occluders[1].area, view.occluders[2].area);
    EXPECT_NEAR(view.occluders[0].farthest, 21, 1e-3);
    EXPECT_NEAR(view.occluders[2].farthest, 31, 1e-3);
    EXPECT_TRUE(hiddenByOccluders(view, boxAround({0, 5, -50}, 0.3f)));

    // Many occluders: only the largest are kept.
    std::vector<Occluder> many;
    for (int k = 0; k < 3 * maxScreenOccluders; k++)
        many.push_back(occluderOf({{-0.1f * (float)k - 1, 0, -41}, {0.1f * (float)k + 1, 10, -40}}));
    prepareOcclusion(view, many, m, 1280, 720);
    ASSERT_EQ(view.count, maxScreenOccluders);
    for (int k = 1; k < view.count; k++) EXPECT_GE(view.occluders[k - 1].area, view.occluders[k].area);
    OcclusionView largestLeftOut;
    prepareOcclusion(largestLeftOut, {many[many.size() - maxScreenOccluders - 1]}, m, 1280, 720);
    ASSERT_EQ(largestLeftOut.count, 1);
    EXPECT_GT(view.occluders[maxScreenOccluders - 1].area, largestLeftOut.occluders[0].area);
}

TEST(Occlusion, HiddenChunksAreLeftOutOfTheRanges) {
    MeshBuilder b;
    addBox(b, {0, 5, -40}, {1, 1, 1}, {200, 0, 0, 255});      // hidden behind the wall
    addBox(b, {0, 5, -20.5f}, {20, 10, 1}, {0, 200, 0, 255}); // the wall
    addBox(b, {30, 5, -40}, {1, 1, 1}, {0, 0, 200, 255});     // beside it, in view
    std::vector<MeshChunk> chunks = splitIntoChunks(b, 12);
    ASSERT_EQ(chunks.size(), 3u);
    Matrix m = viewProjection({0, 5, 0}, {0, 5, -1}, 90);
    OcclusionView view;
    prepareOcclusion(view, b.occluders, m, 1280, 720);
    std::vector<MeshChunk> ranges;
    Frustum f = frustumFromMatrix(m);
    EXPECT_EQ(visibleRanges(chunks, f, {0, 5, 0}, ranges), 108);
    EXPECT_EQ(visibleRanges(chunks, f, {0, 5, 0}, ranges, &view), 72);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].firstVertex, 36);
    EXPECT_EQ(ranges[0].vertexCount, 72);
}

TEST(SkyRows, BelowThemEveryPixelSeesTheGround) {
    const Rectangle square = {-540, -540, 1080, 1080};
    std::mt19937 random(20261214);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    int cut = 0, none = 0;
    for (int k = 0; k < 160; k++) {
        float width = k % 2 ? 1280.0f : 1024.0f, height = k % 2 ? 720.0f : 640.0f;
        Vector3 eye = {-900 + 1800 * unit(random), 0.3f + 60 * unit(random) * unit(random),
                       -900 + 1800 * unit(random)};
        float yaw = 2 * PI * unit(random);
        float pitch = (-89 + 124 * unit(random)) * DEG2RAD;
        Vector3 look = {std::cos(pitch) * std::sin(yaw), std::sin(pitch), std::cos(pitch) * std::cos(yaw)};
        Matrix m = cameraMatrix(eye, Vector3Add(eye, look), 40 + 35 * unit(random), width, height);
        int rows = skyRows(m, width, height, square);
        ASSERT_GE(rows, 0);
        ASSERT_LE(rows, (int)height);
        if (rows < (int)height) cut++;
        if (rows == 0) none++;
        EXPECT_EQ(uncoveredBelowSky(m, width, height, square, rows), 0)
            << "camera " << k << " at " << eye.x << ", " << eye.y << ", " << eye.z << ": " << rows << " rows";
    }
    // The rows are not simply the whole screen.
    EXPECT_GT(cut, 40);
    EXPECT_GT(none, 5);
}

TEST(SkyRows, KnownViews) {
    const Rectangle square = {-540, -540, 1080, 1080};
    struct Case {
        const char* view;
        Vector3 eye, target;
        int least, most; // the rows expected, at 1280x720
    };
    const Case cases[] = {
        {"level in the middle: the horizon and a little", {0, 3, 0}, {0, 3, -10}, 361, 372},
        {"straight down from high above", {0, 40, 0}, {0, 0, -0.01f}, 0, 0},
        {"looking down at the ground ahead", {0, 6, 0}, {0, 0, -4}, 0, 0},
        {"looking down, the horizon just in view", {0, 6, 0}, {0, 0, -12}, 30, 60},
        {"looking up: no ground in view", {0, 2, 0}, {0, 12, -10}, 720, 720},
        {"outside, looking away from the ground", {700, 3, 0}, {710, 3, 0}, 720, 720},
        {"outside, the ground ahead but not below", {-700, 20, 0}, {0, 0, 0}, 720, 720},
    };
    for (const Case& c : cases) {
        Matrix m = cameraMatrix(c.eye, c.target, 58, 1280, 720);
        int rows = skyRows(m, 1280, 720, square);
        EXPECT_GE(rows, c.least) << c.view;
        EXPECT_LE(rows, c.most) << c.view;
    }
}

class WorldChunks : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override { selectMap(GetParam()); }
};

// Follow cameras of the three modes at points round the track and the menu
// backdrop's orbit: every triangle with a corner in view is in a kept
// range (but for one-way runs turned away from the eye, which the test of
// those checks), the ranges come in baked order, and the follow cameras
// leave out a good part of the map.
TEST_P(WorldChunks, KeptChunksHoldEverythingInView) {
    MeshBuilder ground, scenery, translucent;
    bakeWorld(ground, scenery, translucent);
    const MeshBuilder* builders[3] = {&ground, &scenery, &translucent};
    std::vector<MeshChunk> chunks[3];
    for (int k = 0; k < 3; k++) chunks[k] = splitIntoChunks(*builders[k], chunkTriangles);

    std::vector<Matrix> views;
    std::vector<Vector3> eyes;
    for (const FollowView& f : followViewsRoundTrack(6)) {
        views.push_back(viewProjection(f.pose.position, f.pose.target, f.fovy));
        eyes.push_back(f.pose.position);
    }
    int followViews = (int)views.size();
    for (float clock : {0.0f, 7.0f, 21.0f}) {
        Camera3D c = menuBackdropCamera(clock);
        views.push_back(viewProjection(c.position, c.target, c.fovy));
        eyes.push_back(c.position);
    }

    std::vector<MeshChunk> ranges;
    long keptOfFollow = 0, totalOfFollow = 0;
    for (int v = 0; v < (int)views.size(); v++) {
        Frustum f = frustumFromMatrix(views[v]);
        for (int k = 0; k < 3; k++) {
            int kept = visibleRanges(chunks[k], f, eyes[v], ranges);
            if (v < followViews) {
                keptOfFollow += kept;
                totalOfFollow += vertexCount(*builders[k]);
            }
            std::vector<bool> inRange(vertexCount(*builders[k]), false);
            for (const MeshChunk& c : chunks[k]) {
                if (!c.oneWay || Vector3DotProduct(c.outward, eyes[v]) >= c.nearestPlane) continue;
                for (int i = c.firstVertex; i < c.firstVertex + c.vertexCount; i++) inRange[i] = true;
            }
            int end = -1;
            MeshChunk previous;
            for (const MeshChunk& r : ranges) {
                ASSERT_GE(r.firstVertex, end) << "ranges out of order";
                if (r.firstVertex == end) {
                    ASSERT_TRUE(r.sides != previous.sides || r.opaque != previous.opaque)
                        << "touching ranges not joined";
                }
                previous = r;
                for (int i = r.firstVertex; i < r.firstVertex + r.vertexCount; i++) inRange[i] = true;
                end = r.firstVertex + r.vertexCount;
            }
            for (int i = 0; i < vertexCount(*builders[k]); i++) {
                if (!inRange[i] && pointInView(views[v], builderVertex(*builders[k], i)))
                    FAIL() << "view " << v << ", model " << k << ": vertex " << i
                           << " is in view but dropped";
            }
        }
    }
    EXPECT_LT((double)keptOfFollow, 0.7 * (double)totalOfFollow);
}

// The follow cameras round the track and on the starting grid: every
// vertex in view of a chunk the occluders hide, of the scenery or of the
// ground, lies behind one of the scenery's occluding boxes, along the ray
// from the eye; and on the grid, where the stands and the pits stand beside
// the track, some of each are hidden.
TEST_P(WorldChunks, WhatTheOccludersHideLiesBehindThem) {
    MeshBuilder ground, scenery, translucent;
    bakeWorld(ground, scenery, translucent);
    std::vector<FollowView> views = followViewsRoundTrackAndGrid();
    for (const MeshBuilder* builder : {&scenery, &ground}) {
        SCOPED_TRACE(builder == &ground ? "ground" : "scenery");
        std::vector<MeshChunk> chunks = splitIntoChunks(*builder, chunkTriangles);
        int hiddenOnGrid = 0;
        for (const FollowView& v : views) {
            Matrix m = viewProjection(v.pose.position, v.pose.target, v.fovy);
            OcclusionView occlusion;
            prepareOcclusion(occlusion, scenery.occluders, m, 1280, 720);
            Frustum f = frustumFromMatrix(m);
            for (const MeshChunk& chunk : chunks) {
                if (!boxInFrustum(f, chunk.box) || !hiddenByOccluders(occlusion, chunk.box)) continue;
                if (v.sample < 0) hiddenOnGrid++;
                for (int i = chunk.firstVertex; i < chunk.firstVertex + chunk.vertexCount; i++) {
                    Vector3 p = builderVertex(*builder, i);
                    if (!pointInView(m, p)) continue;
                    float nearest = INFINITY;
                    for (const Occluder& o : scenery.occluders)
                        nearest = std::min(nearest, rayEntersBox(v.pose.position, p, o));
                    ASSERT_LT(nearest, 0.99f) << "sample " << v.sample << ", mode " << v.mode << ": vertex "
                                              << i << " is hidden but nothing lies in front of it";
                }
            }
        }
        EXPECT_GT(hiddenOnGrid, 0);
    }
}

// For the follow cameras round the track and on the starting grid, every
// triangle of a chunk in view that is left out faces away from the eye (the
// renderer would have dropped it), and on the grid the stands' seated fans
// give some such chunks.
TEST_P(WorldChunks, OneWayChunksLeftOutFaceAwayFromTheEye) {
    MeshBuilder ground, scenery, translucent;
    bakeWorld(ground, scenery, translucent);
    std::vector<MeshChunk> chunks = splitIntoChunks(scenery, chunkTriangles);
    std::vector<FollowView> views = followViewsRoundTrackAndGrid();
    int leftOnGrid = 0;
    std::vector<MeshChunk> ranges;
    for (const FollowView& v : views) {
        Vector3 eye = v.pose.position;
        Frustum f = frustumFromMatrix(viewProjection(eye, v.pose.target, v.fovy));
        visibleRanges(chunks, f, eye, ranges);
        std::vector<bool> kept(vertexCount(scenery), false);
        for (const MeshChunk& r : ranges)
            for (int i = r.firstVertex; i < r.firstVertex + r.vertexCount; i++) kept[i] = true;
        for (const MeshChunk& chunk : chunks) {
            if (!boxInFrustum(f, chunk.box) || kept[chunk.firstVertex]) continue;
            ASSERT_TRUE(chunk.oneWay);
            if (v.sample < 0) leftOnGrid++;
            for (int i = chunk.firstVertex; i < chunk.firstVertex + chunk.vertexCount; i += 3) {
                Vector3 a = builderVertex(scenery, i), b = builderVertex(scenery, i + 1),
                        c = builderVertex(scenery, i + 2);
                bool facing = chunk.sides == OutwardCcw ? triangleFacesEye(a, b, c, eye)
                                                        : triangleFacesEye(a, c, b, eye);
                ASSERT_FALSE(facing) << "sample " << v.sample << ", mode " << v.mode << ": triangle at " << i
                                     << " was left out facing the eye";
            }
        }
    }
    EXPECT_GT(leftOnGrid, 0);
}

// Skipping the inner side of closed solids relies on three things: each
// solid lies wholly in one chunk, so an eye outside a chunk's box is
// outside its solids; the seated fans, whose faces come in runs of one
// way, stand where no eye comes near; and no eye looks in at the open end
// of a shape counted as closed, which holds while every camera stays above
// the ground and below highestCamera: the follow cameras of each mode over
// each lane (the paused view stands where one stood), the results view
// circling the player and the menu backdrop's orbit.
TEST_P(WorldChunks, SolidsStayWholeAndCamerasInTheirHeights) {
    MeshBuilder ground, scenery, translucent;
    bakeWorld(ground, scenery, translucent);
    ASSERT_EQ(scenery.joined.size(), scenery.sides.size());
    std::vector<MeshChunk> chunks = splitIntoChunks(scenery, chunkTriangles);
    int closed = 0;
    for (const MeshChunk& chunk : chunks) {
        EXPECT_EQ(scenery.joined[chunk.firstVertex / 3], 0) << "a chunk starts inside a solid";
        if (chunk.sides != TwoSided) closed += chunk.vertexCount;
    }
    // Stands, buildings, the far ring, hills, clouds and the scenery.
    EXPECT_GT(closed, vertexCount(scenery) / 4);

    std::vector<Vector3> eyes;
    int n = trackSampleCount();
    for (int s = 0; s < n; s++) {
        Vector3 next = track.points[(s + 1) % n];
        float yaw = std::atan2(-(next.x - track.points[s].x), -(next.z - track.points[s].z));
        for (float lane : {-5.6f, 0.0f, 5.6f}) {
            Vector3 p = Vector3Add(track.points[s], Vector3Scale(track.normals[s], lane));
            for (int mode : {Behind, Top, Hood}) eyes.push_back(followCameraPose(p, yaw, mode).position);
            eyes.push_back({p.x, p.y + 4, p.z}); // the results view's height
        }
    }
    for (float clock = 0; clock < 53; clock += 0.25f) eyes.push_back(menuBackdropCamera(clock).position);
    for (const Vector3& eye : eyes) {
        // Room for the error shake.
        ASSERT_GT(eye.y, lowestCamera + 1);
        ASSERT_LT(eye.y, highestCamera - 1);
        for (int g = 0; g < grandstandCount; g++) {
            // The eye in the stand's own frame, against where its seated
            // fans sit: along the seats, up to the heads of the top tier,
            // from the back row to the front one.
            GrandstandFrame frame = grandstandFrame(g);
            Matrix toWorld =
                MatrixMultiply(MatrixRotateY(frame.yaw * DEG2RAD),
                               MatrixTranslate(frame.position.x, frame.position.y, frame.position.z));
            Vector3 local = Vector3Transform(eye, MatrixInvert(toWorld));
            float half = frame.length / 2;
            int top = grandstandTiers - 1;
            BoundingBox fans = {{-half, 0, tierDepth(top) - 0.2f},
                                {half, tierHeight(top) + 1.01f, tierDepth(0) + 0.1f}};
            ASSERT_FALSE(eyeNearBox(fans, local)) << "stand " << g;
        }
    }
}

// The checker the sky's rows rely on: opaque, its squares meeting exactly
// (no pixel between two of them), within checkerSquare; and in the views the
// game shows every pixel below the rows sees it, while the follow camera
// leaves out a good part of the sky.
TEST_P(WorldChunks, TheCheckerCoversTheGroundBelowTheSky) {
    const MapPalette& palette = mapCatalogue[GetParam()].palette;
    ASSERT_EQ(palette.groundA.a, 255);
    ASSERT_EQ(palette.groundB.a, 255);
    MeshBuilder ground, scenery, translucent;
    bakeWorld(ground, scenery, translucent);
    const int checkerVertices = checkerTiles * checkerTiles * 6;
    ASSERT_GE(vertexCount(ground), checkerVertices);
    std::vector<float> xs, zs;
    for (int i = 0; i < checkerVertices; i++) {
        Vector3 v = builderVertex(ground, i);
        EXPECT_EQ(v.y, 0.0f);
        xs.push_back(v.x);
        zs.push_back(v.z);
    }
    for (std::vector<float>* lines : {&xs, &zs}) {
        std::sort(lines->begin(), lines->end());
        lines->erase(std::unique(lines->begin(), lines->end()), lines->end());
        EXPECT_EQ(lines->size(), (size_t)checkerTiles + 1) << "squares whose edges do not meet exactly";
    }
    Rectangle square = checkerSquare();
    EXPECT_FLOAT_EQ(xs.front(), square.x);
    EXPECT_FLOAT_EQ(xs.back(), square.x + square.width);
    EXPECT_FLOAT_EQ(zs.front(), square.y);
    EXPECT_FLOAT_EQ(zs.back(), square.y + square.height);

    long rowsOfBehind = 0, behindViews = 0;
    for (const FollowView& f : followViewsRoundTrack(8)) {
        Matrix m = cameraMatrix(f.pose.position, f.pose.target, f.fovy, 1280, 720);
        int rows = skyRows(m, 1280, 720, square);
        EXPECT_EQ(uncoveredBelowSky(m, 1280, 720, square, rows), 0)
            << "sample " << f.sample << ", mode " << f.mode;
        if (f.mode == Behind) {
            rowsOfBehind += rows;
            behindViews++;
        }
    }
    for (float clock : {0.0f, 11.0f, 29.0f}) {
        Camera3D c = menuBackdropCamera(clock);
        Matrix m = cameraMatrix(c.position, c.target, c.fovy, 1024, 640);
        EXPECT_EQ(uncoveredBelowSky(m, 1024, 640, square, skyRows(m, 1024, 640, square)), 0) << clock;
    }
    EXPECT_LT(rowsOfBehind, behindViews * 720 * 6 / 10);
}

INSTANTIATE_TEST_SUITE_P(EveryMap, WorldChunks, ::testing::Values(GreenValley, Desert, SnowyMountains, City));
