// Room session tests: a host driven frame by frame with raw loopback guests
// (admission, refusals, time-outs, periodic traffic, leaving), and a client
// driven against a raw scripted host.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <sstream>

#include "session_support.h"

using namespace roomtest;

namespace {

// Each test here starts with an open room whose host already holds racer slot 0, so the first
// racer guest gets number 1 and the first observer number 9.
class HostRoom : public RoomTest {
  protected:
    // The base SetUp has to run first: it leaves any room and resets lan, which would wipe out a
    // room created before it. Port 0 lets the system pick a free port, and guests then find it
    // through hostPort().
    void SetUp() override {
        RoomTest::SetUp();
        ASSERT_TRUE(createRoom(0));
        ASSERT_GT(hostPort(), 0);
    }
};

// Reads the socket again on every call, so it can be polled inside runUntil. The check is
// non-fatal: when decoding fails, the test is marked failed but the caller still gets a room to
// look at.
RoomStateMessage lastRoom(Peer& peer) {
    RoomStateMessage room;
    Bytes payload = peer.last(RoomStateTag);
    EXPECT_TRUE(readRoomState(payload, room));
    return room;
}

} // namespace

// ---------------------------------------------------------------------------
// Creating a room
// ---------------------------------------------------------------------------

TEST_F(RoomTest, CreatingARoomTakesItsSettingsFromTheRaceConfiguration) {
    struct Case {
        int mode, language, tale, taleLength;
        int roomMode, roomChoice;
    };
    const Case cases[] = {
        {Training, Russian, 2, 3, Marathon, TaleText},
        {Words, English, 0, 0, Words, RandomText},
        {Race, Russian, 4, 1, Race, TaleText},
    };
    for (const Case& c : cases) {
        profile.config.mode = c.mode;
        profile.config.language = (unsigned char)c.language;
        profile.config.tale = c.tale;
        profile.config.taleLength = c.taleLength;
        profile.config.map = City;
        profile.name = "Очень\tдлинное имя";
        ASSERT_TRUE(createRoom(0));
        EXPECT_EQ(lan.lanRole, RoomHost);
        EXPECT_EQ(lan.mode, c.roomMode);
        EXPECT_EQ(lan.map, City);
        EXPECT_EQ(lan.textChoice, c.roomChoice);
        EXPECT_EQ(lan.taleIndex, c.tale);
        EXPECT_EQ(lan.taleLengthIndex, c.taleLength);
        const RoomMember& own = lan.racerSlots[0];
        EXPECT_TRUE(own.occupied && own.connected && own.ready);
        EXPECT_EQ(own.name, "Очень");
        EXPECT_EQ(shownScreen(), RoomLobby);
        leaveRoom();
    }
}

TEST_F(RoomTest, ATakenPortLeavesNoRoomAndShowsTheSocketText) {
    ASSERT_TRUE(createRoom(0));
    int port = hostPort();
    // A second listener on the same port, outside the game's transport.
    int other = rawSocket();
    sockaddr_in address = loopback(port);
    leaveRoom();
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(other, 1), 0);
    shell.currentScreen = LanMenu;
    EXPECT_FALSE(createRoom(port));
    EXPECT_EQ(statusMessage, portInUseMessage(port));
    EXPECT_EQ(lan.lanRole, NoRoom);
    EXPECT_EQ(shownScreen(), LanMenu);
    closeRaw(other);
}

// ---------------------------------------------------------------------------
// Admission
// ---------------------------------------------------------------------------

TEST_F(HostRoom, NineRacersFillTheRoomAndATenthIsRefused) {
    for (int i = 1; i <= 8; i++) {
        Peer& g = keep(admittedGuest("Гость" + std::to_string(i), 0));
        ASSERT_EQ(welcomeNumber(g.last(WelcomeTag)), i);
        EXPECT_EQ(lan.racerSlots[i].name, "Гость" + std::to_string(i));
        EXPECT_TRUE(lan.racerSlots[i].connected);
    }
    Peer& tenth = keep(admittedGuest("Десятый", 0));
    EXPECT_EQ(rejectReason(tenth.last(RejectTag)), rejectRoomFull);
    EXPECT_EQ(tenth.count(WelcomeTag), 0);
    EXPECT_TRUE(runUntil([&] { return tenth.ended(); }));
    EXPECT_EQ(connectedRacerCount(), 9);
    EXPECT_TRUE(lan.pending.empty());

    // Every member's latest room lists all nine racers, at most a RoomState
    // interval later.
    float full = appClock;
    ASSERT_TRUE(runUntil([&] {
        RoomStateMessage room = lastRoom(peers[0]);
        return std::all_of(std::begin(room.racers), std::end(room.racers),
                           [](const RoomRacerRecord& r) { return r.occupied; });
    }));
    EXPECT_LE(appClock - full, roomStateInterval + 0.011f);
}

TEST_F(HostRoom, EightObserversFitAndANinthIsRefused) {
    for (int k = 0; k < 8; k++) {
        // All eight share one name, so equal names are no ground for refusal.
        Peer& g = keep(admittedGuest("Зритель", 1));
        // Observer numbers follow the nine racer numbers 0 to 8: k = 0 gives 9 and k = 7 gives 16.
        ASSERT_EQ(welcomeNumber(g.last(WelcomeTag)), 9 + k);
    }
    EXPECT_EQ(observerCount(), 8);
    Peer& ninth = keep(admittedGuest("Лишний", 1));
    EXPECT_EQ(rejectReason(ninth.last(RejectTag)), rejectObserversFull);
    EXPECT_TRUE(runUntil([&] { return ninth.ended(); }));
    // Racer slots are untouched by observers.
    EXPECT_EQ(connectedRacerCount(), 1);
}

TEST_F(HostRoom, ABadHelloIsRefusedAsAnotherVersionAndAnythingElseFirstIsClosed) {
    // Put together field by field (magic, name, role) so that the magic can differ while the rest
    // keeps the layout of a hello.
    Bytes wrongMagic = startMessage(HelloTag);
    appendText(wrongMagic, "Q7MLAN3x");
    appendText(wrongMagic, "Имя");
    appendU32(wrongMagic, 0);
    Bytes trailing = writeHello("Имя", 0);
    // One byte too many after a complete hello: the payload must be used up exactly.
    trailing.push_back(0);
    // Role 0 is a racer and 1 an observer, so 2 is the first value out of range.
    Bytes badRole = writeHello("Имя", 2);
    for (const Bytes& hello : {wrongMagic, trailing, badRole}) {
        Peer& g = keep(connectGuest());
        g.send(hello);
        ASSERT_TRUE(runUntil([&] { return g.ended(); }));
        EXPECT_EQ(rejectReason(g.last(RejectTag)), rejectVersion);
    }
    // A first message that is not a hello gets no Reject at all, only the close, which is why the
    // message list must stay empty.
    Peer& pinger = keep(connectGuest());
    pinger.send(writePing());
    ASSERT_TRUE(runUntil([&] { return pinger.ended(); }));
    EXPECT_TRUE(pinger.messages().empty());
    EXPECT_EQ(connectedRacerCount(), 1);
    EXPECT_EQ(observerCount(), 0);
}

