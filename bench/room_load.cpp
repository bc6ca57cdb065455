// A load for room servers (bench/server_load.sh runs it): for each room port
// given, eight racers and eight observers that speak the wire by hand, as
// the game does: Hello, a Ping a second, "Готов" in every lobby, and keys at
// a steady speed from the moment typing opens until the text is done, race
// after race. Loopback only; one thread polling every socket.
// Usage: room_load --ports 7778[,7779...] [--racers 8] [--observers 8]
//                  [--seconds 60] [--cpm 300]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/protocol.h"
#include "net/sockets.h"

namespace {

using Clock = std::chrono::steady_clock;

// One simulated client. An fd of -1 means the connection is gone: main skips such a member from
// then on and nothing reconnects it.
struct Member {
    int fd = -1;              // connected socket
    bool observer = false;    // watches, types nothing
    int number = -1;          // from the Welcome
    ByteQueue in;             // what is not yet cut into messages
    std::uint32_t raceId = 0; // the race of the last RaceStart
    std::vector<int> text;    // its text
    std::size_t typed = 0;    // keys sent of it
    bool typing = false;      // typing is open (a RaceState at clock 0 or later)
    bool ready = false;       // "Готов" sent in this lobby
    // main overwrites this for each member. At 300 characters a minute and eight racers, the first
    // gets 60 / (300 * 0.7), about 0.286 s, and the last 60 / (300 * 1.3), about 0.154 s.
    double keyEvery = 0.2;    // seconds between keys
    Clock::time_point nextKey;
    Clock::time_point lastPing;
};

// Totals over all rooms. A race start counts once per member that hears of it, so one race in a
// room of sixteen adds up to sixteen.
long keysSent = 0, racesStarted = 0, messagesRead = 0;

void sendFrame(Member& m, const Bytes& payload) {
    ByteQueue framed;
    appendFrame(framed, payload);
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would end the whole program.
    if (send(m.fd, queuedFront(framed), queuedSize(framed), MSG_NOSIGNAL) < 0) {
        close(m.fd);
        m.fd = -1;
    }
}

// Retries a refused connection for about five seconds (100 times 50 ms), so a server still
// starting up is waited for. The caller owns the returned descriptor; -1 means it gave up.
int connectLoopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons((std::uint16_t)port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int attempt = 0; attempt < 100; attempt++) {
        if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            int on = 1;
            // Without this, Nagle's algorithm could hold back small key frames and send them in
            // bunches.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return fd;
        }
        usleep(50000);
    }
    close(fd);
    return -1;
}

