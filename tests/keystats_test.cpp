// Key statistics: a scripted race gives known wrong keys, words and key
// times (the first key, the 2 s cut, a pause, the LAN clock); the race folds
// into the totals and keys.cfg; the file reader against bad inputs; the
// review's slowest keys.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app.h"
#include "race/keystats.h"
#include "race/race_view.h"
#include "race_support.h"

namespace {

class KeyRecord : public ::testing::Test {
  protected:
    void SetUp() override {
        resetRaceWorld();
        profile.name = "Тест";
        keyStats.clear();
        std::filesystem::remove(keysFile);
    }
    void TearDown() override { useRaylibInput(); }

    // One frame of the race with the given keys waiting in the queue.
    static void frame(const std::string& keys, float dt) {
        scripted::type(keys);
        updateRace(dt);
    }
};

std::string fileText(const char* path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool sameStat(const KeyStat& a, const KeyStat& b) {
    return a.presses == b.presses && a.misses == b.misses && a.timed == b.timed && a.totalMs == b.totalMs;
}

} // namespace

TEST(KeyTime, TheIntervalRules) {
    struct Case {
        float previous, now;
        bool paused;
        int ms;
    };
    const Case cases[] = {
        {1.0f, 1.25f, false, 250}, {1.0f, 1.0f, false, 0},   // two keys in one frame
        {0.0f, 2.0f, false, 2000}, {0.0f, 2.01f, false, -1}, // the player looked away
        {1.0f, 1.2f, true, -1},                              // spans a pause
        {5.0f, 4.9f, false, -1},                             // a clock that went back
        {0.0f, NAN, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.previous << " -> " << c.now << (c.paused ? " paused" : ""));
        EXPECT_EQ(keyTimeMs(c.previous, c.now, c.paused), c.ms);
    }
}

// A Training race typed frame by frame with five wrong keys, a long look
// away and a pause: the record, the review's words and the totals.
TEST_F(KeyRecord, AScriptedTrainingRaceGivesKnownKeysWordsAndTotals) {
    profile.config.mode = Training;
    startRacingOn("да нет да");
    frame("д", 0.1f);  // the first key of the race has no time
    frame("zа", 0.2f); // a Latin z where а was due, then а after 200 ms
    frame(" ", 0.3f);  // 300 ms
    frame("н", 2.5f);  // 2.5 s: looked away, no time
    scripted::keysDown = {KEY_ESCAPE};
    updateRaceScreen(0.1f); // the pause opens; a single race stands still
    scripted::keysDown.clear();
    ASSERT_TRUE(race.paused);
    race.paused = false;
    frame("е", 0.1f);     // the first key after the pause has no time
    frame("шщжт", 0.15f); // three wrong keys where т was due, then т
    frame(" д", 0.1f);    // both keys in one frame: 100 ms, then 0
    frame("ыа", 0.1f);    // ы where а was due, then the last key

    ASSERT_EQ(race.phase, Finished);
    EXPECT_EQ(race.errors, 5);
    const std::vector<int> times = {-1, 200, 300, -1, -1, 150, 100, 0, 100};
    EXPECT_EQ(race.keyRecord.keyMs, times);
    ASSERT_EQ(race.keyRecord.wrongKeys.size(), 5u);
    EXPECT_EQ(race.keyRecord.wrongKeys[0].position, 1);
    EXPECT_EQ(race.keyRecord.wrongKeys[0].typed, 'z');
    EXPECT_EQ(race.keyRecord.wrongKeys[3].position, 5);
    EXPECT_EQ(race.keyRecord.wrongKeys[3].typed, U'ж');

    std::vector<WordMisses> words = wordsWithErrors(race.keyRecord, race.text);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].word, "нет"); // 3, more than the two of "да" at both its places
    EXPECT_EQ(words[0].count, 3);
    EXPECT_EQ(words[1].word, "да");
    EXPECT_EQ(words[1].count, 2);
    std::vector<std::string> shown = wrongKeysByPosition(race.keyRecord, (int)race.text.size());
    EXPECT_EQ(shown[5], "шщж");
    EXPECT_EQ(shown[1], "z");
    EXPECT_EQ(shown[0], "");

    // The finish recorded the race: the totals and keys.cfg.
    ASSERT_TRUE(race.resultRecorded);
    struct Expected {
        int key;
        KeyStat stat;
    };
    const Expected expected[] = {
        {U'д', {2, 0, 1, 0}}, {U'а', {2, 2, 2, 300}}, {' ', {2, 0, 2, 400}},
        {U'н', {1, 0, 0, 0}}, {U'е', {1, 0, 0, 0}},   {U'т', {1, 3, 1, 150}},
    };
    EXPECT_EQ(keyStats.size(), std::size(expected));
    for (const Expected& e : expected) {
        SCOPED_TRACE(keyLabel(e.key));
        EXPECT_TRUE(sameStat(keyStats[e.key], e.stat))
            << keyStats[e.key].presses << " " << keyStats[e.key].misses << " " << keyStats[e.key].timed << " "
            << keyStats[e.key].totalMs;
    }
    std::string saved = fileText(keysFile);
    // Written in text mode like the profile: Windows ends its lines in "\r\n".
    saved.erase(std::remove(saved.begin(), saved.end(), '\r'), saved.end());
    EXPECT_EQ(saved.rfind("rydval-keys 1\n", 0), 0u);
    EXPECT_NE(saved.find("key 1090 1 3 1 150\n"), std::string::npos); // т
    EXPECT_NE(saved.find("key 32 2 0 2 400\n"), std::string::npos);

    // Frames after the finish record nothing more.
    frame("", 0.1f);
    EXPECT_EQ(keyStats[U'т'].misses, 3);
}