TEST_F(HostRoom, AnObserverJoiningARunningRaceGetsTheStartAndStateAtOnce) {
    Peer& racer = keep(admittedGuest("Гонщик", 0));
    racer.send(writeReady(true));
    ASSERT_TRUE(runUntil([] { return lan.racerSlots[1].ready; }));
    lan.textChoice = CustomText;
    lan.customText = "мама мыла раму";
    startRoomRace();
    ASSERT_TRUE(lan.raceRunning);
    EXPECT_EQ(shownScreen(), RaceScreen);

    Peer& late = keep(admittedGuest("Поздний", 0));
    EXPECT_EQ(rejectReason(late.last(RejectTag)), rejectRaceRunning);

    Peer& watcher = keep(connectGuest());
    watcher.send(writeHello("Зритель", 1));
    // One frame handles the hello: everything arrives together, in order.
    ASSERT_TRUE(runUntil([&] { return watcher.count(RaceStateTag) > 0; }, 0.001f));
    std::vector<Bytes> got = watcher.messages();
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got[0][0], WelcomeTag);
    EXPECT_EQ(got[1][0], RoomStateTag);
    EXPECT_EQ(got[2][0], RaceStartTag);
    EXPECT_EQ(got[3][0], RaceStateTag);
    MessageReader start = startReading(got[2]);
    EXPECT_EQ(readU32(start), lan.raceId);
    EXPECT_EQ(readU32(start), toCodepoints("мама мыла раму").size());
    RoomStateMessage room;
    ASSERT_TRUE(readRoomState(got[1], room));
    EXPECT_TRUE(room.raceRunning);
    EXPECT_TRUE(room.observers[0].occupied);
}

TEST_F(HostRoom, AGuestLeavingTheLobbyFreesItsSlotAndTheOthersSeeIt) {
    Peer& first = keep(admittedGuest("Первый", 0));
    Peer& second = keep(admittedGuest("Второй", 0));
    ASSERT_EQ(connectedRacerCount(), 3);
    // The kept peer's descriptor becomes -1, so closing it again in TearDown does nothing.
    first.close();
    ASSERT_TRUE(runUntil([] { return !lan.racerSlots[1].occupied; }));
    ASSERT_TRUE(runUntil([&] { return !lastRoom(second).racers[1].occupied; }));
    EXPECT_TRUE(lastRoom(second).racers[2].occupied);
    // The freed slot is the next one given out.
    Peer& third = keep(admittedGuest("Третий", 0));
    EXPECT_EQ(welcomeNumber(third.last(WelcomeTag)), 1);
}

// ---------------------------------------------------------------------------
// Time-outs and periodic traffic
// ---------------------------------------------------------------------------

TEST_F(HostRoom, AConnectionWithoutACompleteHelloIsDroppedAfterFiveSeconds) {
    Peer& silent = keep(connectGuest());
    ASSERT_TRUE(runUntil([] { return lan.pending.size() == 1; }));
    float connectedAt = lan.pending.begin()->second;
    // Most of a hello does not count.
    Bytes hello = frameOf(writeHello("Почти", 0));
    hello.pop_back();
    ASSERT_TRUE(rawSend(silent.reader.fd, hello));
    // Big frames: the room's clock runs fast, real time does not.
    runUntil([&] { return appClock - connectedAt > helloLimit - 0.1f; }, 0.05f);
    EXPECT_FALSE(silent.ended());
    EXPECT_EQ(lan.pending.size(), 1u);
    ASSERT_TRUE(runUntil([&] { return silent.ended(); }, 0.05f));
    EXPECT_GT(appClock - connectedAt, 5.0f);
    EXPECT_LT(appClock - connectedAt, 5.0f + 0.2f);
    EXPECT_TRUE(lan.pending.empty());
    EXPECT_EQ(connectedRacerCount(), 1);
    EXPECT_TRUE(silent.messages().empty());
}

TEST_F(HostRoom, SilentMembersAreClosedAfterFifteenSecondsWhilePingingOnesStay) {
    Peer& quiet = keep(admittedGuest("Тихий", 0));
    Peer& chatty = keep(admittedGuest("Болтун", 0));
    Peer& watcher = keep(admittedGuest("Зритель", 1));
    float start = appClock;
    float lastPing = appClock;
    bool ok = runUntil(
        [&] {
            // Pings are paced by the room's clock, since the silence limit is measured on it and
            // it runs much faster than real time here.
            if (appClock - lastPing >= 1.0f) {
                chatty.send(writePing());
                lastPing = appClock;
            }
            if (quiet.ended()) quiet.close();
            if (watcher.ended()) watcher.close();
            // Both silent members must go, the racer in slot 1 and the observer, so the limit is
            // shown to hold for both roles.
            return !lan.racerSlots[1].occupied && observerCount() == 0;
        },
        0.05f);
    ASSERT_TRUE(ok);
    EXPECT_GT(appClock - start, silenceLimit);
    EXPECT_TRUE(lan.racerSlots[2].connected);
    EXPECT_FALSE(chatty.ended());
    // Frame rounding can stretch a ping interval from 20 frames to 21, or 1.05 s. Fifteen seconds
    // then still hold 14 pings.
    EXPECT_GE(chatty.count(PongTag), 14);
    // While idle the room goes out once a second of room time.
    EXPECT_GE(chatty.count(RoomStateTag), 15);
}

