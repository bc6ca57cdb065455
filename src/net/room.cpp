// The room and its host: the slots, admission, every member's messages, the
// periodic traffic with its time-outs and its limits, judging keys, and a
// race's start and the way back to an idle room. Whatever runs on top (the
// game with its own racer and race, or the room server) reaches the room
// only through these functions.
#include "net/room.h"

#include <algorithm>

#include "base/clock.h"
#include "base/utf8.h"
#include "race/figures.h"

LanSession lan;
RoomLinks roomLinks;

// ---------------------------------------------------------------------------
// Slots and counts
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

// Calls visit for every member the host sends to: every guest racer that is
// present, then every observer.
template <typename Visit> static void forEachMember(Visit visit) {
    for (int i = 1; i < roomRacerSlots; i++) {
        RoomMember& s = lan.racerSlots[i];
        if (s.connected) visit(s);
    }
    for (RoomMember& s : lan.observerSlots) {
        if (s.occupied) visit(s);
    }
}

// ---------------------------------------------------------------------------
// Sending
// ---------------------------------------------------------------------------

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

void broadcastToMembers(const Bytes& payload) {
    forEachMember([&](RoomMember& s) { sendTo(s.connectionId, payload); });
}

// NOTE: every change of the room only raises its version. However many
// messages a member sends, each changing the room, every member gets one
// RoomState per roomStateInterval at most, and always the latest room.
void broadcastRoomState() {
    if (lan.lanRole == RoomHost) lan.roomVersion += 1;
}

// What a member has yet to take: the transport's queue and what the system
// holds for it.
static std::size_t queuedFor(int connectionId) {
    auto entry = transport.connections.find(connectionId);
    if (entry == transport.connections.end()) return 0;
    return queuedSize(entry->second.out) + systemQueuedBytes(entry->second.socket);
}

static void sendRoomStateTo(RoomMember& member, const Bytes& payload) {
    sendTo(member.connectionId, payload);
    member.roomVersionSent = lan.roomVersion;
    member.roomStateSentAt = appClock;
}

// NOTE: the room is written once a frame at most, and only when a member
// takes it. A member on a slow link that has not sent what it was given
// gets nothing more until it has: the rooms it missed are all replaced by
// the one it gets then, so its queue never grows with the changes.
void sendDueRoomState() {
    if (lan.lanRole != RoomHost) return;
    Bytes payload;
    forEachMember([&](RoomMember& s) {
        if (s.roomVersionSent >= lan.roomVersion) return;
        if (appClock - s.roomStateSentAt < roomStateInterval) return;
        if (queuedFor(s.connectionId) > roomStateBacklogLimit) return;
        if (payload.empty()) payload = writeRoomState(roomStateMessage());
        sendRoomStateTo(s, payload);
    });
}

