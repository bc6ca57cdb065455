// World: the mesh builder primitives, the single-precision hash, the bake of
// each map's ground and scenery, and the rules of the animated structures,
// the cars and the snow.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/profile.h"
#include "race/race.h"
#include "world/track.h"
#include "world/world.h"

namespace {

bool sameColor(Color a, Color b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

int countColor(const MeshBuilder& b, Color c) {
    int n = 0;
    for (int i = 0; i < vertexCount(b); i++) n += sameColor(builderColor(b, i), c);
    return n;
}

void expectNear(Vector3 a, Vector3 b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Smallest horizontal distance from a point to the centre line samples.
float distanceToTrack(Vector3 p) {
    float best = 1e9f;
    for (const Vector3& s : track.points) best = std::min(best, std::hypot(p.x - s.x, p.z - s.z));
    return best;
}

template <typename Bake> MeshBuilder bakeOne(Bake bake) {
    MeshBuilder b;
    bake(b);
    return b;
}

} // namespace

TEST(Hash, SinglePrecisionValues) {
    EXPECT_EQ(hash01(3), 0.2578125f);
    // The same formula in double precision gives another value: the test
    // above fails if any step is widened.
    double b = std::sin(3.0 * 12.9898 + 78.233) * 43758.547;
    EXPECT_GT(std::fabs((b - std::floor(b)) - 0.2578125), 1e-3);
    for (int n = 0; n < 5000; n++) {
        float h = hash01((float)n);
        ASSERT_GE(h, 0.0f) << n;
        ASSERT_LT(h, 1.0f) << n;
    }
}

// FNV-1a over 32-bit words.
std::uint64_t digestOf(const std::vector<std::uint32_t>& words) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::uint32_t w : words) h = (h ^ w) * 1099511628211ull;
    return h;
}

std::uint32_t bitsOf(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

TEST(Hash, TheSameBitsOnEverySystem) {
    // The C libraries' own sinf disagree here (glibc and mingw-w64 on about
    // one value in a hundred), so this digest, pinned once, must come out
    // the same in the Linux build and in the Windows build under wine.
    std::vector<std::uint32_t> values;
    for (int n = 0; n < 20000; n++) values.push_back(bitsOf(hash01((float)n)));
    for (int n = 0; n < 2000; n++) values.push_back(bitsOf(hash01((float)n + 0.25f)));
    EXPECT_EQ(digestOf(values), 8867391957851799525ull);
}

TEST(Hash, SineIsRoundedOnceToSinglePrecision) {
    // Within half a unit in the last place of the true sine, over the range
    // of arguments hash01 takes, both signs, and small arguments.
    for (int i = -30000; i <= 30000; i++) {
        float x = (float)i * 2.6f + 0.37f * (float)(i % 7);
        float s = sinSingle(x);
        double exact = std::sin((double)x);
        double ulp = std::nextafter(std::fabs(s), 2.0f) - std::fabs(s);
        ASSERT_LE(std::fabs(s - exact), 0.5 * ulp + 1e-15) << x;
    }
    EXPECT_EQ(sinSingle(0.0f), 0.0f);
    EXPECT_EQ(sinSingle(1e-20f), 1e-20f);
}

TEST(Hash, ShadeColorTruncatesClampsAndKeepsAlpha) {
    struct Case {
        Color in;
        float f;
        Color out;
    } cases[] = {
        {{100, 200, 255, 77}, 0.5f, {50, 100, 127, 77}},
        {{101, 11, 3, 255}, 0.45f, {45, 4, 1, 255}},
        {{200, 160, 11, 60}, 1.5f, {255, 240, 16, 60}},
        {{10, 20, 30, 40}, 1.0f, {10, 20, 30, 40}},
    };
    for (const Case& c : cases) {
        Color got = shadeColor(c.in, c.f);
        EXPECT_TRUE(sameColor(got, c.out))
            << (int)got.r << " " << (int)got.g << " " << (int)got.b << " " << (int)got.a;
    }
}

TEST(MeshBuilder, QuadIsTwoTrianglesSharingTheFirstCorner) {
    MeshBuilder b;
    Vector3 p[4] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
    addQuad(b, p[0], p[1], p[2], p[3], {1, 2, 3, 4});
    ASSERT_EQ(vertexCount(b), 6);
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; i++) {
        expectNear(builderVertex(b, i), p[order[i]]);
        EXPECT_TRUE(sameColor(builderColor(b, i), {1, 2, 3, 4}));
    }
}

// Corners equal bit for bit in position and colour share a vertex; the
// indices, in baked order, give back every corner.
TEST(MeshBuilder, IndexedCornersShareEqualCornersOnly) {
    MeshBuilder b;
    addBox(b, {0, 0, 0}, {2, 2, 2}, {200, 100, 50, 255});
    // The same triangle in another colour, then the first again.
    addTriangle(b, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}, {1, 2, 3, 255});
    addTriangle(b, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}, {1, 2, 3, 254});
    addTriangle(b, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}, {1, 2, 3, 255});
    IndexedCorners indexed = indexCorners(b);
    ASSERT_EQ(indexed.indices.size(), 36u + 9u);
    EXPECT_EQ(indexed.positions.size(), 3 * (24u + 6u))
        << "four corners per box face, two triangles of three";
    EXPECT_EQ(indexed.colors.size(), 4 * (24u + 6u));
    EXPECT_EQ(indexed.indices[0], 0u);
    EXPECT_EQ(indexed.indices[3], 0u) << "the quad's second triangle starts at its first corner";
    for (int k = 0; k < 3; k++) EXPECT_EQ(indexed.indices[42 + k], indexed.indices[36 + k]);
    EXPECT_NE(indexed.indices[39], indexed.indices[36]);
}

