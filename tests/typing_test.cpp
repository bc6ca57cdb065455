// Typing engine: matching, errors and streaks, the speed window and
// history, the player's car, the finish figures and the layout hints.
#include "race_support.h"

namespace {

class Typing : public ::testing::Test {
  protected:
    void SetUp() override {
        resetRaceWorld();
        profile.name = "Тест";
    }

    // One frame of the race with the given keys waiting in the queue.
    static void frame(const std::string& keys, float dt = 1.0f / 60.0f) {
        scripted::type(keys);
        updateRace(dt);
    }
};

std::vector<int> forwarded;
void recordForward(int codepoint) {
    forwarded.push_back(codepoint);
}

} // namespace

TEST(KeysMatch, YoAndECaseTable) {
    const int e = 0x0435, yo = 0x0451, E = 0x0415, YO = 0x0401;
    const int letters[4] = {e, yo, E, YO};
    // expected (row) against typed (column)
    const bool table[4][4] = {
        {true, true, false, false},
        {true, true, false, false},
        {false, false, true, true},
        {false, false, true, true},
    };
    for (int row = 0; row < 4; row++) {
        for (int col = 0; col < 4; col++) {
            EXPECT_EQ(keysMatch(letters[col], letters[row]), table[row][col]) << row << "," << col;
        }
    }
    EXPECT_TRUE(keysMatch('a', 'a'));
    EXPECT_FALSE(keysMatch('A', 'a'));
    EXPECT_FALSE(keysMatch(0x0430, 'a')); // Cyrillic а is not Latin a
    EXPECT_FALSE(keysMatch(e, 'e'));
    EXPECT_FALSE(keysMatch(0x0436, e)); // ж next to е in the alphabet
}

TEST_F(Typing, YolkaTypedWithE) {
    startRacingOn("ёлка");
    frame("елка");
    EXPECT_EQ(race.errors, 0);
    EXPECT_EQ(race.cursor, 4);
    EXPECT_TRUE(race.racers[0].finished);

    startRacingOn("ёлка");
    frame("Ё");
    EXPECT_EQ(race.errors, 1);
    EXPECT_EQ(race.cursor, 0);
    EXPECT_EQ(race.wrongCodepoint, 0x0401);
}

TEST_F(Typing, WrongKeyHoldsTheCursorAndFlashes) {
    startRacingOn("кот");
    frame("кх");
    EXPECT_EQ(race.cursor, 1);
    EXPECT_EQ(race.errors, 1);
    EXPECT_EQ(race.streak, 0);
    EXPECT_EQ(race.bestStreak, 1);
    EXPECT_FLOAT_EQ(race.errorFlash, 0.8f);
    EXPECT_FLOAT_EQ(race.shakeTimer, 0.12f);
    EXPECT_EQ(race.keyTimes.size(), 1u);
    frame("о");
    EXPECT_EQ(race.cursor, 2);
    EXPECT_EQ(race.wrongCodepoint, 0);
    EXPECT_LT(race.errorFlash, 0.8f); // runs down frame by frame
}

TEST_F(Typing, StreakBannerAtEveryFifty) {
    startRacingOn(std::string(130, 'a'));
    frame(std::string(49, 'a'));
    EXPECT_EQ(race.streakMilestone, 0);
    EXPECT_EQ(race.streakBannerTimer, 0.0f);
    frame("a");
    EXPECT_EQ(race.streakMilestone, 50);
    EXPECT_FLOAT_EQ(race.streakBannerTimer, 1.6f);
    frame("b"); // error: the streak restarts, the best stays
    EXPECT_EQ(race.streak, 0);
    EXPECT_EQ(race.bestStreak, 50);
    frame(std::string(49, 'a'));
    EXPECT_EQ(race.streakMilestone, 50);
    EXPECT_LT(race.streakBannerTimer, 1.6f);
    frame("a");
    EXPECT_EQ(race.streak, 50);
    EXPECT_EQ(race.bestStreak, 50);
    EXPECT_FLOAT_EQ(race.streakBannerTimer, 1.6f);
    frame(std::string(30, 'a'));
    EXPECT_EQ(race.streak, 80);
    EXPECT_EQ(race.bestStreak, 80);

    startRacingOn(std::string(120, 'a'));
    frame(std::string(100, 'a'));
    EXPECT_EQ(race.streakMilestone, 100);
}

