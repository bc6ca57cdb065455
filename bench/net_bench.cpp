// LAN benchmarks: writing and checking RoomState (16 KiB own text) and
// RaceState, a host pumping a full room of 16 members over loopback for one
// second of room time per iteration (60 frames), and the real room session
// under a flood of Ready messages from hostile guests; and what a join to a
// room with a password costs each side.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "app/app.h"
#include "base/profile.h"
#include "net/password.h"
#include "net/protocol.h"
#include "net/session.h"
#include "net/sockets.h"
#include "texts/texts.h"

namespace {

// Every racer and observer slot is occupied, so encoding and checking go through all of them. The
// write and check benchmarks and the idle lobby's broadcast all use this same room.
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

// The race id 7 has to agree with racingView(), where the check benchmark expects this state to be
// applied. The slots hold 300 upwards, below the race text length of 1000 set there.
RaceStateMessage busyRace() {
    RaceStateMessage state;
    state.raceId = 7;
    state.clock = 42.5f;
    for (int i = 0; i < roomRacerSlots; i++) state.racers[i] = {(std::uint32_t)(300 + i), i, -1.0f, 0, true};
    return state;
}

// What a guest in the middle of a race knows when a message arrives. Both check benchmarks judge
// their payload against it, so its race id and text length must stay in step with busyRace().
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
        // Encoding into a fresh payload inside the loop makes its allocation part of the measured
        // cost. The size is copied out because the payload is gone once the iteration ends.
        Bytes payload = writeRoomState(room);
        size = payload.size();
        benchmark::DoNotOptimize(payload.data());
    }
    state.SetBytesProcessed((std::int64_t)(state.iterations() * size));
    state.counters["bytes"] = (double)size;
}
BENCHMARK(BM_WriteRoomState);

void BM_CheckRoomState(benchmark::State& state) {
    // Encoded once ahead of the loop, so only the checking is timed.
    Bytes payload = writeRoomState(fullRoom());
    ClientView view = racingView();
    for (auto _ : state) {
        ClientCheck check = checkClientMessage(view, payload);
        // Guards the meaning of the number: if the room were refused, the loop would be timing a
        // rejection, so the run is marked as an error instead.
        if (check.reaction != ClientReplaceRoom) state.SkipWithError("room rejected");
        benchmark::DoNotOptimize(check.room.customText.data());
    }
    state.SetBytesProcessed((std::int64_t)(state.iterations() * payload.size()));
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

// CPU time of the calling thread only, so waiting and other threads do not count. The value means
// something only as a difference between two calls.
double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}

