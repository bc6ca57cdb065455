// LAN room session: creating, joining and leaving a room, the host's
// admission of members, the periodic traffic with its time-outs, and the
// client's mirror of the room.
#include "net/session.h"

#include <algorithm>

#include "base/clock.h"
#include "base/profile.h"
#include "base/screens.h"
#include "race/race.h"
#include "texts/texts.h"

LanSession lan;
std::string statusMessage;
std::string addressField;

// ---------------------------------------------------------------------------
// Room and slots
// ---------------------------------------------------------------------------

static void emptySlots() {
    for (RoomMember& m : lan.racerSlots) m = RoomMember{};
    for (RoomMember& m : lan.observerSlots) m = RoomMember{};
}

int connectedRacerCount() {
    int n = 0;
    for (const RoomMember& m : lan.racerSlots) n += m.connected ? 1 : 0;
    return n;
}

int observerCount() {
    int n = 0;
    for (const RoomMember& m : lan.observerSlots) n += m.occupied ? 1 : 0;
    return n;
}

RoomStateMessage roomStateMessage() {
    RoomStateMessage m;
    m.raceRunning = lan.raceRunning;
    m.mode = (std::uint32_t)lan.mode;
    m.map = (std::uint32_t)lan.map;
    m.language = (std::uint32_t)lan.language;
    for (int i = 0; i < roomRacerSlots; i++) {
        const RoomMember& s = lan.racerSlots[i];
        m.racers[i] = {s.occupied, s.connected, s.ready, s.name};
    }
    for (int k = 0; k < roomObserverSlots; k++) {
        const RoomMember& s = lan.observerSlots[k];
        m.observers[k] = {s.occupied, s.name};
    }
    m.textChoice = lan.textChoice;
    m.customText = lan.customText;
    m.taleIndex = (std::uint32_t)lan.taleIndex;
    m.taleLengthIndex = (std::uint32_t)lan.taleLengthIndex;
    return m;
}

// Every guest racer that is present, then every observer.
void broadcastToMembers(const Bytes& payload) {
    for (int i = 1; i < roomRacerSlots; i++) {
        const RoomMember& s = lan.racerSlots[i];
        if (s.connected) sendTo(s.connectionId, payload);
    }
    for (const RoomMember& s : lan.observerSlots) {
        if (s.occupied) sendTo(s.connectionId, payload);
    }
}

// NOTE: every change of the room only marks it due. A member that sends a
// burst of messages, each changing the room, then costs one RoomState per
// frame instead of one per message, so neither the host's work nor the
// queues of the other members grow with what one member sends.
void broadcastRoomState() {
    if (lan.lanRole == RoomHost) lan.roomStateDue = true;
}

void sendDueRoomState() {
    if (lan.lanRole != RoomHost || !lan.roomStateDue) return;
    lan.roomStateDue = false;
    broadcastToMembers(writeRoomState(roomStateMessage()));
}

void broadcastRaceState() {
    if (lan.lanRole != RoomHost) return;
    RaceStateMessage m;
    m.raceId = lan.raceId;
    m.clock = lan.raceClock;
    for (int i = 0; i < roomRacerSlots; i++) {
        const RoomMember& s = lan.racerSlots[i];
        m.racers[i] = {(std::uint32_t)std::max(s.typed, 0), s.errors, s.finishTime,
                       (std::uint32_t)std::max(s.place, 0), s.connected};
    }
    broadcastToMembers(writeRaceState(m));
}

void roomSettingsChanged() {
    for (int i = 1; i < roomRacerSlots; i++) lan.racerSlots[i].ready = false;
    statusMessage.clear();
    broadcastRoomState();
}

void sendReady(bool flag) {
    if (lan.lanRole == RoomClient) sendToHost(writeReady(flag));
}

// ---------------------------------------------------------------------------
// Creating, joining, leaving
// ---------------------------------------------------------------------------

