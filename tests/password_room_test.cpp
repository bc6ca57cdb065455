// Rooms with a password, on the real room server frame by frame on a fake
// clock, with clients that speak the wire by hand on loopback (sources of
// 127.0.0.0/8 standing for the players' addresses): the right password
// joins, a wrong one is refused and closed, five wrong answers lock the
// source out for a minute, an honest member stays through a burst of
// guesses, a client of the release before passwords is refused cleanly, and
// neither the password nor its key ever crosses the wire.
// Linked without raylib, as the server is.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>

#include "net/password.h"
#include "server_support.h"

using namespace serversupport;

namespace {

const std::string password = "Ёжик в тумане 7";
std::vector<std::string> logged; // the server's event log

bool loggedLine(const std::string& text) {
    return std::any_of(logged.begin(), logged.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// A client that speaks the wire by hand and keeps every byte it sent.
struct WireClient {
    RawReader reader;       // the non-blocking socket and what is not yet cut
    std::size_t cut = 0;    // bytes of reader.received already cut into all
    std::vector<Bytes> all; // every message received, in order
    Bytes sent;             // every byte sent, frames and all

    void pump() {
        if (reader.fd < 0) return;
        readAvailable(reader);
        Bytes rest(reader.received.begin() + (long)cut, reader.received.end());
        for (Bytes& m : framesIn(rest)) {
            cut += 4 + m.size();
            all.push_back(std::move(m));
        }
    }
    bool send(const Bytes& payload) {
        Bytes frame = frameOf(payload);
        sent.insert(sent.end(), frame.begin(), frame.end());
        return reader.fd >= 0 && rawSend(reader.fd, frame);
    }
    int count(MessageTag tag) const { return countTagged(all, tag); }
    Bytes last(MessageTag tag) const { return lastTagged(all, tag); }
    std::string rejectReason() const {
        Bytes m = last(RejectTag);
        MessageReader r = startReading(m);
        return readText(r, reasonTextLimit);
    }
    void close() {
        if (reader.fd >= 0) closeRaw(reader.fd);
        reader.fd = -1;
    }
};

bool contains(const Bytes& haystack, const Bytes& needle) {
    return !needle.empty() &&
           std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

class PasswordRoom : public ::testing::Test {
  protected:
    void SetUp() override {
        logged.clear();
        ASSERT_TRUE(serverOnFakeClocks([](const std::string& line) { logged.push_back(line); },
                                       [] { return std::string("2027-01-03 12:00:00"); }));
    }
    void TearDown() override {
        for (WireClient& c : clients) c.close();
        serverOffFakeClocks();
    }
    void open(const std::string& roomPassword) {
        ServerOptions options;
        options.port = 0;
        options.password = roomPassword;
        std::string error;
        ASSERT_TRUE(startServer(options, error)) << error;
    }
    void frame(float dt = 0.01f) {
        fakeNow += (std::uint64_t)(dt * 1000.0f + 0.5f);
        appClock += dt;
        serverFrame(dt);
        for (WireClient& c : clients) c.pump();
    }
    bool runUntil(const std::function<bool()>& done, float dt = 0.01f, int maxFrames = 2000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int i = 0; i < maxFrames && std::chrono::steady_clock::now() < deadline; i++) {
            frame(dt);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return done();
    }
    // A client from 127.0.0.source that says hello and waits for the first answer.
    WireClient& hello(int source, const std::string& name = "Гость") {
        clients.emplace_back();
        WireClient& c = clients.back();
        c.reader.fd = rawConnectFrom(source, hostPort());
        EXPECT_GE(c.reader.fd, 0);
        makeNonBlocking(c.reader.fd);
        c.send(writeHello(name, 0));
        EXPECT_TRUE(runUntil([&] { return !c.all.empty(); }));
        return c;
    }
    // The answer to the client's Challenge as a player typing guess gives it.
    void answer(WireClient& c, const std::string& guess) {
        Bytes challenge = c.last(ChallengeTag);
        ASSERT_EQ(challenge.size(), challengeMessageBytes);
        ClientCheck asked = checkClientMessage(ClientView{}, challenge);
        ASSERT_EQ(asked.reaction, ClientAnswer);
        RoomKey key;
        ASSERT_TRUE(deriveRoomKey(guess, asked.salt, key));
        c.send(writeAnswer(challengeAnswer(asked.nonce, key)));
        std::size_t before = c.all.size();
        EXPECT_TRUE(runUntil([&] { return c.all.size() > before; }));
    }
    // Waits until the host has closed the client's connection.
    bool closedByHost(WireClient& c) {
        return runUntil([&] { return c.reader.ended; });
    }
    std::deque<WireClient> clients;
};

} // namespace

// The right password: a Challenge instead of the Welcome, then the Welcome
// and the room once the answer is right.
TEST_F(PasswordRoom, TheRightPasswordJoins) {
    open(password);
    WireClient& c = hello(2, "Оля");
    ASSERT_EQ(c.all.size(), 1u);
    EXPECT_EQ(c.all[0][0], ChallengeTag);
    EXPECT_EQ(lan.racerSlots[1].occupied, false); // nobody is admitted before the answer
    answer(c, password);
    ASSERT_TRUE(runUntil([&] { return c.count(RoomStateTag) > 0; }));
    EXPECT_EQ(c.all[1], writeWelcome(1));
    EXPECT_TRUE(lan.racerSlots[1].connected);
    EXPECT_EQ(lan.racerSlots[1].name, "Оля");
    EXPECT_TRUE(lan.challenges.empty());
    EXPECT_TRUE(lan.pending.empty());
}

// A wrong password, or a broken answer: "Неверный пароль" and the
// connection closed; the room is as before.
TEST_F(PasswordRoom, AWrongPasswordIsRefusedAndTheConnectionClosed) {
    open(password);
    const std::string guesses[] = {"ёжик в тумане 7", password + " ", "", password.substr(0, 5)};
    int source = 10;
    for (const std::string& guess : guesses) {
        SCOPED_TRACE(guess);
        WireClient& c = hello(source++);
        answer(c, guess);
        EXPECT_EQ(c.count(WelcomeTag), 0);
        EXPECT_EQ(c.rejectReason(), "Неверный пароль");
        EXPECT_TRUE(closedByHost(c));
    }
    // An answer of the wrong size is no answer at all: closed without a word.
    WireClient& broken = hello(source++);
    broken.send(startMessage(AnswerTag));
    EXPECT_TRUE(closedByHost(broken));
    EXPECT_EQ(broken.count(RejectTag), 0);
    EXPECT_EQ(connectedRacerCount(), 0);
    EXPECT_TRUE(lan.challenges.empty());
}

// Five wrong answers within a minute: that source is refused for a minute
// (others are not), and then it may join with the right password.
TEST_F(PasswordRoom, FiveWrongAnswersLockTheSourceOutForAMinute) {
    open(password);
    for (int i = 0; i < wrongAnswersToLockOut; i++) {
        WireClient& c = hello(20);
        answer(c, "не то");
        ASSERT_EQ(c.rejectReason(), "Неверный пароль");
        closedByHost(c);
    }
    EXPECT_TRUE(loggedLine("password: every newcomer must give it"));
    EXPECT_TRUE(loggedLine("refused: wrong password from 127.0.0.20"));
    WireClient& locked = hello(20);
    ASSERT_EQ(locked.all.size(), 1u);
    EXPECT_TRUE(loggedLine("refused: 127.0.0.20 is locked out after too many wrong passwords"));
    EXPECT_EQ(locked.rejectReason(), "Слишком много неверных паролей. Попробуйте через минуту");
    EXPECT_TRUE(closedByHost(locked));

    WireClient& neighbour = hello(21);
    EXPECT_EQ(neighbour.all[0][0], ChallengeTag);
    neighbour.close();

    // 59 s on: still refused; past the minute: the right password joins.
    runUntil([] { return false; }, 0.5f, 116);
    WireClient& still = hello(20);
    EXPECT_EQ(still.rejectReason(), "Слишком много неверных паролей. Попробуйте через минуту");
    runUntil([] { return false; }, 0.5f, 4);
    WireClient& again = hello(20);
    ASSERT_EQ(again.all[0][0], ChallengeTag);
    answer(again, password);
    EXPECT_EQ(again.last(WelcomeTag), writeWelcome(1));
}

// Challenges taken all at once before the lockout give no more guesses:
// once the fifth answer is wrong, the source's other open challenges are
// refused, the right answer among them too.
TEST_F(PasswordRoom, ChallengesTakenAtOnceGiveNoMoreGuesses) {
    open(password);
    std::vector<WireClient*> open;
    for (int i = 0; i < 7; i++) open.push_back(&hello(70));
    for (WireClient* c : open) ASSERT_EQ(c->all[0][0], ChallengeTag);
    for (int i = 0; i < 6; i++) answer(*open[(std::size_t)i], "не то");
    answer(*open[6], password);
    for (int i = 0; i < 5; i++) EXPECT_EQ(open[(std::size_t)i]->rejectReason(), "Неверный пароль");
    EXPECT_EQ(open[5]->rejectReason(), "Слишком много неверных паролей. Попробуйте через минуту");
    EXPECT_EQ(open[6]->rejectReason(), "Слишком много неверных паролей. Попробуйте через минуту");
    EXPECT_EQ(open[6]->count(WelcomeTag), 0);
    EXPECT_EQ(connectedRacerCount(), 0);
}

// A member who joined rightly stays through a burst of wrong answers from
// other connections and sources: it keeps getting the room, its slot is
// its own, and the room keeps nothing of the guessers after them.
TEST_F(PasswordRoom, AnHonestMemberStaysThroughABurstOfWrongAnswers) {
    open(password);
    WireClient& member = hello(2, "Оля");
    answer(member, password);
    ASSERT_EQ(member.last(WelcomeTag), writeWelcome(1));

    for (int round = 0; round < 8; round++) {
        std::vector<WireClient*> guessers;
        for (int source = 30; source < 34; source++) {
            clients.emplace_back();
            WireClient& g = clients.back();
            g.reader.fd = rawConnectFrom(source, hostPort());
            ASSERT_GE(g.reader.fd, 0);
            makeNonBlocking(g.reader.fd);
            g.send(writeHello("Взломщик", 0));
            guessers.push_back(&g);
        }
        ASSERT_TRUE(runUntil([&] {
            return std::all_of(guessers.begin(), guessers.end(),
                               [](WireClient* g) { return !g->all.empty(); });
        }));
        for (WireClient* g : guessers) {
            if (g->last(ChallengeTag).empty()) continue; // locked out already
            ChallengeAnswer wrong;
            wrong.fill((std::uint8_t)round);
            g->send(writeAnswer(wrong));
        }
        member.send(writePing());
        ASSERT_TRUE(runUntil([&] {
            return std::all_of(guessers.begin(), guessers.end(),
                               [](WireClient* g) { return g->reader.ended; });
        }));
        for (WireClient* g : guessers) {
            EXPECT_EQ(g->count(WelcomeTag), 0);
            g->close();
        }
    }
    int roomsBefore = member.count(RoomStateTag);
    runUntil([] { return false; }, 0.1f, 20);
    EXPECT_GT(member.count(RoomStateTag), roomsBefore);
    EXPECT_FALSE(member.reader.ended);
    EXPECT_TRUE(lan.racerSlots[1].connected);
    EXPECT_EQ(lan.racerSlots[1].name, "Оля");
    EXPECT_EQ(connectedRacerCount(), 1);
    EXPECT_TRUE(lan.challenges.empty());
    EXPECT_TRUE(lan.pending.empty());
    EXPECT_EQ(lan.lockout.entries.size(), 4u);
    for (int source = 30; source < 34; source++) {
        NetEndpoint e;
        e.family = Ipv4Family;
        e.address[0] = 127;
        e.address[3] = (std::uint8_t)source;
        EXPECT_TRUE(lockoutRefuses(lan.lockout, e, appClock));
    }
}

// A client of the release before passwords knows no Challenge: it leaves
// ("Не удалось войти в комнату") and closes. The room forgets it and the
// next player joins as usual.
TEST_F(PasswordRoom, AClientOfTheEarlierReleaseIsRefusedCleanly) {
    open(password);
    WireClient& old = hello(40);
    ASSERT_EQ(old.all.size(), 1u);
    // The rules of the earlier client: any tag but Pong, Reject and Welcome
    // before the Welcome means it was not admitted.
    std::uint8_t first = old.all[0][0];
    EXPECT_NE(first, PongTag);
    EXPECT_NE(first, RejectTag);
    EXPECT_NE(first, WelcomeTag);
    old.close();
    ASSERT_TRUE(runUntil([] { return lan.challenges.empty() && lan.pending.empty(); }));
    WireClient& next = hello(41);
    answer(next, password);
    EXPECT_EQ(next.last(WelcomeTag), writeWelcome(1));
    // And one that says hello and never answers is dropped at the Hello limit.
    WireClient& silent = hello(42);
    ASSERT_EQ(silent.all[0][0], ChallengeTag);
    EXPECT_TRUE(runUntil([&] { return silent.reader.ended; }, 0.1f, 80));
    EXPECT_TRUE(lan.challenges.empty());
}

// Neither the password nor its key is in any byte either side sent, for a
// right and a wrong answer alike; each Challenge has a nonce of its own.
TEST_F(PasswordRoom, ThePasswordAndItsKeyNeverCrossTheWire) {
    open(password);
    WireClient& right = hello(50);
    answer(right, password);
    WireClient& wrong = hello(51);
    answer(wrong, "пароль");
    ASSERT_EQ(right.last(WelcomeTag), writeWelcome(1));
    ASSERT_EQ(wrong.rejectReason(), "Неверный пароль");

    ClientCheck a = checkClientMessage(ClientView{}, right.last(ChallengeTag));
    ClientCheck b = checkClientMessage(ClientView{}, wrong.last(ChallengeTag));
    EXPECT_EQ(a.salt, b.salt); // the room's
    EXPECT_NE(a.nonce, b.nonce);
    RoomKey key;
    ASSERT_TRUE(deriveRoomKey(password, a.salt, key));
    EXPECT_EQ(key, lan.roomKey);
    Bytes passwordBytes(password.begin(), password.end());
    Bytes keyBytes(key.begin(), key.end());
    for (WireClient* c : {&right, &wrong}) {
        EXPECT_FALSE(contains(c->sent, passwordBytes));
        EXPECT_FALSE(contains(c->sent, keyBytes));
        EXPECT_FALSE(contains(c->reader.received, passwordBytes));
        EXPECT_FALSE(contains(c->reader.received, keyBytes));
        // Not even half of the key.
        EXPECT_FALSE(contains(c->sent, Bytes(key.begin(), key.begin() + 16)));
        EXPECT_FALSE(contains(c->reader.received, Bytes(key.begin(), key.begin() + 16)));
    }
}

// A room without a password never sends a Challenge: the Welcome comes
// straight after the Hello, as it always has.
TEST_F(PasswordRoom, ARoomWithoutAPasswordWelcomesAtOnce) {
    open("");
    EXPECT_FALSE(lan.passwordRoom);
    WireClient& c = hello(60);
    EXPECT_EQ(c.all[0], writeWelcome(1));
    ASSERT_TRUE(runUntil([&] { return c.count(RoomStateTag) > 0; }));
    EXPECT_EQ(c.count(ChallengeTag), 0);
}
