// Race start: the single-player grid, bot colours, names and speeds, the
// text choice, the LAN grid by room slot and the launch action.
#include <algorithm>
#include <filesystem>

#include "race_support.h"
#include "world/camera.h"

namespace {

// Each test sets up the global profile, LAN link or map, calls startRace, startLanRace or
// launchRace, and reads the outcome from the global race. Those globals outlive a test, so the
// fixture resets the profile, link and map first, and the start call has to fill the race itself.
// Random draws become repeatable by seeding right before startRace; loops over many seeds then
// collect what came up, to show both that limits hold and that the whole range is reached. The two
// plain TESTs check functions that work from their arguments, so they skip the fixture.
class RaceStart : public ::testing::Test {
  protected:
    void SetUp() override { resetRaceWorld(); }
};

// Turns a racer's colour back into its palette index so tests can compare numbers. Alpha is
// ignored, the first match wins, and -1 means the colour is not in the palette.
int paletteIndex(Color c) {
    for (int i = 0; i < carColorCount; i++) {
        if (carPalette[i].r == c.r && carPalette[i].g == c.g && carPalette[i].b == c.b) return i;
    }
    return -1;
}

// Kept outside any test because the relaunch hook is a plain function with nowhere else to count.
// It keeps its value between tests, so a test zeroes it before use.
int relaunchCalls = 0;
// Stands in for the room's relaunch hook. Returning RoomLobby rather than RaceScreen lets the
// caller see that launchRace passed the hook's answer on.
int relaunchToLobby() {
    relaunchCalls++;
    return RoomLobby;
}

} // namespace

TEST_F(RaceStart, BotsNeverTakeBlackOrThePlayersColour) {
    for (int player = 0; player < carColorCount; player++) {
        SCOPED_TRACE(carColorLabels[player]);
        profile.config.carColor = player;
        // Gathers the bot colours over all seeds for one player colour. Its final size shows that
        // every permitted colour can come up, which the checks on a single grid cannot.
        std::set<int> seen;
        for (unsigned seed = 1; seed <= 200; seed++) {
            SetRandomSeed(seed);
            startRace(false);
            EXPECT_EQ(paletteIndex(race.racers[0].color), player);
            std::set<int> grid;
            for (int k = 1; k <= 3; k++) {
                int c = paletteIndex(race.racers[k].color);
                // Must be ruled out first: -1 would pass the two checks below and count as one
                // more distinct colour.
                ASSERT_NE(c, -1);
                ASSERT_NE(c, 7);
                ASSERT_NE(c, player);
                grid.insert(c);
                seen.insert(c);
            }
            ASSERT_EQ(grid.size(), 3u); // three different colours
        }
        // Black excluded twice over leaves eight colours, otherwise seven.
        EXPECT_EQ(seen.size(), player == 7 ? 8u : 7u);
    }
}

TEST_F(RaceStart, BotNamesAreThreeDifferentNamesFromTheList) {
    std::set<std::string> seen;
    for (unsigned seed = 1; seed <= 200; seed++) {
        SetRandomSeed(seed);
        startRace(false);
        std::set<std::string> grid;
        for (int k = 1; k <= 3; k++) {
            const std::string& name = race.racers[k].name;
            // std::find returns the end pointer when nothing matches, so equality with it means
            // the name is not from the list.
            ASSERT_TRUE(std::find(botNames, botNames + botNameCount, name) != botNames + botNameCount)
                << name;
            grid.insert(name);
            seen.insert(name);
        }
        ASSERT_EQ(grid.size(), 3u);
    }
    // Equality needs every listed name to be drawn at least once, and also needs the list to hold
    // no duplicates, since a set would merge them.
    EXPECT_EQ(seen.size(), (size_t)botNameCount);
}

TEST_F(RaceStart, SameSeedGivesTheSameGrid) {
    SetRandomSeed(77);
    startRace(false);
    Racer first[4];
    // The second startRace overwrites race.racers, so the first grid has to be copied out. Racer 0
    // is the player, not a draw, and is left out of the comparison.
    std::copy(race.racers, race.racers + 4, first);
    SetRandomSeed(77);
    startRace(false);
    for (int k = 1; k <= 3; k++) {
        EXPECT_EQ(race.racers[k].name, first[k].name);
        EXPECT_EQ(race.racers[k].charsPerMinute, first[k].charsPerMinute);
        EXPECT_EQ(paletteIndex(race.racers[k].color), paletteIndex(first[k].color));
    }
}

