// Cars: every car of the scene as the same small sports car in its own colour,
// rebuilt each frame from boxes and cylinders, leaning into corners, with
// rolling and steering wheels and tail lights that brighten on braking; and
// the ghost of the record as the same car, pale and see-through.
#include "world/world.h"

#include "rlgl.h" // after raylib.h, which it must not redefine

static const Color dark = {28, 30, 36, 255};
static const Color glass = {105, 155, 205, 255};
static const Color headlight = {255, 250, 215, 255};
static const Color brakeLight = {255, 40, 30, 255};
static const Color tailLight = {140, 20, 20, 255};
static const Color chrome = {200, 205, 215, 255};
static const Color rim = {160, 164, 172, 255};

// How a car's colours are painted: as they are, or as the ghost's.
using Paint = Color (*)(Color);

// While a solid car the eye is well outside of is drawn, the eye in the
// world: each part then hands the renderer only the faces turned towards
// it, which are all the renderer would keep of a closed part.
static bool facingOnly = false;
static Vector3 facingEye = {};

static void drawPart(Vector3 centre, Vector3 size, Color color, bool unlit = false) {
    if (facingOnly)
        drawBoxFacing(centre, size, color, eyeInDrawFrame(facingEye), unlit);
    else
        drawBox(centre, size, color, unlit);
}

static void drawRound(Vector3 start, Vector3 end, float radius, int sides, Color color) {
    if (facingOnly)
        drawCylinderFacing(start, end, radius, radius, sides, color, eyeInDrawFrame(facingEye));
    else
        DrawCylinderEx(start, end, radius, radius, sides, color);
}

static Color solid(Color c) {
    return c;
}

// Two thirds of the way to white, and mostly see-through.
static Color ghostly(Color c) {
    auto pale = [](unsigned char v) { return (unsigned char)(v + (255 - v) * 2 / 3); };
    return {pale(c.r), pale(c.g), pale(c.b), 110};
}

static void drawTiltedGlass(Vector3 at, float angle, Vector3 size, Paint paint) {
    rlPushMatrix();
    rlTranslatef(at.x, at.y, at.z);
    rlRotatef(angle, 1, 0, 0);
    drawPart({0, 0, 0}, size, paint(glass));
    rlPopMatrix();
}

static void drawWheel(float q, float r, const CarPose& car, Paint paint) {
    rlPushMatrix();
    rlTranslatef(0.86f * q, 0.4f, 1.25f * r);
    if (r < 0) rlRotatef(car.steer * 25.0f, 0, 1, 0);
    rlRotatef(-car.wheelAngle * RAD2DEG, 1, 0, 0);
    drawRound({-0.17f, 0, 0}, {0.17f, 0, 0}, 0.4f, 16, paint(dark));
    drawRound({0.17f * q, 0, 0}, {0.18f * q, 0, 0}, 0.27f, 16, paint(rim));
    for (int j = 0; j < 5; j++) {
        rlPushMatrix();
        rlRotatef(72.0f * (float)j, 1, 0, 0);
        drawPart({0.185f * q, 0.13f, 0}, {0.02f, 0.25f, 0.07f}, paint(chrome));
        rlPopMatrix();
    }
    drawRound({0.18f * q, 0, 0}, {0.2f * q, 0, 0}, 0.07f, 8, paint(dark));
    rlPopMatrix();
}

