// Framed TCP transport over real loopback sockets: framing, limits, the
// connection cap and the per-source limit, graceful close, the dual-stack
// listener, connection attempts by address and by name, port reuse and the
// address field.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "net/sockets.h"
#include "net_support.h"

using namespace netsupport;

namespace {

// Each test plays both ends on one thread: raw sockets act as remote peers while the host under
// test makes progress only when the test polls it. Anything a test waits for must therefore happen
// inside a poll loop, and a blocking read on a peer could stall both sides.
class SocketsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The transport reads time through this pointer, so its deadlines depend on fakeNow alone
        // and move only when a test adds to it. Real time spent in sleeps and poll loops cannot
        // make a timeout fire.
        nowMilliseconds = fakeClock;
        fakeNow = 1000000;
        std::string status;
        // Port 0 lets the system pick a free port, so test runs do not collide on a fixed number;
        // hostPort() then tells which one was taken.
        ASSERT_TRUE(startHost(0, status)) << status;
        port = hostPort();
        ASSERT_GT(port, 0);
    }

    void TearDown() override {
        // The transport is shut down while the fake clock is still installed. Only afterwards are
        // the raw peers closed and the real clock put back for tests outside this fixture.
        resetNetwork();
        for (int fd : peers) closeRaw(fd);
        nowMilliseconds = monotonicMilliseconds;
    }

    // A raw peer that the host has accepted; returns its connection id.
    // source n connects from 127.0.0.n.
    int acceptPeer(int& fd, int source = 1) {
        // Source 1 is the loopback's default address, so a plain connect is enough; another source
        // has to be bound to its 127.0.0.n address before connecting.
        fd = source == 1 ? rawConnect(port) : rawConnectFrom(source, port);
        EXPECT_GE(fd, 0);
        peers.push_back(fd);
        // Exactly one event is expected here, so no other connection may have unreported messages
        // or a pending disconnection when a peer is accepted. Otherwise the extra event is
        // consumed here and the size check fails.
        std::vector<NetEvent> events = pollUntil(atLeast(Connected, 1));
        EXPECT_EQ(events.size(), 1u);
        return events.empty() ? -1 : events[0].connectionId;
    }

    // Whether the host closed fd without a word, and reported nothing of it.
    bool closedWithoutEvent(int fd) {
        // The peer is read from inside the poll predicate, so the host gets its turns while the
        // test watches for the end of the stream. Non-blocking mode is needed because a read that
        // waited would keep the host from ever closing the socket.
        RawReader reader{fd};
        makeNonBlocking(fd);
        std::vector<NetEvent> events = pollUntil([&](const std::vector<NetEvent>&) {
            readAvailable(reader);
            return reader.ended;
        });
        // Three things must hold together: the stream ended, no byte came before the end, and the
        // host raised no event during the wait. If pollUntil gives up first, ended is still false
        // and the result is false.
        return reader.ended && reader.received.empty() && events.empty();
    }

    int port = 0;
    // Raw descriptors owned by the fixture and closed in TearDown. A test that closes one itself
    // has to take it out of this list first, or the same number would be closed twice and might by
    // then belong to another socket.
    std::vector<int> peers;
};

TEST_F(SocketsTest, ThreeFramesInOneSegmentGiveThreeMessagesInOrder) {
    int fd;
    int id = acceptPeer(fd);
    // The frames are joined before sending, so the host can receive them in a single read and has
    // to find the boundaries from the length headers rather than from how the bytes arrive.
    Bytes segment;
    for (const char* text : {"Pa", "Kbb", "Rccc"}) {
        Bytes frame = frameOf(textBytes(text));
        segment.insert(segment.end(), frame.begin(), frame.end());
    }
    ASSERT_TRUE(rawSend(fd, segment));
    std::vector<NetEvent> events = pollUntil(atLeast(Message, 3));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].payload, textBytes("Pa"));
    EXPECT_EQ(events[1].payload, textBytes("Kbb"));
    EXPECT_EQ(events[2].payload, textBytes("Rccc"));
    for (const NetEvent& event : events) EXPECT_EQ(event.connectionId, id);
}

TEST_F(SocketsTest, FrameSentByteByByteArrivesOnceWhole) {
    int fd;
    acceptPeer(fd);
    Bytes frame = frameOf(textBytes("Hello, room"));
    // The frame is 4 header bytes plus 11 of text, 15 in all. The loop sends the first 14 with a
    // poll after each, covering both a split header and a split payload, and none of these polls
    // may report anything.
    for (std::size_t i = 0; i + 1 < frame.size(); i++) {
        ASSERT_TRUE(rawSend(fd, Bytes{frame[i]}));
        std::vector<NetEvent> events = pollFor(2);
        EXPECT_TRUE(events.empty()) << "after byte " << i;
    }
    ASSERT_TRUE(rawSend(fd, Bytes{frame.back()}));
    std::vector<NetEvent> events = pollUntil(atLeast(Message, 1));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, textBytes("Hello, room"));
}

TEST_F(SocketsTest, FrameOfLimitIsDeliveredAndOneByteMoreKills) {
    struct Case {
        std::size_t size; // payload length in the frame
        bool delivered;   // the big frame and the one after it arrive
    };
    // 65536 payload bytes are the largest frame accepted; 65537 ends the connection. Both rounds
    // send a small frame directly behind the big one, to show whether the stream is still being
    // cut correctly afterwards.
    for (Case c : {Case{65536, true}, Case{65537, false}}) {
        SCOPED_TRACE(c.size);
        int fd;
        int id = acceptPeer(fd);
        Bytes big(c.size, 0x5A);
        big[0] = 'L';
        Bytes stream = frameOf(big);
        Bytes after = frameOf(textBytes("P"));
        stream.insert(stream.end(), after.begin(), after.end());
        ASSERT_TRUE(rawSend(fd, stream));
        std::vector<NetEvent> events =
            pollUntil(c.delivered ? atLeast(Message, 2) : atLeast(Disconnected, 1));
        if (c.delivered) {
            ASSERT_EQ(events.size(), 2u);
            EXPECT_EQ(events[0].payload, big);
            EXPECT_EQ(events[1].payload, textBytes("P"));
            // The connection must outlive a frame of exactly the limit, not merely deliver it
            // before being closed.
            EXPECT_EQ(transport.connections.count(id), 1u);
        } else {
            // The disconnection is the only event: neither the oversized payload nor the valid
            // frame behind it is reported, because after a refused length the rest of the stream
            // is not read as frames.
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].kind, Disconnected);
            EXPECT_EQ(events[0].connectionId, id);
        }
    }
}

TEST_F(SocketsTest, ThirtyThirdConnectionIsClosedWithoutAnEvent) {
    // Eight sources with four silent connections each fill every place.
    std::vector<int> ids;
    std::vector<int> fds;
    for (int i = 0; i < 32; i++) {
        int fd;
        ids.push_back(acceptPeer(fd, 1 + i / 4));
        fds.push_back(fd);
    }
    // Source 9 has no connection yet, so the per-source limit cannot be what refuses it. Only the
    // cap on the total can.
    int extra = rawConnectFrom(9, port);
    ASSERT_GE(extra, 0);
    peers.push_back(extra);
    EXPECT_TRUE(closedWithoutEvent(extra));
    EXPECT_EQ(transport.connections.size(), 32u);
    std::vector<NetEvent> events;

    // Each peer sends its own index as the second byte, so that the checks below can match
    // payloads to connection ids. It also means that every connection has now spoken and no longer
    // counts against its source.
    for (int i = 0; i < 32; i++) ASSERT_TRUE(rawSend(fds[i], frameOf(Bytes{'P', (std::uint8_t)i})));
    events = pollUntil(atLeast(Message, 32));
    ASSERT_EQ(events.size(), 32u);
    for (int i = 0; i < 32; i++) {
        EXPECT_EQ(events[i].connectionId, ids[i]); // ascending id order
        EXPECT_EQ(events[i].payload, (Bytes{'P', (std::uint8_t)i}));
    }

    // A freed place is taken by a newcomer under a fresh id; its source's
    // connections have all spoken by now.
    closeRaw(fds[5]);
    // Without this, TearDown would close the same descriptor number a second time, after
    // acceptPeer below may already have been given it for the new socket.
    peers.erase(std::find(peers.begin(), peers.end(), fds[5]));
    events = pollUntil(atLeast(Disconnected, 1));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].connectionId, ids[5]);
    int fd;
    int fresh = acceptPeer(fd);
    // The newcomer's id lies above the highest handed out so far, although the place freed
    // belonged to ids[5]. An event that still carries an old id therefore cannot be mistaken for
    // one from the new connection.
    EXPECT_GT(fresh, ids.back());
}

