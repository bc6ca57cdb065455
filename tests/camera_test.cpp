// Cameras: yaw smoothing the short way at the capped and the zero time
// step, the three follow poses, the race frame camera (results orbit, error
// shake, speed field of view) and the menu backdrop orbit.
#include <gtest/gtest.h>

#include <cmath>

#include "base/profile.h"
#include "race/race.h"
#include "raymath.h"
#include "world/camera.h"
#include "world/track.h"

namespace {

// Compares each component on its own with an absolute tolerance. A failure is reported at the
// lines in here, not at the caller's, so a caller that loops over cases needs a trace to tell
// which one failed.
void expectNear(Vector3 a, Vector3 b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// The camera code under test works on the global race and settings, so each test starts from
// default values of both. Settings are also put back afterwards, because a test here switches the
// camera mode and tests outside this fixture would otherwise inherit it.
class RaceCamera : public ::testing::Test {
  protected:
    void SetUp() override {
        race = RaceSession{};
        settings = GameSettings{};
    }
    void TearDown() override { settings = GameSettings{}; }
};

} // namespace

TEST(CameraMaths, WrapAngleByWholeTurns) {
    struct Case {
        // The last case needs two turns taken off: 13 - 4 pi is about 0.43, while a single turn
        // would leave 6.72, still outside +-pi.
        float in;
        float out;
    } cases[] = {{0, 0}, {3, 3}, {-3, -3}, {6.2f, 6.2f - 2 * PI}, {-6.2f, 2 * PI - 6.2f}, {13, 13 - 4 * PI}};
    for (const Case& c : cases) EXPECT_NEAR(wrapAngle(c.in), c.out, 1e-5f) << c.in;
}

TEST(CameraMaths, YawClosesItsShareOfTheGapTheShortWay) {
    struct Case {
        float yaw;
        float heading;
        int mode;
        float dt;
        // At 0.05 s the share is 0.25 for Behind and Top and 0.45 for Hood. At 0.5 s it stops at
        // 1, so a long frame lands on the heading and does not overshoot it.
        float share; // of the wrapped gap closed in this step
    } cases[] = {
        {0.0f, 1.0f, Behind, 0.05f, 0.25f},  {0.0f, 1.0f, Top, 0.05f, 0.25f},
        {0.0f, 1.0f, Hood, 0.05f, 0.45f},    {0.0f, 1.0f, Behind, 0.0f, 0.0f},
        {0.0f, 1.0f, Hood, 0.0f, 0.0f},      {0.0f, 1.0f, Behind, 0.5f, 1.0f},
        {3.1f, -3.1f, Behind, 0.05f, 0.25f}, {-3.1f, 3.1f, Hood, 0.05f, 0.45f},
    };
    for (const Case& c : cases) {
        float gap = wrapAngle(c.heading - c.yaw);
        EXPECT_LE(std::fabs(gap), PI);
        // The expected yaw is not wrapped: from 3.1 towards -3.1 the gap is about +0.083, so a
        // quarter step gives about 3.121.
        EXPECT_NEAR(smoothYaw(c.yaw, c.heading, c.mode, c.dt), c.yaw + c.share * gap, 1e-5f)
            << c.yaw << " -> " << c.heading << " mode " << c.mode << " dt " << c.dt;
    }
    // Across +-pi the camera turns by about 0.08 in all, not by 6.2.
    float yaw = 3.1f;
    // Each step leaves three quarters of the gap, so after 200 steps nothing measurable remains.
    for (int i = 0; i < 200; i++) yaw = smoothYaw(yaw, -3.1f, Behind, 0.05f);
    // The end value is about 3.183, just past pi: the smoothed yaw may leave the +-pi range, and
    // only differences of yaws are wrapped.
    EXPECT_NEAR(yaw, 3.1f + (2 * PI - 6.2f), 1e-4f);
}

TEST(CameraMaths, FollowPosesOfTheThreeModes) {
    // A height other than zero shows that the poses are relative to the car: Behind sits 8 back
    // and 3.1 above p, so its y is 3.6.
    Vector3 p = {1, 0.5f, 2};
    struct Case {
        int mode;
        float yaw;
        Vector3 position;
        Vector3 target;
    } cases[] = {
        // yaw 0 looks along -z.
        {Behind, 0, {1, 3.6f, 10}, {1, 1.6f, -2}},
        {Top, 0, {1, 10.5f, 18}, {1, 1.0f, -4}},
        {Hood, 0, {1, 2.12f, 1.1f}, {1, 1.5f, -23}},
        // yaw pi/2 looks along -x.
        {Behind, PI / 2, {9, 3.6f, 2}, {-3, 1.6f, 2}},
        {Hood, PI / 2, {0.1f, 2.12f, 2}, {-24, 1.5f, 2}},
    };
    for (const Case& c : cases) {
        CameraPose pose = followCameraPose(p, c.yaw, c.mode);
        SCOPED_TRACE(c.mode);
        expectNear(pose.position, c.position);
        expectNear(pose.target, c.target);
    }
}

TEST_F(RaceCamera, FirstUpdateSnapsThenLagsAndRestartSnapsAgain) {
    Racer& r = race.racers[2];
    r.position = {5, 0, 5};
    r.heading = 1.0f;
    updateRaceCamera(2, 0.05f);
    EXPECT_TRUE(race.camera.yawReady);
    EXPECT_FLOAT_EQ(race.camera.yaw, 1.0f); // no swing on the first frame
    CameraPose pose = followCameraPose(r.position, 1.0f, Behind);
    expectNear(race.camera.position, pose.position);
    expectNear(race.camera.target, pose.target);

    r.heading = 2.0f;
    updateRaceCamera(2, 0.05f);
    // The gap is 2 - 1 = 1 and Behind closes a quarter of it.
    EXPECT_NEAR(race.camera.yaw, 1.25f, 1e-5f);
    updateRaceCamera(2, 0.0f); // a paused frame does not turn
    EXPECT_NEAR(race.camera.yaw, 1.25f, 1e-5f);

    settings.camera = Hood;
    updateRaceCamera(2, 0.05f);
    EXPECT_NEAR(race.camera.yaw, 1.25f + 0.45f * 0.75f, 1e-5f); // the yaw carries over a mode switch
    expectNear(race.camera.position, followCameraPose(r.position, race.camera.yaw, Hood).position);

    // Only the next update moves the yaw. Without the restart it would close 0.45 of the remaining
    // 0.41 and reach about 1.77, not 2.
    restartYawSmoothing();
    EXPECT_FALSE(race.camera.yawReady);
    updateRaceCamera(2, 0.05f);
    EXPECT_FLOAT_EQ(race.camera.yaw, 2.0f);
}

TEST_F(RaceCamera, FrameCameraShakesAndWidensWithSpeed) {
    race.phase = Racing;
    race.camera.position = {1, 2, 3};
    race.camera.target = {4, 5, 6};
    race.racers[0].speed = -25; // the view widens by the magnitude
    race.racers[1].speed = 90;  // another racer's speed does not count
    struct Case {
        int mode;
        float fov;
    } cases[] = {{Behind, 61}, {Top, 61}, {Hood, 69}};
    for (const Case& c : cases) {
        Camera3D cam = raceViewCamera(race, c.mode, 10.0f);
        EXPECT_NEAR(cam.fovy, c.fov, 1e-4f);
        EXPECT_EQ(cam.projection, CAMERA_PERSPECTIVE);
        expectNear(cam.up, {0, 1, 0});
        expectNear(cam.position, race.camera.position);
        expectNear(cam.target, race.camera.target);
    }

    race.shakeTimer = 0.12f;
    float clock = 0.37f;
    Camera3D cam = raceViewCamera(race, Behind, clock);
    // The swing shrinks with the time left on the timer: at 0.12 it is at most 0.048 sideways and
    // 0.036 up.
    Vector3 shake = {0.12f * 0.4f * std::sin(70 * clock), 0.12f * 0.3f * std::cos(63 * clock), 0};
    // Guards the test itself: at a clock where both waves are near zero, a camera that never
    // shakes would pass too.
    EXPECT_GT(Vector3Length(shake), 0.01f);
    expectNear(Vector3Subtract(cam.position, race.camera.position), shake);
    // Eye and target shift by the same amount, so the shake moves the view without turning it.
    expectNear(Vector3Subtract(cam.target, race.camera.target), shake);
}

TEST_F(RaceCamera, ResultsViewCirclesThePlayerAfterOnePointTwoSeconds) {
    race.phase = Finished;
    race.finishedAt = 30;
    race.racers[0].position = {10, 0, -4};
    race.camera.position = {1, 2, 3};
    race.camera.target = {4, 5, 6};

    // 1.1 s after the finish, just short of the switch; the 31.3 below is 1.3 s after it.
    race.elapsed = 31.1f; // still the follow camera
    expectNear(raceViewCamera(race, Behind, 5).position, {1, 2, 3});
    expectNear(raceViewCamera(race, Behind, 5).target, {4, 5, 6});

    // Set only now, since it would have shifted the follow camera checked above.
    race.shakeTimer = 0.1f; // the orbit does not shake

    race.elapsed = 31.3f;
    for (float clock : {0.0f, 4.0f, 11.0f}) {
        // Hood is passed here and Behind above: the orbit is the same whatever the follow mode. At
        // clock 0 the eye is at {21, 4, -4}.
        Camera3D cam = raceViewCamera(race, Hood, clock);
        expectNear(cam.target, {10, 1, -4});
        float a = 0.3f * clock;
        expectNear(cam.position, {10 + 11 * std::cos(a), 4, -4 + 11 * std::sin(a)});
    }
}

TEST_F(RaceCamera, PausedSceneUsesTheStoredCamera) {
    race.camera.position = {1, 2, 3};
    race.camera.target = {4, 5, 6};
    // A running shake must not show while paused, so the stored pose has to come back unshifted.
    race.shakeTimer = 0.1f;
    Camera3D cam = pausedViewCamera(race);
    expectNear(cam.position, {1, 2, 3});
    expectNear(cam.target, {4, 5, 6});
    EXPECT_FLOAT_EQ(cam.fovy, 60);
}

TEST(Backdrop, CameraCirclesOverTheGrid) {
    for (int map = 0; map < mapCount; map++) {
        // Must come before the track is read, as the grid's centre is taken from the selected
        // map's first point and tangent.
        selectMap(map);
        Vector3 c = Vector3Subtract(track.points[0], Vector3Scale(track.tangents[0], 10));
        for (float clock : {0.0f, 7.5f, 26.2f, 100.0f}) {
            Camera3D cam = menuBackdropCamera(clock);
            // Measured in the ground plane only, because the height swings by 2 around 7 while the
            // camera circles.
            EXPECT_NEAR(std::hypot(cam.position.x - c.x, cam.position.z - c.z), 22, 1e-3f);
            EXPECT_GE(cam.position.y, 5 - 1e-4f);
            EXPECT_LE(cam.position.y, 9 + 1e-4f);
            expectNear(cam.target, {c.x, 1, c.z});
            EXPECT_FLOAT_EQ(cam.fovy, 55);
        }
        // It starts on the +x side of the grid, a little raised, and a quarter
        // turn later stands on the +z side, higher.
        expectNear(menuBackdropCamera(0).position, {c.x + 22, c.y + 7, c.z}, 1e-3f);
        // About 13.1 s at 0.12 radians per second; the height's own wave is then at 2 sin(2.62),
        // about 1 above its middle.
        float quarter = 0.5f * PI / 0.12f;
        expectNear(menuBackdropCamera(quarter).position,
                   {c.x, c.y + 7 + 2 * std::sin(0.2f * quarter), c.z + 22}, 1e-3f);
        // One turn every 2 pi / 0.12 seconds.
        Camera3D a = menuBackdropCamera(1.0f);
        // Height is left out of the comparison: its wave repeats every 2 pi / 0.2, about 31 s, not
        // with the 52 s turn.
        Camera3D b = menuBackdropCamera(1.0f + 2 * PI / 0.12f);
        EXPECT_NEAR(a.position.x, b.position.x, 1e-2f);
        EXPECT_NEAR(a.position.z, b.position.z, 1e-2f);
    }
}