void leaveRoom() {
    resetNetwork();
    lan.raceId = 0;
    lan.lanRole = NoRoom;
    lan.raceRunning = false;
    lan.helloSent = false;
    lan.pending.clear();
    emptySlots();
    lan.raceText.clear();
    lan.lanRaceLoaded = false;
    lan.keepAliveTimer = 0;
    lan.raceStateTimer = 0;
    lan.roomStateDue = false;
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

bool createRoom(int port) {
    leaveRoom();
    statusMessage.clear();
    if (!startHost(port, statusMessage)) return false;
    lan.lanRole = RoomHost;
    lan.localNumber = 0;
    lan.raceId = 0;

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
    lan.requestedScreen = RoomLobby;
    return true;
}

bool joinRoom(const std::string& host, int port) {
    leaveRoom();
    statusMessage.clear();
    if (!connectTo(host, port, statusMessage)) return false;
    lan.lanRole = RoomClient;
    lan.localNumber = -1;
    lan.lastHeardFromHost = appClock;
    profile.ip = addressField;
    saveProfile();
    return true;
}

// ---------------------------------------------------------------------------
// Host
// ---------------------------------------------------------------------------

static void reject(int connection, const char* reason) {
    sendTo(connection, writeReject(reason));
    closeConnection(connection);
    lan.pending.erase(connection);
}

static void admit(int connection, const std::string& name, int role) {
    if (role == 1) {
        for (int k = 0; k < roomObserverSlots; k++) {
            RoomMember& s = lan.observerSlots[k];
            if (s.occupied) continue;
            s = RoomMember{};
            s.occupied = true;
            s.connectionId = connection;
            s.name = cleanPlayerName(name);
            s.lastHeard = appClock;
            lan.pending.erase(connection);
            sendTo(connection, writeWelcome(firstObserverNumber + k));
            broadcastRoomState();
            if (lan.raceRunning) {
                sendDueRoomState();
                sendTo(connection, writeRaceStart(lan.raceId, lan.raceText));
                broadcastRaceState();
            }
            return;
        }
        reject(connection, rejectObserversFull);
        return;
    }
    if (lan.raceRunning) {
        reject(connection, rejectRaceRunning);
        return;
    }
    for (int i = 1; i < roomRacerSlots; i++) {
        RoomMember& s = lan.racerSlots[i];
        if (s.occupied) continue;
        s = RoomMember{};
        s.occupied = true;
        s.connected = true;
        s.connectionId = connection;
        s.name = cleanPlayerName(name);
        s.lastHeard = appClock;
        lan.pending.erase(connection);
        sendTo(connection, writeWelcome(i));
        broadcastRoomState();
        return;
    }
    reject(connection, rejectRoomFull);
}

// The slot holding a connection: racer slot 1..8 (connected), observer
// slot as 9..16, or -1.
static int slotOfConnection(int connection) {
    for (int i = 1; i < roomRacerSlots; i++) {
        const RoomMember& s = lan.racerSlots[i];
        if (s.connected && s.connectionId == connection) return i;
    }
    for (int k = 0; k < roomObserverSlots; k++) {
        const RoomMember& s = lan.observerSlots[k];
        if (s.occupied && s.connectionId == connection) return firstObserverNumber + k;
    }
    return -1;
}

static void hostMessage(int connection, const Bytes& payload) {
    int number = slotOfConnection(connection);
    SenderKind sender = UnknownSender;
    RoomMember* member = nullptr;
    if (number >= firstObserverNumber) {
        sender = ObserverSender;
        member = &lan.observerSlots[number - firstObserverNumber];
    } else if (number >= 1) {
        sender = RacerSender;
        member = &lan.racerSlots[number];
    } else if (lan.pending.count(connection)) {
        sender = PendingSender;
    }
    if (member) member->lastHeard = appClock;

    HostCheck check = checkHostMessage(sender, lan.raceRunning, lan.raceId, payload);
    switch (check.reaction) {
    case HostIgnore: break;
    case HostClose:
        closeConnection(connection);
        lan.pending.erase(connection);
        break;
    case HostAnswerPong: sendTo(connection, writePong()); break;
    case HostSetReady:
        if (member->ready == check.ready) break;
        member->ready = check.ready;
        broadcastRoomState();
        break;
    case HostJudgeKey: judgeRoomKey(number, (int)check.codePoint); break;
    case HostAdmit: admit(connection, check.name, check.role); break;
    case HostRefuse: reject(connection, check.refusal); break;
    }
}

static void hostDisconnected(int connection) {
    lan.pending.erase(connection);
    for (RoomMember& s : lan.observerSlots) {
        if (s.occupied && s.connectionId == connection) {
            s = RoomMember{};
            broadcastRoomState();
        }
    }
    for (int i = 1; i < roomRacerSlots; i++) {
        RoomMember& s = lan.racerSlots[i];
        if (!s.connected || s.connectionId != connection) continue;
        if (lan.raceRunning) {
            s.connected = false;
        } else {
            s = RoomMember{};
        }
        broadcastRoomState();
    }
}

static void hostTimers(float dt) {
    lan.raceStateTimer += dt;
    lan.keepAliveTimer += dt;
    // NOTE: a connection that never said hello is dropped outright: there is
    // nothing to flush to it, and a graceful close would let a scanner keep
    // its place for the linger time as well.
    for (auto entry = lan.pending.begin(); entry != lan.pending.end();) {
        if (appClock - entry->second > helloLimit) {
            dropConnection(entry->first);
            entry = lan.pending.erase(entry);
        } else {
            ++entry;
        }
    }
    for (const RoomMember& s : lan.observerSlots) {
        if (s.occupied && appClock - s.lastHeard > silenceLimit) closeConnection(s.connectionId);
    }
    for (int i = 1; i < roomRacerSlots; i++) {
        const RoomMember& s = lan.racerSlots[i];
        if (s.connected && appClock - s.lastHeard > silenceLimit) closeConnection(s.connectionId);
    }
    if (lan.raceRunning && lan.raceStateTimer >= raceStateInterval) {
        lan.raceStateTimer = 0;
        broadcastRaceState();
    }
    if (lan.keepAliveTimer >= keepAliveInterval) {
        lan.keepAliveTimer = 0;
        if (!lan.raceRunning) broadcastRoomState();
    }
    if (lan.lanRaceLoaded && lan.localNumber >= 0 && lan.raceRunning) syncRaceSession();
}

// ---------------------------------------------------------------------------
// Client
// ---------------------------------------------------------------------------

static ClientView clientView() {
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

static void clientMessage(const Bytes& payload) {
    lan.lastHeardFromHost = appClock;
    ClientCheck check = checkClientMessage(clientView(), payload);
    switch (check.reaction) {
    case ClientIgnore: break;
    case ClientLeave: leaveRoomWithMessage(check.leaveMessage); break;
    case ClientAssign: lan.localNumber = check.playerNumber; break;
    case ClientReplaceRoom: replaceRoom(check.room); break;
    case ClientStartRace: applyRaceStart(check.start); break;
    case ClientApplyRaceState: applyRaceState(check.state); break;
    }
}

static void clientTimers(float dt) {
    if (appClock - lan.lastHeardFromHost > silenceLimit) {
        leaveRoomWithMessage(hostSilentMessage);
        return;
    }
    lan.raceStateTimer += dt;
    lan.keepAliveTimer += dt;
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
    if (lan.raceRunning) lan.raceClock += dt;
    lanRaceLink.raceClock = lan.raceClock;

    if (lan.lanRole == RoomClient && !lan.helloSent) {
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

    for (const NetEvent& event : pollNetwork()) {
        if (lan.lanRole == RoomHost) {
            if (event.kind == Connected) {
                lan.pending[event.connectionId] = appClock;
            } else if (event.kind == Message) {
                hostMessage(event.connectionId, event.payload);
            } else {
                hostDisconnected(event.connectionId);
            }
        } else if (event.kind == Message) {
            clientMessage(event.payload);
        } else if (event.kind == Disconnected) {
            leaveRoomWithMessage(hostGoneMessage);
        }
        if (lan.lanRole == NoRoom) return;
    }

    if (lan.lanRole == RoomClient) {
        clientTimers(dt);
    } else {
        hostTimers(dt);
        sendDueRoomState();
    }
    lanRaceLink.raceClock = lan.raceClock;
}
