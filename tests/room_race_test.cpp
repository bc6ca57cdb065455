// Race in a room: the ready rules and the start, the host's judging of keys
// with the finish order, the standing copied into the local race on host,
// client and observer, and the way back to an idle room.
#include <algorithm>

#include "session_support.h"

using namespace roomtest;

namespace {

RaceStateMessage lastState(Peer& peer) {
    RaceStateMessage state;
    EXPECT_TRUE(readRaceState(peer.last(RaceStateTag), state));
    return state;
}

Bytes keyOf(int codePoint) {
    return writeKey(lan.raceId, codePoint);
}

// Types a UTF-8 text as Key messages of the current race.
void sendKeys(Peer& peer, const std::string& text) {
    for (int c : toCodepoints(text)) peer.send(keyOf(c));
}

class HostRace : public RoomTest {
  protected:
    void SetUp() override {
        RoomTest::SetUp();
        ASSERT_TRUE(createRoom(0));
        lan.textChoice = CustomText;
        lan.customText = "да нет";
    }
    // A guest racer that has pressed "Готов".
    Peer& readyGuest(const std::string& name) {
        Peer& g = keep(admittedGuest(name, 0));
        int number = welcomeNumber(g.last(WelcomeTag));
        EXPECT_GE(number, 1);
        g.send(writeReady(true));
        EXPECT_TRUE(runUntil([&] { return lan.racerSlots[number].ready; }));
        return g;
    }
    // Starts the race and runs the room clock past the countdown.
    void startAndOpenTyping() {
        startRoomRace();
        ASSERT_TRUE(lan.raceRunning) << statusMessage;
        runUntil([] { return lan.raceClock >= 0.0f; }, 0.05f);
    }
};

} // namespace

TEST_F(HostRace, TheStartButtonNeedsTwoRacersAndEveryGuestReady) {
    EXPECT_FALSE(canStartRoomRace()); // the host alone
    startRoomRace();
    EXPECT_EQ(statusMessage, notEnoughPlayersMessage);
    EXPECT_FALSE(lan.raceRunning);
    EXPECT_EQ(lan.raceId, 0u);

    Peer& a = keep(admittedGuest("А", 0));
    keep(admittedGuest("Зритель", 1)); // observers never need to be ready
    EXPECT_FALSE(canStartRoomRace());
    a.send(writeReady(true));
    ASSERT_TRUE(runUntil([] { return canStartRoomRace(); }));
    // The guest sees its own flag confirmed.
    ASSERT_TRUE(runUntil([&] {
        RoomStateMessage room;
        return readRoomState(a.last(RoomStateTag), room) && room.racers[1].ready;
    }));

    // A second guest who is not ready blocks the start again.
    Peer& b = keep(admittedGuest("Б", 0));
    EXPECT_FALSE(canStartRoomRace());
    b.send(writeReady(true));
    ASSERT_TRUE(runUntil([] { return canStartRoomRace(); }));

    // Changing a setting takes every guest's "Готов" back, never the host's.
    lan.map = Desert;
    roomSettingsChanged();
    EXPECT_FALSE(lan.racerSlots[1].ready);
    EXPECT_FALSE(lan.racerSlots[2].ready);
    EXPECT_TRUE(lan.racerSlots[0].ready);
    EXPECT_FALSE(canStartRoomRace());
    ASSERT_TRUE(runUntil([&] {
        RoomStateMessage room;
        return readRoomState(b.last(RoomStateTag), room) && room.map == Desert && !room.racers[2].ready;
    }));
}

TEST_F(HostRace, ReadyDuringARaceOrWithABadValueChangesNothing) {
    Peer& a = readyGuest("А");
    a.send(writeReady(false));
    ASSERT_TRUE(runUntil([&] {
        RoomStateMessage room;
        return readRoomState(a.last(RoomStateTag), room) && !room.racers[1].ready;
    }));
    Bytes two = startMessage(ReadyTag);
    appendU32(two, 2);
    a.send(two);
    int rooms = a.count(RoomStateTag);
    runUntil([] { return false; }, 0.0f, 100);
    EXPECT_FALSE(lan.racerSlots[1].ready);
    EXPECT_EQ(a.count(RoomStateTag), rooms);

    a.send(writeReady(true));
    ASSERT_TRUE(runUntil([] { return lan.racerSlots[1].ready; }));
    startRoomRace();
    a.send(writeReady(false));
    runUntil([] { return false; }, 0.0f, 100);
    EXPECT_TRUE(lan.racerSlots[1].ready);
    EXPECT_FALSE(a.ended());
}

