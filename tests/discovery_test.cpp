// Rooms found on the LAN: the announcement's bytes and the reader's refusals,
// the list on a fake clock (expiry, cap, one row per room, order), the
// announcement following the hosted room, and both sockets on loopback
// ports of the test's own (127.0.0.1 unicast and the 127.255.255.255
// broadcast; nothing goes to the machine's LAN addresses).
#include <algorithm>

#include "net/discovery.h"
#include "session_support.h"

using namespace roomtest;

namespace {

// Takes ints so that character literals and values above 0x7F can stand in one list without casts.
// Each value is cut to its low 8 bits.
Bytes bytesOf(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back((std::uint8_t)v);
    return out;
}

// The first argument is a copy, so the caller's buffer keeps its bytes while the copy grows and is
// returned.
Bytes joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// "Q7MROOM1", port 7778, 3/9 racers, 1/8 observers, running, map 2, mode 1,
// language 0, the name "Оля".
const Bytes sampleDatagram = bytesOf({'Q', '7', 'M', 'R', 'O', 'O', 'M',  '1',  0x62, 0x1E, 3,    9,   1,
                                      8,   1,   2,   1,   0,   6,   0xD0, 0x9E, 0xD0, 0xBB, 0xD1, 0x8F});

// The sample's fixed part with another name of n bytes.
Bytes withName(const Bytes& name) {
    // Bytes 0 to 17 are the 8-byte magic, the 2-byte port and eight one-byte fields; byte 18 is
    // the name's length. The length is written unchecked, so a 65-byte name makes a datagram for
    // the reader to refuse.
    Bytes out(sampleDatagram.begin(), sampleDatagram.begin() + 18);
    out.push_back((std::uint8_t)name.size());
    return joined(out, name);
}

// Offsets into the 25-byte sample: 8 and 9 port, 10 racers, 11 their capacity, 12 observers, 13
// their capacity, 14 running, 15 map, 16 mode, 17 language, 18 name length. An offset past 24
// would write outside the buffer.
Bytes changed(std::size_t at, int value) {
    Bytes out = sampleDatagram;
    out[at] = (std::uint8_t)value;
    return out;
}

// Fields other than the name and port keep the record's defaults. Several tests write such a
// record and read it back, so those defaults have to stay within what the reader accepts.
RoomAnnouncement named(const std::string& name, int port = lanPort) {
    RoomAnnouncement room;
    room.name = name;
    room.port = port;
    return room;
}

const std::uint32_t loopbackHost = ipv4Address(127, 0, 0, 1);
const std::uint32_t lanHost = ipv4Address(192, 168, 1, 15);

} // namespace

// ---------------------------------------------------------------------------
// The announcement
// ---------------------------------------------------------------------------

TEST(RoomAnnouncementTest, ReadsAndWritesTheExactBytes) {
    RoomAnnouncement room;
    ASSERT_TRUE(readRoomAnnouncement(sampleDatagram, room));
    // The port's low byte comes first: 0x62, 0x1E is 0x1E62, which is 7778.
    EXPECT_EQ(room.port, 7778);
    EXPECT_EQ(room.racers, 3);
    EXPECT_EQ(room.racerCapacity, 9);
    EXPECT_EQ(room.observers, 1);
    EXPECT_EQ(room.observerCapacity, 8);
    EXPECT_TRUE(room.raceRunning);
    EXPECT_EQ(room.map, 2);
    EXPECT_EQ(room.mode, 1);
    EXPECT_EQ(room.language, 0);
    EXPECT_EQ(room.name, "Оля");
    // Writing the record back must give the same 25 bytes, which also ties down the byte order and
    // the fields the reader has just filled.
    EXPECT_EQ(writeRoomAnnouncement(room), sampleDatagram);

    // The extremes that are still valid: port 65535, full room, empty name,
    // a 64-byte name, four-byte sequences, map 3, mode 2, language 1.
    Bytes top = changed(8, 0xFF);
    top[9] = 0xFF;
    top[10] = 9;
    top[12] = 8;
    top[14] = 0;
    top[15] = 3;
    top[16] = 2;
    top[17] = 1;
    // The record from the first read is used again, so raceRunning has to go from true to false
    // rather than keep its old value.
    ASSERT_TRUE(readRoomAnnouncement(top, room));
    EXPECT_EQ(room.port, 65535);
    EXPECT_FALSE(room.raceRunning);
    EXPECT_TRUE(readRoomAnnouncement(withName({}), room));
    EXPECT_EQ(room.name, "");
    EXPECT_TRUE(readRoomAnnouncement(withName(Bytes(64, 'a')), room));
    EXPECT_TRUE(
        readRoomAnnouncement(withName(bytesOf({0xF0, 0x9F, 0x8F, 0x81, 0xF4, 0x8F, 0xBF, 0xBF})), room));
}