// Opens one loopback connection for a simulated guest and returns a descriptor the caller must
// close, or -1 if the connect fails.
int connectMember(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    // Without this, Nagle's algorithm could hold back small frames such as keys and pings and
    // bunch them together.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons((std::uint16_t)port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    // Switched to non-blocking only after connecting; a non-blocking connect could return before
    // the connection is established and be taken for a failure.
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
    // Asked for after the start because 0 was passed to startHost(), and the members need the real
    // port to connect to.
    int port = hostPort();
    std::vector<int> fds;
    std::vector<int> ids;
    // Members and host share this one thread. That works because the kernel completes a loopback
    // connect from the listen queue, before the host has accepted it.
    for (int i = 0; i < members; i++) fds.push_back(connectMember(port));
    while (ids.size() < members)
        for (const NetEvent& event : pollNetwork())
            if (event.kind == Connected) ids.push_back(event.connectionId);

    // All messages are encoded before the loop, so the host's CPU figure covers receiving,
    // checking and sending but not encoding.
    Bytes raceState = writeRaceState(busyRace());
    Bytes roomState = writeRoomState(fullRoom());
    Bytes key = writeKey(7, 0x0430);
    Bytes ping = writePing();
    // Sending reads from the front of these queues without removing anything, so the same framed
    // bytes serve every member and every frame.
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
                // True on the frames where the integer count of keys due steps up. At frame 7,
                // 7*8/60 is 0 and 8*8/60 is 1, so a key goes out; the next is at frame 14 (112/60
                // is 1, 120/60 is 2). The last is at frame 59, making eight a second, 7 or 8
                // frames apart.
                bool keyNow = racing && (frame * 8 / framesPerSecond) != ((frame + 1) * 8 / framesPerSecond);
                if (keyNow) {
                    send(fds[m], queuedFront(framedKey), queuedSize(framedKey), MSG_NOSIGNAL);
                    bytesFromMembers += queuedSize(framedKey);
                }
                // Member m pings on frame m, so each pings once per room second and the 16 pings
                // fall on different frames. This needs no more members than frames.
                if (frame == m) {
                    send(fds[m], queuedFront(framedPing), queuedSize(framedPing), MSG_NOSIGNAL);
                    bytesFromMembers += queuedSize(framedPing);
                }
            }
            // Started after the members' sends and stopped before their reads, which run on the
            // same thread and would otherwise be charged to the host.
            double start = threadCpuSeconds();
            std::vector<NetEvent> events = pollNetwork();
            for (const NetEvent& event : events) {
                if (event.kind != Message) continue;
                messages++;
                HostCheck check = checkHostMessage(RacerSender, racing, 7, event.payload);
                if (check.reaction == HostAnswerPong) sendTo(event.connectionId, writePong());
            }
            // Every third of 60 frames gives 20 race states a second; the lobby sends its room
            // once, on frame 0.
            bool broadcast = racing ? frame % 3 == 0 : frame == 0;
            if (broadcast)
                for (int id : ids) sendTo(id, racing ? raceState : roomState);
            hostCpu += threadCpuSeconds() - start;
            for (int fd : fds) {
                ssize_t got;
                // Emptied every frame so that unread data does not fill the socket buffers and
                // hold up the host's sending. The loop ends when nothing is left to read.
                while ((got = recv(fd, sink, sizeof sink, MSG_DONTWAIT)) > 0)
                    bytesToMembers += (std::uint64_t)got;
            }
        }
    }
    // One iteration is one second of room time, so the iteration count serves as the number of
    // seconds, whatever the real time taken.
    double seconds = (double)state.iterations();
    state.counters["host_cpu_ms_per_room_s"] = hostCpu * 1000.0 / seconds;
    state.counters["bytes_to_member_per_s"] = (double)bytesToMembers / seconds / members;
    state.counters["bytes_from_member_per_s"] = (double)bytesFromMembers / seconds / members;
    state.counters["messages_in_per_s"] = (double)messages / seconds;
    for (int fd : fds) close(fd);
    resetNetwork();
}
BENCHMARK(BM_HostRoomSecond)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Reads and throws away whatever has arrived; false once the connection ended.
bool drainMember(int fd, std::uint64_t& bytes) {
    std::uint8_t sink[65536];
    while (true) {
        ssize_t got = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (got > 0) {
            bytes += (std::uint64_t)got;
            continue;
        }
        // A result of 0 means the peer closed, giving false. Having nothing to read yet, or being
        // interrupted by a signal, still counts as connected, and the rest is read on a later
        // call.
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
}

// The real room session as host (lanUpdate, one call per iteration = one
// frame of 1/60 s) while range(0) guests send a 252 KB burst of Ready(true)
// every frame and one honest guest only reads. range(1) is the length of
// the room's own text in bytes (it rides in every RoomState). Counters: the
// host's frame time, the bytes queued on the host right after its frame
// (all connections, and the honest guest's alone), and whether the honest
// guest was dropped.
void BM_HostReadyFlood(benchmark::State& state) {
    int flooders = (int)state.range(0);
    std::size_t ownText = (std::size_t)state.range(1);
    profile.name = "Хозяин";
    // The clock is a global shared with other runs, so each run starts it from zero.
    appClock = 0;
    if (!createRoom(0)) {
        state.SkipWithError(statusMessage.c_str());
        return;
    }
    lan.textChoice = CustomText;
    lan.customText = std::string(ownText, 'a');
    int port = hostPort();
    std::vector<int> fds;
    ByteQueue hello;
    appendFrame(hello, writeHello("Гость", 0));
    // Runs to flooders inclusive, which makes one guest more than the flooders: the last to
    // connect is the honest one.
    for (int i = 0; i <= flooders; i++) {
        int fd = connectMember(port);
        send(fd, queuedFront(hello), queuedSize(hello), MSG_NOSIGNAL);
        fds.push_back(fd);
    }
    // Steps the room until the host, the flooders and the honest guest are all in, hence flooders
    // + 2. It gives up after 500 steps of 0.01 s, or 5 s of room time.
    for (int i = 0; i < 500 && connectedRacerCount() < flooders + 2; i++) {
        appClock += 0.01f;
        lanUpdate(0.01f);
    }
    if (connectedRacerCount() < flooders + 2) {
        state.SkipWithError("the guests were not admitted");
        leaveRoom();
        return;
    }
    int honestFd = fds.back();
    // Relies on the host holding slot 0 and the guests filling the next slots in the order they
    // connected. With 7 flooders the honest guest is in slot 8.
    int honestId = lan.racerSlots[flooders + 1].connectionId;

    ByteQueue burst;
    Bytes ready = writeReady(true);
    while (queuedSize(burst) < 252000) appendFrame(burst, ready);

    double frameSeconds = 0;
    double worstFrame = 0;
    std::size_t peakQueued = 0;
    std::size_t peakHonest = 0;
    std::uint64_t honestBytes = 0;
    std::uint64_t floodBytes = 0;
    bool honestDropped = false;
    int frames = 0;
    for (auto _ : state) {
        for (int i = 0; i < flooders; i++) {
            // Takes only what the socket accepts at once, and floodBytes counts just that.
            // MSG_NOSIGNAL matters if the host has closed a flooder's connection: the send then
            // fails instead of ending the process with SIGPIPE.
            ssize_t sent = send(fds[i], queuedFront(burst), queuedSize(burst), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) floodBytes += (std::uint64_t)sent;
        }
        // Only the host's update lies between the two clock readings. The benchmark's own time
        // also includes the flooding and draining, so host_frame_ms is the figure to compare.
        auto start = std::chrono::steady_clock::now();
        appClock += 1.0f / 60.0f;
        lanUpdate(1.0f / 60.0f);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        frameSeconds += seconds;
        worstFrame = std::max(worstFrame, seconds);
        frames++;
        std::size_t queued = 0;
        for (auto& [id, connection] : transport.connections) {
            queued += queuedSize(connection.out);
            if (id == honestId) peakHonest = std::max(peakHonest, queuedSize(connection.out));
        }
        // The peak of the sum over all connections in one frame, not the sum of each connection's
        // own peak.
        peakQueued = std::max(peakQueued, queued);
        std::uint64_t thrownAway = 0;
        // Flooders read their replies too, so what stays queued is not caused by guests that
        // refuse to read. Their byte count is discarded.
        for (int i = 0; i < flooders; i++) drainMember(fds[i], thrownAway);
        if (!honestDropped && !drainMember(honestFd, honestBytes)) honestDropped = true;
    }
    state.counters["host_frame_ms"] = frameSeconds * 1000.0 / std::max(frames, 1);
    state.counters["host_worst_frame_ms"] = worstFrame * 1000.0;
    state.counters["host_queued_peak_MiB"] = (double)peakQueued / 1048576.0;
    state.counters["honest_queued_peak_MiB"] = (double)peakHonest / 1048576.0;
    state.counters["honest_dropped"] = honestDropped ? 1 : 0;
    state.counters["flood_MB_sent"] = (double)floodBytes / 1e6;
    for (int fd : fds) close(fd);
    leaveRoom();
}
// Each pair is the number of flooders and the own text's length in bytes. The fixed 30 iterations,
// half a second of room time, keep peaks and totals comparable between the cases.
BENCHMARK(BM_HostReadyFlood)
    ->Args({1, 0})
    ->Args({1, 1000})
    ->Args({1, 8000})
    ->Args({7, 0})
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

} // namespace

