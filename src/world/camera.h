// Cameras: the follow camera of a race with its smoothed heading, the
// camera a race frame is drawn with (results orbit, error shake, speed
// field of view), the paused scene and the orbit of the menu backdrop.
#pragma once

#include "raylib.h"
#include "race/race.h"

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

// Updates race.camera for a racer with the mode of the settings.
void updateRaceCamera(int racerIndex, float dt);

// The next update snaps the smoothed yaw to the followed car.
void restartYawSmoothing();

// The camera of a race frame: the orbit round racer 0 in the results view,
// else the follow camera with the error shake; the view widens with racer
// 0's speed.
Camera3D raceViewCamera(const RaceSession& session, int mode, float clock);

// The frozen race scene behind the settings opened from a paused race.
Camera3D pausedViewCamera(const RaceSession& session);

// The camera circling over the starting grid of the current track.
Camera3D menuBackdropCamera(float clock);