TEST(MeshBuilder, BoxFacesAreShadedByDirection) {
    MeshBuilder b;
    Vector3 centre = {1, 2, 3};
    Vector3 size = {2, 4, 6};
    Color base = {200, 100, 50, 255};
    addBox(b, centre, size, base);
    ASSERT_EQ(vertexCount(b), 36);
    // Each face: six vertices on its plane, in the colour of its direction.
    struct Face {
        int axis;
        float value;
        float shade;
    } faces[6] = {{1, 4, 1.0f}, {1, 0, 0.45f}, {0, 2, 0.86f}, {0, 0, 0.68f}, {2, 6, 0.78f}, {2, 0, 0.6f}};
    for (int f = 0; f < 6; f++) {
        for (int k = 0; k < 6; k++) {
            Vector3 v = builderVertex(b, 6 * f + k);
            float coord[3] = {v.x, v.y, v.z};
            EXPECT_FLOAT_EQ(coord[faces[f].axis], faces[f].value) << "face " << f;
            EXPECT_TRUE(sameColor(builderColor(b, 6 * f + k), shadeColor(base, faces[f].shade)))
                << "face " << f;
        }
    }
}

TEST(MeshBuilder, FrustumRingsAndSegmentShading) {
    struct Case {
        float bottom;
        float top;
        int segments;
    } cases[] = {{3, 0, 8}, {2, 1.5f, 12}, {1, 1, 5}};
    for (const Case& c : cases) {
        MeshBuilder b;
        Vector3 base = {10, -2, 5};
        addFrustum(b, base, 4, c.bottom, c.top, c.segments, {100, 100, 100, 255});
        // A cone's side quads meet at the apex: one triangle each.
        int perSegment = c.top > 0 ? 6 : 3;
        ASSERT_EQ(vertexCount(b), perSegment * c.segments);
        for (int i = 0; i < vertexCount(b); i++) {
            Vector3 v = builderVertex(b, i);
            float r = std::hypot(v.x - base.x, v.z - base.z);
            if (v.y == base.y) {
                EXPECT_NEAR(r, c.bottom, 1e-4f);
            } else {
                EXPECT_FLOAT_EQ(v.y, base.y + 4);
                EXPECT_NEAR(r, c.top, 1e-4f);
            }
        }
        // Segment k is lit by the cosine of its middle angle plus 0.8.
        for (int k = 0; k < c.segments; k++) {
            float m = 2 * PI * ((float)k + 0.5f) / (float)c.segments;
            unsigned char expected =
                (unsigned char)(100 * ((0.5f * std::cos(m + 0.8f) + 0.5f) * 0.4f + 0.6f));
            EXPECT_NEAR(builderColor(b, perSegment * k).r, expected, 1) << "segment " << k;
        }
    }
}

TEST(MeshBuilder, SphereCellsLieOnTheSurfaceAndFaceTheLight) {
    MeshBuilder b;
    Vector3 centre = {5, 6, 7};
    addSphere(b, centre, 2, 10, 14, {200, 200, 200, 255});
    // Two triangles a cell, one in the cells round the poles.
    ASSERT_EQ(vertexCount(b), (2 * 10 - 2) * 14 * 3);
    int darkest = 255;
    int brightest = 0;
    for (int i = 0; i < vertexCount(b); i++) {
        ASSERT_NEAR(Vector3Distance(builderVertex(b, i), centre), 2.0f, 1e-4f);
        darkest = std::min(darkest, (int)builderColor(b, i).r);
        brightest = std::max(brightest, (int)builderColor(b, i).r);
    }
    // Unlit cells keep 0.62 - 0.06 at the bottom; the cell facing the light
    // gets about 0.38 + 0.62 + 0.06 * 0.44.
    EXPECT_NEAR(darkest, 200 * 0.56f, 2);
    EXPECT_NEAR(brightest, 200 * 1.02f, 3);
    // The first cell touches the top pole.
    expectNear(builderVertex(b, 0), {5, 8, 7});
    // The brightest cell faces the light, which comes from +x, above, -z;
    // cells turned away from it keep the unlit shade.
    const Vector3 light = Vector3Normalize({0.62388015f, 0.4427536f, -0.64400524f});
    auto facing = [&](int t) {
        Vector3 sum = Vector3Add(Vector3Add(builderVertex(b, 3 * t), builderVertex(b, 3 * t + 1)),
                                 builderVertex(b, 3 * t + 2));
        return Vector3Normalize(Vector3Subtract(Vector3Scale(sum, 1.0f / 3.0f), centre));
    };
    int litCell = 0;
    for (int t = 0; t < vertexCount(b) / 3; t++) {
        if (builderColor(b, 3 * t).r > builderColor(b, 3 * litCell).r) litCell = t;
        if (Vector3DotProduct(facing(t), light) < -0.1f) {
            EXPECT_LE(builderColor(b, 3 * t).r, 200 * 0.68f) << t;
        }
    }
    EXPECT_GT(Vector3DotProduct(facing(litCell), light), 0.9f);
}

