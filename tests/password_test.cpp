// Room passwords without a room: the key a password gives under a salt, the
// answer to a nonce and its check, the worker that derives a key, and the
// lockout table of sources that answer wrong, on a clock of the test's.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/password.h"
#include "net/platform.h"

namespace {

RoomSalt saltOf(std::uint8_t byte) {
    RoomSalt salt;
    salt.fill(byte);
    return salt;
}

NetEndpoint ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    NetEndpoint e;
    e.family = Ipv4Family;
    e.address[0] = a;
    e.address[1] = b;
    e.address[2] = c;
    e.address[3] = d;
    return e;
}

NetEndpoint ipv6(std::uint16_t first, std::uint16_t fourth, std::uint16_t last) {
    NetEndpoint e;
    e.family = Ipv6Family;
    e.address[0] = (std::uint8_t)(first >> 8);
    e.address[1] = (std::uint8_t)first;
    e.address[6] = (std::uint8_t)(fourth >> 8);
    e.address[7] = (std::uint8_t)fourth;
    e.address[14] = (std::uint8_t)(last >> 8);
    e.address[15] = (std::uint8_t)last;
    return e;
}

} // namespace

// The same password and salt give the same key on both sides; another
// password or another salt gives another key, and the answer under one key
// is wrong under every other, and for every other nonce.
TEST(RoomKeys, TheAnswerIsRightOnlyForTheSamePasswordSaltAndNonce) {
    RoomKey host, client, otherPassword, otherSalt;
    ASSERT_TRUE(deriveRoomKey("ёлка-2027", saltOf(1), host));
    ASSERT_TRUE(deriveRoomKey("ёлка-2027", saltOf(1), client));
    ASSERT_TRUE(deriveRoomKey("ёлка-2028", saltOf(1), otherPassword));
    ASSERT_TRUE(deriveRoomKey("ёлка-2027", saltOf(2), otherSalt));
    EXPECT_EQ(host, client);
    EXPECT_NE(host, otherPassword);
    EXPECT_NE(host, otherSalt);

    ChallengeNonce nonce = freshChallengeNonce();
    ChallengeNonce another = freshChallengeNonce();
    EXPECT_NE(nonce, another); // fresh every time
    ChallengeAnswer answer = challengeAnswer(nonce, client);
    EXPECT_TRUE(challengeAnswerRight(nonce, host, answer));
    EXPECT_FALSE(challengeAnswerRight(another, host, answer));
    EXPECT_FALSE(challengeAnswerRight(nonce, host, challengeAnswer(nonce, otherPassword)));
    EXPECT_FALSE(challengeAnswerRight(nonce, host, challengeAnswer(nonce, otherSalt)));
    ChallengeAnswer flipped = answer;
    flipped[31] ^= 1;
    EXPECT_FALSE(challengeAnswerRight(nonce, host, flipped));
    EXPECT_NE(freshRoomSalt(), freshRoomSalt());
}

