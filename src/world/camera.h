// Cameras: the pure maths of the race's follow camera with its smoothed
// heading, and the orbit of the menu backdrop.
#pragma once

#include "raylib.h"

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

struct CameraPose {
    Vector3 position; // eye point
    Vector3 target;   // look-at point
};

// ---------------------------------------------------------------------------
// Functions
// ---------------------------------------------------------------------------

// An angle brought into [-pi, pi] by whole turns.
float wrapAngle(float angle);

// Turning rate of the smoothed yaw per second for a RaceCameraMode.
float yawRate(int mode);

// The smoothed yaw after dt: it closes min(rate * dt, 1) of the gap to the
// heading, turning the short way.
float smoothYaw(float yaw, float heading, int mode, float dt);

// Eye and target of the follow camera for a car at p, looking along yaw.
CameraPose followCameraPose(Vector3 p, float yaw, int mode);

// A perspective camera with y up.
Camera3D perspectiveCamera(Vector3 position, Vector3 target, float fovy);

// The camera circling over the starting grid of the current track.
Camera3D menuBackdropCamera(float clock);