TEST(RoomAnnouncementTest, RefusesEveryMalformedDatagramAndLeavesTheRecord) {
    // Both variants keep 6 as the name length, so the size no longer equals 19 + 6 = 25: one has
    // 26 bytes, the other 24. The reader wants an exact match and refuses trailing bytes too.
    Bytes longer = sampleDatagram;
    longer.push_back('x');
    Bytes shorter(sampleDatagram.begin(), sampleDatagram.end() - 1);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"only the magic", Bytes(sampleDatagram.begin(), sampleDatagram.begin() + 8)},
        {"fixed part cut", Bytes(sampleDatagram.begin(), sampleDatagram.begin() + 18)},
        {"a byte more", longer},
        {"a byte less", shorter},
        {"another magic", changed(7, '2')},
        {"lower-case magic", changed(0, 'q')},
        {"port 0",
         [] {
             // Both port bytes have to be cleared. With just the low one at 0 the port would be
             // 0x1E00, or 7680, which is valid.
             Bytes b = changed(8, 0);
             b[9] = 0;
             return b;
         }()},
        {"racer capacity 8", changed(11, 8)},
        {"observer capacity 9", changed(13, 9)},
        {"10 racers", changed(10, 10)},
        {"9 observers", changed(12, 9)},
        {"running 2", changed(14, 2)},
        {"map 4", changed(15, 4)},
        {"mode 3 (training)", changed(16, 3)},
        {"language 2", changed(17, 2)},
        {"name length 65", withName(Bytes(65, 'a'))},
        {"name length past the end", changed(18, 7)},
        {"lone continuation byte", withName(bytesOf({'a', 0x80}))},
        {"cut two-byte sequence", withName(bytesOf({0xD0}))},
        {"overlong slash", withName(bytesOf({0xC0, 0xAF}))},
        {"overlong three bytes", withName(bytesOf({0xE0, 0x80, 0xAF}))},
        {"surrogate", withName(bytesOf({0xED, 0xA0, 0x80}))},
        {"above U+10FFFF", withName(bytesOf({0xF4, 0x90, 0x80, 0x80}))},
        {"byte 0xFF", withName(bytesOf({0xFF}))},
    };
    for (const Case& c : cases) {
        // A new record for each case, with a name and port that the sample does not hold. A reader
        // that stored fields before it finished checking would overwrite them and show up here.
        RoomAnnouncement room = named("прежняя", 1234);
        EXPECT_FALSE(readRoomAnnouncement(c.bytes, room)) << c.what;
        EXPECT_EQ(room.name, "прежняя") << c.what;
        EXPECT_EQ(room.port, 1234) << c.what;
    }
}

TEST(RoomAnnouncementTest, ALongNameIsCutAtAWholeCharacterWithin64Bytes) {
    // 33 two-byte letters: 66 bytes, cut to 32 letters.
    std::string name;
    for (int i = 0; i < 33; i++) name += "ж";
    Bytes datagram = writeRoomAnnouncement(named(name));
    // Byte 18 is the length actually sent, so this checks the cut in the datagram itself before
    // the reader sees it.
    ASSERT_EQ(datagram[18], 64);
    RoomAnnouncement room;
    ASSERT_TRUE(readRoomAnnouncement(datagram, room));
    EXPECT_EQ(room.name, name.substr(0, 64));
    // A letter that would straddle the limit goes whole.
    datagram = writeRoomAnnouncement(named("a" + name));
    ASSERT_TRUE(readRoomAnnouncement(datagram, room));
    // The name is now 1 + 66 = 67 bytes. The "a" and 31 letters take 63; the next letter would end
    // at byte 65, so the cut falls at 63 and leaves one byte of the limit unused.
    EXPECT_EQ(room.name, "a" + name.substr(0, 62));
}

