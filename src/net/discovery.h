// Rooms found on the LAN: a hosting game announces its room once a second
// in a UDP datagram to the broadcast addresses on port 7779, and a game on
// the connect screen listens there and lists the rooms it heard lately.
// The datagram's reader and writer and the list are pure (announcement.cpp);
// the sockets (discovery.cpp) are polled once per frame by roomDiscoveryFrame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "net/platform.h"
#include "net/sockets.h"

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------

constexpr int discoveryPort = 7779;                          // UDP port of the announcements
constexpr const char* announcementMagic = "Q7MROOM1";        // the first 8 bytes of every announcement
constexpr std::size_t announcementMagicSize = 8;             // bytes of the magic
constexpr std::size_t announcementFixedSize = 19;            // magic, port, eight counters, name length
constexpr std::size_t announcedNameLimit = 64;               // bytes of the host's name at most
constexpr int announcedRacerCapacity = 9;                    // racer slots of a room, host included
constexpr int announcedObserverCapacity = 8;                 // observer slots of a room
constexpr std::uint64_t announceIntervalMilliseconds = 1000; // one announcement a second
constexpr std::uint64_t targetRefreshMilliseconds = 5000;    // broadcast addresses rediscovered this often
constexpr std::uint64_t roomHeardMilliseconds = 3000;        // a room not heard for longer leaves the list
constexpr std::size_t foundRoomLimit = 16;                   // rooms listed at most
constexpr int datagramsPerFrame = 64;                        // datagrams read per frame at most
constexpr std::size_t datagramBufferSize = 512;              // larger than any valid announcement
constexpr int foundRoomRows = 3;                             // rows the connect screen shows at once

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

// What one announcement says about a room.
struct RoomAnnouncement {
    int port = lanPort;                               // the room's TCP port, 1..65535
    int racers = 1;                                   // connected racer slots, host included
    int racerCapacity = announcedRacerCapacity;       // always 9
    int observers = 0;                                // occupied observer slots
    int observerCapacity = announcedObserverCapacity; // always 8
    bool raceRunning = false;                         // a race of the room is in progress
    int map = 0;                                      // MapId 0..3
    int mode = 0;                                     // RaceMode 0..2
    int language = 0;                                 // TextLanguage 0..1
    std::string name;                                 // the host's name, valid UTF-8, at most 64 bytes
};

// One row of the list: a room keyed by sender address and announced port.
struct FoundRoom {
    std::uint32_t address = 0; // sender, network byte order (in memory); own addresses become 127.0.0.1
    RoomAnnouncement room;     // the latest announcement heard
    std::uint64_t heardAt = 0; // millisecond tick of that announcement
};

struct RoomDiscovery {
    // Listening, while the connect screen is open.
    int listenPort = discoveryPort;            // tests put a port of their own here
    SocketHandle listenSocket = invalidSocket; // invalidSocket while not listening
    bool listening = false;                    // the socket is open: the list is shown
    bool listenTried = false;                  // opening was tried since the screen opened
    std::vector<FoundRoom> rooms;              // sorted by name, at most foundRoomLimit
    std::vector<std::uint32_t> ownAddresses;   // this machine's IPv4 addresses, network byte order
    std::uint64_t ownAddressesAt = 0;          // tick of their last discovery
    bool ownAddressesKnown = false;            // discovered at least once while listening
    int firstRow = 0;                          // the list's scroll position
    // Announcing, while this game hosts a room.
    int announcePort = discoveryPort;            // tests put a port of their own here
    std::vector<std::uint32_t> fixedTargets;     // tests: when set, the only targets
    SocketHandle announceSocket = invalidSocket; // invalidSocket while not announcing
    std::vector<std::uint32_t> targets;          // broadcast addresses, network byte order
    std::uint64_t targetsAt = 0;                 // tick of their last discovery
    std::uint64_t lastAnnounce = 0;              // tick of the last announcement
    bool announced = false;                      // at least one went out since the room opened
};

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern RoomDiscovery discovery;

// ---------------------------------------------------------------------------
// Functions: the announcement and the list (pure)
// ---------------------------------------------------------------------------

// The datagram for a room; the name is cut (cutUtf8) to the whole
// well-formed UTF-8 sequences that fit 64 bytes.
Bytes writeRoomAnnouncement(const RoomAnnouncement& room);

// True and room filled when bytes are exactly one valid announcement: the
// magic, capacities 9 and 8, counts within them, running 0 or 1, map, mode
// and language a room can have (roomSettingsValid), port 1..65535, a name of
// at most 64 bytes that isValidUtf8 accepts, and no byte more or less than
// the fields say. room is untouched otherwise.
bool readRoomAnnouncement(std::span<const std::uint8_t> bytes, RoomAnnouncement& room);

// The room this game hosts as it announces it (lan and the listening port).
RoomAnnouncement currentRoomAnnouncement();

// Where announcements go: every interface's broadcast address (address |
// ~netmask), 255.255.255.255 and 127.255.255.255, each once, in that order.
std::vector<std::uint32_t> broadcastTargets(const std::vector<Ipv4Interface>& interfaces);

// Takes one announcement heard from address at tick now into rooms. An own
// address of the machine counts as 127.0.0.1, so a room of this machine is
// one row. A known room is refreshed; a new one is added while fewer than
// foundRoomLimit are listed and dropped otherwise. rooms stays sorted by
// name, then address, then port.
void hearRoom(std::vector<FoundRoom>& rooms, std::uint32_t address, const RoomAnnouncement& room,
              std::uint64_t now, const std::vector<std::uint32_t>& ownAddresses);

// Drops the rooms not heard in the last roomHeardMilliseconds.
void expireRooms(std::vector<FoundRoom>& rooms, std::uint64_t now);

// a.b.c.d as an address in network byte order.
std::uint32_t ipv4Address(int a, int b, int c, int d);

// "a.b.c.d" for the address, with ":port" only when port is not 7778.
std::string foundRoomAddress(std::uint32_t address, int port);

// The first row shown after the wheel moved by steps (positive away from the
// user scrolls up), kept within the list.
int scrolledFirstRow(int firstRow, float steps, int roomCount);

// ---------------------------------------------------------------------------
// Functions: the sockets (polled once per frame)
// ---------------------------------------------------------------------------

// Opens the listening socket once per opening of the connect screen; a
// failure leaves the list empty and is not retried until the screen reopens.
void startListening();
void stopListening(); // closes the socket and forgets the list

// Reads at most datagramsPerFrame waiting datagrams into the list, then
// expires it. Nothing when not listening.
void receiveAnnouncements();

// Sends the room's announcement to every target when a second has passed
// since the last one (at once for a new room); a failed send is skipped.
void announceRoom();
void stopAnnouncing();

// The frame's discovery work: listens while listen is set (the connect
// screen is open) and announces while this game hosts a room.
void roomDiscoveryFrame(bool listen);

void shutdownRoomDiscovery(); // both sockets closed