TEST_F(HostRace, AnEmptyTextDoesNotStartButStillUsesUpARaceId) {
    Peer& a = readyGuest("А");
    lan.customText.clear();
    startRoomRace();
    EXPECT_EQ(statusMessage, emptyRaceTextMessage);
    EXPECT_FALSE(lan.raceRunning);
    EXPECT_EQ(lan.raceId, 1u);
    EXPECT_EQ(shownScreen(), RoomLobby);

    lan.customText = "да";
    startRoomRace();
    ASSERT_TRUE(lan.raceRunning);
    ASSERT_TRUE(runUntil([&] { return a.count(RaceStartTag) == 1; }, 0.0f));
    Bytes payload = a.last(RaceStartTag);
    MessageReader start = startReading(payload);
    EXPECT_EQ(readU32(start), 2u);
    EXPECT_EQ(readU32(start), 2u);
    EXPECT_EQ(readU32(start), (std::uint32_t)U'д');
    // The room saying that a race runs comes right before its start.
    std::vector<Bytes> got = a.messages();
    auto raceStart =
        std::find_if(got.begin(), got.end(), [](const Bytes& m) { return m[0] == RaceStartTag; });
    ASSERT_NE(raceStart, got.begin());
    RoomStateMessage room;
    ASSERT_TRUE(readRoomState(*(raceStart - 1), room));
    EXPECT_TRUE(room.raceRunning);
    EXPECT_EQ(shownScreen(), RaceScreen);
    EXPECT_TRUE(race.lanRace);
    EXPECT_EQ(race.text, toCodepoints("да"));
}

TEST_F(HostRace, KeysCountOnlyForTheRunningRaceAfterTheCountdown) {
    Peer& a = readyGuest("А");
    startRoomRace();
    ASSERT_TRUE(lan.raceRunning);
    // During the countdown.
    sendKeys(a, "д");
    runUntil([&] { return false; }, 0.0f, 100);
    EXPECT_EQ(lan.racerSlots[1].typed, 0);
    runUntil([] { return lan.raceClock >= 0.0f; }, 0.05f);

    struct Case {
        Bytes key;
        int typed, errors;
    };
    const Case cases[] = {
        {writeKey(lan.raceId - 1, U'д'), 0, 0}, // the previous race
        {writeKey(lan.raceId, 31), 0, 0},       // not a typable code point
        {writeKey(lan.raceId, 0xD800), 0, 0},   {writeKey(lan.raceId, 0x110000), 0, 0},
        {writeKey(lan.raceId, U'х'), 0, 1}, // wrong
        {writeKey(lan.raceId, U'д'), 1, 1}, // right
        {writeKey(lan.raceId, U'a'), 1, 2}, // wrong layout
    };
    for (const Case& c : cases) {
        a.send(c.key);
        runUntil([] { return false; }, 0.0f, 30);
        EXPECT_EQ(lan.racerSlots[1].typed, c.typed);
        EXPECT_EQ(lan.racerSlots[1].errors, c.errors);
    }
    EXPECT_FALSE(a.ended());
    // The standing goes out in the next RaceState.
    ASSERT_TRUE(runUntil([&] { return lastState(a).racers[1].errors == 2; }));
    EXPECT_EQ(lastState(a).racers[1].typed, 1u);
}