// A hand-edited name that holds a broken sequence goes out up to it, so the
// room still shows on the others' lists.
TEST(RoomAnnouncementTest, ANameIsSentUpToItsFirstBrokenSequence) {
    RoomAnnouncement room;
    // ED A0 80 encodes a surrogate, which the reader refuses, so sending the name whole would lose
    // the datagram. The \x80 escape ends where it does because the Cyrillic letter after it is not
    // a hex digit; a Latin a to f there would be taken into the escape.
    ASSERT_TRUE(readRoomAnnouncement(writeRoomAnnouncement(named("Оля\xED\xA0\x80ок")), room));
    EXPECT_EQ(room.name, "Оля");
}

// ---------------------------------------------------------------------------
// Targets, addresses, scrolling
// ---------------------------------------------------------------------------

TEST(RoomDiscoveryTest, TargetsAreEachInterfacesBroadcastAddressThenTheTwoFixedOnesOnce) {
    std::vector<Ipv4Interface> interfaces = {
        {lanHost, ipv4Address(255, 255, 255, 0)},
        {loopbackHost, ipv4Address(255, 0, 0, 0)},
        {ipv4Address(10, 1, 2, 3), ipv4Address(255, 255, 0, 0)},
        {ipv4Address(192, 168, 1, 40), ipv4Address(255, 255, 255, 0)},
    };
    std::vector<std::uint32_t> expected = {ipv4Address(192, 168, 1, 255), ipv4Address(127, 255, 255, 255),
                                           ipv4Address(10, 1, 255, 255), ipv4Address(255, 255, 255, 255)};
    EXPECT_EQ(broadcastTargets(interfaces), expected);
    // With no interfaces the two fixed targets remain, the general broadcast ahead of the loopback
    // one.
    expected = {ipv4Address(255, 255, 255, 255), ipv4Address(127, 255, 255, 255)};
    EXPECT_EQ(broadcastTargets({}), expected);
}

TEST(RoomDiscoveryTest, AnAddressShowsItsPortOnlyWhenItIsNotTheRoomPort) {
    EXPECT_EQ(foundRoomAddress(lanHost, 7778), "192.168.1.15");
    EXPECT_EQ(foundRoomAddress(lanHost, 7779), "192.168.1.15:7779");
    EXPECT_EQ(foundRoomAddress(ipv4Address(255, 255, 255, 255), 65535), "255.255.255.255:65535");
    // The text has to be readable by the parser for typed addresses, because choosing a row puts
    // this same text in the address field.
    ServerAddress parsed = parseServerAddress(foundRoomAddress(loopbackHost, 40000));
    EXPECT_EQ(parsed.result, AddressOk);
    EXPECT_EQ(parsed.host, "127.0.0.1");
    EXPECT_EQ(parsed.port, 40000);
}

TEST(RoomDiscoveryTest, TheWheelScrollsWithinTheList) {
    struct Case {
        int first;
        float steps;
        int count;
        int expected;
    };
    // Three rows are visible, so the first row ranges from 0 to count - 3, or stays 0 for shorter
    // lists: 16 rooms stop at 13. Negative steps go down the list, and a part step such as -0.2
    // still moves one whole row. The case {9, 0, 4} has no wheel movement, yet 9 is pulled back to
    // 1 because the list became shorter.
    const Case cases[] = {
        {0, -1, 5, 1}, {1, -5, 5, 2}, {2, 1, 5, 1}, {0, 3, 5, 0},     {0, -0.2f, 5, 1},
        {0, -1, 3, 0}, {0, -1, 0, 0}, {9, 0, 4, 1}, {0, -20, 16, 13},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scrolledFirstRow(c.first, c.steps, c.count), c.expected)
            << c.first << " " << c.steps << " " << c.count;
}

// ---------------------------------------------------------------------------
// The list
// ---------------------------------------------------------------------------