TEST_F(HostRoom, AMemberThatStopsReadingLosesItsSlotSoonAfterTheSilenceLimit) {
    Peer& deaf = keep(admittedGuest("Глухой", 0));
    Peer& other = keep(admittedGuest("Другой", 0));
    // The id is taken while the slot is occupied, because the transport is searched by it after
    // the session has begun closing the connection.
    int id = lan.racerSlots[1].connectionId;
    // Small buffers on both ends of the deaf member's connection, so that what
    // the host queues for it cannot leave.
    int small = 4096;
    setIntOption((int)transport.connections.at(id).socket, SOL_SOCKET, SO_SNDBUF, small);
    setIntOption(deaf.reader.fd, SOL_SOCKET, SO_RCVBUF, small);
    lan.textChoice = CustomText;
    // The text is about twice the 4096 bytes asked for each buffer.
    lan.customText = std::string(8000, 'a');
    float heard = lan.racerSlots[1].lastHeard;
    std::size_t queuedAtClose = 0;
    float lastPing = appClock;
    // The bound of 1000 frames is 50 s of room time, well beyond the silence limit, so a slot that
    // is never freed ends the loop and fails the assertion after it.
    for (int i = 0; i < 1000 && lan.racerSlots[1].occupied; i++) {
        // Up to the limit the slot must be kept, however much is waiting to be sent. Only incoming
        // data counts as being heard, so the host's own broadcasts do not extend the time.
        if (appClock - heard <= silenceLimit) {
            ASSERT_TRUE(lan.racerSlots[1].occupied);
        }
        broadcastRoomState(); // the host keeps changing the room
        // The other member has to keep pinging or it would be timed out as well.
        if (appClock - lastPing >= 1.0f) {
            other.send(writePing());
            lastPing = appClock;
        }
        // Both clocks must advance: the silence limit runs on appClock, but the flush period of a
        // closing connection is in transport milliseconds. With a plain frame the fake clock would
        // stand still and that period would never run out. A step of 0.05 s adds 50 ms.
        clockedFrame(0.05f);
        // Looked up with find, because the transport may already have dropped the connection. The
        // queue size is recorded once, at the first frame where closing is seen with bytes
        // waiting.
        auto connection = transport.connections.find(id);
        if (connection != transport.connections.end() && connection->second.closing && queuedAtClose == 0)
            queuedAtClose = queuedSize(connection->second.out);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    ASSERT_FALSE(lan.racerSlots[1].occupied);
    EXPECT_GT(queuedAtClose, 0u) << "the close found nothing left to flush";
    // The 0.2 s on top of the limit and the flush period allows for four frames of 0.05 s.
    EXPECT_LE(appClock - heard, silenceLimit + closeFlushMilliseconds / 1000.0f + 0.2f);
    EXPECT_TRUE(lan.racerSlots[2].connected);
    EXPECT_FALSE(other.ended());
}

TEST_F(HostRoom, RaceStateGoesOutEveryTwentiethOfASecondOnlyWhileRacing) {
    Peer& racer = keep(admittedGuest("Гонщик", 0));
    racer.send(writeReady(true));
    ASSERT_TRUE(runUntil([] { return lan.racerSlots[1].ready; }));
    // The condition is never true, so this simply plays 200 frames, or 2 s of room time, in the
    // lobby.
    runUntil([] { return false; }, 0.01f, 200);
    EXPECT_EQ(racer.count(RaceStateTag), 0);
    lan.textChoice = 0;
    startRoomRace();
    // The first state follows the start at once.
    ASSERT_TRUE(runUntil([&] { return racer.count(RaceStateTag) == 1; }, 0.0f));
    // Taken after the start, so that later room states can be told from those sent before the
    // race.
    int before = racer.count(RoomStateTag);
    // One second of room time at 144 frames per second: the state goes out
    // on the first frame at or after each 0.05 s, so every 8th frame.
    for (int i = 0; i < 144; i++) frame(1.0f / 144.0f);
    // A step of 0 freezes the room's clock: bytes in flight can arrive, but no new periodic state
    // falls due.
    ASSERT_TRUE(runUntil([&] { return racer.count(RaceStateTag) >= 19; }, 0.0f, 200));
    // More frozen frames give a surplus state time to show up before the exact count.
    runUntil([] { return false; }, 0.0f, 50);
    // Seven frames are 0.0486 s, too early, and eight are 0.0556 s, so 144 frames give 144 / 8 =
    // 18 states on top of the one sent at the start.
    EXPECT_EQ(racer.count(RaceStateTag), 1 + 18);
    // No periodic room state during the race.
    EXPECT_EQ(racer.count(RoomStateTag), before);
}

// ---------------------------------------------------------------------------
// The RoomState limit
// ---------------------------------------------------------------------------

namespace {

// Reads the peer's whole frames and forgets them, keeping an unfinished one;
// returns the RoomStates among them.
std::vector<RoomStateMessage> takeRooms(Peer& peer) {
    std::vector<RoomStateMessage> rooms;
    readAvailable(peer.reader);
    ByteQueue queue;
    appendBytes(queue, peer.reader.received.data(), peer.reader.received.size());
    std::vector<NetEvent> events;
    cutFrames(queue, true, 0, events);
    peer.reader.received.assign(queuedFront(queue), queuedFront(queue) + queuedSize(queue));
    for (const NetEvent& e : events) {
        RoomStateMessage room;
        if (!e.payload.empty() && e.payload[0] == RoomStateTag && readRoomState(e.payload, room))
            rooms.push_back(room);
    }
    return rooms;
}

} // namespace

// One guest toggles "Готов" a hundred times a second for two seconds: every
// member (the toggler, another racer, an observer) gets at most 11 rooms in
// those two seconds, and the room after the last toggle goes out to each at
// most 0.2 s (and the frame it is sent in) after the host took it.
TEST_F(HostRoom, AGuestTogglingReadyCostsEveryMemberAtMostFiveRoomsASecond) {
    Peer& toggler = keep(admittedGuest("Мигалка", 0));
    Peer& other = keep(admittedGuest("Другой", 0));
    Peer& watcher = keep(admittedGuest("Зритель", 1));
    Peer* members[] = {&toggler, &other, &watcher};
    runUntil([] { return false; }, 0.01f, 40);
    for (Peer* p : members) takeRooms(*p);

    int received[3] = {};
    int changes = 0;
    bool before = lan.racerSlots[1].ready;
    for (int f = 0; f < 200; f++) {
        toggler.send(writeReady(f % 2 == 0)); // the last one, f = 199, takes it back
        frame(0.01f);
        changes += lan.racerSlots[1].ready != before ? 1 : 0;
        before = lan.racerSlots[1].ready;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        for (int m = 0; m < 3; m++) received[m] += (int)takeRooms(*members[m]).size();
    }
    EXPECT_GT(changes, 150) << "the host saw too few of the toggles";
    for (int m = 0; m < 3; m++) {
        EXPECT_LE(received[m], 11) << "member " << m;
        EXPECT_GE(received[m], 9) << "member " << m;
    }

    // The last toggle: ready taken back.
    ASSERT_TRUE(runUntil([] { return !lan.racerSlots[1].ready; }));
    float changed = appClock;
    std::uint64_t version = lan.roomVersion;
    ASSERT_TRUE(runUntil([&] {
        return lan.racerSlots[1].roomVersionSent >= version && lan.racerSlots[2].roomVersionSent >= version &&
               lan.observerSlots[0].roomVersionSent >= version;
    }));
    for (const RoomMember* m : {&lan.racerSlots[1], &lan.racerSlots[2], &lan.observerSlots[0]})
        EXPECT_LE(m->roomStateSentAt - changed, roomStateInterval + 0.011f);
    for (Peer* p : members) {
        RoomStateMessage last;
        ASSERT_TRUE(runUntil([&] {
            for (const RoomStateMessage& room : takeRooms(*p)) last = room;
            return last.racers[1].occupied;
        }));
        EXPECT_FALSE(last.racers[1].ready);
        EXPECT_FALSE(p->ended());
    }
}

// A member that reads nothing while the room keeps changing (a slow link)
// is sent nothing more once it has a backlog: its queue never grows with the
// changes, and once it reads again it gets the latest room.
TEST_F(HostRoom, AMemberWithABacklogGetsTheLatestRoomOnceItHasCaughtUp) {
    Peer& slow = keep(admittedGuest("Медленный", 0));
    Peer& toggler = keep(admittedGuest("Мигалка", 0));
    int id = lan.racerSlots[1].connectionId;
    int small = 4096;
    setIntOption((int)transport.connections.at(id).socket, SOL_SOCKET, SO_SNDBUF, small);
    setIntOption(slow.reader.fd, SOL_SOCKET, SO_RCVBUF, small);
    lan.textChoice = CustomText;
    lan.customText = std::string(8000, 'a'); // about 8 KB a room
    roomSettingsChanged();
    std::size_t roomBytes = writeRoomState(roomStateMessage()).size() + 4;

    std::size_t mostQueued = 0;
    float lastPing = appClock;
    for (int f = 0; f < 300; f++) { // 3 s of room time
        toggler.send(writeReady(f % 2 == 0));
        if (appClock - lastPing >= 1.0f) {
            slow.send(writePing()); // the slow member is alive, it only reads slowly
            lastPing = appClock;
        }
        clockedFrame(0.01f);
        mostQueued = std::max(mostQueued, queuedSize(transport.connections.at(id).out));
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    EXPECT_GT(mostQueued, 0u) << "the slow member never had a backlog";
    EXPECT_LE(mostQueued, roomStateBacklogLimit + roomBytes + 64);
    EXPECT_TRUE(lan.racerSlots[1].connected);

    // It reads again: the room it gets last is the latest.
    ASSERT_TRUE(runUntil([] { return !lan.racerSlots[2].ready; }));
    toggler.send(writeReady(true));
    ASSERT_TRUE(runUntil([] { return lan.racerSlots[2].ready; }));
    RoomStateMessage last;
    ASSERT_TRUE(runUntil([&] {
        for (const RoomStateMessage& room : takeRooms(slow)) last = room;
        return last.racers[2].ready && queuedSize(transport.connections.at(id).out) == 0;
    }));
    EXPECT_TRUE(lan.racerSlots[1].connected);
    EXPECT_FALSE(slow.ended());
}

TEST_F(HostRoom, LeavingClosesEveryConnectionWithoutAWord) {
    Peer& racer = keep(admittedGuest("Гонщик", 0));
    // Counted before leaving, so any farewell message would raise the number compared at the end.
    std::size_t heard = racer.messages().size();
    statusMessage = "сообщение";
    leaveRoom();
    EXPECT_EQ(lan.lanRole, NoRoom);
    EXPECT_EQ(statusMessage, "сообщение");
    EXPECT_FALSE(lan.racerSlots[0].occupied);
    // Frames keep running after the room is gone, since the guest sees the close only once it has
    // crossed the loopback.
    ASSERT_TRUE(runUntil([&] { return racer.ended(); }));
    EXPECT_EQ(racer.messages().size(), heard);
}

// ---------------------------------------------------------------------------
// Client
// ---------------------------------------------------------------------------

namespace {

// A raw listening socket on a free loopback port acting as a room's host.
struct ScriptedHost {
    int listener = -1;
    int port = 0;
    Peer client; // the accepted game connection

    // Port 0 asks the system for a free port, which localPort reads back. The listener is
    // non-blocking because the host and the game share one thread, and a waiting accept would stop
    // the frames that make the game connect.
    ScriptedHost() {
        listener = rawSocket();
        sockaddr_in address = loopback(0);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 4);
        port = localPort(listener);
        makeNonBlocking(listener);
    }
    ~ScriptedHost() {
        client.close();
        if (listener >= 0) closeRaw(listener);
    }
    // Returns false at once when nobody is waiting, so it can be polled from runUntil. It replaces
    // client without closing the old connection; a caller that accepts again must close that one
    // first.
    bool accept() {
        // The leading :: selects the socket call; without it the name would mean this method.
        int fd = (int)(::accept(listener, nullptr, nullptr));
        if (fd < 0) return false;
        makeNonBlocking(fd);
        // A fresh Peer drops the bytes of the previous connection, so message counts start again
        // from zero.
        client = Peer{};
        client.reader.fd = fd;
        return true;
    }
};

// A lobby seen from the guest's side: the host in slot 0 and the player in slot 3, which is why
// the tests admit the client as number 3. Slots 1 and 2 stay empty, so slot order and player count
// differ.
RoomStateMessage idleRoom() {
    RoomStateMessage room;
    room.mode = Race;
    room.map = Desert;
    room.language = Russian;
    room.textChoice = 2;
    room.racers[0] = {true, true, true, "Хозяин"};
    room.racers[3] = {true, true, false, "Игрок"};
    return room;
}

class ClientRoom : public RoomTest {
  protected:
    void SetUp() override {
        RoomTest::SetUp();
        profile.name = "Игрок";
        shell.currentScreen = Connect;
        addressField = "127.0.0.1:" + std::to_string(host.port);
        ASSERT_TRUE(joinRoom("127.0.0.1", host.port));
        ASSERT_TRUE(runUntil([&] { return host.client.reader.fd >= 0 || host.accept(); }));
        ASSERT_TRUE(runUntil([&] { return host.client.count(HelloTag) == 1; }));
    }
    void admitAs(int number) {
        host.client.send(writeWelcome(number));
        host.client.send(writeRoomState(idleRoom()));
        ASSERT_TRUE(runUntil([] { return shownScreen() == RoomLobby; }));
    }
    ScriptedHost host;
};

} // namespace

TEST_F(ClientRoom, TheHelloCarriesTheCleanedNameAndRoleAndTheRoomOpensTheLobby) {
    HelloMessage hello;
    ASSERT_TRUE(readHello(host.client.last(HelloTag), hello));
    EXPECT_EQ(hello.magic, protocolMagic);
    EXPECT_EQ(hello.name, "Игрок");
    EXPECT_EQ(hello.role, 0u);
    EXPECT_EQ(shownScreen(), Connect);
    admitAs(3);
    EXPECT_EQ(lan.localNumber, 3);
    EXPECT_EQ(lan.map, Desert);
    EXPECT_EQ(lan.racerSlots[3].name, "Игрок");
    EXPECT_EQ(lan.textChoice, 2);
    // Pings once a second of room time.
    float start = appClock;
    ASSERT_TRUE(runUntil([&] { return host.client.count(PingTag) >= 3; }, 0.05f));
    EXPECT_GE(appClock - start, 2.9f);
}

// After its Welcome the client says it shows a room server's lead-in (a
// message every earlier host ignores), and keeps the seconds it is sent
// until the race starts.
// In a room hosted by the game (slot 0 occupied) the client sends what it
// always has: its Hello, then Pings and Ready only; in a room server's room
// it announces the lead-in once, on the first room it is shown.
TEST_F(ClientRoom, OnlyARoomServersRoomHearsTheClientAnnounceTheLeadIn) {
    admitAs(3);
    host.client.send(writeRoomState(idleRoom()));
    float until = appClock + 1.5f;
    ASSERT_TRUE(runUntil([&] { return appClock >= until; }));
    ASSERT_TRUE(runUntil([&] { return host.client.messages().size() >= 2; })) << "a Ping after a second";
    for (const Bytes& message : host.client.messages()) {
        EXPECT_TRUE(message[0] == HelloTag || message[0] == PingTag) << "tag " << (int)message[0];
    }
    EXPECT_EQ(host.client.messages().front()[0], HelloTag);
}

TEST_F(ClientRoom, InAServersRoomTheClientAnnouncesTheLeadInAndShowsIt) {
    RoomStateMessage room = idleRoom();
    room.racers[0] = {};
    host.client.send(writeWelcome(3));
    host.client.send(writeRoomState(room));
    host.client.send(writeRoomState(room));
    ASSERT_TRUE(runUntil([&] { return host.client.messages().size() >= 2; }));
    float until = appClock + 0.3f;
    ASSERT_TRUE(runUntil([&] { return appClock >= until; }));
    std::vector<Bytes> got = host.client.messages();
    EXPECT_EQ(got[0][0], HelloTag);
    EXPECT_EQ(got[1], writeFeatures(LeadInFeature));
    EXPECT_EQ(std::count(got.begin(), got.end(), writeFeatures(LeadInFeature)), 1) << "announced once";
    EXPECT_EQ(lan.leadInSeconds, 0);

    host.client.send(writeLeadIn(7));
    ASSERT_TRUE(runUntil([] { return lan.leadInSeconds == 7; }));
    host.client.send(writeLeadIn(0)); // a "Готов" taken back stops it
    ASSERT_TRUE(runUntil([] { return lan.leadInSeconds == 0; }));
    host.client.send(writeLeadIn(1));
    ASSERT_TRUE(runUntil([] { return lan.leadInSeconds == 1; }));
    host.client.send(writeRaceStart(1, toCodepoints("кот")));
    ASSERT_TRUE(runUntil([] { return shownScreen() == RaceScreen; }));
    EXPECT_EQ(lan.leadInSeconds, 0);
    EXPECT_EQ(lan.lanRole, RoomClient);
}

// A room whose slot 0 holds nobody is a room server's: the lobby counts
// eight racer places and says the race starts by itself, the race has no
// car for slot 0, and the room's return sends the guest back to the lobby.
TEST_F(ClientRoom, ARoomWithSlotZeroEmptyIsARoomServersFromTheLobbyToTheRaceAndBack) {
    RoomStateMessage room = idleRoom();
    room.racers[0] = {};
    host.client.send(writeWelcome(3));
    host.client.send(writeRoomState(room));
    ASSERT_TRUE(runUntil([] { return shownScreen() == RoomLobby; }));
    EXPECT_TRUE(inServerRoom());
    EXPECT_EQ(roomRacerCapacity(), 8);
    EXPECT_EQ(serverRoomHint(), serverRoomWaiting);
    EXPECT_EQ(connectedRacerCount(), 1);

    host.client.send(writeLeadIn(10));
    ASSERT_TRUE(runUntil([] { return lan.leadInSeconds == 10; }));
    EXPECT_EQ(serverRoomHint(), "Гонка начнётся через 10 с");

    room.raceRunning = true;
    host.client.send(writeRoomState(room));
    host.client.send(writeRaceStart(1, toCodepoints("кот")));
    ASSERT_TRUE(runUntil([] { return shownScreen() == RaceScreen; }));
    EXPECT_EQ(race.racers[0].name, "Игрок");
    EXPECT_FALSE(race.racers[1].active); // slot 0
    RaceStateMessage state;
    state.raceId = 1;
    state.clock = 0.5f;
    state.racers[3].connected = true;
    host.client.send(writeRaceState(state));
    ASSERT_TRUE(runUntil([] { return lan.raceClock >= 0.5f; }));
    EXPECT_EQ(lan.lanRole, RoomClient);

    room.raceRunning = false;
    room.map = City;
    host.client.send(writeRoomState(room));
    ASSERT_TRUE(runUntil([] { return shownScreen() == RoomLobby; }));
    EXPECT_EQ(lan.map, City);
    EXPECT_TRUE(inServerRoom());
}

// A room hosted by the game is no room server's, for its guests and for its host.
TEST_F(ClientRoom, ARoomWithItsHostInSlotZeroIsNoRoomServers) {
    admitAs(3);
    EXPECT_FALSE(inServerRoom());
    EXPECT_EQ(roomRacerCapacity(), 9);
}

TEST_F(ClientRoom, EveryEndOfMembershipLandsOnTheLanMenuWithItsMessage) {
    struct Case {
        const char* what;
        std::function<void(ScriptedHost&)> act;
        std::string message;
    };
    // Each case runs on its own fresh connection.
    const Case cases[] = {
        {"host closes", [](ScriptedHost& h) { h.client.close(); }, hostGoneMessage},
        {"second welcome", [](ScriptedHost& h) { h.client.send(writeWelcome(4)); }, clientBadWelcome},
        {"reject", [](ScriptedHost& h) { h.client.send(writeReject("Причина")); }, "Причина"},
        {"empty payload", [](ScriptedHost& h) { h.client.send(Bytes{}); }, clientEmptyMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (lan.lanRole == NoRoom) {
            host.client.close();
            ASSERT_TRUE(joinRoom("127.0.0.1", host.port));
            ASSERT_TRUE(runUntil([&] { return host.accept(); }));
            ASSERT_TRUE(runUntil([&] { return host.client.count(HelloTag) == 1; }));
        }
        admitAs(3);
        c.act(host);
        ASSERT_TRUE(runUntil([] { return lan.lanRole == NoRoom; }));
        EXPECT_EQ(statusMessage, c.message);
        EXPECT_EQ(shownScreen(), LanMenu);
    }
}

TEST_F(ClientRoom, ASilentHostIsLeftAfterFifteenSeconds) {
    admitAs(3);
    float heard = lan.lastHeardFromHost;
    ASSERT_TRUE(runUntil([] { return lan.lanRole == NoRoom; }, 0.05f));
    EXPECT_GT(appClock - heard, silenceLimit);
    EXPECT_LT(appClock - heard, silenceLimit + 0.1f);
    EXPECT_EQ(statusMessage, hostSilentMessage);
    EXPECT_EQ(shownScreen(), LanMenu);
}

TEST_F(ClientRoom, TheRoomBackInItsLobbyClosesTheMistakesReview) {
    admitAs(3);
    host.client.send(writeRaceStart(1, toCodepoints("кот")));
    ASSERT_TRUE(runUntil([] { return shownScreen() == RaceScreen; }));
    race.phase = Finished;
    race.reviewOpen = true;
    host.client.send(writeRoomState(idleRoom()));
    ASSERT_TRUE(runUntil([] { return shownScreen() == RoomLobby; }));
    EXPECT_FALSE(race.reviewOpen);
}

// A hostile host confirms the longest text as finished 3.5 s after the start
// signal, when the guest has typed three characters: nothing is recorded
// (the host's figures would have made 4096 in 3.5 s). The guest's record
// comes only when it has typed the whole text itself, with its own speed;
// its place stays the host's.
TEST_F(ClientRoom, AHostConfirmingAFinishTheGuestNeverTypedRecordsNothing) {
    admitAs(3);
    std::vector<int> text;
    const std::vector<int> words = toCodepoints("кот да ");
    while (text.size() < raceTextLimit) text.push_back(words[text.size() % words.size()]);
    host.client.send(writeRaceStart(1, text));
    // Frames of a tenth of a second (well inside the host's silence limit).
    auto frames = [](const std::function<bool()>& done, int limit = 100) {
        for (int i = 0; i < limit && !done(); i++) {
            raceFrame(0.1f);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        return done();
    };
    ASSERT_TRUE(frames([] { return race.phase == Racing; }));
    raceFrame(0.1f); // the keys of the frame the race opened in never count
    scripted::type(std::vector<int>(text.begin(), text.begin() + 3));
    raceFrame(0.1f);
    ASSERT_EQ(race.cursor, 3);
    ASSERT_TRUE(frames([] { return race.elapsed >= 3.5f; }));

    RaceStateMessage lie;
    lie.raceId = 1;
    lie.clock = 3.5f;
    lie.racers[0] = {0, 0, -1.0f, 0, true};
    lie.racers[3] = {raceTextLimit, 0, 3.5f, 1, true};
    host.client.send(writeRaceState(lie));
    ASSERT_TRUE(frames([] { return lan.racerSlots[3].finishTime >= 0.0f; }));
    for (int i = 0; i < 5; i++) host.client.send(writeRaceState(lie));
    frames([] { return false; }, 10);
    EXPECT_EQ(race.phase, Racing);
    EXPECT_EQ(race.cursor, 3);
    EXPECT_FALSE(race.resultRecorded);
    EXPECT_EQ(profile.races, 0);
    EXPECT_TRUE(profile.history.empty());
    EXPECT_EQ(profile.best, 0);
    EXPECT_EQ(host.client.count(KeyTag), 3); // the guest's own keys went out, nothing more

    // The guest types the rest itself, 200 keys a frame.
    for (size_t next = 3; next < text.size(); next += 200) {
        size_t end = std::min(next + 200, text.size());
        scripted::type(std::vector<int>(text.begin() + (long)next, text.begin() + (long)end));
        raceFrame(0.1f);
    }
    ASSERT_EQ(race.phase, Finished);
    float ownTime = race.finishedAt;
    EXPECT_GT(ownTime, 5.5f);
    EXPECT_FALSE(race.resultRecorded); // until the host's next word
    host.client.send(writeRaceState(lie));
    ASSERT_TRUE(frames([] { return race.resultRecorded; }));
    int own = (int)lroundf((float)raceTextLimit / ownTime * 60.0f);
    EXPECT_EQ(race.finalCpm, own);
    EXPECT_EQ(profile.history.front().speed, own);
    EXPECT_EQ(profile.history.front().accuracy, 100);
    EXPECT_EQ(profile.history.front().place, 1);
    EXPECT_EQ(race.place, 1);
    EXPECT_TRUE(runUntil([&] { return host.client.count(KeyTag) == (int)raceTextLimit; }));
}

TEST_F(RoomTest, ARefusedConnectionEndsOnTheLanMenu) {
    // A port that was free a moment ago and has nobody listening now.
    int probe = rawSocket();
    sockaddr_in address = loopback(0);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int port = localPort(probe);
    closeRaw(probe);
    shell.currentScreen = Connect;
    ASSERT_TRUE(joinRoom("127.0.0.1", port));
    ASSERT_TRUE(runUntil([] { return lan.lanRole == NoRoom; }));
    EXPECT_EQ(statusMessage, connectFailedMessage);
    EXPECT_EQ(shownScreen(), LanMenu);
}

namespace {

// What the scripted resolver answers: the lookup worker calls it.
std::vector<NetEndpoint> answeredEndpoints;
std::vector<NetEndpoint> answerLookup(const std::string&, int) {
    return answeredEndpoints;
}

// Joining by name, with the resolver scripted unless a test puts the
// system's back.
class NamedJoin : public RoomTest {
  protected:
    void SetUp() override {
        RoomTest::SetUp();
        answeredEndpoints.clear();
        lookUpHost = answerLookup;
        shell.currentScreen = Connect;
    }
    void TearDown() override {
        RoomTest::TearDown();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (runningLookups() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(runningLookups(), 0);
        lookUpHost = lookUpEndpoints;
    }
};

} // namespace

TEST_F(NamedJoin, ANameThatIsNotFoundStaysOnTheConnectScreenAndIsKept) {
    addressField = " rooms.example.org:7779 ";
    connectAction();
    ASSERT_EQ(lan.lanRole, RoomClient) << statusMessage;
    EXPECT_EQ(profile.ip, addressField); // kept as typed
    ASSERT_TRUE(runUntil([] { return lan.lanRole == NoRoom; }));
    EXPECT_EQ(statusMessage, hostNotFoundText);
    EXPECT_EQ(shownScreen(), Connect);
    EXPECT_EQ(addressField, " rooms.example.org:7779 ");
}

TEST_F(NamedJoin, ANameThatResolvesJoinsLikeItsAddress) {
    ScriptedHost host;
    NetEndpoint endpoint;
    ASSERT_TRUE(numericEndpoint("127.0.0.1", host.port, endpoint));
    answeredEndpoints = {endpoint};
    addressField = "room.example.org:" + std::to_string(host.port);
    connectAction();
    ASSERT_EQ(lan.lanRole, RoomClient) << statusMessage;
    ASSERT_TRUE(runUntil([&] { return host.accept(); }));
    ASSERT_TRUE(runUntil([&] { return host.client.count(HelloTag) == 1; }));
    host.client.send(writeWelcome(2));
    host.client.send(writeRoomState(idleRoom()));
    ASSERT_TRUE(runUntil([] { return shownScreen() == RoomLobby; }));
    EXPECT_EQ(lan.localNumber, 2);
    EXPECT_EQ(profile.ip, addressField);
}

TEST_F(NamedJoin, LocalhostFromTheSystemsResolverReachesTheRoom) {
    lookUpHost = lookUpEndpoints;
    ScriptedHost host;
    ASSERT_TRUE(joinRoom("localhost", host.port));
    ASSERT_TRUE(runUntil([&] { return host.accept(); }));
    ASSERT_TRUE(runUntil([&] { return host.client.count(HelloTag) == 1; }));
    EXPECT_EQ(lan.lanRole, RoomClient);
}

TEST_F(RoomTest, AnAddressFromTheClipboardNeverBreaksTheProfileFile) {
    ScriptedHost host;
    // Blanks and a line break around a usable address.
    std::string pasted = "  127.0.0.1:" + std::to_string(host.port) + "\r\n";
    pasteAddress(pasted.c_str());
    connectAction();
    ASSERT_EQ(lan.lanRole, RoomClient) << statusMessage;
    // The profile in memory keeps the pasted text with its blanks and line break, so it is the
    // writing of the file that has to cope with them.
    EXPECT_EQ(profile.ip, pasted);
    std::ifstream file(profileFile);
    std::stringstream contents;
    contents << file.rdbuf();
    int ipLines = 0;
    std::string line;
    while (std::getline(contents, line)) {
        // A line break written as it stands would end the address line early and leave an empty
        // line behind it.
        EXPECT_FALSE(line.empty());
        // rfind with position 0 can match only at the start of the line, so this counts lines that
        // begin with the key.
        ipLines += line.rfind("ip ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(ipLines, 1);
    // Copied first because loadProfile overwrites profile. Comparing races shows that another
    // field also survives the round trip through the file.
    PlayerProfile saved = profile;
    loadProfile();
    EXPECT_EQ(profile.races, saved.races);
    EXPECT_EQ(profile.ip.find('\n'), std::string::npos);
}

// ---------------------------------------------------------------------------
// A room with a password, as the client sees it
// ---------------------------------------------------------------------------

namespace {

Bytes challengeOf(std::uint8_t saltByte, std::uint8_t nonceByte, RoomSalt& salt, ChallengeNonce& nonce) {
    salt.fill(saltByte);
    nonce.fill(nonceByte);
    return writeChallenge(salt, nonce);
}

bool contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Frames of no room time until done holds, for at most 10 s of real time:
// a key's worker takes real time however fast the frames go.
bool untilWorkersDone(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        frame(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// A worker's derivation that waits until the test lets it go (10 s at most).
std::atomic<bool> keyReleased{false};
bool heldDerivation(const std::string& password, const RoomSalt& salt, RoomKey& key) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!keyReleased.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return deriveRoomKey(password, salt, key);
}

} // namespace

// Asked for a password with none typed: the attempt ends on the connect
// screen, which now shows the password field.
TEST_F(ClientRoom, ARoomWithAPasswordAsksForItOnTheConnectScreen) {
    RoomSalt salt;
    ChallengeNonce nonce;
    host.client.send(challengeOf(1, 2, salt, nonce));
    ASSERT_TRUE(runUntil([] { return lan.lanRole == NoRoom; }));
    EXPECT_TRUE(passwordAsked);
    EXPECT_TRUE(passwordFocused);
    EXPECT_EQ(statusMessage, passwordNeededMessage);
    EXPECT_EQ(shownScreen(), Connect);
    EXPECT_EQ(host.client.count(AnswerTag), 0);
    // The Back button forgets it.
    forgetConnectPassword();
    EXPECT_FALSE(passwordAsked);
}

// With the password typed the key is derived on a worker (the frame that
// took the Challenge sent nothing yet), the answer goes out, and the
// Welcome admits as always. Neither the password nor the key was sent.
TEST_F(ClientRoom, TheTypedPasswordIsAnsweredWithItsKeyAndNeverSent) {
    passwordField = "тайна Ёж";
    RoomSalt salt;
    ChallengeNonce nonce;
    host.client.send(challengeOf(3, 4, salt, nonce));
    ASSERT_TRUE(runUntil([] { return lan.answerDue; }));
    EXPECT_EQ(host.client.count(AnswerTag), 0);
    EXPECT_TRUE(lan.answerSent);
    ASSERT_TRUE(untilWorkersDone([&] { return host.client.count(AnswerTag) == 1; }));
    Bytes answer = host.client.last(AnswerTag);
    ASSERT_EQ(answer.size(), answerMessageBytes);
    ChallengeAnswer tagSent;
    std::copy(answer.begin() + 1, answer.end(), tagSent.begin());
    RoomKey key;
    ASSERT_TRUE(deriveRoomKey("тайна Ёж", salt, key));
    EXPECT_TRUE(challengeAnswerRight(nonce, key, tagSent));

    Bytes sent = host.client.reader.received;
    EXPECT_FALSE(contains(sent, Bytes(key.begin(), key.end())));
    EXPECT_FALSE(contains(sent, Bytes(key.begin(), key.begin() + 16)));
    EXPECT_FALSE(contains(sent, textBytes("тайна")));
    admitAs(3);
    EXPECT_EQ(lan.localNumber, 3);
    EXPECT_FALSE(lan.answerSent);
}

// A wrong password (or a source locked out): the host's reason on the
// connect screen, the field emptied for another try; no LAN menu.
TEST_F(ClientRoom, AWrongPasswordStaysOnTheConnectScreenToTryAgain) {
    const char* reasons[] = {rejectWrongPassword, rejectLockedOut};
    for (const char* reason : reasons) {
        SCOPED_TRACE(reason);
        if (lan.lanRole == NoRoom) {
            ASSERT_TRUE(joinRoom("127.0.0.1", host.port));
            host.client.close();
            ASSERT_TRUE(runUntil([&] { return host.accept(); }));
            ASSERT_TRUE(runUntil([&] { return host.client.count(HelloTag) == 1; }));
        }
        passwordField = "не тот";
        RoomSalt salt;
        ChallengeNonce nonce;
        host.client.send(challengeOf(5, 6, salt, nonce));
        ASSERT_TRUE(untilWorkersDone([&] { return host.client.count(AnswerTag) == 1; }));
        host.client.send(writeReject(reason));
        host.client.close();
        ASSERT_TRUE(runUntil([] { return lan.lanRole == NoRoom; }));
        EXPECT_EQ(statusMessage, reason);
        EXPECT_TRUE(passwordAsked);
        EXPECT_TRUE(passwordField.empty());
        EXPECT_EQ(shownScreen(), Connect);
    }
}

// With every worker busy (a player who retried again and again) the answer
// waits for one instead of failing, and goes out once one is free.
TEST_F(ClientRoom, TheAnswerWaitsForAFreeWorker) {
    keyReleased = false;
    deriveKeyOnWorker = heldDerivation;
    std::vector<std::shared_ptr<KeyDerivation>> busy;
    for (int i = 0; i < keyDerivationsAtOnce; i++) busy.push_back(startKeyDerivation("x", RoomSalt{}));
    deriveKeyOnWorker = deriveRoomKey;
    passwordField = "тайна";
    RoomSalt salt;
    ChallengeNonce nonce;
    host.client.send(challengeOf(9, 9, salt, nonce));
    ASSERT_TRUE(runUntil([] { return lan.answerDue; }));
    for (int i = 0; i < 20; i++) frame();
    EXPECT_EQ(lan.keyDerivation, nullptr);
    EXPECT_EQ(lan.lanRole, RoomClient);
    EXPECT_EQ(host.client.count(AnswerTag), 0);
    keyReleased = true;
    ASSERT_TRUE(untilWorkersDone([&] { return host.client.count(AnswerTag) == 1; }));
    RoomKey key;
    ASSERT_TRUE(deriveRoomKey("тайна", salt, key));
    Bytes answer = host.client.last(AnswerTag);
    ChallengeAnswer tagSent;
    std::copy(answer.begin() + 1, answer.end(), tagSent.begin());
    EXPECT_TRUE(challengeAnswerRight(nonce, key, tagSent));
}

// A second Challenge after the answer ends the attempt instead of a
// second answer; a Challenge to a member leaves the room.
TEST_F(ClientRoom, AChallengeOutOfPlaceEndsTheAttempt) {
    passwordField = "тайна";
    RoomSalt salt;
    ChallengeNonce nonce;
    host.client.send(challengeOf(7, 8, salt, nonce));
    ASSERT_TRUE(untilWorkersDone([&] { return host.client.count(AnswerTag) == 1; }));
    host.client.send(challengeOf(7, 9, salt, nonce));
    ASSERT_TRUE(runUntil([] { return lan.lanRole == NoRoom; }));
    EXPECT_EQ(statusMessage, passwordNeededMessage);
    EXPECT_EQ(host.client.count(AnswerTag), 1);
}

// The game's own room with the LAN menu's password: a newcomer is
// challenged, the right answer admits it, and the room's key goes with it.
TEST_F(RoomTest, AGameRoomWithAPasswordChallengesAndAdmitsTheRightAnswer) {
    ASSERT_TRUE(createRoom(0, "Пароль1"));
    EXPECT_TRUE(lan.passwordRoom);
    EXPECT_NE(lan.roomKeyJob, nullptr); // the key comes from a worker: the click's frame does not wait
    Peer& guest = keep(connectGuest());
    guest.send(writeHello("Гость", 0));
    ASSERT_TRUE(untilWorkersDone([&] { return guest.count(ChallengeTag) == 1; }));
    ClientCheck asked = checkClientMessage(ClientView{}, guest.last(ChallengeTag));
    ASSERT_EQ(asked.reaction, ClientAnswer);
    RoomKey key;
    ASSERT_TRUE(deriveRoomKey("Пароль1", asked.salt, key));
    guest.send(writeAnswer(challengeAnswer(asked.nonce, key)));
    ASSERT_TRUE(untilWorkersDone([&] { return guest.count(WelcomeTag) == 1; }));
    EXPECT_EQ(welcomeNumber(guest.last(WelcomeTag)), 1);
    EXPECT_EQ(lan.roomKey, key);
    leaveRoom();
    EXPECT_FALSE(lan.passwordRoom);
    EXPECT_EQ(lan.roomKey, RoomKey{});
    // Without a password the room is as it always was.
    ASSERT_TRUE(createRoom(0, ""));
    EXPECT_FALSE(lan.passwordRoom);
}

// Answers that come while the room's key is still being derived wait for
// it: a wrong one is refused, a right one admitted, a second answer to one
// Challenge closes the connection.

TEST_F(RoomTest, AnswersBeforeTheRoomsKeyIsReadyAreHeldForIt) {
    keyReleased = false;
    deriveKeyOnWorker = heldDerivation;
    bool created = createRoom(0, "Пароль1");
    deriveKeyOnWorker = deriveRoomKey;
    ASSERT_TRUE(created);
    Peer& right = keep(connectGuest());
    Peer& wrong = keep(connectGuest());
    Peer& twice = keep(connectGuest());
    for (Peer* p : {&right, &wrong, &twice}) p->send(writeHello("Гость", 0));
    ASSERT_TRUE(untilWorkersDone([&] {
        return right.count(ChallengeTag) + wrong.count(ChallengeTag) + twice.count(ChallengeTag) == 3;
    }));
    ClientCheck asked = checkClientMessage(ClientView{}, right.last(ChallengeTag));
    RoomKey key;
    ASSERT_TRUE(deriveRoomKey("Пароль1", asked.salt, key));
    right.send(writeAnswer(challengeAnswer(asked.nonce, key)));
    wrong.send(writeAnswer(ChallengeAnswer{}));
    twice.send(writeAnswer(ChallengeAnswer{}));
    twice.send(writeAnswer(ChallengeAnswer{}));
    ASSERT_TRUE(untilWorkersDone([&] { return twice.ended(); }));
    ASSERT_TRUE(untilWorkersDone([] {
        int held = 0;
        for (const auto& [id, open] : lan.challenges) held += open.answered ? 1 : 0;
        return held == 2;
    }));
    EXPECT_EQ(right.count(WelcomeTag) + wrong.count(RejectTag), 0); // held, not judged
    keyReleased = true;
    ASSERT_TRUE(
        untilWorkersDone([&] { return right.count(WelcomeTag) == 1 && wrong.count(RejectTag) == 1; }));
    EXPECT_EQ(rejectReason(wrong.last(RejectTag)), "Неверный пароль");
    EXPECT_EQ(twice.count(RejectTag), 0);
    EXPECT_EQ(lan.roomKeyJob, nullptr);
    EXPECT_EQ(lan.roomKey, key);
    EXPECT_TRUE(lan.challenges.empty());
}
