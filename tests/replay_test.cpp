// Replays: the result the keys give (and that the race's typing engine
// gives for the same keys, in every mode), the file written and read back,
// every reason a damaged file is refused, the sampled cars, the folder's
// clean-up and the file names.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "race/replay.h"
#include "race_support.h"
#include "replay_support.h"

// The replay's own count of cars, which it keeps to stay free of raylib,
// must be the race's.
static_assert(replayRacerLimit == maxRacers);

namespace {

std::vector<int> cps(const std::string& utf8) {
    return toCodepoints(utf8);
}

// Compares field by field, so a field added to Replay needs a line here, or the round-trip tests
// will pass even if the file loses it. The size checks are ASSERTs because the loops index both
// sides by a's length; a mismatch ends this function, though the calling test carries on.
void expectSameReplay(const Replay& a, const Replay& b) {
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.when, b.when);
    EXPECT_EQ(a.mode, b.mode);
    EXPECT_EQ(a.map, b.map);
    EXPECT_EQ(a.language, b.language);
    EXPECT_EQ(a.laps, b.laps);
    EXPECT_EQ(a.lanRace, b.lanRace);
    EXPECT_EQ(a.title, b.title);
    EXPECT_EQ(a.text, b.text);
    ASSERT_EQ(a.racers.size(), b.racers.size());
    for (size_t i = 0; i < a.racers.size(); i++) {
        const ReplayRacer &x = a.racers[i], &y = b.racers[i];
        EXPECT_EQ(x.name, y.name) << i;
        // The colour is compared as raw bytes, so one check covers the alpha along with the three
        // colour channels.
        EXPECT_EQ(std::memcmp(&x.color, &y.color, sizeof x.color), 0) << i;
        // Exact float equality is meant: a float must come back from the file unchanged, not
        // merely close. It can't tell -0.0 from 0.0, so WrittenAndReadBack checks the sign
        // separately.
        EXPECT_EQ(x.laneOffset, y.laneOffset) << i;
        EXPECT_EQ(x.startDistance, y.startDistance) << i;
        EXPECT_EQ(x.player, y.player) << i;
        EXPECT_EQ(x.finishMs, y.finishMs) << i;
        EXPECT_EQ(x.place, y.place) << i;
        ASSERT_EQ(x.samples.size(), y.samples.size()) << i;
        for (size_t s = 0; s < x.samples.size(); s++) {
            EXPECT_EQ(x.samples[s].ms, y.samples[s].ms);
            EXPECT_EQ(x.samples[s].typed, y.samples[s].typed);
        }
    }
    ASSERT_EQ(a.keys.size(), b.keys.size());
    for (size_t k = 0; k < a.keys.size(); k++) {
        EXPECT_EQ(a.keys[k].ms, b.keys[k].ms) << k;
        EXPECT_EQ(a.keys[k].codepoint, b.keys[k].codepoint) << k;
        EXPECT_EQ(a.keys[k].right, b.keys[k].right) << k;
    }
    EXPECT_EQ(a.result.speed, b.result.speed);
    EXPECT_EQ(a.result.accuracy, b.result.accuracy);
    EXPECT_EQ(a.result.timeMs, b.result.timeMs);
    EXPECT_EQ(a.result.errors, b.result.errors);
    EXPECT_EQ(a.place, b.place);
    EXPECT_EQ(a.mapBest, b.mapBest);
}

// A small race: a player and two bots on a short text.
Replay smallReplay() {
    // 15 characters with a wrong key before the 6th and the 12th make 17 keys, and keys[5] is the
    // first wrong one. Both bots finish before sampling ends, at 3500 ms (260 a minute) and 2800
    // ms (330 a minute). DamagedFilesAreRefused relies on these facts when it edits keys[5] or the
    // bots' places, so check its rows after changing the text or the typist's numbers.
    std::vector<int> text = cps("Мама мыла раму.");
    return replays::makeReplay(0, text, replays::typist(text, 180, 6, 7), 2);
}

// The bytes with their checksum made right again after an edit.
std::string withChecksum(std::string bytes) {
    // The checksum is the last four bytes, low byte first, and covers everything before them. The
    // input must hold at least four bytes, or size() - 4 wraps around. Whatever stands in the last
    // four places is overwritten, so a string that was cut short loses four more bytes of its
    // content to the new checksum.
    uLong crc = crc32(0, (const Bytef*)bytes.data(), (uInt)(bytes.size() - 4));
    for (int i = 0; i < 4; i++) bytes[bytes.size() - 4 + (size_t)i] = (char)((crc >> (8 * i)) & 0xFF);
    return bytes;
}

} // namespace

