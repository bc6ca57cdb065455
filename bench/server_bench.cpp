// Room server benchmarks, in this process on loopback with clients that
// speak the wire by hand: a day of races on the room's own clock (fast
// forward), with the memory at its start and its end; the cost of one
// server frame with 16 members racing; and of one frame under a Ready flood
// in a room with a 4000-character text (the frame that a guest on a slow
// link must not make long). Run by hand: build/bench/server_bench.
// SERVER_DAY_HOURS=N shortens the day.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/utf8.h"
#include "net/discovery.h"
#include "net/protocol.h"
#include "net/sockets.h"
#include "server/server.h"

namespace {

std::uint64_t fakeMs = 1000000;
std::uint64_t fakeClock() {
    return fakeMs;
}

struct Client {
    int fd = -1;
    bool observer = false;
    int number = -1;
    ByteQueue in;
    std::uint32_t raceId = 0;
    std::vector<int> text;
    int typed = 0;
    bool typing = false;
    double typingSince = 0;
    bool ready = false;
    double cpm = 300;
    double lastPing = 0;
};

void sendPayload(Client& c, const Bytes& payload) {
    ByteQueue framed;
    appendFrame(framed, payload);
    if (c.fd >= 0) send(c.fd, queuedFront(framed), queuedSize(framed), MSG_NOSIGNAL);
}

Client connectClient(int port, const std::string& name, bool observer, double cpm) {
    Client c;
    c.observer = observer;
    c.cpm = cpm;
    c.fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons((std::uint16_t)port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(c.fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    int on = 1;
    setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    fcntl(c.fd, F_SETFL, fcntl(c.fd, F_GETFL, 0) | O_NONBLOCK);
    sendPayload(c, writeHello(name, observer ? 1 : 0));
    return c;
}

// What a client does in one frame at simulated time now (seconds).
void clientFrame(Client& c, double now) {
    std::uint8_t chunk[65536];
    while (true) {
        long got = recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got <= 0) break;
        appendBytes(c.in, chunk, (std::size_t)got);
    }
    std::vector<NetEvent> events;
    cutFrames(c.in, true, 0, events);
    for (const NetEvent& e : events) {
        const Bytes& m = e.payload;
        if (m.empty()) continue;
        MessageReader r = startReading(m);
        if (m[0] == WelcomeTag) {
            c.number = (int)readU32(r);
        } else if (m[0] == RoomStateTag) {
            RoomStateMessage room;
            if (readRoomState(m, room) && !room.raceRunning && !c.observer && !c.ready) {
                sendPayload(c, writeReady(true));
                c.ready = true;
            }
        } else if (m[0] == RaceStartTag) {
            c.raceId = readU32(r);
            std::uint32_t n = readU32(r);
            c.text.clear();
            for (std::uint32_t i = 0; i < n && r.ok; i++) c.text.push_back((int)readU32(r));
            c.typed = 0;
            c.typing = false;
            c.ready = false;
        } else if (m[0] == RaceStateTag) {
            std::uint32_t race = readU32(r);
            float clock = readF32(r);
            if (race == c.raceId && clock >= 0 && !c.typing) {
                c.typing = true;
                c.typingSince = now;
            }
        }
    }
    if (c.number >= 0 && now - c.lastPing >= 1.0) {
        sendPayload(c, writePing());
        c.lastPing = now;
    }
    if (c.typing && !c.observer) {
        int due = std::min((int)c.text.size(), (int)((now - c.typingSince) * c.cpm / 60.0));
        for (; c.typed < due; c.typed++) sendPayload(c, writeKey(c.raceId, c.text[c.typed]));
    }
}

std::size_t residentKb() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return (std::size_t)resident * (std::size_t)sysconf(_SC_PAGESIZE) / 1024;
}

void openServer(const ServerOptions& base) {
    nowMilliseconds = fakeClock;
    appClock = 0;
    serverLogLine = nullptr;
    discovery.fixedTargets = {ipv4Address(127, 0, 0, 1)};
    discovery.announcePort = 9; // discard: nothing listens
    ServerOptions options = base;
    options.port = 0;
    std::string error;
    if (!startServer(options, error)) std::fprintf(stderr, "server_bench: %s\n", error.c_str());
}

std::vector<Client> sixteenMembers(int port) {
    std::vector<Client> clients;
    for (int k = 0; k < 8; k++)
        clients.push_back(connectClient(port, "Гонщик " + std::to_string(k + 1), false, 210 + 25 * k));
    for (int k = 0; k < 8; k++)
        clients.push_back(connectClient(port, "Зритель " + std::to_string(k + 1), true, 0));
    return clients;
}

void closeAll(std::vector<Client>& clients) {
    for (Client& c : clients) close(c.fd);
    clients.clear();
}

// A day of the room's own clock in frames of 0.05 s: races one after
// another with 8 racers (210..385 characters a minute) and 8 observers, all
// of them leaving and coming back every hour. The heap and the resident
// memory after the first hour and at the end.
void BM_ServerDay(benchmark::State& state) {
    const char* hoursText = std::getenv("SERVER_DAY_HOURS");
    double hours = hoursText ? std::atof(hoursText) : 24.0;
    for (auto _ : state) {
        openServer(ServerOptions{});
        int port = hostPort();
        std::vector<Client> clients = sixteenMembers(port);
        const float dt = 0.05f;
        double simulated = 0;
        std::size_t heapHour = 0, residentHour = 0;
        double nextHour = 3600;
        auto wallStart = std::chrono::steady_clock::now();
        while (simulated < hours * 3600.0) {
            fakeMs += 50;
            appClock += dt;
            simulated += dt;
            serverFrame(dt);
            for (Client& c : clients) clientFrame(c, simulated);
            if (simulated >= nextHour) {
                if (heapHour == 0) {
                    heapHour = mallinfo2().uordblks;
                    residentHour = residentKb();
                }
                closeAll(clients);
                clients = sixteenMembers(port);
                nextHour += 3600;
            }
        }
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        state.counters["races"] = (double)server.racesRun;
        state.counters["heapAfterHour1_kB"] = (double)heapHour / 1024;
        state.counters["heapAtEnd_kB"] = (double)mallinfo2().uordblks / 1024;
        state.counters["residentAfterHour1_kB"] = (double)residentHour;
        state.counters["residentAtEnd_kB"] = (double)residentKb();
        state.counters["roomSecondsPerWallSecond"] = simulated / wall;
        closeAll(clients);
        stopServer("the benchmark ends");
    }
}
BENCHMARK(BM_ServerDay)->Iterations(1)->Unit(benchmark::kSecond);

// One server frame (real loopback, the room's clock at 60 frames a second)
// with 8 racers typing and 8 observers, the clients' own work not counted.
void BM_ServerFrameRacing(benchmark::State& state) {
    ServerOptions options;
    options.leadIn = 0;
    openServer(options);
    std::vector<Client> clients = sixteenMembers(hostPort());
    double simulated = 0;
    const float dt = 1.0f / 60.0f;
    for (int i = 0; i < 600; i++) { // into the race
        fakeMs += 17;
        appClock += dt;
        simulated += dt;
        serverFrame(dt);
        for (Client& c : clients) clientFrame(c, simulated);
    }
    for (auto _ : state) {
        fakeMs += 17;
        appClock += dt;
        simulated += dt;
        serverFrame(dt);
        state.PauseTiming();
        for (Client& c : clients) clientFrame(c, simulated);
        state.ResumeTiming();
    }
    state.counters["racing"] = lan.raceRunning ? 1 : 0;
    closeAll(clients);
    stopServer("the benchmark ends");
}
BENCHMARK(BM_ServerFrameRacing)->Unit(benchmark::kMicrosecond)->Iterations(3000);

// One server frame while a guest flips "Готов" twice a frame (120 a second)
// in a room with a 4000-character text and 16 members: the flood's messages,
// the rooms the limit lets out (a room is about 7 KB).
void BM_ServerFrameUnderFlood(benchmark::State& state) {
    std::string text;
    while (countDecodedCodepoints(text) < 4000) text += "кот и пёс бегут по лесу ";
    text = utf8Prefix(text, 3999) + "ы";
    std::string path = "/tmp/rydval-server-bench.txt";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    ServerOptions options;
    options.leadIn = 600;
    options.textSource = ServerFileText;
    options.textFile = path;
    openServer(options);
    std::vector<Client> clients = sixteenMembers(hostPort());
    for (Client& c : clients) c.ready = true; // only the flooder toggles
    double simulated = 0;
    const float dt = 1.0f / 60.0f;
    for (int i = 0; i < 60; i++) {
        fakeMs += 17;
        appClock += dt;
        simulated += dt;
        serverFrame(dt);
        for (Client& c : clients) clientFrame(c, simulated);
    }
    bool flag = false;
    std::int64_t handled = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int k = 0; k < 2; k++) {
            flag = !flag;
            sendPayload(clients[0], writeReady(flag));
        }
        fakeMs += 17;
        appClock += dt;
        simulated += dt;
        state.ResumeTiming();
        handled += serverFrame(dt);
        state.PauseTiming();
        for (Client& c : clients) clientFrame(c, simulated);
        state.ResumeTiming();
    }
    state.counters["eventsPerFrame"] = benchmark::Counter((double)handled / (double)state.iterations());
    closeAll(clients);
    stopServer("the benchmark ends");
    std::remove(path.c_str());
}
BENCHMARK(BM_ServerFrameUnderFlood)->Unit(benchmark::kMicrosecond)->Iterations(3000);

} // namespace
