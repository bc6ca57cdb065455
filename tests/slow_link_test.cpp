// A guest on a 64 kbit/s link in a room server's room with a 4000-character
// text, while another guest toggles "Готов" a hundred times a second and
// then everybody races: the honest members on fast links and the slow guest
// are all kept, no member's queue on the server grows with the flood, every
// member gets at most five rooms a second, and the server's frame handles a
// bounded number of messages. The test makes its own network namespaces:
// the server and the fast guests in one (loopback), the slow guest in a
// second one (held by a child process) wired to it by a veth pair from
// 192.0.2.0/24 whose host side sends at 64 kbit/s (tc netem's rate, or
// tbf's where the kernel has no netem). Real time, bounded: about half a minute at most. Frame times are
// recorded, not judged (the benchmarks measure them).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#endif

#include "base/clock.h"
#include "base/utf8.h"
#include "net/discovery.h"
#include "net_support.h"
#include "server/server.h"

using namespace netsupport;

namespace {

#if defined(__linux__)

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The two namespaces and the slow link between them. The slow guest's is
// held by a child process that does nothing else, so nothing is left behind
// in the system when the test ends, however it ends.
struct SlowLink {
    pid_t holder = -1;       // the child in the slow guest's namespace
    int guestNamespace = -1; // that namespace
    int ownNamespace = -1;   // the test's own, after unshare
    std::string shaper;      // the qdisc that shapes the link
    std::string why;         // what stopped it, when make fails

    bool make() {
        if (geteuid() != 0) return refuse("network namespaces need root");
        if (!run("command -v ip") || !run("command -v tc")) return refuse("ip and tc (iproute2) are missing");
        if (unshare(CLONE_NEWNET) != 0) return refuse("unshare(CLONE_NEWNET) failed");
        ownNamespace = open("/proc/self/ns/net", O_RDONLY);
        if (!run("ip link set lo up")) return refuse("loopback does not come up");
        int ready[2];
        if (pipe(ready) != 0) return refuse("no pipe");
        holder = fork();
        if (holder == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL); // goes with the test
            char made = unshare(CLONE_NEWNET) == 0 ? 1 : 0;
            (void)!write(ready[1], &made, 1);
            while (true) pause();
        }
        close(ready[1]);
        char made = 0;
        (void)!read(ready[0], &made, 1);
        close(ready[0]);
        if (holder < 0 || !made) return refuse("no namespace for the slow guest");
        guestNamespace = open(("/proc/" + std::to_string(holder) + "/ns/net").c_str(), O_RDONLY);
        bool wired =
            run("ip link add rydhost type veth peer name rydguest netns " + std::to_string(holder)) &&
            run("ip addr add 192.0.2.1/24 dev rydhost") && run("ip link set rydhost up") &&
            inGuest("ip link set lo up && ip addr add 192.0.2.2/24 dev rydguest && ip link set rydguest up");
        if (!wired) return refuse("the veth pair could not be wired");
        for (const char* kind : {"netem rate 64kbit", "tbf rate 64kbit burst 1600 latency 400ms"}) {
            if (run(std::string("tc qdisc add dev rydhost root ") + kind)) {
                shaper = kind;
                return true;
            }
        }
        return refuse("neither netem nor tbf can shape the link");
    }
    bool refuse(const std::string& reason) {
        why = reason;
        return false;
    }
    // Runs a shell command in the slow guest's namespace.
    bool inGuest(const std::string& command) {
        if (guestNamespace < 0 || setns(guestNamespace, CLONE_NEWNET) != 0) return false;
        bool ok = run("sh -c '" + command + "'");
        setns(ownNamespace, CLONE_NEWNET);
        return ok;
    }
    // A TCP socket of the slow guest's namespace.
    int guestSocket() {
        if (guestNamespace < 0 || setns(guestNamespace, CLONE_NEWNET) != 0) return -1;
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        setns(ownNamespace, CLONE_NEWNET);
        return fd;
    }
    // The guest's namespace goes with its holder, and the veth pair with it.
    ~SlowLink() {
        if (holder > 0) {
            kill(holder, SIGKILL);
            waitpid(holder, nullptr, 0);
        }
        if (guestNamespace >= 0) close(guestNamespace);
        if (ownNamespace >= 0) close(ownNamespace);
    }
};

// One member of the room, speaking the wire by hand.
struct Member {
    RawReader reader;       // its socket and what is not yet cut into messages
    int number = -1;        // from the Welcome
    int rooms = 0;          // RoomStates read
    int starts = 0;         // RaceStarts read
    int states = 0;         // RaceStates read
    bool lastReady[9] = {}; // the ready flags of the latest room
    float lastPing = 0;     // appClock of its last Ping