TEST(ReviewWords, PunctuationAtTheEndsIsNoPartOfAWord) {
    const std::vector<int> text = toCodepoints("Кот, кот. «кот» — ...");
    RaceKeyRecord record;
    // Wrong keys at the comma, at "о" of the second word and at the space
    // after it, at the opening quote, and at the dash and the dots.
    for (int position : {3, 6, 9, 10, 16, 18, 19}) noteWrongKey(record, position, 'z');
    std::vector<WordMisses> words = wordsWithErrors(record, text);
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(words[0].word, "кот");
    EXPECT_EQ(words[0].count, 3);
    EXPECT_EQ(words[1].word, "...");
    EXPECT_EQ(words[1].count, 2);
    EXPECT_EQ(words[2].word, "Кот");
    EXPECT_EQ(words[2].count, 1);
    EXPECT_EQ(words[3].word, "—");
    EXPECT_EQ(words[3].count, 1);
}

TEST_F(KeyRecord, ALanRaceTimesKeysOnTheAppClockAndFoldsOnlyWhenTheHostConfirms) {
    startRacingOn("abc");
    race.lanRace = true;
    appClock = 100.0f;
    frame("a", 0.0f);
    // The guest's race clock snaps back to the host's; the app clock runs on.
    appClock += 0.25f;
    race.elapsed = 0.01f;
    frame("b", 0.0f);
    appClock += 0.5f;
    scripted::keysDown = {KEY_ESCAPE};
    updateRaceScreen(0.0f); // a LAN pause: the race runs on
    scripted::keysDown.clear();
    race.paused = false;
    frame("c", 0.0f);
    EXPECT_EQ(race.keyRecord.keyMs, (std::vector<int>{-1, 250, -1}));
    EXPECT_TRUE(race.racers[0].finished);
    EXPECT_FALSE(race.resultRecorded);
    EXPECT_TRUE(keyStats.empty()); // nothing before the host confirms
    recordRaceResult();
    EXPECT_EQ(keyStats['b'].totalMs, 250);
    EXPECT_EQ(keyStats['c'].presses, 1);
}

