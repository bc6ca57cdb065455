// LAN room session as the game plays it: creating a room with the player's
// own racer in slot 0, joining and leaving, the client's mirror of the room
// with its time-outs, and the frame that runs the room on every screen.
#include "net/session.h"

#include <algorithm>

#include "base/clock.h"
#include "base/profile.h"
#include "base/screens.h"
#include "race/race.h"
#include "texts/texts.h"

std::string statusMessage;
std::string addressField;
std::string passwordField;
bool passwordAsked = false;
bool passwordFocused = false;
std::string roomPassword;

// ---------------------------------------------------------------------------
// The host's controls and the guest's button
// ---------------------------------------------------------------------------

void roomSettingsChanged() {
    statusMessage.clear();
    clearGuestReady();
}

void sendReady(bool flag) {
    if (lan.lanRole == RoomClient) sendToHost(writeReady(flag));
}

// ---------------------------------------------------------------------------
// Creating, joining, leaving
// ---------------------------------------------------------------------------

void leaveRoom() {
    closeRoom();
    // NOTE: the race hooks go with the room, so a later single-player race
    // neither forwards keys nor returns to a lobby.
    lanRaceLink.watchedRacer = 0;
    lanRaceLink.forwardKey = nullptr;
    lanRaceLink.relaunch = nullptr;
    lan.requestedScreen = noScreenRequest; // what the room asked for goes with it
}

void leaveRoomWithMessage(const std::string& message) {
    leaveRoom();
    statusMessage = message;
    lan.requestedScreen = LanMenu;
}

bool createRoom(int port, const std::string& password) {
    leaveRoom();
    statusMessage.clear();
    if (!openRoom(port, statusMessage)) return false;
    if (!startRoomPassword(password)) {
        closeRoom();
        statusMessage = passwordCheckFailedMessage;
        return false;
    }

    const RaceConfig& config = profile.config;
    lan.mode = config.mode < Training ? std::clamp(config.mode, 0, lanModeCount - 1) : Marathon;
    lan.map = std::clamp(config.map, 0, mapCount - 1);
    lan.language = config.language == English ? English : Russian;
    lan.textChoice = lan.language == English ? RandomText : TaleText;
    lan.taleIndex = std::clamp(config.tale, 0, taleCount - 1);
    lan.taleLengthIndex = std::clamp(config.taleLength, 0, taleLengthCount - 1);
    lan.customText.clear();

    RoomMember& own = lan.racerSlots[0];
    own.occupied = true;
    own.connected = true;
    own.ready = true;
    own.name = cleanPlayerName(profile.name);
    lan.roomName = own.name;
    lan.requestedScreen = RoomLobby;
    return true;
}

// Returning true means only that the attempt has begun. lanUpdate polls it and sends the Hello,
// and localNumber stays -1 until a Welcome arrives.
bool joinRoom(const std::string& host, int port) {
    leaveRoom();
    statusMessage.clear();
    if (!connectTo(host, port, statusMessage)) return false;
    lan.lanRole = RoomClient;
    lan.localNumber = -1;
    // The silence limit already runs while connecting, so an attempt that never completes also
    // ends in clientTimers.
    lan.lastHeardFromHost = appClock;
    // Reached only after connectTo succeeds, so a failed call does not replace the saved address.
    profile.ip = addressField;
    saveProfile();
    return true;
}

// ---------------------------------------------------------------------------
// Client
// ---------------------------------------------------------------------------

static ClientView clientView() {
    // Built anew for each message, because an earlier one in the same frame may have changed the
    // number, the room or the race.
    ClientView view;
    view.localNumber = lan.localNumber;
    for (int i = 0; i < roomRacerSlots; i++) view.racerConnected[i] = lan.racerSlots[i].connected;
    view.raceId = lan.raceId;
    view.raceRunning = lan.raceRunning;
    view.raceTextLength = lan.raceText.size();
    return view;
}

static void replaceRoom(const RoomStateMessage& room) {
    lan.raceRunning = room.raceRunning;
    lan.mode = (int)room.mode;
    lan.map = (int)room.map;
    lan.language = (int)room.language;
    for (int i = 0; i < roomRacerSlots; i++) {
        RoomMember& s = lan.racerSlots[i];
        s.occupied = room.racers[i].occupied;
        s.connected = room.racers[i].connected;
        s.ready = room.racers[i].ready;
        s.name = room.racers[i].name;
    }
    for (int k = 0; k < roomObserverSlots; k++) {
        lan.observerSlots[k].occupied = room.observers[k].occupied;
        lan.observerSlots[k].name = room.observers[k].name;
    }
    lan.textChoice = room.textChoice;
    lan.customText = room.customText;
    lan.taleIndex = (int)room.taleIndex;
    lan.taleLengthIndex = (int)room.taleLengthIndex;
    if (!lan.raceRunning) {
        lan.requestedScreen = RoomLobby;
        race.reviewOpen = false;
    }
}

