// Hostile crowds against the real room session on loopback: guests from
// fourteen source addresses that connect, say hello, talk nonsense, go silent
// and leave at random, well beyond the 32-connection cap; and guests that
// flood the host with Ready.
// A well-behaved member must never notice either. Bounded in frames and in
// wall time; the room's clock and the transport's clock are fake and move
// together by a fixed step per frame.
#include <chrono>
#include <random>

#include "session_support.h"

using namespace roomtest;

namespace {

// Every slot holder is a live connection, and the room never holds more
// than its slots.
void expectRoomConsistent() {
    for (int i = 1; i < roomRacerSlots; i++) {
        const RoomMember& s = lan.racerSlots[i];
        if (s.connected) {
            ASSERT_EQ(transport.connections.count(s.connectionId), 1u) << "racer slot " << i;
        }
    }
    for (const RoomMember& s : lan.observerSlots)
        if (s.occupied) {
            ASSERT_EQ(transport.connections.count(s.connectionId), 1u) << "observer";
        }
    for (auto& [id, since] : lan.pending) ASSERT_EQ(transport.connections.count(id), 1u) << "pending";
    ASSERT_LE(transport.connections.size(), maxHostConnections);
    for (auto& [id, connection] : transport.connections) {
        ASSERT_LE(queuedSize(connection.in), inBufferLimit);
        ASSERT_LE(queuedSize(connection.out), outBufferLimit);
    }
}

// Whether the latest RoomState the peer has read shows racer slot empty.
bool lastRoomShowsSlotEmpty(Peer& peer, int slot) {
    RoomStateMessage room;
    return readRoomState(peer.last(RoomStateTag), room) && !room.racers[slot].occupied;
}

// ---------------------------------------------------------------------------
// The random crowd
// ---------------------------------------------------------------------------

constexpr int soakRounds = 700; // 35 s of room time
constexpr int crowdSize = 56;   // raw clients besides the member
constexpr float roundTime = 0.05f;
constexpr auto soakWallLimit = std::chrono::seconds(20);
// A busy machine may end the soak by its time before the crowd has pressed on
// every limit; it then goes on until it has, within these bounds.
constexpr int soakMoreRounds = 3 * soakRounds;
constexpr auto soakMoreWallLimit = std::chrono::seconds(60);

// A raw client of the crowd.
struct CrowdClient {
    int source = 1;          // connects from 127.0.0.source
    RawReader reader;        // fd -1 while not connected
    bool reads = true;       // drains what the host sends
    bool leaving = false;    // closed by the client itself
    std::size_t counted = 0; // frames of reader.received already counted
};

struct CrowdTally {
    int welcomed = 0;    // Welcome frames the crowd read
    int refused = 0;     // Reject frames the crowd read
    int endedByHost = 0; // connections the host closed under a client
};

void crowdConnect(CrowdClient& client, int port) {
    client.reader = RawReader{};
    client.reader.fd = rawSocketFrom(client.source);
    client.counted = 0;
    makeNonBlocking(client.reader.fd);
    sockaddr_in address = loopback(port);
    connect(client.reader.fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

void crowdSend(CrowdClient& client, const Bytes& bytes) {
    rawSendSome(client.reader.fd, bytes.data(), bytes.size()); // the socket is non-blocking
}

void crowdLeave(CrowdClient& client, bool abortive) {
    if (abortive) {
        abortiveClose(client.reader.fd);
    } else {
        closeRaw(client.reader.fd);
    }
    client.reader.fd = -1;
}

void crowdRead(CrowdClient& client, CrowdTally& tally) {
    readAvailable(client.reader);
    std::vector<Bytes> frames = framesIn(client.reader.received);
    for (; client.counted < frames.size(); client.counted++) {
        const Bytes& frame = frames[client.counted];
        tally.welcomed += !frame.empty() && frame[0] == WelcomeTag;
        tally.refused += !frame.empty() && frame[0] == RejectTag;
    }
    if (client.reader.ended) {
        tally.endedByHost++;
        crowdLeave(client, false);
    }
}

void actRandomly(CrowdClient& client, int port, std::mt19937& random, CrowdTally& tally) {
    std::uniform_int_distribution<int> percent(0, 99);
    if (client.reader.fd < 0) {
        if (percent(random) < 25) {
            crowdConnect(client, port);
            client.reads = percent(random) < 80;
        }
        return;
    }
    if (client.reads) {
        crowdRead(client, tally);
        if (client.reader.fd < 0) return;
    }
    int roll = percent(random);
    if (roll < 6) {
        crowdSend(client, frameOf(writeHello("Толпа", percent(random) < 50 ? 0 : 1)));
    } else if (roll < 9) {
        Bytes bad = writeHello("Толпа", 0);
        bad[7] = '9'; // another version's magic
        crowdSend(client, frameOf(bad));
    } else if (roll < 15) {
        crowdSend(client, frameOf(writePing()));
    } else if (roll < 18) {
        Bytes junk((std::size_t)(percent(random) * 3 + 1));
        for (std::uint8_t& b : junk) b = (std::uint8_t)random();
        crowdSend(client, junk);
    } else if (roll < 20) {
        crowdSend(client, Bytes{0x01, 0x00, 0x01, 0x00, 'L'}); // length 65537
    } else if (roll < 22) {
        Bytes frame = frameOf(writeKey(0, 'a'));
        frame.resize(frame.size() / 2);
        crowdSend(client, frame);
    } else if (roll < 24) {
        crowdSend(client, frameOf(writeReady(percent(random) < 50)));
    } else if (roll < 27) {
        crowdLeave(client, false);
    } else if (roll < 29) {
        crowdLeave(client, true);
    }
    // Otherwise: silent this round.
}

TEST_F(RoomTest, CrowdBeyondTheCapNeverHarmsTheHostOrAWellBehavedMember) {
    fakeNow = 9000000;
    ASSERT_TRUE(createRoom(0));
    int port = hostPort();

    // The well-behaved member joins first and pings every round.
    Peer& member = keep(connectGuest());
    ASSERT_TRUE(member.send(writeHello("Честный", 0)));
    std::size_t memberFramesSeen = 0;
    int pings = 0;
    int pongs = 0;
    int roomStates = 0;
    bool welcomed = false;
    auto readMember = [&] {
        std::vector<Bytes> frames = member.messages();
        for (; memberFramesSeen < frames.size(); memberFramesSeen++) {
            const Bytes& frame = frames[memberFramesSeen];
            RoomStateMessage room;
            if (!welcomed) {
                ASSERT_EQ(welcomeNumber(frame), 1) << "the member's first message";
                welcomed = true;
            } else if (frame == writePong()) {
                pongs++;
            } else {
                ASSERT_TRUE(readRoomState(frame, room) && roomStateValid(room))
                    << "unexpected message to the member";
                ASSERT_TRUE(room.racers[1].connected);
                roomStates++;
            }
        }
    };

    std::mt19937 random(20240607);
    // NOTE: four clients to a source, so that the limit of four connections
    // yet to say hello per source never refuses one of them and the crowd
    // still presses on the cap of 32 (the limit has tests of its own).
    std::vector<CrowdClient> crowd(crowdSize);
    for (std::size_t i = 0; i < crowd.size(); i++) crowd[i].source = 1 + (int)(i / waitingPerSource);
    CrowdTally tally;
    std::size_t mostConnections = 0;
    int mostRacers = 0;
    int mostObservers = 0;
    auto wallStart = std::chrono::steady_clock::now();
    int round = 0;
    auto limitsPressed = [&] {
        return mostConnections == maxHostConnections && mostRacers == roomRacerSlots &&
               mostObservers >= roomObserverSlots / 2 && tally.welcomed > 10 && tally.refused > 10 &&
               tally.endedByHost > 10;
    };
    auto soakGoesOn = [&] {
        auto spent = std::chrono::steady_clock::now() - wallStart;
        if (round < soakRounds && spent < soakWallLimit) return true;
        return !limitsPressed() && round < soakMoreRounds && spent < soakMoreWallLimit;
    };
    for (; soakGoesOn(); round++) {
        // Now and then the whole crowd rushes the door at once, so the
        // connection cap is reached however few rounds a slow machine runs.
        bool surge = round % 100 >= 50 && round % 100 < 53;
        for (CrowdClient& client : crowd) {
            if (surge && client.reader.fd < 0) {
                crowdConnect(client, port);
                client.reads = true;
            } else {
                actRandomly(client, port, random, tally);
            }
        }
        if (welcomed) {
            ASSERT_TRUE(member.send(writePing()));
            pings++;
        }
        clockedFrame(roundTime);
        std::this_thread::sleep_for(std::chrono::microseconds(300));

        expectRoomConsistent();
        if (HasFatalFailure()) return;
        mostConnections = std::max(mostConnections, transport.connections.size());
        mostRacers = std::max(mostRacers, connectedRacerCount());
        mostObservers = std::max(mostObservers, observerCount());
        ASSERT_FALSE(member.ended()) << "the member lost its connection in round " << round;
        ASSERT_TRUE(lan.racerSlots[1].connected || !welcomed);
        readMember();
        if (HasFatalFailure()) return;
        if (round == 100) {
            ASSERT_TRUE(welcomed);
        }
    }
    EXPECT_GE(round, 200) << "the soak ran too few rounds in its time";

    // Every ping gets its pong once the crowd is gone.
    for (CrowdClient& client : crowd)
        if (client.reader.fd >= 0) crowdLeave(client, false);
    EXPECT_TRUE(runUntil(
        [&] {
            readMember();
            return pongs >= pings;
        },
        0.01f));
    EXPECT_TRUE(welcomed);
    EXPECT_GT(pings, 100);
    EXPECT_EQ(pongs, pings);
    EXPECT_FALSE(member.ended());
    EXPECT_TRUE(lan.racerSlots[1].connected);
    // The idle room goes out at least once a second of room time.
    EXPECT_GE(roomStates, round / 20);

    // The crowd really pressed on every limit.
    EXPECT_EQ(mostConnections, maxHostConnections);
    EXPECT_EQ(mostRacers, roomRacerSlots);
    EXPECT_GE(mostObservers, roomObserverSlots / 2);
    EXPECT_GT(tally.welcomed, 10);
    EXPECT_GT(tally.refused, 10);
    EXPECT_GT(tally.endedByHost, 10);

    RecordProperty("rounds", round);
    RecordProperty("welcomed", tally.welcomed);
    RecordProperty("refused", tally.refused);
    RecordProperty("endedByHost", tally.endedByHost);
    RecordProperty("lastConnectionId", transport.nextConnectionId - 1);
}

// ---------------------------------------------------------------------------
// Connections that never say hello
// ---------------------------------------------------------------------------

// Raw connections from 127.0.0.source that never send anything; each is
// connected (the system accepts for the host) before the next, and a frame
// of the room follows each, so the listen queue never fills.
std::vector<int> silentConnections(int source, int count, int port) {
    std::vector<int> fds;
    for (int i = 0; i < count; i++) {
        int fd = rawConnectFrom(source, port);
        EXPECT_GE(fd, 0);
        if (fd < 0) break;
        makeNonBlocking(fd);
        fds.push_back(fd);
        clockedFrame(0.01f);
    }
    return fds;
}

int endedCount(std::vector<int>& fds) {
    int ended = 0;
    for (int fd : fds) {
        RawReader reader{fd};
        readAvailable(reader);
        ended += reader.ended ? 1 : 0;
    }
    return ended;
}

// Scanners that open connections from many ports and never speak: at most
// four of one address wait for their hello, 32 connections in all, each
// for five seconds; the member already in the room keeps its place and its
// traffic, and the door opens again for the next honest guest.
TEST_F(RoomTest, HelloLessConnectionsFromManyPortsNeverCostAMemberItsPlace) {
    fakeNow = 7000000;
    ASSERT_TRUE(createRoom(0));
    int port = hostPort();
    Peer& member = keep(admittedGuest("Честный", 0));
    ASSERT_EQ(welcomeNumber(member.last(WelcomeTag)), 1);

    // Ten from the member's own address: four wait, six are closed at once.
    std::vector<int> own = silentConnections(1, 10, port);
    ASSERT_TRUE(runUntil([&] { return endedCount(own) == 6; }));
    EXPECT_EQ(lan.pending.size(), 4u);
    // Four from each of seven more addresses: the places run out at 32.
    std::vector<int> crowd;
    for (int source = 2; source <= 8; source++) {
        std::vector<int> more = silentConnections(source, 4, port);
        crowd.insert(crowd.end(), more.begin(), more.end());
    }
    ASSERT_TRUE(runUntil([&] { return lan.pending.size() == maxHostConnections - 1; }));
    for (int i = 0; i < 20; i++) clockedFrame(0.01f);
    EXPECT_EQ(transport.connections.size(), maxHostConnections);
    EXPECT_EQ(lan.pending.size(), maxHostConnections - 1);
    EXPECT_EQ(endedCount(crowd), 1) << "the one over the cap";

    // The member notices nothing; five seconds after the last of them came,
    // every silent one is gone.
    float lastCame = 0;
    for (auto& [id, since] : lan.pending) lastCame = std::max(lastCame, since);
    std::size_t roomStates = (std::size_t)member.count(RoomStateTag);
    ASSERT_TRUE(runUntil([&] { return lan.pending.empty(); }, 0.05f));
    EXPECT_NEAR(appClock - lastCame, 5.0f, 0.1f);
    EXPECT_TRUE(runUntil([&] { return endedCount(own) == 10 && endedCount(crowd) == (int)crowd.size(); }));
    EXPECT_FALSE(member.ended());
    EXPECT_TRUE(lan.racerSlots[1].connected);
    EXPECT_GT((std::size_t)member.count(RoomStateTag), roomStates);
    ASSERT_TRUE(runUntil([] { return transport.connections.size() == 1; }));

    // The next guest from any of those addresses gets in.
    Peer& next = keep(admittedGuest("Следующий", 0));
    EXPECT_EQ(welcomeNumber(next.last(WelcomeTag)), 2);
    for (int fd : own) closeRaw(fd);
    for (int fd : crowd) closeRaw(fd);
}

// A member that fills the host's buffer for it with Pings and leaves: the
// host hands its messages over at most a pump's worth a frame, then frees
// its slot; the other member and the room carry on.
TEST_F(RoomTest, AMemberThatFillsItsBufferAndLeavesCostsAtMostAPumpAFrame) {
    fakeNow = 8000000;
    ASSERT_TRUE(createRoom(0));
    Peer& honest = keep(admittedGuest("Честный", 0));
    Peer& flooder = keep(admittedGuest("Флудер", 0));
    ASSERT_EQ(welcomeNumber(flooder.last(WelcomeTag)), 2);
    int flooderId = lan.racerSlots[2].connectionId;
    int big = 4 << 20;
    setIntOption((int)transport.connections.at(flooderId).socket, SOL_SOCKET, SO_RCVBUF, big);
    setIntOption(flooder.reader.fd, SOL_SOCKET, SO_SNDBUF, big);
    const Bytes ping = frameOf(writePing());
    const std::size_t pings = inBufferLimit / ping.size();
    Bytes flood;
    for (std::size_t i = 0; i < pings; i++) flood.insert(flood.end(), ping.begin(), ping.end());
    ASSERT_TRUE(rawSend(flooder.reader.fd, flood));
    flooder.close();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    // Once the host has found it gone, its buffer only drains.
    ASSERT_TRUE(runUntil([&] {
        auto entry = transport.connections.find(flooderId);
        return entry == transport.connections.end() || entry->second.dead;
    }));
    ASSERT_EQ(transport.connections.count(flooderId), 1u) << "drained in one go";
    int frames = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (transport.connections.count(flooderId) && frames < 2000 &&
           std::chrono::steady_clock::now() < deadline) {
        std::size_t before = queuedSize(transport.connections.at(flooderId).in);
        EXPECT_TRUE(lan.racerSlots[2].connected) << "the slot goes only after the last message";
        if (frames % 60 == 0) {
            ASSERT_TRUE(honest.send(writePing()));
        }
        clockedFrame(1.0f / 60.0f);
        frames++;
        std::size_t after = 0;
        if (transport.connections.count(flooderId))
            after = queuedSize(transport.connections.at(flooderId).in);
        ASSERT_LE(before - after, messagesPerPump * ping.size()) << "frame " << frames;
        ASSERT_LE(transport.connections.size(), 2u);
        ASSERT_TRUE(lan.pending.empty());
    }
    EXPECT_EQ(transport.connections.count(flooderId), 0u);
    EXPECT_GE(frames, (int)(pings / messagesPerPump) - 2);
    EXPECT_FALSE(lan.racerSlots[2].occupied);
    EXPECT_TRUE(lan.racerSlots[1].connected);
    EXPECT_FALSE(honest.ended());
    EXPECT_TRUE(runUntil([&] { return lastRoomShowsSlotEmpty(honest, 2); }));
}

// ---------------------------------------------------------------------------
// The Ready flood
// ---------------------------------------------------------------------------

// Reads what has arrived and hands over its whole frames, keeping only an
// unfinished one: the flood's readers take in megabytes.
std::vector<Bytes> takeFrames(RawReader& reader) {
    readAvailable(reader);
    ByteQueue queue;
    appendBytes(queue, reader.received.data(), reader.received.size());
    std::vector<NetEvent> events;
    cutFrames(queue, true, 0, events);
    reader.received.assign(queuedFront(queue), queuedFront(queue) + queuedSize(queue));
    std::vector<Bytes> frames;
    for (NetEvent& event : events) frames.push_back(std::move(event.payload));
    return frames;
}

constexpr int flooderCount = 7;
constexpr int floodFrames = 300; // 5 s of room time per phase at 60 frames a second
constexpr float floodFrameTime = 1.0f / 60.0f;
constexpr auto floodWallLimit = std::chrono::seconds(30);

// Seven guests send Ready messages every frame while an honest guest only
// reads and pings. First the flags never change, at the most messages a poll
// hands over (the room must not change either); then every other message
// flips the flag, as many as the sockets take (the room changes all the
// time, but goes out at most five times a second).
TEST_F(RoomTest, ReadyFloodFromSevenGuestsNeverCostsAnHonestGuestItsPlaceOrItsRoom) {
    fakeNow = 5000000;
    ASSERT_TRUE(createRoom(0));
    // A long own text makes every RoomState large.
    lan.textChoice = CustomText;
    lan.customText = std::string(8000, 'a');
    std::vector<Peer*> flooders;
    for (int i = 0; i < flooderCount; i++) {
        flooders.push_back(&keep(admittedGuest("Флудер", 0)));
        ASSERT_EQ(welcomeNumber(flooders.back()->last(WelcomeTag)), i + 1);
    }
    Peer& honest = keep(admittedGuest("Честный", 0));
    ASSERT_EQ(welcomeNumber(honest.last(WelcomeTag)), flooderCount + 1);
    const int honestSlot = flooderCount + 1;
    const int honestId = lan.racerSlots[honestSlot].connectionId;
    std::size_t roomStateBytes = writeRoomState(roomStateMessage()).size() + 4;

    Bytes steady;
    Bytes flipping;
    for (int i = 0; i < 28000; i++) {
        Bytes one = frameOf(writeReady(true));
        steady.insert(steady.end(), one.begin(), one.end());
        Bytes flip = frameOf(writeReady(i % 2 == 0));
        flipping.insert(flipping.end(), flip.begin(), flip.end());
    }

    auto wallStart = std::chrono::steady_clock::now();
    honest.messages(); // what came before the flood
    honest.reader.received.clear();
    std::uint64_t floodBytes = 0;
    // Both bursts have the same frame layout, so a flooder's place carries over.
    std::vector<std::size_t> offsets(flooderCount, 0);
    // NOTE: the steady phase sends what one poll hands over, no more: a
    // backlog left in the system's buffers would still be arriving when the
    // flags start to flip.
    const std::size_t steadyShare = messagesPerPump * frameOf(writeReady(true)).size();
    for (int phase = 0; phase < 2; phase++) {
        const Bytes& burst = phase == 0 ? steady : flipping;
        int roomStates = 0;
        float lastRoomState = appClock;
        float longestGap = 0;
        float lastPing = appClock;
        for (int f = 0; f < floodFrames; f++) {
            ASSERT_LT(std::chrono::steady_clock::now() - wallStart, floodWallLimit) << "phase " << phase;
            for (int i = 0; i < flooderCount; i++) {
                // The burst holds whole frames; a short send resumes where it stopped.
                std::size_t& at = offsets[i];
                std::size_t size = std::min(burst.size() - at, phase == 0 ? steadyShare : burst.size());
                long sent = rawSendSome(flooders[i]->reader.fd, burst.data() + at, size); // non-blocking
                if (sent > 0) {
                    floodBytes += (std::uint64_t)sent;
                    at = (at + (std::size_t)sent) % burst.size();
                }
                // Some read what they get, the others leave it queued on the host.
                if (i % 2 == 0) {
                    readAvailable(flooders[i]->reader);
                    flooders[i]->reader.received.clear();
                }
            }
            if (appClock - lastPing >= 1.0f) {
                ASSERT_TRUE(honest.send(writePing()));
                lastPing = appClock;
            }
            clockedFrame(floodFrameTime);

            // Bounded host queues: the honest guest is never more than a couple
            // of RoomStates behind, and no queue passes the transport's limits.
            expectRoomConsistent();
            if (HasFatalFailure()) return;
            ASSERT_EQ(transport.connections.count(honestId), 1u) << "phase " << phase << " frame " << f;
            ASSERT_LE(queuedSize(transport.connections.at(honestId).out), 2 * roomStateBytes);

            std::this_thread::sleep_for(std::chrono::microseconds(300));
            std::vector<Bytes> got = takeFrames(honest.reader);
            ASSERT_FALSE(honest.ended()) << "phase " << phase << " frame " << f;
            for (const Bytes& message : got) {
                if (message[0] != RoomStateTag) continue;
                roomStates++;
                longestGap = std::max(longestGap, appClock - lastRoomState);
                lastRoomState = appClock;
            }
            longestGap = std::max(longestGap, appClock - lastRoomState);
            ASSERT_LE(longestGap, 1.0f + 3 * floodFrameTime) << "phase " << phase << " frame " << f;
        }
        EXPECT_TRUE(lan.racerSlots[honestSlot].connected);
        if (phase == 0) {
            // Only the first Ready of each flooder changed its flag, in the
            // first frame; otherwise only the once-a-second RoomState went out.
            EXPECT_GE(roomStates, 4);
            EXPECT_LE(roomStates, 7);
        } else {
            // Flags flipping all the time: a RoomState every roomStateInterval,
            // five a second at most.
            float seconds = floodFrames * floodFrameTime;
            EXPECT_GE(roomStates, (int)(seconds / roomStateInterval) - 3);
            EXPECT_LE(roomStates, (int)(seconds / roomStateInterval) + 1);
        }
    }
    // The flood was real: megabytes, far beyond what one frame hands over.
    EXPECT_GT(floodBytes, 2000000u);
    for (int i = 1; i <= flooderCount; i++) EXPECT_TRUE(lan.racerSlots[i].connected) << i;
    RecordProperty("floodBytes", (int)floodBytes);
}

} // namespace