TEST(FoundRoomsTest, ARoomStaysForThreeSecondsAfterItWasLastHeard) {
    std::vector<FoundRoom> rooms;
    hearRoom(rooms, lanHost, named("Оля"), 1000, {});
    expireRooms(rooms, 3500);
    ASSERT_EQ(rooms.size(), 1u);
    RoomAnnouncement later = named("Оля");
    later.racers = 4;
    // The same address and port refresh the existing row, replacing its contents and restarting
    // its time. Without this the row heard at 1000 would be gone after 4000.
    hearRoom(rooms, lanHost, later, 3500, {});
    ASSERT_EQ(rooms.size(), 1u);
    EXPECT_EQ(rooms[0].room.racers, 4);
    // At 6500 the room was heard exactly 3000 ms ago and stays; at 6501 it is 3001 ms and goes.
    expireRooms(rooms, 6500);
    EXPECT_EQ(rooms.size(), 1u);
    expireRooms(rooms, 6501);
    EXPECT_TRUE(rooms.empty());
}

TEST(FoundRoomsTest, OneRowPerAddressAndPortAndTheMachinesOwnRoomsShowAsLoopback) {
    std::vector<FoundRoom> rooms;
    std::vector<std::uint32_t> own = {loopbackHost, lanHost};
    hearRoom(rooms, loopbackHost, named("Хозяин"), 1000, own);
    hearRoom(rooms, lanHost, named("Хозяин"), 1001, own);
    hearRoom(rooms, ipv4Address(127, 0, 1, 1), named("Хозяин"), 1002, own);
    ASSERT_EQ(rooms.size(), 1u);
    EXPECT_EQ(rooms[0].address, loopbackHost);
    EXPECT_EQ(rooms[0].heardAt, 1002u);
    // Another port of the same machine, and the same port of another one.
    hearRoom(rooms, lanHost, named("Хозяин", 7790), 1003, own);
    // The three names are equal, so the checks by index below also fix the order among equal
    // names: port 7778 on loopback, port 7790 on loopback, then the other machine.
    hearRoom(rooms, ipv4Address(192, 168, 1, 20), named("Хозяин"), 1004, own);
    ASSERT_EQ(rooms.size(), 3u);
    EXPECT_EQ(foundRoomAddress(rooms[0].address, rooms[0].room.port), "127.0.0.1");
    EXPECT_EQ(foundRoomAddress(rooms[1].address, rooms[1].room.port), "127.0.0.1:7790");
    EXPECT_EQ(foundRoomAddress(rooms[2].address, rooms[2].room.port), "192.168.1.20");
}

TEST(FoundRoomsTest, RowsAreSortedByNameAndRenamedRoomsMove) {
    std::vector<FoundRoom> rooms;
    hearRoom(rooms, ipv4Address(10, 0, 0, 3), named("Вера"), 1000, {});
    hearRoom(rooms, ipv4Address(10, 0, 0, 1), named("Анна"), 1000, {});
    hearRoom(rooms, ipv4Address(10, 0, 0, 2), named("Борис"), 1000, {});
    hearRoom(rooms, ipv4Address(10, 0, 0, 4), named("Alex"), 1000, {});
    // Captures the list by reference, so each call reads the rows as they stand at that moment.
    auto names = [&rooms] {
        std::vector<std::string> out;
        for (const FoundRoom& r : rooms) out.push_back(r.room.name);
        return out;
    };
    // "Alex" comes first because the Latin A is the byte 0x41, while the Cyrillic letters here
    // start with 0xD0 in UTF-8.
    EXPECT_EQ(names(), (std::vector<std::string>{"Alex", "Анна", "Борис", "Вера"}));
    // The address and port are those of "Анна", so her row is renamed and moved to the end rather
    // than a fifth one added.
    hearRoom(rooms, ipv4Address(10, 0, 0, 1), named("Яна"), 1100, {});
    EXPECT_EQ(names(), (std::vector<std::string>{"Alex", "Борис", "Вера", "Яна"}));
}

TEST(FoundRoomsTest, AtMostSixteenRoomsAndRoomForANewOneOnceAnOldOneExpires) {
    std::vector<FoundRoom> rooms;
    // One address with ports 20000 to 20015 makes sixteen different rooms, since a row is known by
    // both values.
    for (int i = 0; i < 16; i++) hearRoom(rooms, ipv4Address(10, 0, 0, 1), named("к", 20000 + i), 1000, {});
    ASSERT_EQ(rooms.size(), 16u);
    // A full list turns a new room away; it does not push out an older one to make space.
    hearRoom(rooms, ipv4Address(10, 0, 0, 2), named("новая"), 2000, {});
    EXPECT_EQ(rooms.size(), 16u);
    EXPECT_TRUE(
        std::none_of(rooms.begin(), rooms.end(), [](const FoundRoom& r) { return r.room.name == "новая"; }));
    // The known ones still refresh while the list is full.
    hearRoom(rooms, ipv4Address(10, 0, 0, 1), named("к", 20005), 2000, {});
    // The fifteen rooms last heard at 1000 are 3001 ms old and go. Port 20005 was refreshed at
    // 2000, so it is 2001 ms old and is the one left.
    expireRooms(rooms, 4001);
    ASSERT_EQ(rooms.size(), 1u);
    hearRoom(rooms, ipv4Address(10, 0, 0, 2), named("новая"), 4001, {});
    EXPECT_EQ(rooms.size(), 2u);
}

