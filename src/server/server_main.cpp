// rydval-server: one room of the game with every player a guest, as a
// console program. Reads its options, opens the room and runs it frame by
// frame on the real clock until a signal or the console asks it to stop.
#include <chrono>
#include <cstdio>

#include "base/clock.h"
#include "net/discovery.h"
#include "net/sockets.h"
#include "server/console.h"
#include "server/server.h"

#ifndef RYDVAL_VERSION
#define RYDVAL_VERSION "0"
#endif

int main(int argc, char** argv) {
    prepareConsole();
    OptionsParse parse = parseServerOptions(commandLineArguments(argc, argv));
    if (!parse.ok) {
        std::fprintf(stderr, "rydval-server: %s\nСправка: rydval-server --help\n", parse.error.c_str());
        return 2;
    }
    if (parse.options.help) {
        std::fputs(serverHelpText().c_str(), stdout);
        return 0;
    }
    if (parse.options.version) {
        std::printf("rydval-server %s\n", RYDVAL_VERSION);
        return 0;
    }

    catchStopRequests();
    serverLogLine = writeLogLine;
    serverLogTime = localLogTime;
    std::string error;
    if (!startServer(parse.options, error)) {
        std::fprintf(stderr, "rydval-server: %s\n", error.c_str());
        shutdownNetwork();
        return 1;
    }
    auto last = std::chrono::steady_clock::now();
    while (!stopRequested()) {
        sleepSeconds(serverTick);
        auto now = std::chrono::steady_clock::now();
        float real = std::chrono::duration<float>(now - last).count();
        last = now;
        // The frame's real time, a stall's excess over a second cut, as in
        // the game: every time limit of the room keeps real time.
        float dt = frameSteps(real).time;
        appClock += dt;
        serverFrame(dt);
    }
    stopServer(stopRequestName());
    shutdownRoomDiscovery();
    shutdownNetwork();
    markStopped();
    return 0;
}