// Which shapes count as closed solids, and that each closed one winds its
// triangles the way it is marked: a renderer skipping the inner side must
// keep every face seen from outside. The outward direction of a triangle
// is from the shape's axis (or centre) through the triangle's middle.
TEST(MeshBuilder, ClosedSolidsAreMarkedWithTheirWinding) {
    enum Shape { Box, Sphere, Frustum };
    struct Case {
        const char* name;
        Shape shape;
        Vector3 at;   // centre, or the frustum's base centre
        Vector3 size; // box sides; frustum height, bottom radius, top radius
        Sidedness expected;
    } cases[] = {
        {"box", Box, {3, 1, -2}, {2, 1, 4}, OutwardCcw},
        {"box mirrored in x", Box, {0, 1, 0}, {-2, 1, 1}, OutwardCw},
        {"box mirrored in x and z", Box, {0, 1, 0}, {-2, 1, -1}, OutwardCcw},
        {"flat box", Box, {0, 1, 0}, {2, 0, 1}, TwoSided},
        {"sphere", Sphere, {5, 6, 7}, {2, 0, 0}, OutwardCw},
        {"cone standing in the ground", Frustum, {10, -2, 5}, {30, 8, 0}, OutwardCw},
        {"cone on the ground", Frustum, {0, 0, 0}, {3, 1, 0}, OutwardCw},
        {"stump from the ground above every camera",
         Frustum,
         {0, -2, 0},
         {highestCamera + 3, 20, 6},
         OutwardCw},
        {"stump from the ground below the highest camera", Frustum, {0, -2, 0}, {10, 20, 6}, TwoSided},
        {"cone above the ground", Frustum, {0, 1.3f, 0}, {3, 2, 0}, TwoSided},
        {"trunk", Frustum, {0, 0, 0}, {2, 0.3f, 0.2f}, TwoSided},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshBuilder b;
        addTriangle(b, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, WHITE);
        if (c.shape == Box) addBox(b, c.at, c.size, WHITE);
        if (c.shape == Sphere) addSphere(b, c.at, c.size.x, 6, 9, WHITE);
        if (c.shape == Frustum) addFrustum(b, c.at, c.size.x, c.size.y, c.size.z, 9, WHITE);
        addTriangle(b, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, WHITE);
        int triangles = vertexCount(b) / 3;
        ASSERT_EQ((int)b.sides.size(), triangles);
        EXPECT_EQ(b.sides.front(), TwoSided) << "a lone triangle before";
        EXPECT_EQ(b.sides.back(), TwoSided) << "a lone triangle after";
        EXPECT_EQ(b.joined.back(), 0) << "a lone triangle after";
        EXPECT_EQ(b.adding, TwoSided);
        ASSERT_EQ((int)b.joined.size(), triangles);
        for (int t = 1; t + 1 < triangles; t++) {
            ASSERT_EQ(b.sides[t], c.expected) << "triangle " << t;
            // A solid's triangles go on from its first one.
            EXPECT_EQ(b.joined[t], c.expected != TwoSided && t > 1) << "triangle " << t;
            if (c.expected == TwoSided) continue;
            Vector3 p = builderVertex(b, 3 * t), q = builderVertex(b, 3 * t + 1),
                    r = builderVertex(b, 3 * t + 2);
            Vector3 normal = Vector3CrossProduct(Vector3Subtract(q, p), Vector3Subtract(r, p));
            if (Vector3Length(normal) < 1e-6f) continue; // a sphere's cells meet in a point at the poles
            Vector3 middle = Vector3Scale(Vector3Add(Vector3Add(p, q), r), 1.0f / 3.0f);
            Vector3 centre = c.at;
            if (c.shape == Frustum) centre.y = middle.y;
            float outward = Vector3DotProduct(normal, Vector3Subtract(middle, centre));
            // Counter-clockwise seen from outside: the right-hand normal points out.
            if (c.expected == OutwardCcw)
                EXPECT_GT(outward, 0) << "triangle " << t;
            else
                EXPECT_LT(outward, 0) << "triangle " << t;
        }
    }
    // Inside a frame raised off the ground the same cone no longer stands in it.
    MeshBuilder raised;
    pushTransform(raised, {0, 2, 0}, 30);
    addFrustum(raised, {0, -1, 0}, 3, 1, 0, 6, WHITE);
    popTransform(raised);
    EXPECT_EQ(raised.sides.front(), TwoSided);
}

TEST(MeshBuilder, TransformsRotateThenMoveAndNest) {
    MeshBuilder b;
    pushTransform(b, {10, 0, 5}, 90);
    addTriangle(b, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, WHITE);
    expectNear(builderVertex(b, 0), {10, 0, 5});
    expectNear(builderVertex(b, 1), {10, 0, 4}); // local +x goes to (cos, 0, -sin)
    expectNear(builderVertex(b, 2), {11, 0, 5}); // local +z goes to (sin, 0, cos)
    pushTransform(b, {2, 1, 0}, 0);
    addTriangle(b, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, WHITE);
    expectNear(builderVertex(b, 3), {10, 1, 3}); // inner frame moved along the outer +x
    popTransform(b);
    popTransform(b);
    addTriangle(b, {1, 2, 3}, {2, 2, 3}, {1, 3, 3}, WHITE);
    expectNear(builderVertex(b, 6), {1, 2, 3});
}