static void drawCarShape(const CarPose& car, Paint paint) {
    Color c = car.color;
    c.a = 255;
    Color accent = carAccent(c);

    rlPushMatrix();
    rlTranslatef(car.position.x, car.position.y, car.position.z);
    rlRotatef(car.heading * RAD2DEG, 0, 1, 0);
    rlRotatef(carLean(car.speed, car.steer), 0, 0, 1);

    drawPart({0, 0.32f, 0}, {1.84f, 0.22f, 4.0f}, paint(dark));
    drawPart({0, 0.62f, 0}, {1.9f, 0.42f, 3.96f}, paint(c));
    drawPart({0, 0.36f, -2.02f}, {1.8f, 0.2f, 0.12f}, paint(dark));
    drawPart({0, 0.36f, 2.02f}, {1.8f, 0.2f, 0.12f}, paint(dark));
    drawPart({0, 0.27f, -2.1f}, {1.7f, 0.05f, 0.25f}, paint(dark));
    drawPart({0, 1.08f, 0.2f}, {1.54f, 0.5f, 1.6f}, paint(glass));
    drawPart({0, 1.36f, 0.22f}, {1.6f, 0.07f, 1.55f}, paint(c));
    for (float x : {-0.775f, 0.775f}) {
        drawPart({x, 1.08f, -0.58f}, {0.06f, 0.52f, 0.1f}, paint(c));
        drawPart({x, 1.08f, 0.22f}, {0.05f, 0.52f, 0.08f}, paint(c));
        drawPart({x, 1.08f, 0.98f}, {0.06f, 0.52f, 0.12f}, paint(c));
    }

    drawTiltedGlass({0, 1.08f, -0.86f}, -41.0f, {1.5f, 0.04f, 0.78f}, paint);
    drawTiltedGlass({0, 1.08f, 1.26f}, 48.0f, {1.5f, 0.04f, 0.72f}, paint);

    for (float q : {-1.0f, 1.0f}) {
        drawPart({0.6f * q, 1.0f, 1.8f}, {0.08f, 0.36f, 0.14f}, paint(dark));
        drawPart({0.96f * q, 1.17f, 1.84f}, {0.04f, 0.22f, 0.46f}, paint(dark));
    }
    drawPart({0, 1.21f, 1.84f}, {1.9f, 0.06f, 0.42f}, paint(c));
    drawPart({0, 0.52f, -2.0f}, {0.9f, 0.18f, 0.04f}, paint(dark));

    for (float q : {-1.0f, 1.0f}) {
        drawPart({q, 1.0f, -0.5f}, {0.16f, 0.06f, 0.06f}, paint(dark));
        drawPart({1.08f * q, 1.04f, -0.5f}, {0.08f, 0.14f, 0.18f}, paint(c));
        drawPart({0.62f * q, 0.7f, -1.99f}, {0.44f, 0.14f, 0.06f}, paint(headlight), true);
        if (car.slowing) {
            drawPart({0.62f * q, 0.7f, 1.99f}, {0.46f, 0.12f, 0.06f}, paint(brakeLight), true);
        } else {
            drawPart({0.62f * q, 0.7f, 1.99f}, {0.46f, 0.12f, 0.06f}, paint(tailLight));
        }
        drawRound({0.45f * q, 0.3f, 1.95f}, {0.45f * q, 0.3f, 2.14f}, 0.07f, 8, paint(chrome));
    }

    drawPart({0, 0.5f, 2.02f}, {0.52f, 0.14f, 0.03f}, paint(accent));

    for (float q : {-1.0f, 1.0f}) {
        drawPart({0.22f * q, 0.835f, -1.45f}, {0.16f, 0.01f, 1.1f}, paint(accent));
        drawPart({0.22f * q, 1.4f, 0.22f}, {0.16f, 0.01f, 1.5f}, paint(accent));
        drawPart({0.22f * q, 0.835f, 1.5f}, {0.16f, 0.01f, 0.9f}, paint(accent));
        drawPart({0.955f * q, 0.64f, 0.2f}, {0.02f, 0.32f, 0.46f}, paint(accent));
        drawPart({0.962f * q, 0.64f, 0.2f}, {0.02f, 0.2f, 0.07f}, paint(dark));
    }

    for (float q : {-1.0f, 1.0f}) {
        for (float r : {-1.0f, 1.0f}) drawWheel(q, r, car, paint);
    }

    rlPopMatrix();
}

void drawCar(const CarPose& car) {
    drawCarShape(car, solid);
}

// NOTE: drawn after everything else, without writing depth, so the scene
// and the player's car show through it wherever it stands.
void drawGhostCar(const CarPose& ghost) {
    rlDrawRenderBatchActive();
    rlDisableDepthMask();
    drawCarShape(ghost, ghostly);
    rlDrawRenderBatchActive();
    rlEnableDepthMask();
}

// NOTE: every part of a car is a closed box or cylinder wound
// counter-clockwise seen from outside, so a car the eye is well outside of
// is drawn without the inner sides of its parts; a car close to the eye
// (the hood camera's own) keeps both sides.
void drawCars(const Frustum& view, Vector3 eye, const WorldScene& scene) {
    for (int i = 0; i < scene.carCount; i++) {
        const CarPose& car = scene.cars[i];
        if (!carFarFromEye(car.position, eye)) drawCar(car);
    }
    rlDrawRenderBatchActive();
    rlEnableBackfaceCulling();
    facingOnly = true;
    facingEye = eye;
    for (int i = 0; i < scene.carCount; i++) {
        const CarPose& car = scene.cars[i];
        if (carFarFromEye(car.position, eye) && carInView(view, car.position)) drawCar(car);
    }
    facingOnly = false;
    rlDrawRenderBatchActive();
    rlDisableBackfaceCulling();
}
