// Room passwords: the key a password gives under a room's salt, the answer
// to a challenge and its check, the worker that derives a key off the frame,
// and the lockout of addresses that keep answering wrong. The password
// itself never leaves this machine: a host sends a salt and a fresh nonce, a
// client answers with a tag of the nonce under the derived key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/platform.h"

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------

constexpr std::size_t roomSaltBytes = 16;       // crypto_pwhash_SALTBYTES
constexpr std::size_t challengeNonceBytes = 32; // random bytes, fresh for every challenge
constexpr std::size_t roomKeyBytes = 32;        // crypto_auth_KEYBYTES
constexpr std::size_t answerBytes = 32;         // crypto_auth_BYTES
constexpr std::size_t roomPasswordLimit = 64;   // bytes of a password typed or given

// Argon2id with libsodium's interactive limits: 2 passes over 64 MiB, about
// 70 ms on a desktop of 2026 and well under a second on a modest laptop. A
// client pays it once a join, a host once when its room opens.
constexpr unsigned long long roomKeyOpsLimit = 2;
constexpr std::size_t roomKeyMemLimit = 67108864;

constexpr int wrongAnswersToLockOut = 5;       // within wrongAnswerWindow lock the address out
constexpr float wrongAnswerWindow = 60.0f;     // seconds
constexpr float lockoutSeconds = 60.0f;        // an address locked out is refused this long
constexpr std::size_t lockoutEntryLimit = 256; // addresses remembered at most; the oldest goes first
constexpr int keyDerivationsAtOnce = 2;        // workers running, abandoned ones included

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

using RoomSalt = std::array<std::uint8_t, roomSaltBytes>;
using ChallengeNonce = std::array<std::uint8_t, challengeNonceBytes>;
using RoomKey = std::array<std::uint8_t, roomKeyBytes>;
using ChallengeAnswer = std::array<std::uint8_t, answerBytes>;

// A key derived on a worker thread (defined in password.cpp).
struct KeyDerivation;

// Wrong answers from one source (sameSource: an IPv4 address or an IPv6 /64).
struct WrongAnswers {
    NetEndpoint source;        // the first address seen of the source
    std::vector<float> times;  // appClock of the latest wrong answers, at most wrongAnswersToLockOut
    float lockedUntil = -1.0f; // appClock until which the source is refused
    float lastSeen = 0;        // appClock of its latest wrong answer
};

struct PasswordLockout {
    std::vector<WrongAnswers> entries; // at most lockoutEntryLimit, none expired after a record
};

// ---------------------------------------------------------------------------
// Functions: keys and answers
// ---------------------------------------------------------------------------

// libsodium started (once; safe from any thread). False when it cannot be.
bool startPasswords();

RoomSalt freshRoomSalt();
ChallengeNonce freshChallengeNonce();

// The key of password under salt (Argon2id, the limits above). False when
// the memory is not to be had.
bool deriveRoomKey(const std::string& password, const RoomSalt& salt, RoomKey& key);

// The answer to nonce under key, and its check in constant time.
ChallengeAnswer challengeAnswer(const ChallengeNonce& nonce, const RoomKey& key);
bool challengeAnswerRight(const ChallengeNonce& nonce, const RoomKey& key, const ChallengeAnswer& answer);

// Overwrites a key or a password so that it does not linger in memory.
void wipeKey(RoomKey& key);
void wipePassword(std::string& password);

// ---------------------------------------------------------------------------
// Functions: the worker
// ---------------------------------------------------------------------------

// The derivation a worker runs (deriveRoomKey); tests put a scripted one
// here. Called on the worker thread, so it must not touch the game's globals.
extern bool (*deriveKeyOnWorker)(const std::string& password, const RoomSalt& salt, RoomKey& key);

// Starts deriving the key of password under salt on a worker; null when
// keyDerivationsAtOnce are already running or no thread is to be had (try
// again in a later frame). The caller may drop the job at any time.
std::shared_ptr<KeyDerivation> startKeyDerivation(const std::string& password, const RoomSalt& salt);

// Whether the job is done; then ok tells whether key holds the key.
bool keyDerivationDone(const std::shared_ptr<KeyDerivation>& job, RoomKey& key, bool& ok);

// Workers that have not returned yet, abandoned ones included.
int runningKeyDerivations();

// ---------------------------------------------------------------------------
// Functions: the lockout
// ---------------------------------------------------------------------------

// Whether a source is locked out at now.
bool lockoutRefuses(const PasswordLockout& lockout, const NetEndpoint& source, float now);

// A wrong answer from source at now: the fifth within wrongAnswerWindow
// locks it out for lockoutSeconds. Expired entries are dropped, and a new
// source beyond lockoutEntryLimit takes the place of the one seen longest ago.
void recordWrongAnswer(PasswordLockout& lockout, const NetEndpoint& source, float now);

// Every time the lockout keeps moves back by seconds (see shiftRoomClock).
void shiftLockout(PasswordLockout& lockout, float seconds);