TEST_F(Typing, SpeedWindowHasAOneSecondFloor) {
    startRacingOn("abcdefghijklmnopqrstuvwxyz");
    // Five correct keys within the first 0.8 s: 5 keys per 1 s = 300.
    for (int i = 0; i < 5; i++) frame(std::string(1, (char)('a' + i)), 0.16f);
    EXPECT_NEAR(race.elapsed, 0.8f, 1e-5f);
    EXPECT_FLOAT_EQ(race.currentCpm, 300.0f);

    // At 2 s the window is the 2 s raced so far.
    frame("", 1.2f);
    EXPECT_FLOAT_EQ(race.currentCpm, 5.0f / 2.0f * 60.0f);

    // Past 3 s only the keys of the last 3 s count.
    frame("fg", 1.5f); // elapsed 3.5: the keys at 0.16, 0.32 and 0.48 fall out
    EXPECT_EQ(race.keyTimes.size(), 4u);
    EXPECT_FLOAT_EQ(race.currentCpm, 4.0f / 3.0f * 60.0f);
}

TEST_F(Typing, SpeedHistoryOncePerSecondWhileRacing) {
    startRacingOn("abcdefghij");
    for (int f = 0; f < 35; f++) frame(f % 5 == 0 ? std::string(1, (char)('a' + f / 5)) : "", 0.1f);
    EXPECT_EQ(race.speedHistory.size(), 3u);
    startRace(true); // counting down: no history
    for (int f = 0; f < 20; f++) updateRace(0.1f);
    EXPECT_TRUE(race.speedHistory.empty());
}

TEST_F(Typing, AccuracyAndSpeedRoundHalvesAwayFromZero) {
    struct Case {
        int length;
        int errors;
        float elapsed;
        int cpm;
        int accuracy;
    };
    const Case cases[] = {
        {100, 3, 20.0f, 300, 97},  // 10000 / 103 = 97.09
        {1, 7, 2.0f, 30, 13},      // 100 / 8 = 12.5
        {3, 0, 8.0f, 23, 100},     // 180 / 8 = 22.5
        {5, 0, 0.5f, 300, 100},    // inside the first second: divided by 1 s, not 0.5 s
        {200, 1, 60.0f, 200, 100}, // 20000 / 201 = 99.5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        startRacingOn(std::string(c.length, 'x'));
        race.errors = c.errors;
        race.elapsed = c.elapsed;
        finishPlayer();
        EXPECT_EQ(race.finalCpm, c.cpm);
        EXPECT_EQ(race.accuracy, c.accuracy);
        EXPECT_EQ(race.phase, Finished);
        EXPECT_EQ(race.racers[0].finishTime, c.elapsed);
        EXPECT_EQ(race.finishedAt, c.elapsed);
        EXPECT_EQ(race.speedHistory.back(), (float)c.cpm);
    }
}

TEST_F(Typing, LastKeyFinishesAndLaterKeysAreDiscarded) {
    startRacingOn("да");
    frame("дажх");
    EXPECT_TRUE(race.racers[0].finished);
    EXPECT_EQ(race.phase, Finished);
    EXPECT_EQ(race.cursor, 2);
    EXPECT_EQ(race.errors, 0);
    EXPECT_EQ(race.accuracy, 100);
    // The key after the last one was read and dropped; the rest goes next frame.
    EXPECT_EQ(scripted::chars.size(), 1u);
    frame("");
    EXPECT_TRUE(scripted::chars.empty());
    EXPECT_EQ(race.errors, 0);
    // After the finish the speed shown is the final speed.
    EXPECT_EQ(race.currentCpm, (float)race.finalCpm);
}

