// Room server tests: the command line, the lead-in and the end of a race as
// tables, the event log's lines, and the real server frame by frame on a
// fake clock with clients that speak the wire by hand on loopback: joining,
// a whole race to the finish and back to the lobby, observers, the maps in
// turn, the texts, what a client of an earlier release is sent, and two
// hundred races in a row with the room's containers checked after each.
// Linked without raylib, as the server is.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <set>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "base/clock.h"
#include "base/utf8.h"
#include "net/discovery.h"
#include "net_support.h"
#include "portmap_support.h"
#include "server_support.h"
#include "texts/texts.h"

using namespace netsupport;
using namespace portmapsupport;
using namespace serversupport;

namespace {

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

std::vector<std::string> logged;
// SetUp installs this as the server's log sink and empties the vector first, so a search sees only
// lines of the running test. It stays installed until serverOffFakeClocks clears the sink.
void captureLine(const std::string& line) {
    logged.push_back(line);
}
// A constant stamp makes a whole log line predictable: the UPnP test looks for this time, a space
// and then the expected text.
std::string fixedTime() {
    return "2027-01-02 14:03:05";
}

// Looks for the text anywhere in a line, over all lines logged so far. It shows that a line came,
// not when or how often; tests that need the number of lines count them themselves.
bool loggedLine(const std::string& text) {
    return std::any_of(logged.begin(), logged.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// A client that speaks the wire by hand, as a client of an earlier release
// does unless it sends its Features.
struct WireClient {
    RawReader reader;       // the non-blocking socket and what is not yet cut
    std::vector<Bytes> all; // every message received, in order
    int number = -1;        // from the Welcome
    bool pings = false;     // sends a Ping every second, as every client does once admitted
    float lastPing = 0;     // appClock of its last Ping

    // Reads what has arrived without waiting, cuts the complete messages out and appends them to
    // all. It works on a temporary ByteQueue because cutFrames takes one, while the reader keeps
    // plain bytes between calls.
    void pump() {
        if (reader.fd < 0) return;
        readAvailable(reader);
        ByteQueue queue;
        appendBytes(queue, reader.received.data(), reader.received.size());
        std::vector<NetEvent> events;
        cutFrames(queue, true, 0, events);
        // What cutFrames left in the queue is the beginning of a message still on its way. It
        // replaces the old bytes, so the next pump completes that message and does not cut the
        // finished ones a second time.
        reader.received.assign(queuedFront(queue), queuedFront(queue) + queuedSize(queue));
        for (NetEvent& e : events) all.push_back(std::move(e.payload));
    }
    // False once the client is closed, as well as when the write fails. Most callers ignore the
    // result and wait for the server's reaction, which shows the loss as a runUntil that gives up.
    bool send(const Bytes& payload) { return reader.fd >= 0 && rawSend(reader.fd, frameOf(payload)); }
    int count(MessageTag tag) const { return countTagged(all, tag); }
    Bytes last(MessageTag tag) const { return lastTagged(all, tag); }
    // Decodes the newest RoomState received, which can be a frame or more behind the server's own
    // lan. A message that cannot be read marks the test as failed but does not stop it, so the
    // returned record may then hold only defaults.
    RoomStateMessage room() const {
        RoomStateMessage r;
        EXPECT_TRUE(readRoomState(last(RoomStateTag), r));
        return r;
    }
    RaceStateMessage raceState() const {
        RaceStateMessage r;
        EXPECT_TRUE(readRaceState(last(RaceStateTag), r));
        return r;
    }
    // Skips the first number of the RaceStart, takes the second as the length and then reads that
    // many codepoints. The check of r.ok ends the loop on a message shorter than its length says.
    std::vector<int> raceText() const {
        Bytes start = last(RaceStartTag);
        MessageReader r = startReading(start);
        readU32(r);
        std::uint32_t n = readU32(r);
        std::vector<int> text;
        for (std::uint32_t i = 0; i < n && r.ok; i++) text.push_back((int)readU32(r));
        return text;
    }
    // Gives -1 when no LeadIn has come at all, which the tests must tell apart from 0, the message
    // that a lead-in was stopped. Other values are the whole seconds left.
    int lastLeadIn() const {
        Bytes m = last(LeadInTag);
        if (m.empty()) return -1;
        MessageReader r = startReading(m);
        return (int)readU32(r);
    }
    // Setting the descriptor to -1 makes a second close harmless. TearDown closes all clients
    // again, and by then the system may have given the same number to another socket.
    void close() {
        if (reader.fd >= 0) closeRaw(reader.fd);
        reader.fd = -1;
    }
};

// Every tag a client of the release before the room server knows.
const std::set<std::uint8_t> earlierTags = {WelcomeTag,   RejectTag,    RoomStateTag,
                                            RaceStartTag, RaceStateTag, PongTag};

// The assertion on an empty message comes first because the tag is its first byte. It leaves only
// this helper, so the calling test goes on after a failure.
void expectOnlyEarlierTags(const WireClient& c) {
    for (const Bytes& m : c.all) {
        ASSERT_FALSE(m.empty());
        EXPECT_EQ(earlierTags.count(m[0]), 1u) << "tag '" << (char)m[0] << "'";
    }
}

// Returns only the map and drops the parse result, so it suits arguments that are known to be
// good.
int mapFromOptions(const std::vector<std::string>& args) {
    return parseServerOptions(args).options.map;
}

// The room lives in globals (lan, server, transport, discovery), so each test opens its own
// through open and the fixture takes it down again. Server and clients share the test's thread:
// time passes only in frame, and waiting for something means running frames until it is true.
class ServerRoom : public ::testing::Test {
  protected:
    void SetUp() override {
        logged.clear();
        // Has to come first: it starts the socket library that the listener below needs, and it
        // sets the announcement port to 9, which would otherwise overwrite the listener's port set
        // at the end.
        ASSERT_TRUE(serverOnFakeClocks(captureLine, fixedTime));
        // The announcement goes to a port of the test's.
        announceListener = openUdpSocket();
        ASSERT_NE(announceListener, invalidSocket);
        // Port 0 lets the system choose a free port, which boundPort reads back below. The socket
        // is made non-blocking so that a test can read until nothing is left without hanging.
        bindAnyShared(announceListener, 0);
        setNonBlocking(announceListener);
        discovery.announcePort = boundPort(announceListener);
    }
    void TearDown() override {
        // The clients go before the server, because a stopping server that still has members gives
        // them up to a second to leave.
        for (WireClient& c : clients) c.close();
        serverOffFakeClocks();
        closeSocket(announceListener);
        // The mapping worker is stopped before its configuration is reset, so that the next test
        // starts with the defaults and without a worker of this one.
        stopPortMapping(5000);
        serverPortMapConfig = PortMapConfig{};
    }
    // Takes a copy of the options, so setting the port to 0 leaves the caller's options as they
    // were. The system picks the port and hostPort() tells it. A failed assertion returns only
    // from here, not from the test.
    void open(ServerOptions options) {
        options.port = 0;
        std::string error;
        ASSERT_TRUE(startServer(options, error)) << error;
        ASSERT_GT(hostPort(), 0);
    }
    // A room whose race starts the moment its racers are ready.
    void openAtOnce(ServerOptions options = {}) {
        // With a length of 0, leadInStep asks for the start in the same step in which it sees two
        // or more racers and all of them ready.
        options.leadIn = 0;
        open(options);
    }
    // One frame of the server with the fake clocks moving together; the
    // clients read what arrived.
    void frame(float dt = 0.01f) {
        // The added half rounds to the nearest millisecond instead of cutting off, so that both
        // clocks take the same step: 0.01 s becomes 10 ms. Both move before serverFrame, which
        // then sees one consistent time.
        fakeNow += (std::uint64_t)(dt * 1000.0f + 0.5f);
        appClock += dt;
        serverFrame(dt);
        for (WireClient& c : clients) {
            c.pump();
            // Without this the difference below would stay negative, and no Ping would go out
            // until appClock had caught up with the old value.
            if (appClock < c.lastPing) c.lastPing = appClock; // the server moved its clock back
            if (c.pings && appClock - c.lastPing >= 1.0f) {
                c.send(writePing());
                c.lastPing = appClock;
            }
        }
    }
    // Runs at least one frame before it asks done. Two limits end it: maxFrames bounds the fake
    // time (4000 frames of 0.01 s are 40 s), the deadline bounds the real time. The short sleep
    // gives loopback real time to deliver. With a condition that is always false it simply runs
    // maxFrames frames.
    bool runUntil(const std::function<bool()>& done, float dt = 0.01f, int maxFrames = 4000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int i = 0; i < maxFrames && std::chrono::steady_clock::now() < deadline; i++) {
            frame(dt);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return done();
    }
    // A client that says hello and waits for the answer; with features it
    // then announces the lead-in, as the game does.
    WireClient& join(const std::string& name, int role, bool features) {
        clients.emplace_back();
        WireClient& c = clients.back();
        // The system completes a connection to a listening socket by itself, so no server frame is
        // needed yet. The socket becomes non-blocking right after, because pump must return when
        // nothing has arrived.
        c.reader.fd = rawConnect(hostPort());
        EXPECT_GE(c.reader.fd, 0);
        makeNonBlocking(c.reader.fd);
        c.send(writeHello(name, role));
        // Either answer ends the wait. A refused client keeps the number -1 and sends no Pings,
        // and its reason stays in all for the test to read.
        EXPECT_TRUE(runUntil([&] { return c.count(WelcomeTag) + c.count(RejectTag) > 0; }));
        Bytes welcome = c.last(WelcomeTag);
        if (!welcome.empty()) {
            MessageReader r = startReading(welcome);
            c.number = (int)readU32(r);
            if (features) c.send(writeFeatures(knownClientFeatures));
            c.pings = true;
            // Counting from now puts the first Ping a second after the Welcome, wherever appClock
            // stands when the client joins.
            c.lastPing = appClock;
        }
        return c;
    }
    // Both racers say they are ready.
    void readyBoth(WireClient& a, WireClient& b) {
        a.send(writeReady(true));
        b.send(writeReady(true));
    }
    // Both racers say they are ready; true once the first is sent the start.
    bool raceStartsFor(WireClient& a, WireClient& b, float dt = 0.01f) {
        // Waits for exactly one start in a's record, so a test that runs several races must empty
        // that record before each. Only a is watched; b may read its start a frame later.
        readyBoth(a, b);
        return runUntil([&] { return a.count(RaceStartTag) == 1; }, dt);
    }
    void typeText(WireClient& c, const std::vector<int>& text, std::uint32_t raceId) {
        // One Key message for each codepoint, sent without a frame in between. The callers first
        // wait until lan.raceClock has reached 0, and raceId names the race the keys belong to.
        for (int cp : text) c.send(writeKey(raceId, cp));
    }
    // A deque, because join hands out references that tests keep while more clients join: adding
    // at the end of a deque moves no element, while a vector could.
    std::deque<WireClient> clients;
    SocketHandle announceListener = invalidSocket;
};

} // namespace

// ---------------------------------------------------------------------------
// The command line
// ---------------------------------------------------------------------------

TEST(ServerOptions, DefaultsWhenNothingIsGiven) {
    OptionsParse p = parseServerOptions({});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.options.port, 7778);
    EXPECT_EQ(p.options.name, "Сервер Rydval");
    EXPECT_TRUE(p.options.password.empty());
    EXPECT_EQ(p.options.mode, Race);
    // The default is the rotation and not a fixed map, so a room opened with default options moves
    // to the next map after a race.
    EXPECT_EQ(p.options.map, rotateMaps);
    EXPECT_EQ(p.options.language, Russian);
    EXPECT_EQ(p.options.textSource, ServerRandomText);
    EXPECT_FALSE(p.options.upnp);
    EXPECT_FLOAT_EQ(p.options.leadIn, 10.0f);
    EXPECT_FALSE(p.options.help);
}

TEST(ServerOptions, GoodValuesAreTaken) {
    // Values are given here as separate arguments; the table below also has the form with an
    // equals sign.
    OptionsParse p = parseServerOptions({"--port", "8000", "--name", "Ночной заезд", "--password", "тайна",
                                         "--mode", "marathon", "--map", "snowy-mountains", "--lang", "ru",
                                         "--text", "tale:3:600", "--upnp", "--lead-in", "2.5"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.port, 8000);
    EXPECT_EQ(p.options.name, "Ночной заезд");
    EXPECT_EQ(p.options.password, "тайна");
    EXPECT_EQ(p.options.mode, Marathon);
    EXPECT_EQ(p.options.map, SnowyMountains);
    EXPECT_EQ(p.options.textSource, ServerTaleText);
    // Tales are counted from 1 on the command line and from 0 in the options. The length is
    // likewise an index into the allowed sizes, where 100 is 0, 600 is 3 and 1000 is 4.
    EXPECT_EQ(p.options.tale, 2);       // the third tale
    EXPECT_EQ(p.options.taleLength, 3); // 600 characters
    EXPECT_TRUE(p.options.upnp);
    EXPECT_FLOAT_EQ(p.options.leadIn, 2.5f);

    // Each row has the arguments and a condition on the result. The rows sit on the last values
    // accepted: ports 1 and 65535, a name of 64 bytes, lead-ins of 0 and 600. Only the first
    // equals sign separates option from value, so --text=file:a=b.txt names the file a=b.txt.
    struct Case {
        std::vector<std::string> args;
        std::function<bool(const ServerOptions&)> holds;
    };
    const Case cases[] = {
        {{"--port=1"}, [](const ServerOptions& o) { return o.port == 1; }},
        {{"--port", "65535"}, [](const ServerOptions& o) { return o.port == 65535; }},
        {{"--mode", "words", "--lang", "en"},
         [](const ServerOptions& o) { return o.mode == Words && o.language == English; }},
        {{"--map", "green-valley"}, [](const ServerOptions& o) { return o.map == GreenValley; }},
        {{"--map=city"}, [](const ServerOptions& o) { return o.map == City; }},
        {{"--map", "desert"}, [](const ServerOptions& o) { return o.map == Desert; }},
        {{"--text", "random", "--lang", "en"},
         [](const ServerOptions& o) { return o.textSource == ServerRandomText; }},
        {{"--text", "tale:1:100"}, [](const ServerOptions& o) { return o.tale == 0 && o.taleLength == 0; }},
        {{"--text", "tale:5:1000"}, [](const ServerOptions& o) { return o.tale == 4 && o.taleLength == 4; }},
        {{"--text", "file:/srv/тексты/мой.txt"},
         [](const ServerOptions& o) {
             return o.textSource == ServerFileText && o.textFile == "/srv/тексты/мой.txt";
         }},
        {{"--text=file:a=b.txt"}, [](const ServerOptions& o) { return o.textFile == "a=b.txt"; }},
        {{"--lead-in", "0"}, [](const ServerOptions& o) { return o.leadIn == 0.0f; }},
        {{"--lead-in", "600"}, [](const ServerOptions& o) { return o.leadIn == 600.0f; }},
        {{"--name", std::string(64, 'x')}, [](const ServerOptions& o) { return o.name.size() == 64; }},
        {{"--port", "junk", "--help"}, [](const ServerOptions& o) { return o.help; }}, // help wins
        {{"-h"}, [](const ServerOptions& o) { return o.help; }},
        {{"--version"}, [](const ServerOptions& o) { return o.version; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        OptionsParse one = parseServerOptions(c.args);
        // Stops at the first row that does not parse, since the options of a failed parse have
        // nothing to say about the condition.
        ASSERT_TRUE(one.ok) << one.error;
        EXPECT_TRUE(c.holds(one.options));
    }
}

TEST(ServerOptions, BadValuesAreRefusedNamingTheOption) {
    // The counterpart of the good values: many rows lie one step past an accepted edge, such as
    // port 65536, a name of 65 bytes or a lead-in of 601. Others have forms a general number
    // parser would take, like 1e3 and nan, or an index in place of a name, like --map 4.
    struct Case {
        std::vector<std::string> args;
        const char* error; // the start of the message
    };
    const Case cases[] = {
        {{"--port", "0"}, "--port:"},
        {{"--port", "65536"}, "--port:"},
        {{"--port", "77x"}, "--port:"},
        {{"--port", "-5"}, "--port:"},
        {{"--port", ""}, "--port:"},
        {{"--port"}, "--port: нужно значение"},
        {{"--name"}, "--name: нужно значение"},
        {{"--name", ""}, "--name:"},
        {{"--name", "   "}, "--name:"},
        {{"--name", std::string(65, 'x')}, "--name:"},
        {{"--name", "два\nряда"}, "--name:"},
        {{"--name", "\xD0"}, "--name:"}, // cut UTF-8
        {{"--password", ""}, "--password:"},
        {{"--password", std::string(65, 'x')}, "--password:"},
        {{"--mode", "training"}, "--mode:"},
        {{"--mode", "Race"}, "--mode:"},
        {{"--map", "moon"}, "--map:"},
        {{"--map", "4"}, "--map:"},
        {{"--lang", "de"}, "--lang:"},
        {{"--text", "tale:0:100"}, "--text:"},
        {{"--text", "tale:6:100"}, "--text:"},
        {{"--text", "tale:1:150"}, "--text:"},
        {{"--text", "tale:1"}, "--text:"},
        {{"--text", "file:"}, "--text:"},
        {{"--text", "poem"}, "--text:"},
        {{"--text", "tale:2:300", "--lang", "en"}, "--text tale:"},
        {{"--lead-in", "-1"}, "--lead-in:"},
        {{"--lead-in", "601"}, "--lead-in:"},
        {{"--lead-in", "1e3"}, "--lead-in:"},
        {{"--lead-in", "nan"}, "--lead-in:"},
        {{"--lead-in", "."}, "--lead-in:"},
        {{"--upnp=yes"}, "--upnp:"},
        {{"--ports", "7778"}, "неизвестный параметр --ports"},
        {{"7778"}, "неизвестный параметр 7778"},
        {{"-p", "7778"}, "неизвестный параметр -p"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        OptionsParse p = parseServerOptions(c.args);
        EXPECT_FALSE(p.ok);
        // Searching backwards from position 0 can match only at the very start, so this checks a
        // prefix. The rest of the message is left open, except where a row spells out more of it.
        EXPECT_EQ(p.error.rfind(c.error, 0), 0u) << p.error;
    }
    // The word for the rotation is accepted next to the map names, while the unknown moon and the
    // number 4 are refused above.
    EXPECT_EQ(mapFromOptions({"--map", "rotate"}), rotateMaps);
}

TEST(ServerOptions, TheHelpNamesEveryOptionInLinesOfEightyColumns) {
    std::string help = serverHelpText();
    for (const char* option :
         {"--port", "--name", "--password", "--mode", "--map", "--lang", "--text", "--upnp", "--lead-in",
          "--version", "--help", "tale:N:", "file:", "rotate", "SIGTERM"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    std::size_t start = 0;
    while (start < help.size()) {
        // The last line may have no newline. Then end is npos, the oversized count makes substr
        // stop at the end of the text, and start moves to help.size(), which ends the loop.
        std::size_t end = help.find('\n', start);
        std::string line = help.substr(start, end - start);
        // Counts codepoints, not bytes: a Cyrillic letter takes two bytes in UTF-8, so a line of
        // 50 such letters has 100 bytes and still fits.
        EXPECT_LE(countDecodedCodepoints(line), 80u) << line;
        start = end == std::string::npos ? help.size() : end + 1;
    }
}

// ---------------------------------------------------------------------------
// The rules
// ---------------------------------------------------------------------------

TEST(ServerRules, TheLeadIn) {
    // The three states the rows start from: not counting, 4 s left, and 0.005 s left, which is
    // less than one frame of 0.01 s and so runs out in the next step.
    const LeadIn idle{};
    const LeadIn counting{true, 4.0f, false};
    const LeadIn almost{true, 0.005f, false};
    // A row gives the state before, the connected and ready racers, the configured length and the
    // frame time. The frame that starts a lead-in takes nothing off it: with dt 0.5 it still
    // begins at 10. Later frames subtract dt, so 4 less 0.25 leaves 3.75.
    struct Case {
        const char* name;
        LeadIn before;
        int connected, ready;
        float leadIn, dt;
        LeadIn after;
    };
    const Case cases[] = {
        {"one racer ready", idle, 1, 1, 10, 0.01f, {false, 0, false}},
        {"nobody", idle, 0, 0, 10, 0.01f, {false, 0, false}},
        {"two racers, one ready", idle, 2, 1, 10, 0.01f, {false, 0, false}},
        {"two ready: it starts at its full length", idle, 2, 2, 10, 0.01f, {true, 10, false}},
        {"eight ready", idle, 8, 8, 10, 0.5f, {true, 10, false}},
        {"counting down", counting, 3, 3, 10, 0.25f, {true, 3.75f, false}},
        {"a Ready taken back stops it", counting, 3, 2, 10, 0.01f, {false, 0, false}},
        {"a new racer not ready stops it", counting, 4, 3, 10, 0.01f, {false, 0, false}},
        {"a racer leaving, one left, stops it", counting, 1, 1, 10, 0.01f, {false, 0, false}},
        {"a racer leaving, two still ready, goes on", counting, 2, 2, 10, 0.01f, {true, 3.99f, false}},
        {"running out starts the race", almost, 2, 2, 10, 0.01f, {false, 0, true}},
        {"a long frame past the end starts it", counting, 2, 2, 10, 5.0f, {false, 0, true}},
        {"no lead-in starts at once", idle, 2, 2, 0, 0.01f, {false, 0, true}},
        {"no lead-in needs two ready all the same", idle, 2, 1, 0, 0.01f, {false, 0, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LeadIn after = leadInStep(c.before, c.connected, c.ready, c.leadIn, c.dt);
        EXPECT_EQ(after.counting, c.after.counting);
        // Compared with a tolerance because the remaining time is a float after a subtraction; 4
        // less 0.01 need not equal the literal 3.99 in its last bit.
        EXPECT_NEAR(after.left, c.after.left, 1e-5f);
        EXPECT_EQ(after.start, c.after.start);
    }
    // Seconds are rounded up, so a running lead-in shows 10 at 9.99 and still 1 at 0.01. That
    // leaves 0 free to mean that nothing is counting.
    EXPECT_EQ(leadInSeconds({true, 10, false}), 10);
    EXPECT_EQ(leadInSeconds({true, 9.99f, false}), 10);
    EXPECT_EQ(leadInSeconds({true, 0.01f, false}), 1);
    EXPECT_EQ(leadInSeconds({false, 0, true}), 0);
    EXPECT_EQ(leadInSeconds({}), 0);
}

// Each case is a snapshot of the room together with the time of the last key, and raceIsOver
// decides from these two alone. Three rules are told apart: all present racers done, the grace
// after the first finish used up, and a minute without a key.
TEST(ServerRules, TheEndOfARace) {
    // Slots 1..3 race a 100-character text.
    auto room = [](float clock) {
        LanSession r;
        r.raceRunning = true;
        r.raceClock = clock;
        // Slot 0 stays empty, as in a server's room, so the rules must not wait for it.
        for (int i = 1; i <= 3; i++) {
            r.racerSlots[i].occupied = r.racerSlots[i].connected = r.racerSlots[i].racing = true;
        }
        return r;
    };
    // Sets the finish time and the full text but no place, so the expected results do not depend
    // on places.
    auto finish = [](LanSession& r, int slot, float at) {
        r.racerSlots[slot].finishTime = at;
        r.racerSlots[slot].typed = 100;
    };
    struct Case {
        const char* name;
        LanSession room;
        float lastProgressAt;
        bool over;
    };
    // Each push_back copies the session, so a block can go on changing r for its next case without
    // touching the one already stored.
    std::vector<Case> cases;
    cases.push_back({"under way", room(30), 29, false});
    {
        LanSession r = room(30);
        r.raceRunning = false;
        cases.push_back({"no race", r, 0, false});
    }
    {
        LanSession r = room(50);
        finish(r, 1, 40);
        finish(r, 2, 45);
        cases.push_back({"two of three finished", r, 49, false});
        finish(r, 3, 50);
        cases.push_back({"all finished", r, 50, true});
    }
    {
        LanSession r = room(50);
        finish(r, 1, 40);
        // The slot stays occupied and racing, since a racer who leaves during a race keeps the
        // slot until the lobby. Only the lost connection tells raceIsOver not to wait for this
        // one.
        r.racerSlots[2].connected = false; // left
        finish(r, 3, 48);
        cases.push_back({"everybody present finished, one left", r, 48, true});
    }
    {
        LanSession r = room(10);
        // With nobody connected the race ends at once, although only 5 s have passed since the
        // last key.
        for (int i = 1; i <= 3; i++) r.racerSlots[i].connected = false;
        cases.push_back({"everybody left", r, 5, true});
    }
    {
        // The first finished at 40 s: the others have 60 s more (half of 40 is less).
        LanSession r = room(99.9f);
        finish(r, 1, 40);
        // The last key is put at 99 s so that the rule about a minute without typing cannot apply.
        // Only the grace is measured: it ends at 40 + 60 = 100 s, so 99.9 is still inside.
        cases.push_back({"within the grace after the first finish", r, 99, false});
        r.raceClock = 100;
        cases.push_back({"the grace after the first finish ran out", r, 99.9f, true});
    }
    {
        // The first finished at 300 s: the others have 150 s more.
        LanSession r = room(449);
        finish(r, 2, 300);
        // Here half the winner's time is the longer one: 300 + 150 = 450 s. At 449 s a fixed
        // minute would have been over long ago.
        cases.push_back({"a long race's grace is half the winner's time", r, 448, false});
        r.raceClock = 450;
        cases.push_back({"a long race's grace ran out", r, 449, true});
    }
    // The limit is reached at exactly 60 s: a clock of 60 with the last progress at 0 is over, a
    // clock of 59 is not.
    cases.push_back({"nobody typed for a minute", room(60), 0, true});
    cases.push_back({"nobody typed for 59 s", room(59), 0, false});
    // The difference is 62 s, more than the limit, yet the race goes on: a time before 0 counts as
    // 0, which leaves 59 s without a key.
    cases.push_back({"the countdown counts as no time", room(59), -3, false});
    cases.push_back({"a key a minute ago", room(90), 30, true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(raceIsOver(c.room, c.lastProgressAt), c.over);
    }
}

TEST(ServerRules, TheMapsGoRoundRaceByRace) {
    std::vector<int> seen;
    int map = GreenValley;
    // Five entries for four maps, so that the last one shows the step from the final map back to
    // the first.
    for (int k = 0; k < 5; k++) {
        seen.push_back(map);
        map = nextServerMap(map, true);
    }
    EXPECT_EQ(seen, (std::vector<int>{GreenValley, Desert, SnowyMountains, City, GreenValley}));
    // Without rotation the same map comes back, whichever it is.
    EXPECT_EQ(nextServerMap(City, false), City);
}

TEST(ServerLog, LinesSayWhoWhatAndWhere) {
    // Members 1 to 8 are racers and go by their own number. Observers come after them and are
    // counted from 1 again: member 9 is observer 1 and member 16 is observer 8. An empty address
    // drops the "from" part.
    EXPECT_EQ(joinedLine(2, "Оля", "203.0.113.7"), "joined: racer 2 \"Оля\" from 203.0.113.7");
    EXPECT_EQ(joinedLine(9, "Петя", "2001:db8::1"), "joined: observer 1 \"Петя\" from 2001:db8::1");
    EXPECT_EQ(joinedLine(16, "Зритель", ""), "joined: observer 8 \"Зритель\"");
    // Race 0 stands for the lobby and adds nothing; another number adds the race during which the
    // racer left.
    EXPECT_EQ(leftLine(3, "Вася", 0), "left: racer 3 \"Вася\"");
    EXPECT_EQ(leftLine(3, "Вася", 7), "left: racer 3 \"Вася\" (during race 7)");

    LanSession r;
    r.raceRunning = true;
    r.raceId = 3;
    r.map = City;
    r.mode = Race;
    r.raceText = std::vector<int>(300, 'a');
    // The first name is empty because slot 0 holds nobody; the index is the slot.
    const char* names[] = {"", "Оля", "Петя", "Вася", "Коля"};
    for (int i = 1; i <= 4; i++) {
        RoomMember& s = r.racerSlots[i];
        s.occupied = s.connected = s.racing = true;
        s.name = names[i];
    }
    EXPECT_EQ(raceStartedLine(r), "race 3 started: Город, Гонка, 300 characters, 4 racers");
    // Not connected any more, but with all 300 characters, place 2 and a time of 64.3 s. The racer
    // therefore keeps the place in the results and is only marked as left.
    r.racerSlots[2] = {true, false, false, true, "Петя", -1, 300, 0, 2, 64.3f}; // left after finishing
    r.racerSlots[1].typed = 300;
    r.racerSlots[1].place = 1;
    r.racerSlots[1].finishTime = 57.7f;
    r.racerSlots[3].typed = 120;
    r.racerSlots[4].typed = 130;
    r.racerSlots[4].connected = false;
    // Speeds are characters per minute, rounded: 300 in 57.7 s gives 312 and 300 in 64.3 s gives
    // 280. Finishers stand in order of place, the others by characters typed, so slot 4 with 130
    // comes before slot 3 with 120.
    EXPECT_EQ(raceFinishedLine(r),
              "race 3 finished: 1. Оля 312 зн/мин, 2. Петя 280 зн/мин (left); not finished: "
              "Коля 130/300 (left), Вася 120/300");
    // The first two slots keep their finish times, yet the line now says that nobody finished: the
    // place decides who is listed as a finisher.
    for (int i = 1; i <= 4; i++) r.racerSlots[i].place = 0;
    EXPECT_EQ(raceFinishedLine(r).rfind("race 3 finished: nobody finished; not finished: ", 0), 0u);
}

TEST(ServerLog, ThePortMappingHasOneLinePerOutcome) {
    // Builds a status for a room on port 7778. A mapping counts as held only in the mapped state;
    // the renewal case at the end sets that flag by hand.
    auto status = [](int state, int method, const char* address, int port, int lease, int error) {
        PortMappingStatus s;
        s.state = state;
        s.method = method;
        s.roomPort = 7778;
        s.externalAddress = address;
        s.externalPort = port;
        s.leaseSeconds = lease;
        s.errorCode = error;
        s.holding = state == PortMapMapped;
        return s;
    };
    const std::string byHand = "; open TCP port 7778 on the router by hand";
    const std::string noPublic =
        ": the provider gives no outside address; host the server on a machine that has one";
    // An empty line means that there is nothing to log yet. An outside port other than 7778 adds
    // the note that the port was taken, a lease of 0 reads as permanent, and an error of 0 drops
    // the bracket with the error code.
    struct Case {
        PortMappingStatus status;
        std::string line;
    } cases[] = {
        {status(PortMapOff, 0, "", 0, 0, 0), ""},
        {status(PortMapAsking, 0, "", 0, 0, 0), ""},
        {status(PortMapMapped, PortMapUpnp, "203.0.113.1", 7778, 3600, 0),
         "upnp: reachable from the internet at 203.0.113.1:7778 (UPnP IGD, lease 3600 s)"},
        {status(PortMapMapped, PortMapUpnp, "203.0.113.1", 7781, 0, 0),
         "upnp: reachable from the internet at 203.0.113.1:7781 (UPnP IGD, permanent lease; port 7778 was "
         "taken)"},
        {status(PortMapMapped, PortMapNatpmp, "198.51.100.9", 7778, 7200, 0),
         "upnp: reachable from the internet at 198.51.100.9:7778 (NAT-PMP, lease 7200 s)"},
        {status(PortMapNoRouter, 0, "", 0, 0, 0), "upnp: no router answered (UPnP IGD, NAT-PMP)" + byHand},
        {status(PortMapRefused, PortMapUpnp, "203.0.113.1", 0, 0, 718),
         "upnp: the router refused to forward the port (UPnP error 718)" + byHand},
        {status(PortMapRefused, PortMapNatpmp, "203.0.113.1", 0, 0, -51),
         "upnp: the router refused to forward the port (NAT-PMP error -51)" + byHand},
        {status(PortMapRefused, PortMapUpnp, "", 0, 0, 0),
         "upnp: the router refused to forward the port" + byHand},
        {status(PortMapNoPublicAddr, PortMapUpnp, "100.64.0.7", 0, 0, 0),
         "upnp: the router's outside address 100.64.0.7 is not public" + noPublic},
        {status(PortMapNoPublicAddr, PortMapNatpmp, "", 0, 0, 0),
         "upnp: the router reports no outside address" + noPublic},
    };
    for (const Case& c : cases) EXPECT_EQ(portMappingLogLine(c.status), c.line) << c.status.state;

    // A renewal that failed: the mapping is still held, and tried again.
    PortMappingStatus renewal = status(PortMapNoRouter, PortMapUpnp, "203.0.113.1", 7778, 3600, -3);
    // A mapping still held together with a state other than mapped is what makes this a renewal.
    // The same state without it gives the plain "no router answered" line of the table.
    renewal.holding = true;
    EXPECT_EQ(portMappingLogLine(renewal),
              "upnp: renewing the lease failed: no router answered (UPnP IGD, NAT-PMP)" + byHand +
                  "; tried again in 60 s");
}

// ---------------------------------------------------------------------------
// The server with wire-level clients
// ---------------------------------------------------------------------------

TEST_F(ServerRoom, EveryPlayerIsAGuestAndEightRacersFillTheRoom) {
    ServerOptions o;
    o.name = "Ночной заезд";
    open(o);
    EXPECT_TRUE(loggedLine("room \"Ночной заезд\" open on port " + std::to_string(hostPort())));
    for (int i = 1; i <= 8; i++) {
        // Every second guest sends its Features, so clients with and without them fill the room
        // side by side.
        WireClient& c = join("Гость" + std::to_string(i), 0, i % 2 == 0);
        ASSERT_EQ(c.number, i) << "the first guest takes slot 1: slot 0 holds nobody";
        EXPECT_TRUE(loggedLine("joined: racer " + std::to_string(i) + " \"Гость" + std::to_string(i) +
                               "\" from 127.0.0.1"));
    }
    // The ninth racer is answered with a Reject and not left waiting. The observer after it still
    // gets in, as observers have places of their own starting at number 9.
    WireClient& ninth = join("Девятый", 0, false);
    EXPECT_EQ(ninth.number, -1);
    Bytes rejected = ninth.last(RejectTag);
    MessageReader reject = startReading(rejected);
    EXPECT_EQ(readText(reject, reasonTextLimit), rejectServerRoomFull);
    WireClient& watcher = join("Зритель", 1, false);
    EXPECT_EQ(watcher.number, 9);
    // The observer's own Welcome says nothing about the others: the first client learns of the
    // newcomer from a later RoomState, which needs more frames.
    ASSERT_TRUE(runUntil([&] { return clients[0].room().observers[0].occupied; }));
    RoomStateMessage room = clients[0].room();
    EXPECT_FALSE(room.racers[0].occupied);
    EXPECT_FALSE(room.racers[0].connected);
    EXPECT_FALSE(room.racers[0].ready);
    EXPECT_TRUE(room.racers[0].name.empty());
    for (int i = 1; i <= 8; i++) EXPECT_TRUE(room.racers[i].connected) << i;

    // The room is announced by its name, with the eight racers counted.
    frame(1.1f);
    std::uint8_t datagram[datagramBufferSize];
    std::size_t size = 0;
    Ipv4Endpoint from;
    RoomAnnouncement heard;
    bool found = false;
    // The listener has been collecting since the room opened, so announcements with fewer racers
    // may be waiting in it. The inner loop takes all that wait and lets later ones overwrite
    // earlier ones; a datagram that cannot be read does not undo an earlier success.
    for (int i = 0; i < 200 && !found; i++) {
        while (receiveDatagram(announceListener, datagram, sizeof datagram, size, from) == IoDone)
            found = readRoomAnnouncement(std::span<const std::uint8_t>(datagram, size), heard) || found;
        if (!found) frame(0.01f);
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(heard.name, "Ночной заезд");
    EXPECT_EQ(heard.racers, 8);
    EXPECT_EQ(heard.observers, 1);
    EXPECT_EQ(heard.port, hostPort());

    // Clients are indexed from 0 and slots from 1, so this is racer 3. In the lobby a racer who
    // leaves frees the slot at once, while during a race the slot stays occupied.
    clients[2].close();
    ASSERT_TRUE(runUntil([&] { return !lan.racerSlots[3].occupied; }));
    EXPECT_TRUE(loggedLine("left: racer 3 \"Гость3\""));
    // This holds for the guests that sent their Features too: nobody said ready here, so no
    // lead-in was ever started.
    for (const WireClient& c : clients) expectOnlyEarlierTags(c);
}

// Two racers (the game's kind that shows the lead-in, and one of an earlier
// release that does not) and an observer: all ready, the lead-in, the race
// typed to the finish, the places, the results, and back to the lobby on
// the next map.
TEST_F(ServerRoom, AWholeRaceFromTheLeadInToTheLobbyOnTheNextMap) {
    ServerOptions o;
    o.leadIn = 2.0f;
    open(o);
    WireClient& newer = join("Оля", 0, true);
    WireClient& older = join("Петя", 0, false);
    WireClient& watcher = join("Зритель", 1, true);
    ASSERT_EQ(newer.number, 1);
    ASSERT_EQ(older.number, 2);
    // The condition is always false, so this just lets 30 frames pass, 0.3 s of fake time, in
    // which an unwanted LeadIn would show.
    runUntil([] { return false; }, 0.01f, 30);
    EXPECT_EQ(newer.count(LeadInTag), 0);

    newer.send(writeReady(true));
    runUntil([] { return false; }, 0.01f, 100);
    EXPECT_EQ(newer.count(LeadInTag), 0) << "one ready racer starts no lead-in";
    older.send(writeReady(true));
    ASSERT_TRUE(runUntil([&] { return newer.lastLeadIn() == 2; }));
    // The moment the first LeadIn was seen serves as zero for the checks below. Since seconds are
    // rounded up, the message changes to 1 when a full second has passed and the start comes after
    // two.
    float allReady = appClock;
    EXPECT_EQ(watcher.lastLeadIn(), 2);
    ASSERT_TRUE(runUntil([&] { return newer.lastLeadIn() == 1; }));
    EXPECT_NEAR(appClock - allReady, 1.0f, 0.05f);
    ASSERT_TRUE(runUntil([&] { return newer.count(RaceStartTag) == 1; }));
    EXPECT_NEAR(appClock - allReady, 2.0f, 0.05f);
    EXPECT_TRUE(lan.raceRunning);
    EXPECT_TRUE(loggedLine("race 1 started: Зелёная долина, Гонка, "));
    EXPECT_TRUE(loggedLine(", 2 racers"));

    // Everybody has the room saying that a race runs, then the start.
    for (WireClient* c : {&newer, &older, &watcher}) {
        // The start may reach the three in different frames, so each is waited for before its
        // messages are examined.
        ASSERT_TRUE(runUntil([&] { return c->count(RaceStartTag) == 1; }));
        auto start =
            std::find_if(c->all.begin(), c->all.end(), [](const Bytes& m) { return m[0] == RaceStartTag; });
        RoomStateMessage before;
        // The message directly before the start must be the RoomState. There is one to look at,
        // because a member's first message is its Welcome.
        ASSERT_TRUE(readRoomState(*(start - 1), before));
        EXPECT_TRUE(before.raceRunning);
        EXPECT_FALSE(before.racers[0].occupied);
    }
    std::vector<int> text = newer.raceText();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text, older.raceText());
    EXPECT_EQ(text, watcher.raceText());

    // Typing opens when the room clock reaches 0.
    ASSERT_TRUE(runUntil([] { return lan.raceClock >= 0.0f; }, 0.05f));
    // The second racer types the whole text before the first begins, which fixes the places: slot
    // 2 is first and slot 1 second. The race number is 1, as this is the room's first race.
    typeText(older, text, 1);
    ASSERT_TRUE(runUntil([] { return lan.racerSlots[2].place == 1; }));
    typeText(newer, text, 1);
    ASSERT_TRUE(runUntil([] { return lan.racerSlots[1].place == 2; }));
    // lan changes at once, but the observer knows the places only from a RaceState sent
    // afterwards, so that message is waited for separately.
    ASSERT_TRUE(runUntil([&] { return watcher.raceState().racers[1].place == 2; }));
    RaceStateMessage state = watcher.raceState();
    EXPECT_EQ(state.racers[2].place, 1u);
    EXPECT_EQ(state.racers[1].typed, text.size());
    EXPECT_EQ(state.racers[0].typed, 0u);
    EXPECT_FALSE(state.racers[0].connected);

    // The race is over; its results show for a while, then the lobby on the next map.
    ASSERT_TRUE(server.raceOver);
    EXPECT_TRUE(loggedLine("race 1 finished: 1. Петя "));
    EXPECT_TRUE(loggedLine(", 2. Оля "));
    float over = appClock;
    ASSERT_TRUE(runUntil([&] { return !older.room().raceRunning; }, 0.05f));
    EXPECT_NEAR(appClock - over, resultsPause, 0.3f);
    RoomStateMessage lobby = older.room();
    // The rotation is the default, so the map after the green valley is the desert. The racers
    // stay connected, but their ready marks are cleared, or the next lead-in would begin by
    // itself.
    EXPECT_EQ(lobby.map, (std::uint32_t)Desert);
    EXPECT_FALSE(lobby.racers[0].occupied);
    EXPECT_FALSE(lobby.racers[0].ready);
    EXPECT_FALSE(lobby.racers[1].ready);
    EXPECT_FALSE(lobby.racers[2].ready);
    EXPECT_TRUE(lobby.racers[1].connected && lobby.racers[2].connected);
    EXPECT_FALSE(server.leadIn.counting);

    // The racer without Features saw the same race but not one LeadIn message, while the one with
    // them got at least the values 2 and 1.
    expectOnlyEarlierTags(older);
    EXPECT_GE(newer.count(LeadInTag), 2);
    EXPECT_FALSE(newer.reader.ended || older.reader.ended || watcher.reader.ended);
}

TEST_F(ServerRoom, AReadyTakenBackStopsTheLeadInAndTheRaceWaits) {
    ServerOptions o;
    o.leadIn = 3.0f;
    open(o);
    WireClient& a = join("А", 0, true);
    WireClient& b = join("Б", 0, true);
    readyBoth(a, b);
    ASSERT_TRUE(runUntil([&] { return a.lastLeadIn() == 3; }));
    // 150 frames of 0.01 s take 1.5 s off the 3 s, and the 1.5 s left are shown as 2.
    runUntil([] { return false; }, 0.01f, 150);
    EXPECT_EQ(a.lastLeadIn(), 2);
    b.send(writeReady(false));
    // Both are told with a 0, not only the one who took the ready mark back.
    ASSERT_TRUE(runUntil([&] { return a.lastLeadIn() == 0 && b.lastLeadIn() == 0; }));
    runUntil([] { return false; }, 0.05f, 100); // 5 s: longer than the lead-in
    EXPECT_FALSE(lan.raceRunning);
    EXPECT_EQ(a.count(RaceStartTag), 0);
    // A third racer joining stops it too, until it is ready as well.
    b.send(writeReady(true));
    // The lead-in begins again at its full 3 s and not at the 1.5 s where it was stopped.
    ASSERT_TRUE(runUntil([&] { return a.lastLeadIn() == 3; }));
    WireClient& c = join("В", 0, true);
    ASSERT_TRUE(runUntil([&] { return a.lastLeadIn() == 0; }));
    c.send(writeReady(true));
    ASSERT_TRUE(runUntil([&] { return a.count(RaceStartTag) == 1; }, 0.05f));
    // The third racer was ready before the start and so takes part, although the lead-in had once
    // begun without this racer.
    EXPECT_EQ(lan.racerSlots[3].racing, true);
}

TEST_F(ServerRoom, AnObserverJoiningARaceGetsTheRoomTheStartAndTheStateAtOnce) {
    openAtOnce();
    WireClient& a = join("А", 0, false);
    WireClient& b = join("Б", 0, false);
    ASSERT_TRUE(raceStartsFor(a, b));
    // A racer who comes during a race is refused, although six of the eight slots are free; the
    // observer after it is let in.
    WireClient& late = join("Поздний", 0, false);
    Bytes rejected = late.last(RejectTag);
    MessageReader reason = startReading(rejected);
    EXPECT_EQ(readText(reason, reasonTextLimit), rejectRaceRunning);
    WireClient& watcher = join("Зритель", 1, false);
    ASSERT_TRUE(runUntil([&] { return watcher.count(RaceStateTag) > 0; }));
    // The length is asserted first because the lines below index the first four messages.
    ASSERT_GE(watcher.all.size(), 4u);
    // The order matters to a client: the Welcome gives its number, the room says that a race runs,
    // the start brings the text, and only then does a RaceState have something to refer to.
    EXPECT_EQ(watcher.all[0][0], WelcomeTag);
    EXPECT_EQ(watcher.all[1][0], RoomStateTag);
    EXPECT_EQ(watcher.all[2][0], RaceStartTag);
    EXPECT_EQ(watcher.all[3][0], RaceStateTag);
    EXPECT_EQ(watcher.raceText(), a.raceText());
    EXPECT_TRUE(loggedLine("joined: observer 1 \"Зритель\""));
}

TEST_F(ServerRoom, RacersWhoLeaveEndTheRaceAndAreGoneInTheLobby) {
    ServerOptions o;
    o.map = City;
    openAtOnce(o);
    WireClient& a = join("А", 0, false);
    WireClient& b = join("Б", 0, false);
    WireClient& watcher = join("Зритель", 1, false);
    ASSERT_TRUE(raceStartsFor(a, b));
    ASSERT_TRUE(runUntil([] { return lan.raceClock >= 0.0f; }, 0.05f));
    a.close();
    ASSERT_TRUE(runUntil([] { return !lan.racerSlots[1].connected; }));
    EXPECT_TRUE(loggedLine("left: racer 1 \"А\" (during race 1)"));
    // One racer is still connected, so the race goes on after the first departure and ends only
    // with the second.
    EXPECT_FALSE(server.raceOver);
    b.close();
    ASSERT_TRUE(runUntil([] { return server.raceOver; }));
    EXPECT_TRUE(loggedLine("race 1 finished: nobody finished; not finished: А 0/"));
    ASSERT_TRUE(runUntil([&] { return !watcher.room().raceRunning; }, 0.05f));
    RoomStateMessage lobby = watcher.room();
    EXPECT_EQ(lobby.map, (std::uint32_t)City); // one map, no rotation
    // Slots of racers who left are kept during the race for the results and freed on the way back
    // to the lobby. The observer keeps its place.
    for (const RoomRacerRecord& r : lobby.racers) EXPECT_FALSE(r.occupied);
    EXPECT_TRUE(lobby.observers[0].occupied);
}

TEST_F(ServerRoom, ARaceNobodyTypesInEndsAfterAMinute) {
    openAtOnce();
    WireClient& a = join("А", 0, false);
    WireClient& b = join("Б", 0, false);
    readyBoth(a, b);
    // Reads the server's own flag, so that the time taken below is as close to the start as one
    // frame allows.
    ASSERT_TRUE(runUntil([] { return lan.raceRunning; }));
    float start = appClock;
    float lastPing = appClock;
    ASSERT_TRUE(runUntil(
        [&] {
            if (appClock - lastPing > 1.0f) {
                a.send(writePing());
                b.send(writePing());
                lastPing = appClock;
            }
            return server.raceOver;
        },
        0.05f));
    // The idle minute counts from the moment typing opens, so the countdown comes on top of it.
    EXPECT_NEAR(appClock - start, roomCountdown + raceIdleLimit, 0.2f);
    // Racers who only fail to type are not dropped: the race ends for them, but they stay in the
    // room.
    EXPECT_TRUE(lan.racerSlots[1].connected && lan.racerSlots[2].connected);
}

TEST_F(ServerRoom, TheTextOptionsGiveTheRaceItsText) {
    // A tale in one of its lengths.
    {
        ServerOptions o;
        o.textSource = ServerTaleText;
        o.tale = 1;
        o.taleLength = 0;
        openAtOnce(o);
        WireClient& a = join("А", 0, false);
        WireClient& b = join("Б", 0, false);
        // The lobby already shows the choice of text, before a race has started.
        RoomStateMessage room = a.room();
        EXPECT_EQ(room.textChoice, TaleText);
        EXPECT_EQ(room.taleIndex, 1u);
        ASSERT_TRUE(raceStartsFor(a, b));
        // The race text must equal the tale the options name by the same two indices, codepoint by
        // codepoint.
        EXPECT_EQ(a.raceText(), toCodepoints(taleText(1, 0)));
        a.close();
        b.close();
        stopServer("next case");
    }
    // The server's own file, in Windows-1251 with line breaks, cleaned like a pasted text.
    std::string path = testing::TempDir() + "rydval-server-text.txt";
    {
        // Binary mode keeps the bytes as written; in text mode Windows would turn each newline
        // into a carriage return and a newline.
        std::ofstream file(path, std::ios::binary);
        file << "\xCA\xEE\xF2 \xE8\r\n\r\n  \xEF\xB8\xF1  "; // "Кот и\r\n\r\n  пёс  "
    }
    {
        ServerOptions o;
        o.textSource = ServerFileText;
        o.textFile = path;
        openAtOnce(o);
        WireClient& a = join("А", 0, false);
        WireClient& b = join("Б", 0, false);
        EXPECT_EQ(a.room().textChoice, CustomText);
        // The run of line breaks and spaces between the words has become one space, and the spaces
        // at the end are gone. The room carries the result as UTF-8, although the file was not.
        EXPECT_EQ(a.room().customText, "Кот и пёс");
        ASSERT_TRUE(raceStartsFor(a, b));
        EXPECT_EQ(a.raceText(), toCodepoints("Кот и пёс"));
        stopServer("next case");
    }
    // English random words.
    {
        ServerOptions o;
        o.mode = Words;
        o.language = English;
        clients.clear();
        openAtOnce(o);
        WireClient& a = join("А", 0, false);
        WireClient& b = join("Б", 0, false);
        EXPECT_EQ(a.room().textChoice, RandomText);
        ASSERT_TRUE(raceStartsFor(a, b));
        std::vector<int> text = a.raceText();
        // The separators are counted, which also rules out a space at the end that a count of
        // words would miss.
        EXPECT_EQ(std::count(text.begin(), text.end(), ' '), 31); // 32 words
        EXPECT_TRUE(
            std::all_of(text.begin(), text.end(), [](int c) { return c == ' ' || (c >= 'a' && c <= 'z'); }));
    }
    std::remove(path.c_str());
}

TEST_F(ServerRoom, AStartThatCannotWorkIsRefusedWithItsReason) {
    std::string empty = testing::TempDir() + "rydval-server-empty.txt";
    {
        std::ofstream file(empty, std::ios::binary);
        // Only blanks, line breaks and control characters: the file can be read, but cleaning
        // leaves nothing to type.
        file << " \t\r\n\x01\x02 ";
    }
    struct Case {
        const char* name;
        std::function<void(ServerOptions&)> change;
        std::string error;
    };
    const Case cases[] = {
        {"a file with nothing to type",
         [&](ServerOptions& o) {
             o.textSource = ServerFileText;
             o.textFile = empty;
         },
         "--text: в файле " + empty + " нет текста для гонки"},
        {"a missing file",
         [](ServerOptions& o) {
             o.textSource = ServerFileText;
             o.textFile = "/nonexistent/текст.txt";
         },
         "--text: не удалось прочитать файл /nonexistent/текст.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerOptions o;
        o.port = 0;
        c.change(o);
        std::string error;
        // A refused start must leave no half-open room: the role stays NoRoom and there is no
        // port. The error is compared whole, path included.
        EXPECT_FALSE(startServer(o, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(lan.lanRole, NoRoom);
        EXPECT_EQ(hostPort(), 0);
    }
    // A port that is taken.
    ServerOptions o;
    // A room is opened only to learn a port that works here, and is closed again so that a plain
    // socket can take it. The second start then asks for that very port and must fail with the
    // message for a port in use.
    open(o);
    int port = hostPort();
    std::string status = portInUseMessage(port);
    ServerState first = server;
    closeRoom();
    int other = rawSocket();
    sockaddr_in address = loopback(port);
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(other, 1), 0);
    o.port = port;
    std::string error;
    EXPECT_FALSE(startServer(o, error));
    EXPECT_EQ(error, status);
    closeRaw(other);
    std::remove(empty.c_str());
}

// A TCP port on 127.0.0.1 that nothing listens on just now.
int freeLoopbackPort() {
    // Binding to port 0 makes the system choose, and closing gives the port back. It is not
    // reserved, so the caller must be ready to find it taken.
    int fd = rawSocket();
    sockaddr_in address = loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int port = localPort(fd);
    closeRaw(fd);
    return port;
}

// --upnp against a stand-in IGD on loopback, through the real worker: the
// room opens and takes guests while the router is still being asked, the
// outcome is one line, and stopping removes the mapping that was made.
TEST_F(ServerRoom, UpnpAsksTheRouterBesideTheRoomAndRemovesTheMappingOnStop) {
    struct Case {
        const char* what;
        const char* externalAddress; // the stand-in's outside address; null: no IGD at all
        bool roomPortTaken;          // another mapping holds the room's port on the router
        int refusal;                 // AddPortMapping's error, 0 for none
        std::string line;            // the log's line, the room's port written as PORT
        bool removed;                // a DeletePortMapping for the mapping comes on stop
    } cases[] = {
        {"mapped", "203.0.113.1", false, 0,
         "upnp: reachable from the internet at 203.0.113.1:PORT (UPnP IGD, lease 3600 s)", true},
        {"the next port", "203.0.113.1", true, 0,
         "upnp: reachable from the internet at 203.0.113.1:PORT+1 (UPnP IGD, lease 3600 s; port PORT was "
         "taken)",
         true},
        {"refused", "203.0.113.1", false, 606,
         "upnp: the router refused to forward the port (UPnP error 606); open TCP port PORT on the router by "
         "hand",
         false},
        {"carrier-grade", "100.64.0.7", false, 0,
         "upnp: the router's outside address 100.64.0.7 is not public: the provider gives no outside "
         "address; "
         "host the server on a machine that has one",
         false},
        {"no router", nullptr, false, 0,
         "upnp: no router answered (UPnP IGD, NAT-PMP); open TCP port PORT on the router by hand", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logged.clear();
        clients.clear();
        IgdStandIn igd;
        ASSERT_TRUE(igd.start());
        if (c.externalAddress) igd.externalAddress = c.externalAddress;
        igd.refusal = c.refusal;
        igd.replyDelayMs = 300; // a slow router: the room must not wait for it
        serverPortMapConfig = PortMapConfig{};
        serverPortMapConfig.igdRootUrl = c.externalAddress ? igd.rootUrl() : absentIgdUrl();
        serverPortMapConfig.useNatpmp = false;

        // NOTE: a port free on 127.0.0.1 a moment ago may be held on another
        // address by the time the room listens on all of them (seen under
        // wine); then another one is picked, a few times at most.
        int port = 0;
        std::string error;
        bool started = false;
        for (int attempt = 0; attempt < 5 && !started; attempt++) {
            port = freeLoopbackPort();
            // The taken port has to be the one just picked, so it is set again on each attempt.
            igd.takenPorts.clear();
            if (c.roomPortTaken) igd.takenPorts = {port};
            ServerOptions o;
            o.upnp = true;
            o.port = port;
            error.clear();
            started = startServer(o, error);
            // Only a port already in use is worth another attempt. A different error ends the loop
            // at once, and the assertion below prints it.
            if (!started && error.find("уже занят") == std::string::npos) break;
        }
        ASSERT_TRUE(started) << error;
        WireClient& guest = join("Гость", 0, true);
        EXPECT_EQ(guest.number, 1);
        if (c.externalAddress) {
            EXPECT_FALSE(loggedLine("upnp:")) << "the guest waited for the router";
        }

        // Counts the lines instead of just finding one, so that a repeated outcome would show.
        auto upnpLines = [] {
            return std::count_if(logged.begin(), logged.end(),
                                 [](const std::string& l) { return l.find(" upnp: ") != std::string::npos; });
        };
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (upnpLines() == 0 && std::chrono::steady_clock::now() < deadline) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::string line = c.line;
        // The longer mark is replaced first. The other way round, PORT+1 would become something
        // like 7778+1 instead of 7779.
        for (std::size_t at; (at = line.find("PORT+1")) != std::string::npos;)
            line.replace(at, 6, std::to_string(port + 1));
        for (std::size_t at; (at = line.find("PORT")) != std::string::npos;)
            line.replace(at, 4, std::to_string(port));
        EXPECT_TRUE(loggedLine("2027-01-02 14:03:05 " + line)) << (logged.empty() ? "" : logged.back());
        // The room ran on: more frames give no second line, and the guest is kept.
        for (int i = 0; i < 50; i++) frame();
        EXPECT_EQ(upnpLines(), 1);
        EXPECT_TRUE(lan.racerSlots[1].connected);

        stopServer("the test's case ends");
        std::vector<SoapCall> deletes = igd.callsOf("DeletePortMapping");
        if (c.removed) {
            ASSERT_EQ(deletes.size(), 1u);
            // The mapping to remove is the one on the router's side, which is one port further
            // when the room's own port was taken there.
            EXPECT_EQ(deletes[0].externalPort, c.roomPortTaken ? port + 1 : port);
            EXPECT_EQ(deletes[0].protocol, "TCP");
            EXPECT_TRUE(loggedLine("upnp: the router was asked to remove the mapping"));
        } else {
            // Where nothing was mapped there is nothing to remove, and stopping adds no line about
            // the router either.
            EXPECT_TRUE(deletes.empty());
            EXPECT_EQ(upnpLines(), 1);
        }
        EXPECT_FALSE(portMapping.shared) << "the worker ended with the room";
        EXPECT_TRUE(loggedLine("stopped after 0 races"));
    }
}

// The lease is renewed on the worker's clock while the room runs: a renewal
// that goes through is no news, one the router refuses is a line, and the
// mapping back after the retry is another.
std::atomic<double> renewalSeconds{1000.0};
// Read by the mapping worker while the test sets the value from its own thread, which is why the
// value is atomic.
double renewalClock() {
    return renewalSeconds.load();
}

TEST_F(ServerRoom, UpnpRenewalsThatFailAndComeBackAreLogged) {
    IgdStandIn igd;
    ASSERT_TRUE(igd.start());
    renewalSeconds = 1000.0;
    serverPortMapConfig.igdRootUrl = igd.rootUrl();
    serverPortMapConfig.useNatpmp = false;
    serverPortMapConfig.clock = renewalClock;
    ServerOptions o;
    o.upnp = true;
    open(o);
    std::string port = std::to_string(hostPort());
    // Like runUntil but with longer pauses and a limit in real time only, since the worker answers
    // in real time however many frames are run.
    auto framesUntil = [&](const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    };
    auto lines = [](const std::string& text) {
        return std::count_if(logged.begin(), logged.end(),
                             [&](const std::string& l) { return l.find(text) != std::string::npos; });
    };
    const std::string reachable = "upnp: reachable from the internet at 198.51.100.1:" + port;
    ASSERT_TRUE(framesUntil([&] { return lines(reachable) == 1; }));

    renewalSeconds = 1000.0 + 1800; // the first renewal goes through
    ASSERT_TRUE(framesUntil([&] { return igd.callsOf("AddPortMapping").size() == 2; }));
    for (int i = 0; i < 50; i++) frame();
    EXPECT_EQ(lines(" upnp: "), 1);

    // The refusal is set before the clock moves. The other way round the worker could renew
    // successfully in between, and the failure would not come.
    igd.refusal = 501; // the next one is refused
    renewalSeconds = 1000.0 + 3600;
    ASSERT_TRUE(framesUntil([&] { return lines("upnp: renewing the lease failed") == 1; }));
    EXPECT_TRUE(
        loggedLine("upnp: renewing the lease failed: the router refused to forward the port (UPnP error "
                   "501); open TCP port " +
                   port + " on the router by hand; tried again in 60 s"));
    EXPECT_TRUE(server.running);

    // Again before the clock moves, so that the retry finds a router that agrees.
    igd.refusal = 0; // and the retry a minute later maps it again
    renewalSeconds = 1000.0 + 3600 + 60;
    ASSERT_TRUE(framesUntil([&] { return lines(reachable) == 2; }));
    // Three lines in all: mapped, renewal failed, mapped again. They are counted before the stop,
    // which logs a line of its own about the mapping.
    EXPECT_EQ(lines(" upnp: "), 3);
    stopServer("the test ends");
    // The mapping was added several times for the same port, but it is one mapping and is removed
    // once.
    EXPECT_EQ(igd.callsOf("DeletePortMapping").size(), 1u);
}

// Without --upnp the router is never asked.
TEST_F(ServerRoom, WithoutUpnpTheRouterIsLeftAlone) {
    IgdStandIn igd;
    ASSERT_TRUE(igd.start());
    serverPortMapConfig.igdRootUrl = igd.rootUrl();
    serverPortMapConfig.useNatpmp = false;
    open(ServerOptions{});
    for (int i = 0; i < 100; i++) frame();
    stopServer("the test ends");
    EXPECT_TRUE(igd.callsOf("AddPortMapping").empty());
    EXPECT_TRUE(igd.callsOf("GetExternalIPAddress").empty());
    EXPECT_FALSE(loggedLine("upnp:"));
    EXPECT_FALSE(portMapping.shared);
}

TEST_F(ServerRoom, StoppingClosesEveryMemberGracefully) {
    openAtOnce();
    WireClient& a = join("А", 0, false);
    WireClient& b = join("Б", 0, false);
    WireClient& w = join("Зритель", 1, false);
    ASSERT_TRUE(raceStartsFor(a, b));
    auto started = std::chrono::steady_clock::now();
    // The members read while the server stops, as a game does each frame.
    std::thread readers([&] {
        // At most 500 rounds of 2 ms, so the thread ends even if a connection stays open. It
        // touches only the clients, which the main thread leaves alone while it is inside
        // stopServer.
        for (int i = 0; i < 500 && !(a.reader.ended && b.reader.ended && w.reader.ended); i++) {
            for (WireClient* c : {&a, &b, &w}) {
                readAvailable(c->reader);
                if (c->reader.ended && c->reader.fd >= 0) c->close(); // as a game leaves a closed room
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    stopServer("SIGTERM");
    // Has to come before the checks: only then is the reading thread done with the clients'
    // fields.
    readers.join();
    // NOTE: not a timing test: the stop is bounded by its own second, and
    // members that leave at once let it end sooner.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_TRUE(a.reader.ended && b.reader.ended && w.reader.ended);
    EXPECT_EQ(lan.lanRole, NoRoom);
    EXPECT_TRUE(loggedLine("stopping: SIGTERM"));
    // The race was still running, but it counts from its start.
    EXPECT_TRUE(loggedLine("stopped after 1 races"));
}

// A week on the clock: the float appClock is kept small, so the limits
// still count: a connection without a hello is still dropped after 8 s.
TEST_F(ServerRoom, TheClockStaysExactOverAWeek) {
    ServerOptions o;
    open(o);
    WireClient& a = join("А", 0, false);
    for (int i = 0; i < 7 * 24 * 36; i++) { // a week in 100 s frames, pinging
        a.send(writePing());
        frame(0.99f);
    }
    EXPECT_LT(appClock, clockRebaseAt + 1.0f);
    EXPECT_TRUE(lan.racerSlots[1].connected);
    clients.emplace_back();
    // Set up by hand because join would say hello. It has no number and sends no Pings, so the
    // server knows it only as a pending connection.
    WireClient& silent = clients.back();
    silent.reader.fd = rawConnect(hostPort());
    makeNonBlocking(silent.reader.fd);
    ASSERT_TRUE(runUntil([] { return lan.pending.size() == 1; }));
    float since = appClock;
    ASSERT_TRUE(runUntil(
        [&] {
            readAvailable(silent.reader);
            return silent.reader.ended;
        },
        0.05f));
    EXPECT_NEAR(appClock - since, helloLimit, 0.2f);
}

// Two hundred races one after another, with the racers coming and going
// every ten: after each the room's containers hold no more than its members
// need, and the heap in use does not grow.
TEST_F(ServerRoom, TwoHundredRacesLeaveNothingBehind) {
    // The log sink is a plain function pointer, so the lambda may not capture, and a static
    // variable is what it can reach. Counting also keeps the lines from piling up in logged, where
    // they would distort the heap figures.
    static long lines = 0;
    serverLogLine = [](const std::string&) { lines++; };
    ServerOptions o;
    o.textSource = ServerTaleText; // a hundred characters
    openAtOnce(o);
    // Pointers, because the two racers are replaced by newly joined clients every ten races; the
    // observer stays through the whole test.
    WireClient* a = &join("А", 0, false);
    WireClient* b = &join("Б", 0, false);
    WireClient* w = &join("Зритель", 1, false);
#if defined(__GLIBC__)
    std::size_t heapAt10 = 0, heapAt200 = 0;
#endif
    auto wallStart = std::chrono::steady_clock::now();
    int races = 0;
    // The limit in real time keeps a slow machine from hanging here; the check after the loop then
    // reports that fewer than 200 races were run.
    for (; races < 200 && std::chrono::steady_clock::now() - wallStart < std::chrono::seconds(60); races++) {
        if (races % 10 == 9) {
            a->close();
            b->close();
            // The newcomers join only after the server has noticed both departures, so the room
            // never holds old and new racers together.
            ASSERT_TRUE(runUntil([] { return connectedRacerCount() == 0; }));
            // The test's own records of the two are let go, so the heap
            // measures the server.
            *a = WireClient{};
            *b = WireClient{};
            a = &join("А" + std::to_string(races), 0, races % 20 == 9);
            b = &join("Б" + std::to_string(races), 0, false);
        }
        // raceStartsFor waits for exactly one start, and the wait for the lobby looks for a
        // RoomState of this race, so records of the previous race must be gone. It also keeps them
        // from growing with the number of races.
        a->all.clear();
        b->all.clear();
        w->all.clear();
        ASSERT_TRUE(raceStartsFor(*a, *b, 0.05f)) << "race " << races;
        std::vector<int> text = a->raceText();
        // Frames of a quarter of a second through the countdown and the results.
        ASSERT_TRUE(runUntil([] { return lan.raceClock >= 0.0f; }, 0.25f));
        typeText(*a, text, lan.raceId);
        typeText(*b, text, lan.raceId);
        ASSERT_TRUE(runUntil([] { return server.raceOver; }, 0.05f));
        ASSERT_TRUE(runUntil([&] { return b->count(RoomStateTag) > 0 && !b->room().raceRunning; }, 0.25f));
        // What the room holds after a race.
        ASSERT_TRUE(lan.pending.empty());
        // Two racers and the observer: a connection left over from one of the replaced pairs would
        // make it more.
        ASSERT_EQ(transport.connections.size(), 3u) << "race " << races;
        for (auto& [id, connection] : transport.connections) {
            ASSERT_LE(queuedSize(connection.out), 65536u);
            ASSERT_LE(queuedSize(connection.in), 65536u);
            // The capacity is checked besides the queued bytes, because an emptied queue can still
            // hold on to a large block of memory.
            ASSERT_LE(connection.out.storage.capacity(), 4u * 65536u);
            ASSERT_LE(connection.in.storage.capacity(), 4u * inBufferLimit);
        }
        ASSERT_LE(lan.raceText.capacity(), (std::size_t)raceTextLimit);
        ASSERT_EQ(connectedRacerCount(), 2);
        ASSERT_EQ(observerCount(), 1);
        ASSERT_LE(discovery.targets.size(), 1u);
#if defined(__GLIBC__)
        // Taken after the tenth race and again after the last. Both come right after a change of
        // racers, so the two figures are from the same point of the ten-race cycle and can be
        // compared.
        if (races == 9) heapAt10 = mallinfo2().uordblks;
        if (races == 199) heapAt200 = mallinfo2().uordblks;
#endif
    }
    EXPECT_EQ(races, 200) << "the soak ran out of time";
    EXPECT_EQ(lan.raceId, 200u);
    EXPECT_EQ(server.racesRun, 200u);
    // At least two lines for each race, its start and its finish.
    EXPECT_GE(lines, 200 * 2);
#if defined(__GLIBC__)
    // A growth of 64 KiB over 190 races is allowed, which is about 345 bytes a race; something
    // kept from each race beyond that would show.
    EXPECT_LE(heapAt200, heapAt10 + 64 * 1024)
        << "heap in use after 10 races " << heapAt10 << ", after 200 " << heapAt200;
    RecordProperty("heapAfter10Races", (int)heapAt10);
    RecordProperty("heapAfter200Races", (int)heapAt200);
#endif
    // Puts the usual sink back, so that the lines of the stop in TearDown go where they go in the
    // other tests.
    serverLogLine = captureLine;
}
