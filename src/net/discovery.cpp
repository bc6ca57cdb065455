// Rooms found on the LAN at run time: the announcement of the room this
// instance hosts, the connect screen's list, and the two UDP sockets behind
// them (listening on the connect screen, announcing while hosting).
#include <cstring>

#include "net/discovery.h"
#include "net/room.h"

RoomDiscovery discovery;

// The two capacities are left at their defaults, 9 and 8, which are the only values
// readRoomAnnouncement accepts.
RoomAnnouncement currentRoomAnnouncement() {
    RoomAnnouncement room;
    room.port = hostPort();
    room.racers = connectedRacerCount();
    room.observers = observerCount();
    room.raceRunning = lan.raceRunning;
    room.map = lan.map;
    room.mode = lan.mode;
    room.language = lan.language;
    room.name = lan.roomName; // the writer cuts it to 64 bytes
    return room;
}

// ---------------------------------------------------------------------------
// Sockets
// ---------------------------------------------------------------------------

// A port in network byte order, as Ipv4Endpoint holds it.
static std::uint16_t networkPort(int port) {
    // The high byte goes first in memory whatever the host's byte order: 7779 (0x1E63) is stored
    // as 1E 63.
    const std::uint8_t bytes[2] = {(std::uint8_t)(port >> 8), (std::uint8_t)port};
    std::uint16_t value = 0;
    std::memcpy(&value, bytes, 2);
    return value;
}

static std::vector<std::uint32_t> ownIpv4Addresses() {
    std::vector<std::uint32_t> own;
    for (const Ipv4Interface& one : listIpv4Interfaces()) own.push_back(one.address);
    return own;
}

void startListening() {
    if (discovery.listening || discovery.listenTried) return;
    // Set before the attempt, so each failure below counts as tried and the socket is not reopened
    // every frame; stopListening clears it.
    discovery.listenTried = true;
    if (!ensureWinsock()) return;
    SocketHandle s = openUdpSocket();
    if (s == invalidSocket) return;
    // Reads happen inside the frame, so a socket that could block is refused. The handle is not
    // stored yet and must be closed here.
    if (!bindAnyShared(s, discovery.listenPort) || !setNonBlocking(s)) {
        closeSocket(s);
        return;
    }
    discovery.listenSocket = s;
    discovery.listening = true;
    // Makes the next receiveAnnouncements discover the machine's addresses before it reads
    // anything.
    discovery.ownAddressesKnown = false;
}

// Also runs after a failed opening, when listenSocket is still invalidSocket; clearing listenTried
// is what lets the next opening of the screen try again.
void stopListening() {
    closeSocket(discovery.listenSocket);
    discovery.listenSocket = invalidSocket;
    discovery.listening = false;
    discovery.listenTried = false;
    discovery.rooms.clear();
    discovery.firstRow = 0;
}

void receiveAnnouncements() {
    if (!discovery.listening) return;
    // One tick serves the whole call, so rooms heard now and the expiry below are measured against
    // the same time.
    std::uint64_t now = nowMilliseconds();
    // This comes before the reads because hearRoom needs the current own addresses to fold local
    // rooms into 127.0.0.1.
    if (!discovery.ownAddressesKnown || now - discovery.ownAddressesAt >= targetRefreshMilliseconds) {
        discovery.ownAddresses = ownIpv4Addresses();
        discovery.ownAddressesAt = now;
        discovery.ownAddressesKnown = true;
    }
    // NOTE: a fixed number of reads per frame, each into a fixed buffer, so
    // a flood costs the same bounded work every frame; what it leaves
    // waiting is dropped by the system once the socket's buffer is full.
    std::uint8_t buffer[datagramBufferSize];
    for (int i = 0; i < datagramsPerFrame; i++) {
        std::size_t received = 0;
        Ipv4Endpoint from;
        IoStatus status = receiveDatagram(discovery.listenSocket, buffer, sizeof buffer, received, from);
        // Nothing is waiting, so the loop ends. Any other failure uses up one of the 64 reads and
        // goes on, so it does not hold back the datagrams behind it.
        if (status == IoWouldBlock) break;
        if (status != IoDone) continue;
        RoomAnnouncement room;
        if (readRoomAnnouncement(std::span<const std::uint8_t>(buffer, received), room))
            hearRoom(discovery.rooms, from.address, room, now, discovery.ownAddresses);
    }
    // Expiry follows the reads, so a room last heard 3100 ms ago stays if its next announcement
    // was waiting.
    expireRooms(discovery.rooms, now);
    // Zero steps only clamp: at first row 2 of 5 rooms, a drop to 4 rooms moves it to 1.
    discovery.firstRow = scrolledFirstRow(discovery.firstRow, 0, (int)discovery.rooms.size());
}

void announceRoom() {
    if (lan.lanRole != RoomHost) return;
    std::uint64_t now = nowMilliseconds();
    // lastAnnounce means nothing until announced is set, so a new room is announced without
    // waiting.
    if (discovery.announced && now - discovery.lastAnnounce < announceIntervalMilliseconds) return;
    // The socket is opened on first need. A failure returns before lastAnnounce is updated, so the
    // next frame tries again, unlike startListening.
    if (discovery.announceSocket == invalidSocket) {
        if (!ensureWinsock()) return;
        SocketHandle s = openUdpSocket();
        if (s == invalidSocket) return;
        if (!allowBroadcast(s) || !setNonBlocking(s)) {
            closeSocket(s);
            return;
        }
        discovery.announceSocket = s;
        // An empty list forces a fresh discovery of broadcast addresses for the new socket.
        discovery.targets.clear();
    }
    if (!discovery.fixedTargets.empty()) {
        discovery.targets = discovery.fixedTargets;
    } else if (discovery.targets.empty() || now - discovery.targetsAt >= targetRefreshMilliseconds) {
        discovery.targets = broadcastTargets(listIpv4Interfaces());
        discovery.targetsAt = now;
    }
    // Built anew for each round, so player counts and settings are those of this moment.
    Bytes datagram = writeRoomAnnouncement(currentRoomAnnouncement());
    Ipv4Endpoint to;
    to.port = networkPort(discovery.announcePort);
    for (std::uint32_t target : discovery.targets) {
        to.address = target;
        sendDatagram(discovery.announceSocket, to, datagram.data(), datagram.size());
    }
    // Advances whatever the sends returned, so a network that is down costs one round per
    // interval, not one per frame.
    discovery.lastAnnounce = now;
    discovery.announced = true;
}

void stopAnnouncing() {
    closeSocket(discovery.announceSocket);
    discovery.announceSocket = invalidSocket;
    discovery.announced = false;
    discovery.targets.clear();
}

// Compares the wanted state with the sockets on every frame, so callers need not report screen or
// role changes: opening, polling and closing all follow from listen and lan.lanRole.
void roomDiscoveryFrame(bool listen) {
    if (listen) {
        startListening();
        receiveAnnouncements();
    } else if (discovery.listening || discovery.listenTried) {
        // Reached after a failed opening too, because listenTried alone is enough to need the
        // reset.
        stopListening();
    }
    if (lan.lanRole == RoomHost) {
        announceRoom();
    } else if (discovery.announceSocket != invalidSocket) {
        stopAnnouncing();
    }
}

void shutdownRoomDiscovery() {
    stopListening();
    stopAnnouncing();
}
