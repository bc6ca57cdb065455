// Culling the baked world: the six planes of a camera's view volume, the
// test of a bounding box against them, and the baked builders cut into
// chunks of consecutive triangles with their bounding boxes. Drawing the
// chunks that touch the view in their baked order gives the same picture
// as drawing everything, the ground's coplanar layers included.
#include <algorithm>
#include <cmath>

#include "world/world.h"

// NOTE: raylib's matrices map a point p to clip space as
// (m0 x + m4 y + m8 z + m12, m1 .., m2 .., m3 ..); the planes are the sums
// and differences of the w row with the x, y and z rows.
Frustum frustumFromMatrix(Matrix m) {
    const float row[4][4] = {
        {m.m0, m.m4, m.m8, m.m12},
        {m.m1, m.m5, m.m9, m.m13},
        {m.m2, m.m6, m.m10, m.m14},
        {m.m3, m.m7, m.m11, m.m15},
    };
    Frustum f;
    for (int axis = 0; axis < 3; axis++) {
        for (int sign = 0; sign < 2; sign++) {
            float s = sign == 0 ? 1.0f : -1.0f;
            Vector4& p = f.planes[2 * axis + sign];
            p = {row[3][0] + s * row[axis][0], row[3][1] + s * row[axis][1], row[3][2] + s * row[axis][2],
                 row[3][3] + s * row[axis][3]};
        }
    }
    return f;
}

bool boxInFrustum(const Frustum& frustum, BoundingBox box) {
    for (const Vector4& p : frustum.planes) {
        // The corner furthest along the plane's normal: when even it is
        // behind the plane, the whole box is.
        Vector3 corner = {p.x >= 0 ? box.max.x : box.min.x, p.y >= 0 ? box.max.y : box.min.y,
                          p.z >= 0 ? box.max.z : box.min.z};
        if (p.x * corner.x + p.y * corner.y + p.z * corner.z + p.w < 0) return false;
    }
    return true;
}

std::vector<MeshChunk> splitIntoChunks(const MeshBuilder& builder, int trianglesPerChunk) {
    std::vector<MeshChunk> chunks;
    int vertices = vertexCount(builder);
    int step = 3 * std::max(trianglesPerChunk, 1);
    auto sidesOf = [&](int vertex) {
        size_t t = (size_t)vertex / 3;
        return t < builder.sides.size() ? builder.sides[t] : TwoSided;
    };
    auto opaqueAt = [&](int vertex) {
        for (int i = vertex; i < vertex + 3 && i < vertices; i++) {
            if (builder.colors[4 * (size_t)i + 3] != 255) return false;
        }
        return true;
    };
    // Whether the triangle at this vertex goes on with the solid before it.
    auto joined = [&](int vertex) {
        size_t t = (size_t)vertex / 3;
        return t < builder.joined.size() && builder.joined[t] != 0;
    };
    for (int first = 0; first < vertices;) {
        MeshChunk chunk;
        chunk.firstVertex = first;
        chunk.sides = sidesOf(first);
        chunk.opaque = opaqueAt(first);
        int end = first + 3;
        while (end < vertices && sidesOf(end) == chunk.sides && opaqueAt(end) == chunk.opaque) {
            if (end - first >= step) {
                if (joined(end)) {
                    // Not inside a solid: back to where it begins, or on to
                    // its end when it began this chunk.
                    int back = end;
                    while (back > first && joined(back)) back -= 3;
                    if (back > first) {
                        end = back;
                    } else {
                        while (end < vertices && joined(end)) end += 3;
                    }
                }
                break;
            }
            end += 3;
        }
        end = std::min(end, vertices);
        chunk.vertexCount = end - first;
        Vector3 v = builderVertex(builder, first);
        chunk.box = {v, v};
        for (int i = first + 1; i < end; i++) {
            v = builderVertex(builder, i);
            chunk.box.min = Vector3Min(chunk.box.min, v);
            chunk.box.max = Vector3Max(chunk.box.max, v);
        }
        chunks.push_back(chunk);
        first = end;
    }
    return chunks;
}

bool eyeNearBox(BoundingBox box, Vector3 eye) {
    return eye.x >= box.min.x - eyeMargin && eye.x <= box.max.x + eyeMargin &&
           eye.y >= box.min.y - eyeMargin && eye.y <= box.max.y + eyeMargin &&
           eye.z >= box.min.z - eyeMargin && eye.z <= box.max.z + eyeMargin;
}