// The faces an eye sees from outside a box are those whose outer side it is
// on, by the winding of boxFaceCorners; from inside, all six.
TEST(MeshBuilder, BoxFacesSeenFromTheEye) {
    const Vector3 centre = {3, 1, -2};
    struct Case {
        Vector3 size;
        Vector3 eye;
        int faces;
        float margin;
    } cases[] = {
        {{2, 2, 2}, {3, 9, -2}, 1},            // above: the top
        {{2, 2, 2}, {3, -9, -2}, 2},           // below: the bottom
        {{2, 2, 2}, {9, 1, -2}, 4},            // +x
        {{2, 2, 2}, {-9, 1, -2}, 8},           // -x
        {{2, 2, 2}, {3, 1, 9}, 16},            // +z
        {{2, 2, 2}, {3, 1, -9}, 32},           // -z
        {{2, 2, 2}, {9, 9, 9}, 1 | 4 | 16},    // a corner's three
        {{2, 2, 2}, {-9, -9, -9}, 2 | 8 | 32}, // the opposite corner's
        {{2, 2, 2}, {4, 5, -2}, 1},            // in the +x face's plane: edge-on
        {{2, 2, 2}, {3.5f, 1.5f, -2.5f}, 63},  // inside: every face
        {{-2, 2, 2}, {9, 1, -2}, 4},           // a mirrored side counts by its extent
        {{0.12f, 0.12f, 0.12f}, {3, 1.2f, -2}, 1},
        // With a margin, a face the eye is nearly edge-on to counts as seen.
        {{2, 2, 2}, {3.9995f, 5, -2}, 1 | 4, 1e-3f},
        {{2, 2, 2}, {3.99f, 5, -2}, 1, 1e-3f},
        {{2, 2, 2}, {3.9995f, 1, -2}, 63, 1e-3f}, // still inside
    };
    for (const Case& c : cases) {
        int seen = boxFacesSeen(centre, c.size, c.eye, c.margin);
        EXPECT_EQ(seen, c.faces) << c.eye.x << " " << c.eye.y << " " << c.eye.z;
        if (c.faces == 63 || c.size.x < 0 || c.margin > 0) continue;
        for (int face = 0; face < 6; face++) {
            Vector3 q[4];
            boxFaceCorners(centre, c.size, face, q);
            Vector3 outward = Vector3CrossProduct(Vector3Subtract(q[1], q[0]), Vector3Subtract(q[2], q[0]));
            bool outside = Vector3DotProduct(outward, Vector3Subtract(c.eye, q[0])) > 0;
            EXPECT_EQ((seen >> face) & 1, outside ? 1 : 0) << "face " << face;
        }
    }
}

// A box's +z face from a height up: the lower corners are raised to it, or
// the face is left out when it starts at the top; the box still occludes
// with its whole extent.
TEST(MeshBuilder, BoxFrontFromAHeight) {
    struct Case {
        float frontFrom;
        int triangles;
        float frontBottom;
    } cases[] = {{-INFINITY, 12, -1}, {-5, 12, -1}, {0.5f, 12, 0.5f}, {1, 10, 0}, {3, 10, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frontFrom);
        MeshBuilder b;
        addBox(b, {0, 0, 0}, {4, 2, 2}, {100, 100, 100, 255}, c.frontFrom);
        ASSERT_EQ(vertexCount(b), 3 * c.triangles);
        ASSERT_EQ(b.occluders.size(), 1u);
        float lowest = INFINITY;
        int front = 0;
        for (int i = 0; i < vertexCount(b); i++) {
            Vector3 v = builderVertex(b, i);
            EXPECT_GE(v.y, -1);
            if (v.z == 1 && builderColor(b, i).r == (unsigned char)(100 * boxFaceShade[4])) {
                front++;
                lowest = std::min(lowest, v.y);
            }
        }
        if (c.triangles == 10) {
            EXPECT_EQ(front, 0);
            continue;
        }
        EXPECT_EQ(front, 6);
        EXPECT_EQ(lowest, c.frontBottom);
    }
}

// A triangle with two equal corners after the transform is left out, and
// a solid it would have begun begins with the next triangle kept.
TEST(MeshBuilder, TrianglesWithTwoEqualCornersAreLeftOut) {
    struct Case {
        Vector3 a, b, c;
        bool kept;
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, true},     {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, false},
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, false},    {{0, 1, 0}, {1, 0, 0}, {0, 1, 0}, false},
        {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, true}, // collinear: the renderer's to drop
        {{0, 0, 0}, {1e-6f, 0, 0}, {0, 1, 0}, true},
    };
    for (const Case& c : cases) {
        MeshBuilder b;
        b.adding = OutwardCcw;
        b.solidBegins = true;
        addTriangle(b, c.a, c.b, c.c, WHITE);
        addTriangle(b, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}, WHITE);
        ASSERT_EQ(vertexCount(b), c.kept ? 6 : 3);
        ASSERT_EQ(b.joined.size(), c.kept ? 2u : 1u);
        EXPECT_EQ(b.joined.front(), 0) << "the first triangle kept begins the solid";
        if (c.kept) {
            EXPECT_EQ(b.joined.back(), 1);
        }
    }
    // Corners made equal by the transform's rounding are equal.
    MeshBuilder far;
    pushTransform(far, {1e8f, 0, 0}, 0);
    addTriangle(far, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, WHITE);
    EXPECT_EQ(vertexCount(far), 0);
}

// ---------------------------------------------------------------------------
// The bake of each map
// ---------------------------------------------------------------------------

class WorldBake : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override { selectMap(GetParam()); }
};

