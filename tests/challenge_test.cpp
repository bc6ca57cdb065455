// Challenge codes: base64url, a race's own run sent and read back (pasted
// with a chat's line breaks, or from a .rydrep file), its length for a
// 600-character race, and every hostile or damaged code refused without
// changing anything.
#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "challenge_support.h"
#include "race/challenge.h"
#include "texts/texts.h"

using namespace challenges;

// ---------------------------------------------------------------------------
// base64url
// ---------------------------------------------------------------------------

TEST(Base64Url, KnownValues) {
    // RFC 4648's test vectors, without their padding, and the two letters
    // that differ from plain base64.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},           {"f", "Zg"},          {"fo", "Zm8"},          {"foo", "Zm9v"},
        {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"}, {"\xFB\xFF", "-_8"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(base64UrlEncode(bytes), text);
        std::string back;
        EXPECT_TRUE(base64UrlDecode(text, back)) << text;
        EXPECT_EQ(back, bytes);
    }
    std::string all;
    for (int i = 0; i < 256; i++) all += (char)i;
    std::string back;
    ASSERT_TRUE(base64UrlDecode(base64UrlEncode(all), back));
    EXPECT_EQ(back, all);

    for (const char* bad : {"Zg==", "Z", "Zm9vY", "Zh", "Zm9", "Zm+v", "Zm/v", "Zm9 v", "Zm9v\n", "ЖЖ"}) {
        EXPECT_FALSE(base64UrlDecode(bad, back)) << bad;
    }
}

// ---------------------------------------------------------------------------
// Sending and reading
// ---------------------------------------------------------------------------

TEST(ChallengeCode, TheOwnRunReadsBack) {
    Replay race = sampleRace();
    race.lanRace = true;
    race.mapBest = true;
    ASSERT_GE(race.racers.size(), 2u);
    std::string c = writeChallengeCode(race);
    EXPECT_EQ(c.rfind("RYDVAL1:", 0), 0u);
    EXPECT_EQ(c.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", 8),
              std::string::npos)
        << "one line of base64url";

    Replay run;
    ASSERT_EQ(readChallengeCode(c, run), ChallengeOk);
    ASSERT_EQ(run.racers.size(), 1u);
    EXPECT_TRUE(run.racers[0].player);
    EXPECT_EQ(run.racers[0].name, "Гонщик");
    EXPECT_EQ(run.racers[0].color.r, 225);
    EXPECT_TRUE(run.racers[0].samples.empty());
    EXPECT_EQ(run.place, 1);
    EXPECT_EQ(run.text, race.text);
    EXPECT_EQ(run.title, race.title);
    EXPECT_EQ(run.mode, race.mode);
    EXPECT_EQ(run.map, race.map);
    EXPECT_EQ(run.language, race.language);
    EXPECT_EQ(run.when, race.when);
    EXPECT_TRUE(run.lanRace);
    ASSERT_EQ(run.keys.size(), race.keys.size());
    for (size_t i = 0; i < run.keys.size(); i++) {
        EXPECT_EQ(run.keys[i].ms, race.keys[i].ms);
        EXPECT_EQ(run.keys[i].codepoint, race.keys[i].codepoint);
        EXPECT_EQ(run.keys[i].right, race.keys[i].right);
    }
    EXPECT_EQ(run.result.speed, race.result.speed);
    EXPECT_EQ(run.result.accuracy, race.result.accuracy);
    EXPECT_EQ(run.result.timeMs, race.result.timeMs);
    EXPECT_EQ(run.result.errors, race.result.errors);
    EXPECT_EQ(writeReplay(run), writeReplay(ownRun(race)));
    EXPECT_EQ(writeChallengeCode(run), c) << "a read code is sent again as it came";
}

TEST(ChallengeCode, PastedAsPlayersPasteIt) {
    std::string c = writeChallengeCode(sampleRace());
    std::string wrapped;
    for (size_t i = 0; i < c.size(); i += 40) wrapped += c.substr(i, 40) + "\r\n";
    const std::string forms[] = {
        c,
        "  " + c + "  \n",
        "\xEF\xBB\xBF" + c + "\r\n", // a .rydrep file saved by Notepad
        wrapped,
        "\t" + c.substr(0, 8) + " " + c.substr(8),
    };
    for (const std::string& form : forms) {
        Replay run;
        EXPECT_EQ(readChallengeCode(form, run), ChallengeOk) << form.substr(0, 20);
    }
}

// A 600-character race typed at about 300 a minute with a few errors fits a
// chat message, on each of the tales' 600-character texts.
TEST(ChallengeCode, A600CharacterRaceIsShort) {
    for (int tale = 0; tale < taleCount; tale++) {
        std::vector<int> text = toCodepoints(taleText(tale, 3));
        ASSERT_EQ(text.size(), 600u);
        Replay race = replays::makeReplay(0, text, replays::typist(text, 200, 30, (std::uint32_t)tale), 3);
        EXPECT_GT(race.result.speed, 270);
        EXPECT_LT(race.result.speed, 330);
        EXPECT_EQ(race.result.errors, 20);
        std::string c = writeChallengeCode(race);
        EXPECT_LT(c.size(), 2000u) << taleNames[tale];
        Replay run;
        EXPECT_EQ(readChallengeCode(c, run), ChallengeOk);
    }
}

// ---------------------------------------------------------------------------
// Hostile codes
// ---------------------------------------------------------------------------

TEST(ChallengeCode, HostileCodesAreRefused) {
    const Replay race = sampleRace();
    // 64 MiB of zeros deflate to some 64 KB: the bomb is small to send.
    const std::string bomb = deflateRaw([n = 0](std::string& piece) mutable {
        piece.assign(1 << 20, '\0');
        return ++n < 64;
    });
    ASSERT_LT(bomb.size(), 200000u);

    for (const HostileCode& c : hostileCodes(race)) {
        Replay run;
        run.title = "прежний";
        EXPECT_EQ(readChallengeCode(c.code, run), c.verdict) << c.what;
        EXPECT_EQ(run.title, "прежний") << c.what << ": a refused code changes nothing";
        EXPECT_TRUE(run.keys.empty()) << c.what;
    }

    // A faked result sent through the game's own writer reads as damaged too.
    Replay faked = race;
    faked.result.speed += 50;
    Replay run;
    EXPECT_EQ(readChallengeCode(writeChallengeCode(faked), run), ChallengeBadReplay);
}
