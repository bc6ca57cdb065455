// Race simulation: countdown, bots, remote racers, car placement, ranking,
// the pause frame, the LAN observer, the host's key judging, one whole
// race per map against three bots, and the race clock at any frame rate.
#include <cmath>

#include "base/clock.h"
#include "race/race_view.h"
#include "race_support.h"

// raylib's random draws pass through here (the test links with
// --wrap=GetRandomValue): while steadyBots is set each draw answers the top
// of its range, so every bot gets the same speed and never hesitates.
extern "C" int __real_GetRandomValue(int min, int max);
static bool steadyBots = false;
extern "C" int __wrap_GetRandomValue(int min, int max) {
    return steadyBots ? max : __real_GetRandomValue(min, max);
}

namespace {

class Simulation : public ::testing::Test {
  protected:
    void SetUp() override {
        resetRaceWorld();
        profile.name = "Тест";
        steadyBots = false;
    }
    void TearDown() override { steadyBots = false; }
};

// The game's loop around the race, on a stopwatch: frames of a fixed real
// length, each run through runRaceFrame, and a typist whose keys fall at
// fixed times of the stopwatch, each waiting in the queue of the frame during
// which it was pressed. Times are whole microseconds since the countdown
// began, so every run sees a key in the same frame of its own.
struct Stopwatch {
    long long frameUs = 0;    // real length of every frame
    long long nowUs = 0;      // the end of the last frame run
    std::vector<int> keys;    // what the typist presses, in order
    long long firstKeyUs = 0; // when it presses the first
    long long keyUs = 0;      // and every next one after that
    size_t pressed = 0;       // keys handed to the queue so far

    void runUntil(long long untilUs) {
        while (nowUs < untilUs) {
            nowUs += frameUs;
            while (pressed < keys.size() && firstKeyUs + (long long)pressed * keyUs <= nowUs)
                scripted::chars.push_back(keys[pressed++]);
            runRaceFrame((float)frameUs / 1e6f);
        }
    }
};

// One step of a bot's fastest typing: 6 % above nominal at the top of its rhythm.
float botStep(const Racer& bot) {
    return (float)bot.charsPerMinute / 60.0f * 1.06f * 1.22f * maxStepTime;
}

} // namespace

