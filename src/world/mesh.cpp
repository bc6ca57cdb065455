// Mesh builder: coloured triangles collected on the CPU through a stack of
// transforms, with the shaded box, frustum and sphere primitives, and the
// single-precision hash behind every fixed variation of the world.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "world/world.h"

const float boxFaceShade[6] = {1.0f, 0.45f, 0.86f, 0.68f, 0.78f, 0.6f};

// Corners of each face, outward counter-clockwise; bit 0 of a corner index
// is +x, bit 1 is +y, bit 2 is +z. Faces in the order of boxFaceShade.
static const int boxFaces[6][4] = {
    {2, 6, 7, 3}, {0, 1, 5, 4}, {1, 3, 7, 5}, {0, 4, 6, 2}, {4, 5, 7, 6}, {0, 2, 3, 1},
};

// The fixed light of the sphere shading, a unit vector.
static const Vector3 sphereLight = {0.62388015f, 0.4427536f, -0.64400524f};

// NOTE: C libraries round sinf differently in the last bit (glibc and
// mingw-w64 disagree on about one value in a hundred that hash01 takes), and
// hash01 magnifies that bit 40 000 times, which would move the scenery. So
// the sine is computed here: the argument is reduced by pi/2 split in three
// parts (the first two of 26 bits, so k times them is exact for |k| < 2^27),
// the Taylor series of sin or cos is summed in double precision (its error
// is far below 1e-16 for |r| <= pi/4), and the result is rounded to float.
float sinSingle(float x) {
    const double twoOverPi = 0x1.45f306dc9c883p-1;
    const double c1 = 0x1.921fb5p+0, c2 = 0x1.110b46p-26, c3 = 0x1.1a62633145c07p-54;
    double d = x;
    double k = std::floor(d * twoOverPi + 0.5);
    double r = ((d - k * c1) - k * c2) - k * c3;
    double r2 = r * r;
    long long quadrant = (long long)k & 3;
    bool odd = quadrant == 1 || quadrant == 3; // cos(r) instead of sin(r)
    // Term by term: sin from r, cos from 1, each term -r^2 / (i (i + 1)) times
    // the one before, up to r^19 or r^20.
    double term = odd ? 1.0 : r;
    double sum = term;
    for (int i = odd ? 1 : 2; i < 20; i += 2) {
        term *= -r2 / (double)(i * (i + 1));
        sum += term;
    }
    return (float)(quadrant >= 2 ? -sum : sum);
}

float hash01(float n) {
    // NOTE: every step is a float on purpose; the world's look depends on
    // the single-precision rounding of each product and sum.
    float a = n * 12.9898f;
    a = a + 78.233f;
    float s = sinSingle(a);
    float b = s * 43758.547f;
    return b - std::floor(b);
}

Color shadeColor(Color color, float f) {
    auto scale = [f](unsigned char v) { return (unsigned char)std::min((int)((float)v * f), 255); };
    return {scale(color.r), scale(color.g), scale(color.b), color.a};
}

int vertexCount(const MeshBuilder& builder) {
    return (int)(builder.positions.size() / 3);
}

Vector3 builderVertex(const MeshBuilder& builder, int index) {
    const float* p = &builder.positions[3 * (size_t)index];
    return {p[0], p[1], p[2]};
}

Color builderColor(const MeshBuilder& builder, int index) {
    const unsigned char* c = &builder.colors[4 * (size_t)index];
    return {c[0], c[1], c[2], c[3]};
}

IndexedCorners indexCorners(const MeshBuilder& builder) {
    IndexedCorners out;
    int corners = vertexCount(builder);
    out.indices.reserve((size_t)corners);
    // Open addressing over the vertices kept so far, keyed by a corner's
    // twelve bytes of position and four of colour; at most half full.
    size_t slots = 16;
    while (slots < 2 * (size_t)corners) slots *= 2;
    std::vector<unsigned int> table(slots, UINT_MAX);
    auto sameAs = [&](int corner, unsigned int vertex) {
        return std::memcmp(&builder.positions[3 * (size_t)corner], &out.positions[3 * (size_t)vertex],
                           3 * sizeof(float)) == 0 &&
               std::memcmp(&builder.colors[4 * (size_t)corner], &out.colors[4 * (size_t)vertex], 4) == 0;
    };
    for (int i = 0; i < corners; i++) {
        std::uint32_t words[4];
        std::memcpy(words, &builder.positions[3 * (size_t)i], 3 * sizeof(float));
        std::memcpy(&words[3], &builder.colors[4 * (size_t)i], 4);
        std::uint64_t h = 1469598103934665603ull;
        for (std::uint32_t w : words) h = (h ^ w) * 1099511628211ull;
        size_t slot = (size_t)(h ^ (h >> 29)) & (slots - 1);
        while (table[slot] != UINT_MAX && !sameAs(i, table[slot])) slot = (slot + 1) & (slots - 1);
        if (table[slot] == UINT_MAX) {
            table[slot] = (unsigned int)(out.positions.size() / 3);
            out.positions.insert(out.positions.end(), &builder.positions[3 * (size_t)i],
                                 &builder.positions[3 * (size_t)i] + 3);
            out.colors.insert(out.colors.end(), &builder.colors[4 * (size_t)i],
                              &builder.colors[4 * (size_t)i] + 4);
        }
        out.indices.push_back(table[slot]);
    }
    return out;
}