TEST_F(HostRace, PlacesFollowTheOrderOfFinishingEvenWhenTheFirstFinisherHasLeft) {
    Peer& a = readyGuest("А");
    Peer& b = readyGuest("Б");
    startAndOpenTyping();
    sendKeys(a, "да нет");
    ASSERT_TRUE(runUntil([] { return lan.racerSlots[1].place == 1; }));
    float firstFinish = lan.racerSlots[1].finishTime;
    EXPECT_GE(firstFinish, 0.0f);
    a.close();
    ASSERT_TRUE(runUntil([] { return !lan.racerSlots[1].connected; }));
    // A racer who left keeps its slot and result until the room is idle again.
    EXPECT_TRUE(lan.racerSlots[1].occupied);
    EXPECT_EQ(lan.racerSlots[1].place, 1);

    // The host finishes next with its own keys, then the other guest.
    raceFrame(0.05f); // the host's race opens
    scripted::type("да нет");
    raceFrame(0.05f);
    EXPECT_EQ(lan.racerSlots[0].typed, 6);
    runUntil([] { return false; }, 0.05f, 10);
    sendKeys(b, "да нет");
    ASSERT_TRUE(runUntil([] { return lan.racerSlots[2].place != 0; }));
    EXPECT_EQ(lan.racerSlots[0].place, 1 + 1);
    EXPECT_EQ(lan.racerSlots[2].place, 3);
    EXPECT_GT(lan.racerSlots[2].finishTime, firstFinish);
    EXPECT_EQ(lan.finishCounter, 3);

    RaceStateMessage state;
    ASSERT_TRUE(runUntil([&] { return lastState(b).racers[2].place == 3; }));
    state = lastState(b);
    EXPECT_FALSE(state.racers[1].connected);
    EXPECT_EQ(state.racers[1].place, 1u);
    EXPECT_EQ(state.racers[0].place, 2u);

    // The host's own race shows its confirmed finish and the others.
    EXPECT_TRUE(race.resultRecorded);
    EXPECT_EQ(race.place, 2);
    EXPECT_EQ(race.racers[1].name, "А (вышел)");
    EXPECT_TRUE(race.racers[1].finished);
    EXPECT_EQ(race.racers[1].remotePlace, 1);
    EXPECT_EQ(profile.races, 1);
}

TEST_F(HostRace, TheHostsKeyOnTheFrameTypingOpensCountsForItsSlot) {
    readyGuest("А");
    startRoomRace();
    // The local countdown ran out this frame while the room clock is a hair
    // below zero.
    lan.raceClock = -0.004f;
    race.phase = Racing;
    forwardRoomKey(U'д');
    EXPECT_EQ(lan.racerSlots[0].typed, 1);
    // Long before the end of the countdown nothing counts.
    lan.raceClock = -1.0f;
    forwardRoomKey(U'а');
    EXPECT_EQ(lan.racerSlots[0].typed, 1);
}

// The host's own race opens in the frame in which the room clock reaches 0,
// however long its frames, and from there its race clock is the room's.
TEST_F(HostRace, TheHostsRaceOpensWithTheRoomClockAtAnyFrameRate) {
    readyGuest("А");
    for (float dt : {1.0f / 60.0f, 0.3f, 0.9f}) {
        SCOPED_TRACE(dt);
        prepareRoomForNextRace();
        lan.racerSlots[1].ready = true;
        startRoomRace();
        ASSERT_EQ(race.phase, Countdown);
        for (int f = 0; f < 400 && race.phase == Countdown; f++) {
            raceFrame(dt);
            if (race.phase == Countdown) {
                ASSERT_LT(lan.raceClock, 0.0f);
            }
        }
        ASSERT_EQ(race.phase, Racing);
        EXPECT_GE(lan.raceClock, -1e-4f);
        EXPECT_LT(lan.raceClock, dt);
        EXPECT_NEAR(race.elapsed, lan.raceClock, 1e-4f);
        raceFrame(dt);
        EXPECT_NEAR(race.elapsed, lan.raceClock, 1e-4f);
    }
}

