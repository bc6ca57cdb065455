// The race as the world shows it: the scene of cars, ghost, start lights
// and fans drawn each frame, the idle race of the menu backdrop, and the
// cameras a race frame is drawn with; none of it needs a window.
#include <algorithm>
#include <cmath>

#include "base/profile.h"
#include "race/ghost.h"
#include "race/race.h"
#include "raymath.h"
#include "world/camera.h"
#include "world/track.h"

// ---------------------------------------------------------------------------
// The scene
// ---------------------------------------------------------------------------

static_assert(maxRacers <= maxSceneCars, "every racer has a car in the scene");

static CarPose carPose(const Racer& r) {
    CarPose pose;
    pose.position = r.position;
    pose.heading = r.heading;
    pose.steer = r.steer;
    pose.wheelAngle = r.wheelAngle;
    pose.speed = r.speed;
    pose.slowing = r.slowing;
    pose.color = r.color;
    return pose;
}

// The go banner is tested before the phase, so the go state shows for as long as its timer runs,
// whatever phase the race is in by then.
StartLights startLightState(const RaceSession& session) {
    if (session.goBannerTimer > 0) return {0, true};
    if (session.phase != Countdown) return {0, false};
    // One more light every 0.6 s of countdown: 3.0 left gives 1, 2.0 gives 2 (1.67 cut to 1, plus
    // 1), 0.5 gives 5. At exactly 0 the sum is 6, hence the cap below.
    int lit = (int)((3.0f - session.countdown) * 5.0f / 3.0f) + 1;
    return {lit < 5 ? lit : 5, false};
}

WorldScene raceScene() {
    WorldScene scene;
    // Inactive racers leave no gap, so a car's index in the scene can differ from its racer's
    // index.
    for (const Racer& r : race.racers)
        if (r.active) scene.cars[scene.carCount++] = carPose(r);
    scene.ghostShown = ghostShown();
    if (scene.ghostShown) scene.ghost = carPose(ghosts.car);
    scene.lights = startLightState(race);
    scene.excited = race.phase == Finished || race.goBannerTimer > 0;
    return scene;
}

void prepareBackdropRace() {
    // An idle race on the current map that has its text is kept, so repeated calls do not start it
    // over.
    if (race.phase != Idle || race.map != currentMap || race.text.empty()) startRace(false);
    // Set on every call, so a new colour shows without a restart; the clamp keeps an out-of-range
    // setting inside the palette.
    race.racers[0].color = carPalette[std::clamp(profile.config.carColor, 0, carColorCount - 1)];
}

// ---------------------------------------------------------------------------
// Cameras
// ---------------------------------------------------------------------------

void updateRaceCamera(int racerIndex, float dt) {
    const Racer& r = race.racers[racerIndex];
    RaceCameraState& cam = race.camera;
    // The first update after a restart takes the heading as it is, or the view would swing round
    // from the old yaw.
    if (!cam.yawReady) {
        cam.yaw = r.heading;
        cam.yawReady = true;
    }
    cam.yaw = smoothYaw(cam.yaw, r.heading, settings.camera, dt);
    CameraPose pose = followCameraPose(r.position, cam.yaw, settings.camera);
    cam.position = pose.position;
    cam.target = pose.target;
}

void restartYawSmoothing() {
    race.camera.yawReady = false;
}

Camera3D raceViewCamera(const RaceSession& session, int mode, float clock) {
    const Racer& player = session.racers[0];
    float fovy = (mode == Hood ? 66.0f : 58.0f) + 0.12f * std::fabs(player.speed);
    // Once the results delay is over, the view circles the player at radius 11, ignoring the
    // follow camera and the shake.
    if (session.phase == Finished && session.elapsed - session.finishedAt > resultsDelay) {
        float a = 0.3f * clock;
        Vector3 p = player.position;
        return perspectiveCamera({p.x + 11.0f * std::cos(a), p.y + 4.0f, p.z + 11.0f * std::sin(a)},
                                 {p.x, p.y + 1.0f, p.z}, fovy);
    }
    Vector3 shake =
        Vector3Scale({0.4f * std::sin(70.0f * clock), 0.3f * std::cos(63.0f * clock), 0}, session.shakeTimer);
    // Position and target move by the same offset, so the shake shifts the view without turning
    // it.
    return perspectiveCamera(Vector3Add(session.camera.position, shake),
                             Vector3Add(session.camera.target, shake), fovy);
}

// No shake and a fixed field of view, so the picture depends only on the stored camera.
Camera3D pausedViewCamera(const RaceSession& session) {
    return perspectiveCamera(session.camera.position, session.camera.target, 60.0f);
}