void sendRoomStateNow() {
    if (lan.lanRole != RoomHost) return;
    Bytes payload = writeRoomState(roomStateMessage());
    forEachMember([&](RoomMember& s) { sendRoomStateTo(s, payload); });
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

void showLeadIn(int seconds) {
    if (lan.lanRole != RoomHost) return;
    forEachMember([&](RoomMember& s) {
        if ((s.features & LeadInFeature) == 0 || s.leadInShown == seconds) return;
        sendTo(s.connectionId, writeLeadIn((std::uint32_t)std::max(seconds, 0)));
        s.leadInShown = seconds;
    });
}

void clearGuestReady() {
    for (int i = 1; i < roomRacerSlots; i++) lan.racerSlots[i].ready = false;
    broadcastRoomState();
}

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------

bool openRoom(int port, std::string& statusText) {
    if (!startHost(port, statusText)) return false;
    lan.lanRole = RoomHost;
    lan.localNumber = 0;
    lan.raceId = 0;
    return true;
}

bool setRoomPassword(const std::string& password) {
    wipeKey(lan.roomKey);
    lan.roomKeyJob.reset();
    lan.passwordRoom = false;
    if (password.empty()) return true;
    lan.roomSalt = freshRoomSalt();
    if (!deriveRoomKey(password, lan.roomSalt, lan.roomKey)) return false;
    lan.passwordRoom = true;
    return true;
}

bool startRoomPassword(const std::string& password) {
    setRoomPassword("");
    if (password.empty()) return true;
    lan.roomSalt = freshRoomSalt();
    lan.roomKeyJob = startKeyDerivation(password, lan.roomSalt);
    if (!lan.roomKeyJob) return setRoomPassword(password); // no worker to be had: at once
    lan.passwordRoom = true;
    return true;
}

void closeRoom() {
    resetNetwork();
    setRoomPassword("");
    lan.challenges.clear();
    lan.lockout = PasswordLockout{};
    lan.keyDerivation.reset();
    lan.answerSent = false;
    lan.answerDue = false;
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
    lan.roomVersion = 0;
    lan.leadInSeconds = 0;
    lan.featuresSent = false;
}

// ---------------------------------------------------------------------------
// Admission and the members' messages
// ---------------------------------------------------------------------------

static void reject(int connection, const char* reason) {
    sendTo(connection, writeReject(reason));
    closeConnection(connection);
    lan.pending.erase(connection);
    lan.challenges.erase(connection);
}

static NetEndpoint peerOf(int connection) {
    auto entry = transport.connections.find(connection);
    return entry == transport.connections.end() ? NetEndpoint{} : entry->second.peer;
}

// A good Hello to a room with a password: a source locked out is refused,
// any other gets a Challenge with a nonce of its own and stays pending (the
// Hello limit runs on until its right answer).
static void challenge(int connection, const std::string& name, int role) {
    if (lockoutRefuses(lan.lockout, peerOf(connection), appClock)) {
        if (roomLinks.passwordRefused) roomLinks.passwordRefused(connection, true);
        reject(connection, rejectLockedOut);
        return;
    }
    PendingChallenge& open = lan.challenges[connection];
    open.nonce = freshChallengeNonce();
    open.name = name;
    open.role = role;
    sendTo(connection, writeChallenge(lan.roomSalt, open.nonce));
}

static void joined(int number, int connection) {
    if (roomLinks.memberJoined) roomLinks.memberJoined(number, connection);
}

static void left(int number, const RoomMember& member) {
    if (roomLinks.memberLeft) roomLinks.memberLeft(number, member);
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
                // The room first, so that it knows who races before the start.
                sendRoomStateTo(s, writeRoomState(roomStateMessage()));
                sendTo(connection, writeRaceStart(lan.raceId, lan.raceText));
                broadcastRaceState();
            }
            joined(firstObserverNumber + k, connection);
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
        joined(i, connection);
        return;
    }
    // NOTE: a room server's slot 0 holds nobody, so its racers are eight.
    reject(connection, lan.racerSlots[0].occupied ? rejectRoomFull : rejectServerRoomFull);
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

// A challenged newcomer's answer under the room's key: admitted when right,
// else refused and counted against its source; a source locked out is
// refused whatever it answers.
static void judgeAnswer(int connection, const ChallengeAnswer& answer) {
    PendingChallenge open = lan.challenges[connection];
    lan.challenges.erase(connection);
    // NOTE: challenges a source took before it was locked out are not
    // answered either, or many connections opened at once would give it
    // more than its guesses.
    if (lockoutRefuses(lan.lockout, peerOf(connection), appClock)) {
        if (roomLinks.passwordRefused) roomLinks.passwordRefused(connection, true);
        reject(connection, rejectLockedOut);
        return;
    }
    if (challengeAnswerRight(open.nonce, lan.roomKey, answer)) {
        admit(connection, open.name, open.role);
    } else {
        recordWrongAnswer(lan.lockout, peerOf(connection), appClock);
        if (roomLinks.passwordRefused) roomLinks.passwordRefused(connection, false);
        reject(connection, rejectWrongPassword);
    }
}

// The room's key from its worker, once there; then the answers held for it.
static void followRoomKey() {
    bool ok = false;
    if (!keyDerivationDone(lan.roomKeyJob, lan.roomKey, ok)) return;
    lan.roomKeyJob.reset();
    if (!ok) wipeKey(lan.roomKey); // no key: every answer is wrong, nobody gets in
    std::vector<int> held;
    for (const auto& [connection, open] : lan.challenges)
        if (open.answered) held.push_back(connection);
    for (int connection : held) judgeAnswer(connection, lan.challenges[connection].answer);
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
    } else if (lan.challenges.count(connection)) {
        sender = ChallengedSender;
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
        lan.challenges.erase(connection);
        break;
    case HostAnswerPong: sendTo(connection, writePong()); break;
    case HostSetReady:
        if (member->ready == check.ready) break;
        member->ready = check.ready;
        broadcastRoomState();
        break;
    case HostJudgeKey: judgeRoomKey(number, (int)check.codePoint); break;
    case HostAdmit:
        if (lan.passwordRoom)
            challenge(connection, check.name, check.role);
        else
            admit(connection, check.name, check.role);
        break;
    case HostCheckAnswer: {
        PendingChallenge& open = lan.challenges[connection];
        if (open.answered) {
            // One answer a Challenge: a second one while the first waits closes.
            closeConnection(connection);
            lan.pending.erase(connection);
            lan.challenges.erase(connection);
        } else if (lan.roomKeyJob) {
            open.answered = true;
            open.answer = check.answer;
        } else {
            judgeAnswer(connection, check.answer);
        }
        break;
    }
    case HostRefuse: reject(connection, check.refusal); break;
    case HostSetFeatures: member->features = check.features; break;
    }
}

