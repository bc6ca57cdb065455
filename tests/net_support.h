// Helpers for the network tests: a fake millisecond clock, raw loopback
// peers built straight on the system sockets (BSD or Winsock), and bounded
// polling loops. Every address used here is a loopback one: 127.0.0.1, other
// addresses of 127.0.0.0/8 as sources, and ::1.
#pragma once

#if defined(_WIN32)
// Winsock takes the same calls with char pointers and its own error codes;
// the helpers below hide those two differences from the tests.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601
#endif
// Without GDI and USER: raylib's Rectangle, CloseWindow and ShowCursor
// would meet windows.h's functions of the same names.
// (libstdc++ on mingw already defines NOMINMAX.)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define NOGDI
#define NOUSER
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "net/platform.h"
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
    address.sin_port = htons((std::uint16_t)port);
    return address;
}

// A raw IPv4 stream socket as an int (-1 on failure). Winsock is started
// once for the whole test program, before the first raw socket.
inline int rawSocket() {
    static const bool started = startSocketLibrary();
    (void)started;
    return (int)socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
}

inline void closeRaw(int fd) {
#if defined(_WIN32)
    closesocket((SOCKET)fd);
#else
    close(fd);
#endif
}

inline bool setIntOption(int fd, int level, int name, int value) {
    return setsockopt(fd, level, name, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

// Local port of a bound socket, in host order.
inline int localPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// One send call that never raises SIGPIPE; bytes sent, or -1.
inline long rawSendSome(int fd, const std::uint8_t* data, std::size_t size) {
#if defined(_WIN32)
    return send(fd, reinterpret_cast<const char*>(data), (int)size, 0);
#else
    return send(fd, data, size, MSG_NOSIGNAL);
#endif
}

// A blocking TCP connection to 127.0.0.1:port with Nagle off; -1 on failure.
inline int rawConnect(int port) {
    int fd = rawSocket();
    if (fd < 0) return -1;
    setIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    sockaddr_in address = loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        closeRaw(fd);
        return -1;
    }
    return fd;
}

// A raw IPv6 stream socket as an int (-1 on failure or without IPv6).
inline int rawSocket6() {
    static const bool started = startSocketLibrary();
    (void)started;
    return (int)socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
}

// [::1]:port.
inline sockaddr_in6 loopback6(int port) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    const std::uint8_t one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    std::memcpy(&address.sin6_addr, one, sizeof one);
    address.sin6_port = htons((std::uint16_t)port);
    return address;
}

// Whether this system has IPv6 on its loopback: a socket can be bound to ::1.
inline bool hasIpv6Loopback() {
    int fd = rawSocket6();
    if (fd < 0) return false;
    sockaddr_in6 address = loopback6(0);
    bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    closeRaw(fd);
    return bound;
}

// A blocking TCP connection to [::1]:port with Nagle off; -1 on failure.
inline int rawConnect6(int port) {
    int fd = rawSocket6();
    if (fd < 0) return -1;
    setIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    sockaddr_in6 address = loopback6(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        closeRaw(fd);
        return -1;
    }
    return fd;
}

// The source address 127.0.0.n for a raw client (n 1..254).
inline sockaddr_in loopbackSource(int n) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(0x7F000000u | (std::uint32_t)n);
    return address;
}

// A raw IPv4 socket bound to the source 127.0.0.n, not connected yet; -1 on failure.
inline int rawSocketFrom(int n) {
    int fd = rawSocket();
    if (fd < 0) return -1;
    sockaddr_in source = loopbackSource(n);
    if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
        closeRaw(fd);
        return -1;
    }
    return fd;
}

// A blocking TCP connection to 127.0.0.1:port from the source 127.0.0.n
// (the whole of 127.0.0.0/8 is the loopback); -1 on failure.
inline int rawConnectFrom(int n, int port) {
    int fd = rawSocketFrom(n);
    if (fd < 0) return -1;
    setIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    sockaddr_in address = loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        closeRaw(fd);
        return -1;
    }
    return fd;
}

inline void makeNonBlocking(int fd) {
#if defined(_WIN32)
    u_long on = 1;
    ioctlsocket(fd, FIONBIO, &on);
#else
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
#endif
}

// Closes with a reset instead of the usual FIN.
inline void abortiveClose(int fd) {
    linger option{};
    option.l_onoff = 1;
    option.l_linger = 0;
    setsockopt(fd, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&option), sizeof option);
    closeRaw(fd);
}

inline bool rawSend(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        long sent = rawSendSome(fd, bytes.data() + done, bytes.size() - done);
        if (sent <= 0) return false;
        done += (std::size_t)sent;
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
    for (const char* c = text; *c; c++) bytes.push_back((std::uint8_t)(*c));
    return bytes;
}

// What a raw peer has read so far and whether its connection has ended.
struct RawReader {
    int fd = -1;        // non-blocking socket
    Bytes received;     // everything read so far
    bool ended = false; // EOF or reset seen
};

// Reads whatever a non-blocking socket holds now.
inline void readAvailable(RawReader& reader) {
    std::uint8_t chunk[65536];
    while (!reader.ended) {
#if defined(_WIN32)
        long got = recv(reader.fd, reinterpret_cast<char*>(chunk), sizeof chunk, 0);
        bool nothingYet = got < 0 && WSAGetLastError() == WSAEWOULDBLOCK;
#else
        long got = recv(reader.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        bool nothingYet = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
#endif
        if (got > 0) {
            reader.received.insert(reader.received.end(), chunk, chunk + got);
        } else if (nothingYet) {
            break;
        } else {
            reader.ended = true;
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

// How many of the messages begin with tag.
inline int countTagged(const std::vector<Bytes>& messages, std::uint8_t tag) {
    int n = 0;
    for (const Bytes& m : messages) n += !m.empty() && m[0] == tag ? 1 : 0;
    return n;
}

// The last of the messages that begins with tag; empty when none does.
inline Bytes lastTagged(const std::vector<Bytes>& messages, std::uint8_t tag) {
    for (auto m = messages.rbegin(); m != messages.rend(); ++m)
        if (!m->empty() && (*m)[0] == tag) return *m;
    return {};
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