// ---------------------------------------------------------------------------
// The hosted room's announcement
// ---------------------------------------------------------------------------

TEST_F(RoomTest, TheAnnouncementFollowsTheRoom) {
    profile.name = "Хозяин";
    profile.config.map = 3;
    profile.config.mode = 1;
    ASSERT_TRUE(createRoom(0));
    RoomAnnouncement room = currentRoomAnnouncement();
    EXPECT_EQ(room.port, hostPort());
    // The host takes a racer's place, so the count is 1 before any guest arrives.
    EXPECT_EQ(room.racers, 1);
    EXPECT_EQ(room.observers, 0);
    EXPECT_FALSE(room.raceRunning);
    EXPECT_EQ(room.map, 3);
    EXPECT_EQ(room.mode, 1);
    EXPECT_EQ(room.name, "Хозяин");

    // The second argument is the role: 0 joins as a racer, 1 as an observer. The counts below rise
    // by one each, the racers from 1 to 2 and the observers from 0 to 1.
    Peer& racer = keep(admittedGuest("Гонщик", 0));
    keep(admittedGuest("Зритель", 1));
    // The number in the welcome is the guest's index in lan.racerSlots, which the waits below use
    // as 1.
    EXPECT_EQ(welcomeNumber(racer.last(WelcomeTag)), 1);
    room = currentRoomAnnouncement();
    EXPECT_EQ(room.racers, 2);
    EXPECT_EQ(room.observers, 1);

    racer.send(writeReady(true));
    // The ready message has only been sent at this point. Frames must run until the room has
    // handled it, or canStartRoomRace would be asked too early.
    ASSERT_TRUE(runUntil([] { return lan.racerSlots[1].ready; }));
    ASSERT_TRUE(canStartRoomRace());
    startRoomRace();
    EXPECT_TRUE(currentRoomAnnouncement().raceRunning);

    racer.close();
    // The closed connection is also noticed only as frames run. The slot then stops counting as a
    // racer although the race goes on.
    ASSERT_TRUE(runUntil([] { return !lan.racerSlots[1].connected; }));
    EXPECT_EQ(currentRoomAnnouncement().racers, 1);
    // What goes out is exactly what the reader accepts.
    RoomAnnouncement read;
    ASSERT_TRUE(readRoomAnnouncement(writeRoomAnnouncement(currentRoomAnnouncement()), read));
    EXPECT_EQ(read.name, "Хозяин");
    EXPECT_TRUE(read.raceRunning);
}

// ---------------------------------------------------------------------------
// Sockets on loopback
// ---------------------------------------------------------------------------

