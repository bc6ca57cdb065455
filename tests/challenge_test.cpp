// Challenge codes: base64url, a race's own run sent and read back (pasted
// with a chat's line breaks, or from a .rydrep file), its length for a
// 600-character race, and every hostile or damaged code refused without
// changing anything.
#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "race/challenge.h"
#include "texts/texts.h"
#include "base/utf8.h"
#include "replay_support.h"

namespace {

Replay sampleRace(int length = 120, int bots = 3) {
    std::vector<int> text = replays::russianText(length);
    return replays::makeReplay(0, text, replays::typist(text, 200, 20, 11), bots);
}

void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; i++) out += (char)((v >> (8 * i)) & 0xFF);
}

// Raw deflate of bytes, fed in pieces so a huge input needs no huge buffer.
std::string deflateRaw(const std::function<bool(std::string& piece)>& next) {
    z_stream z = {};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string out, piece;
    char buffer[65536];
    bool more = true;
    while (more) {
        piece.clear();
        more = next(piece);
        z.next_in = (Bytef*)piece.data();
        z.avail_in = (uInt)piece.size();
        int flush = more ? Z_NO_FLUSH : Z_FINISH;
        do {
            z.next_out = (Bytef*)buffer;
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

std::string deflateRaw(const std::string& bytes) {
    return deflateRaw([&](std::string& piece) {
        piece = bytes;
        return false;
    });
}

// A code around any payload, with the header's fields as given.
std::string code(const std::string& deflated, std::uint32_t length, std::uint32_t checksum, int format = 1) {
    std::string packed(1, (char)format);
    putU32(packed, length);
    putU32(packed, checksum);
    return "RYDVAL1:" + base64UrlEncode(packed + deflated);
}

std::uint32_t crcOf(const std::string& bytes) {
    return (std::uint32_t)crc32(0, (const Bytef*)bytes.data(), (uInt)bytes.size());
}

// A code for a payload, right in every header field.
std::string honestCode(const std::string& payload) {
    return code(deflateRaw(payload), (std::uint32_t)payload.size(), crcOf(payload));
}

} // namespace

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
    const std::string good = writeChallengeCode(race);
    const std::string payload = writeReplay(ownRun(race));
    const std::string deflated = deflateRaw(payload);
    const std::uint32_t length = (std::uint32_t)payload.size();
    const std::uint32_t crc = crcOf(payload);

    // 64 MiB of zeros deflate to some 64 KB: a bomb for any cap.
    const std::string bomb = deflateRaw([n = 0](std::string& piece) mutable {
        piece.assign(1 << 20, '\0');
        return ++n < 64;
    });
    ASSERT_LT(bomb.size(), 200000u);

    Replay faked = race;
    faked.result.speed += 50;
    Replay withBots = race;

    struct Case {
        const char* what;
        std::string code;
        ChallengeVerdict verdict;
    };
    const std::vector<Case> cases = {
        {"empty", "", ChallengeGarbage},
        {"whitespace", " \r\n\t", ChallengeGarbage},
        {"a sentence", "Привет, давай гонку!", ChallengeGarbage},
        {"prefix in lower case", "rydval1:" + good.substr(8), ChallengeGarbage},
        {"a later format's prefix", "RYDVAL2:" + good.substr(8), ChallengeGarbage},
        {"plain base64 letters", "RYDVAL1:" + good.substr(8, 20) + "+/", ChallengeGarbage},
        {"a lone last character", good + std::string((5 - good.size() % 4) % 4, 'A'), ChallengeGarbage},
        {"padding", good + (good.size() % 4 == 2 ? "==" : "="), ChallengeGarbage},
        {"a character not base64", good.substr(0, 30) + "*" + good.substr(31), ChallengeGarbage},
        {"too long", "RYDVAL1:" + std::string(challengeCodeLimit, 'A'), ChallengeTooLong},
        {"prefix alone", "RYDVAL1:", ChallengeTruncated},
        {"header cut", "RYDVAL1:" + base64UrlEncode(std::string("\x01\x10\x00\x00\x00", 5)),
         ChallengeTruncated},
        {"format 2", code(deflated, length, crc, 2), ChallengeBadFormat},
        {"length 0", code(deflated, 0, crc), ChallengeBadLength},
        {"length 4 GiB", code(deflated, 0xFFFFFFFF, crc), ChallengeBadLength},
        {"length one past the cap", code(deflated, (std::uint32_t)challengePayloadLimit + 1, crc),
         ChallengeBadLength},
        {"a bomb, small length", code(bomb, 1000, crc), ChallengeBadStream},
        {"a bomb, length at the cap", code(bomb, (std::uint32_t)challengePayloadLimit, crc),
         ChallengeBadStream},
        {"more than declared", code(deflated, length - 1, crc), ChallengeBadStream},
        {"less than declared", code(deflated, length + 1, crc), ChallengeBadStream},
        {"compressed data cut", code(deflated.substr(0, deflated.size() / 2), length, crc),
         ChallengeTruncated},
        {"not deflate at all", code(std::string(40, '\xFF'), length, crc), ChallengeBadStream},
        {"bytes after the stream", code(deflated + "xyz", length, crc), ChallengeBadStream},
        {"wrong checksum", code(deflated, length, crc ^ 1), ChallengeBadChecksum},
        {"a payload that is no replay", honestCode("hello, world"), ChallengeBadReplay},
        {"a replay refused by its reader", honestCode(writeReplay(faked)), ChallengeBadReplay},
        {"a replay with the other cars", honestCode(writeReplay(withBots)), ChallengeNotOwnRun},
    };
    for (const Case& c : cases) {
        Replay run;
        run.title = "прежний";
        EXPECT_EQ(readChallengeCode(c.code, run), c.verdict) << c.what;
        EXPECT_EQ(run.title, "прежний") << c.what << ": a refused code changes nothing";
        EXPECT_TRUE(run.keys.empty()) << c.what;
    }

    // A faked result sent through the game's own writer reads as damaged too.
    Replay run;
    EXPECT_EQ(readChallengeCode(writeChallengeCode(faked), run), ChallengeBadReplay);
}