TEST_P(WorldBake, GroundCheckerRoadAndShadows) {
    MeshBuilder ground;
    bakeGround(ground);
    const MapPalette& palette = mapCatalogue[currentMap].palette;
    Vector2 c = trackCentre();
    // The checker covers 1080 x 1080 around the centre, first in the builder.
    float minX = 1e9f, maxX = -1e9f, minZ = 1e9f, maxZ = -1e9f;
    for (int i = 0; i < 576 * 6; i++) {
        Vector3 v = builderVertex(ground, i);
        minX = std::min(minX, v.x);
        maxX = std::max(maxX, v.x);
        minZ = std::min(minZ, v.z);
        maxZ = std::max(maxZ, v.z);
        Color col = builderColor(ground, i);
        ASSERT_TRUE(sameColor(col, palette.groundA) || sameColor(col, palette.groundB));
    }
    EXPECT_NEAR(minX, c.x - 540, 1e-3f);
    EXPECT_NEAR(maxX, c.x + 540, 1e-3f);
    EXPECT_NEAR(minZ, c.y - 540, 1e-3f);
    EXPECT_NEAR(maxZ, c.y + 540, 1e-3f);
    // The corner tile (-12, -12) is even and takes groundB.
    EXPECT_TRUE(sameColor(builderColor(ground, 0), palette.groundB));

    // Every scenery spot gets a disc of ten triangles, except on City.
    int shadowVertices = countColor(ground, {0, 0, 0, 60});
    int expected = currentMap == City ? 0 : (int)track.scenery.size() * 30;
    EXPECT_EQ(shadowVertices, expected);

    // Twenty squares of the start line, half dark.
    EXPECT_EQ(countColor(ground, {25, 25, 28, 255}), 10 * 6);

    // Corner verges exactly where the track turns sharply.
    int corners = 0;
    for (float k : track.curvature) corners += k > 0.14f;
    if (!sameColor(palette.verge, palette.vergeCorner)) {
        EXPECT_EQ(countColor(ground, palette.vergeCorner), corners * 2 * 6);
    }

    // The asphalt tones stay in 68..74 with a blue cast.
    int n = trackSampleCount();
    int roadStart = 576 * 6 + n * 2 * 6;
    Color first = builderColor(ground, roadStart);
    EXPECT_GE(first.r, 68);
    EXPECT_LE(first.r, 74);
    EXPECT_EQ(first.b, first.r + 7);
    EXPECT_EQ(first.r, 68 + (int)std::floor(7 * hash01(0)));
}

TEST_P(WorldBake, FarRingHillsCloudsAndBoards) {
    int map = GetParam();
    struct Expect {
        int clouds;
        int farRingVertices;
        int hillVertices;
        int boards;
    } expects[4] = {
        {16, 28 * 2 * 14 * 3, 22 * 12 * 6, 8}, // peaks: cones
        {5, 28 * 2 * 12 * 6, 22 * 12 * 6, 6},  // mesas: frustums
        {22, 28 * 2 * 14 * 3, 22 * 12 * 6, 8},
        {16, 84 * 36, 0, 8},
    };
    const Expect& e = expects[map];
    EXPECT_EQ(vertexCount(bakeOne(bakeClouds)), e.clouds * 5 * (2 * 6 - 2) * 10 * 3);
    EXPECT_EQ(vertexCount(bakeOne(bakeFarRing)), e.farRingVertices);
    EXPECT_EQ(vertexCount(bakeOne(bakeHills)), e.hillVertices);
    EXPECT_EQ(bannerBoardCount(), e.boards);
    EXPECT_EQ(vertexCount(bakeOne(bakeBannerBoards)), e.boards * 3 * 36);
    if (map == City) {
        // The tower blocks stand on the ground, 60 to 210 high (their base is 2 below it).
        MeshBuilder ring = bakeOne(bakeFarRing);
        for (int i = 0; i < vertexCount(ring); i++) {
            float y = builderVertex(ring, i).y;
            ASSERT_TRUE(std::fabs(y + 2) < 1e-3f || (y >= 58 && y <= 208)) << y;
        }
    }
}

TEST_P(WorldBake, StructuresStandClearOfTheBarriers) {
    // Below the top of the barrier glass nothing reaches in over the barrier
    // (only the grandstand roofs overhang it, high above).
    for (auto bake : {bakeGrandstands, bakePitBuilding}) {
        MeshBuilder b = bakeOne(bake);
        ASSERT_GT(vertexCount(b), 0);
        for (int i = 0; i < vertexCount(b); i++) {
            Vector3 v = builderVertex(b, i);
            if (v.y < 3.5f) {
                ASSERT_GE(distanceToTrack(v), 13.8f) << v.x << " " << v.y << " " << v.z;
            }
        }
    }
    // The pit building lies inside the loop, the stands outside.
    MeshBuilder pit = bakeOne(bakePitBuilding);
    Vector3 v = builderVertex(pit, 0);
    EXPECT_GT(Vector3DotProduct(Vector3Subtract(v, track.points[20]), track.normals[20]), 0);
    for (int g = 0; g < grandstandCount; g++) {
        GrandstandFrame f = grandstandFrame(g);
        int a = 8 + 8 * g;
        EXPECT_LT(Vector3DotProduct(Vector3Subtract(f.position, track.points[a]), track.normals[a]), 0);
    }
}

TEST_P(WorldBake, BannerBoardsFaceTheTrackFromAlternateSides) {
    for (int b = 0; b < bannerBoardCount(); b++) {
        BannerBoard board = bannerBoard(b);
        Vector3 p = track.points[board.sample];
        EXPECT_EQ(board.sample, 60 + 64 * b);
        EXPECT_NEAR(std::hypot(board.centre.x - p.x, board.centre.z - p.z), 14.9f, 1e-3f);
        EXPECT_FLOAT_EQ(board.centre.y, 2.6f);
        Vector3 toTrack = Vector3Subtract(p, board.centre);
        EXPECT_GT(Vector3DotProduct(board.facing, toTrack), 0) << "board " << b;
        float side = Vector3DotProduct(Vector3Subtract(board.centre, p), track.normals[board.sample]);
        EXPECT_EQ(side < 0, b % 2 == 0) << "even boards stand outside the loop";
    }
}