    void pump() {
        readAvailable(reader);
        ByteQueue queue;
        appendBytes(queue, reader.received.data(), reader.received.size());
        std::vector<NetEvent> events;
        cutFrames(queue, true, 0, events);
        reader.received.assign(queuedFront(queue), queuedFront(queue) + queuedSize(queue));
        for (const NetEvent& e : events) {
            const Bytes& m = e.payload;
            if (m.empty()) continue;
            if (m[0] == WelcomeTag) {
                MessageReader r = startReading(m);
                number = (int)readU32(r);
            } else if (m[0] == RoomStateTag) {
                rooms++;
                RoomStateMessage room;
                if (readRoomState(m, room))
                    for (int i = 0; i < 9; i++) lastReady[i] = room.racers[i].ready;
            } else if (m[0] == RaceStartTag) {
                starts++;
            } else if (m[0] == RaceStateTag) {
                states++;
            }
        }
    }
    void send(const Bytes& payload) {
        rawSendSome(reader.fd, frameOf(payload).data(), frameOf(payload).size());
    }
};

bool connectTo(int fd, const char* address, int port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons((std::uint16_t)port);
    inet_pton(AF_INET, address, &to.sin_addr);
    return connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
}

#endif

} // namespace

TEST(SlowLink, AGuestOn64KbitIsKeptAndNoQueueGrowsWithAFlood) {
#if !defined(__linux__)
    GTEST_SKIP() << "the test's network namespaces are Linux's";
#else
    SlowLink link;
    if (!link.make()) GTEST_SKIP() << link.why;
    RecordProperty("shaper", link.shaper);

    // The room's own text: 4000 Cyrillic characters, two bytes each.
    std::string text;
    const std::string words = "кот и пёс бегут по лесу ";
    while (countDecodedCodepoints(text) < 4000) text += words;
    text = utf8Prefix(text, 3999) + "ы"; // no space at the end, which the cleaning would drop
    std::string path = testing::TempDir() + "rydval-slow-link.txt";
    std::ofstream(path, std::ios::binary) << text;

    appClock = 0;
    nowMilliseconds = monotonicMilliseconds;
    discovery.fixedTargets = {ipv4Address(127, 0, 0, 1)};
    ServerOptions options;
    options.port = 0;
    options.leadIn = 1.0f;
    options.textSource = ServerFileText;
    options.textFile = path;
    std::string error;
    ASSERT_TRUE(startServer(options, error)) << error;
    int port = hostPort();

    Member flooder, racer, watcher, slow;
    for (Member* m : {&flooder, &racer, &watcher}) {
        m->reader.fd = rawConnect(port);
        ASSERT_GE(m->reader.fd, 0);
    }
    slow.reader.fd = link.guestSocket();
    ASSERT_GE(slow.reader.fd, 0);
    ASSERT_TRUE(connectTo(slow.reader.fd, "192.0.2.1", port))
        << "the slow guest reaches the server over the veth";
    for (Member* m : {&flooder, &racer, &watcher, &slow}) makeNonBlocking(m->reader.fd);
    flooder.send(writeHello("Флудер", 0));
    racer.send(writeHello("Честный", 0));
    watcher.send(writeHello("Зритель", 1));
    slow.send(writeHello("Медленный", 0));
    Member* members[] = {&flooder, &racer, &watcher, &slow};

    auto last = std::chrono::steady_clock::now();
    int mostHandled = 0;
    std::size_t mostQueuedSlow = 0, mostQueuedAll = 0;
    double longestFrameMs = 0;
    int frames = 0;
    auto frame = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        auto now = std::chrono::steady_clock::now();
        float dt = frameSteps(std::chrono::duration<float>(now - last).count()).time;
        last = now;
        appClock += dt;
        auto before = std::chrono::steady_clock::now();
        int handled = serverFrame(dt);
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - before).count();
        longestFrameMs = std::max(longestFrameMs, ms);
        mostHandled = std::max(mostHandled, handled);
        frames++;
        std::size_t all = 0;
        for (auto& [id, connection] : transport.connections) all += queuedSize(connection.out);
        mostQueuedAll = std::max(mostQueuedAll, all);
        if (slow.number > 0 && lan.racerSlots[slow.number].connected) {
            auto entry = transport.connections.find(lan.racerSlots[slow.number].connectionId);
            if (entry != transport.connections.end())
                mostQueuedSlow = std::max(mostQueuedSlow, queuedSize(entry->second.out) +
                                                              systemQueuedBytes(entry->second.socket));
        }
        for (Member* m : members) {
            m->pump();
            if (m->number > 0 && appClock - m->lastPing >= 1.0f) {
                m->send(writePing());
                m->lastPing = appClock;
            }
        }
    };
    auto keptAll = [&] {
        for (Member* m : members) {
            if (m->reader.ended) return false;
        }
        return lan.racerSlots[flooder.number].connected && lan.racerSlots[racer.number].connected &&
               lan.observerSlots[watcher.number - firstObserverNumber].occupied &&
               lan.racerSlots[slow.number].connected;
    };
    for (int i = 0;
         i < 400 && !(flooder.number > 0 && racer.number > 0 && watcher.number > 0 && slow.number > 0); i++)
        frame();
    ASSERT_TRUE(flooder.number > 0 && racer.number > 0 && watcher.number > 0 && slow.number > 0);
    std::size_t roomBytes = writeRoomState(roomStateMessage()).size() + 4;
    EXPECT_GT(roomBytes, 7000u);
    std::size_t startBytes = 9 + 4 * 4000 + 4;

    // Six seconds of the flood: the flag flips a hundred times a second.
