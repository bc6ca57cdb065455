// Race in a LAN room: the host's start, judging every member's keys,
// copying the room's standing into the local race, and the way back to an
// idle room.
#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "base/profile.h"
#include "base/screens.h"
#include "base/utf8.h"
#include "net/session.h"
#include "race/race.h"
#include "texts/texts.h"

bool canStartRoomRace() {
    if (lan.lanRole != RoomHost || lan.raceRunning) return false;
    if (connectedRacerCount() < 2) return false;
    for (int i = 1; i < roomRacerSlots; i++) {
        const RoomMember& s = lan.racerSlots[i];
        if (s.connected && !s.ready) return false;
    }
    return true;
}

void prepareSlotsForRace() {
    lan.lanRaceLoaded = true;
    for (RoomMember& s : lan.racerSlots) {
        if (!s.occupied) continue;
        s.racing = true;
        s.typed = 0;
        s.errors = 0;
        s.place = 0;
        s.finishTime = -1.0f;
    }
}

// launchRace inside a room ("Заново", "В комнату"): the host ends the race
// for everybody; a client just goes back to the lobby.
static int returnToRoom() {
    race.reviewOpen = false;
    if (lan.lanRole == RoomHost) prepareRoomForNextRace();
    return RoomLobby;
}

// Sets up the local race of the room and asks for its screen.
static void loadRoomRace() {
    LanRaceSetup setup;
    setup.mode = lan.mode;
    setup.map = lan.map;
    setup.text = lan.raceText;
    setup.localNumber = lan.localNumber;
    for (int i = 0; i < roomRacerSlots; i++) {
        setup.slots[i].occupied = lan.racerSlots[i].occupied;
        setup.slots[i].name = lan.racerSlots[i].name;
    }
    prepareSlotsForRace();
    lan.requestedScreen = startLanRace(setup);
    lanRaceLink.forwardKey = forwardRoomKey;
    lanRaceLink.relaunch = returnToRoom;
    lanRaceLink.raceClock = lan.raceClock;
}

void startRoomRace() {
    if (!canStartRoomRace()) {
        statusMessage = notEnoughPlayersMessage;
        return;
    }
    lan.raceId += 1;
    lan.raceRunning = true;
    statusMessage.clear();
    lan.finishCounter = 0;
    lan.raceClock = -roomCountdown;
    if (lan.textChoice == RandomText) {
        lan.raceText = toCodepoints(generateRaceText(lan.mode, lan.language));
    } else {
        lan.raceText = toCodepoints(
            roomText(lan.textChoice, lan.language, lan.taleIndex, lan.taleLengthIndex, lan.customText));
    }
    if (lan.raceText.empty()) {
        lan.raceRunning = false;
        statusMessage = emptyRaceTextMessage;
        return;
    }
    broadcastRoomState();
    sendDueRoomState();
    broadcastToMembers(writeRaceStart(lan.raceId, lan.raceText));
    loadRoomRace();
}

static void judgeAt(int slot, int codePoint, float clock) {
    RoomMember& m = lan.racerSlots[slot];
    SlotStanding before{m.connected, m.racing, m.typed, m.errors, m.place, m.finishTime};
    SlotStanding after =
        judgeKey(before, slot, codePoint, lan.raceText, lan.raceRunning, clock, lan.finishCounter);
    if (after.finishTime >= 0.0f && before.finishTime < 0.0f) lan.finishCounter += 1;
    m.typed = after.typed;
    m.errors = after.errors;
    m.place = after.place;
    m.finishTime = after.finishTime;
}

void judgeRoomKey(int slot, int codePoint) {
    if (slot < 0 || slot >= roomRacerSlots) return;
    judgeAt(slot, codePoint, lan.raceClock);
}

void forwardRoomKey(int codePoint) {
    if (lan.lanRole == RoomHost) {
        // NOTE: the host's countdown follows the room clock through the
        // frame's steps, so its typing engine can open the text a rounding
        // error before the room clock reaches 0. A key it takes then must
        // count for slot 0 too, or the host's screen and the room would
        // disagree about its progress.
        float clock = lan.raceClock;
        if (race.phase == Racing && clock < 0.0f && clock >= -raceStateInterval) clock = 0.0f;
        judgeAt(0, codePoint, clock);
    } else if (lan.lanRole == RoomClient && lan.localNumber >= 1 && lan.localNumber < roomRacerSlots) {
        sendToHost(writeKey(lan.raceId, codePoint));
    }
}

void syncRaceSession() {
    float c = lan.raceClock;
    RaceSession& s = race;
    // NOTE: the race clock (elapsed) is this machine's own from its start
    // signal on; the room clock only decides when that signal comes.
    if (s.phase == Countdown) s.countdown = c < 0.0f ? -c : 0.0f;
    int local = lan.localNumber;
    bool observer = local >= firstObserverNumber;

    for (int i = 0; i < roomRacerSlots; i++) {
        const RoomMember& slot = lan.racerSlots[i];
        if (!slot.racing) continue;
        Racer& r = s.racers[racerIndexForSlot(i, local)];
        r.remoteTyped = slot.typed;
        if (c <= 0.0f) {
            r.charsPerMinute = 0;
        } else {
            float t = slot.finishTime >= 0.0f ? slot.finishTime : c;
            r.charsPerMinute = (int)((float)slot.typed / std::max(t, 0.1f) * 60.0f);
        }
        r.name = slot.connected ? slot.name : slot.name + " (вышел)";
        r.remotePlace = slot.place;
        if (i != local) {
            r.finished = slot.finishTime >= 0.0f;
            r.finishTime = std::max(slot.finishTime, 0.0f);
        }
    }

    if (observer) {
        s.phase = c < 0.0f ? Countdown : Racing;
        return;
    }
    if (local < 0 || local >= roomRacerSlots) return;
    const RoomMember& own = lan.racerSlots[local];
    if (own.finishTime < 0.0f || s.resultRecorded) return;
    // The host has confirmed the local player's finish. It is recorded once
    // the player has typed the whole text here: the speed and the accuracy
    // are those finishPlayer measured from its own keys on its own clock, so
    // no host can record a race the player did not type; the place and the
    // finish time among the others are the host's.
    if (!s.racers[0].finished) return;
    s.racers[0].finishTime = own.finishTime;
    s.place = own.place;
    recordRaceResult();
}

void prepareRoomForNextRace() {
    lan.raceRunning = false;
    for (int i = 0; i < roomRacerSlots; i++) {
        RoomMember& s = lan.racerSlots[i];
        if (!s.connected) s = RoomMember{};
        s.racing = false;
        s.ready = i == 0;
    }
    broadcastRoomState();
}

void applyRaceStart(const RaceStartMessage& start) {
    lan.raceId = start.raceId;
    lan.raceText = start.text;
    lan.raceRunning = true;
    lan.raceClock = -roomCountdown;
    loadRoomRace();
}

void applyRaceState(const RaceStateMessage& state) {
    if (!lan.raceRunning || state.raceId != lan.raceId) return;
    lan.raceClock = state.clock;
    lanRaceLink.raceClock = state.clock;
    for (int i = 0; i < roomRacerSlots; i++) {
        RoomMember& s = lan.racerSlots[i];
        const ProgressRecord& p = state.racers[i];
        s.typed = (int)p.typed;
        s.errors = p.errors;
        s.finishTime = p.finishTime;
        s.place = (int)p.place;
        s.connected = p.connected;
    }
    if (lan.lanRaceLoaded) syncRaceSession();
}