TEST_P(WorldBake, SeatedFansMatchTheSeatRule) {
    int seated = 0;
    int cheering = 0;
    for (int g = 0; g < grandstandCount; g++) {
        GrandstandFrame f = grandstandFrame(g);
        int seats = seatCount(f.length);
        ASSERT_GT(seats, 0);
        EXPECT_LT(seatX(f.length, seats - 1), f.length / 2 - 0.3f);
        EXPECT_GE(seatX(f.length, seats), f.length / 2 - 0.3f);
        for (int m = 0; m < grandstandTiers; m++) {
            for (int k = 0; k < seats; k++) {
                int n = seatNumber(g, m, k);
                float v = hash01((float)n);
                SeatKind kind = seatKind(n);
                EXPECT_EQ(kind, v > 0.75f ? CheeringFan : (v >= 0.18f ? SeatedFan : EmptySeat));
                seated += kind == SeatedFan;
                cheering += kind == CheeringFan;
            }
        }
        // The stands form one row along samples 4 to 36, 14.5 off the centre line.
        Vector3 along = {std::cos(f.yaw * DEG2RAD) * f.length / 2, 0,
                         -std::sin(f.yaw * DEG2RAD) * f.length / 2};
        Vector3 start = Vector3Subtract(f.position, along);
        Vector3 end = Vector3Add(f.position, along);
        EXPECT_NEAR(Vector3Distance(start, track.points[4 + 8 * g]), 14.5f, 0.3f) << "stand " << g;
        EXPECT_NEAR(Vector3Distance(end, track.points[12 + 8 * g]), 14.5f, 0.3f) << "stand " << g;
    }
    EXPECT_GT(seated, 0);
    EXPECT_GT(cheering, 0);
    // One head per seated fan in the baked stands.
    MeshBuilder stands = bakeOne(bakeGrandstands);
    EXPECT_EQ(countColor(stands, {230, 190, 150, 255}), seated * 6);
}

// Each tier's front starts at the top of the tier in front of it, whose
// back lies in the same plane below: the two close each other, and no gap
// shows where the hidden part of the front was left out.
TEST_P(WorldBake, TierFrontsStepUpFromTheTierInFront) {
    MeshBuilder stands = bakeOne(bakeGrandstands);
    for (int g = 0; g < grandstandCount; g++) {
        GrandstandFrame frame = grandstandFrame(g);
        Matrix toLocal = MatrixInvert(
            MatrixMultiply(MatrixRotateY(frame.yaw * DEG2RAD),
                           MatrixTranslate(frame.position.x, frame.position.y, frame.position.z)));
        float half = frame.length / 2;
        for (int m = 1; m < grandstandTiers; m++) {
            float plane = tierDepth(m) + 0.55f;
            float frontLow = INFINITY, frontHigh = -INFINITY, backLow = INFINITY, backHigh = -INFINITY;
            float frontLeft = INFINITY, backLeft = INFINITY;
            for (int i = 0; i < vertexCount(stands); i += 3) {
                Vector3 p[3];
                for (int k = 0; k < 3; k++) p[k] = Vector3Transform(builderVertex(stands, i + k), toLocal);
                bool inPlane = true;
                for (const Vector3& q : p)
                    inPlane = inPlane && std::fabs(q.z - plane) < 1e-3f && std::fabs(q.x) < half + 1;
                if (!inPlane) continue;
                float nz = Vector3CrossProduct(Vector3Subtract(p[1], p[0]), Vector3Subtract(p[2], p[0])).z;
                for (const Vector3& q : p) {
                    if (nz > 0) {
                        frontLow = std::min(frontLow, q.y);
                        frontHigh = std::max(frontHigh, q.y);
                        frontLeft = std::min(frontLeft, q.x);
                    } else {
                        backLow = std::min(backLow, q.y);
                        backHigh = std::max(backHigh, q.y);
                        backLeft = std::min(backLeft, q.x);
                    }
                }
            }
            SCOPED_TRACE(testing::Message() << "stand " << g << ", tier " << m);
            EXPECT_NEAR(frontLow, tierHeight(m - 1), 1e-3f);
            EXPECT_NEAR(frontHigh, tierHeight(m), 1e-3f);
            EXPECT_NEAR(backLow, 0, 1e-3f);
            EXPECT_NEAR(backHigh, tierHeight(m - 1), 1e-3f);
            EXPECT_NEAR(frontLeft, -half, 1e-3f);
            EXPECT_NEAR(backLeft, -half, 1e-3f);
        }
    }
}

// A stand whose box is out of view is not drawn, so every part it animates
// must stay inside the box: each cheering fan at the bottom and the top of
// its jump with its flag, and the roof flag at both ends of its wave.
TEST_P(WorldBake, AnimatedStandsStayInTheirBoxes) {
    for (int g = 0; g < grandstandCount; g++) {
        GrandstandFrame f = grandstandFrame(g);
        MeshBuilder parts;
        pushTransform(parts, f.position, f.yaw);
        int seats = seatCount(f.length);
        for (int m = 0; m < grandstandTiers; m++) {
            float h = tierHeight(m);
            float z = tierDepth(m) - 0.05f;
            for (int k = 0; k < seats; k++) {
                float x = seatX(f.length, k);
                for (float lift : {0.0f, 0.35f}) {
                    addBox(parts, {x, h + 0.45f + lift, z}, {0.42f, 0.55f, 0.3f}, WHITE);
                    addBox(parts, {x, h + 0.88f + lift, z}, {0.24f, 0.26f, 0.24f}, WHITE);
                    addBox(parts, {x + 0.2f, h + 1.2f + lift, z}, {0.06f, 0.5f, 0.06f}, WHITE);
                }
            }
        }
        for (float depth : {-6.8f - 0.12f, -6.8f + 0.12f}) {
            addQuad(parts, {0, 8.7f, depth}, {1.8f, 8.7f, depth}, {1.8f, 9.5f, depth}, {0, 9.5f, depth},
                    WHITE);
        }
        popTransform(parts);
        BoundingBox box = grandstandLifeBox(g);
        for (int i = 0; i < vertexCount(parts); i++) {
            Vector3 v = builderVertex(parts, i);
            ASSERT_TRUE(v.x >= box.min.x && v.x <= box.max.x && v.y >= box.min.y && v.y <= box.max.y &&
                        v.z >= box.min.z && v.z <= box.max.z)
                << "stand " << g << ": (" << v.x << ", " << v.y << ", " << v.z << ") outside its box";
        }
        // The box is no more than a little larger than what it holds.
        EXPECT_LT(box.max.y, 10.0f);
    }
    for (int edge = 0; edge <= 6; edge++) {
        for (float clock : {0.0f, 0.3f, 1.7f, 5.2f}) EXPECT_NEAR(flagEdgeDepth(edge, clock), -6.8f, 0.121f);
    }
}