TEST(KeyFold, AddsToTheTotalsAndSaturates) {
    std::map<int, KeyStat> stats;
    stats['a'] = {10, 1, 8, 1600};
    stats['b'] = {keyCountLimit, 5, keyCountLimit - 1, 3000};
    RaceKeyRecord record;
    record.keyMs = {120, -1, 80, 300};
    record.wrongKeys = {{0, 'q'}, {3, 'x'}, {9, 'y'}};  // 9 lies past the text: ignored
    std::vector<int> text = {'a', 'a', 'b', 0x1F, 'c'}; // a control code is no key
    foldRaceKeys(record, text, stats);
    EXPECT_TRUE(sameStat(stats['a'], {12, 2, 9, 1720}));
    EXPECT_TRUE(sameStat(stats['b'], {keyCountLimit, 5, keyCountLimit, 3080}));
    EXPECT_EQ(stats.count(0x1F), 0u);
    EXPECT_EQ(stats.count('c'), 0u); // 'c' was never typed correctly

    // Positions the cursor jumped over (a host's confirmed finish) have no press.
    RaceKeyRecord jumped;
    noteCorrectKey(jumped, 0, 1.0f);
    noteCorrectKey(jumped, 3, 1.1f);
    std::map<int, KeyStat> fresh;
    foldRaceKeys(jumped, {'a', 'b', 'c', 'd'}, fresh);
    EXPECT_EQ(fresh.size(), 2u);
    EXPECT_TRUE(sameStat(fresh['a'], {1, 0, 0, 0}));
    EXPECT_TRUE(sameStat(fresh['d'], {1, 0, 1, 100}));

    // DEL and a C1 control a pasted room text may hold are no keys either,
    // pressed or missed; the no-break space after them is one.
    RaceKeyRecord controls;
    controls.keyMs = {100, 100, 100};
    controls.wrongKeys = {{0, 'x'}, {1, 'x'}, {2, 'x'}};
    std::map<int, KeyStat> kept;
    foldRaceKeys(controls, {0x7F, 0x85, 0xA0}, kept);
    EXPECT_EQ(kept.size(), 1u);
    EXPECT_TRUE(sameStat(kept[0xA0], {1, 1, 1, 100}));
    EXPECT_EQ(writeKeyStats({{0x7F, {1, 0, 0, 0}}, {0x9F, {1, 0, 0, 0}}}), "rydval-keys 1\n");
    EXPECT_EQ(keyLabel(0x7F), "?");
}