static void hostDisconnected(int connection) {
    lan.pending.erase(connection);
    lan.challenges.erase(connection);
    for (int k = 0; k < roomObserverSlots; k++) {
        RoomMember& s = lan.observerSlots[k];
        if (s.occupied && s.connectionId == connection) {
            RoomMember was = s;
            s = RoomMember{};
            broadcastRoomState();
            left(firstObserverNumber + k, was);
        }
    }
    for (int i = 1; i < roomRacerSlots; i++) {
        RoomMember& s = lan.racerSlots[i];
        if (!s.connected || s.connectionId != connection) continue;
        RoomMember was = s;
        if (lan.raceRunning) {
            s.connected = false;
        } else {
            s = RoomMember{};
        }
        broadcastRoomState();
        left(i, was);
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
            lan.challenges.erase(entry->first);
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
}

int hostRoomFrame(float dt) {
    if (lan.lanRole != RoomHost) return 0;
    if (lan.raceRunning) lan.raceClock += dt;
    if (lan.roomKeyJob) followRoomKey();
    std::vector<NetEvent> events = pollNetwork();
    for (const NetEvent& event : events) {
        if (event.kind == Connected) {
            lan.pending[event.connectionId] = appClock;
        } else if (event.kind == Message) {
            hostMessage(event.connectionId, event.payload);
        } else {
            hostDisconnected(event.connectionId);
        }
    }
    hostTimers(dt);
    sendDueRoomState();
    return (int)events.size();
}

// ---------------------------------------------------------------------------
// The race
// ---------------------------------------------------------------------------

bool roomReadyToStart() {
    if (lan.raceRunning || connectedRacerCount() < 2) return false;
    for (int i = 1; i < roomRacerSlots; i++) {
        const RoomMember& s = lan.racerSlots[i];
        if (s.connected && !s.ready) return false;
    }
    return true;
}

std::vector<int> resolveRoomText(RandomFn draw) {
    if (lan.textChoice == RandomText) return toCodepoints(generateRaceText(lan.mode, lan.language, draw));
    return toCodepoints(
        roomText(lan.textChoice, lan.language, lan.taleIndex, lan.taleLengthIndex, lan.customText));
}

void prepareSlotsForRace() {
    for (RoomMember& s : lan.racerSlots) {
        if (!s.occupied) continue;
        s.racing = true;
        s.typed = 0;
        s.errors = 0;
        s.place = 0;
        s.finishTime = -1.0f;
    }
}

bool beginRoomRace(const std::vector<int>& text) {
    lan.raceId += 1;
    lan.raceText = text;
    if (text.empty()) return false;
    lan.raceRunning = true;
    lan.finishCounter = 0;
    lan.raceClock = -roomCountdown;
    broadcastRoomState();
    sendRoomStateNow();
    broadcastToMembers(writeRaceStart(lan.raceId, lan.raceText));
    prepareSlotsForRace();
    // A client forgets the lead-in when the race starts.
    forEachMember([](RoomMember& s) { s.leadInShown = 0; });
    return true;
}

void judgeRoomKeyAt(int slot, int codePoint, float clock) {
    if (slot < 0 || slot >= roomRacerSlots) return;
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
    judgeRoomKeyAt(slot, codePoint, lan.raceClock);
}

void prepareRoomForNextRace() {
    lan.raceRunning = false;
    for (int i = 0; i < roomRacerSlots; i++) {
        RoomMember& s = lan.racerSlots[i];
        if (!s.connected) s = RoomMember{};
        s.racing = false;
        s.ready = i == 0 && s.occupied; // the game's host is ready; a room server's slot 0 stays empty
    }
    broadcastRoomState();
}

void shiftRoomClock(float seconds) {
    for (auto& [id, since] : lan.pending) since -= seconds;
    for (RoomMember& s : lan.racerSlots) {
        s.lastHeard -= seconds;
        s.roomStateSentAt -= seconds;
    }
    for (RoomMember& s : lan.observerSlots) {
        s.lastHeard -= seconds;
        s.roomStateSentAt -= seconds;
    }
    lan.lastHeardFromHost -= seconds;
    shiftLockout(lan.lockout, seconds);
}