INSTANTIATE_TEST_SUITE_P(Maps, WorldBake, ::testing::Values(GreenValley, Desert, SnowyMountains, City));

// A triangle with two equal corners covers no pixel, yet the renderer
// would transform and set it up like any other: the bake leaves them out.
TEST_P(WorldBake, NoTriangleHasTwoEqualCorners) {
    MeshBuilder g, s, t;
    bakeWorld(g, s, t);
    for (const MeshBuilder* b : {&g, &s, &t}) {
        int degenerate = 0;
        for (int i = 0; i + 2 < vertexCount(*b); i += 3) {
            Vector3 p = builderVertex(*b, i), q = builderVertex(*b, i + 1), r = builderVertex(*b, i + 2);
            auto same = [](Vector3 u, Vector3 v) { return u.x == v.x && u.y == v.y && u.z == v.z; };
            if (same(p, q) || same(q, r) || same(r, p)) degenerate++;
        }
        EXPECT_EQ(degenerate, 0) << "of " << vertexCount(*b) / 3 << " triangles";
    }
}

// Each map's baked world, indexed: every corner comes back bit for bit, and
// no two vertices are alike (each is transformed once).
TEST_P(WorldBake, IndexedCornersGiveBackEveryCorner) {
    MeshBuilder g, s, t;
    bakeWorld(g, s, t);
    for (const MeshBuilder* b : {&g, &s, &t}) {
        IndexedCorners indexed = indexCorners(*b);
        int vertices = (int)indexed.positions.size() / 3;
        ASSERT_EQ(indexed.indices.size(), (size_t)vertexCount(*b));
        ASSERT_EQ(indexed.colors.size(), 4 * (size_t)vertices);
        int wrong = 0;
        for (int i = 0; i < vertexCount(*b); i++) {
            unsigned int v = indexed.indices[i];
            if (v >= (unsigned int)vertices ||
                std::memcmp(&indexed.positions[3 * (size_t)v], &b->positions[3 * (size_t)i], 12) != 0 ||
                std::memcmp(&indexed.colors[4 * (size_t)v], &b->colors[4 * (size_t)i], 4) != 0)
                wrong++;
        }
        EXPECT_EQ(wrong, 0);
        std::vector<std::array<std::uint32_t, 4>> keys;
        for (int v = 0; v < vertices; v++) {
            std::array<std::uint32_t, 4> key;
            std::memcpy(key.data(), &indexed.positions[3 * (size_t)v], 12);
            std::memcpy(&key[3], &indexed.colors[4 * (size_t)v], 4);
            keys.push_back(key);
        }
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end()) << "two vertices alike";
        EXPECT_LT(vertices, vertexCount(*b) * 3 / 4) << "corners of faces and strips are shared";
    }
}

TEST(WorldBake, CactusLeftArmIsLower) {
    selectMap(Desert);
    TrackPath saved = track;
    track.scenery = {{0, 0, 1.0f, 0}};
    MeshBuilder b = bakeOne(bakeScenerySpots);
    track = saved;
    float left = -1e9f;
    float right = -1e9f;
    for (int i = 0; i < vertexCount(b); i++) {
        Vector3 v = builderVertex(b, i);
        if (v.x < -1.0f) left = std::max(left, v.y);
        if (v.x > 1.0f) right = std::max(right, v.y);
    }
    EXPECT_NEAR(left, 1.6f + 1.4f + 0.24f, 1e-3f);
    EXPECT_NEAR(right, 2.3f + 1.4f + 0.24f, 1e-3f);
}

TEST(WorldBake, TheSameWorldOnEverySystem) {
    // Which things stand where on a map follows from hash01 and the rules,
    // so the digest of each map's bake, pinned once, must come out the same
    // in the Linux build and in the Windows build under wine. Positions are
    // taken to 1/64 of a unit: the C libraries' sin and cos may differ in
    // the last bit, while a hash value that moved would shift a cloud, a
    // hill or a building by far more.
    const std::uint64_t expected[mapCount] = {5476980533226289267ull, 15443682995270830618ull,
                                              1694409678431548397ull, 8697722242134177954ull};
    for (int map = 0; map < mapCount; map++) {
        selectMap(map);
        MeshBuilder g, s, t;
        bakeWorld(g, s, t);
        std::vector<std::uint32_t> words;
        for (const MeshBuilder* b : {&g, &s, &t}) {
            words.push_back((std::uint32_t)vertexCount(*b));
            for (unsigned char c : b->colors) words.push_back(c);
            for (float p : b->positions) words.push_back((std::uint32_t)std::lround(p * 64.0f));
        }
        EXPECT_EQ(digestOf(words), expected[map]) << map;
    }
}