TEST_F(SocketsTest, FloodBeyondTheInLimitWaitsAndArrivesWholeAFewHundredMessagesPerPoll) {
    int fd;
    int id = acceptPeer(fd);
    // Large system buffers on both ends let 516 KiB wait for a single poll.
    int big = 4 << 20;
    // The receive buffer belongs to the host's accepted socket, so it can be enlarged only after
    // acceptPeer has put the connection into the table.
    setIntOption((int)transport.connections.at(id).socket, SOL_SOCKET, SO_RCVBUF, big);
    setIntOption(fd, SOL_SOCKET, SO_SNDBUF, big);
    makeNonBlocking(fd);
    constexpr int frames = 1024;
    std::size_t accepted = 0;
    for (int i = 0; i < frames; i++) {
        // The frame number is split over the first two payload bytes, low byte first. Frame 1000
        // starts with 232 and 3, and the check at the end gets 232 + 3 * 256 = 1000 back.
        Bytes payload(512, (std::uint8_t)i);
        payload[1] = (std::uint8_t)(i >> 8);
        Bytes frame = frameOf(payload);
        long sent = rawSendSome(fd, frame.data(), frame.size());
        // A short write would mean that the system buffers filled up early. The remaining checks
        // need every frame complete and already waiting, so the test stops here instead of
        // retrying.
        ASSERT_EQ(sent, (long)frame.size()) << "frame " << i;
        accepted += frame.size();
    }
    // More must be waiting than the in buffer and one further read can hold together. With less, a
    // single poll could take in everything and the limit would not be exercised.
    ASSERT_GT(accepted, inBufferLimit + receiveChunk);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    // One poll hands over a bounded share and buffers no more than the limit.
    std::vector<NetEvent> events = pollNetwork();
    EXPECT_EQ(countKind(events, Message), (std::size_t)messagesPerPump);
    EXPECT_EQ(countKind(events, Disconnected), 0u);
    EXPECT_LE(queuedSize(transport.connections.at(id).in), inBufferLimit);

    // The rest follows over the next polls, whole and in order.
    std::vector<NetEvent> rest = pollUntil(atLeast(Message, frames - messagesPerPump));
    events.insert(events.end(), rest.begin(), rest.end());
    ASSERT_EQ(countKind(events, Message), (std::size_t)frames);
    EXPECT_EQ(countKind(events, Disconnected), 0u);
    for (int i = 0; i < frames; i++) {
        ASSERT_EQ(events[i].payload.size(), 512u);
        int index = events[i].payload[0] | events[i].payload[1] << 8;
        ASSERT_EQ(index, i);
    }
}

TEST_F(SocketsTest, APeerThatFillsItsBufferAndLeavesHandsOverAFewHundredAPollLikeAnyOther) {
    int fd;
    int id = acceptPeer(fd);
    int honest;
    int honestId = acceptPeer(honest, 2);
    int big = 4 << 20;
    setIntOption((int)transport.connections.at(id).socket, SOL_SOCKET, SO_RCVBUF, big);
    setIntOption(fd, SOL_SOCKET, SO_SNDBUF, big);
    // Exactly an in buffer of empty frames (four zero bytes each), then the end:
    // the host finds the peer gone while the whole buffer still waits.
    const std::size_t floodFrames = inBufferLimit / 4;
    ASSERT_TRUE(rawSend(fd, Bytes(inBufferLimit, 0)));
    closeRaw(fd);
    peers.erase(std::find(peers.begin(), peers.end(), fd));
    // The data and the end of the stream both need to have reached the host before the first poll,
    // so that it meets a peer that has already gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    std::size_t flooded = 0;
    std::size_t honestSent = 0;
    std::size_t honestGot = 0;
    int polls = 0;
    bool ended = false;
    // The loop is bounded by the real clock and by a number of polls, because the fake clock
    // stands still here. A connection that never drains then fails the test instead of hanging it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ended && polls < 2000 && std::chrono::steady_clock::now() < deadline) {
        // The second peer sends one small frame per round while the backlog drains. Its messages
        // are counted apart, to show that the flood neither delays them for good nor gets its
        // neighbour disconnected.
        ASSERT_TRUE(rawSend(honest, frameOf(textBytes("P"))));
        honestSent++;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::vector<NetEvent> events = pollNetwork();
        polls++;
        std::size_t fromFlooder = 0;
        for (const NetEvent& event : events) {
            if (event.connectionId == honestId) {
                ASSERT_EQ(event.kind, Message);
                honestGot++;
            } else if (event.kind == Message) {
                ASSERT_TRUE(event.payload.empty());
                fromFlooder++;
            } else {
                ASSERT_EQ(event.kind, Disconnected);
                ASSERT_EQ(event.connectionId, id);
                ended = true;
            }
        }
        // The bound holds for each poll on its own, including those after the peer has gone.
        // Handing over the whole backlog at the moment the end is noticed would fail here.
        ASSERT_LE(fromFlooder, (std::size_t)messagesPerPump) << "poll " << polls;
        flooded += fromFlooder;
        // Memory stays bounded while the dead connection drains.
        auto entry = transport.connections.find(id);
        if (entry != transport.connections.end()) {
            ASSERT_LE(queuedSize(entry->second.in), inBufferLimit);
            // The storage behind the queue is checked separately from the bytes queued in it,
            // against a looser bound. The queue could otherwise look short while the memory behind
            // it kept growing.
            ASSERT_LE(entry->second.in.storage.size(), 2 * inBufferLimit + sendChunk);
            if (entry->second.dead) {
                ASSERT_EQ(entry->second.socket, invalidSocket); // the system's part is freed at once
            }
        }
        ASSERT_LE(transport.connections.size(), 2u);
    }
    ASSERT_TRUE(ended);
    // Every frame arrived, before the disconnection, at most a pump's worth a poll.
    EXPECT_EQ(flooded, floodFrames);
    // The division rounds down, which makes this a lower bound that holds for any remainder: 1000
    // frames at 300 a pump would need at least 3 polls.
    EXPECT_GE(polls, (int)(floodFrames / messagesPerPump));
    EXPECT_EQ(transport.connections.count(id), 0u);
    // The last small frames may still be on their way when the flood ends. The predicate adds what
    // this run collects to what was counted before, and the comparison below is exact, so a
    // duplicate fails as well.
    std::vector<NetEvent> rest = pollUntil([&](const std::vector<NetEvent>& events) {
        return honestGot + countKind(events, Message) >= honestSent;
    });
    EXPECT_EQ(honestGot + countKind(rest, Message), honestSent);
    EXPECT_EQ(transport.connections.count(honestId), 1u);
}

TEST_F(SocketsTest, AtMostFourSilentConnectionsFromOneSourceAndOthersStillGetIn) {
    std::vector<int> fds(waitingPerSource);
    std::vector<int> ids;
    for (int& fd : fds) ids.push_back(acceptPeer(fd));
    // A fifth from the same address is closed at once, and nothing is reported.
    int fifth = rawConnect(port);
    ASSERT_GE(fifth, 0);
    peers.push_back(fifth);
    EXPECT_TRUE(closedWithoutEvent(fifth));
    // The refused connection must not stay in the table either, where it would use up one of the
    // places all sources share.
    EXPECT_EQ(transport.connections.size(), waitingPerSource);

    // Another address is not held up by them.
    int other;
    int otherId = acceptPeer(other, 2);
    EXPECT_EQ(connectionPeerText(otherId), "127.0.0.2");
    EXPECT_EQ(connectionPeerText(ids[0]), "127.0.0.1");

    // A connection that has spoken, or is being closed, waits no longer.
    ASSERT_TRUE(rawSend(fds[0], frameOf(textBytes("Hhi"))));
    ASSERT_EQ(countKind(pollUntil(atLeast(Message, 1)), Message), 1u);
    // The peer stays open and the fake clock stands still, so this connection remains in the
    // table, half-closed and without a Disconnected event. It therefore cannot disturb the single
    // event acceptPeer expects below.
    closeConnection(ids[1]);
    // Of the four first connections one has spoken and one is closing, so two still wait. Two more
    // bring the source back to four, and the next attempt after the loop must be refused again.
    for (int i = 0; i < 2; i++) {
        int fd;
        acceptPeer(fd);
    }
    int seventh = rawConnect(port);
    ASSERT_GE(seventh, 0);
    peers.push_back(seventh);
    EXPECT_TRUE(closedWithoutEvent(seventh));
}

