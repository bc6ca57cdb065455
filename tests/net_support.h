// Helpers for the network tests: a fake millisecond clock, raw loopback
// peers built straight on BSD sockets, and bounded polling loops. Every
// address used here is 127.0.0.1.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "net/sockets.h"

namespace netsupport {

inline std::uint64_t fakeNow = 1000000; // the fake clock's reading
inline std::uint64_t fakeClock() {
    return fakeNow;
}

inline sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// A blocking TCP connection to 127.0.0.1:port with Nagle off; -1 on failure.
inline int rawConnect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address = loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline void makeNonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
}

// Closes with a reset instead of the usual FIN.
inline void abortiveClose(int fd) {
    linger option{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
    close(fd);
}

inline bool rawSend(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t sent = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        done += static_cast<std::size_t>(sent);
    }
    return true;
}

inline Bytes frameOf(const Bytes& payload) {
    ByteQueue queue;
    appendFrame(queue, payload);
    return Bytes(queuedFront(queue), queuedFront(queue) + queuedSize(queue));
}

inline Bytes textBytes(const char* text) {
    Bytes bytes;
    for (const char* c = text; *c; c++) bytes.push_back(static_cast<std::uint8_t>(*c));
    return bytes;
}

// What a raw peer has read so far and whether its connection has ended.
struct RawReader {
    int fd = -1;        // non-blocking socket
    Bytes received;     // everything read so far
    bool ended = false; // EOF or reset seen
};

inline void readAvailable(RawReader& reader) {
    std::uint8_t chunk[65536];
    while (!reader.ended) {
        ssize_t got = recv(reader.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got > 0) {
            reader.received.insert(reader.received.end(), chunk, chunk + got);
        } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            reader.ended = true;
        } else {
            break;
        }
    }
}

// Payloads of the whole frames at the front of bytes.
inline std::vector<Bytes> framesIn(const Bytes& bytes) {
    ByteQueue queue;
    appendBytes(queue, bytes.data(), bytes.size());
    std::vector<NetEvent> events;
    cutFrames(queue, true, 0, events);
    std::vector<Bytes> payloads;
    for (NetEvent& event : events) payloads.push_back(event.payload);
    return payloads;
}

// Polls the transport until done says so or wallMs of real time have passed;
// returns every event seen.
inline std::vector<NetEvent> pollUntil(const std::function<bool(const std::vector<NetEvent>&)>& done,
                                       int wallMs = 3000) {
    std::vector<NetEvent> events;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wallMs);
    while (true) {
        std::vector<NetEvent> more = pollNetwork();
        events.insert(events.end(), more.begin(), more.end());
        if (done(events) || std::chrono::steady_clock::now() > deadline) return events;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Polls for a fixed stretch of real time; for checking that nothing happens.
inline std::vector<NetEvent> pollFor(int wallMs) {
    return pollUntil([](const std::vector<NetEvent>&) { return false; }, wallMs);
}

inline std::size_t countKind(const std::vector<NetEvent>& events, NetEventKind kind) {
    std::size_t count = 0;
    for (const NetEvent& event : events) count += event.kind == kind ? 1 : 0;
    return count;
}

inline std::function<bool(const std::vector<NetEvent>&)> atLeast(NetEventKind kind, std::size_t count) {
    return [kind, count](const std::vector<NetEvent>& events) { return countKind(events, kind) >= count; };
}

} // namespace netsupport
