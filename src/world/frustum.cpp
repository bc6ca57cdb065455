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

// Whether every triangle of the chunk turns its outer side the same way
// (to a ten-thousandth), and how far along that way its nearest plane lies.
static void markOneWay(const MeshBuilder& builder, MeshChunk& chunk) {
    Vector3 outward = {};
    float nearest = INFINITY;
    for (int i = chunk.firstVertex; i < chunk.firstVertex + chunk.vertexCount; i += 3) {
        Vector3 a = builderVertex(builder, i), b = builderVertex(builder, i + 1),
                c = builderVertex(builder, i + 2);
        Vector3 n = Vector3Normalize(Vector3CrossProduct(Vector3Subtract(b, a), Vector3Subtract(c, a)));
        if (chunk.sides == OutwardCw) n = Vector3Negate(n);
        if (i == chunk.firstVertex)
            outward = n;
        else if (Vector3Distance(n, outward) > 1e-4f)
            return;
        for (const Vector3& p : {a, b, c}) nearest = std::min(nearest, Vector3DotProduct(outward, p));
    }
    chunk.oneWay = true;
    chunk.outward = outward;
    chunk.nearestPlane = nearest;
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
        if (chunk.opaque && chunk.sides != TwoSided) markOneWay(builder, chunk);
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
                  std::vector<MeshChunk>& ranges, const OcclusionView* occlusion) {
    ranges.clear();
    int drawn = 0;
    for (MeshChunk chunk : chunks) {
        if (!boxInFrustum(frustum, chunk.box)) continue;
        if (occlusion && hiddenByOccluders(*occlusion, chunk.box)) continue;
        // Every solid lies wholly in one chunk: an eye outside the chunk's
        // box is outside all of them and can see none of their inner sides.
        if (chunk.sides != TwoSided && eyeNearBox(chunk.box, eye)) chunk.sides = TwoSided;
        // NOTE: a thousandth of a unit behind the nearest plane at least:
        // a face nearly edge-on may still turn a pixel's worth towards the
        // eye once rounded.
        if (chunk.oneWay && chunk.sides != TwoSided &&
            Vector3DotProduct(chunk.outward, eye) < chunk.nearestPlane - 1e-3f)
            continue;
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

// ---------------------------------------------------------------------------
// Occlusion: what lies wholly behind a large opaque box
// ---------------------------------------------------------------------------

// NOTE: the margins are far wider than what they guard against. A pixel is
// painted when its centre is covered, and the rasterizer moves a corner by
// far less than a pixel: when the box's rectangle on the screen lies inside
// the outline shrunk by two pixels, every pixel the box could paint is one
// the occluder paints. The depth buffer keeps 24 bits of 1 - near / w
// (near 0.05): a box one percent (and 5 cm) farther than the occluder's
// farthest corner, and at least 16 steps of the buffer, never ties with it.
static constexpr float outlineMargin = 2.0f;
static constexpr float depthFactor = 1.01f;
static constexpr float depthMargin = 0.05f;
static constexpr float inverseDepthGap = 16.0f / 16777216.0f / 0.05f;
// Corners closer to the eye than this are too close to trust.
static constexpr float nearestW = 0.5f;

bool occludes(Vector3 size, Color color) {
    float sides[3] = {std::fabs(size.x), std::fabs(size.y), std::fabs(size.z)};
    std::sort(sides, sides + 3);
    // The two larger sides make the face it hides things with.
    return color.a == 255 && sides[0] > 0 && sides[1] >= 1.5f;
}

static Vector4 toClip(Matrix m, Vector3 p) {
    return {m.m0 * p.x + m.m4 * p.y + m.m8 * p.z + m.m12, m.m1 * p.x + m.m5 * p.y + m.m9 * p.z + m.m13,
            m.m2 * p.x + m.m6 * p.y + m.m10 * p.z + m.m14, m.m3 * p.x + m.m7 * p.y + m.m11 * p.z + m.m15};
}

// Eight corners to pixels: false when one lies too close to the eye (or
// behind it), where the picture of the box is not their hull.
static bool toScreen(const OcclusionView& view, const Vector3 corners[8], Vector2 screen[8], float& nearest,
                     float& farthest) {
    nearest = INFINITY;
    farthest = 0;
    for (int i = 0; i < 8; i++) {
        Vector4 c = toClip(view.viewProjection, corners[i]);
        if (!(c.w >= nearestW)) return false;
        screen[i] = {(c.x / c.w * 0.5f + 0.5f) * view.width, (c.y / c.w * 0.5f + 0.5f) * view.height};
        nearest = std::min(nearest, c.w);
        farthest = std::max(farthest, c.w);
    }
    return true;
}

static float cross(Vector2 o, Vector2 a, Vector2 b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The convex hull of eight points, counter-clockwise (Andrew's monotone
// chain); returns the number of its corners.
static int convexHull(Vector2 points[8], Vector2 hull[8]) {
    std::sort(points, points + 8,
              [](Vector2 a, Vector2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    Vector2 chain[16];
    int k = 0;
    for (int i = 0; i < 8; i++) {
        while (k >= 2 && cross(chain[k - 2], chain[k - 1], points[i]) <= 0) k--;
        chain[k++] = points[i];
    }
    for (int i = 6, lower = k + 1; i >= 0; i--) {
        while (k >= lower && cross(chain[k - 2], chain[k - 1], points[i]) <= 0) k--;
        chain[k++] = points[i];
    }
    int count = std::min(k - 1, 8);
    for (int i = 0; i < count; i++) hull[i] = chain[i];
    return count;
}

void prepareOcclusion(OcclusionView& view, const std::vector<Occluder>& occluders, Matrix viewProjection,
                      float width, float height) {
    view.viewProjection = viewProjection;
    view.width = width;
    view.height = height;
    view.count = 0;
    for (const Occluder& o : occluders) {
        Vector2 screen[8];
        float nearest, farthest;
        if (!toScreen(view, o.corners, screen, nearest, farthest)) continue;
        ScreenOccluder s;
        s.count = convexHull(screen, s.outline);
        if (s.count < 3) continue;
        s.farthest = farthest;
        // The outline's area, and whether any of it lies on the screen.
        float minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
        for (int i = 0; i < s.count; i++) {
            Vector2 a = s.outline[i], b = s.outline[(i + 1) % s.count];
            s.edgeLength[i] = std::hypot(b.x - a.x, b.y - a.y);
            s.area += 0.5f * (a.x * b.y - b.x * a.y);
            minX = std::min(minX, a.x);
            maxX = std::max(maxX, a.x);
            minY = std::min(minY, a.y);
            maxY = std::max(maxY, a.y);
        }
        if (maxX < 0 || minX > width || maxY < 0 || minY > height || s.area < 64.0f) continue;
        // Keep the largest: insert in order, the smallest falls off the end.
        int at = view.count;
        while (at > 0 && view.occluders[at - 1].area < s.area) at--;
        if (at >= maxScreenOccluders) continue;
        int last = std::min(view.count, maxScreenOccluders - 1);
        for (int i = last; i > at; i--) view.occluders[i] = view.occluders[i - 1];
        view.occluders[at] = s;
        view.count = std::min(view.count + 1, maxScreenOccluders);
    }
}

// Whether the point lies inside the convex outline, at least margin from
// each of its edges.
static bool insideOutline(const ScreenOccluder& o, Vector2 p, float margin) {
    for (int i = 0; i < o.count; i++) {
        if (cross(o.outline[i], o.outline[(i + 1) % o.count], p) < margin * o.edgeLength[i]) return false;
    }
    return true;
}

bool hiddenByOccluders(const OcclusionView& view, BoundingBox box) {
    if (view.count == 0) return false;
    Vector3 corners[8];
    for (int i = 0; i < 8; i++) {
        corners[i] = {(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                      (i & 4) ? box.max.z : box.min.z};
    }
    Vector2 screen[8];
    float nearest, farthest;
    if (!toScreen(view, corners, screen, nearest, farthest)) return false;
    float minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
    for (Vector2 p : screen) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const Vector2 rect[4] = {{minX, minY}, {maxX, minY}, {maxX, maxY}, {minX, maxY}};
    for (int k = 0; k < view.count; k++) {
        const ScreenOccluder& o = view.occluders[k];
        if (nearest <= o.farthest * depthFactor + depthMargin ||
            1 / o.farthest - 1 / nearest < inverseDepthGap)
            continue;
        bool inside = true;
        for (Vector2 p : rect) inside = inside && insideOutline(o, p, outlineMargin);
        if (inside) return true;
    }
    return false;
}
