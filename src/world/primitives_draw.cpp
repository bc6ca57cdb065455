// The immediate-mode 3D primitives drawn through the library's batch: a
// shaded box, a quad inside an open quads block and a textured panel.
#include <cmath>

#include "world/world.h"

#include "rlgl.h" // after raylib.h, which it must not redefine

void drawBox(Vector3 centre, Vector3 size, Color color, bool unlit) {
    rlBegin(RL_QUADS);
    for (int face = 0; face < 6; face++) {
        Vector3 q[4];
        boxFaceCorners(centre, size, face, q);
        drawQuad(q[0], q[1], q[2], q[3], unlit ? color : shadeColor(color, boxFaceShade[face]));
    }
    rlEnd();
}

void drawBoxFaces(Vector3 centre, Vector3 size, Color color, int faces) {
    rlBegin(RL_QUADS);
    for (int face = 0; face < 6; face++) {
        if (!(faces & (1 << face))) continue;
        Vector3 q[4];
        boxFaceCorners(centre, size, face, q);
        drawQuad(q[0], q[1], q[2], q[3], color);
    }
    rlEnd();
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