TEST_F(Simulation, CountdownBeepsThreeTwoOneThenStarts) {
    startRace(true);
    race.text = toCodepoints("abc");
    std::vector<int> beeps;
    int frames = 0;
    while (race.phase == Countdown && frames < 1000) {
        scripted::type("a"); // keys in the countdown never count
        updateRace(0.05f);
        if (race.phase == Countdown) {
            ASSERT_EQ(race.racers[1].typed, 0.0f);
        }
        if (beeps.empty() || beeps.back() != race.lastBeepSecond) beeps.push_back(race.lastBeepSecond);
        frames++;
    }
    EXPECT_EQ(beeps, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(race.phase, Racing);
    EXPECT_NEAR(frames * 0.05f, 3.0f, 0.051f);
    EXPECT_EQ(race.cursor, 0);
    // The start frame runs as racing for its time after the signal: the
    // countdown's sum of steps reaches 0 one rounding past the 60th.
    EXPECT_NEAR(race.elapsed, (float)frames * 0.05f - 3.0f, 1e-5f);
    EXPECT_GT(race.elapsed, 0.0f);
    EXPECT_FLOAT_EQ(race.goBannerTimer, 1.95f);
    // Bots stood still until the start.
    EXPECT_GT(race.racers[1].typed, 0.0f);
}

TEST_F(Simulation, BotsRunToTheEndPointAndStop) {
    profile.config.opponents = Champions;
    SetRandomSeed(5);
    startRacingOn(std::string(50, 'a'));
    float lap = track.totalLength;
    for (int f = 0; f < 60 * 30; f++) updateRace(1.0f / 60.0f);
    for (int k = 1; k <= 3; k++) {
        const Racer& r = race.racers[k];
        EXPECT_TRUE(r.finished);
        EXPECT_NEAR(r.distance, lap + 3.0f, 1e-3f);
        EXPECT_GT(r.finishTime, 0.0f);
        // A car 3 past the line of its last lap is drawn 3 past sample 0.
        TrackPoint p = pointAtDistance(3.0f, r.laneOffset);
        EXPECT_NEAR(r.position.x, p.position.x, 0.02f);
        EXPECT_NEAR(r.position.z, p.position.z, 0.02f);
    }
    // The player has typed nothing: last place, behind three finished bots.
    EXPECT_EQ(race.place, 4);
    EXPECT_EQ(rankRacers().back(), 0);
}

TEST_F(Simulation, TwoLapFinishStandsThreePastTheLine) {
    profile.config.mode = Marathon;
    profile.config.language = English;
    startRacingOn("ab");
    for (int f = 0; f < 60 * 5; f++) updateRace(1.0f / 60.0f);
    const Racer& bot = race.racers[1];
    ASSERT_TRUE(bot.finished);
    EXPECT_NEAR(bot.distance, 2.0f * track.totalLength + 3.0f, 1e-3f);
    TrackPoint p = pointAtDistance(3.0f, bot.laneOffset);
    EXPECT_NEAR(bot.position.x, p.position.x, 0.05f);
    EXPECT_NEAR(bot.position.z, p.position.z, 0.05f);
}

TEST_F(Simulation, BotsNeverHesitateBelowTheFrameThreshold) {
    profile.config.opponents = Medium;
    startRacingOn(std::string(500, 'a'));
    for (int f = 0; f < 20000; f++) {
        updateRace(1.0f / 8000.0f);
        for (int k = 1; k <= 3; k++) ASSERT_EQ(race.racers[k].pauseTimer, 0.0f);
    }
    // At 1/60 s they do hesitate now and then (about 7 % per second).
    int pauses = 0;
    for (int f = 0; f < 60 * 30; f++) {
        updateRace(1.0f / 60.0f);
        for (int k = 1; k <= 3; k++) pauses += race.racers[k].pauseTimer > 0.0f ? 1 : 0;
    }
    EXPECT_GT(pauses, 0);
}

TEST_F(Simulation, PauseFrameFreezesEverything) {
    SetRandomSeed(11);
    startRacingOn(std::string(300, 'a'));
    for (int f = 0; f < 120; f++) {
        scripted::type(f % 6 == 0 ? "a" : "");
        updateRace(1.0f / 60.0f);
    }
    Racer before[maxRacers];
    std::copy(race.racers, race.racers + maxRacers, before);
    float elapsed = race.elapsed;
    updateRace(0.0f);
    EXPECT_EQ(race.elapsed, elapsed);
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const Racer& r = race.racers[i];
        EXPECT_EQ(r.distance, before[i].distance);
        EXPECT_EQ(r.speed, before[i].speed);
        EXPECT_EQ(r.steer, before[i].steer);
        EXPECT_EQ(r.wheelAngle, before[i].wheelAngle);
        EXPECT_EQ(r.typed, before[i].typed);
        EXPECT_EQ(r.pauseTimer, before[i].pauseTimer);
        EXPECT_EQ(r.slowing, before[i].speed > 0.5f);
    }
    EXPECT_GT(before[1].speed, 0.5f); // the check above saw a moving car
}

