// The immediate-mode 3D primitives drawn through the library's batch: a
// shaded box, a quad inside an open quads block and a textured panel.
#include <cmath>

#include "world/world.h"

#include "rlgl.h" // after raylib.h, which it must not redefine

void drawBox(Vector3 centre, Vector3 size, Color color, bool unlit) {
    drawBoxFaces(centre, size, color, 63, unlit);
}

void drawBoxFaces(Vector3 centre, Vector3 size, Color color, int faces, bool unlit) {
    rlBegin(RL_QUADS);
    for (int face = 0; face < 6; face++) {
        if (!(faces & (1 << face))) continue;
        Vector3 q[4];
        boxFaceCorners(centre, size, face, q);
        drawQuad(q[0], q[1], q[2], q[3], unlit ? color : shadeColor(color, boxFaceShade[face]));
    }
    rlEnd();
}

Vector3 eyeInDrawFrame(Vector3 eye) {
    return Vector3Transform(eye, MatrixInvert(rlGetMatrixTransform()));
}

void drawBoxFacing(Vector3 centre, Vector3 size, Color color, Vector3 eye, bool unlit) {
    // A thousandth of a unit of margin: an eye carried into the box's frame
    // is rounded, and a face drawn edge-on costs nothing.
    drawBoxFaces(centre, size, color, boxFacesSeen(centre, size, eye, 1e-3f), unlit);
}

static void addTriangleToBatch(Vector3 a, Vector3 b, Vector3 c) {
    rlVertex3f(a.x, a.y, a.z);
    rlVertex3f(b.x, b.y, b.z);
    rlVertex3f(c.x, c.y, c.z);
}

void drawCylinderFacing(Vector3 start, Vector3 end, float startRadius, float endRadius, int sides,
                        Color color, Vector3 eye) {
    // NOTE: the corners are worked out exactly as the library's
    // DrawCylinderEx works them out, so that the triangles kept cover the
    // same pixels as there.
    if (sides < 3) sides = 3;
    Vector3 direction = Vector3Subtract(end, start);
    if (direction.x == 0 && direction.y == 0 && direction.z == 0) return;
    Vector3 b1 = Vector3Normalize(Vector3Perpendicular(direction));
    Vector3 b2 = Vector3Normalize(Vector3CrossProduct(b1, direction));
    float baseAngle = (2.0f * PI) / (float)sides;
    auto ringCorner = [&](Vector3 centre, float radius, int i) {
        float s = std::sin(baseAngle * (float)i) * radius;
        float c = std::cos(baseAngle * (float)i) * radius;
        return Vector3{centre.x + s * b1.x + c * b2.x, centre.y + s * b1.y + c * b2.y,
                       centre.z + s * b1.z + c * b2.z};
    };
    auto triangle = [&](Vector3 a, Vector3 b, Vector3 c) {
        if (triangleFacesEye(a, b, c, eye)) addTriangleToBatch(a, b, c);
    };
    rlBegin(RL_TRIANGLES);
    rlColor4ub(color.r, color.g, color.b, color.a);
    for (int i = 0; i < sides; i++) {
        Vector3 w1 = ringCorner(start, startRadius, i);
        Vector3 w2 = ringCorner(start, startRadius, i + 1);
        Vector3 w3 = ringCorner(end, endRadius, i);
        Vector3 w4 = ringCorner(end, endRadius, i + 1);
        if (startRadius > 0) triangle(start, w2, w1);
        triangle(w1, w2, w3);
        triangle(w2, w4, w3);
        if (endRadius > 0) triangle(end, w3, w4);
    }
    rlEnd();
}

void drawSphereFacing(Vector3 centre, float radius, int rings, int slices, Color color, Vector3 eye) {
    // NOTE: the corners are those of the library's DrawSphereEx, worked out
    // the same way and moved by the same transform, so that the triangles
    // kept cover the same pixels as there.
    Vector3 eyeOnUnit = Vector3Scale(Vector3Subtract(eye, centre), 1.0f / radius);
    bool inside = Vector3Length(eyeOnUnit) < 1.01f; // every triangle is seen from there
    rlPushMatrix();
    rlTranslatef(centre.x, centre.y, centre.z);
    rlScalef(radius, radius, radius);
    rlBegin(RL_TRIANGLES);
    rlColor4ub(color.r, color.g, color.b, color.a);
    float ringAngle = DEG2RAD * (180.0f / (float)(rings + 1));
    float sliceAngle = DEG2RAD * (360.0f / (float)slices);
    float cosRing = std::cos(ringAngle), sinRing = std::sin(ringAngle);
    float cosSlice = std::cos(sliceAngle), sinSlice = std::sin(sliceAngle);
    Vector3 v[4] = {};
    v[2] = {0, 1, 0};
    v[3] = {sinRing, cosRing, 0};
    auto triangle = [&](Vector3 a, Vector3 b, Vector3 c) {
        if (inside || triangleFacesEye(a, b, c, eyeOnUnit)) addTriangleToBatch(a, b, c);
    };
    for (int i = 0; i < rings + 1; i++) {
        for (int j = 0; j < slices; j++) {
            v[0] = v[2];
            v[1] = v[3];
            v[2] = {cosSlice * v[2].x - sinSlice * v[2].z, v[2].y, sinSlice * v[2].x + cosSlice * v[2].z};
            v[3] = {cosSlice * v[3].x - sinSlice * v[3].z, v[3].y, sinSlice * v[3].x + cosSlice * v[3].z};
            triangle(v[0], v[3], v[1]);
            triangle(v[0], v[2], v[3]);
        }
        v[2] = v[3];
        v[3] = {cosRing * v[3].x + sinRing * v[3].y, -sinRing * v[3].x + cosRing * v[3].y, v[3].z};
    }
    rlEnd();
    rlPopMatrix();
}

void drawQuad(Vector3 a, Vector3 b, Vector3 c, Vector3 d, Color color) {
    rlColor4ub(color.r, color.g, color.b, color.a);
    rlVertex3f(a.x, a.y, a.z);
    rlVertex3f(b.x, b.y, b.z);
    rlVertex3f(c.x, c.y, c.z);
    rlVertex3f(d.x, d.y, d.z);
}

void drawPanel(Texture2D texture, Vector3 centre, Vector3 facing, float width, float height) {
    Vector3 up = std::fabs(facing.y) > 0.5f ? Vector3{0, 0, -1} : Vector3{0, 1, 0};
    Vector3 right = Vector3Scale(Vector3CrossProduct(up, facing), width / 2.0f);
    Vector3 halfUp = Vector3Scale(up, height / 2.0f);
    Vector3 corners[4] = {
        Vector3Subtract(Vector3Subtract(centre, right), halfUp),
        Vector3Subtract(Vector3Add(centre, right), halfUp),
        Vector3Add(Vector3Add(centre, right), halfUp),
        Vector3Add(Vector3Subtract(centre, right), halfUp),
    };
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    rlSetTexture(texture.id);
    rlBegin(RL_QUADS);
    rlColor4ub(255, 255, 255, 255);
    for (int k = 0; k < 4; k++) {
        rlTexCoord2f(uv[k][0], uv[k][1]);
        rlVertex3f(corners[k].x, corners[k].y, corners[k].z);
    }
    rlEnd();
    // NOTE: rlSetTexture(0) only resets the texture of the next draw call; a
    // following quads block would join this one and sample the banner. The
    // default texture id closes the textured call at once.
    rlSetTexture(rlGetTextureIdDefault());
}