// The payload must not be empty, since its first byte picks the case; main checks that before
// calling.
void handle(Member& m, const Bytes& payload) {
    messagesRead++;
    MessageReader r = startReading(payload);
    switch (payload[0]) {
    case WelcomeTag: m.number = (int)readU32(r); break;
    case RoomStateTag: {
        RoomStateMessage room;
        // Several room states may come in one lobby, so the ready flag limits the answer to one
        // until the next RaceStart clears it.
        if (readRoomState(payload, room) && !room.raceRunning && !m.observer && !m.ready) {
            sendFrame(m, writeReady(true));
            m.ready = true;
        }
        break;
    }
    case RaceStartTag: {
        m.raceId = readU32(r);
        std::uint32_t count = readU32(r);
        m.text.clear();
        // r.ok ends the loop when the payload holds fewer characters than its count claims.
        for (std::uint32_t i = 0; i < count && r.ok; i++) m.text.push_back((int)readU32(r));
        m.typed = 0;
        m.typing = false;
        m.ready = false;
        racesStarted++;
        break;
    }
    case RaceStateTag: {
        std::uint32_t race = readU32(r);
        float clock = readF32(r);
        // A negative clock does not open typing yet, nor does a state of another race. Once typing
        // is open, later states must not reset nextKey, or the steady pace would be lost.
        if (race == m.raceId && clock >= 0 && !m.typing) {
            m.typing = true;
            m.nextKey = Clock::now();
        }
        break;
    }
    default: break;
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<int> ports;
    int racers = 8, observers = 8, cpm = 300;
    double seconds = 60;
    // Options are read in pairs; a last one without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string option = argv[i], value = argv[i + 1];
        if (option == "--ports") {
            for (std::size_t at = 0; at < value.size();) {
                std::size_t comma = value.find(',', at);
                // For "7778,7779" the first pass takes 4 characters and moves to 5; the second
                // finds no comma, and substr cuts the huge length at the end of the string.
                ports.push_back(std::atoi(value.substr(at, comma - at).c_str()));
                at = comma == std::string::npos ? value.size() : comma + 1;
            }
        } else if (option == "--racers") {
            racers = std::atoi(value.c_str());
        } else if (option == "--observers") {
            observers = std::atoi(value.c_str());
        } else if (option == "--seconds") {
            seconds = std::atof(value.c_str());
        } else if (option == "--cpm") {
            cpm = std::atoi(value.c_str());
        }
    }
    if (ports.empty()) {
        std::fprintf(stderr, "room_load: --ports P[,P...] is needed\n");
        return 2;
    }
    std::vector<Member> members;
    for (int port : ports) {
        for (int k = 0; k < racers + observers; k++) {
            Member m;
            m.observer = k >= racers;
            m.fd = connectLoopback(port);
            if (m.fd < 0) {
                std::fprintf(stderr, "room_load: no room on port %d\n", port);
                return 1;
            }
            // Speeds spread round the given one, 70 % to 130 %.
            m.keyEvery = 60.0 / (cpm * (0.7 + 0.6 * (k % racers) / std::max(racers - 1, 1)));
            m.lastPing = Clock::now();
            std::string name = (m.observer ? "Зритель " : "Гонщик ") + std::to_string(k + 1);
            sendFrame(m, writeHello(name, m.observer ? 1 : 0));
            members.push_back(std::move(m));
        }
    }
    auto end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<pollfd> polls(members.size());
    while (Clock::now() < end) {
        // Rebuilt each round because a member's fd may have become -1, which poll ignores. Entry i
        // must stay matched to member i.
        for (std::size_t i = 0; i < members.size(); i++) polls[i] = {members[i].fd, POLLIN, 0};
        // The 5 ms limit lets due keys and pings go out even when no server sends anything.
        poll(polls.data(), polls.size(), 5);
        auto now = Clock::now();
        for (std::size_t i = 0; i < members.size(); i++) {
            Member& m = members[i];
            if (m.fd < 0) continue;
            if (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                std::uint8_t chunk[65536];
                long got = recv(m.fd, chunk, sizeof chunk, MSG_DONTWAIT);
                // Zero means the server closed the connection, a negative value an error.
                if (got <= 0) {
                    close(m.fd);
                    m.fd = -1;
                    continue;
                }
                appendBytes(m.in, chunk, (std::size_t)got);
                std::vector<NetEvent> events;
                // TCP keeps no message borders, so an unfinished frame stays in m.in until more
                // bytes arrive.
                cutFrames(m.in, true, 0, events);
                for (const NetEvent& e : events)
                    if (!e.payload.empty()) handle(m, e.payload);
            }
            if (m.number >= 0 && now - m.lastPing >= std::chrono::seconds(1)) {
                sendFrame(m, writePing());
                m.lastPing = now;
            }
            // A loop, so that a late round catches up: with 0.2 s between keys and nextKey 0.5 s
            // overdue, three keys go out. The fd is checked each time because sendFrame may close
            // it.
            while (m.fd >= 0 && m.typing && m.typed < m.text.size() && now >= m.nextKey) {
                sendFrame(m, writeKey(m.raceId, m.text[m.typed++]));
                keysSent++;
                m.nextKey +=
                    std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m.keyEvery));
            }
        }
    }
    int alive = 0;
    for (Member& m : members) {
        if (m.fd >= 0) {
            alive++;
            close(m.fd);
        }
    }
    std::printf("room_load: %zu members (%d still connected), %ld keys, %ld race starts seen, %ld messages\n",
                members.size(), alive, keysSent, racesStarted, messagesRead);
    // Succeeds only if no member lost its connection during the run.
    return alive == (int)members.size() ? 0 : 1;
}