TEST_F(SocketsTest, DroppedConnectionIsClosedAtOnceAndReportedInTheNextPoll) {
    int fd;
    int id = acceptPeer(fd);
    ASSERT_TRUE(rawSend(fd, frameOf(textBytes("Pnever"))));
    // The frame should already be waiting at the host when the connection is dropped. The test can
    // then tell that received data is discarded, and not just that it came too late.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sendTo(id, textBytes("Wlost"));
    // Dropping discards both directions: the frame the peer sent is not reported and the one
    // queued a line earlier is not sent. closeConnection differs in that it still flushes what was
    // queued before it.
    dropConnection(id);
    RawReader reader{fd};
    makeNonBlocking(fd);
    std::vector<NetEvent> events = pollNetwork();
    ASSERT_EQ(events.size(), 1u); // nothing it sent or was sent
    EXPECT_EQ(events[0].kind, Disconnected);
    EXPECT_EQ(events[0].connectionId, id);
    EXPECT_EQ(transport.connections.count(id), 0u);
    // More polls give the end of the stream time to reach the peer. The events of this run are
    // ignored, as the one disconnection has already been checked.
    pollUntil([&](const std::vector<NetEvent>&) {
        readAvailable(reader);
        return reader.ended;
    });
    EXPECT_TRUE(reader.ended);
    EXPECT_TRUE(reader.received.empty());
}

TEST_F(SocketsTest, TheHostTakesIpv4AndIpv6PeersOnOnePort) {
    if (!hasIpv6Loopback())
        GTEST_SKIP() << "this system has no IPv6 loopback; the host listens on IPv4 alone";
    EXPECT_EQ(transport.listenFamily, Ipv6Family);
    int v4;
    int id4 = acceptPeer(v4);
    // acceptPeer connects over IPv4 only, so the IPv6 peer is connected by hand and its Connected
    // event collected separately.
    int v6 = rawConnect6(port);
    ASSERT_GE(v6, 0);
    peers.push_back(v6);
    std::vector<NetEvent> connected = pollUntil(atLeast(Connected, 1));
    ASSERT_EQ(connected.size(), 1u);
    int id6 = connected[0].connectionId;
    // An IPv4 peer shows as IPv4, not as ::ffff:127.0.0.1.
    EXPECT_EQ(connectionPeerText(id4), "127.0.0.1");
    EXPECT_EQ(connectionPeerText(id6), "::1");
    // The listener is an IPv6 socket, yet the stored address is already of the IPv4 family. The
    // conversion thus happens when the peer is recorded, not only when its address is turned into
    // text.
    EXPECT_EQ(transport.connections.at(id4).peer.family, Ipv4Family);

    ASSERT_TRUE(rawSend(v4, frameOf(textBytes("Pfour"))));
    ASSERT_TRUE(rawSend(v6, frameOf(textBytes("Psix"))));
    std::vector<NetEvent> events = pollUntil(atLeast(Message, 2));
    ASSERT_EQ(events.size(), 2u);
    // The two messages come from different connections, and no order between them is assumed. Each
    // payload is matched by the id it arrived under.
    for (const NetEvent& event : events)
        EXPECT_EQ(event.payload, textBytes(event.connectionId == id4 ? "Pfour" : "Psix"));
    sendTo(id4, textBytes("W4"));
    sendTo(id6, textBytes("W6"));
    RawReader four{v4};
    RawReader six{v6};
    makeNonBlocking(v4);
    makeNonBlocking(v6);
    pollUntil([&](const std::vector<NetEvent>&) {
        readAvailable(four);
        readAvailable(six);
        // Each reply takes 6 bytes on the wire: a 4-byte length and 2 bytes of text.
        return four.received.size() >= 6 && six.received.size() >= 6;
    });
    EXPECT_EQ(framesIn(four.received), std::vector<Bytes>{textBytes("W4")});
    EXPECT_EQ(framesIn(six.received), std::vector<Bytes>{textBytes("W6")});
}

// Reports failure the way a system without IPv6 would, which sends startHost down its IPv4 path
// even on a machine that has IPv6.
SocketHandle noIpv6Socket() {
    return invalidSocket;
}

TEST_F(SocketsTest, WithoutIpv6TheHostListensOnIpv4AsBefore) {
    SocketHandle (*systemIpv6)() = openIpv6Listener;
    openIpv6Listener = noIpv6Socket;
    std::string status;
    bool started = startHost(0, status);
    // The real opener is put back before the assertion, because a failed ASSERT leaves the test at
    // once and later tests would keep running with the replacement.
    openIpv6Listener = systemIpv6;
    ASSERT_TRUE(started) << status;
    EXPECT_EQ(transport.listenFamily, Ipv4Family);
    // The fixture had already started a host on another port. acceptPeer connects to this member,
    // so it has to follow the new listener.
    port = hostPort();
    int fd;
    int id = acceptPeer(fd);
    EXPECT_EQ(connectionPeerText(id), "127.0.0.1");
    ASSERT_TRUE(rawSend(fd, frameOf(textBytes("Pv4"))));
    std::vector<NetEvent> events = pollUntil(atLeast(Message, 1));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, textBytes("Pv4"));
    if (hasIpv6Loopback()) {
        EXPECT_EQ(rawConnect6(port), -1) << "nothing listens on [::1]";
    }
}

TEST_F(SocketsTest, ReaderThatNeverReadsDiesPastTheOutLimit) {
    int fd;
    int id = acceptPeer(fd);
    Bytes payload(65536, 'x');
    // NOTE: far more than the system's own buffers can hold, so what stays
    // queued after the first pump is still above 8 MiB.
    for (int i = 0; i < 400; i++) sendTo(id, payload);
    // The frame that would cross the limit is refused, so memory stays bounded.
    EXPECT_LE(queuedSize(transport.connections.at(id).out), outBufferLimit);
    // One poll must be enough to end the connection and report it. A peer that does not read gets
    // no further time once it is past the limit.
    std::vector<NetEvent> events = pollNetwork();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Disconnected);
    EXPECT_EQ(transport.connections.count(id), 0u);
}

TEST_F(SocketsTest, SlowReaderBelowTheOutLimitGetsEverything) {
    int fd;
    int id = acceptPeer(fd);
    Bytes payload(65536, 'y');
    for (int i = 0; i < 64; i++) sendTo(id, payload); // 4 MiB
    // Nobody has read yet, so the polls can move only what the system buffers hold. Being slow
    // while under the limit must not raise an event or cost the peer its connection.
    EXPECT_TRUE(pollFor(20).empty());
    RawReader reader{fd};
    makeNonBlocking(fd);
    // 64 frames of 65536 + 4 bytes make 4194560. The raw byte count is compared as well as the
    // number of frames, so stray bytes behind the last frame would be noticed.
    std::size_t expected = 64 * (payload.size() + 4);
    std::vector<NetEvent> events = pollUntil([&](const std::vector<NetEvent>&) {
        readAvailable(reader);
        return reader.received.size() >= expected;
    });
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(reader.received.size(), expected);
    EXPECT_EQ(framesIn(reader.received).size(), 64u);
}

