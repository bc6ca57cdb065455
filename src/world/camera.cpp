// Cameras: the maths of the follow camera and the menu backdrop orbit; none
// of it needs a window.
#include <algorithm>
#include <cmath>

#include "base/profile.h"
#include "raymath.h"
#include "world/camera.h"
#include "world/track.h"

// Computes camera positions from plain numbers: a yaw that trails a car's heading, eye and target
// points placed around the car along that yaw, and an orbit driven by a clock. Only the orbit
// reads shared state, the current track, which must already have its first point and tangent.
Camera3D perspectiveCamera(Vector3 position, Vector3 target, float fovy) {
    Camera3D camera = {};
    camera.position = position;
    camera.target = target;
    camera.up = {0, 1, 0};
    camera.fovy = fovy;
    camera.projection = CAMERA_PERSPECTIVE;
    return camera;
}

float wrapAngle(float angle) {
    while (angle > PI) angle -= 2.0f * PI;
    while (angle < -PI) angle += 2.0f * PI;
    return angle;
}

float yawRate(int mode) {
    return mode == Hood ? 9.0f : 5.0f;
}

float smoothYaw(float yaw, float heading, int mode, float dt) {
    // From yaw 3 to heading -3 the raw gap of -6 wraps to about 0.28.
    float gap = wrapAngle(heading - yaw);
    // The cap stops a long frame from overshooting: rate 5 with dt 0.3 would close 1.5 gaps.
    return yaw + std::min(yawRate(mode) * dt, 1.0f) * gap;
}

CameraPose followCameraPose(Vector3 p, float yaw, int mode) {
    // Yaw 0 looks along -z; negative distances below lie behind the car.
    Vector3 f = {-std::sin(yaw), 0, -std::cos(yaw)};
    auto along = [&](float ahead, float up) {
        return Vector3{p.x + ahead * f.x, p.y + up, p.z + ahead * f.z};
    };
    switch (mode) {
    case Top: return {along(-16, 10), along(6, 0.5f)};
    case Hood: return {along(0.9f, 1.62f), along(25, 1)};
    default: return {along(-8, 3.1f), along(4, 1.1f)};
    }
}

Camera3D menuBackdropCamera(float clock) {
    Vector3 centre = Vector3Subtract(track.points[0], Vector3Scale(track.tangents[0], 10.0f));
    Vector3 position = {centre.x + 22.0f * std::cos(0.12f * clock),
                        centre.y + 7.0f + 2.0f * std::sin(0.2f * clock),
                        centre.z + 22.0f * std::sin(0.12f * clock)};
    return perspectiveCamera(position, {centre.x, centre.y + 1.0f, centre.z}, 55.0f);
}