TEST_F(HostRace, BackToTheRoomDropsTheDepartedAndAsksEveryGuestForReadyAgain) {
    Peer& a = readyGuest("А");
    Peer& b = readyGuest("Б");
    startAndOpenTyping();
    a.close();
    ASSERT_TRUE(runUntil([] { return !lan.racerSlots[1].connected; }));

    EXPECT_EQ(launchRace(), RoomLobby);
    EXPECT_FALSE(lan.raceRunning);
    EXPECT_FALSE(lan.racerSlots[1].occupied);
    EXPECT_TRUE(lan.racerSlots[2].occupied);
    EXPECT_FALSE(lan.racerSlots[2].ready);
    EXPECT_FALSE(lan.racerSlots[2].racing);
    EXPECT_TRUE(lan.racerSlots[0].ready);
    ASSERT_TRUE(runUntil([&] {
        RoomStateMessage room;
        return readRoomState(b.last(RoomStateTag), room) && !room.raceRunning && !room.racers[1].occupied;
    }));
    EXPECT_FALSE(canStartRoomRace());
    // A racer may join again now.
    Peer& c = keep(admittedGuest("В", 0));
    EXPECT_EQ(welcomeNumber(c.last(WelcomeTag)), 1);
}

// ---------------------------------------------------------------------------
// The standing in the local race
// ---------------------------------------------------------------------------

TEST_F(RoomTest, AClientRaceMapsSlotsToRacersAndSnapsToTheHostClock) {
    clientRoomWithRace(2);
    EXPECT_EQ(shownScreen(), RaceScreen);
    EXPECT_TRUE(lan.lanRaceLoaded);
    EXPECT_EQ(race.racers[0].name, "Второй");
    EXPECT_FALSE(race.racers[0].remote);
    EXPECT_EQ(race.racers[1].name, "Хозяин"); // slot 0 below the local slot
    EXPECT_EQ(race.racers[5].name, "Пятый");  // slot 5 above it
    EXPECT_TRUE(lan.racerSlots[5].racing);
    EXPECT_FALSE(lan.racerSlots[1].racing);

    applyRaceState(stateAt(-1.5f));
    EXPECT_FLOAT_EQ(lan.raceClock, -1.5f);
    EXPECT_FLOAT_EQ(race.countdown, 1.5f);
    EXPECT_EQ(race.racers[5].charsPerMinute, 0);

    // Running: speed from the clock; finished: frozen at its finish time.
    RaceStateMessage state = stateAt(6.0f);
    state.racers[0].typed = 3;
    state.racers[0].finishTime = 2.0f;
    state.racers[0].place = 1;
    state.racers[5].typed = 2;
    state.racers[5].connected = false;
    applyRaceState(state);
    EXPECT_EQ(race.racers[1].charsPerMinute, 90);
    EXPECT_TRUE(race.racers[1].finished);
    EXPECT_EQ(race.racers[1].remotePlace, 1);
    EXPECT_EQ(race.racers[5].charsPerMinute, 20);
    EXPECT_EQ(race.racers[5].remoteTyped, 2);
    EXPECT_EQ(race.racers[5].name, "Пятый (вышел)");
    EXPECT_FALSE(race.racers[0].finished);

    // A state of another race is dropped.
    RaceStateMessage stale = stateAt(9.0f);
    stale.raceId = 3;
    applyRaceState(stale);
    EXPECT_FLOAT_EQ(lan.raceClock, 6.0f);
}

namespace {

// A client's frames on a stopwatch, as the main loop runs them: the room
// clock moves by the frame's time (what lanUpdate does for a client that
// hears nothing), then the race runs with the keys pressed during the
// frame. Times are whole microseconds since the RaceStart.
struct GuestFrames {
    long long frameUs = 0;
    long long nowUs = 0;
    struct Key {
        long long atUs; // when the key is pressed
        int codepoint;
    };
    std::vector<Key> keys; // in the order they are pressed
    size_t pressed = 0;

    void runUntil(long long untilUs) {
        while (nowUs < untilUs) {
            nowUs += frameUs;
            float dt = (float)frameUs / 1e6f;
            appClock += dt;
            lan.raceClock += dt;
            lanRaceLink.raceClock = lan.raceClock;
            while (pressed < keys.size() && keys[pressed].atUs <= nowUs)
                scripted::chars.push_back(keys[pressed++].codepoint);
            runRaceFrame(dt);
        }
    }
};

} // namespace

