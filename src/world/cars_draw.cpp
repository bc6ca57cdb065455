// Cars: every active racer as the same small sports car in its own colour,
// rebuilt each frame from boxes and cylinders, leaning into corners, with
// rolling and steering wheels and tail lights that brighten on braking.
#include "world/world.h"

#include "rlgl.h" // after raylib.h, which it must not redefine

static const Color dark = {28, 30, 36, 255};
static const Color glass = {105, 155, 205, 255};
static const Color headlight = {255, 250, 215, 255};
static const Color brakeLight = {255, 40, 30, 255};
static const Color tailLight = {140, 20, 20, 255};
static const Color chrome = {200, 205, 215, 255};
static const Color rim = {160, 164, 172, 255};

static void drawTiltedGlass(Vector3 at, float angle, Vector3 size) {
    rlPushMatrix();
    rlTranslatef(at.x, at.y, at.z);
    rlRotatef(angle, 1, 0, 0);
    drawBox({0, 0, 0}, size, glass);
    rlPopMatrix();
}

static void drawWheel(float q, float r, const Racer& racer) {
    rlPushMatrix();
    rlTranslatef(0.86f * q, 0.4f, 1.25f * r);
    if (r < 0) rlRotatef(racer.steer * 25.0f, 0, 1, 0);
    rlRotatef(-racer.wheelAngle * RAD2DEG, 1, 0, 0);
    DrawCylinderEx({-0.17f, 0, 0}, {0.17f, 0, 0}, 0.4f, 0.4f, 16, dark);
    DrawCylinderEx({0.17f * q, 0, 0}, {0.18f * q, 0, 0}, 0.27f, 0.27f, 16, rim);
    for (int j = 0; j < 5; j++) {
        rlPushMatrix();
        rlRotatef(72.0f * (float)j, 1, 0, 0);
        drawBox({0.185f * q, 0.13f, 0}, {0.02f, 0.25f, 0.07f}, chrome);
        rlPopMatrix();
    }
    DrawCylinderEx({0.18f * q, 0, 0}, {0.2f * q, 0, 0}, 0.07f, 0.07f, 8, dark);
    rlPopMatrix();
}

void drawCar(const Racer& racer) {
    Color c = racer.color;
    c.a = 255;
    Color accent = carAccent(c);

    rlPushMatrix();
    rlTranslatef(racer.position.x, racer.position.y, racer.position.z);
    rlRotatef(racer.heading * RAD2DEG, 0, 1, 0);
    rlRotatef(carLean(racer.speed, racer.steer), 0, 0, 1);

    drawBox({0, 0.32f, 0}, {1.84f, 0.22f, 4.0f}, dark);
    drawBox({0, 0.62f, 0}, {1.9f, 0.42f, 3.96f}, c);
    drawBox({0, 0.36f, -2.02f}, {1.8f, 0.2f, 0.12f}, dark);
    drawBox({0, 0.36f, 2.02f}, {1.8f, 0.2f, 0.12f}, dark);
    drawBox({0, 0.27f, -2.1f}, {1.7f, 0.05f, 0.25f}, dark);
    drawBox({0, 1.08f, 0.2f}, {1.54f, 0.5f, 1.6f}, glass);
    drawBox({0, 1.36f, 0.22f}, {1.6f, 0.07f, 1.55f}, c);
    for (float x : {-0.775f, 0.775f}) {
        drawBox({x, 1.08f, -0.58f}, {0.06f, 0.52f, 0.1f}, c);
        drawBox({x, 1.08f, 0.22f}, {0.05f, 0.52f, 0.08f}, c);
        drawBox({x, 1.08f, 0.98f}, {0.06f, 0.52f, 0.12f}, c);
    }

    drawTiltedGlass({0, 1.08f, -0.86f}, -41.0f, {1.5f, 0.04f, 0.78f});
    drawTiltedGlass({0, 1.08f, 1.26f}, 48.0f, {1.5f, 0.04f, 0.72f});

    for (float q : {-1.0f, 1.0f}) {
        drawBox({0.6f * q, 1.0f, 1.8f}, {0.08f, 0.36f, 0.14f}, dark);
        drawBox({0.96f * q, 1.17f, 1.84f}, {0.04f, 0.22f, 0.46f}, dark);
    }
    drawBox({0, 1.21f, 1.84f}, {1.9f, 0.06f, 0.42f}, c);
    drawBox({0, 0.52f, -2.0f}, {0.9f, 0.18f, 0.04f}, dark);

    for (float q : {-1.0f, 1.0f}) {
        drawBox({q, 1.0f, -0.5f}, {0.16f, 0.06f, 0.06f}, dark);
        drawBox({1.08f * q, 1.04f, -0.5f}, {0.08f, 0.14f, 0.18f}, c);
        drawBox({0.62f * q, 0.7f, -1.99f}, {0.44f, 0.14f, 0.06f}, headlight, true);
        if (racer.slowing) {
            drawBox({0.62f * q, 0.7f, 1.99f}, {0.46f, 0.12f, 0.06f}, brakeLight, true);
        } else {
            drawBox({0.62f * q, 0.7f, 1.99f}, {0.46f, 0.12f, 0.06f}, tailLight);
        }
        DrawCylinderEx({0.45f * q, 0.3f, 1.95f}, {0.45f * q, 0.3f, 2.14f}, 0.07f, 0.07f, 8, chrome);
    }

    drawBox({0, 0.5f, 2.02f}, {0.52f, 0.14f, 0.03f}, accent);

    for (float q : {-1.0f, 1.0f}) {
        drawBox({0.22f * q, 0.835f, -1.45f}, {0.16f, 0.01f, 1.1f}, accent);
        drawBox({0.22f * q, 1.4f, 0.22f}, {0.16f, 0.01f, 1.5f}, accent);
        drawBox({0.22f * q, 0.835f, 1.5f}, {0.16f, 0.01f, 0.9f}, accent);
        drawBox({0.955f * q, 0.64f, 0.2f}, {0.02f, 0.32f, 0.46f}, accent);
        drawBox({0.962f * q, 0.64f, 0.2f}, {0.02f, 0.2f, 0.07f}, dark);
    }

    for (float q : {-1.0f, 1.0f}) {
        for (float r : {-1.0f, 1.0f}) drawWheel(q, r, racer);
    }

    rlPopMatrix();
}

void drawCars() {
    for (const Racer& r : race.racers) {
        if (r.active) drawCar(r);
    }
}