namespace {

// A room hosted here announced to 127.0.0.1 (or the loopback broadcast) on a
// port of the test's own, found by this same game's listening socket.
class LoopbackDiscovery : public RoomTest {
  protected:
    void SetUp() override {
        RoomTest::SetUp();
        // The old sockets are closed before the record is replaced, since assigning a new one
        // would lose their handles.
        shutdownRoomDiscovery();
        discovery = RoomDiscovery{};
        discovery.listenPort = 0; // a free port, read back below
        startListening();
        ASSERT_TRUE(discovery.listening);
        // The system picks a port when asked for 0, so the number is known only after binding.
        // Announcements are then sent to that same port, which makes this game hear itself.
        port = boundPort(discovery.listenSocket);
        ASSERT_GT(port, 0);
        discovery.announcePort = port;
        discovery.fixedTargets = {loopbackHost};
    }
    void TearDown() override {
        // The reverse of SetUp: the sockets close first, then the record is reset, and the base
        // fixture is taken down last.
        shutdownRoomDiscovery();
        discovery = RoomDiscovery{};
        RoomTest::TearDown();
    }
    // Frames (announcing and listening) until done, bounded in count and time.
    bool discoverUntil(const std::function<bool()>& done) {
        // Datagrams are taken in before the condition is checked, so done() sees what arrived in
        // that same frame.
        return runUntil([&] {
            receiveAnnouncements();
            return done();
        });
    }
    // One datagram to the listening port from a socket of the test's own.
    void sendRaw(const Bytes& datagram) {
        SocketHandle s = openUdpSocket();
        // A failed ASSERT here returns from this helper, not from the test that called it.
        ASSERT_NE(s, invalidSocket);
        Ipv4Endpoint to;
        to.address = loopbackHost;
        // The port is converted to network byte order here, while the address is stored just as
        // ipv4Address built it.
        to.port = htons((std::uint16_t)port);
        EXPECT_EQ(sendDatagram(s, to, datagram.data(), datagram.size()), IoDone);
        closeSocket(s);
    }
    int port = 0;
};

} // namespace

TEST_F(LoopbackDiscovery, AHostedRoomIsListedAndLeavesTheListThreeSecondsAfterItCloses) {
    ASSERT_TRUE(createRoom(0));
    announceRoom();
    ASSERT_TRUE(discoverUntil([] { return discovery.rooms.size() == 1; }));
    // This refers into the list itself, so it is read only before the next receiveAnnouncements,
    // which can move or remove rows.
    const FoundRoom& found = discovery.rooms[0];
    EXPECT_EQ(found.address, loopbackHost);
    EXPECT_EQ(found.room.port, hostPort());
    EXPECT_EQ(found.room.name, "Хозяин");

    // Nothing more within the second, one more after it.
    std::size_t sent = 0;
    // An arrival is seen as a change of heardAt. The clock moves 1 ms first, because a datagram
    // taken in at the same time would leave heardAt as it was. The runUntil call, whose condition
    // is never true, gives the datagram some frames to arrive before the second read.
    auto countArrivals = [&] {
        std::uint64_t before = discovery.rooms[0].heardAt;
        fakeNow += 1;
        announceRoom();
        receiveAnnouncements();
        runUntil([] { return false; }, 0.01f, 5);
        receiveAnnouncements();
        sent += discovery.rooms[0].heardAt != before ? 1 : 0;
    };
    countArrivals();
    EXPECT_EQ(sent, 0u);
    // Together with the 1 ms added by the helper this goes past the interval, so the next
    // announceRoom has to send.
    fakeNow += announceIntervalMilliseconds;
    countArrivals();
    EXPECT_EQ(sent, 1u);

    // The sending must stop before the clock moves on, or a new announcement would refresh the row
    // and it would not expire.
    leaveRoom();
    stopAnnouncing();
    fakeNow += roomHeardMilliseconds;
    // No datagram is waiting, so this also shows that the call expires old rows by itself. A row
    // exactly roomHeardMilliseconds old is still kept.
    receiveAnnouncements();
    EXPECT_EQ(discovery.rooms.size(), 1u);
    fakeNow += 2;
    receiveAnnouncements();
    EXPECT_TRUE(discovery.rooms.empty());
}

TEST_F(LoopbackDiscovery, ClickingARowJoinsTheRoomAsIfItsAddressHadBeenTyped) {
    discovery.rooms = {{loopbackHost, named("Хозяин", 7778), fakeNow},
                       {loopbackHost, named("Яна", 0), fakeNow}};
    // A port nobody listens on: the attempt starts and the field shows it.
    int probe = rawSocket();
    // Binding to port 0 makes the system choose a free one. Its number is read back and the socket
    // closed again, so a connection to it finds no listener.
    sockaddr_in address = loopback(0);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int free = localPort(probe);
    closeRaw(probe);
    discovery.rooms[1].room.port = free;
    // The role is set before the row is chosen, because choosing it starts the connection at once.
    lan.requestedRole = 1;
    chooseFoundRoom(1);
    EXPECT_EQ(addressField, "127.0.0.1:" + std::to_string(free));
    EXPECT_EQ(lan.lanRole, RoomClient);
    EXPECT_EQ(profile.ip, addressField);
    // The list has two rows, so index 7 must leave the address field unchanged.
    chooseFoundRoom(7); // past the list: nothing
    EXPECT_EQ(addressField, "127.0.0.1:" + std::to_string(free));
}