TEST_F(Typing, FinishRecordsTheResultOnceAndPlacesBehindFinishedBots) {
    startRacingOn("ab");
    race.racers[1].finished = true;
    race.racers[3].finished = true;
    race.racers[3].active = false; // not racing: does not count
    race.elapsed = 12.0f;
    frame("ab");
    EXPECT_EQ(race.place, 2);
    EXPECT_TRUE(race.resultRecorded);
    EXPECT_EQ(profile.races, 1);
    ASSERT_EQ(profile.history.size(), 1u);
    EXPECT_EQ(profile.history[0].place, 2);
    EXPECT_EQ(profile.history[0].speed, race.finalCpm);
    frame("");
    EXPECT_EQ(profile.races, 1);

    // A LAN race waits for the host to confirm the finish.
    startRacingOn("ab");
    race.lanRace = true;
    frame("ab");
    EXPECT_TRUE(race.racers[0].finished);
    EXPECT_FALSE(race.resultRecorded);
    EXPECT_EQ(profile.races, 1);
}

TEST_F(Typing, KeysOnlyCountWhileRacing) {
    startRace(true);
    race.text = toCodepoints("abc");
    frame("ab"); // counting down
    EXPECT_EQ(race.cursor, 0);
    EXPECT_TRUE(scripted::chars.empty());
}

TEST_F(Typing, EmptyTextReadsKeysWithoutJudgingThem) {
    startRacingOn("");
    frame("abc");
    EXPECT_EQ(scripted::reads, 3);
    EXPECT_EQ(race.cursor, 0);
    EXPECT_EQ(race.errors, 0);
    EXPECT_FALSE(race.racers[0].finished);
    EXPECT_EQ(layoutHint(), nullptr);
    // The car stays on the grid.
    EXPECT_EQ(race.racers[0].distance, -6.0f);
}

TEST_F(Typing, LanRaceForwardsEveryKeyRead) {
    forwarded.clear();
    lanRaceLink.forwardKey = recordForward;
    startRacingOn("ok");
    frame("oxk");
    EXPECT_TRUE(forwarded.empty()); // not a LAN race
    startRacingOn("ok");
    race.lanRace = true;
    frame("oxk");
    EXPECT_EQ(forwarded, (std::vector<int>{'o', 'x', 'k'}));
}

TEST_F(Typing, CarFollowsTheTypedShareOfTheText) {
    startRacingOn(std::string(100, 'a'));
    float lap = track.totalLength;
    // Before any key the target is the grid: the car stands still.
    frame("");
    EXPECT_EQ(race.racers[0].distance, -6.0f);

    frame(std::string(10, 'a'));
    float target = -6.0f + 10.0f * (lap + 3.0f + 6.0f) / 100.0f;
    float d = race.racers[0].distance;
    EXPECT_GT(d, -6.0f);
    EXPECT_LT(d, target);
    // It never passes the target and catches up over time.
    for (int f = 0; f < 600; f++) frame("");
    EXPECT_LE(race.racers[0].distance, target);
    EXPECT_NEAR(race.racers[0].distance, target, 0.01f);

    // The whole text typed puts the car 3 units past the line.
    frame(std::string(90, 'a'));
    for (int f = 0; f < 900; f++) frame("");
    EXPECT_NEAR(race.racers[0].distance, lap + 3.0f, 0.01f);
}

TEST_F(Typing, LayoutHints) {
    const char* russian = "Включите русскую раскладку (Alt+Shift)";
    const char* english = "Включите английскую раскладку (Alt+Shift)";
    struct Case {
        const char* text;
        const char* key;
        const char* hint;
    };
    const Case cases[] = {
        {"а", "f", russian}, // Latin f where the text has Cyrillic а
        {"f", "а", english}, // Cyrillic а where the text has Latin f
        {"а", "7", nullptr}, // a digit is no layout mistake
        {"f", "g", nullptr}, // same script
        {"7", "а", nullptr}, // the expected character is not a letter
        {"а", "Z", russian},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        startRacingOn(std::string(c.text) + "xyz");
        frame(c.key);
        if (c.hint == nullptr) {
            EXPECT_EQ(layoutHint(), nullptr);
        } else {
            ASSERT_NE(layoutHint(), nullptr);
            EXPECT_STREQ(layoutHint(), c.hint);
        }
    }
    // The hint goes with the highlight, and with the next correct key.
    startRacingOn("аб");
    frame("f");
    ASSERT_NE(layoutHint(), nullptr);
    updateRace(0.9f);
    EXPECT_EQ(layoutHint(), nullptr);
    frame("f");
    frame("а");
    EXPECT_EQ(layoutHint(), nullptr);
}
