// Animated structures: the cheering fans and waving flags of the
// grandstands, the start lights and the text banners, drawn every frame.
#include <cmath>

#include "base/clock.h"
#include "world/track.h"
#include "world/world.h"

#include "rlgl.h" // after raylib.h, which it must not redefine

// NOTE: each fan is two or three closed boxes wound counter-clockwise seen
// from outside; with cullFans their inner sides are left out, and only the
// faces turned towards the eye are handed to the renderer at all.
static void drawGrandstandLife(int g, float clock, bool excited, bool cullFans, Vector3 eye) {
    GrandstandFrame frame = grandstandFrame(g);
    float l = frame.length;
    rlPushMatrix();
    rlTranslatef(frame.position.x, frame.position.y, frame.position.z);
    rlRotatef(frame.yaw, 0, 1, 0);
    Vector3 standEye = eyeInDrawFrame(eye);
    auto drawFanPart = [&](Vector3 centre, Vector3 size, Color color) {
        if (cullFans)
            drawBoxFacing(centre, size, color, standEye);
        else
            drawBox(centre, size, color);
    };
    int seats = seatCount(l);
    if (cullFans) {
        rlDrawRenderBatchActive();
        rlEnableBackfaceCulling();
    }
    for (int m = 0; m < grandstandTiers; m++) {
        float h = tierHeight(m);
        float z = tierDepth(m) - 0.05f;
        for (int k = 0; k < seats; k++) {
            int n = seatNumber(g, m, k);
            if (seatKind(n) != CheeringFan) continue;
            float v = hash01((float)n);
            float x = seatX(l, k);
            float lift = cheerLift(v, clock, excited);
            drawFanPart({x, h + 0.45f + lift, z}, {0.42f, 0.55f, 0.3f}, shirtColors[n % 7]);
            drawFanPart({x, h + 0.88f + lift, z}, {0.24f, 0.26f, 0.24f}, {230, 190, 150, 255});
            if (v > 0.93f)
                drawFanPart({x + 0.2f, h + 1.2f + lift, z}, {0.06f, 0.5f, 0.06f}, teamColors[n % 4]);
        }
    }
    if (cullFans) {
        rlDrawRenderBatchActive();
        rlDisableBackfaceCulling(); // the flag is seen from both sides
    }
    rlBegin(RL_QUADS);
    for (int j = 0; j < 6; j++) {
        float x0 = 0.3f * (float)j;
        float x1 = 0.3f * (float)(j + 1);
        float z0 = flagEdgeDepth(j, clock);
        float z1 = flagEdgeDepth(j + 1, clock);
        drawQuad({x0, 8.7f, z0}, {x1, 8.7f, z1}, {x1, 9.5f, z1}, {x0, 9.5f, z0},
                 shadeColor(teamColors[g], 0.85f + 0.15f * std::sin(6.0f * clock - (float)j)));
    }
    rlEnd();
    rlPopMatrix();
}

static void drawStartLights(StartLights lights, Vector3 eye) {
    Vector3 base = Vector3Subtract(track.points[0], Vector3Scale(track.tangents[0], 0.58f));
    for (int i = 0; i < 5; i++) {
        Vector3 p = Vector3Add(base, Vector3Scale(track.normals[0], 1.1f * (float)(i - 2)));
        p.y += 6.9f;
        Color color = lights.green ? Color{60, 255, 90, 255}
                                   : (i < lights.red ? Color{255, 40, 30, 255} : Color{70, 22, 20, 255});
        drawSphereFacing(p, 0.28f, 8, 8, color, eye);
    }
}

static void drawBanners() {
    Vector3 t0 = track.tangents[0];
    Vector3 beam = track.points[0];
    beam.y += 8.2f;
    drawPanel(banners[0].texture, Vector3Subtract(beam, Vector3Scale(t0, 0.52f)), Vector3Negate(t0), 17,
              1.45f);
    drawPanel(banners[0].texture, Vector3Add(beam, Vector3Scale(t0, 0.52f)), t0, 17, 1.45f);

    Vector3 pit = Vector3Add(track.points[20], Vector3Scale(track.normals[20], 15.48f));
    pit = Vector3Subtract(pit, Vector3Scale(track.tangents[20], 4.0f));
    pit.y += 6.5f;
    drawPanel(banners[1].texture, pit, Vector3Negate(track.normals[20]), 14, 1.9f);

    int count = bannerBoardCount();
    for (int b = 0; b < count; b++) {
        BannerBoard board = bannerBoard(b);
        drawPanel(banners[2 + b % 4].texture, Vector3Add(board.centre, Vector3Scale(board.facing, 0.02f)),
                  board.facing, 6, 1.5f);
    }
}

void drawStructureAnimations(const Frustum& view, Vector3 eye, const OcclusionView& occlusion,
                             const WorldScene& scene) {
    bool excited = scene.excited;
    beginPlainParts(true); // fans, flags and lights are opaque; the banners are textured
    for (int g = 0; g < grandstandCount; g++) {
        // Hundreds of fans: a stand out of view, or wholly behind an
        // occluder, is not handed to the renderer.
        const BoundingBox& box = worldModels.standLifeBoxes[g];
        if (boxInFrustum(view, box) && !hiddenByOccluders(occlusion, box))
            drawGrandstandLife(g, appClock, excited, !eyeNearBox(box, eye), eye);
    }
    drawStartLights(scene.lights, eye);
    endPlainParts();
    drawBanners();
}
