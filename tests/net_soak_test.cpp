// Soak on loopback: a crowd of clients connects, says hello, talks nonsense,
// goes silent and leaves at random, well beyond the 32-connection cap, while
// one well-behaved member keeps pinging. Bounded in rounds and in wall time;
// the clock is fake and advances 50 ms per round.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <set>

#include "net/protocol.h"
#include "net/sockets.h"
#include "net_support.h"

using namespace netsupport;

namespace {

constexpr int soakRounds = 700;       // 35 s of fake time
constexpr int crowdSize = 56;         // raw clients besides the member
constexpr std::uint64_t roundMs = 50; // fake time per round
constexpr auto wallLimit = std::chrono::seconds(15);

// The host side of the soak: the transport plus just enough room logic to
// admit, answer and time out members the way the game does.
struct SoakHost {
    std::map<int, std::uint64_t> pending;   // id -> when it connected
    std::map<int, int> members;             // id -> player number
    std::map<int, std::uint64_t> lastHeard; // id -> last message
    std::set<int> live;                     // ids between Connected and Disconnected
    int lastConnectedId = 0;                // ids only grow
    int admitted = 0;                       // welcomes sent
    int refused = 0;                        // rejects sent
    int closedForCause = 0;                 // connections closed for a bad message
};

int freeNumber(const SoakHost& host, int role) {
    int first = role == 0 ? 1 : firstObserverNumber;
    int last = role == 0 ? roomRacerSlots - 1 : lastPlayerNumber;
    for (int number = first; number <= last; number++) {
        bool taken = false;
        for (auto& [id, held] : host.members) taken = taken || held == number;
        if (!taken) return number;
    }
    return -1;
}

void handleEvents(SoakHost& host, const std::vector<NetEvent>& events) {
    for (const NetEvent& event : events) {
        int id = event.connectionId;
        if (event.kind == Connected) {
            ASSERT_GT(id, host.lastConnectedId);
            host.lastConnectedId = id;
            host.live.insert(id);
            host.pending[id] = fakeNow;
            continue;
        }
        ASSERT_EQ(host.live.count(id), 1u) << "event for a connection that is not live";
        if (event.kind == Disconnected) {
            host.live.erase(id);
            host.pending.erase(id);
            host.members.erase(id);
            host.lastHeard.erase(id);
            continue;
        }
        SenderKind sender = UnknownSender;
        if (host.members.count(id)) {
            sender = host.members[id] >= firstObserverNumber ? ObserverSender : RacerSender;
            host.lastHeard[id] = fakeNow;
        } else if (host.pending.count(id)) {
            sender = PendingSender;
        }
        HostCheck check = checkHostMessage(sender, false, 0, event.payload);
        switch (check.reaction) {
        case HostAnswerPong: sendTo(id, writePong()); break;
        case HostClose:
            closeConnection(id);
            host.pending.erase(id);
            host.closedForCause++;
            break;
        case HostAdmit: {
            int number = freeNumber(host, check.role);
            host.pending.erase(id);
            if (number < 0) {
                sendTo(id, writeReject(check.role == 0 ? rejectRoomFull : rejectObserversFull));
                closeConnection(id);
                host.refused++;
            } else {
                host.members[id] = number;
                host.lastHeard[id] = fakeNow;
                sendTo(id, writeWelcome(number));
                host.admitted++;
            }
            break;
        }
        case HostRefuse:
            sendTo(id, writeReject(check.refusal));
            closeConnection(id);
            host.pending.erase(id);
            host.refused++;
            break;
        default: break;
        }
    }
}

void runTimeouts(SoakHost& host) {
    for (auto entry = host.pending.begin(); entry != host.pending.end();) {
        if (fakeNow - entry->second > 8000) {
            closeConnection(entry->first);
            entry = host.pending.erase(entry);
        } else {
            ++entry;
        }
    }
    for (auto& [id, heard] : host.lastHeard)
        if (fakeNow - heard > 15000) closeConnection(id);
}

// A raw client of the crowd.
struct CrowdClient {
    int fd = -1;       // -1 while not connected
    bool reads = true; // drains what the host sends
};

void crowdConnect(CrowdClient& client, int port) {
    client.fd = rawSocket();
    makeNonBlocking(client.fd);
    sockaddr_in address = loopback(port);
    connect(client.fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

void crowdSend(CrowdClient& client, const Bytes& bytes) {
    rawSendSome(client.fd, bytes.data(), bytes.size()); // the socket is non-blocking
}

void crowdLeave(CrowdClient& client, bool abortive) {
    if (abortive) {
        abortiveClose(client.fd);
    } else {
        closeRaw(client.fd);
    }
    client.fd = -1;
}

void actRandomly(CrowdClient& client, int port, std::mt19937& random) {
    std::uniform_int_distribution<int> percent(0, 99);
    if (client.fd < 0) {
        if (percent(random) < 25) {
            crowdConnect(client, port);
            client.reads = percent(random) < 80;
        }
        return;
    }
    if (client.reads) {
        RawReader reader{client.fd};
        readAvailable(reader);
        if (reader.ended) {
            crowdLeave(client, false);
            return;
        }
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
        Bytes junk(static_cast<std::size_t>(percent(random) * 3 + 1));
        for (std::uint8_t& b : junk) b = static_cast<std::uint8_t>(random());
        crowdSend(client, junk);
    } else if (roll < 20) {
        crowdSend(client, Bytes{0x01, 0x00, 0x01, 0x00, 'L'}); // length 65537
    } else if (roll < 22) {
        Bytes frame = frameOf(writeKey(0, 'a'));
        frame.resize(frame.size() / 2);
        crowdSend(client, frame);
    } else if (roll < 24) {
        crowdSend(client, frameOf(writeReady(true)));
    } else if (roll < 27) {
        crowdLeave(client, false);
    } else if (roll < 29) {
        crowdLeave(client, true);
    }
    // Otherwise: silent this round.
}

TEST(NetSoak, CrowdBeyondTheCapNeverHarmsTheHostOrAWellBehavedMember) {
    nowMilliseconds = fakeClock;
    fakeNow = 9000000;
    std::string status;
    ASSERT_TRUE(startHost(0, status)) << status;
    int port = hostPort();
    SoakHost host;

    // The well-behaved member joins first.
    int member = rawConnect(port);
    ASSERT_GE(member, 0);
    makeNonBlocking(member);
    ASSERT_TRUE(rawSend(member, frameOf(writeHello("Честный", 0))));
    RawReader memberIn{member};
    std::size_t memberFramesSeen = 0;
    int pings = 0;
    int pongs = 0;
    bool welcomed = false;

    std::mt19937 random(20240607);
    std::vector<CrowdClient> crowd(crowdSize);
    std::size_t mostConnections = 0;
    auto wallStart = std::chrono::steady_clock::now();
    int round = 0;
    for (; round < soakRounds && std::chrono::steady_clock::now() - wallStart < wallLimit; round++) {
        fakeNow += roundMs;
        for (CrowdClient& client : crowd) actRandomly(client, port, random);
        if (welcomed) {
            ASSERT_TRUE(rawSend(member, frameOf(writePing())));
            pings++;
        }
        handleEvents(host, pollNetwork());
        runTimeouts(host);

        mostConnections = std::max(mostConnections, transport.connections.size());
        ASSERT_LE(transport.connections.size(), maxHostConnections);
        for (auto& [id, connection] : transport.connections) {
            ASSERT_LE(queuedSize(connection.in), inBufferLimit);
            ASSERT_LE(queuedSize(connection.out), outBufferLimit);
        }

        readAvailable(memberIn);
        ASSERT_FALSE(memberIn.ended) << "the member lost its connection in round " << round;
        std::vector<Bytes> frames = framesIn(memberIn.received);
        for (; memberFramesSeen < frames.size(); memberFramesSeen++) {
            const Bytes& frame = frames[memberFramesSeen];
            if (frame == Bytes{'W', 1, 0, 0, 0}) {
                welcomed = true;
            } else {
                ASSERT_EQ(frame, writePong()) << "unexpected message to the member";
                pongs++;
            }
        }
        if (round == 100) {
            ASSERT_TRUE(welcomed);
        }
    }
    EXPECT_GE(round, 200) << "the soak ran too few rounds in its time";

    // Every ping gets its pong once the crowd is gone.
    for (CrowdClient& client : crowd)
        if (client.fd >= 0) crowdLeave(client, false);
    auto drainUntil = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (pongs < pings && std::chrono::steady_clock::now() < drainUntil) {
        handleEvents(host, pollNetwork());
        readAvailable(memberIn);
        std::vector<Bytes> frames = framesIn(memberIn.received);
        for (; memberFramesSeen < frames.size(); memberFramesSeen++)
            pongs += frames[memberFramesSeen] == writePong();
    }
    EXPECT_TRUE(welcomed);
    EXPECT_GT(pings, 100);
    EXPECT_EQ(pongs, pings);
    EXPECT_FALSE(memberIn.ended);

    // The crowd really pressed on every limit.
    EXPECT_EQ(mostConnections, maxHostConnections);
    EXPECT_GT(host.admitted, 10);
    EXPECT_GT(host.refused, 10);
    EXPECT_GT(host.closedForCause, 10);

    RecordProperty("rounds", round);
    RecordProperty("admitted", host.admitted);
    RecordProperty("refused", host.refused);
    RecordProperty("closedForCause", host.closedForCause);
    RecordProperty("lastConnectionId", host.lastConnectedId);

    closeRaw(member);
    resetNetwork();
    nowMilliseconds = monotonicMilliseconds;
}

} // namespace