TEST_F(LoopbackDiscovery, AFloodCostsAtMostSixtyFourDatagramsAFrameAndKeepsNothingBad) {
    // 70 bad datagrams first, then four rooms.
    for (int i = 0; i < 70; i++) sendRaw(i % 2 ? Bytes(600, 0xFF) : changed(10, 10));
    for (int i = 0; i < 4; i++) sendRaw(writeRoomAnnouncement(named("к", 30000 + i)));
    // Gives the 74 datagrams time to reach the socket's queue, so that the first call meets its
    // limit and not an empty queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    receiveAnnouncements();
    EXPECT_TRUE(discovery.rooms.empty()); // the first 64 were all bad
    // Six bad datagrams are left from the 70, then the four rooms: 10 in all, which one call can
    // read.
    receiveAnnouncements();
    EXPECT_EQ(discovery.rooms.size(), 4u);
}

TEST_F(LoopbackDiscovery, TwoGamesOnOneMachineBothHearTheLoopbackBroadcast) {
    // A second game's socket on the same port.
    SocketHandle second = openUdpSocket();
    ASSERT_NE(second, invalidSocket);
    // The fixture's socket already holds this port, so the second one can bind only if the port is
    // shared.
    ASSERT_TRUE(bindAnyShared(second, port));
    // The socket is polled from inside runUntil; a blocking read would stop the frames until
    // something arrived.
    ASSERT_TRUE(setNonBlocking(second));
    // A unicast datagram to a shared port reaches one of its sockets, while a broadcast is
    // delivered to both.
    discovery.fixedTargets = {ipv4Address(127, 255, 255, 255)};
    ASSERT_TRUE(createRoom(0));
    announceRoom();
    ASSERT_TRUE(discoverUntil([] { return discovery.rooms.size() == 1; }));
    RoomAnnouncement heard;
    bool secondHeard = false;
    runUntil([&] {
        std::uint8_t buffer[datagramBufferSize];
        std::size_t size = 0;
        Ipv4Endpoint from;
        // Until a datagram has been read, secondHeard stays false and the wait goes on. The span
        // is limited to the received size because the reader checks the exact length.
        if (receiveDatagram(second, buffer, sizeof buffer, size, from) == IoDone)
            secondHeard = readRoomAnnouncement(std::span<const std::uint8_t>(buffer, size), heard);
        return secondHeard;
    });
    closeSocket(second);
    ASSERT_TRUE(secondHeard);
    EXPECT_EQ(heard.port, hostPort());
}

TEST_F(LoopbackDiscovery, LeavingTheConnectScreenClosesTheSocketAndForgetsTheList) {
    discovery.rooms = {{loopbackHost, named("Оля"), fakeNow}};
    // The socket opened in SetUp stays in use, and the row was heard at the current fake time, so
    // a frame on the screen keeps both.
    roomDiscoveryFrame(true);
    EXPECT_TRUE(discovery.listening);
    EXPECT_EQ(discovery.rooms.size(), 1u);
    roomDiscoveryFrame(false);
    EXPECT_FALSE(discovery.listening);
    EXPECT_TRUE(discovery.rooms.empty());
    // A port another program holds alone leaves the list empty and quiet.
    int blocker = (int)socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_GE(blocker, 0);
#ifdef _WIN32
    // NOTE: Winsock lets SO_REUSEADDR share any port unless its holder asked
    // for it alone.
    ASSERT_TRUE(setIntOption(blocker, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1));
#endif
    // Bound to every local address with a port chosen by the system, so it collides with the
    // game's listening socket on that port.
    sockaddr_in any = loopback(0);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    // The listening socket was closed by the frame before, so the new port number takes effect
    // when the next frame opens one.
    discovery.listenPort = localPort(blocker);
    roomDiscoveryFrame(true);
    // The second frame starts from what the failed attempt left behind, and must again end with no
    // socket, no rows and no status message.
    roomDiscoveryFrame(true);
    EXPECT_FALSE(discovery.listening);
    EXPECT_TRUE(discovery.rooms.empty());
    EXPECT_TRUE(statusMessage.empty());
    closeRaw(blocker);
}