TEST_F(SocketsTest, PeerVanishingMidFrameGivesOnlyTheDisconnection) {
    int fd;
    int id = acceptPeer(fd);
    Bytes frame = frameOf(Bytes(100, 'K'));
    // The whole frame would be 104 bytes. The cut leaves the 4-byte length, which promises 100,
    // and 46 bytes of payload, so the host holds an incomplete frame when the stream ends.
    frame.resize(50);
    ASSERT_TRUE(rawSend(fd, frame));
    closeRaw(fd);
    peers.clear();
    std::vector<NetEvent> events = pollUntil(atLeast(Disconnected, 1));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Disconnected);
    EXPECT_EQ(events[0].connectionId, id);
}

TEST_F(SocketsTest, EventsOfOnePollComeInOrderOfOccurrence) {
    int fd = rawConnect(port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(rawSend(fd, frameOf(textBytes("Hbye"))));
    closeRaw(fd);
    // The peer has connected, spoken and left before the host polls even once; the system
    // completes the handshake without an accept. One pollNetwork call then has to report the whole
    // life of the connection in the right order.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<NetEvent> events = pollNetwork();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, Connected);
    EXPECT_EQ(events[1].kind, Message);
    EXPECT_EQ(events[1].payload, textBytes("Hbye"));
    EXPECT_EQ(events[2].kind, Disconnected);
    EXPECT_EQ(events[0].connectionId, events[2].connectionId);
}

TEST_F(SocketsTest, GracefulCloseFlushesHalfClosesAndIgnoresIncoming) {
    int fd;
    int id = acceptPeer(fd);
    sendTo(id, textBytes("Ereason"));
    closeConnection(id);
    // Queued after closeConnection, so it must be ignored, while the frame queued before it still
    // goes out. The byte count below, 4 + 7, leaves no room for even a part of this one.
    sendTo(id, textBytes("Wlate")); // nothing more may be queued
    RawReader reader{fd};
    makeNonBlocking(fd);
    std::vector<NetEvent> events = pollUntil([&](const std::vector<NetEvent>&) {
        readAvailable(reader);
        return reader.ended;
    });
    EXPECT_TRUE(events.empty());
    ASSERT_TRUE(reader.ended);
    ASSERT_EQ(framesIn(reader.received), std::vector<Bytes>{textBytes("Ereason")});
    EXPECT_EQ(reader.received.size(), 4u + 7u);

    // The half-closed peer still talks; the host reports none of it.
    ASSERT_TRUE(rawSend(fd, frameOf(textBytes("Pafter"))));
    EXPECT_TRUE(pollFor(20).empty());
    closeRaw(fd);
    peers.clear();
    events = pollUntil(atLeast(Disconnected, 1));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Disconnected);
    EXPECT_EQ(events[0].connectionId, id);
}

TEST_F(SocketsTest, ClosingConnectionIsDroppedThreeSecondsAfterTheHalfClose) {
    int fd;
    int id = acceptPeer(fd);
    closeConnection(id);
    EXPECT_TRUE(pollNetwork().empty()); // flushed, half-closed, deadline set
    ASSERT_EQ(transport.connections.at(id).closeDeadline, fakeNow + 3000);
    // The comparison is strict: with the close at 1000000 the deadline is 1003000, the connection
    // is still there at exactly that time, and the poll at 1003001 drops it.
    fakeNow += 3000;
    EXPECT_TRUE(pollNetwork().empty());
    fakeNow += 1;
    std::vector<NetEvent> events = pollNetwork();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Disconnected);
    EXPECT_EQ(events[0].connectionId, id);
}

TEST_F(SocketsTest, ClosingConnectionToAPeerThatNeverReadsEndsThreeSecondsAfterTheClose) {
    int fd;
    int id = acceptPeer(fd);
    // Small buffers on both ends, so that most of what is queued cannot leave.
    int small = 4096;
    setIntOption((int)transport.connections.at(id).socket, SOL_SOCKET, SO_SNDBUF, small);
    setIntOption(fd, SOL_SOCKET, SO_RCVBUF, small);
    // 32 payloads of 65536 bytes are 2 MiB against buffers asked to be 4096 bytes. The out queue
    // therefore cannot empty, and the half-close that normally follows the flush is never reached.
    for (int i = 0; i < 32; i++) sendTo(id, Bytes(65536, 'z'));
    EXPECT_TRUE(pollFor(20).empty());
    ASSERT_GT(queuedSize(transport.connections.at(id).out), 0u);
    closeConnection(id);
    fakeNow += 2000;
    // The first close at 1000000 sets the end at 1003000. If this second call at 1002000 restarted
    // the wait, the connection would last until 1005000 and the final poll at 1003001 would find
    // it alive.
    closeConnection(id); // asking again does not move the deadline
    EXPECT_TRUE(pollFor(20).empty());
    fakeNow += 1000;
    EXPECT_TRUE(pollNetwork().empty());
    ASSERT_GT(queuedSize(transport.connections.at(id).out), 0u) << "the peer read after all";
    fakeNow += 1;
    std::vector<NetEvent> events = pollNetwork();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, Disconnected);
    EXPECT_EQ(events[0].connectionId, id);
}

TEST_F(SocketsTest, SendingToAPeerThatLeftNeverRaisesABrokenPipe) {
    // A peer gone with a FIN answers the next data with a reset; a second send
    // then fails with a broken pipe, which must not end the process.
    for (bool abortive : {false, true}) {
        SCOPED_TRACE(abortive);
        int fd;
        int other;
        int id = acceptPeer(fd);
        // Both connections come from the same address. The bystander of the first round stays
        // open, so the second round has three silent ones at most, still within the per-source
        // limit.
        int otherId = acceptPeer(other);
        if (abortive)
            abortiveClose(fd);
        else
            closeRaw(fd);
        peers.erase(std::find(peers.begin(), peers.end(), fd));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Several large frames are queued so that data is still left to send after the peer's
        // system has answered with a reset. It is that later send which runs into the broken pipe.
        for (int i = 0; i < 8; i++) sendTo(id, Bytes(60000, 'T'));
        std::vector<NetEvent> events = pollUntil(atLeast(Disconnected, 1));
        ASSERT_EQ(countKind(events, Disconnected), 1u);
        EXPECT_EQ(events.back().connectionId, id);
        EXPECT_EQ(transport.connections.count(otherId), 1u);
    }
}

TEST_F(SocketsTest, SecondListenerOnTheHostPortIsRefused) {
    // Even a socket that asks for address reuse must not share a live port.
    for (std::uint32_t address : {htonl(INADDR_ANY), htonl(INADDR_LOOPBACK)}) {
        int fd = rawSocket();
        setIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
        sockaddr_in bound = loopback(port);
        bound.sin_addr.s_addr = address;
        // The port counts as taken only if both calls succeed. A system may let the bind through
        // and refuse at listen, and that is a refusal too.
        bool taken = bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) == 0 && listen(fd, 1) == 0;
        closeRaw(fd);
        EXPECT_FALSE(taken);
    }
    if (transport.listenFamily != Ipv6Family) return;
    // Nor on IPv6, any address or the loopback.
    for (bool any : {true, false}) {
        int fd = rawSocket6();
        setIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
        sockaddr_in6 bound = loopback6(port);
        // An all-zero IPv6 address is the wildcard ::, so this turns the loopback address into any
        // address while keeping the port.
        if (any) std::memset(&bound.sin6_addr, 0, sizeof bound.sin6_addr);
        bool taken = bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) == 0 && listen(fd, 1) == 0;
        closeRaw(fd);
        EXPECT_FALSE(taken) << (any ? "[::]" : "[::1]");
    }
}

TEST_F(SocketsTest, HostOnAPortInUseFailsWithTheMessage) {
    // The fixture's own host is stopped first, so that the failure below comes from the foreign
    // listener and the check for an unset listenSocket is not affected by an earlier start.
    resetNetwork();
    int other = rawSocket();
    sockaddr_in bound = loopback(0);
    bound.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
    ASSERT_EQ(listen(other, 1), 0);
    int taken = localPort(other);
    std::string status;
    EXPECT_FALSE(startHost(taken, status));
    EXPECT_EQ(status, "Порт " + std::to_string(taken) + " уже занят (сервер уже запущен?)");
    EXPECT_EQ(transport.listenSocket, invalidSocket);
    closeRaw(other);
}