// The room asked for its password. Without one typed the attempt ends on
// the connect screen, which now shows the field; with one the key is
// derived on a worker and the answer goes out in a later frame.
static void answerChallenge(const ClientCheck& check) {
    if (passwordField.empty() || lan.answerSent) {
        leaveRoom();
        passwordAsked = true;
        passwordFocused = true;
        statusMessage = passwordNeededMessage;
        return;
    }
    lan.challengeNonce = check.nonce;
    lan.challengeSalt = check.salt;
    lan.answerSent = true; // asked and answering: a second Challenge ends the attempt
    lan.answerDue = true;
    lan.keyDerivation = startKeyDerivation(passwordField, check.salt);
}

// The key on its way: a worker started when one is to be had (at most two
// run at a time), and once it is there the answer goes out and the key is
// forgotten.
static void advanceAnswer() {
    if (!lan.keyDerivation) {
        lan.keyDerivation = startKeyDerivation(passwordField, lan.challengeSalt);
        return;
    }
    RoomKey key;
    bool ok = false;
    if (!keyDerivationDone(lan.keyDerivation, key, ok)) return;
    lan.keyDerivation.reset();
    lan.answerDue = false;
    if (!ok) {
        leaveRoom();
        statusMessage = passwordCheckFailedMessage;
        return;
    }
    sendToHost(writeAnswer(challengeAnswer(lan.challengeNonce, key)));
    wipeKey(key);
}

static void clientMessage(const Bytes& payload) {
    lan.lastHeardFromHost = appClock;
    ClientCheck check = checkClientMessage(clientView(), payload);
    switch (check.reaction) {
    case ClientIgnore: break;
    case ClientLeave:
        if (lan.answerSent && lan.localNumber < 0) {
            // A wrong password (or a locked-out address) stays on the
            // connect screen with its field, ready for another try.
            leaveRoom();
            passwordAsked = true;
            passwordFocused = true;
            wipePassword(passwordField);
            statusMessage = check.leaveMessage;
        } else {
            leaveRoomWithMessage(check.leaveMessage);
        }
        break;
    case ClientAnswer: answerChallenge(check); break;
    case ClientAssign:
        lan.localNumber = check.playerNumber;
        lan.answerSent = false;
        break;
    case ClientReplaceRoom:
        replaceRoom(check.room);
        // NOTE: only a room server's room (slot 0 empty) hears what this
        // client shows beyond the ten messages, so a room hosted by the game
        // gets exactly the bytes it always has. Every host before the room
        // server would ignore it too (a Ready with a field more).
        if (!lan.featuresSent && inServerRoom()) {
            sendToHost(writeFeatures(knownClientFeatures));
            lan.featuresSent = true;
        }
        break;
    case ClientStartRace: applyRaceStart(check.start); break;
    case ClientApplyRaceState: applyRaceState(check.state); break;
    case ClientShowLeadIn: lan.leadInSeconds = check.leadInSeconds; break;
    }
}

static void clientTimers(float dt) {
    // Returns at once after leaving, so no Ping follows into a room that is gone.
    if (appClock - lan.lastHeardFromHost > silenceLimit) {
        leaveRoomWithMessage(hostSilentMessage);
        return;
    }
    lan.raceStateTimer += dt;
    lan.keepAliveTimer += dt;
    // Pings wait for the Hello, which has to be the first message. They keep the slot alive for a
    // member who sends nothing else, such as an observer.
    if (lan.helloSent && lan.keepAliveTimer >= keepAliveInterval) {
        lan.keepAliveTimer = 0;
        sendToHost(writePing());
    }
}

// ---------------------------------------------------------------------------
// The frame
// ---------------------------------------------------------------------------

void lanUpdate(float dt) {
    if (lan.lanRole == NoRoom) return;
    if (lan.lanRole == RoomHost) {
        hostRoomFrame(dt);
        lanRaceLink.raceClock = lan.raceClock;
        if (lan.lanRaceLoaded && lan.localNumber >= 0 && lan.raceRunning) syncRaceSession();
        return;
    }
    if (lan.raceRunning) lan.raceClock += dt;
    lanRaceLink.raceClock = lan.raceClock;

    if (!lan.helloSent) {
        int r = pollConnect();
        if (r < 0 && connectHostNotFound()) {
            // Like a mistyped address, a name that is not found stays on
            // the connect screen, ready to be corrected.
            leaveRoom();
            statusMessage = hostNotFoundText;
            return;
        }
        if (r < 0) {
            leaveRoomWithMessage(connectFailedMessage);
            return;
        }
        if (r == 1) {
            sendToHost(writeHello(cleanPlayerName(profile.name), lan.requestedRole));
            lan.helloSent = true;
            lan.lastHeardFromHost = appClock;
        }
    }

    if (lan.answerDue) {
        advanceAnswer();
        if (lan.lanRole == NoRoom) return;
    }

    for (const NetEvent& event : pollNetwork()) {
        if (event.kind == Message) {
            clientMessage(event.payload);
        } else if (event.kind == Disconnected) {
            leaveRoomWithMessage(hostGoneMessage);
        }
        if (lan.lanRole == NoRoom) return;
    }
    clientTimers(dt);
    lanRaceLink.raceClock = lan.raceClock;
}