#if defined(__GLIBC__)
    std::size_t heapBefore = mallinfo2().uordblks;
#endif
    int roomsBefore[4] = {flooder.rooms, racer.rooms, watcher.rooms, slow.rooms};
    float floodStart = appClock;
    bool flag = false;
    float sent = appClock;
    while (appClock - floodStart < 6.0f) {
        while (sent < appClock) {
            flag = !flag;
            flooder.send(writeReady(flag));
            sent += 0.01f;
        }
        frame();
        ASSERT_TRUE(keptAll()) << "a member was lost " << appClock - floodStart << " s into the flood";
    }
    float floodSeconds = appClock - floodStart;
    for (int k = 0; k < 3; k++) {
        int got = members[k]->rooms - roomsBefore[k];
        EXPECT_LE(got, (int)(floodSeconds * 5) + 1) << "member " << k;
        EXPECT_GE(got, (int)(floodSeconds * 4)) << "member " << k;
    }
    int slowRooms = slow.rooms - roomsBefore[3];
    EXPECT_GE(slowRooms, 2) << "the slow guest heard of the room";
    EXPECT_LE(slowRooms, (int)(floodSeconds * 5) + 1);

    // The flood ends with the flooder ready; everybody races.
    flooder.send(writeReady(true));
    racer.send(writeReady(true));
    slow.send(writeReady(true));
    float readyAt = appClock;
    for (int i = 0; i < 1000 && !lan.raceRunning; i++) frame();
    ASSERT_TRUE(lan.raceRunning);
    EXPECT_LE(appClock - readyAt, 1.0f + 1.0f) << "the lead-in after the last ready";
    std::vector<int> raceText = lan.raceText;
    ASSERT_EQ(raceText.size(), 4000u);
    int typedRacer = 0, typedSlow = 0;
    float raceStart = appClock;
    // 64 kbit/s is 8 KB a second: the slow guest's backlog and the race's
    // 16 KB start take it several seconds; then three seconds of the race.
    float startReached = -1;
    while (appClock - raceStart < 20.0f && (startReached < 0 || appClock - startReached < 3.0f)) {
        if (lan.raceClock >= 0.0f) {
            if (typedRacer < (int)raceText.size()) racer.send(writeKey(lan.raceId, raceText[typedRacer++]));
            if (slow.starts > 0 && frames % 4 == 0 && typedSlow < (int)raceText.size())
                slow.send(writeKey(lan.raceId, raceText[typedSlow++]));
        }
        frame();
        if (startReached < 0 && slow.starts > 0) startReached = appClock;
        ASSERT_TRUE(keptAll()) << "a member was lost " << appClock - raceStart << " s into the race";
    }
    RecordProperty("slowGuestStartMilliseconds", (int)((startReached - raceStart) * 1000));
    EXPECT_EQ(slow.starts, 1) << "the race's 16 KB start reached the slow guest";
    EXPECT_GT(slow.states, 30) << "the race's states reach the slow guest";
    EXPECT_GT(lan.racerSlots[slow.number].typed, 0);
    EXPECT_GT(lan.racerSlots[racer.number].typed, 100);

    // Nothing piled up: what the slow guest had yet to take (the server's
    // queue and the system's) never passed the backlog limit, a room and the
    // race's start, far below the cap that drops a stuck member; the frame
    // handled a bounded number of messages.
    // The backlog limit, the last room it was given over it, the room and
    // the start of the race, and the race's states while those go out.
    std::size_t bound = roomStateBacklogLimit + 2 * roomBytes + startBytes + 8192;
    EXPECT_LE(mostQueuedSlow, bound);
    EXPECT_LT(mostQueuedSlow * 100, outBufferLimit);
    EXPECT_LE(mostQueuedAll, 4 * bound);
    EXPECT_LE(mostHandled, messagesPerPump * (int)transport.connections.size() + 8);
#if defined(__GLIBC__)
    std::size_t heapAfter = mallinfo2().uordblks;
    EXPECT_LE(heapAfter, heapBefore + 1024 * 1024) << heapBefore << " -> " << heapAfter;
#endif
    RecordProperty("frames", frames);
    RecordProperty("longestFrameMicroseconds", (int)(longestFrameMs * 1000));
    RecordProperty("mostQueuedForTheSlowGuest", (int)mostQueuedSlow);
    RecordProperty("mostMessagesInAFrame", mostHandled);
    std::printf("slow link (%s): %d frames, longest %.2f ms; at most %zu bytes queued for the slow guest, "
                "%d events in a frame; its race started %.1f s late\n",
                link.shaper.c_str(), frames, longestFrameMs, mostQueuedSlow, mostHandled,
                startReached - raceStart);

    for (Member* m : members) closeRaw(m->reader.fd);
    stopServer("the test ends");
    discovery.fixedTargets.clear();
    std::remove(path.c_str());
#endif
}
