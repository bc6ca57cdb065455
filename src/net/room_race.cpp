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
#include "raylib.h"
#include "texts/texts.h"

bool canStartRoomRace() {
    return lan.lanRole == RoomHost && roomReadyToStart();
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
    lan.lanRaceLoaded = true;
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
    statusMessage.clear();
    if (!beginRoomRace(resolveRoomText(GetRandomValue))) {
        statusMessage = emptyRaceTextMessage;
        return;
    }
    loadRoomRace();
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
        judgeRoomKeyAt(0, codePoint, clock);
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

void applyRaceStart(const RaceStartMessage& start) {
    lan.raceId = start.raceId;
    lan.raceText = start.text;
    lan.raceRunning = true;
    lan.raceClock = -roomCountdown;
    lan.leadInSeconds = 0;
    prepareSlotsForRace();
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