// A quiet connection is not readable, whatever the wait; a byte or the
// peer's close makes it so.
TEST(WaitReadable, DataOrAnEndMakeASocketReadableAndSilenceDoesNot) {
    ASSERT_TRUE(startSocketLibrary());
    int listener = rawSocket();
    sockaddr_in address = loopback(0);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    int peer = rawConnect(localPort(listener));
    ASSERT_GE(peer, 0);
    // A listening socket becomes readable when a connection is waiting to be accepted, so the same
    // wait serves for listeners and for data.
    ASSERT_TRUE(waitReadable((SocketHandle)listener, 5000)) << "the connection waits to be accepted";
    int accepted = (int)accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    SocketHandle socket = (SocketHandle)accepted;

    EXPECT_FALSE(waitReadable(socket, 0));
    // A negative wait has to return at once, like zero. The system's poll call reads a negative
    // timeout as waiting forever, so passing the value on unchanged would hang here.
    EXPECT_FALSE(waitReadable(socket, -5));
    EXPECT_FALSE(waitReadable(socket, 20));
    ASSERT_TRUE(rawSend(peer, Bytes{7}));
    EXPECT_TRUE(waitReadable(socket, 5000));
    std::uint8_t byte = 0;
    std::size_t got = 0;
    EXPECT_EQ(receiveSome(socket, &byte, 1, got), IoDone);
    EXPECT_EQ(byte, 7);
    EXPECT_FALSE(waitReadable(socket, 0)) << "read empty again";
    closeRaw(peer);
    // The end of the stream counts as readable although no byte follows: a read would return at
    // once. A caller thus learns of a close by reading, not by waiting longer.
    EXPECT_TRUE(waitReadable(socket, 5000)) << "the peer's close";
    closeRaw(accepted);
    closeRaw(listener);
}

TEST(PortMessage, GamePortStandsBetweenTheTwoPieces) {
    EXPECT_EQ(portInUseMessage(7778), "Порт 7778 уже занят (сервер уже запущен?)");
}

TEST_F(SocketsTest, HostReopensItsPortRightAfterClosingAConnectedRoom) {
    int fd;
    int id = acceptPeer(fd);
    sendTo(id, textBytes("W1"));
    RawReader reader{fd};
    makeNonBlocking(fd);
    // A reply is seen all the way through before the host stops, 6 bytes with the header, so the
    // connection is known to be established and in use when the host closes it.
    pollUntil([&](const std::vector<NetEvent>&) {
        readAvailable(reader);
        return reader.received.size() >= 6;
    });
    resetNetwork(); // the host closes first, so its side lingers on the port
    std::string status;
    // The same explicit port is asked for again, not port 0. Remains of the old connection may
    // still occupy the port for a while, and the listener has to open in spite of them.
    EXPECT_TRUE(startHost(port, status)) << status;
    EXPECT_EQ(hostPort(), port);
}

// ---------------------------------------------------------------------------
// Client side
// ---------------------------------------------------------------------------

class ClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        nowMilliseconds = fakeClock;
        fakeNow = 5000000;
        // The listener is bound, which reserves a port, but does not listen yet. Each test chooses
        // what the client meets: calling listen accepts connections, leaving it out refuses them,
        // and a full queue makes them hang.
        listener = rawSocket();
        sockaddr_in bound = loopback(0);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
        port = localPort(listener);
    }

    void TearDown() override {
        resetNetwork();
        for (int fd : fds) closeRaw(fd);
        closeRaw(listener);
        nowMilliseconds = monotonicMilliseconds;
    }

    // pollConnect gives 0 while the attempt is under way, 1 once connected and -1 after a failure.
    // The wait is limited by the real clock because the fake one does not advance, so a result of
    // 0 means the three seconds ran out.
    int waitForConnect() {
        int state = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while ((state = pollConnect()) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return state;
    }

    int listener = -1;
    int port = 0;
    std::vector<int> fds;
};

TEST_F(ClientTest, TalksToTheHostAndReportsItsEnd) {
    ASSERT_EQ(listen(listener, 4), 0);
    std::string status;
    ASSERT_TRUE(connectTo("127.0.0.1", port, status)) << status;
    sendToHost(textBytes("Hhello")); // queued before the connection is up
    ASSERT_EQ(waitForConnect(), 1);
    // The system completes the handshake as soon as the socket listens, so the client can be
    // connected before this accept. On the same thread, waiting in accept first would leave the
    // client without its polls.
    int host = (int)accept(listener, nullptr, nullptr);
    ASSERT_GE(host, 0);
    fds.push_back(host);
    makeNonBlocking(host);
    RawReader reader{host};
    pollUntil([&](const std::vector<NetEvent>&) {
        readAvailable(reader);
        return reader.received.size() >= 10;
    });
    EXPECT_EQ(framesIn(reader.received), std::vector<Bytes>{textBytes("Hhello")});

    Bytes welcome = {'W', 3, 0, 0, 0};
    ASSERT_TRUE(rawSend(host, frameOf(welcome)));
    ASSERT_TRUE(rawSend(host, frameOf(textBytes("p"))));
    // The close follows straight behind two frames that the client has not read yet. Both must
    // still be delivered, and only then the disconnection.
    closeRaw(host);
    fds.clear();
    std::vector<NetEvent> events = pollUntil(atLeast(Disconnected, 1));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, Message);
    EXPECT_EQ(events[0].payload, welcome);
    EXPECT_EQ(events[1].payload, textBytes("p"));
    EXPECT_EQ(events[2].kind, Disconnected);
    // The client has a single connection, to its host, and its events carry id 0.
    for (const NetEvent& event : events) EXPECT_EQ(event.connectionId, 0);
    EXPECT_EQ(pollConnect(), -1);
    EXPECT_FALSE(transport.clientActive);
}

TEST_F(ClientTest, PortWithoutListenerFails) {
    // The socket is bound but never listens, so the port refuses connections.
    std::string status;
    // A refusal on the loopback may be known as soon as connect returns or only at a later poll.
    // Both are correct, and the test accepts either, with the status text set only in the first
    // case.
    if (connectTo("127.0.0.1", port, status)) {
        EXPECT_EQ(waitForConnect(), -1);
    } else {
        EXPECT_EQ(status, "Не удалось подключиться");
    }
}