TEST(WorldBake, SameMapBakesTheSameWorld) {
    selectMap(SnowyMountains);
    MeshBuilder g1, s1, t1;
    bakeWorld(g1, s1, t1);
    selectMap(GreenValley);
    selectMap(SnowyMountains);
    MeshBuilder g2, s2, t2;
    bakeWorld(g2, s2, t2);
    EXPECT_EQ(g1.positions, g2.positions);
    EXPECT_EQ(s1.positions, s2.positions);
    EXPECT_EQ(s1.colors, s2.colors);
    EXPECT_EQ(t1.positions, t2.positions);
    EXPECT_TRUE(s1.stack.empty()) << "every frame pushed by the bake is popped";
    // Glass panels all round both sides, after the sun glow.
    EXPECT_EQ(vertexCount(t1), (2 * 10 - 2) * 14 * 3 + trackSampleCount() * 2 * 6);
}

// ---------------------------------------------------------------------------
// Animated parts, cars and snow
// ---------------------------------------------------------------------------

TEST(Structures, StartLightsCountDown) {
    struct Case {
        RacePhase phase;
        float countdown;
        float go;
        int red;
        bool green;
    } cases[] = {
        {Countdown, 3.0f, 0, 1, false},  {Countdown, 2.41f, 0, 1, false}, {Countdown, 2.39f, 0, 2, false},
        {Countdown, 1.79f, 0, 3, false}, {Countdown, 1.19f, 0, 4, false}, {Countdown, 0.59f, 0, 5, false},
        {Countdown, 0.01f, 0, 5, false}, {Racing, 0, 1.5f, 0, true},      {Racing, 0, 0, 0, false},
        {Idle, 3.0f, 0, 0, false},       {Finished, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        RaceSession s;
        s.phase = c.phase;
        s.countdown = c.countdown;
        s.goBannerTimer = c.go;
        StartLights l = startLightState(s);
        EXPECT_EQ(l.red, c.red) << c.countdown;
        EXPECT_EQ(l.green, c.green) << c.countdown;
    }
}

TEST(Structures, FansJumpHigherWhenExcitedAndFlagsWaveAtTheirEnd) {
    float calm = 0;
    float wild = 0;
    for (int i = 0; i < 400; i++) {
        float c = (float)i * 0.013f;
        float a = cheerLift(0.8f, c, false);
        float b = cheerLift(0.8f, c, true);
        ASSERT_GE(a, 0);
        ASSERT_LE(a, 0.16f);
        ASSERT_GE(b, 0);
        ASSERT_LE(b, 0.35f);
        calm = std::max(calm, a);
        wild = std::max(wild, b);
        EXPECT_FLOAT_EQ(flagEdgeDepth(0, c), -6.8f); // held at the pole
        ASSERT_LE(std::fabs(flagEdgeDepth(6, c) + 6.8f), 0.12f + 1e-6f);
    }
    EXPECT_GT(calm, 0.15f);
    EXPECT_GT(wild, 0.33f);
}

TEST(Cars, LeanAndAccent) {
    struct Case {
        float speed;
        float steer;
        float lean;
    } cases[] = {{0, 1, 0},         {66.7f, 1, -4},     {66.7f, -1, 4},
                 {10, 0.5f, -0.3f}, {-10, 0.5f, -0.3f}, {200, 0.2f, -2.4f}};
    for (const Case& c : cases)
        EXPECT_NEAR(carLean(c.speed, c.steer), c.lean, 1e-5f) << c.speed << " " << c.steer;

    for (int i = 0; i < carColorCount; i++) {
        Color a = carAccent(carPalette[i]);
        bool black = i == 7;
        EXPECT_TRUE(sameColor(a, black ? Color{250, 200, 40, 255} : Color{240, 240, 245, 255})) << i;
    }
    EXPECT_TRUE(sameColor(carAccent({59, 59, 59, 255}), {250, 200, 40, 255}));
    EXPECT_TRUE(sameColor(carAccent({60, 0, 0, 255}), {240, 240, 245, 255}));
}

TEST(Weather, SnowFallsInsideTheSquareAroundTheCamera) {
    Vector3 cam = {100, 5, -40};
    for (int j = 0; j < snowflakeCount; j++) {
        for (float clock : {0.0f, 3.7f, 100.25f}) {
            Vector3 p = snowflakePosition(j, cam, clock);
            ASSERT_LE(std::fabs(p.x - cam.x), 35.6f);
            ASSERT_LE(std::fabs(p.z - cam.z), 35.0f);
            ASSERT_GT(p.y, 0.0f);
            ASSERT_LE(p.y, 22.0f);
        }
        // Over a tenth of a second a flake falls 0.15 to 0.25 (or wraps to the top).
        float y0 = snowflakePosition(j, cam, 5.0f).y;
        float y1 = snowflakePosition(j, cam, 5.1f).y;
        float fall = y0 - y1;
        if (fall < 0) fall += 22;
        EXPECT_GE(fall, 0.149f) << j;
        EXPECT_LE(fall, 0.251f) << j;
    }
}

TEST(Backdrop, RestartsAFinishedRaceAndRecoloursThePlayer) {
    profile = PlayerProfile{};
    selectMap(Desert);
    race = RaceSession{};
    race.phase = Finished;
    prepareBackdropRace();
    EXPECT_EQ(race.phase, Idle);
    EXPECT_EQ(race.map, Desert);
    EXPECT_FALSE(race.text.empty());
    EXPECT_TRUE(race.racers[0].active);
    // A colour change reaches the car at once without a new race.
    race.racers[0].distance = 42; // marks this session
    profile.config.carColor = 4;
    prepareBackdropRace();
    EXPECT_EQ(race.racers[0].distance, 42);
    EXPECT_TRUE(sameColor(race.racers[0].color, carPalette[4]));
    // Another map restarts the idle race there.
    selectMap(City);
    prepareBackdropRace();
    EXPECT_EQ(race.map, City);
}