// The worker gives the key the main thread would, and one job more than the
// limit waits for a later frame instead of a 64 MiB thread more.
TEST(RoomKeys, TheWorkerDerivesTheSameKey) {
    RoomKey expected;
    ASSERT_TRUE(deriveRoomKey("тайна", saltOf(5), expected));
    std::shared_ptr<KeyDerivation> jobs[keyDerivationsAtOnce];
    for (auto& job : jobs) {
        job = startKeyDerivation("тайна", saltOf(5));
        ASSERT_NE(job, nullptr);
    }
    EXPECT_EQ(startKeyDerivation("тайна", saltOf(5)), nullptr);
    for (auto& job : jobs) {
        RoomKey key{};
        bool ok = false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!keyDerivationDone(job, key, ok) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(ok);
        EXPECT_EQ(key, expected);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (runningKeyDerivations() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(runningKeyDerivations(), 0);
    EXPECT_NE(startKeyDerivation("тайна", saltOf(5)), nullptr);
}

// Five wrong answers within a minute lock the source out for a minute;
// fewer, or spread wider, do not; other sources are never touched, and an
// IPv6 source is its /64.
TEST(PasswordLockout, FiveWrongWithinAMinuteRefuseTheSourceForAMinute) {
    struct Case {
        const char* name;
        std::vector<float> wrongAt; // appClock of each wrong answer
        float askedAt;              // when the source comes again
        bool refused;
    };
    const Case cases[] = {
        {"four wrong", {0, 1, 2, 3}, 4, false},
        {"five wrong", {0, 1, 2, 3, 4}, 5, true},
        {"five wrong, still within the minute", {0, 1, 2, 3, 4}, 63.9f, true},
        {"five wrong, a minute later", {0, 1, 2, 3, 4}, 64, false},
        {"five spread over more than a minute", {0, 20, 40, 59, 61}, 62, false},
        {"five of the last minute among six", {0, 20, 40, 59, 61, 70}, 71, true},
        {"none", {}, 0, false},
    };
    const NetEndpoint guesser = ipv4(203, 0, 113, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PasswordLockout lockout;
        for (float t : c.wrongAt) recordWrongAnswer(lockout, guesser, t);
        EXPECT_EQ(lockoutRefuses(lockout, guesser, c.askedAt), c.refused);
        EXPECT_FALSE(lockoutRefuses(lockout, ipv4(203, 0, 113, 8), c.askedAt));
    }

    PasswordLockout lockout;
    for (int i = 0; i < 5; i++) recordWrongAnswer(lockout, ipv6(0x2001, 0x0001, (std::uint16_t)i), (float)i);
    EXPECT_TRUE(lockoutRefuses(lockout, ipv6(0x2001, 0x0001, 0x99), 5));  // the same /64
    EXPECT_FALSE(lockoutRefuses(lockout, ipv6(0x2001, 0x0002, 0x00), 5)); // the next /64

    // After the minute refused the source has five guesses again.
    for (int i = 0; i < 4; i++) recordWrongAnswer(lockout, ipv6(0x2001, 0x0001, 1), 70.0f + (float)i);
    EXPECT_FALSE(lockoutRefuses(lockout, ipv6(0x2001, 0x0001, 1), 74));
    recordWrongAnswer(lockout, ipv6(0x2001, 0x0001, 1), 74);
    EXPECT_TRUE(lockoutRefuses(lockout, ipv6(0x2001, 0x0001, 1), 74));

    // A clock moved back keeps every limit.
    shiftLockout(lockout, 50);
    EXPECT_TRUE(lockoutRefuses(lockout, ipv6(0x2001, 0x0001, 1), 24 + 59.5f));
    EXPECT_FALSE(lockoutRefuses(lockout, ipv6(0x2001, 0x0001, 1), 24 + 60));
}

// A flood of wrong answers from many sources keeps the table at its cap,
// drops the source seen longest ago first, and lets expired ones go.
TEST(PasswordLockout, TheTableStaysBounded) {
    PasswordLockout lockout;
    for (int i = 0; i < 5; i++) recordWrongAnswer(lockout, ipv4(198, 51, 100, 1), (float)i);
    ASSERT_TRUE(lockoutRefuses(lockout, ipv4(198, 51, 100, 1), 5));
    for (int n = 0; n < 4000; n++) {
        NetEndpoint source = ipv4(10, (std::uint8_t)(n >> 8), (std::uint8_t)n, 1);
        recordWrongAnswer(lockout, source, 10.0f + (float)n * 0.001f);
        ASSERT_LE(lockout.entries.size(), lockoutEntryLimit);
    }
    EXPECT_EQ(lockout.entries.size(), lockoutEntryLimit);
    // The locked source was the oldest: gone. The newest is kept.
    EXPECT_FALSE(lockoutRefuses(lockout, ipv4(198, 51, 100, 1), 15));
    for (const WrongAnswers& e : lockout.entries)
        EXPECT_LE(e.times.size(), (std::size_t)wrongAnswersToLockOut);

    // A minute and more later, one record more lets every expired entry go.
    recordWrongAnswer(lockout, ipv4(192, 0, 2, 1), 100);
    EXPECT_EQ(lockout.entries.size(), 1u);
}