TEST_F(Simulation, RankingKeepsIndexOrderInTies) {
    startRacingOn("abcd");
    // Two bots finishing in the same frame share a finish time.
    race.racers[2].finished = race.racers[3].finished = true;
    race.racers[2].finishTime = race.racers[3].finishTime = 7.5f;
    race.racers[1].typed = 2;
    race.cursor = 2;
    EXPECT_EQ(rankRacers(), (std::vector<int>{2, 3, 0, 1}));
    race.racers[3].finishTime = 7.0f;
    EXPECT_EQ(rankRacers(), (std::vector<int>{3, 2, 0, 1}));
    // Finishes a fraction of a second apart still rank by time.
    race.racers[2].finishTime = 7.4f;
    race.racers[3].finishTime = 7.2f;
    EXPECT_EQ(rankRacers(), (std::vector<int>{3, 2, 0, 1}));

    // Before the start everybody is at 0: the player keeps place 1.
    startRace(true);
    updateRace(0.05f);
    EXPECT_EQ(race.place, 1);
    EXPECT_EQ(rankRacers(), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(Simulation, LivePlaceCountsOnlyRacersStrictlyAhead) {
    startRacingOn("abcdefghij");
    race.racers[1].typed = 5; // ahead after the player's 4 keys
    race.racers[2].typed = 4; // level: the player keeps the better place
    race.racers[1].pauseTimer = race.racers[2].pauseTimer = race.racers[3].pauseTimer = 100.0f;
    scripted::type("abcd");
    updateRace(1.0f / 60.0f);
    EXPECT_EQ(race.place, 2);
}

TEST_F(Simulation, RemoteRacersCloseTheGapToTheirProgress) {
    startRacingOn(std::string(100, 'a'));
    Racer& r = race.racers[1];
    r.remote = true;
    r.remoteTyped = 50;
    float target = -6.0f + (track.totalLength + 3.0f + 6.0f) * 0.5f;
    updateRace(0.05f);
    EXPECT_NEAR(r.distance, -6.0f + (target + 6.0f) * 0.5f, 1e-3f);
    updateRace(0.2f); // the smoothing fraction is capped at 1
    EXPECT_NEAR(r.distance, target, 1e-3f);
    EXPECT_EQ(r.typed, 0.0f); // not driven as a bot
    r.remoteTyped = 500;      // progress is clamped to the whole text
    EXPECT_EQ(racerProgress(1), 1.0f);
}

TEST_F(Simulation, CarsSteerIntoCornersAndTrackTheirIndex) {
    startRacingOn("a");
    Racer& r = race.racers[0];
    // Drive racer 0 by hand through the first corner of Green Valley.
    float d = 0.0f;
    float maxSteer = 0.0f;
    for (int f = 0; f < 400; f++) {
        d += 0.5f;
        r.distance = d;
        r.speed = 30.0f;
        placeCars(1.0f / 60.0f);
        maxSteer = std::max(maxSteer, std::fabs(r.steer));
        // The index search follows the car without a full scan.
        int nearest = nearestTrackPoint(r.position, 0, trackSampleCount() / 2);
        ASSERT_LE(std::abs(nearest - r.trackIndex), 2);
    }
    EXPECT_GT(maxSteer, 0.1f);
    EXPECT_LE(maxSteer, 1.0f);
    EXPECT_NEAR(r.wheelAngle, 400 * 30.0f / 60.0f / 0.4f, 0.5f);
    // A car facing along the track: heading = atan2(-T.x, -T.z).
    TrackPoint p = pointAtDistance(d, r.laneOffset);
    EXPECT_NEAR(r.heading, atan2f(-p.direction.x, -p.direction.z), 1e-5f);
    // With dt = 0 the steering does not change.
    float steer = r.steer;
    r.distance += 5.0f;
    placeCars(0.0f);
    EXPECT_EQ(r.steer, steer);
}

TEST_F(Simulation, HeadingChangeAcrossPiTurnsTheShortWay) {
    startRacingOn("a");
    Racer& r = race.racers[0];
    // At the line the track heads along +x with a little -z: heading about -1.39.
    r.heading = 3.1f;
    r.steer = 0.0f;
    r.distance = 0.0f;
    placeCars(1.0f / 60.0f);
    // From 3.1 that is -4.49 the long way round, +1.79 the short way: steer right.
    EXPECT_GT(r.steer, 0.0f);
    r.heading = -3.1f;
    r.steer = 0.0f;
    placeCars(1.0f / 60.0f);
    EXPECT_GT(r.steer, 0.0f); // -3.1 -> -1.39 is +1.71 without any wrap

    // Where the track heads at h > 1, a car at h - 3.5 turns by -2.78, not +3.5.
    float d = 0.0f;
    TrackPoint p = pointAtDistance(d, 0);
    while (atan2f(-p.direction.x, -p.direction.z) < 1.0f && d < track.totalLength)
        p = pointAtDistance(d += 1.0f, 0);
    ASSERT_LT(d, track.totalLength);
    r.distance = d;
    r.heading = atan2f(-p.direction.x, -p.direction.z) - 3.5f;
    r.steer = 0.0f;
    placeCars(1.0f / 60.0f);
    EXPECT_LT(r.steer, 0.0f);
}

TEST_F(Simulation, ObserverWatchesAndSwitchesCars) {
    LanRaceSetup setup;
    setup.text = toCodepoints(std::string(40, 'a'));
    setup.localNumber = 9;
    for (int s : {2, 4, 7}) setup.slots[s].occupied = true;
    startLanRace(setup);
    lanRaceLink.watchedRacer = 0; // racer 0 is not in the race

    lanRaceLink.raceClock = -1.5f;
    scripted::type("aaa");
    updateRace(0.05f);
    EXPECT_EQ(lanRaceLink.watchedRacer, 2);
    EXPECT_EQ(followedRacer(), 2);
    EXPECT_TRUE(race.camera.yawReady); // no switch, no restart
    EXPECT_EQ(race.phase, Countdown);
    EXPECT_EQ(race.countdown, 1.5f);
    EXPECT_EQ(race.elapsed, 0.0f);
    EXPECT_TRUE(scripted::chars.empty());
    EXPECT_EQ(race.cursor, 0);

    scripted::keysDown = {KEY_RIGHT, KEY_LEFT}; // Right wins
    updateRace(0.05f);
    EXPECT_EQ(lanRaceLink.watchedRacer, 4);
    EXPECT_EQ(followedRacer(), 4);
    EXPECT_FALSE(race.camera.yawReady); // the switch snaps the yaw on the next camera update
    scripted::keysDown = {KEY_LEFT};
    updateRace(0.05f);
    updateRace(0.05f);
    EXPECT_EQ(lanRaceLink.watchedRacer, 7); // wraps past racer 0
    race.paused = true;
    updateRace(0.05f);
    EXPECT_EQ(lanRaceLink.watchedRacer, 7);
    race.paused = false;
    scripted::keysDown.clear();

    // Racing: cars follow their reported progress without speed smoothing.
    lanRaceLink.raceClock = 4.0f;
    race.racers[4].remoteTyped = 20;
    float before = race.racers[4].distance;
    updateRace(0.05f);
    EXPECT_EQ(race.phase, Racing);
    EXPECT_EQ(race.elapsed, 4.0f);
    EXPECT_EQ(race.countdown, 0.0f);
    float target = -6.0f + (track.totalLength + 9.0f) * 0.5f;
    EXPECT_NEAR(race.racers[4].distance, before + (target - before) * 0.5f, 1e-3f);
    EXPECT_NEAR(race.racers[4].speed, (race.racers[4].distance - before) / 0.05f, 1e-2f);
    updateRace(0.0f);
    EXPECT_EQ(race.racers[4].speed, 0.0f);
}

TEST(JudgeKey, HostSideRules) {
    const std::vector<int> text = toCodepoints("ёж");
    SlotStanding racing;
    racing.connected = true;
    racing.racing = true;

    SlotStanding after = judgeKey(racing, 1, 0x0435, text, true, 0.5f, 0); // е for ё
    EXPECT_EQ(after.typed, 1);
    EXPECT_EQ(after.errors, 0);
    after = judgeKey(after, 1, 'x', text, true, 0.6f, 0);
    EXPECT_EQ(after.typed, 1);
    EXPECT_EQ(after.errors, 1);
    after = judgeKey(after, 1, 0x0436, text, true, 0.75f, 3);
    EXPECT_EQ(after.typed, 2);
    EXPECT_EQ(after.finishTime, 0.75f);
    EXPECT_EQ(after.place, 4); // three racers finished before
    SlotStanding done = judgeKey(after, 1, 0x0436, text, true, 0.9f, 4);
    EXPECT_EQ(done.typed, 2);
    EXPECT_EQ(done.errors, 1);
    EXPECT_EQ(done.place, 4);

    // Keys that change nothing.
    struct Case {
        const char* why;
        bool connected;
        bool racingFlag;
        bool raceRunning;
        float clock;
        int slot;
    };
    const Case ignored[] = {
        {"countdown", true, true, true, -0.1f, 0}, {"no race", true, true, false, 1.0f, 0},
        {"left", false, true, true, 1.0f, 0},      {"not racing", true, false, true, 1.0f, 0},
        {"observer", true, true, true, 1.0f, 9},
    };
    for (const Case& c : ignored) {
        SCOPED_TRACE(c.why);
        SlotStanding m;
        m.connected = c.connected;
        m.racing = c.racingFlag;
        for (int key : {0x0451, (int)'x'}) {
            SlotStanding r = judgeKey(m, c.slot, key, text, c.raceRunning, c.clock, 0);
            EXPECT_EQ(r.typed, 0);
            EXPECT_EQ(r.errors, 0);
        }
    }
    // An empty text is never read.
    SlotStanding r = judgeKey(racing, 0, 'a', {}, true, 1.0f, 0);
    EXPECT_EQ(r.typed, 0);
    EXPECT_EQ(r.errors, 0);
}

// A scripted typist at a fixed speed races three bots from the countdown to
// the end on every map; the figures must agree with each other and the rules.
TEST_F(Simulation, WholeRaceOnEveryMap) {
    const float dt = 1.0f / 60.0f;
    std::set<int> places;
    for (int map = 0; map < mapCount; map++) {
        SCOPED_TRACE(mapCatalogue[map].name);
        // 180, 220, 260 and 300 characters per minute against 140..260 bots.
        const float typistCpm = 180.0f + 40.0f * (float)map;
        const float keyInterval = 60.0f / typistCpm;
        resetRaceWorld();
        profile.name = "Тест";
        profile.config = RaceConfig{};
        profile.config.opponents = Medium;
        profile.config.language = Russian;
        profile.config.tale = map;
        profile.config.taleLength = 1; // 200 characters
        selectMap(map);
        SetRandomSeed(1234 + map);
        ASSERT_EQ(launchRace(), RaceScreen);
        ASSERT_EQ(race.phase, Countdown);
        const std::vector<int> text = race.text;
        const int n = (int)text.size();
        ASSERT_GT(n, 100);
        const float lap = track.totalLength;

        // One wrong key before every 40th character.
        int next = 0;
        int wrongKeys = 0;
        int frames = 0;
        bool botsDone = false;
        while (!botsDone && frames < 60 * 600) {
            if (race.phase == Racing) {
                // Keys due by the race time this frame will have.
                float now = race.elapsed + dt;
                while (next < n && (float)(next + 1) * keyInterval <= now) {
                    if (next % 40 == 39) {
                        scripted::chars.push_back(0x2603); // a snowman is in no text
                        wrongKeys++;
                    }
                    scripted::chars.push_back(text[next]);
                    next++;
                }
            }
            updateRace(dt);
            frames++;
            botsDone = race.racers[0].finished;
            for (int k = 1; k <= 3; k++) botsDone = botsDone && race.racers[k].finished;
        }
        ASSERT_TRUE(botsDone);
        // A little more time for the cars to settle at the end point.
        for (int f = 0; f < 600; f++) updateRace(dt);

        const Racer& player = race.racers[0];
        EXPECT_EQ(race.phase, Finished);
        EXPECT_EQ(race.cursor, n);
        EXPECT_EQ(race.errors, wrongKeys);
        EXPECT_GT(wrongKeys, 0);
        // The last key lands at n intervals after the start, within a frame.
        EXPECT_GE(player.finishTime, (float)n * keyInterval - 1e-3f);
        EXPECT_LT(player.finishTime, (float)n * keyInterval + dt + 1e-3f);
        // The finish time is the result's, the last key's race clock in ms;
        // the finish came at that clock.
        EXPECT_EQ(player.finishTime, (float)race.finalTimeMs / 1000.0f);
        EXPECT_NEAR(race.finishedAt, player.finishTime, 0.0005f);
        EXPECT_EQ(race.finalCpm, (int)lroundf((float)n / player.finishTime * 60.0f));
        EXPECT_NEAR((float)race.finalCpm, typistCpm, 2.0f);
        EXPECT_EQ(race.accuracy, (int)lroundf((float)n * 100.0f / (float)(n + wrongKeys)));
        EXPECT_NEAR(player.distance, lap + 3.0f, 0.01f);
        // One history sample per whole second of racing (the finish frame may
        // end just before one falls due), then the final speed.
        int seconds = (int)player.finishTime;
        EXPECT_GE((int)race.speedHistory.size(), seconds);
        EXPECT_LE((int)race.speedHistory.size(), seconds + 1);
        EXPECT_EQ(race.speedHistory.back(), (float)race.finalCpm);

        // Place: one behind every bot that finished in an earlier frame.
        int ahead = 0;
        for (int k = 1; k <= 3; k++) {
            const Racer& bot = race.racers[k];
            SCOPED_TRACE(bot.name);
            if (bot.finishTime < player.finishTime) ahead++;
            EXPECT_NEAR(bot.distance, lap + 3.0f, 1e-3f);
            EXPECT_GE(bot.typed, (float)n);
            // Typing at 1.06 x nominal with a +-22 % rhythm and short pauses.
            float nominal = (float)n / ((float)bot.charsPerMinute * 1.06f / 60.0f);
            EXPECT_GT(bot.finishTime, nominal / 1.22f);
            EXPECT_LT(bot.finishTime, nominal * 1.4f);
        }
        EXPECT_EQ(race.place, 1 + ahead);
        places.insert(race.place);
        std::vector<int> order = rankRacers();
        ASSERT_EQ(order.size(), 4u);
        for (size_t a = 1; a < order.size(); a++) {
            EXPECT_LE(race.racers[order[a - 1]].finishTime, race.racers[order[a]].finishTime);
        }
        EXPECT_EQ(order[race.place - 1], 0);

        // Recorded once in the profile.
        EXPECT_TRUE(race.resultRecorded);
        EXPECT_EQ(profile.races, 1);
        EXPECT_EQ(profile.bestByMap[map], race.finalCpm);
        ASSERT_EQ(profile.history.size(), 1u);
        EXPECT_EQ(profile.history[0].place, race.place);
        EXPECT_EQ(profile.history[0].accuracy, race.accuracy);
        EXPECT_EQ(profile.wins, race.place == 1 ? 1 : 0);
    }
    // The four typists do not all end in the same place.
    EXPECT_GT(places.size(), 1u);
}

// The same race at 60 FPS and at frames of a tenth, three tenths and nine
// tenths of a second: the countdown ends at 3 s of the stopwatch, the race
// clock reads the stopwatch from the start signal, a typist whose 100 keys
// end 15 s after it is recorded at 400 зн/мин, and the bots (steady, so the
// runs can be compared) stand where they stand at 60 FPS, within a step.
TEST_F(Simulation, TheRaceKeepsRealTimeAtAnyFrameRate) {
    struct Outcome {
        float startElapsed = -1; // race clock at the end of the frame the race started in
        long long startUs = 0;   // that frame's end on the stopwatch
        float finishTime = 0;
        float finishedAt = 0;
        int finalCpm = 0;
        float typed[4] = {};     // the bots' progress at the player's finish
        float botFinish[4] = {}; // and when each finished
        float distance[4] = {};  // every car at 45 s of the stopwatch
        float clockAt45 = 0;
    };
    auto run = [](long long frameUs) {
        resetRaceWorld();
        profile.name = "Тест";
        profile.config = RaceConfig{};
        profile.config.opponents = Medium;
        steadyBots = true;
        startRace(true);
        EXPECT_EQ(race.text.size(), 100u);
        Stopwatch w;
        w.frameUs = frameUs;
        w.keys = race.text;
        // NOTE: the keys of the frame the start signal falls in never count
        // (some may have come before it), so the first key comes after the
        // longest of these frames, (2.7 s, 3.6 s].
        w.firstKeyUs = 3645000;
        w.keyUs = 145000;
        Outcome o;
        while (race.phase == Countdown && w.nowUs < 10000000) w.runUntil(w.nowUs + frameUs);
        o.startElapsed = race.elapsed;
        o.startUs = w.nowUs;
        w.runUntil(18000000); // the last key falls at 18 s, the end of a frame in every run
        EXPECT_EQ(race.phase, Finished);
        o.finishTime = race.racers[0].finishTime;
        o.finishedAt = race.finishedAt;
        o.finalCpm = race.finalCpm;
        for (int k = 1; k <= 3; k++) o.typed[k] = race.racers[k].typed;
        w.runUntil(45000000);
        o.clockAt45 = race.elapsed;
        for (int k = 0; k <= 3; k++) {
            o.botFinish[k] = race.racers[k].finishTime;
            o.distance[k] = race.racers[k].distance;
        }
        EXPECT_TRUE(race.racers[1].finished && race.racers[2].finished && race.racers[3].finished);
        return o;
    };

    const Outcome steady = run(16000);
    const float lap = track.totalLength;
    for (long long frameUs : {16000LL, 100000LL, 300000LL, 900000LL}) {
        SCOPED_TRACE(frameUs);
        Outcome o = run(frameUs);
        // The start signal at 3 s: the race clock counts only the frame's time after it.
        EXPECT_GE(o.startUs, 3000000);
        EXPECT_LT(o.startUs, 3000000 + frameUs + 1);
        EXPECT_NEAR(o.startElapsed, (float)(o.startUs - 3000000) / 1e6f, 1e-4f);
        // The last key at 15 s after it, read at the end of its frame.
        EXPECT_NEAR(o.finishTime, 15.0f, 1e-3f);
        EXPECT_NEAR(o.finishedAt, o.finishTime, 0.0005f); // the finish time is the key's, in ms
        EXPECT_EQ(o.finalCpm, 400);
        EXPECT_EQ(profile.history.front().speed, 400);
        EXPECT_NEAR(o.clockAt45, 42.0f, 0.01f); // a float summed a few thousand times
        for (int k = 1; k <= 3; k++) {
            SCOPED_TRACE(k);
            EXPECT_NEAR(o.typed[k], steady.typed[k], botStep(race.racers[k]));
            EXPECT_NEAR(o.botFinish[k], steady.botFinish[k], maxStepTime + 0.016f);
        }
        for (int k = 0; k <= 3; k++) EXPECT_NEAR(o.distance[k], lap + 3.0f, 1e-3f);
    }
    EXPECT_EQ(steady.finalCpm, 400);
}

// A stall longer than a second (a dragged window, a wake from sleep) counts
// as one second and no more, in the countdown and in the race; the keys of
// that frame are stamped with the clock at its end.
TEST_F(Simulation, AStallCountsAsOneSecond) {
    steadyBots = true;
    startRace(true);
    race.text = toCodepoints("abcdef");
    for (int f = 0; f < 30; f++) runRaceFrame(1.0f / 60.0f); // half a second of countdown
    EXPECT_NEAR(race.countdown, 2.5f, 1e-4f);
    runRaceFrame(2.5f);
    EXPECT_NEAR(race.countdown, 1.5f, 1e-4f);
    EXPECT_EQ(race.phase, Countdown);
    runRaceFrame(2.5f);
    EXPECT_NEAR(race.countdown, 0.5f, 1e-4f);
    runRaceFrame(2.5f);
    ASSERT_EQ(race.phase, Racing);
    EXPECT_NEAR(race.elapsed, 0.5f, 1e-4f); // the second's part after the start signal

    // One second of racing in one stalled frame, against sixty frames.
    float before[4];
    for (int k = 1; k <= 3; k++) before[k] = race.racers[k].typed;
    RaceSession saved = race;
    scripted::type("abc");
    runRaceFrame(2.5f);
    EXPECT_NEAR(race.elapsed, 1.5f, 1e-4f);
    EXPECT_EQ(race.cursor, 3);
    for (float t : race.keyTimes) EXPECT_EQ(t, race.elapsed);
    float stalled[4];
    for (int k = 1; k <= 3; k++) stalled[k] = race.racers[k].typed;

    race = saved;
    scripted::type("abc");
    for (int f = 0; f < 60; f++) runRaceFrame(1.0f / 60.0f);
    EXPECT_NEAR(race.elapsed, 1.5f, 1e-4f);
    for (int k = 1; k <= 3; k++) {
        SCOPED_TRACE(k);
        EXPECT_GT(stalled[k], before[k] + 2.0f); // a whole second of typing, not a twentieth
        EXPECT_NEAR(stalled[k], race.racers[k].typed, botStep(race.racers[k]));
    }
}

// Hesitations are random, about 7 % per second of typing at any frame rate:
// over five minutes three bots lose some 4 % of their typing to them, as
// much at 60 FPS as at frames of nine tenths of a second.
TEST_F(Simulation, BotsHesitateAsOftenAtAnyFrameRate) {
    for (long long frameUs : {16667LL, 100000LL, 300000LL, 900000LL}) {
        SCOPED_TRACE(frameUs);
        resetRaceWorld();
        profile.config.opponents = Easy;
        SetRandomSeed(77);
        startRacingOn(std::string(4000, 'a'));
        Stopwatch w;
        w.frameUs = frameUs;
        w.runUntil(300000000);
        ASSERT_NEAR(race.elapsed, (float)w.nowUs / 1e6f, 0.05f);
        float typed = 0, steadyTyped = 0;
        for (int k = 1; k <= 3; k++) {
            ASSERT_FALSE(race.racers[k].finished);
            typed += race.racers[k].typed;
            steadyTyped += (float)race.racers[k].charsPerMinute / 60.0f * 1.06f * race.elapsed;
        }
        // The rhythm averages out over five minutes (to well under 1 %).
        EXPECT_GT(typed / steadyTyped, 0.94f);
        EXPECT_LT(typed / steadyTyped, 0.98f);
    }
}