TEST_F(ClientTest, HostThatNeverAnswersTimesOutAfterSixSeconds) {
    // A listener that never accepts and has a full queue lets new connection
    // attempts hang: the system drops their handshakes.
    ASSERT_EQ(listen(listener, 0), 0);
    // These attempts use up the room in the listener's queue and are never accepted. They are
    // non-blocking, because the later ones would otherwise wait in connect themselves.
    for (int i = 0; i < 3; i++) {
        int fd = rawSocket();
        makeNonBlocking(fd);
        sockaddr_in address = loopback(port);
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fds.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string status;
    ASSERT_TRUE(connectTo("127.0.0.1", port, status)) << status;
    // Real time passes here, but the fake clock stands still, so the attempt must stay open. The
    // timeout is strict: it is still pending after 6000 ms and fails at 6001, and the second -1
    // shows that the failure is lasting.
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ(pollConnect(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    fakeNow += 6000;
    EXPECT_EQ(pollConnect(), 0);
    fakeNow += 1;
    EXPECT_EQ(pollConnect(), -1);
    EXPECT_EQ(pollConnect(), -1);
}

// ---------------------------------------------------------------------------
// Connecting by name
// ---------------------------------------------------------------------------

// A scripted resolver for the lookup worker: it answers with answer, but
// only once the gate is open (or after ten seconds, so a failing test never
// leaves a worker behind for long).
struct ScriptedLookups {
    // Guards the fields below, which the test thread and the lookup workers share. Tests that
    // write answer directly do so before the lookup that is going to read it starts.
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    int calls = 0;                   // lookups that reached the resolver
    std::vector<NetEndpoint> answer; // what every lookup returns
    std::string lastHost;            // the name of the last lookup
};
// A global, because the resolver is called with only a host and a port and has no other way to
// reach its script.
ScriptedLookups scripted;

std::vector<NetEndpoint> scriptedLookup(const std::string& host, int) {
    std::unique_lock<std::mutex> lock(scripted.mutex);
    // The call is counted before the wait, so lookupCalls() also sees workers that are stuck at
    // the gate. The wait releases the mutex, which lets several workers be held here at the same
    // time.
    scripted.calls++;
    scripted.lastHost = host;
    scripted.changed.notify_all();
    scripted.changed.wait_for(lock, std::chrono::seconds(10), [] { return scripted.open; });
    return scripted.answer;
}

void openGate(bool open) {
    std::lock_guard<std::mutex> lock(scripted.mutex);
    scripted.open = open;
    scripted.changed.notify_all();
}

int lookupCalls() {
    std::lock_guard<std::mutex> lock(scripted.mutex);
    return scripted.calls;
}

// For addresses written in the tests themselves: text that is not numeric fails the running test,
// but the endpoint is returned all the same.
NetEndpoint endpointOf(const char* text, int port) {
    NetEndpoint endpoint;
    EXPECT_TRUE(numericEndpoint(text, port, endpoint)) << text;
    return endpoint;
}

// Waits (bounded) until every lookup worker has returned.
bool lookupsDone() {
    // Twelve seconds is longer than the ten a scripted lookup may wait at a closed gate, so even a
    // worker nobody released has time to return before this gives up.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(12);
    while (runningLookups() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return runningLookups() == 0;
}

class NameTest : public ClientTest {
  protected:
    void SetUp() override {
        ClientTest::SetUp();
        ASSERT_EQ(listen(listener, 4), 0);
        {
            std::lock_guard<std::mutex> lock(scripted.mutex);
            scripted.open = true;
            scripted.calls = 0;
            scripted.answer.clear();
        }
        // Installed only after the script has been reset, so that no lookup can see the answer or
        // the closed gate of an earlier test.
        lookUpHost = scriptedLookup;
    }
    void TearDown() override {
        // The order matters: the gate opens so that waiting workers can return, and they are
        // waited for before the real resolver comes back. A worker left over would count against
        // the cap in the next test and could change its call count.
        openGate(true);
        EXPECT_TRUE(lookupsDone());
        lookUpHost = lookUpEndpoints;
        ClientTest::TearDown();
    }
};

TEST_F(NameTest, ANameIsLookedUpOffTheFrameAndItsAddressesAreTriedInTurn) {
    // The first address refuses (nothing listens on it), the second is the host.
    int closedPort = 0;
    {
        // The system picks a free port, and closing the socket again leaves nothing listening on
        // it. A connection to that number is then refused quickly instead of timing out.
        int probe = rawSocket();
        sockaddr_in address = loopback(0);
        bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
        closedPort = localPort(probe);
        closeRaw(probe);
    }
    scripted.answer = {endpointOf("127.0.0.1", closedPort), endpointOf("127.0.0.1", port)};
    openGate(false);
    std::string status;
    ASSERT_TRUE(connectTo("rooms.example.org", port, status)) << status;
    // The frame never waits for the name: the attempt is under way, nothing more.
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ(pollConnect(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(transport.clientActive);
    // No socket exists while the name is being looked up, since the address family is not known
    // yet. clientActive alone marks the attempt as running.
    EXPECT_EQ(transport.client.socket, invalidSocket);
    openGate(true);
    // Reaching 1 takes three steps over several polls: the answer is picked up, the first address
    // is refused, and the second is tried within the same attempt.
    ASSERT_EQ(waitForConnect(), 1);
    EXPECT_FALSE(connectHostNotFound());
    EXPECT_EQ(scripted.lastHost, "rooms.example.org");
    int host = (int)accept(listener, nullptr, nullptr);
    ASSERT_GE(host, 0);
    fds.push_back(host);
}

TEST_F(NameTest, ANameWithoutAddressesIsNotFound) {
    std::string status;
    ASSERT_TRUE(connectTo("nowhere.example.org", port, status)) << status;
    EXPECT_EQ(waitForConnect(), -1);
    EXPECT_TRUE(connectHostNotFound());
    // Another attempt starts afresh.
    scripted.answer = {endpointOf("127.0.0.1", port)};
    ASSERT_TRUE(connectTo("room.example.org", port, status)) << status;
    // The flag from the failed attempt has to be cleared by connectTo itself. It is checked before
    // any poll, when the new lookup has not yet had an effect.
    EXPECT_FALSE(connectHostNotFound());
    EXPECT_EQ(waitForConnect(), 1);
}

TEST_F(NameTest, ALookupThatHangsIsGivenUpAfterFiveSeconds) {
    scripted.answer = {endpointOf("127.0.0.1", port)};
    openGate(false);
    std::string status;
    ASSERT_TRUE(connectTo("slow.example.org", port, status)) << status;
    EXPECT_EQ(pollConnect(), 0);
    // At exactly the limit the lookup is still waited for; one millisecond later it is given up. A
    // timeout is reported as a name not found, just like an empty answer.
    fakeNow += lookupTimeoutMilliseconds;
    EXPECT_EQ(pollConnect(), 0);
    fakeNow += 1;
    EXPECT_EQ(pollConnect(), -1);
    EXPECT_TRUE(connectHostNotFound());
    // Its late answer changes nothing.
    openGate(true);
    // The late answer holds an address with a working listener behind it. Were it still used, a
    // socket would appear below, so this shows that a result is ignored once its attempt is over.
    ASSERT_TRUE(lookupsDone());
    EXPECT_EQ(pollConnect(), -1);
    EXPECT_EQ(transport.client.socket, invalidSocket);
}

TEST_F(NameTest, AbandonedLookupsAreCappedAndTheNextWaitsForItsTurn) {
    scripted.answer = {endpointOf("127.0.0.1", port)};
    openGate(false);
    std::string status;
    // Each new attempt (or a cancel) abandons the one before, whose worker
    // stays inside the resolver.
    for (int i = 0; i < lookupsAtOnce + 1; i++)
        ASSERT_TRUE(connectTo("stuck" + std::to_string(i) + ".example.org", port, status));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Workers start on threads of their own, so the test waits until the allowed number have
    // entered the resolver. Only then do the polls below prove that one more is being held back.
    while (lookupCalls() < lookupsAtOnce && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int i = 0; i < 20; i++) EXPECT_EQ(pollConnect(), 0);
    // The waiting attempt is not counted as a running lookup, and it stays pending at 0 instead of
    // failing because the cap is reached.
    EXPECT_EQ(runningLookups(), lookupsAtOnce);
    EXPECT_EQ(lookupCalls(), lookupsAtOnce) << "the last attempt's lookup started beyond the cap";
    openGate(true);
    // Opening the gate lets the abandoned workers return, which frees a place for the last name.
    // The call count rises by exactly one, and the connection comes from that attempt's own
    // lookup.
    EXPECT_EQ(waitForConnect(), 1);
    EXPECT_EQ(lookupCalls(), lookupsAtOnce + 1);
    EXPECT_EQ(scripted.lastHost, "stuck4.example.org");

    // Cancelling while a lookup runs leaves nothing behind once it returns.
    openGate(false);
    ASSERT_TRUE(connectTo("cancelled.example.org", port, status));
    // Resetting while the worker is inside the resolver must not wait for it. Afterwards
    // pollConnect gives -1 because no attempt exists, and connectHostNotFound stays false because
    // a cancelled lookup says nothing about the name.
    resetNetwork();
    openGate(true);
    ASSERT_TRUE(lookupsDone());
    EXPECT_FALSE(transport.clientActive);
    EXPECT_EQ(pollConnect(), -1);
    EXPECT_FALSE(connectHostNotFound());
}

TEST_F(NameTest, WhatCannotBeAnAddressOrANameFailsAtOnce) {
    // These are refused by their form alone: a dotted number out of range, broken IPv6 text,
    // characters no name may hold, nothing at all, and dots without labels. The last is refused
    // because connectTo takes the port as a separate argument.
    for (const char* host : {"192.168.1.256", "zz::1", "bad host", "a/b", "", "...", "10.0.0.1:80"}) {
        SCOPED_TRACE(host);
        std::string status;
        EXPECT_FALSE(connectTo(host, port, status));
        EXPECT_EQ(status, badAddressText);
        EXPECT_FALSE(transport.clientActive);
    }
    // None of the texts reached the resolver, so a typing mistake costs neither a lookup nor a
    // wait.
    EXPECT_EQ(lookupCalls(), 0);
}

std::vector<NetEndpoint> neverAnswers(const std::string&, int) {
    // Twice the 15 seconds the exit test allows, so a program that waited for this worker would
    // clearly exceed the bound.
    std::this_thread::sleep_for(std::chrono::seconds(30));
    return {};
}

TEST(NameLookupExit, TheProgramEndsAtOnceWhileALookupStillWaits) {
    // The threadsafe style runs the test program anew for the child instead of continuing from a
    // bare fork, which matters here because the statement starts a thread. Exit codes 2 and 3 tell
    // which step went wrong in the child, and only 0 passes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
            lookUpHost = neverAnswers;
            std::string status;
            if (!connectTo("stuck.example.org", 7778, status)) std::exit(2);
            if (pollConnect() != 0 || runningLookups() != 1) std::exit(3);
            shutdownNetwork();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The worker sleeps 30 s; nothing waited for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

// The system's own resolver, for what needs no network: numeric addresses
// and localhost (answered from the hosts file).
TEST(SystemLookup, NumericAddressesAndLocalhostResolveWithoutTheNetwork) {
    ASSERT_TRUE(startSocketLibrary());
    struct Case {
        const char* text;
        int family;        // NoFamily: not numeric
        const char* shown; // endpointText of the result
    };
    const Case cases[] = {
        {"127.0.0.1", Ipv4Family, "127.0.0.1"},
        {"::1", Ipv6Family, "::1"},
        {"2001:DB8:0:0::1", Ipv6Family, "2001:db8::1"},
        {"::ffff:192.0.2.7", Ipv4Family, "192.0.2.7"}, // mapped: the IPv4 address it stands for
        {"1.2.3.256", NoFamily, ""},
        {"localhost", NoFamily, ""},
        {"", NoFamily, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NetEndpoint endpoint;
        bool numeric = numericEndpoint(c.text, 7779, endpoint);
        EXPECT_EQ(numeric, c.family != NoFamily);
        // A text that is not numeric leaves nothing to compare. For localhost this only means that
        // it is a name, and the lookup below does resolve it.
        if (!numeric) continue;
        EXPECT_EQ(endpoint.family, c.family);
        EXPECT_EQ(endpoint.port, 7779);
        EXPECT_EQ(endpointText(endpoint), c.shown);
    }
    std::vector<NetEndpoint> local = lookUpEndpoints("localhost", 7778);
    ASSERT_FALSE(local.empty());
    for (const NetEndpoint& endpoint : local) {
        std::string text = endpointText(endpoint);
        // The system decides whether localhost gives IPv6, IPv4 or both, and which 127.x address
        // it names. Only addresses outside the loopback are wrong, and each one must carry the
        // requested port.
        EXPECT_TRUE(text == "::1" || text.rfind("127.", 0) == 0) << text;
        EXPECT_EQ(endpoint.port, 7778);
    }
    std::vector<NetEndpoint> numeric = lookUpEndpoints("127.0.0.1", 7778);
    // One numeric address must give one entry. A resolver asked without a socket type may repeat
    // an address for each type, and each repeat would be tried again.
    ASSERT_EQ(numeric.size(), 1u);
    EXPECT_EQ(endpointText(numeric[0]), "127.0.0.1");
}

TEST_F(ClientTest, ConnectsByLocalhostWhicheverFamilyItNamesFirst) {
    // An IPv4-only host: a ::1 that localhost may name first is refused, and
    // the attempt goes on to 127.0.0.1.
    ASSERT_EQ(listen(listener, 4), 0);
    std::string status;
    ASSERT_TRUE(connectTo("localhost", port, status)) << status;
    EXPECT_EQ(waitForConnect(), 1);
    // This test uses the system's resolver on a worker thread, which should have finished before
    // the fixture is taken down.
    EXPECT_TRUE(lookupsDone());
}

TEST_F(ClientTest, ConnectsToAnIpv6Address) {
    if (!hasIpv6Loopback()) GTEST_SKIP() << "this system has no IPv6 loopback";
    int v6 = rawSocket6();
    sockaddr_in6 address = loopback6(0);
    ASSERT_EQ(bind(v6, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(v6, 4), 0);
    fds.push_back(v6);
    // The socket was bound to port 0, so the chosen port is read back from the system. It arrives
    // in network byte order, hence the ntohs below.
    sockaddr_in6 bound{};
    socklen_t length = sizeof bound;
    getsockname(v6, reinterpret_cast<sockaddr*>(&bound), &length);
    std::string status;
    ASSERT_TRUE(connectTo("::1", ntohs(bound.sin6_port), status)) << status;
    EXPECT_EQ(waitForConnect(), 1);
}

// ---------------------------------------------------------------------------
// Frame cutting and the address field
// ---------------------------------------------------------------------------

TEST(CutFrames, CutsWholeFramesAndKeepsTheRest) {
    ByteQueue in;
    Bytes stream = frameOf(textBytes("Pab"));
    Bytes empty = frameOf(Bytes{});
    stream.insert(stream.end(), empty.begin(), empty.end());
    Bytes partial = frameOf(textBytes("Kxyz"));
    // The last byte of the third frame is held back, which leaves its 4-byte length and 3 of its 4
    // payload bytes in the queue: the 7 bytes checked below.
    stream.insert(stream.end(), partial.begin(), partial.end() - 1);
    appendBytes(in, stream.data(), stream.size());
    std::vector<NetEvent> events;
    EXPECT_TRUE(cutFrames(in, true, 7, events));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].payload, textBytes("Pab"));
    EXPECT_TRUE(events[1].payload.empty());
    EXPECT_EQ(events[1].connectionId, 7);
    EXPECT_EQ(queuedSize(in), 4u + 4u - 1u);

    appendBytes(in, &partial.back(), 1);
    std::vector<NetEvent> dropped;
    // A limit on messages leaves whole frames for the next call; one that is
    // not delivered counts for nothing.
    Bytes more = frameOf(textBytes("Ra"));
    for (int i = 0; i < 3; i++) appendBytes(in, more.data(), more.size());
    std::vector<NetEvent> limited;
    // The held-back byte has completed Kxyz, and three 6-byte frames follow it. A limit of 2 takes
    // Kxyz and the first of them, which leaves 12 bytes; reaching the limit is not an error, so
    // the result stays true.
    EXPECT_TRUE(cutFrames(in, true, 7, limited, 2));
    ASSERT_EQ(limited.size(), 2u);
    EXPECT_EQ(limited[0].payload, textBytes("Kxyz"));
    EXPECT_EQ(queuedSize(in), 2 * more.size());
    limited.clear();
    // A limit of zero takes nothing out of the queue and still reports a healthy stream.
    EXPECT_TRUE(cutFrames(in, true, 7, limited, 0));
    EXPECT_TRUE(limited.empty());
    EXPECT_EQ(queuedSize(in), 2 * more.size());
    // With delivery switched off the frames are cut and thrown away, so the queue empties without
    // an event. This is what a connection needs whose peer keeps talking after the close.
    EXPECT_TRUE(cutFrames(in, false, 7, dropped));
    EXPECT_TRUE(dropped.empty());
    EXPECT_EQ(queuedSize(in), 0u);
}

TEST(CutFrames, OversizedLengthStopsAndLosesWhatFollows) {
    ByteQueue in;
    Bytes stream = frameOf(textBytes("P"));
    // The length is stored low byte first: 1 + 0 * 256 + 1 * 65536 = 65537, one more than the
    // largest payload allowed.
    Bytes bad = {0x01, 0x00, 0x01, 0x00}; // 65537
    stream.insert(stream.end(), bad.begin(), bad.end());
    Bytes after = frameOf(textBytes("R"));
    stream.insert(stream.end(), after.begin(), after.end());
    appendBytes(in, stream.data(), stream.size());
    std::vector<NetEvent> events;
    // False tells the caller that the stream cannot be continued. The frame before the bad length
    // is still delivered, while the valid one behind it is not, since its start can no longer be
    // trusted.
    EXPECT_FALSE(cutFrames(in, true, 1, events));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, textBytes("P"));
}

TEST(ParseServerAddress, Cases) {
    struct Case {
        const char* text;
        AddressParse result;
        const char* host;
        int port;
    };
    // A port that is empty, longer than five characters or not all digits is a bad port; one that
    // reads as a number but lies outside 1 to 65535 makes the address missing. So 123456 is bad
    // while 70000 is missing, and ":" is bad because the port is judged before the empty host.
    const Case cases[] = {
        {"192.168.1.20", AddressOk, "192.168.1.20", 7778},
        {"  \t192.168.1.20:7000\r\n ", AddressOk, "192.168.1.20", 7000},
        {"game-pc:1", AddressOk, "game-pc", 1},
        {"host:65535", AddressOk, "host", 65535},
        {"host:00080", AddressOk, "host", 80},
        {"host:", AddressBadPort, "", 0},
        {"host:70a", AddressBadPort, "", 0},
        {"host:123456", AddressBadPort, "", 0},
        {"host:-1", AddressBadPort, "", 0},
        {"host:80:90", AddressBadPort, "", 0},
        {"host: 80", AddressBadPort, "", 0},
        {"host:0", AddressMissing, "", 0},
        {"host:70000", AddressMissing, "", 0},
        {":7000", AddressMissing, "", 0},
        {"", AddressMissing, "", 0},
        {" \t\r\n", AddressMissing, "", 0},
        {":", AddressBadPort, "", 0},
        // Host names.
        {"race.example.org:7779", AddressOk, "race.example.org", 7779},
        {"race.example.org", AddressOk, "race.example.org", 7778},
        {"my_pc.local", AddressOk, "my_pc.local", 7778},
        {"гонка.рф", AddressInvalid, "", 0},
        {"host/room", AddressInvalid, "", 0},
        {"user@host:7778", AddressInvalid, "", 0},
        // IPv6 in brackets, with or without a port.
        {"[2001:db8::1]:7778", AddressOk, "2001:db8::1", 7778},
        {"[2001:db8::1]", AddressOk, "2001:db8::1", 7778},
        {" [::1]:7000\n", AddressOk, "::1", 7000},
        {"[fe80::1%eth0]:7001", AddressOk, "fe80::1%eth0", 7001},
        {"[::ffff:192.0.2.1]", AddressOk, "::ffff:192.0.2.1", 7778},
        {"[::1]:", AddressBadPort, "", 0},
        {"[::1]:x", AddressBadPort, "", 0},
        {"[::1]:123456", AddressBadPort, "", 0},
        {"[::1]:0", AddressMissing, "", 0},
        {"[]", AddressMissing, "", 0},
        {"[]:7778", AddressMissing, "", 0},
        {"[::1", AddressInvalid, "", 0},
        {"[::1]7778", AddressInvalid, "", 0},
        {"[::1]]", AddressInvalid, "", 0},
        {"[host]:7778", AddressInvalid, "", 0},
        {"[192.0.2.1]", AddressInvalid, "", 0},
        {"[::1%]", AddressInvalid, "", 0},
        // A bare IPv6 address takes the default port: its colons are its own.
        {"2001:db8::1", AddressOk, "2001:db8::1", 7778},
        {"::1", AddressOk, "::1", 7778},
        {"::1:7778", AddressOk, "::1:7778", 7778},
        {"fe80::1%2", AddressOk, "fe80::1%2", 7778},
        {"::ffff:192.0.2.1", AddressOk, "::ffff:192.0.2.1", 7778},
        // Two colons in what is no IPv6 address: the first splits off a bad port.
        {"host::7778", AddressBadPort, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ServerAddress parsed = parseServerAddress(c.text);
        EXPECT_EQ(parsed.result, c.result);
        // Host and port are compared only for accepted texts. The empty host and zero in the other
        // rows are fillers and promise nothing about what the parser leaves there.
        if (c.result == AddressOk) {
            EXPECT_EQ(parsed.host, c.host);
            EXPECT_EQ(parsed.port, c.port);
        }
    }
    // The host may have 253 characters, not counting a port or brackets. The row with 250 colons
    // shows that AddressOk speaks for the form of the text only, not for a usable address.
    EXPECT_EQ(parseServerAddress(std::string(253, 'a')).result, AddressOk);
    EXPECT_EQ(parseServerAddress(std::string(254, 'a')).result, AddressMissing);
    EXPECT_EQ(parseServerAddress(std::string(254, 'a') + ":7778").result, AddressMissing);
    EXPECT_EQ(parseServerAddress("[" + std::string(250, ':') + "]").result, AddressOk);
    EXPECT_EQ(parseServerAddress("[" + std::string(254, ':') + "]").result, AddressMissing);
}

TEST(ConnectionOrder, RepeatsGoAndTheFamiliesTakeTurnsFromTheFirstUpToFour) {
    auto endpoint = [](const char* text) {
        NetEndpoint e;
        EXPECT_TRUE(numericEndpoint(text, 7778, e)) << text;
        return e;
    };
    auto texts = [](const std::vector<NetEndpoint>& list) {
        std::vector<std::string> out;
        for (const NetEndpoint& e : list) out.push_back(endpointText(e));
        return out;
    };
    // The socket library is started before the first use of the endpoint helper, which turns text
    // into addresses.
    ASSERT_TRUE(startSocketLibrary());
    using List = std::vector<std::string>;
    struct Case {
        List resolved;
        List tried;
    };
    // In the last row the families alternate from whichever came first: IPv6, IPv4, IPv6, IPv4,
    // and the limit of four cuts off the third of each. When one family runs out, the other fills
    // the remaining places in its own order.
    const Case cases[] = {
        {{}, {}},
        {{"::1", "127.0.0.1"}, {"::1", "127.0.0.1"}},
        {{"127.0.0.1", "::1"}, {"127.0.0.1", "::1"}},
        {{"2001:db8::1", "2001:db8::2", "192.0.2.1"}, {"2001:db8::1", "192.0.2.1", "2001:db8::2"}},
        {{"192.0.2.1", "192.0.2.1", "192.0.2.2"}, {"192.0.2.1", "192.0.2.2"}},
        {{"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4", "192.0.2.5"},
         {"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4"}},
        {{"2001:db8::1", "2001:db8::2", "2001:db8::3", "198.51.100.1", "198.51.100.2", "198.51.100.3"},
         {"2001:db8::1", "198.51.100.1", "2001:db8::2", "198.51.100.2"}},
    };
    for (const Case& c : cases) {
        std::vector<NetEndpoint> resolved;
        for (const std::string& text : c.resolved) resolved.push_back(endpoint(text.c_str()));
        EXPECT_EQ(texts(connectionOrder(resolved)), c.tried) << ::testing::PrintToString(c.resolved);
    }
    // The same address on another port is another place to try.
    NetEndpoint other = endpoint("192.0.2.1");
    other.port = 7000;
    // Repeats are recognised by address and port together, so both entries stay.
    EXPECT_EQ(connectionOrder({endpoint("192.0.2.1"), other}).size(), 2u);
}

TEST(SameSource, AnIpv4AddressOrTheSlash64OfAnIpv6One) {
    ASSERT_TRUE(startSocketLibrary());
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // For IPv6 the first four groups decide: 2001:db8:1:2 matches whatever follows it, and
    // 2001:db8:1:3 is another source. One subscriber can pick addresses freely within a /64, so
    // comparing whole addresses would let the per-source limit be sidestepped.
    const Case cases[] = {
        {"192.0.2.1", "192.0.2.1", true},
        {"192.0.2.1", "192.0.2.2", false},
        {"2001:db8:1:2::1", "2001:db8:1:2:ffff::9", true}, // one subscriber's /64
        {"2001:db8:1:2::1", "2001:db8:1:3::1", false},
        {"::ffff:192.0.2.1", "192.0.2.1", true}, // mapped IPv4 is IPv4
        {"::1", "127.0.0.1", false},
    };
    for (const Case& c : cases) {
        NetEndpoint a, b;
        // The two endpoints are given different ports on purpose: connections from one machine
        // differ in their port, and that must not make them different sources.
        ASSERT_TRUE(numericEndpoint(c.a, 1, a));
        ASSERT_TRUE(numericEndpoint(c.b, 2, b));
        EXPECT_EQ(sameSource(a, b), c.same) << c.a << " " << c.b;
    }
}

} // namespace