// ---------------------------------------------------------------------------
// Rooms with a password: what a join costs each side
// ---------------------------------------------------------------------------

namespace {

// The key of a password: what a client pays once a join (on its worker),
// and a host once when its room opens.
void BM_PasswordKey(benchmark::State& state) {
    RoomSalt salt = freshRoomSalt();
    RoomKey key;
    for (auto _ : state) {
        bool ok = deriveRoomKey("Ёжик в тумане 7", salt, key);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_PasswordKey)->Unit(benchmark::kMillisecond);

// The rest of a join on each side, without the key: Arg 0 the host of a
// room without a password (the Hello checked, the Welcome written), Arg 1
// the host of a room with one (the Hello checked, a fresh nonce and the
// Challenge written, the Answer checked and verified, the Welcome written),
// Arg 2 the client's answer (the Challenge checked, the tag computed, the
// Answer written).
void BM_JoinHandshake(benchmark::State& state) {
    RoomSalt salt = freshRoomSalt();
    RoomKey key;
    deriveRoomKey("Ёжик в тумане 7", salt, key);
    Bytes hello = writeHello("Оля", 0);
    ChallengeNonce fixedNonce = freshChallengeNonce();
    Bytes challenge = writeChallenge(salt, fixedNonce);
    Bytes answer = writeAnswer(challengeAnswer(fixedNonce, key));
    for (auto _ : state) {
        if (state.range(0) == 2) {
            ClientCheck asked = checkClientMessage(ClientView{}, challenge);
            Bytes sent = writeAnswer(challengeAnswer(asked.nonce, key));
            benchmark::DoNotOptimize(sent);
            continue;
        }
        HostCheck check = checkHostMessage(PendingSender, false, 0, hello);
        benchmark::DoNotOptimize(check);
        if (state.range(0) == 1) {
            ChallengeNonce nonce = freshChallengeNonce();
            Bytes sent = writeChallenge(salt, nonce);
            benchmark::DoNotOptimize(sent);
            HostCheck answered = checkHostMessage(ChallengedSender, false, 0, answer);
            bool right = challengeAnswerRight(fixedNonce, key, answered.answer);
            benchmark::DoNotOptimize(right);
        }
        Bytes welcome = writeWelcome(1);
        benchmark::DoNotOptimize(welcome);
    }
}
BENCHMARK(BM_JoinHandshake)->Arg(0)->Arg(1)->Arg(2);

} // namespace