TEST(BotSpeed, EveryLevelBotAndDrawMatchesTheFormulaExactly) {
    // The formula in whole numbers: (92 + draw) / 100 x (2 min + (bot - 1)
    // (max - min)) / 2, truncated, with no rounding anywhere on the way.
    int cases = 0;
    for (int level = 0; level < levelCount; level++) {
        const OpponentRange& range = opponentRanges[level];
        for (int bot = 1; bot <= 3; bot++) {
            for (int draw = 0; draw <= 16; draw++) {
                // Twice the centre keeps the half step of bot 2 a whole number. Dividing by 200
                // below then undoes both the doubling and the percentage: Medium bot 2 with draw
                // 13 gives 105 x 400 / 200 = 210.
                long long twiceCentre = 2LL * range.minCpm + (bot - 1) * (range.maxCpm - range.minCpm);
                int exact = (int)((92 + draw) * twiceCentre / 200);
                EXPECT_EQ(botSpeed(level, bot, draw), exact) << level << " " << bot << " " << draw;
                cases++;
            }
        }
    }
    // 4 levels x 3 bots x 17 draws. The fixed total fails if a changed level count makes the loops
    // cover more or less than intended.
    EXPECT_EQ(cases, 204);
    EXPECT_EQ(botSpeed(Medium, 2, 13), 210); // 1.05 x 200, not 209
}

// The bounds are truncated like botSpeed itself. Medium bot 2 is centred on 200, so its limits are
// 0.92 x 200 = 184 and 1.08 x 200 = 216.
TEST_F(RaceStart, BotSpeedsSpanTheirLevel) {
    struct Case {
        int level;
        int low[3];
        int high[3];
    };
    // Bot k is centred on min + (k-1)(max-min)/2 and varied by -8 % .. +8 %.
    const Case cases[] = {
        {Easy, {64, 101, 138}, {75, 118, 162}},
        {Medium, {128, 184, 239}, {151, 216, 280}},
        {Hard, {211, 280, 349}, {248, 329, 410}},
        {Champions, {331, 423, 515}, {388, 496, 604}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(opponentRanges[c.level].label);
        profile.config.opponents = c.level;
        // Starting values beyond every bound in the table, so the first speed drawn replaces both.
        int low[3] = {100000, 100000, 100000};
        int high[3] = {0, 0, 0};
        for (unsigned seed = 1; seed <= 400; seed++) {
            SetRandomSeed(seed);
            startRace(false);
            for (int k = 1; k <= 3; k++) {
                int cpm = race.racers[k].charsPerMinute;
                ASSERT_GE(cpm, c.low[k - 1]);
                ASSERT_LE(cpm, c.high[k - 1]);
                low[k - 1] = std::min(low[k - 1], cpm);
                high[k - 1] = std::max(high[k - 1], cpm);
            }
        }
        // Exact equality means the lowest and highest draw both occurred for each bot within the
        // 400 seeds, so a narrower spread fails here although it passes the range checks above.
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(low[k], c.low[k]);
            EXPECT_EQ(high[k], c.high[k]);
        }
    }
}

TEST_F(RaceStart, GridAndPhase) {
    profile.name = "Анна";
    profile.config.carColor = 4;
    startRace(false);
    EXPECT_EQ(race.phase, Idle);
    EXPECT_EQ(race.racers[0].name, "Анна");
    // By racer index, not from left to right: the four lanes lie 3.5 apart and the player has the
    // inner one at 1.75. These values and -6 are exact in binary, so plain float equality works.
    const float lanes[4] = {1.75f, -5.25f, -1.75f, 5.25f};
    for (int k = 0; k < 4; k++) {
        const Racer& r = race.racers[k];
        EXPECT_TRUE(r.active);
        EXPECT_FALSE(r.remote);
        EXPECT_EQ(r.distance, -6.0f);
        EXPECT_EQ(r.startDistance, -6.0f);
        EXPECT_EQ(r.laneOffset, lanes[k]);
        // Placed on the grid at once: its index is the sample nearest to the car.
        EXPECT_EQ(r.trackIndex, nearestTrackPoint(r.position, 0, trackSampleCount() / 2));
        // The track is a closed loop, so a car 6 units before the line sits among the last
        // samples, not near index 0.
        EXPECT_GT(r.trackIndex, trackSampleCount() - 10);
        // 6 units before the line, in its lane.
        TrackPoint p = pointAtDistance(-6, lanes[k]);
        EXPECT_NEAR(r.position.x, p.position.x, 1e-4f);
        EXPECT_NEAR(r.position.z, p.position.z, 1e-4f);
    }
    for (int k = 4; k < maxRacers; k++) EXPECT_FALSE(race.racers[k].active);

    // The argument alone decides the phase: false leaves the grid waiting in Idle, true begins the
    // countdown.
    startRace(true);
    EXPECT_EQ(race.phase, Countdown);
    EXPECT_EQ(race.countdown, 3.0f);
    EXPECT_EQ(race.lastBeepSecond, 4);
}