TEST(KeysFile, TheReaderSkipsBadLinesAndClampsCounts) {
    struct Case {
        const char* what;
        std::string bytes;
        std::map<int, KeyStat> keys;
    };
    const std::string header = "rydval-keys 1\n";
    const Case cases[] = {
        {"empty", "", {}},
        {"header only, CRLF and a BOM",
         "\xEF\xBB\xBFrydval-keys 1\r\nkey 97 5 1 4 800\r\n",
         {{97, {5, 1, 4, 800}}}},
        {"wrong header", "rydval-keys 2\nkey 97 5 1 4 800\n", {}},
        {"no header", "key 97 5 1 4 800\n", {}},
        {"garbage lines around a good one",
         header + "hello\nkey 97 5\nkey 97 5 1 4 800 9\nkey x 1 1 1 1\nkey 98 1 1 1 1e3\n\nkey 99 3 0 3 30",
         {{99, {3, 0, 3, 30}}}},
        {"negative counts read as 0", header + "key 97 -5 -1 -4 -800\n", {{97, {0, 0, 0, 0}}}},
        {"timed above presses, ms above 2000 each",
         header + "key 97 3 0 9 999999\n",
         {{97, {3, 0, 3, 6000}}}},
        {"absurdly long numbers",
         header + "key 97 99999999999999999999999 1 99999999999999999999 1\n",
         {{97, {keyCountLimit, 1, keyCountLimit, 1}}}},
        {"untypeable code points",
         header + "key 10 1 0 0 0\nkey 31 1 0 0 0\nkey 55296 1 0 0 0\nkey 1114112 1 0 0 0\n"
                  "key 99999999999 1 0 0 0\nkey -97 1 0 0 0\nkey 1105 1 0 0 0\n",
         {{1105, {1, 0, 0, 0}}}},
        // -4294967199 is 97 ("a") once cut to 32 bits, -4294967264 is 32.
        {"negative code points that wrap to keys",
         header + "key -4294967199 5 0 0 0\nkey -4294967264 5 0 0 0\nkey -0 1 0 0 0\n",
         {}},
        {"DEL and the C1 controls",
         header + "key 127 1 0 0 0\nkey 128 1 0 0 0\nkey 133 1 0 0 0\nkey 159 1 0 0 0\n"
                  "key 126 2 0 0 0\nkey 160 3 0 0 0\n",
         {{126, {2, 0, 0, 0}}, {160, {3, 0, 0, 0}}}},
        {"a second return, a vertical tab or a byte-order mark spoil a line; a tab separates",
         header + "key 97 1 0 0 0\r\r\nkey 98 1 0 0 0\v\n\xEF\xBB\xBFkey 99 1 0 0 0\nkey\t100\t1 0 0 0\n",
         {{100, {1, 0, 0, 0}}}},
        {"a later line replaces", header + "key 97 1 1 1 1\nkey 97 2 2 2 2\n", {{97, {2, 2, 2, 2}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<int, KeyStat> got = readKeyStats(c.bytes);
        ASSERT_EQ(got.size(), c.keys.size());
        for (const auto& [key, stat] : c.keys) {
            ASSERT_EQ(got.count(key), 1u) << key;
            EXPECT_TRUE(sameStat(got[key], stat)) << got[key].presses << " " << got[key].misses << " "
                                                  << got[key].timed << " " << got[key].totalMs;
        }
    }
}

TEST_F(KeyRecord, TheFileRoundTripsAndAHugeOneLoadsOnlyItsStart) {
    keyStats = {{' ', {40, 2, 39, 7800}}, {U'ё', {3, 1, 2, 900}}, {U'Ж', {1, 0, 0, 0}}, {'~', {0, 4, 0, 0}}};
    std::map<int, KeyStat> before = keyStats;
    saveKeyStats();
    EXPECT_FALSE(std::filesystem::exists(std::string(keysFile) + ".tmp"));
    keyStats.clear();
    loadKeyStats();
    ASSERT_EQ(keyStats.size(), before.size());
    for (const auto& [key, stat] : before) EXPECT_TRUE(sameStat(keyStats[key], stat)) << key;

    // Deleting the file resets the statistics.
    std::filesystem::remove(keysFile);
    loadKeyStats();
    EXPECT_TRUE(keyStats.empty());

    // Several megabytes of lines: the part past the read limit is ignored,
    // and so is the line cut by the limit.
    {
        std::ofstream big(keysFile, std::ios::binary);
        big << "rydval-keys 1\n";
        for (int k = 0; k < 200000; k++) big << "key " << (0x4E00 + k) << " 1 0 1 1000" << k << "\n";
    }
    loadKeyStats();
    EXPECT_GT(keyStats.size(), 30000u);
    EXPECT_LT(keyStats.size(), 50000u);
    EXPECT_EQ(keyStats.count(0x4E00), 1u);
    EXPECT_EQ(keyStats.count(0x4E00 + 199999), 0u);
    for (const auto& [key, stat] : keyStats) {
        ASSERT_EQ(stat.presses, 1);
        ASSERT_EQ(stat.totalMs, 2000); // every total clamped to 2000 x timed
    }
}

TEST(SlowKeys, TheFiveSlowestWithThreeTimedPressesEach) {
    // Six keys timed three times each, one timed only twice, one untimed.
    std::vector<int> text;
    RaceKeyRecord record;
    auto typed = [&](int key, int ms) {
        text.push_back(key);
        record.keyMs.push_back(ms);
    };
    const int keys[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
    const int means[6] = {150, 420, 300, 210, 420, 90};
    for (int round = 0; round < 3; round++)
        for (int k = 0; k < 6; k++) typed(keys[k], means[k] + (round - 1) * 10);
    typed('z', 1900);
    typed('z', 1900);
    typed('y', -1);
    typed('y', -1);
    typed('y', -1);
    std::vector<SlowKey> slow = slowestKeys(record, text);
    ASSERT_EQ(slow.size(), 5u);
    const int order[5] = {'b', 'e', 'c', 'd', 'a'}; // b and e tie: the lower code point first
    for (int k = 0; k < 5; k++) {
        EXPECT_EQ(slow[k].codepoint, order[k]) << k;
        EXPECT_EQ(slow[k].timed, 3);
    }
    EXPECT_EQ(slow[0].meanMs, 420);
    EXPECT_EQ(slow[4].meanMs, 150);
    EXPECT_TRUE(slowestKeys(RaceKeyRecord{}, text).empty());
}