// A guest's record is what it typed itself, timed on its own clock: 12
// characters whose last key comes 4.2 s after the start signal, one wrong
// key on the way, give 171 зн/мин and 92 % at every frame rate, whatever the
// host claims about its finish time and errors or how its clock snaps; only
// the place is the host's.
TEST_F(RoomTest, AGuestRecordsItsOwnKeysAndTheHostsPlace) {
    const std::string text = "кот и пёс да";
    for (long long frameUs : {16000LL, 100000LL, 300000LL, 900000LL}) {
        SCOPED_TRACE(frameUs);
        resetRaceWorld();
        profile.name = "Второй";
        clientRoomWithRace(2, text);
        GuestFrames g;
        g.frameUs = frameUs;
        // NOTE: the keys of the frame the start signal falls in never count,
        // so the first comes after the longest such frame, (2.7 s, 3.6 s].
        std::vector<int> letters = toCodepoints(text);
        for (size_t k = 0; k < letters.size(); k++) {
            long long at = 3900000 + 300000 * (long long)k;
            if (k == 4) g.keys.push_back({at, U'ж'});
            g.keys.push_back({at, letters[k]});
        }
        g.runUntil(5000000);
        ASSERT_EQ(race.phase, Racing);
        // A host whose clock runs 0.4 s ahead snaps the room clock, not the race's.
        applyRaceState(stateAt(lan.raceClock + 0.4f));
        g.runUntil(7200000);
        ASSERT_EQ(race.phase, Finished);
        EXPECT_EQ(race.cursor, 12);
        EXPECT_EQ(race.errors, 1);
        EXPECT_NEAR(race.finishedAt, 4.2f, 1e-3f);
        // Not recorded before the host confirms the finish.
        EXPECT_FALSE(race.resultRecorded);
        EXPECT_EQ(profile.races, 0);

        RaceStateMessage state = stateAt(lan.raceClock + 0.05f);
        state.racers[2].typed = 12;
        state.racers[2].errors = 3;        // not what the guest typed
        state.racers[2].finishTime = 2.0f; // nor when
        state.racers[2].place = 2;
        state.racers[0].typed = 12;
        state.racers[0].finishTime = 1.5f;
        state.racers[0].place = 1;
        applyRaceState(state);
        ASSERT_TRUE(race.resultRecorded);
        EXPECT_EQ(race.finalCpm, 171); // 12 in 4.2 s
        EXPECT_EQ(race.accuracy, 92);  // 12 of 13 keys
        EXPECT_EQ(race.place, 2);
        EXPECT_FLOAT_EQ(race.racers[0].finishTime, 2.0f); // the standings keep the host's times
        ASSERT_EQ(profile.history.size(), 1u);
        EXPECT_EQ(profile.history.front().speed, 171);
        EXPECT_EQ(profile.history.front().accuracy, 92);
        EXPECT_EQ(profile.history.front().place, 2);
        EXPECT_NEAR(profile.time, 4.2, 1e-3);
        // Later states never record it twice.
        applyRaceState(state);
        EXPECT_EQ(profile.races, 1);
    }
}

TEST_F(RoomTest, AnObserverFollowsTheRoomClockAndTypesNothing) {
    clientRoomWithRace(9);
    EXPECT_TRUE(lanRaceLink.observer);
    EXPECT_EQ(race.racers[0].name, "Хозяин");
    EXPECT_EQ(race.racers[2].name, "Второй");
    applyRaceState(stateAt(-0.5f));
    EXPECT_EQ(race.phase, Countdown);
    RaceStateMessage state = stateAt(1.0f);
    state.racers[2].typed = 1;
    applyRaceState(state);
    EXPECT_EQ(race.phase, Racing);
    EXPECT_EQ(race.racers[2].remoteTyped, 1);
    EXPECT_FALSE(race.resultRecorded);
}