TEST_F(RaceStart, EmptyNameRacesAsYou) {
    profile.name = "";
    startRace(true);
    EXPECT_EQ(race.racers[0].name, "Вы");
}

// Bots still get a name and colour in training, but stay inactive. That keeps them out of the
// ranking, so the player is placed first.
TEST_F(RaceStart, TrainingBotsExistButStayOffTheTrack) {
    profile.config.mode = Training;
    startRace(true);
    for (int k = 1; k <= 3; k++) {
        EXPECT_FALSE(race.racers[k].name.empty());
        EXPECT_NE(paletteIndex(race.racers[k].color), -1);
        EXPECT_FALSE(race.racers[k].active);
    }
    EXPECT_EQ(rankRacers(), std::vector<int>{0});
    // 300 steps of 0.05 s make 15 s, well past the 3 s countdown, so an active bot would have left
    // its start distance by then.
    for (int f = 0; f < 300; f++) updateRace(0.05f);
    for (int k = 1; k <= 3; k++) EXPECT_EQ(race.racers[k].distance, -6.0f);
    EXPECT_EQ(race.place, 1);
}

TEST_F(RaceStart, TextFollowsModeAndLanguage) {
    struct Case {
        int mode;
        int language;
        int tale;
        int length;
        bool taleText; // the configured tale, else a generated text
        int laps;
    };
    const Case cases[] = {
        {Race, Russian, 2, 1, true, 1},     {Training, Russian, 4, 0, true, 1},
        {Marathon, Russian, 1, 4, true, 2}, {Words, Russian, 0, 0, false, 1},
        {Race, English, 0, 0, false, 1},    {Marathon, English, 0, 0, false, 2},
    };
    // Each row sets all four profile fields, so nothing carries over from the row before. For
    // generated text only non-emptiness is checked.
    for (const Case& c : cases) {
        SCOPED_TRACE(raceModeLabels[c.mode]);
        SCOPED_TRACE(languageLabels[c.language]);
        profile.config.mode = c.mode;
        profile.config.language = (unsigned char)c.language;
        profile.config.tale = c.tale;
        profile.config.taleLength = c.length;
        startRace(true);
        EXPECT_EQ(race.mode, c.mode);
        EXPECT_EQ(race.laps, c.laps);
        EXPECT_FALSE(race.text.empty());
        if (c.taleText) {
            EXPECT_EQ(race.text, toCodepoints(taleText(c.tale, c.length)));
        }
    }
    // A damaged profile with a tale outside 0..4 gives an empty text.
    profile.config.mode = Race;
    // The last row left English, which uses generated text and would ignore the tale number, so
    // the language has to be set back for the tale to matter.
    profile.config.language = Russian;
    profile.config.tale = 7;
    startRace(true);
    EXPECT_TRUE(race.text.empty());
}

TEST_F(RaceStart, UsesTheCurrentMapAndBuildsAMissingTrack) {
    selectMap(Desert);
    // Empties the path but leaves the current map on Desert, so startRace has to rebuild the track
    // from the map choice alone.
    track = TrackPath{};
    startRace(false);
    EXPECT_EQ(race.map, Desert);
    EXPECT_EQ(trackSampleCount(), 440);
}

// Slots below the local one move up by one to free index 0, and slots above keep their number: for
// local 3, slot 2 becomes racer 3 and slot 4 stays 4. With local 0, or an observer's number past
// the last slot, nothing shifts.
TEST(RacerIndexForSlot, LocalPlayerIsRacerZero) {
    // slot -> racer index, for local number 3 and for an observer (12).
    const int forRacer[maxRacers] = {1, 2, 3, 0, 4, 5, 6, 7, 8};
    for (int slot = 0; slot < maxRacers; slot++) {
        EXPECT_EQ(racerIndexForSlot(slot, 3), forRacer[slot]) << slot;
        EXPECT_EQ(racerIndexForSlot(slot, 12), slot) << slot;
        EXPECT_EQ(racerIndexForSlot(slot, 0), slot) << slot;
    }
}

