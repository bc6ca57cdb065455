// Test support for the room session: a fixture that drives lanUpdate frame by
// frame on a fake clock, and raw loopback guests and a raw scripted host that
// speak the wire protocol by hand. Every address used here is 127.0.0.1.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/screens.h"
#include "app/app.h"
#include "net/protocol.h"
#include "net/session.h"
#include "net_support.h"
#include "race/race_view.h"
#include "race_support.h"

namespace roomtest {

using namespace netsupport;

// One frame of the main loop as far as the room is concerned: the shell
// follows the screen the room asks for.
inline void frame(float dt = 0.01f) {
    appClock += dt;
    lanUpdate(dt);
    followSessionScreen();
}

// The screen the player sees next: the one the shell shows once it has taken
// what the room asked for (as it does after every screen, too).
inline int shownScreen() {
    followSessionScreen();
    return shell.currentScreen;
}

// One frame of the main loop on the race screen: the room, then the race
// with the keys typed during the frame (elsewhere the room alone).
inline void raceFrame(float dt) {
    frame(dt);
    if (shell.currentScreen == RaceScreen) runRaceFrame(dt);
}

// A frame in which the transport's fake millisecond clock moves with the
// room's clock.
inline void clockedFrame(float dt) {
    fakeNow += (std::uint64_t)(dt * 1000.0f + 0.5f);
    frame(dt);
}

// A raw peer on one TCP connection: what it sent and what it has read.
struct Peer {
    RawReader reader; // non-blocking socket and the bytes read so far

    std::vector<Bytes> messages() {
        readAvailable(reader);
        return framesIn(reader.received);
    }
    int count(MessageTag tag) {
        int n = 0;
        for (const Bytes& m : messages()) n += !m.empty() && m[0] == tag ? 1 : 0;
        return n;
    }
    Bytes last(MessageTag tag) {
        Bytes found;
        for (const Bytes& m : messages())
            if (!m.empty() && m[0] == tag) found = m;
        return found;
    }
    bool ended() {
        readAvailable(reader);
        return reader.ended;
    }
    bool send(const Bytes& payload) { return rawSend(reader.fd, frameOf(payload)); }
    void close() {
        if (reader.fd >= 0) closeRaw(reader.fd);
        reader.fd = -1;
    }
};

// Runs frames (with a little real time for the loopback) until done says so;
// bounded in frames and in wall time.
inline bool runUntil(const std::function<bool()>& done, float dt = 0.01f, int maxFrames = 3000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int i = 0; i < maxFrames && std::chrono::steady_clock::now() < deadline; i++) {
        frame(dt);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return done();
}

// A raw guest connected to the room's port.
inline Peer connectGuest() {
    Peer peer;
    peer.reader.fd = rawConnect(hostPort());
    if (peer.reader.fd >= 0) makeNonBlocking(peer.reader.fd);
    return peer;
}

// The player number of a Welcome, -1 when the payload is not one.
inline int welcomeNumber(const Bytes& payload) {
    if (payload.size() != 5 || payload[0] != WelcomeTag) return -1;
    MessageReader reader = startReading(payload);
    return (int)readU32(reader);
}

inline std::string rejectReason(const Bytes& payload) {
    if (payload.empty() || payload[0] != RejectTag) return "";
    MessageReader reader = startReading(payload);
    return readText(reader, reasonTextLimit);
}

// A guest that connects, says hello and waits for the host's answer.
inline Peer admittedGuest(const std::string& name, int role) {
    Peer peer = connectGuest();
    peer.send(writeHello(name, role));
    runUntil([&] { return peer.count(WelcomeTag) + peer.count(RejectTag) > 0; });
    return peer;
}

// A room as a client holds it, with three racers in slots 0, 2 and 5 on
// map, and the start of race 4 with text applied.
inline void clientRoomWithRace(int localNumber, const std::string& text = "кот", int map = GreenValley) {
    lan = LanSession{};
    lan.lanRole = RoomClient;
    lan.localNumber = localNumber;
    lan.map = map;
    const char* names[] = {"Хозяин", "", "Второй", "", "", "Пятый"};
    for (int i : {0, 2, 5}) {
        lan.racerSlots[i].occupied = true;
        lan.racerSlots[i].connected = true;
        lan.racerSlots[i].name = names[i];
    }
    RaceStartMessage start;
    start.raceId = 4;
    start.text = toCodepoints(text);
    applyRaceStart(start);
}

// The host's state of race 4 at clock, the three racers of
// clientRoomWithRace connected and nobody having typed yet.
inline RaceStateMessage stateAt(float clock) {
    RaceStateMessage state;
    state.raceId = 4;
    state.clock = clock;
    for (int i : {0, 2, 5}) state.racers[i].connected = true;
    return state;
}

// Base fixture: a clean room, a fake millisecond clock, scripted keys.
class RoomTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetRaceWorld();
        leaveRoom();
        lan = LanSession{};
        statusMessage.clear();
        addressField.clear();
        forgetConnectPassword();
        roomPassword.clear();
        appClock = 0;
        nowMilliseconds = fakeClock;
        profile.name = "Хозяин";
        shell.currentScreen = LanMenu;
    }
    void TearDown() override {
        leaveRoom();
        for (Peer& p : peers) p.close();
        nowMilliseconds = monotonicMilliseconds;
    }
    // Keeps a guest so TearDown closes it.
    Peer& keep(Peer peer) {
        peers.push_back(peer);
        return peers.back();
    }
    std::deque<Peer> peers;
};

} // namespace roomtest
