// A room without a password sends, byte for byte, what rooms sent before
// passwords existed: a scripted join and race of two clients on the room
// server, on a fake clock with every message taken in at a fixed moment, is
// recorded message by message and compared with the transcript the room of
// the release before passwords wrote (tests/data/room_bytes_no_password.txt).
// RYDVAL_RECORD_ROOM_BYTES=FILE writes the transcript instead.
// Linked without raylib, as the server is.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <sstream>

#include "server_support.h"

using namespace serversupport;

namespace {

struct Client {
    RawReader reader;
    std::size_t cut = 0;
    std::vector<Bytes> all;
    void pump() {
        readAvailable(reader);
        Bytes rest(reader.received.begin() + (long)cut, reader.received.end());
        for (Bytes& m : framesIn(rest)) {
            cut += 4 + m.size();
            all.push_back(std::move(m));
        }
    }
    void send(const Bytes& payload) { ASSERT_TRUE(rawSend(reader.fd, frameOf(payload))); }
};

class RoomBytes : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(
            serverOnFakeClocks([](const std::string&) {}, [] { return std::string("2027-01-03 12:00:00"); }));
    }
    void TearDown() override {
        for (Client& c : clients)
            if (c.reader.fd >= 0) closeRaw(c.reader.fd);
        serverOffFakeClocks();
    }
    // Frames of no time until done holds: whatever the clients sent is
    // taken in at this moment of the room's clock, however the loopback
    // cuts it.
    void settle(const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            serverFrame(0);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        ASSERT_TRUE(done());
    }
    // steps frames of 0.05 s, each followed by time for the loopback.
    void run(int steps) {
        for (int i = 0; i < steps; i++) {
            fakeNow += 50;
            appClock += 0.05f;
            serverFrame(0.05f);
            stepsRun++;
            if (stepsRun % 20 == 0) ping();
        }
    }
    // Both clients ping, as every client does once a second, and wait for the Pong.
    void ping() {
        for (Client& c : clients) {
            std::size_t before = pongs(c);
            c.send(writePing());
            settle([&] {
                c.pump();
                return pongs(c) > before;
            });
        }
    }
    static std::size_t pongs(const Client& c) { return (std::size_t)countTagged(c.all, PongTag); }
    Client& join(const std::string& name, int slot) {
        clients.emplace_back();
        Client& c = clients.back();
        c.reader.fd = rawConnect(hostPort());
        EXPECT_GE(c.reader.fd, 0);
        makeNonBlocking(c.reader.fd);
        c.send(writeHello(name, 0));
        settle([&] { return lan.racerSlots[slot].connected; });
        return c;
    }
    void type(Client& c, int slot, const std::vector<int>& text) {
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = std::min(text.size(), at + 20);
            for (std::size_t i = at; i < end; i++) c.send(writeKey(lan.raceId, text[i]));
            settle([&] { return lan.racerSlots[slot].typed >= (int)end; });
            at = end;
            run(1);
        }
    }
    std::string transcript() {
        std::ostringstream out;
        for (std::size_t k = 0; k < clients.size(); k++) {
            clients[k].pump();
            for (const Bytes& m : clients[k].all) {
                out << "client " << k + 1 << " " << (char)m[0] << " ";
                for (std::uint8_t b : m) {
                    const char* hex = "0123456789abcdef";
                    out << hex[b >> 4] << hex[b & 15];
                }
                out << "\n";
            }
        }
        return out.str();
    }
    std::deque<Client> clients;
    int stepsRun = 0;
};

} // namespace

TEST_F(RoomBytes, AJoinAndARaceSendWhatTheRoomAlwaysSent) {
    ServerOptions options;
    options.port = 0;
    options.name = "Без пароля";
    options.map = City;
    options.textSource = ServerTaleText;
    options.tale = 1;
    options.taleLength = 0;
    options.leadIn = 1.0f;
    std::string error;
    ASSERT_TRUE(startServer(options, error)) << error;

    Client& first = join("Оля", 1);
    run(10);
    Client& second = join("Петя", 2);
    run(30);
    first.send(writeReady(true));
    settle([] { return lan.racerSlots[1].ready; });
    run(5);
    second.send(writeReady(true));
    settle([] { return lan.racerSlots[2].ready; });
    run(30); // the lead-in, then the race starts
    ASSERT_TRUE(lan.raceRunning);
    run(70); // the countdown
    std::vector<int> text = lan.raceText;
    type(first, 1, text);
    run(10);
    type(second, 2, text);
    run(200); // the results, then the lobby again
    ASSERT_FALSE(lan.raceRunning);
    run(20);
    settle([&] {
        for (Client& c : clients) c.pump();
        return true;
    });

    std::string got = transcript();
    if (const char* record = std::getenv("RYDVAL_RECORD_ROOM_BYTES")) {
        std::ofstream(record, std::ios::binary) << got;
        GTEST_SKIP() << "recorded " << record;
    }
    std::ifstream file(RYDVAL_TEST_DATA "/room_bytes_no_password.txt", std::ios::binary);
    ASSERT_TRUE(file) << "the recorded transcript is missing";
    std::stringstream expected;
    expected << file.rdbuf();
    EXPECT_GT(got.size(), 10000u); // a join, a whole race and the way back
    // Line by line, so a difference names its message.
    std::istringstream a(got), b(expected.str());
    std::string lineGot, lineWanted;
    int line = 0;
    while (true) {
        bool moreGot = (bool)std::getline(a, lineGot);
        bool moreWanted = (bool)std::getline(b, lineWanted);
        line++;
        if (!moreGot && !moreWanted) break;
        ASSERT_EQ(lineGot, lineWanted) << "message " << line;
    }
}