// ---------------------------------------------------------------------------
// The result rule
// ---------------------------------------------------------------------------

TEST(ReplayResultRule, FiguresFromTheKeys) {
    // Speed is characters of the text per minute, timed from the start of the race and not from
    // the first key: two characters with the last at 2000 ms give 2 * 60000 / 2000 = 60. Accuracy
    // is the share of right keys: two right of four pressed give 50. An unfinished text gives
    // zeros throughout, not figures for the part typed.
    struct Case {
        const char* what;
        std::string text;
        std::vector<ReplayKey> keys;
        ReplayResult expected;
    };
    // Both are Cyrillic: yo is ё and E is the capital Е, not the Latin letter it looks like. The
    // small е is 0x0435, which is why it is a wrong key at the start of "Ель".
    const int yo = 0x0451, E = 0x0415;
    const std::vector<Case> cases = {
        {"two keys in two seconds", "ab", {{1000, 'a', true}, {2000, 'b', true}}, {60, 100, 2000, 0, true}},
        {"wrong keys count as errors",
         "ab",
         {{100, 'x', false}, {500, 'a', true}, {700, 'y', false}, {1500, 'b', true}},
         {80, 50, 1500, 2, true}},
        {"under a second counts as one",
         "abc",
         {{100, 'a', true}, {200, 'b', true}, {300, 'c', true}},
         {180, 100, 300, 0, true}},
        {"ё for е",
         "ель",
         {{300, yo, true}, {600, 0x043B, true}, {1200, 0x044C, true}},
         {150, 100, 1200, 0, true}},
        {"case counts",
         "Ель",
         {{300, 0x0435, false}, {400, E, true}, {600, 0x043B, true}, {1200, 0x044C, true}},
         {150, 75, 1200, 1, true}},
        {"keys after the end count for nothing",
         "ab",
         {{1000, 'a', true}, {2000, 'b', true}, {2100, 'x', false}},
         {60, 100, 2000, 0, true}},
        // 7 characters in 2.9 s: 144.83 a minute, rounded to 145.
        {"rounded",
         "abcdefg",
         {{0, 'a'}, {1, 'b'}, {2, 'c'}, {3, 'd'}, {4, 'e'}, {5, 'f'}, {2900, 'g'}},
         {145, 100, 2900, 0, true}},
        {"unfinished", "abc", {{100, 'a', true}, {200, 'b', true}}, {0, 0, 0, 0, false}},
        {"no keys", "abc", {}, {0, 0, 0, 0, false}},
    };
    for (const Case& c : cases) {
        ReplayResult got = replayResult(cps(c.text), c.keys);
        EXPECT_EQ(got.speed, c.expected.speed) << c.what;
        EXPECT_EQ(got.accuracy, c.expected.accuracy) << c.what;
        EXPECT_EQ(got.timeMs, c.expected.timeMs) << c.what;
        EXPECT_EQ(got.errors, c.expected.errors) << c.what;
        EXPECT_EQ(got.complete, c.expected.complete) << c.what;
    }
}

// The race's own typing engine, fed the same keys at the same race clock,
// finishes with the same figures in every mode; the replay of that race
// reads back to those figures.
class ReplayOfARace : public ::testing::Test {
  protected:
    // race and profile are globals shared by the tests and the typing engine, so each test starts
    // from a reset world and sees nothing of a race run before it.
    void SetUp() override {
        resetRaceWorld();
        profile.name = "Тест";
    }
};