int visibleRanges(const std::vector<MeshChunk>& chunks, const Frustum& frustum, Vector3 eye,
                  std::vector<MeshChunk>& ranges) {
    ranges.clear();
    int drawn = 0;
    for (MeshChunk chunk : chunks) {
        if (!boxInFrustum(frustum, chunk.box)) continue;
        // Every solid lies wholly in one chunk: an eye outside the chunk's
        // box is outside all of them and can see none of their inner sides.
        if (chunk.sides != TwoSided && eyeNearBox(chunk.box, eye)) chunk.sides = TwoSided;
        drawn += chunk.vertexCount;
        if (!ranges.empty() && ranges.back().firstVertex + ranges.back().vertexCount == chunk.firstVertex &&
            ranges.back().sides == chunk.sides && ranges.back().opaque == chunk.opaque) {
            MeshChunk& last = ranges.back();
            last.vertexCount += chunk.vertexCount;
            last.box.min = Vector3Min(last.box.min, chunk.box.min);
            last.box.max = Vector3Max(last.box.max, chunk.box.max);
        } else {
            ranges.push_back(chunk);
        }
    }
    return drawn;
}

// A point in clip space.
struct ClipPoint {
    double x, y, z, w;
};

// A convex polygon in clip space: the ground's rectangle gains at most one
// corner at each of the two planes it is cut by.
struct ClipPolygon {
    ClipPoint points[8];
    int count = 0;
};

// Keeps the part of a convex polygon where w + zSign z >= 0 (clip space:
// the near plane for zSign 1, the far plane for -1), cutting the edges that
// cross the plane.
static ClipPolygon clipPolygon(const ClipPolygon& polygon, double zSign) {
    ClipPolygon kept;
    int n = polygon.count;
    for (int i = 0; i < n; i++) {
        const ClipPoint& p = polygon.points[i];
        const ClipPoint& q = polygon.points[(i + 1) % n];
        double dp = p.w + zSign * p.z;
        double dq = q.w + zSign * q.z;
        if (dp >= 0) kept.points[kept.count++] = p;
        if ((dp >= 0) != (dq >= 0)) {
            double t = dp / (dp - dq);
            kept.points[kept.count++] = {p.x + t * (q.x - p.x), p.y + t * (q.y - p.y), p.z + t * (q.z - p.z),
                                         p.w + t * (q.w - p.w)};
        }
    }
    return kept;
}

// Where a convex polygon meets the vertical line at x: its top and bottom.
static bool columnSpan(const Vector2* polygon, int n, double x, double& top, double& bottom) {
    bool any = false;
    top = INFINITY;
    bottom = -INFINITY;
    for (int i = 0; i < n; i++) {
        Vector2 p = polygon[i], q = polygon[(i + 1) % n];
        double px = p.x, qx = q.x;
        if ((px - x) * (qx - x) > 0) continue; // the edge lies on one side
        if (px == qx) {                        // along the line itself
            top = std::min(top, (double)std::min(p.y, q.y));
            bottom = std::max(bottom, (double)std::max(p.y, q.y));
            any = true;
            continue;
        }
        double y = p.y + (x - px) / (qx - px) * (q.y - p.y);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        any = true;
    }
    return any;
}

// NOTE: the rectangle cut by the near and far planes is convex and so is its
// picture on the screen. Along a convex picture the top edge, as a function
// of the column, has its lowest point at one of the screen's sides, and the
// bottom edge its highest: two columns decide for all of them.
int skyRows(Matrix m, float width, float height, Rectangle square) {
    const int whole = (int)std::ceil(height);
    const float corners[4][2] = {{square.x, square.y},
                                 {square.x + square.width, square.y},
                                 {square.x + square.width, square.y + square.height},
                                 {square.x, square.y + square.height}};
    ClipPolygon polygon;
    for (const auto& c : corners) {
        double x = c[0], z = c[1];
        polygon.points[polygon.count++] = {m.m0 * x + m.m8 * z + m.m12, m.m1 * x + m.m9 * z + m.m13,
                                           m.m2 * x + m.m10 * z + m.m14, m.m3 * x + m.m11 * z + m.m15};
    }
    polygon = clipPolygon(polygon, 1);  // near plane
    polygon = clipPolygon(polygon, -1); // far plane
    if (polygon.count < 3) return whole;
    Vector2 picture[8];
    for (int i = 0; i < polygon.count; i++) {
        const ClipPoint& p = polygon.points[i];
        if (p.w <= 0) return whole; // cannot happen past the near plane
        picture[i] = {(float)((p.x / p.w + 1) * 0.5 * width), (float)((1 - p.y / p.w) * 0.5 * height)};
    }
    double leftTop, leftBottom, rightTop, rightBottom;
    if (!columnSpan(picture, polygon.count, 0, leftTop, leftBottom) ||
        !columnSpan(picture, polygon.count, width, rightTop, rightBottom))
        return whole;
    if (std::min(leftBottom, rightBottom) < height) return whole;
    double rows = std::ceil(std::max(leftTop, rightTop) + 2);
    return (int)std::clamp(rows, 0.0, (double)whole);
}
