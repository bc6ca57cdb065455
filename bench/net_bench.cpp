// LAN benchmarks: writing and checking RoomState (16 KiB own text) and
// RaceState, and a host pumping a full room of 16 members over loopback for
// one second of room time per iteration (60 frames).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>

#include "net/protocol.h"
#include "net/sockets.h"

namespace {

RoomStateMessage fullRoom() {
    RoomStateMessage room;
    room.mode = 2;
    room.map = 1;
    for (int i = 0; i < roomRacerSlots; i++)
        room.racers[i] = {true, true, i % 2 == 0, "Гонщик номер " + std::to_string(i)};
    for (int i = 0; i < roomObserverSlots; i++)
        room.observers[i] = {true, "Зритель номер " + std::to_string(i)};
    room.textChoice = -2;
    // 4096 characters of four bytes each: the largest own text a room can carry.
    for (int i = 0; i < 4096; i++) room.customText += "\xF0\x9F\x9A\x97";
    return room;
}

RaceStateMessage busyRace() {
    RaceStateMessage state;
    state.raceId = 7;
    state.clock = 42.5f;
    for (int i = 0; i < roomRacerSlots; i++)
        state.racers[i] = {static_cast<std::uint32_t>(300 + i), i, -1.0f, 0, true};
    return state;
}

ClientView racingView() {
    ClientView view;
    view.localNumber = 3;
    for (bool& connected : view.racerConnected) connected = true;
    view.raceId = 7;
    view.raceRunning = true;
    view.raceTextLength = 1000;
    return view;
}

void BM_WriteRoomState(benchmark::State& state) {
    RoomStateMessage room = fullRoom();
    std::size_t size = 0;
    for (auto _ : state) {
        Bytes payload = writeRoomState(room);
        size = payload.size();
        benchmark::DoNotOptimize(payload.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_WriteRoomState);

void BM_CheckRoomState(benchmark::State& state) {
    Bytes payload = writeRoomState(fullRoom());
    ClientView view = racingView();
    for (auto _ : state) {
        ClientCheck check = checkClientMessage(view, payload);
        if (check.reaction != ClientReplaceRoom) state.SkipWithError("room rejected");
        benchmark::DoNotOptimize(check.room.customText.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
}
BENCHMARK(BM_CheckRoomState);

void BM_WriteRaceState(benchmark::State& state) {
    RaceStateMessage race = busyRace();
    for (auto _ : state) {
        Bytes payload = writeRaceState(race);
        benchmark::DoNotOptimize(payload.data());
    }
}
BENCHMARK(BM_WriteRaceState);

void BM_CheckRaceState(benchmark::State& state) {
    Bytes payload = writeRaceState(busyRace());
    ClientView view = racingView();
    for (auto _ : state) {
        ClientCheck check = checkClientMessage(view, payload);
        if (check.reaction != ClientApplyRaceState) state.SkipWithError("state rejected");
        benchmark::DoNotOptimize(check.state.clock);
    }
}
BENCHMARK(BM_CheckRaceState);

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

int connectMember(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
    return fd;
}

// Arg 0: a race (RaceState 20 times a second, every racer typing 8 keys a
// second, pings). Arg 1: an idle lobby (RoomState with 16 KiB of own text
// once a second, pings). Host CPU counts only the host's own calls.
void BM_HostRoomSecond(benchmark::State& state) {
    bool racing = state.range(0) == 0;
    constexpr int members = 16;
    constexpr int framesPerSecond = 60;
    std::string status;
    if (!startHost(0, status)) {
        state.SkipWithError(status.c_str());
        return;
    }
    int port = hostPort();
    std::vector<int> fds;
    std::vector<int> ids;
    for (int i = 0; i < members; i++) fds.push_back(connectMember(port));
    while (ids.size() < members)
        for (const NetEvent& event : pollNetwork())
            if (event.kind == Connected) ids.push_back(event.connectionId);

    Bytes raceState = writeRaceState(busyRace());
    Bytes roomState = writeRoomState(fullRoom());
    Bytes key = writeKey(7, 0x0430);
    Bytes ping = writePing();
    ByteQueue framedKey;
    appendFrame(framedKey, key);
    ByteQueue framedPing;
    appendFrame(framedPing, ping);

    double hostCpu = 0;
    std::uint64_t bytesToMembers = 0;
    std::uint64_t bytesFromMembers = 0;
    std::uint64_t messages = 0;
    std::uint8_t sink[65536];
    for (auto _ : state) {
        for (int frame = 0; frame < framesPerSecond; frame++) {
            for (int m = 0; m < members; m++) {
                bool keyNow = racing && (frame * 8 / framesPerSecond) != ((frame + 1) * 8 / framesPerSecond);
                if (keyNow) {
                    send(fds[m], queuedFront(framedKey), queuedSize(framedKey), MSG_NOSIGNAL);
                    bytesFromMembers += queuedSize(framedKey);
                }
                if (frame == m) {
                    send(fds[m], queuedFront(framedPing), queuedSize(framedPing), MSG_NOSIGNAL);
                    bytesFromMembers += queuedSize(framedPing);
                }
            }
            double start = threadCpuSeconds();
            std::vector<NetEvent> events = pollNetwork();
            for (const NetEvent& event : events) {
                if (event.kind != Message) continue;
                messages++;
                HostCheck check = checkHostMessage(RacerSender, racing, 7, event.payload);
                if (check.reaction == HostAnswerPong) sendTo(event.connectionId, writePong());
            }
            bool broadcast = racing ? frame % 3 == 0 : frame == 0;
            if (broadcast)
                for (int id : ids) sendTo(id, racing ? raceState : roomState);
            hostCpu += threadCpuSeconds() - start;
            for (int fd : fds) {
                ssize_t got;
                while ((got = recv(fd, sink, sizeof sink, MSG_DONTWAIT)) > 0)
                    bytesToMembers += static_cast<std::uint64_t>(got);
            }
        }
    }
    double seconds = static_cast<double>(state.iterations());
    state.counters["host_cpu_ms_per_room_s"] = hostCpu * 1000.0 / seconds;
    state.counters["bytes_to_member_per_s"] = static_cast<double>(bytesToMembers) / seconds / members;
    state.counters["bytes_from_member_per_s"] = static_cast<double>(bytesFromMembers) / seconds / members;
    state.counters["messages_in_per_s"] = static_cast<double>(messages) / seconds;
    for (int fd : fds) close(fd);
    resetNetwork();
}
BENCHMARK(BM_HostRoomSecond)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
