// Test support for the room server run frame by frame in the test's own
// thread: its clocks, its log and its announcements set up before a test
// and given back after it.
#pragma once

#include <string>

#include "base/clock.h"
#include "net/discovery.h"
#include "net_support.h"
#include "server/server.h"

namespace serversupport {

using namespace netsupport;

// The server on the fake clocks from the same start in every test (the race
// clock at 0, the millisecond clock at 5000 s), its log lines to logLine
// stamped with logTime, and its announcements to loopback only, to
// announcePort (by default 9, the discard port, where nobody reads).
// False when the socket library does not start.
inline bool serverOnFakeClocks(void (*logLine)(const std::string&), std::string (*logTime)(),
                               int announcePort = 9) {
    serverLogLine = logLine;
    serverLogTime = logTime;
    appClock = 0;
    fakeNow = 5000000;
    nowMilliseconds = fakeClock;
    discovery.fixedTargets = {ipv4Address(127, 0, 0, 1)};
    discovery.announcePort = announcePort;
    return ensureWinsock();
}

// Stops the server and its announcements and gives back the real clock,
// the announcement defaults and a log that goes nowhere.
inline void serverOffFakeClocks() {
    stopServer("the test ends");
    stopAnnouncing();
    discovery.fixedTargets.clear();
    discovery.announcePort = discoveryPort;
    nowMilliseconds = monotonicMilliseconds;
    serverLogLine = nullptr;
}

} // namespace serversupport