static void addVertex(MeshBuilder& builder, Vector3 v, Color color) {
    builder.positions.insert(builder.positions.end(), {v.x, v.y, v.z});
    builder.colors.insert(builder.colors.end(), {color.r, color.g, color.b, color.a});
}

static bool sameCorner(Vector3 u, Vector3 v) {
    return u.x == v.x && u.y == v.y && u.z == v.z;
}

void addTriangle(MeshBuilder& builder, Vector3 a, Vector3 b, Vector3 c, Color color) {
    Vector3 p = Vector3Transform(a, builder.transform);
    Vector3 q = Vector3Transform(b, builder.transform);
    Vector3 r = Vector3Transform(c, builder.transform);
    // NOTE: a triangle with two equal corners (half of each cone's side
    // quads, the cells round a sphere's poles) covers no pixel, yet the
    // renderer would transform and set it up like any other. It is left
    // out; a solid it would have begun begins with the next triangle.
    if (sameCorner(p, q) || sameCorner(q, r) || sameCorner(r, p)) return;
    builder.sides.push_back(builder.adding);
    builder.joined.push_back(builder.adding != TwoSided && !builder.solidBegins);
    builder.solidBegins = false;
    addVertex(builder, p, color);
    addVertex(builder, q, color);
    addVertex(builder, r, color);
}

void addQuad(MeshBuilder& builder, Vector3 a, Vector3 b, Vector3 c, Vector3 d, Color color) {
    addTriangle(builder, a, b, c, color);
    addTriangle(builder, a, c, d, color);
}

void boxFaceCorners(Vector3 centre, Vector3 size, int face, Vector3 corners[4]) {
    for (int k = 0; k < 4; k++) {
        int i = boxFaces[face][k];
        corners[k] = {centre.x + ((i & 1) ? 0.5f : -0.5f) * size.x,
                      centre.y + ((i & 2) ? 0.5f : -0.5f) * size.y,
                      centre.z + ((i & 4) ? 0.5f : -0.5f) * size.z};
    }
}

int boxFacesSeen(Vector3 centre, Vector3 size, Vector3 eye, float margin) {
    Vector3 h = {std::fabs(size.x) / 2, std::fabs(size.y) / 2, std::fabs(size.z) / 2};
    Vector3 d = Vector3Subtract(eye, centre);
    if (std::fabs(d.x) <= h.x && std::fabs(d.y) <= h.y && std::fabs(d.z) <= h.z) return 63;
    Vector3 m = {h.x - margin, h.y - margin, h.z - margin};
    return (d.y > m.y ? 1 : 0) | (d.y < -m.y ? 2 : 0) | (d.x > m.x ? 4 : 0) | (d.x < -m.x ? 8 : 0) |
           (d.z > m.z ? 16 : 0) | (d.z < -m.z ? 32 : 0);
}

bool triangleFacesEye(Vector3 a, Vector3 b, Vector3 c, Vector3 eye) {
    Vector3 n = Vector3CrossProduct(Vector3Subtract(b, a), Vector3Subtract(c, a));
    Vector3 toEye = Vector3Subtract(eye, a);
    // Behind by more than a ten-thousandth of the angle's sine: rounding in
    // the eye's frame cannot turn such a triangle towards the eye.
    return Vector3DotProduct(n, toEye) > -1e-4f * Vector3Length(n) * Vector3Length(toEye);
}

// NOTE: a negative side mirrors the box and turns its faces' winding; a
// zero side flattens it into two coinciding faces, each the only one seen
// from its side, so it stays two-sided.
static Sidedness boxSidedness(Vector3 size) {
    float volume = size.x * size.y * size.z;
    return volume > 0 ? OutwardCcw : volume < 0 ? OutwardCw : TwoSided;
}

void addBox(MeshBuilder& builder, Vector3 centre, Vector3 size, Color color, float frontFrom) {
    Sidedness outer = builder.adding;
    builder.adding = boxSidedness(size);
    builder.solidBegins = true;
    bool occluding = occludes(size, color);
    Occluder occluder;
    for (int face = 0; face < 6; face++) {
        Vector3 q[4];
        boxFaceCorners(centre, size, face, q);
        // The top and the bottom face hold the eight corners.
        for (int i = 0; occluding && face < 2 && i < 4; i++)
            occluder.corners[4 * face + i] = Vector3Transform(q[i], builder.transform);
        if (face == 4) { // +z: its first two corners are the lower ones
            if (frontFrom >= q[2].y) continue;
            q[0].y = q[1].y = std::max(q[0].y, frontFrom);
        }
        addQuad(builder, q[0], q[1], q[2], q[3], shadeColor(color, boxFaceShade[face]));
    }
    if (occluding) builder.occluders.push_back(occluder);
    builder.adding = outer;
}