TEST_F(RaceStart, LanGridForARacer) {
    // Differs from local slot 3, so the colour check below can tell the slot's colour from the
    // configured one.
    profile.config.carColor = 0;
    LanRaceSetup setup;
    setup.mode = Marathon;
    setup.map = SnowyMountains;
    setup.text = toCodepoints("общий текст");
    setup.localNumber = 3;
    const int occupied[] = {0, 1, 3, 5, 8};
    for (int s : occupied) {
        setup.slots[s].occupied = true;
        setup.slots[s].name = "Игрок " + std::to_string(s);
    }

    EXPECT_EQ(startLanRace(setup), RaceScreen);
    EXPECT_EQ(currentMap, SnowyMountains);
    EXPECT_EQ(race.map, SnowyMountains);
    EXPECT_TRUE(race.lanRace);
    EXPECT_FALSE(lanRaceLink.observer);
    EXPECT_EQ(race.mode, Marathon);
    EXPECT_EQ(race.laps, 2);
    EXPECT_EQ(race.text, setup.text);
    EXPECT_EQ(race.phase, Countdown);
    EXPECT_EQ(race.countdown, 3.0f);
    EXPECT_EQ(race.elapsed, 0.0f);
    // The camera already stands behind the local player, its yaw snapped.
    EXPECT_TRUE(race.camera.yawReady);
    EXPECT_EQ(race.camera.yaw, race.racers[0].heading);
    CameraPose pose = followCameraPose(race.racers[0].position, race.racers[0].heading, settings.camera);
    EXPECT_EQ(race.camera.position.x, pose.position.x);
    EXPECT_EQ(race.camera.position.z, pose.position.z);
    EXPECT_EQ(race.camera.target.x, pose.target.x);

    struct Expect {
        int slot;
        int racer;
        float lane;
        float start;
    };
    // Slots 5 and 8 start 7 units behind the front row, in lanes shifted by half the 2.8 spacing:
    // slot 5 at -1.4 lies between slots 0 and 1.
    const Expect expected[] = {
        {0, 1, 0.0f, -6.0f},   {1, 2, -2.8f, -6.0f}, {3, 0, -5.6f, -6.0f},
        {5, 5, -1.4f, -13.0f}, {8, 8, 4.2f, -13.0f},
    };
    int active = 0;
    for (const Racer& r : race.racers) active += r.active ? 1 : 0;
    EXPECT_EQ(active, 5); // the solo grid's bots are gone
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.slot);
        const Racer& r = race.racers[e.racer];
        EXPECT_TRUE(r.active);
        EXPECT_EQ(r.slot, e.slot);
        EXPECT_EQ(r.remote, e.slot != 3);
        EXPECT_EQ(r.name, "Игрок " + std::to_string(e.slot));
        EXPECT_EQ(paletteIndex(r.color), e.slot); // the slot's colour, not the configured one
        EXPECT_EQ(r.laneOffset, e.lane);
        EXPECT_EQ(r.startDistance, e.start);
        EXPECT_EQ(r.distance, e.start);
        // LAN racers get no bot speed at the start.
        EXPECT_EQ(r.charsPerMinute, 0);
    }
}

TEST_F(RaceStart, LanGridForAnObserver) {
    LanRaceSetup setup;
    setup.mode = Race;
    setup.map = City;
    setup.text = toCodepoints("abc");
    // A number past the racer slots is what makes this player an observer.
    setup.localNumber = 11;
    for (int s : {0, 2, 6}) {
        setup.slots[s].occupied = true;
        // TextFormat returns a pointer into a buffer it reuses, so the name must hold its own copy
        // of the text.
        setup.slots[s].name = TextFormat("P%d", s);
    }
    startLanRace(setup);
    EXPECT_TRUE(lanRaceLink.observer);
    // No local player: racer i is slot i, and every car is remote.
    for (int i = 0; i < maxRacers; i++) {
        bool occupied = i == 0 || i == 2 || i == 6;
        EXPECT_EQ(race.racers[i].active, occupied) << i;
        if (!occupied) continue;
        EXPECT_TRUE(race.racers[i].remote) << i;
        EXPECT_EQ(race.racers[i].slot, i);
        EXPECT_EQ(race.racers[i].name, TextFormat("P%d", i));
    }
    EXPECT_EQ(race.racers[6].startDistance, -13.0f);
}

TEST_F(RaceStart, LaunchSavesTheProfileAndCountsDown) {
    // Removes a file left by an earlier test, so its existence afterwards proves that this launch
    // saved it. The relative path leads into the scratch directory.
    std::filesystem::remove("profile.cfg");
    profile.name = "Тест";
    race.paused = true;
    EXPECT_EQ(launchRace(), RaceScreen);
    EXPECT_TRUE(std::filesystem::exists("profile.cfg"));
    EXPECT_EQ(race.phase, Countdown);
    EXPECT_FALSE(race.lanRace);
}

TEST_F(RaceStart, LaunchInARoomLeavesItToTheRoom) {
    // A set hook makes launchRace hand over to the room instead of starting a solo race. The
    // fixture clears the link again before the next test.
    lanRaceLink.relaunch = relaunchToLobby;
    relaunchCalls = 0;
    race.paused = true;
    // startRace would leave Idle or Countdown here, so a phase still at Finished shows that it
    // never ran.
    race.phase = Finished;
    EXPECT_EQ(launchRace(), RoomLobby);
    EXPECT_EQ(relaunchCalls, 1);
    EXPECT_FALSE(race.paused);
    EXPECT_EQ(race.phase, Finished); // no solo race was started
}
