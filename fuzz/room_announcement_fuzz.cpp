// Fuzz target: the room announcement reader and the list it feeds.
// Input: one datagram. Whatever is accepted must keep every field in its
// range, be written back to the very same bytes, and go into a full list
// without growing it past its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "base/utf8.h"
#include "net/discovery.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    RoomAnnouncement room;
    if (!readRoomAnnouncement(bytes, room)) return 0;
    if (room.port < 1 || room.port > 65535 || room.racerCapacity != announcedRacerCapacity ||
        room.observerCapacity != announcedObserverCapacity)
        abort();
    if (room.racers < 0 || room.racers > room.racerCapacity || room.observers < 0 ||
        room.observers > room.observerCapacity)
        abort();
    if (room.map < 0 || room.map > 3 || room.mode < 0 || room.mode > 2 || room.language < 0 ||
        room.language > 1)
        abort();
    if (room.name.size() > announcedNameLimit || !isValidUtf8(room.name.data(), room.name.size())) abort();
    if (writeRoomAnnouncement(room) != Bytes(bytes.begin(), bytes.end())) abort();

    std::vector<FoundRoom> rooms;
    for (std::size_t i = 0; i < foundRoomLimit; i++) {
        RoomAnnouncement other = room;
        other.port = (int)i + 1;
        hearRoom(rooms, ipv4Address(10, 0, 0, 1), other, 1000, {});
    }
    hearRoom(rooms, ipv4Address(10, 0, 0, 2), room, 1000, {});
    if (rooms.size() != foundRoomLimit) abort();
    for (std::size_t i = 1; i < rooms.size(); i++)
        if (rooms[i].room.name < rooms[i - 1].room.name) abort();
    return 0;
}
