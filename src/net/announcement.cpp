// The room announcement and the list of rooms heard: pure code over bytes
// and records, shared by the game, the tests and the fuzz target.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/utf8.h"
#include "net/discovery.h"
#include "net/protocol.h"

// ---------------------------------------------------------------------------
// The announcement
// ---------------------------------------------------------------------------

static void octets(std::uint32_t address, std::uint8_t out[4]) {
    // The address already holds its octets in network order in memory, so a plain copy gives a, b,
    // c, d on a host of either byte order; shifts would not.
    std::memcpy(out, &address, 4);
}

// The layout must match the offsets in readRoomAnnouncement: 8 magic bytes, 2 for the port, 8
// single-byte values and the name length make 19, then the name. The port goes low byte first, so
// 7778 (0x1E62) is written as 62 1E.
Bytes writeRoomAnnouncement(const RoomAnnouncement& room) {
    std::string name = cutUtf8(room.name, announcedNameLimit);
    Bytes out(announcementMagic, announcementMagic + announcementMagicSize);
    out.push_back((std::uint8_t)(room.port & 0xFF));
    out.push_back((std::uint8_t)((room.port >> 8) & 0xFF));
    for (int value : {room.racers, room.racerCapacity, room.observers, room.observerCapacity,
                      room.raceRunning ? 1 : 0, room.map, room.mode, room.language})
        out.push_back((std::uint8_t)value);
    // The length fits one byte because the name was cut to 64 bytes above.
    out.push_back((std::uint8_t)name.size());
    out.insert(out.end(), name.begin(), name.end());
    return out;
}

// Every field is parsed into a local and checked before the first write to room, so a refused
// datagram leaves no half-filled record.
bool readRoomAnnouncement(std::span<const std::uint8_t> bytes, RoomAnnouncement& room) {
    // This has to come first: the magic and b[0] to b[10] together touch exactly these 19 bytes.
    if (bytes.size() < announcementFixedSize) return false;
    if (std::memcmp(bytes.data(), announcementMagic, announcementMagicSize) != 0) return false;
    const std::uint8_t* b = bytes.data() + announcementMagicSize;
    int port = b[0] | (b[1] << 8);
    int racers = b[2], racerCapacity = b[3], observers = b[4], observerCapacity = b[5];
    int running = b[6], map = b[7], mode = b[8], language = b[9];
    std::size_t nameLength = b[10];
    // The size must match exactly: a 5-byte name needs a datagram of 24 bytes, and 23 or 25 are
    // refused.
    if (nameLength > announcedNameLimit || bytes.size() != announcementFixedSize + nameLength) return false;
    if (port == 0 || racerCapacity != announcedRacerCapacity || observerCapacity != announcedObserverCapacity)
        return false;
    if (racers > racerCapacity || observers > observerCapacity || running > 1) return false;
    if (!roomSettingsValid((std::uint32_t)mode, (std::uint32_t)map, (std::uint32_t)language)) return false;
    std::span<const std::uint8_t> name = bytes.subspan(announcementFixedSize);
    if (!isValidUtf8(reinterpret_cast<const char*>(name.data()), name.size())) return false;
    room.port = port;
    room.racers = racers;
    room.racerCapacity = racerCapacity;
    room.observers = observers;
    room.observerCapacity = observerCapacity;
    room.raceRunning = running == 1;
    room.map = map;
    room.mode = mode;
    room.language = language;
    room.name.assign(name.begin(), name.end());
    return true;
}

// ---------------------------------------------------------------------------
// Addresses
// ---------------------------------------------------------------------------

std::uint32_t ipv4Address(int a, int b, int c, int d) {
    const std::uint8_t bytes[4] = {(std::uint8_t)a, (std::uint8_t)b, (std::uint8_t)c, (std::uint8_t)d};
    std::uint32_t address = 0;
    std::memcpy(&address, bytes, 4);
    return address;
}

std::vector<std::uint32_t> broadcastTargets(const std::vector<Ipv4Interface>& interfaces) {
    std::vector<std::uint32_t> targets;
    auto add = [&targets](std::uint32_t address) {
        if (std::find(targets.begin(), targets.end(), address) == targets.end()) targets.push_back(address);
    };
    for (const Ipv4Interface& one : interfaces) add(one.address | ~one.netmask);
    add(ipv4Address(255, 255, 255, 255));
    add(ipv4Address(127, 255, 255, 255));
    return targets;
}

std::string foundRoomAddress(std::uint32_t address, int port) {
    std::uint8_t o[4];
    octets(address, o);
    std::string text;
    for (int i = 0; i < 4; i++) {
        if (i > 0) text += '.';
        text += std::to_string(o[i]);
    }
    if (port != lanPort) {
        text += ':';
        text += std::to_string(port);
    }
    return text;
}

// ---------------------------------------------------------------------------
// The list
// ---------------------------------------------------------------------------

static bool listedBefore(const FoundRoom& a, const FoundRoom& b) {
    if (a.room.name != b.room.name) return a.room.name < b.room.name;
    std::uint8_t x[4], y[4];
    octets(a.address, x);
    octets(b.address, y);
    int order = std::memcmp(x, y, 4);
    if (order != 0) return order < 0;
    return a.room.port < b.room.port;
}

void hearRoom(std::vector<FoundRoom>& rooms, std::uint32_t address, const RoomAnnouncement& room,
              std::uint64_t now, const std::vector<std::uint32_t>& ownAddresses) {
    std::uint8_t o[4];
    octets(address, o);
    bool own =
        o[0] == 127 || std::find(ownAddresses.begin(), ownAddresses.end(), address) != ownAddresses.end();
    // The rewrite must precede the lookup: a local room heard through both loopback and a LAN
    // broadcast then matches the same row.
    if (own) address = ipv4Address(127, 0, 0, 1);
    auto known = std::find_if(rooms.begin(), rooms.end(), [&](const FoundRoom& r) {
        return r.address == address && r.room.port == room.port;
    });
    if (known != rooms.end()) {
        known->room = room;
        known->heardAt = now;
    } else {
        // The limit stops new rooms only; with 16 listed, the known ones are still refreshed
        // above.
        if (rooms.size() >= foundRoomLimit) return;
        rooms.push_back({address, room, now});
    }
    // A refresh needs the sort too, since the announced name may have changed.
    std::sort(rooms.begin(), rooms.end(), listedBefore);
}

void expireRooms(std::vector<FoundRoom>& rooms, std::uint64_t now) {
    // Adding to heardAt avoids an unsigned subtraction that could wrap. A room heard at tick 10000
    // stays through 13000 and goes at 13001.
    std::erase_if(rooms, [now](const FoundRoom& r) { return now > r.heardAt + roomHeardMilliseconds; });
}

int scrolledFirstRow(int firstRow, float steps, int roomCount) {
    // With 5 rooms and 3 visible rows the last valid first row is 2; with 3 rooms or fewer it is
    // 0.
    int last = std::max(0, roomCount - foundRoomRows);
    // Rounding away from zero makes a fractional wheel step such as 0.25 move a whole row. Zero
    // steps move nothing and leave just the clamp.
    int moved = firstRow - (int)(steps > 0 ? std::ceil(steps) : std::floor(steps));
    return std::clamp(moved, 0, last);
}
