// Challenge codes: the player's own run of a race (its keys with their
// times, the text, map, mode and language, the player's name and colour and
// the result; no other car) as one line of text to paste into a chat,
// "RYDVAL1:" and the run's replay file deflated, with a small header, in
// base64url. A .rydrep file holds the same line, so one reader serves both.
// Needs no window and no raylib; the reader has a fuzz target.
#pragma once

#include <cstddef>
#include <string>

#include "race/replay.h"

// ---------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------

constexpr int challengeFormat = 1;                   // the header's format byte
constexpr std::size_t challengeHeaderBytes = 9;      // format, payload length, CRC-32
constexpr std::size_t challengeCodeLimit = 2u << 20; // characters of a code read at most
extern const char* const challengePrefix;            // "RYDVAL1:"
extern const char* const challengeExtension;         // ".rydrep"

// The largest own-run replay file: the fixed fields, the longest title and
// text, one racer with the longest name, and replayEventLimit keys of the
// longest form (a five-byte time step and a four-byte tag). A code that
// declares more is refused before anything is allocated for it.
constexpr std::size_t challengePayloadLimit = 19                                      // magic to flags
                                              + 1 + replayTitleLimit                  // title
                                              + 2 + 4 * (std::size_t)replayTextLimit  // text
                                              + 1 + (1 + replayNameLimit + 18)        // one racer
                                              + 3 + 9 * (std::size_t)replayEventLimit // keys
                                              + 14 + 4;                               // result, CRC-32

// Why a code was refused; ChallengeOk when it was read.
enum ChallengeVerdict {
    ChallengeOk = 0,
    ChallengeTooLong,     // more than challengeCodeLimit characters
    ChallengeGarbage,     // no "RYDVAL1:", or not base64url after it
    ChallengeTruncated,   // shorter than its header, or the compressed data ends early
    ChallengeBadFormat,   // a header format this game does not read
    ChallengeBadLength,   // a payload length of 0 or over challengePayloadLimit
    ChallengeBadStream,   // the compressed data is damaged, or inflates to more or less than declared
    ChallengeBadChecksum, // the inflated payload does not match the header's CRC-32
    ChallengeBadReplay,   // the payload is no replay readReplay accepts
    ChallengeNotOwnRun,   // a replay with other cars in it
};

// ---------------------------------------------------------------------------
// Functions
// ---------------------------------------------------------------------------

// The own run of a replay: only the player's racer (place 1, alone in the
// race, without samples); everything else as it was.
Replay ownRun(const Replay& replay);

// The challenge code of a replay's own run: one line without a line end.
std::string writeChallengeCode(const Replay& replay);

// Reads a challenge code, pasted or from a .rydrep file: whitespace
// anywhere (a chat's line breaks) and a UTF-8 byte-order mark are ignored.
// ChallengeOk and run filled with the own run, or the reason and run left as
// it was. The payload's declared length is checked against
// challengePayloadLimit before its buffer is allocated, and inflating stops
// at that length, so no code makes more than that.
ChallengeVerdict readChallengeCode(const std::string& code, Replay& run);

// base64url without padding ('A'..'Z', 'a'..'z', '0'..'9', '-', '_').
std::string base64UrlEncode(const std::string& bytes);

// The bytes of base64url text, false for any other character, padding, a
// length that leaves a lone character, or unused bits that are not zero.
bool base64UrlDecode(const std::string& text, std::string& bytes);
