// Fuzz target: the client's checks of a message from the host.
// Input: the player number, the connected flags of racer slots 0..7, the
// race byte (running flag and id) and the race text length, then the
// payload. Whatever is accepted must be valid and survive a rewrite.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/utf8.h"
#include "net/protocol.h"

namespace {

// Compares field by field, for the round trip in the ClientReplaceRoom case. Names count even in
// slots that are not occupied. A field added to the room message must be added here too, or losing
// it in a rewrite goes unnoticed.
bool sameRoom(const RoomStateMessage& a, const RoomStateMessage& b) {
    if (a.raceRunning != b.raceRunning || a.mode != b.mode || a.map != b.map || a.language != b.language)
        return false;
    for (int i = 0; i < roomRacerSlots; i++) {
        const RoomRacerRecord& x = a.racers[i];
        const RoomRacerRecord& y = b.racers[i];
        if (x.occupied != y.occupied || x.connected != y.connected || x.ready != y.ready || x.name != y.name)
            return false;
    }
    for (int i = 0; i < roomObserverSlots; i++)
        if (a.observers[i].occupied != b.observers[i].occupied || a.observers[i].name != b.observers[i].name)
            return false;
    return a.textChoice == b.textChoice && a.customText == b.customText && a.taleIndex == b.taleIndex &&
           a.taleLengthIndex == b.taleLengthIndex;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Four bytes set up the view; with exactly four the payload is empty, which is still checked.
    if (size < 4) return 0;
    ClientView view;
    // Gives -1 to 16: byte 0 makes -1, a client without a number yet, byte 17 makes 16, and byte
    // 18 wraps to -1.
    view.localNumber = (int)(data[0] % 18) - 1;
    for (int i = 0; i < 8; i++) view.racerConnected[i] = (data[1] >> i) & 1;
    view.raceRunning = (data[2] & 1) != 0;
    // Bit 0 is the running flag, so the id is 0 to 127: byte 7 means running with id 3.
    view.raceId = data[2] >> 1;
    // Steps of 16 let one byte reach a length of 4080.
    view.raceTextLength = (std::size_t)data[3] * 16;
    std::span<const std::uint8_t> payload(data + 4, size - 4);

    ClientCheck check = checkClientMessage(view, payload);
    switch (check.reaction) {
    case ClientLeave:
        if (check.leaveMessage.size() > reasonTextLimit) abort();
        break;
    case ClientAssign:
        if (view.localNumber >= 0 || check.playerNumber < 1 || check.playerNumber > lastPlayerNumber) abort();
        break;
    case ClientReplaceRoom: {
        if (view.localNumber < 0 || !roomStateValid(check.room)) abort();
        RoomStateMessage again;
        Bytes rewritten = writeRoomState(check.room);
        // Compared by decoded fields, not bytes, so a payload that is encoded differently but
        // reads as the same room passes.
        if (!readRoomState(rewritten, again) || !sameRoom(check.room, again)) abort();
        break;
    }
    case ClientStartRace: {
        if (check.start.text.empty() || check.start.text.size() > raceTextLimit) abort();
        // The id must grow: a start that repeats the current race's id must not be accepted.
        if (check.start.raceId <= view.raceId) abort();
        for (int codePoint : check.start.text)
            if (!isWireCodepoint((std::uint32_t)codePoint)) abort();
        // Byte equality also catches trailing bytes that the reader ignored.
        if (writeRaceStart(check.start.raceId, check.start.text) != Bytes(payload.begin(), payload.end()))
            abort();
        break;
    }
    case ClientApplyRaceState:
        if (!view.raceRunning || check.state.raceId != view.raceId) abort();
        // Validity depends on the text length in the view, not on the message alone.
        if (!raceStateValid(check.state, view.raceTextLength)) abort();
        break;
    case ClientAnswer:
        // Only before the Welcome, and salt and nonce are the whole message.
        if (view.localNumber >= 0) abort();
        if (writeChallenge(check.salt, check.nonce) != Bytes(payload.begin(), payload.end())) abort();
        break;
    case ClientShowLeadIn:
        // The negative check must precede the unsigned cast below.
        if (view.localNumber < 0 || check.leadInSeconds < 0 || check.leadInSeconds > (int)leadInSecondsLimit)
            abort();
        if (writeLeadIn((std::uint32_t)check.leadInSeconds) != Bytes(payload.begin(), payload.end())) abort();
        break;
    // Other reactions carry no promise checked here; for them only a crash or sanitizer report
    // inside the check counts.
    default: break;
    }
    return 0;
}