void addFrustum(MeshBuilder& builder, Vector3 baseCentre, float height, float bottomRadius, float topRadius,
                int segments, Color color) {
    // NOTE: the side alone is open at both ends, yet no camera can look in
    // through an end it never rises above or sinks below: a cone (no top
    // end) or a stump reaching above every camera, standing in the ground,
    // is as closed as a solid for the world's cameras.
    Sidedness outer = builder.adding;
    float baseY = Vector3Transform(baseCentre, builder.transform).y;
    bool closedForCameras = bottomRadius > 0 && height > 0 && baseY <= lowestCamera &&
                            (topRadius == 0 || baseY + height >= highestCamera);
    if (closedForCameras) builder.adding = OutwardCw;
    builder.solidBegins = true;
    float top = baseCentre.y + height;
    for (int k = 1; k <= segments; k++) {
        float t0 = 2.0f * PI * (float)(k - 1) / (float)segments;
        float t1 = 2.0f * PI * (float)k / (float)segments;
        Vector3 b0 = {baseCentre.x + bottomRadius * std::cos(t0), baseCentre.y,
                      baseCentre.z + bottomRadius * std::sin(t0)};
        Vector3 b1 = {baseCentre.x + bottomRadius * std::cos(t1), baseCentre.y,
                      baseCentre.z + bottomRadius * std::sin(t1)};
        Vector3 u0 = {baseCentre.x + topRadius * std::cos(t0), top, baseCentre.z + topRadius * std::sin(t0)};
        Vector3 u1 = {baseCentre.x + topRadius * std::cos(t1), top, baseCentre.z + topRadius * std::sin(t1)};
        float m = (t0 + t1) / 2.0f;
        Color c = shadeColor(color, (0.5f * std::cos(m + 0.8f) + 0.5f) * 0.4f + 0.6f);
        addTriangle(builder, b0, b1, u1, c);
        addTriangle(builder, b0, u1, u0, c);
    }
    builder.adding = outer;
}

void addBoxFace(MeshBuilder& builder, Vector3 centre, Vector3 size, Color color, int face) {
    Sidedness outer = builder.adding;
    builder.adding = boxSidedness(size);
    builder.solidBegins = true;
    Vector3 q[4];
    boxFaceCorners(centre, size, face, q);
    addQuad(builder, q[0], q[1], q[2], q[3], shadeColor(color, boxFaceShade[face]));
    builder.adding = outer;
}

static Vector3 sphereDirection(float phi, float theta) {
    // NOTE: sin of the float nearest pi is not 0; the south pole is made
    // exact so that every cell round it has two equal corners, as round
    // the north pole, and is left out.
    float ring = phi >= PI ? 0.0f : std::sin(phi);
    return {ring * std::cos(theta), std::cos(phi), ring * std::sin(theta)};
}

void addSphere(MeshBuilder& builder, Vector3 centre, float radius, int rings, int slices, Color color) {
    Sidedness outer = builder.adding;
    builder.adding = radius > 0 ? OutwardCw : TwoSided;
    builder.solidBegins = true;
    for (int i = 1; i <= rings; i++) {
        float p0 = PI * (float)(i - 1) / (float)rings;
        float p1 = PI * (float)i / (float)rings;
        for (int j = 1; j <= slices; j++) {
            float t0 = 2.0f * PI * (float)(j - 1) / (float)slices;
            float t1 = 2.0f * PI * (float)j / (float)slices;
            Vector3 d00 = sphereDirection(p0, t0);
            Vector3 d10 = sphereDirection(p1, t0);
            Vector3 d11 = sphereDirection(p1, t1);
            Vector3 d01 = sphereDirection(p0, t1);
            Vector3 n = Vector3Normalize(Vector3Add(Vector3Add(d00, d10), Vector3Add(d11, d01)));
            float light = n.x * sphereLight.x + n.y * sphereLight.y + n.z * sphereLight.z;
            Color c = shadeColor(color, std::max(light, 0.0f) * 0.38f + 0.62f + 0.06f * n.y);
            Vector3 a = Vector3Add(centre, Vector3Scale(d00, radius));
            Vector3 b = Vector3Add(centre, Vector3Scale(d10, radius));
            Vector3 e = Vector3Add(centre, Vector3Scale(d11, radius));
            Vector3 f = Vector3Add(centre, Vector3Scale(d01, radius));
            addTriangle(builder, a, b, e, c);
            addTriangle(builder, a, e, f, c);
        }
    }
    builder.adding = outer;
}

void pushTransform(MeshBuilder& builder, Vector3 position, float yawDegrees) {
    builder.stack.push_back(builder.transform);
    // NOTE: raymath composes left to right: rotate, then translate, then the
    // saved frame.
    Matrix local = MatrixMultiply(MatrixRotateY(yawDegrees * DEG2RAD),
                                  MatrixTranslate(position.x, position.y, position.z));
    builder.transform = MatrixMultiply(local, builder.transform);
}

void popTransform(MeshBuilder& builder) {
    if (builder.stack.empty()) return;
    builder.transform = builder.stack.back();
    builder.stack.pop_back();
}