// Two separate calculations are compared: the engine's figures, built up key by key, and
// replayResult's, worked out from the whole list at once. If the typing rules change on one side
// alone, this test fails.
TEST_F(ReplayOfARace, EveryModeGivesTheRecordedResult) {
    // The number of wrong keys is length / errorEvery rounded down: the first row has 180 / 17 =
    // 10 of them, so 190 keys in all. Training has none, which covers a faultless run, and eight
    // bots with the player fill a room to the limit of nine.
    struct Case {
        const char* what;
        int mode;
        int length;
        int meanMs;
        int errorEvery;
        int bots;
    };
    const Case cases[] = {
        {"Race", Race, 180, 200, 17, 3},
        {"Words", Words, 200, 160, 9, 3},
        {"Marathon, two laps", Marathon, 900, 230, 40, 3},
        {"Training, no bots", Training, 250, 300, 0, 0},
        {"LAN room of nine", Race, 300, 150, 25, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        profile.config.mode = c.mode;
        std::vector<int> text = replays::russianText(c.length);
        // The text's length doubles as the seed, so rows differ in their key times but a failing
        // row fails the same way on the next run.
        std::vector<ReplayKey> keys = replays::typist(text, c.meanMs, c.errorEvery, (std::uint32_t)c.length);

        // The mode has to be in the profile before this call, since the race takes it from there
        // when it starts; the next check confirms that it did.
        startRacingOn(codepointsToUtf8(text));
        EXPECT_EQ(race.mode, c.mode);
        for (const ReplayKey& key : keys) {
            // The engine's clock runs in seconds and is set by hand before the key is handed over,
            // so the last key finishes the race at its own time. Set afterwards, each key would be
            // judged at the time of the one before, and the final speed would come out too high.
            race.elapsed = (float)key.ms / 1000.0f;
            scripted::type(std::vector<int>{key.codepoint});
            // One call per key, so that no two keys share a clock reading.
            processTyping();
        }
        // The final figures mean something only for a finished race, so the row stops here if the
        // engine did not accept the keys as the whole text.
        ASSERT_TRUE(race.racers[0].finished);

        Replay recorded = replays::makeReplay(c.mode, text, keys, c.bots);
        EXPECT_EQ(recorded.laps, race.laps);
        EXPECT_EQ(recorded.result.speed, race.finalCpm);
        EXPECT_EQ(recorded.result.accuracy, race.accuracy);
        EXPECT_EQ(recorded.result.errors, race.errors);
        EXPECT_EQ(recorded.racers.size(), (size_t)c.bots + 1);

        // The figures are worked out again from the text and keys that came out of the file, not
        // copied from the stored result. This shows that the file alone is enough to reproduce the
        // race.
        Replay read;
        ASSERT_EQ(readReplay(writeReplay(recorded), read), ReplayOk);
        expectSameReplay(read, recorded);
        ReplayResult replayed = replayResult(read.text, read.keys);
        EXPECT_EQ(replayed.speed, race.finalCpm);
        EXPECT_EQ(replayed.accuracy, race.accuracy);
        EXPECT_EQ(replayed.timeMs, read.result.timeMs);
    }
}

// ---------------------------------------------------------------------------
// The file
// ---------------------------------------------------------------------------

TEST(ReplayFile, WrittenAndReadBack) {
    Replay r = smallReplay();
    r.lanRace = true;
    r.mapBest = true;
    r.when = -5; // before 1970: any time reads back
    // Place 0 means no place and has to go together with replayNoFinish: a car with a place but no
    // finish is refused, as DamagedFilesAreRefused shows.
    r.racers[1].place = 0;
    r.racers[1].finishMs = replayNoFinish; // left the room before the finish
    r.racers[2].laneOffset = -0.0f;
    // Checked before writing, so that a failure further down points at the writer or the reader
    // and not at the replay built here.
    ASSERT_EQ(checkReplay(r), ReplayOk);
    std::string bytes = writeReplay(r);
    // The file opens with four letters of magic, then the version in two bytes, low byte first: 1,
    // 0.
    EXPECT_EQ(bytes.substr(0, 4), "RYDR");
    EXPECT_EQ(bytes[4], 1);
    EXPECT_EQ(bytes[5], 0);

    Replay read;
    ASSERT_EQ(readReplay(bytes, read), ReplayOk);
    expectSameReplay(read, r);
    // Negative zero equals zero in expectSameReplay, so its sign needs a check of its own.
    EXPECT_TRUE(std::signbit(read.racers[2].laneOffset));
    EXPECT_EQ(writeReplay(read), bytes);
}

// checkReplay refuses strings that are too long, while writeReplay shortens them, so the same
// replay fails the check and yet reads back as valid. Each string here ends in a two-byte letter
// that does not fit, and the writer drops the whole letter: the name goes from 65 bytes to 63, the
// title from 256 to 254. Half a letter would be broken UTF-8.
TEST(ReplayFile, LongNamesAndTitlesAreCutAtAWholeCharacter) {
    Replay r = smallReplay();
    r.racers[0].name = std::string(63, 'x') + "ж"; // 65 bytes
    r.title = std::string(254, 't') + "ё";         // 256 bytes
    EXPECT_EQ(checkReplay(r), ReplayBadText);
    // Two bytes are removed because ё takes two. With the title valid again, the verdict moves on
    // to the name, which was too long all along: the text and title are checked before the racers.
    r.title.pop_back();
    r.title.pop_back();
    EXPECT_EQ(checkReplay(r), ReplayBadRacers);
    r.title += "ё";
    Replay read;
    ASSERT_EQ(readReplay(writeReplay(r), read), ReplayOk);
    EXPECT_EQ(read.racers[0].name, std::string(63, 'x'));
    EXPECT_EQ(read.title, std::string(254, 't'));
}

// The largest case the game allows for: the longest text, wrong keys among the right ones and a
// full grid. The player types roughly 480 characters a minute, so the slowest bot, at 260, is
// still on the road when sampling stops, and cars without a finish are covered as well.
TEST(ReplayFile, ALongRaceStaysWithinTheLimits) {
    std::vector<int> text = replays::russianText(replayTextLimit);
    Replay r = replays::makeReplay(Marathon, text, replays::typist(text, 120, 30, 3), 8);
    Replay read;
    std::string bytes = writeReplay(r);
    EXPECT_LT(bytes.size(), replayFileLimit);
    ASSERT_EQ(readReplay(bytes, read), ReplayOk);
    expectSameReplay(read, r);
}

// Damage is done in two ways: edited changes the replay and lets the writer store it, which works
// because writeReplay does not refuse a bad replay; patched changes the bytes, for faults that a
// Replay cannot express or that the writer would put right.
TEST(ReplayFile, DamagedFilesAreRefused) {
    const Replay good = smallReplay();
    const std::string goodBytes = writeReplay(good);
    ASSERT_EQ(checkReplay(good), ReplayOk);
    // The offset of the flags byte and of the player's record's alpha.
    const size_t flagsAt = 18;

    struct Case {
        const char* what;
        std::function<std::string()> bytes;
        ReplayVerdict verdict;
    };
    // The inner lambda captures by copy because edit is a parameter that is gone once edited
    // returns; a reference to it would dangle by the time the row runs. Each run edits a fresh
    // copy of good, so rows cannot affect one another.
    auto edited = [&](std::function<void(Replay&)> edit) {
        return [=] {
            Replay r = good;
            edit(r);
            return writeReplay(r);
        };
    };
    // The checksum is made right by default, since otherwise a patch would end in
    // ReplayBadChecksum and never reach the rule it is aimed at. Rows that test the checksum
    // itself pass false.
    auto patched = [&](std::function<void(std::string&)> patch, bool fixChecksum = true) {
        return [=] {
            std::string b = goodBytes;
            patch(b);
            return fixChecksum ? withChecksum(b) : b;
        };
    };
    // The rows go from the outside of the file inwards: magic, size, version and checksum, then
    // settings, text, racers, events, keys and result. An edit should break one rule and leave the
    // earlier ones intact, or the verdict will name the wrong rule. For example, "cut short,
    // checksum made to fit" removes the five bytes just before the checksum, so the reader gets
    // past the checksum and then runs out of data.
    const std::vector<Case> cases = {
        {"empty", [] { return std::string(); }, ReplayBadMagic},
        {"another file", [] { return std::string("GIF89a\x01\x00\x01\x00", 10); }, ReplayBadMagic},
        {"over the size limit", [] { return "RYDR" + std::string(replayFileLimit, '\0'); }, ReplayTooLarge},
        {"version 2", patched([](std::string& b) { b[4] = 2; }), ReplayBadVersion},
        {"version only", [] { return std::string("RYDR\x01\x00", 6); }, ReplayTruncated},
        {"a flipped bit", patched([](std::string& b) { b[30] ^= 4; }, false), ReplayBadChecksum},
        {"cut short", patched([](std::string& b) { b.resize(b.size() - 7); }, false), ReplayBadChecksum},
        {"cut short, checksum made to fit", patched([](std::string& b) { b.erase(b.size() - 9, 5); }),
         ReplayTruncated},
        {"cut inside the text", patched([](std::string& b) { b.resize(40); }), ReplayTruncated},
        {"a byte after the result", patched([](std::string& b) { b.insert(b.size() - 4, 1, '\0'); }),
         ReplayTrailingBytes},
        {"unknown flag", patched([&](std::string& b) { b[flagsAt] |= 8; }), ReplayBadSettings},
        {"mode 4", edited([](Replay& r) { r.mode = 4; }), ReplayBadSettings},
        {"map 4", edited([](Replay& r) { r.map = 4; }), ReplayBadSettings},
        {"language 2", edited([](Replay& r) { r.language = 2; }), ReplayBadSettings},
        {"two laps in a race", edited([](Replay& r) { r.laps = 2; }), ReplayBadSettings},
        {"one lap in a marathon", edited([](Replay& r) { r.mode = Marathon; }), ReplayBadSettings},
        {"empty text", edited([](Replay& r) { r.text.clear(); }), ReplayBadText},
        {"4097 characters", edited([](Replay& r) { r.text.resize(4097, 'a'); }), ReplayBadText},
        {"a control character", edited([](Replay& r) { r.text[3] = 7; }), ReplayBadText},
        {"a surrogate", edited([](Replay& r) { r.text[3] = 0xD800; }), ReplayBadText},
        // The writer keeps a title whole-charactered, so the broken byte goes into the file by hand:
        // the title's first byte, just past its length at flagsAt + 1.
        {"a broken title", patched([&](std::string& b) { b[flagsAt + 2] = '\xFF'; }), ReplayBadText},
        {"a line break in the title", edited([](Replay& r) { r.title = "a\nb"; }), ReplayBadText},
        {"no racers", edited([](Replay& r) { r.racers.clear(); }), ReplayBadRacers},
        {"ten racers", edited([](Replay& r) { r.racers.resize(10, r.racers[1]); }), ReplayBadRacers},
        {"no player", edited([](Replay& r) { r.racers[0].player = false; }), ReplayBadRacers},
        {"two players", edited([](Replay& r) { r.racers[1].player = true; }), ReplayBadRacers},
        {"a control in a name", edited([](Replay& r) { r.racers[1].name = "a\tb"; }), ReplayBadRacers},
        {"a see-through car", edited([](Replay& r) { r.racers[1].color.a = 128; }), ReplayBadRacers},
        {"lane NaN",
         edited([](Replay& r) { r.racers[1].laneOffset = std::numeric_limits<float>::quiet_NaN(); }),
         ReplayBadRacers},
        {"lane off the road", edited([](Replay& r) { r.racers[1].laneOffset = 25; }), ReplayBadRacers},
        {"grid past the line", edited([](Replay& r) { r.racers[1].startDistance = 1; }), ReplayBadRacers},
        {"grid infinitely far", edited([](Replay& r) { r.racers[1].startDistance = -INFINITY; }),
         ReplayBadRacers},
        {"place beyond the racers", edited([](Replay& r) { r.racers[1].place = 3 + 1; }), ReplayBadRacers},
        {"a place without a finish", edited([](Replay& r) { r.racers[2].finishMs = replayNoFinish; }),
         ReplayBadRacers},
        {"two cars in one place", edited([](Replay& r) { r.racers[2].place = r.racers[1].place; }),
         ReplayBadRacers},
        {"more than 100 000 events", edited([](Replay& r) {
             // This car alone has 100 000 samples; the keys and the other bot's samples take the
             // total over the limit. Times rise by 1 ms and the car never moves, so order and
             // progress stay valid and the count is the fault.
             r.racers[1].samples.clear();
             for (std::uint32_t t = 0; t < 100000; t++) r.racers[1].samples.push_back({t, 0});
         }),
         ReplayTooManyEvents},
        {"a key before the one before", edited([](Replay& r) { r.keys[5].ms = r.keys[4].ms - 1; }),
         ReplayTimeBackwards},
        {"a sample before the one before",
         edited([](Replay& r) { r.racers[1].samples[3].ms = r.racers[1].samples[2].ms - 1; }),
         ReplayTimeBackwards},
        {"two samples at one time",
         edited([](Replay& r) { r.racers[1].samples[3].ms = r.racers[1].samples[2].ms; }),
         ReplayTimeBackwards},
        {"a car beyond the text",
         edited([](Replay& r) { r.racers[1].samples.back().typed = (std::uint32_t)r.text.size() * 100 + 1; }),
         ReplayBadProgress},
        {"a car going back",
         edited([](Replay& r) { r.racers[1].samples[5].typed = r.racers[1].samples[4].typed - 1; }),
         ReplayBadProgress},
        {"a wrong key marked right", edited([](Replay& r) { r.keys[5].right = !r.keys[5].right; }),
         ReplayBadKeys},
        {"a right key marked wrong", edited([](Replay& r) {
             // The wrong key before a character typed as that character.
             for (size_t i = 0; i + 1 < r.keys.size(); i++)
                 if (!r.keys[i].right) {
                     // The typist follows a wrong key with the right one, so the next key's
                     // character is what was due here. The key now matches the text but is still
                     // marked wrong.
                     r.keys[i].codepoint = r.keys[i + 1].codepoint;
                     break;
                 }
         }),
         ReplayBadKeys},
        {"a key after the end", edited([](Replay& r) {
             // The time is later than the last key's, so the order is valid and the fault is the
             // extra key itself. replayResult ignores such keys, but a file may not contain them.
             r.keys.push_back({r.keys.back().ms + 5, 'x', false});
         }),
         ReplayBadKeys},
        {"unfinished", edited([](Replay& r) { r.keys.pop_back(); }), ReplayBadKeys},
        {"speed +1", edited([](Replay& r) { r.result.speed++; }), ReplayBadResult},
        {"accuracy -1", edited([](Replay& r) { r.result.accuracy--; }), ReplayBadResult},
        {"time +1 ms", edited([](Replay& r) { r.result.timeMs++; }), ReplayBadResult},
        {"one error fewer", edited([](Replay& r) { r.result.errors--; }), ReplayBadResult},
        {"player's finish elsewhere", edited([](Replay& r) { r.racers[0].finishMs++; }), ReplayBadResult},
        {"another place", edited([](Replay& r) { r.place = r.place == 1 ? 2 : 1; }), ReplayBadResult},
    };
    // Beyond what the file can hold: the player's car is driven by the keys.
    Replay sampledPlayer = good;
    sampledPlayer.racers[0].samples = {{100, 0}};
    EXPECT_EQ(checkReplay(sampledPlayer), ReplayBadRacers);

    // out starts with a title and nothing else, so a reader that filled it in before reaching its
    // verdict would be caught by either of the last two checks.
    for (const Case& c : cases) {
        Replay out;
        out.title = "прежний";
        EXPECT_EQ(readReplay(c.bytes(), out), c.verdict) << c.what;
        EXPECT_EQ(out.title, "прежний") << c.what << ": a refused file changes nothing";
        EXPECT_TRUE(out.text.empty()) << c.what;
    }
}

// Every number and every key has one form only, so a file read is the file
// the game writes for it, byte for byte.
TEST(ReplayFile, OneFormForEachNumberAndKey) {
    // A player alone, keys every 10 ms: each time step is one byte.
    std::vector<int> text = cps("Мир");
    // Three keys in 30 ms are far faster than anyone types, but the speed rule needs more than 100
    // right keys to apply, so the file is valid.
    std::vector<ReplayKey> keys = {{10, 0x041C, true}, {20, 0x0438, true}, {30, 0x0440, true}};
    Replay r = replays::makeReplay(Training, text, keys, 0);
    r.title = "";
    r.racers[0].name = "Я";
    // The empty title and the one-letter name keep the offsets below small and fixed; the sum
    // comes to 50.
    const std::string bytes = writeReplay(r);
    // magic to flags, the empty title, the text, one racer: then the key count.
    const size_t countAt = 19 + 1 + 2 + 6 + 1 + (1 + 2 + 18);
    // These two checks pin the offsets down. If the layout changes, the test stops here instead of
    // patching some other byte and reporting a misleading verdict. The three bytes between the
    // count and the first tag are the keys' time steps.
    ASSERT_EQ(bytes[countAt], 3);
    ASSERT_EQ(bytes[countAt + 4], 0) << "the first key's tag: right, and what was due";
    Replay read;
    ASSERT_EQ(readReplay(bytes, read), ReplayOk);

    struct Case {
        const char* what;
        size_t at;
        size_t length; // bytes replaced
        std::string with;
        ReplayVerdict verdict;
    };
    // Numbers up to 240 fit in one byte, and a longer form of such a number is refused even though
    // its value is clear. For two bytes the value is 240 + 256 * (first - 241) + second, so F8 49
    // is 240 + 1792 + 73 = 2105, which is 2 * 1052 + 1 for U+041C. That key is what was due, so it
    // has to be written as tag 0.
    const Case cases[] = {
        {"the count in four bytes", countAt, 1, std::string("\xFA\x00\x00\x03", 4), ReplayBadNumber},
        {"the count in five bytes", countAt, 1, std::string("\xFB\x00\x00\x00\x03", 5), ReplayBadNumber},
        {"a first byte above 251", countAt, 1, "\xFC", ReplayBadNumber},
        {"240 in two bytes", countAt, 1, std::string("\xF1\x00", 2), ReplayBadNumber},
        // М is U+041C: 2105 = 241 + 7, then 73.
        {"a right key spelt out", countAt + 4, 1, "\xF8\x49", ReplayBadKeys},
        {"the same form, written as written", countAt + 4, 1, std::string(1, '\0'), ReplayOk},
    };
    for (const Case& c : cases) {
        std::string b = bytes;
        // The replacement may be longer than what it replaces, which shifts the rest of the file;
        // the checksum still comes last, where withChecksum expects it.
        b.replace(c.at, c.length, c.with);
        EXPECT_EQ(readReplay(withChecksum(b), read), c.verdict) << c.what;
    }
}

// More than 100 correct keys within 2 s (3 000 a minute held for 2 s) is
// no human's typing: 101 keys 20 ms apart span exactly 2 s and pass, one
// step of 19 ms and they do not. Wrong keys do not count.
TEST(ReplayFile, SpeedsNoHumanTypes) {
    struct Case {
        const char* what;
        int keys;
        int stepMs;
        int shortStep; // index of one step 1 ms shorter, -1 for none
        bool wrongBetween;
        ReplayVerdict verdict;
    };
    // 101 keys have 100 steps between them: 100 * 20 = 2000 ms passes and 1999 ms does not. A
    // hundred keys pass at any speed, here within 990 ms. In "one burst" the short step is number
    // 250 of a long steady run, so the rule has to look at every stretch of 101 right keys, not at
    // the start or the average.
    const Case cases[] = {
        {"101 keys over exactly 2 s", 101, 20, -1, false, ReplayOk},
        {"101 keys over 1.999 s", 101, 20, 50, false, ReplayInhuman},
        {"100 keys over 1 s", 100, 10, -1, false, ReplayOk},
        {"300 keys at 20 ms", 300, 20, -1, false, ReplayOk},
        {"300 keys, one burst", 300, 20, 250, false, ReplayInhuman},
        {"wrong keys between do not count", 101, 20, -1, true, ReplayOk},
        {"all at once", 101, 0, -1, false, ReplayInhuman},
    };
    for (const Case& c : cases) {
        std::vector<int> text(c.keys, 'a');
        std::vector<ReplayKey> keys;
        std::uint32_t ms = 1000;
        for (int i = 0; i < c.keys; i++) {
            // The wrong key comes 1 ms before the right one, which keeps the times in order
            // because the steps in that row are 20 ms. It makes 201 keys in 2 s, and the file
            // still passes.
            if (c.wrongBetween && i > 0) keys.push_back({ms - 1, 'b', false});
            keys.push_back({ms, 'a', true});
            // Step i is the gap after key i, so shortening it moves all later keys 1 ms earlier.
            ms += (std::uint32_t)(c.stepMs - (i == c.shortStep ? 1 : 0));
        }
        Replay r = replays::makeReplay(Race, text, keys, 1);
        Replay read;
        EXPECT_EQ(readReplay(writeReplay(r), read), c.verdict) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Sampled cars
// ---------------------------------------------------------------------------

TEST(ReplaySamples, ProgressBetweenSamples) {
    // Samples hold hundredths of a character and sampledTyped returns characters. At 600 ms the
    // car is halfway from 0 to 500, so 250 hundredths, or 2.5. Past the last sample the last value
    // holds.
    const std::vector<ReplaySample> samples = {{100, 0}, {1100, 500}, {2100, 500}, {3100, 1500}};
    const struct {
        std::uint32_t ms;
        float typed;
    } cases[] = {{0, 0}, {100, 0}, {600, 2.5f}, {1100, 5}, {1600, 5}, {2600, 10}, {3100, 15}, {99999, 15}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(sampledTyped(samples, c.ms), c.typed) << c.ms;
    // With no samples the car stays at the start; before the first sample it already stands where
    // that sample puts it, here at 7 characters.
    EXPECT_EQ(sampledTyped({}, 500), 0.0f);
    EXPECT_FLOAT_EQ(sampledTyped({{200, 700}}, 0), 7.0f);
}

TEST(ReplaySamples, StandingStillCostsTwoSamples) {
    // A car at 10 Hz: it moves, stands for 5 s, moves on, then stops at the end.
    std::vector<ReplaySample> all, kept;
    // Of 201 samples, 51 show the car standing at 1000 (4000 to 9000 ms) and 31 at 5000 (17000 ms
    // to the end). Keeping two of each drops 49 and 29. The check below needs more than 50
    // dropped, so thinning out one of the two stands is not enough.
    for (std::uint32_t t = 0; t <= 20000; t += 100) {
        std::uint32_t typed = t < 4000   ? t / 4
                              : t < 9000 ? 1000
                                         : std::min<std::uint32_t>(1000 + (t - 9000) / 2, 5000);
        all.push_back({t, typed});
        addProgressSample(kept, t, typed);
    }
    EXPECT_LT(kept.size(), all.size() - 50);
    // Steps of 37 ms land mostly between samples, where a wrongly dropped one would bend the line,
    // and they run on past the last sample.
    for (std::uint32_t t = 0; t <= 20500; t += 37)
        EXPECT_FLOAT_EQ(sampledTyped(kept, t), sampledTyped(all, t)) << t;

    // Times in a car's list have to rise strictly, because the file refuses two samples at one
    // time. addProgressSample keeps to that whatever order it is called in.
    std::vector<ReplaySample> s;
    addProgressSample(s, 100, 10);
    addProgressSample(s, 50, 99);  // earlier: ignored
    addProgressSample(s, 100, 20); // the same time: replaces
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].typed, 20u);
}

// ---------------------------------------------------------------------------
// The folder
// ---------------------------------------------------------------------------

TEST(ReplayFolder, NewestFiftyAndEveryMapBestKept) {
    // The newest fifty are r10 to r59, and r03 stays on top of them as a map best, so 51 remain
    // and nine go. r55 is a map best too but uses up one of the fifty places; if it did not, r09
    // would stay.
    std::vector<ReplayListing> listing;
    for (int i = 0; i < 60; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "r%02d.rydr", i);
        listing.push_back({name, 1000 + i, i == 3 || i == 55});
    }
    std::vector<std::string> expected;
    for (int i = 0; i < 10; i++)
        if (i != 3) {
            char name[32];
            std::snprintf(name, sizeof name, "r%02d.rydr", i);
            expected.push_back(name);
        }
    // The list is handed over newest first while the answer is expected oldest first, so the
    // function has to sort for itself and not rely on the order of the folder.
    std::vector<ReplayListing> shuffled(listing.rbegin(), listing.rend());
    EXPECT_EQ(replaysToRemove(shuffled), expected);

    struct Case {
        const char* what;
        std::vector<ReplayListing> listing;
        int kept;
        std::vector<std::string> removed;
    };
    // The kept column is how many of the newest stay. At 0, only map bests survive, so "c" goes
    // although it is the newest.
    const std::vector<Case> cases = {
        {"nothing yet", {}, 50, {}},
        {"fewer than kept", {{"a", 1, false}, {"b", 2, false}}, 50, {}},
        {"one too many", {{"a", 1, false}, {"b", 2, false}, {"c", 3, false}}, 2, {"a"}},
        {"the same second: the later name is newer", {{"x_02", 5, false}, {"x_01", 5, false}}, 1, {"x_01"}},
        {"an unreadable file counts as the oldest", {{"bad", 0, false}, {"a", 1, false}}, 1, {"bad"}},
        {"map bests are all kept", {{"a", 1, true}, {"b", 2, true}, {"c", 3, false}}, 0, {"c"}},
    };
    for (const Case& c : cases) EXPECT_EQ(replaysToRemove(c.listing, c.kept), c.removed) << c.what;
}

TEST(ReplayFolder, NamesUniqueWithinASecond) {
    std::tm t = {};
    // std::tm counts years from 1900 and months from 0, so 11 is December.
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 14;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    EXPECT_EQ(replayFileName(t, {}), "2026-12-14_09-05-07_01.rydr");
    EXPECT_EQ(replayFileName(t, {"2026-12-14_09-05-07_01.rydr"}), "2026-12-14_09-05-07_02.rydr");
    // A name is taken only together with its extension, so another extension starts again from 01.
    EXPECT_EQ(replayFileName(t, {"2026-12-14_09-05-07_01.rydr"}, ".rydrep"), "2026-12-14_09-05-07_01.rydrep");
    std::vector<std::string> taken;
    // Each new name is added to the taken ones, so the number climbs from 01 to 99. After that the
    // answer is an empty string, which a caller has to treat as having no name to save under.
    for (int i = 0; i < 99; i++) taken.push_back(replayFileName(t, taken));
    EXPECT_EQ(taken.back(), "2026-12-14_09-05-07_99.rydr");
    EXPECT_EQ(replayFileName(t, taken), "");
    std::tm later = t;
    later.tm_sec = 8;
    // Fields have a fixed width, padded with zeros and running from year to second, so plain
    // string order is time order. The number comes last, so _99 of one second still sorts before
    // _01 of the next.
    EXPECT_LT(taken.back(), replayFileName(later, {})) << "names sort in time order";
}
