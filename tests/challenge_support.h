// Test support for challenge codes: a sample race, codes built field by
// field around any payload, and the table of hostile and damaged codes
// every reader of codes must refuse (the code reader's tests, and the
// menu's "Принять вызов" that reads them from the clipboard).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "race/challenge.h"
#include "replay_support.h"

namespace challenges {

inline Replay sampleRace(int length = 120, int bots = 3) {
    std::vector<int> text = replays::russianText(length);
    return replays::makeReplay(0, text, replays::typist(text, 200, 20, 11), bots);
}

inline void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; i++) out += (char)((v >> (8 * i)) & 0xFF);
}

// Raw deflate of bytes, fed in pieces so a huge input needs no huge buffer.
inline std::string deflateRaw(const std::function<bool(std::string& piece)>& next) {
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

inline std::string deflateRaw(const std::string& bytes) {
    return deflateRaw([&](std::string& piece) {
        piece = bytes;
        return false;
    });
}

// A code around any payload, with the header's fields as given.
inline std::string code(const std::string& deflated, std::uint32_t length, std::uint32_t checksum,
                        int format = 1) {
    std::string packed(1, (char)format);
    putU32(packed, length);
    putU32(packed, checksum);
    return "RYDVAL1:" + base64UrlEncode(packed + deflated);
}

inline std::uint32_t crcOf(const std::string& bytes) {
    return (std::uint32_t)crc32(0, (const Bytef*)bytes.data(), (uInt)bytes.size());
}

// A code for a payload, right in every header field.
inline std::string honestCode(const std::string& payload) {
    return code(deflateRaw(payload), (std::uint32_t)payload.size(), crcOf(payload));
}

// A code that must be refused, and the reason it must be.
struct HostileCode {
    const char* what;
    std::string code;
    ChallengeVerdict verdict;
};

// Codes garbled, cut, lying in their header, bombs and replays the reader
// refuses, made around race's own run.
inline std::vector<HostileCode> hostileCodes(const Replay& race) {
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

    Replay faked = race;
    faked.result.speed += 50;
    const Replay& withBots = race;
    return {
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
}

} // namespace challenges