TEST_F(RoomTest, LeavingTheRoomUnhooksTheRaceSoSoloRacesStayLocal) {
    clientRoomWithRace(2);
    EXPECT_NE(lanRaceLink.forwardKey, nullptr);
    lanRaceLink.watchedRacer = 5;
    leaveRoom();
    EXPECT_EQ(lanRaceLink.forwardKey, nullptr);
    EXPECT_EQ(lanRaceLink.relaunch, nullptr);
    EXPECT_EQ(lanRaceLink.watchedRacer, 0);
    EXPECT_EQ(launchRace(), RaceScreen);
    EXPECT_FALSE(race.lanRace);
}

// ---------------------------------------------------------------------------
// A room server's room: slot 0 holds nobody
// ---------------------------------------------------------------------------

namespace {

// A room server's race as a client holds it: racers in slots 1, 2 and 4.
void serverRoomWithRace(int localNumber) {
    lan = LanSession{};
    lan.lanRole = RoomClient;
    lan.localNumber = localNumber;
    lan.map = Desert;
    const char* names[] = {"", "Первый", "Второй", "", "Четвёртый"};
    for (int i : {1, 2, 4}) {
        lan.racerSlots[i].occupied = true;
        lan.racerSlots[i].connected = true;
        lan.racerSlots[i].name = names[i];
    }
    RaceStartMessage start;
    start.raceId = 9;
    start.text = toCodepoints("кот");
    applyRaceStart(start);
}

RaceStateMessage serverStateAt(float clock) {
    RaceStateMessage state;
    state.raceId = 9;
    state.clock = clock;
    for (int i : {1, 2, 4}) state.racers[i].connected = true;
    return state;
}

} // namespace

TEST_F(RoomTest, AGuestOfARoomServerRacesWithoutACarForSlotZero) {
    serverRoomWithRace(2);
    EXPECT_EQ(shownScreen(), RaceScreen);
    EXPECT_EQ(race.racers[0].name, "Второй");
    EXPECT_FALSE(race.racers[0].remote);
    EXPECT_FALSE(race.racers[1].active); // where slot 0 would be
    EXPECT_EQ(race.racers[2].name, "Первый");
    EXPECT_EQ(race.racers[4].name, "Четвёртый");
    EXPECT_FALSE(lan.racerSlots[0].racing);
    EXPECT_EQ(rankRacers().size(), 3u);

    RaceStateMessage state = serverStateAt(4.0f);
    state.racers[1] = {3, 0, 2.0f, 1, true};
    state.racers[4].typed = 1;
    applyRaceState(state);
    EXPECT_TRUE(race.racers[2].finished);
    EXPECT_EQ(race.racers[2].remotePlace, 1);
    EXPECT_FALSE(race.racers[1].active);
    std::vector<int> order = rankRacers();
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], 2); // the finished racer of slot 1 leads
}

// An observer's camera and its list start at the first car that races, not
// at racer 0 (slot 0), which a room server leaves empty; the arrows step
// over it.
TEST_F(RoomTest, AnObserverOfARoomServerWatchesACarThatRaces) {
    serverRoomWithRace(firstObserverNumber);
    EXPECT_TRUE(lanRaceLink.observer);
    EXPECT_FALSE(race.racers[0].active);
    EXPECT_EQ(lanRaceLink.watchedRacer, 1);
    EXPECT_EQ(followedRacer(), 1);
    EXPECT_TRUE(race.racers[1].active);
    EXPECT_EQ(race.racers[1].name, "Первый");
    // The camera looks at the followed car from the start.
    Vector3 car = race.racers[1].position;
    float distance = Vector3Distance(race.camera.target, car);
    EXPECT_LT(distance, 10.0f);

    applyRaceState(serverStateAt(1.0f));
    EXPECT_EQ(race.phase, Racing);
    // The arrows, each in a frame of the race alone (no host is connected).
    scripted::keysDown = {KEY_LEFT}; // from racer 1 back past the empty racer 0 to racer 4
    runRaceFrame(0.02f);
    EXPECT_EQ(lanRaceLink.watchedRacer, 4);
    scripted::keysDown = {KEY_RIGHT};
    runRaceFrame(0.02f);
    EXPECT_EQ(lanRaceLink.watchedRacer, 1);
    scripted::keysDown.clear();
    EXPECT_FALSE(race.resultRecorded);
}
