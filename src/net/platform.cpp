// The two socket back ends: Winsock 2 (mingw-w64's own headers) on Windows,
// BSD sockets on Linux. Each function maps one to one onto system calls.
#include "net/platform.h"

#ifdef _WIN32
#ifndef _WIN32_WINNT
// Gives the rest of the program one set of socket, datagram, name lookup and interface calls over
// Winsock and BSD sockets. startSocketLibrary comes first; a client then opens a socket, makes it
// non-blocking, calls startConnect, polls checkConnectProgress and reads pendingSocketError for
// the outcome. Failures come back as values such as IoFailed or invalidSocket, not as exceptions.
// Ipv4Endpoint holds address and port in network byte order, while NetEndpoint holds its port in
// host order, and the helpers at the top convert both to and from the system's structures.
#define _WIN32_WINNT 0x0601
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif
#endif

#include <cstring>
#include <vector>

// An IPv4 socket address for an endpoint given in network byte order.
static sockaddr_in socketAddress(const Ipv4Endpoint& endpoint) {
    // The fields are copied without htonl or htons, since they are already in network order;
    // swapping here would turn them back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = endpoint.address;
    address.sin_port = endpoint.port;
    return address;
}

// Any local address on a port given in host byte order.
static sockaddr_in anyAddress(int port) {
    // The cast keeps the low 16 bits, so the port must lie in 0 to 65535. Port 0 lets the system
    // choose one, which boundPort then tells.
    return socketAddress({htonl(INADDR_ANY), htons((std::uint16_t)port)});
}

// The system's form of an endpoint in storage; returns its length.
static socklen_t systemAddress(const NetEndpoint& endpoint, sockaddr_storage& storage) {
    // Cleared as a whole, so that no stale bytes remain beyond the shorter of the two forms.
    storage = sockaddr_storage{};
    if (endpoint.family == Ipv6Family) {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(endpoint.port);
        std::memcpy(&address.sin6_addr, endpoint.address, 16);
        // A link-local IPv6 address exists on every interface; the scope tells the system which
        // one is meant.
        address.sin6_scope_id = endpoint.scope;
        std::memcpy(&storage, &address, sizeof address);
        // The length of the family's own structure, not of the storage, is what bind and connect
        // expect.
        return (socklen_t)sizeof address;
    }
    // Every family other than Ipv6Family is treated as IPv4 here, so the caller must have set the
    // family.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    std::memcpy(&address.sin_addr, endpoint.address, 4);
    std::memcpy(&storage, &address, sizeof address);
    return (socklen_t)sizeof address;
}

// An endpoint from the system's form, length bytes of it; NoFamily for other
// families. NOTE: a dual-stack listener sees an IPv4 peer as ::ffff:a.b.c.d;
// such a mapped address becomes the IPv4 endpoint it stands for, so one peer
// has one address whichever socket it came through.
static NetEndpoint endpointFrom(const sockaddr_storage& storage, socklen_t length) {
    NetEndpoint endpoint;
    // The length test keeps a truncated result from being read as a whole address; the endpoint
    // then stays as constructed.
    if (storage.ss_family == AF_INET && length >= (socklen_t)sizeof(sockaddr_in)) {
        sockaddr_in address{};
        std::memcpy(&address, &storage, sizeof address);
        endpoint.family = Ipv4Family;
        std::memcpy(endpoint.address, &address.sin_addr, 4);
        endpoint.port = ntohs(address.sin_port);
    } else if (storage.ss_family == AF_INET6 && length >= (socklen_t)sizeof(sockaddr_in6)) {
        sockaddr_in6 address{};
        std::memcpy(&address, &storage, sizeof address);
        std::uint8_t bytes[16];
        std::memcpy(bytes, &address.sin6_addr, 16);
        static const std::uint8_t mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
        endpoint.port = ntohs(address.sin6_port);
        // In the mapped form bytes 0 to 9 are zero and bytes 10 and 11 are 0xFF; bytes 12 to 15
        // are the IPv4 address, already in network order.
        if (std::memcmp(bytes, mappedPrefix, sizeof mappedPrefix) == 0) {
            endpoint.family = Ipv4Family;
            std::memcpy(endpoint.address, bytes + 12, 4);
        } else {
            endpoint.family = Ipv6Family;
            std::memcpy(endpoint.address, bytes, 16);
            endpoint.scope = address.sin6_scope_id;
        }
    }
    return endpoint;
}

static int systemFamily(int family) {
    // NoFamily also gives AF_INET, so callers that care, such as endpointText, test for it first.
    return family == Ipv6Family ? AF_INET6 : AF_INET;
}

#ifdef _WIN32

static SOCKET nativeSocket(SocketHandle socket) {
    return (SOCKET)socket;
}

static bool wouldBlock() {
    // To be asked right after the failing call, because a later Winsock call may overwrite the
    // error. A non-blocking connect under way gives this code too, so startConnect can use it.
    return WSAGetLastError() == WSAEWOULDBLOCK;
}

bool startSocketLibrary() {
    // Asks for Winsock 2.2. Until this succeeds other Winsock calls fail, and each success is to
    // be matched by one WSACleanup.
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void stopSocketLibrary() {
    WSACleanup();
}

SocketHandle openTcpSocket(int family) {
    SOCKET s = socket(systemFamily(family), SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return invalidSocket;
    return (SocketHandle)s;
}

void closeSocket(SocketHandle socket) {
    // invalidSocket is ignored, so clean-up code may pass a handle that was never opened.
    if (socket != invalidSocket) closesocket(nativeSocket(socket));
}

bool setNonBlocking(SocketHandle socket) {
    u_long mode = 1;
    return ioctlsocket(nativeSocket(socket), FIONBIO, &mode) == 0;
}

bool setNoDelay(SocketHandle socket) {
    // Turns off Nagle's algorithm, which would hold small messages back until earlier ones are
    // acknowledged.
    BOOL on = TRUE;
    return setsockopt(nativeSocket(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                      sizeof on) == 0;
}

// NOTE: on Windows SO_REUSEADDR would let a second game bind the same port
// and steal connections, and closed connections never block a new bind.
bool allowRebindAfterClose(SocketHandle) {
    return true;
}

bool bindAnyAndListen(SocketHandle socket, int port, int backlog) {
    sockaddr_in address = anyAddress(port);
    // The address is an IPv4 one, so the socket must be opened for IPv4. On failure the socket
    // stays open and remains the caller's to close.
    if (bind(nativeSocket(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return false;
    return listen(nativeSocket(socket), backlog) == 0;
}

int boundPort(SocketHandle socket) {
    sockaddr_storage address{};
    int length = sizeof address;
    // Tells the real port after binding to port 0. A result of 0 means the query failed or the
    // socket is not bound yet.
    if (getsockname(nativeSocket(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return endpointFrom(address, length).port;
}

SocketHandle acceptPending(SocketHandle listener, NetEndpoint* peer) {
    sockaddr_storage address{};
    int length = sizeof address;
    // On a non-blocking listener this returns at once; no waiting connection and a real error both
    // come back as invalidSocket.
    SOCKET s = accept(nativeSocket(listener), reinterpret_cast<sockaddr*>(&address), &length);
    if (s == INVALID_SOCKET) return invalidSocket;
    if (peer) *peer = endpointFrom(address, length);
    return (SocketHandle)s;
}

IoStatus sendSome(SocketHandle socket, const std::uint8_t* data, std::size_t size, std::size_t& sent) {
    sent = 0;
    // May take fewer than size bytes, so the caller must keep the rest and send it later. The cast
    // to int means size has to fit into one.
    int result = send(nativeSocket(socket), reinterpret_cast<const char*>(data), (int)size, 0);
    if (result == SOCKET_ERROR) return wouldBlock() ? IoWouldBlock : IoFailed;
    sent = (std::size_t)result;
    return IoDone;
}

IoStatus receiveSome(SocketHandle socket, std::uint8_t* data, std::size_t size, std::size_t& received) {
    received = 0;
    int result = recv(nativeSocket(socket), reinterpret_cast<char*>(data), (int)size, 0);
    if (result == SOCKET_ERROR) return wouldBlock() ? IoWouldBlock : IoFailed;
    // Zero bytes mean the peer has finished sending. A request for zero bytes would look the same,
    // so size must be positive.
    if (result == 0) return IoClosed;
    received = (std::size_t)result;
    return IoDone;
}

bool shutdownSending(SocketHandle socket) {
    // The peer reads what was already sent and then sees the end of the stream. Receiving still
    // works, and the handle must still be closed.
    return shutdown(nativeSocket(socket), SD_SEND) == 0;
}

IoStatus startConnect(SocketHandle socket, const NetEndpoint& endpoint) {
    sockaddr_storage address;
    int length = systemAddress(endpoint, address);
    // On a non-blocking socket the usual outcome is IoWouldBlock: the handshake goes on by itself
    // and checkConnectProgress tells when it ends.
    if (connect(nativeSocket(socket), reinterpret_cast<const sockaddr*>(&address), length) == 0)
        return IoDone;
    return wouldBlock() ? IoWouldBlock : IoFailed;
}

ConnectProgress checkConnectProgress(SocketHandle socket) {
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(nativeSocket(socket), &writable);
    FD_SET(nativeSocket(socket), &failed);
    timeval zero{0, 0};
    // The zero timeout makes this a poll that never waits. Winsock ignores the first argument; an
    // error of select itself also reads as pending.
    if (select(0, nullptr, &writable, &failed, &zero) <= 0) return ConnectPending;
    // Winsock reports a failed connect in the exception set rather than as writable, so both sets
    // have to be watched.
    if (FD_ISSET(nativeSocket(socket), &failed)) return ConnectException;
    if (FD_ISSET(nativeSocket(socket), &writable)) return ConnectWritable;
    return ConnectPending;
}

bool waitReadable(SocketHandle socket, int ms) {
    // A negative wait becomes a plain poll instead of an invalid timeout.
    if (ms < 0) ms = 0;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(nativeSocket(socket), &readable);
    // Split into seconds and microseconds: 2500 ms becomes 2 and 500000.
    timeval timeout{ms / 1000, (ms % 1000) * 1000};
    // Also true once the peer has closed, since a receive would then return at once with the end
    // of the stream.
    return select(0, &readable, nullptr, nullptr, &timeout) > 0;
}

int pendingSocketError(SocketHandle socket) {
    int error = 0;
    int length = sizeof error;
    // 0 means no error is pending and -1 that the question itself failed; other values are Winsock
    // error codes.
    if (getsockopt(nativeSocket(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
        return -1;
    return error;
}

std::uint64_t monotonicMilliseconds() {
    // Counts from system start in steps of roughly 10 to 16 ms, so only differences between two
    // readings mean something.
    return GetTickCount64();
}

SocketHandle openUdpSocket() {
    // IPv4 only, in keeping with the Ipv4Endpoint that the datagram functions take.
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) return invalidSocket;
    return (SocketHandle)s;
}

bool allowBroadcast(SocketHandle socket) {
    // Without this option the system refuses to send to a broadcast address.
    BOOL on = TRUE;
    return setsockopt(nativeSocket(socket), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
                      sizeof on) == 0;
}

// NOTE: unlike the room's TCP port, the discovery port is meant to be
// shared: every game on the machine binds it and each gets the broadcasts.
bool bindAnyShared(SocketHandle socket, int port) {
    BOOL on = TRUE;
    // Has to be set before bind, because it is the bind that checks whether the port may be
    // shared.
    if (setsockopt(nativeSocket(socket), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on),
                   sizeof on) != 0)
        return false;
    sockaddr_in address = anyAddress(port);
    return bind(nativeSocket(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

IoStatus sendDatagram(SocketHandle socket, const Ipv4Endpoint& to, const std::uint8_t* data,
                      std::size_t size) {
    sockaddr_in address = socketAddress(to);
    // A datagram goes out whole or not at all, so unlike sendSome there is no count to return.
    int result = sendto(nativeSocket(socket), reinterpret_cast<const char*>(data), (int)size, 0,
                        reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (result == SOCKET_ERROR) return wouldBlock() ? IoWouldBlock : IoFailed;
    return IoDone;
}

IoStatus receiveDatagram(SocketHandle socket, std::uint8_t* data, std::size_t size, std::size_t& received,
                         Ipv4Endpoint& from) {
    received = 0;
    sockaddr_in address{};
    int length = sizeof address;
    // On Windows a datagram longer than size makes the call fail, so it is reported as IoFailed
    // even though its beginning was copied.
    int result = recvfrom(nativeSocket(socket), reinterpret_cast<char*>(data), (int)size, 0,
                          reinterpret_cast<sockaddr*>(&address), &length);
    if (result == SOCKET_ERROR) return wouldBlock() ? IoWouldBlock : IoFailed;
    // Zero is a valid result here: an empty datagram is IoDone, not the end of a connection as in
    // receiveSome.
    received = (std::size_t)result;
    // Kept in network order, so from can be handed to sendDatagram unchanged for a reply.
    from.address = address.sin_addr.s_addr;
    from.port = address.sin_port;
    return IoDone;
}

std::vector<Ipv4Interface> listIpv4Interfaces() {
    std::vector<Ipv4Interface> found;
    ULONG size = 16384;
    std::vector<unsigned char> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // When the buffer is too small, the call writes the needed size into size and the next round
    // grows to it. Several tries are allowed because adapters can appear between two calls.
    for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; attempt++) {
        buffer.resize(size);
        result = GetAdaptersAddresses(
            AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER, nullptr,
            reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    // Covers both a failure and a machine without addresses: the list is empty in either case.
    if (result != NO_ERROR) return found;
    // The adapters and their addresses lie inside buffer and are linked by pointers, so the buffer
    // must not be resized or freed during the walk.
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter;
         adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp) continue;
        for (IP_ADAPTER_UNICAST_ADDRESS* entry = adapter->FirstUnicastAddress; entry; entry = entry->Next) {
            const sockaddr* raw = entry->Address.lpSockaddr;
            if (!raw || raw->sa_family != AF_INET) continue;
            Ipv4Interface one;
            one.address = reinterpret_cast<const sockaddr_in*>(raw)->sin_addr.s_addr;
            unsigned prefix = entry->OnLinkPrefixLength > 32 ? 32u : entry->OnLinkPrefixLength;
            // A prefix of 24 shifts by 8 and gives 0xFFFFFF00. Prefix 0 is handled apart, since
            // shifting a 32-bit value by 32 is undefined.
            std::uint32_t mask = prefix == 0 ? 0u : 0xFFFFFFFFu << (32 - prefix);
            // Swapped to network order to match address, so the two can be combined bit by bit.
            one.netmask = htonl(mask);
            found.push_back(one);
        }
    }
    return found;
}

std::vector<std::string> discoverIpv4Addresses() {
    std::vector<std::string> found;
    char hostName[256] = {};
    if (gethostname(hostName, sizeof hostName) != 0) return found;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* results = nullptr;
    // Resolves the machine's own name, which on Windows yields the addresses of its adapters.
    if (getaddrinfo(hostName, nullptr, &hints, &results) != 0) return found;
    for (addrinfo* entry = results; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || !entry->ai_addr) continue;
        char text[64] = {};
        const sockaddr_in* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) found.push_back(text);
    }
    // The texts have been copied into found by now, so the resolver's list can go.
    freeaddrinfo(results);
    return found;
}

#else

static int nativeSocket(SocketHandle socket) {
    return (int)socket;
}

static bool wouldBlock() {
    // EINTR counts as well: the call was interrupted before it did anything, so trying again later
    // is right and the connection is not lost.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

bool startSocketLibrary() {
    // Linux needs no start-up, but the function exists so that callers are the same on both
    // systems.
    return true;
}

void stopSocketLibrary() {}

SocketHandle openTcpSocket(int family) {
    int s = socket(systemFamily(family), SOCK_STREAM, IPPROTO_TCP);
    if (s < 0) return invalidSocket;
    return s;
}

void closeSocket(SocketHandle socket) {
    if (socket != invalidSocket) close(nativeSocket(socket));
}

bool setNonBlocking(SocketHandle socket) {
    // The current flags are read first, so that setting O_NONBLOCK does not clear the others.
    int flags = fcntl(nativeSocket(socket), F_GETFL, 0);
    if (flags < 0) return false;
    return fcntl(nativeSocket(socket), F_SETFL, flags | O_NONBLOCK) == 0;
}

bool setNoDelay(SocketHandle socket) {
    // Small messages leave at once instead of waiting for the acknowledgement of earlier ones.
    int on = 1;
    return setsockopt(nativeSocket(socket), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

// NOTE: Linux refuses to bind a port while connections of a closed listener
// sit in TIME_WAIT; SO_REUSEADDR lifts only that and still refuses a bind
// over a live listener, so a second game on the port keeps failing.
bool allowRebindAfterClose(SocketHandle socket) {
    int on = 1;
    return setsockopt(nativeSocket(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

bool bindAnyAndListen(SocketHandle socket, int port, int backlog) {
    sockaddr_in address = anyAddress(port);
    // allowRebindAfterClose takes effect only when called before this bind.
    if (bind(nativeSocket(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return false;
    return listen(nativeSocket(socket), backlog) == 0;
}

int boundPort(SocketHandle socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(nativeSocket(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return endpointFrom(address, length).port;
}

SocketHandle acceptPending(SocketHandle listener, NetEndpoint* peer) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // The new socket does not inherit O_NONBLOCK from the listener on Linux, so the caller has to
    // call setNonBlocking on it as well.
    int s = accept(nativeSocket(listener), reinterpret_cast<sockaddr*>(&address), &length);
    if (s < 0) return invalidSocket;
    if (peer) *peer = endpointFrom(address, length);
    return s;
}

IoStatus sendSome(SocketHandle socket, const std::uint8_t* data, std::size_t size, std::size_t& sent) {
    sent = 0;
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed raises SIGPIPE, which ends
    // the process by default; with it the call merely fails and gives IoFailed.
    ssize_t result = send(nativeSocket(socket), data, size, MSG_NOSIGNAL);
    if (result < 0) return wouldBlock() ? IoWouldBlock : IoFailed;
    sent = (std::size_t)result;
    return IoDone;
}

IoStatus receiveSome(SocketHandle socket, std::uint8_t* data, std::size_t size, std::size_t& received) {
    received = 0;
    ssize_t result = recv(nativeSocket(socket), data, size, 0);
    if (result < 0) return wouldBlock() ? IoWouldBlock : IoFailed;
    // Only an orderly end of the stream gives 0; a connection reset is an error and becomes
    // IoFailed.
    if (result == 0) return IoClosed;
    received = (std::size_t)result;
    return IoDone;
}

bool shutdownSending(SocketHandle socket) {
    return shutdown(nativeSocket(socket), SHUT_WR) == 0;
}

IoStatus startConnect(SocketHandle socket, const NetEndpoint& endpoint) {
    sockaddr_storage address;
    socklen_t length = systemAddress(endpoint, address);
    if (connect(nativeSocket(socket), reinterpret_cast<const sockaddr*>(&address), length) == 0)
        return IoDone;
    // wouldBlock does not fit here, because a connect under way gives EINPROGRESS. After EINTR the
    // handshake also continues in the background, so it is polled the same way.
    return errno == EINPROGRESS || errno == EINTR ? IoWouldBlock : IoFailed;
}

// NOTE: poll instead of select: select's fixed set overflows for descriptors
// at or above FD_SETSIZE. A failed connect shows up as writable with an
// error, which pendingSocketError then reports.
ConnectProgress checkConnectProgress(SocketHandle socket) {
    pollfd entry{};
    entry.fd = nativeSocket(socket);
    entry.events = POLLOUT;
    // The timeout of 0 returns at once; no event and a failed poll both count as still pending.
    if (poll(&entry, 1, 0) <= 0) return ConnectPending;
    // Errors and hang-ups are reported as writable, so the caller must ask pendingSocketError
    // before using the connection. POLLNVAL, a descriptor that is not open, is the separate case
    // below.
    if (entry.revents & (POLLOUT | POLLERR | POLLHUP)) return ConnectWritable;
    if (entry.revents & POLLNVAL) return ConnectException;
    return ConnectPending;
}

bool waitReadable(SocketHandle socket, int ms) {
    pollfd entry{};
    entry.fd = nativeSocket(socket);
    entry.events = POLLIN;
    // poll takes a negative timeout as waiting without end, hence the 0. A hang-up or error still
    // counts as readable, so that the next receive can report it.
    return poll(&entry, 1, ms < 0 ? 0 : ms) > 0 && !(entry.revents & POLLNVAL);
}

int pendingSocketError(SocketHandle socket) {
    int error = 0;
    socklen_t length = sizeof error;
    // Reading SO_ERROR also clears it, so the caller should keep the value rather than ask twice.
    if (getsockopt(nativeSocket(socket), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return -1;
    return error;
}

std::uint64_t monotonicMilliseconds() {
    timespec now{};
    // The monotonic clock does not jump when the user or a time service sets the system time.
    clock_gettime(CLOCK_MONOTONIC, &now);
    // For example 12 s and 345678901 ns give 12000 + 345 = 12345; the seconds are widened to 64
    // bits before they are multiplied.
    return (std::uint64_t)now.tv_sec * 1000u + (std::uint64_t)now.tv_nsec / 1000000u;
}

SocketHandle openUdpSocket() {
    int s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s < 0) return invalidSocket;
    return s;
}

bool allowBroadcast(SocketHandle socket) {
    int on = 1;
    // Sending to a broadcast address fails with a permission error unless this is set.
    return setsockopt(nativeSocket(socket), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
}

// NOTE: unlike the room's TCP port, the discovery port is meant to be
// shared: every game on the machine binds it and each gets the broadcasts.
bool bindAnyShared(SocketHandle socket, int port) {
    int on = 1;
    // Each socket sharing the port must set this before its own bind.
    if (setsockopt(nativeSocket(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return false;
    sockaddr_in address = anyAddress(port);
    return bind(nativeSocket(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

IoStatus sendDatagram(SocketHandle socket, const Ipv4Endpoint& to, const std::uint8_t* data,
                      std::size_t size) {
    sockaddr_in address = socketAddress(to);
    ssize_t result = sendto(nativeSocket(socket), data, size, MSG_NOSIGNAL,
                            reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (result < 0) return wouldBlock() ? IoWouldBlock : IoFailed;
    return IoDone;
}

IoStatus receiveDatagram(SocketHandle socket, std::uint8_t* data, std::size_t size, std::size_t& received,
                         Ipv4Endpoint& from) {
    received = 0;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    // A datagram longer than size is cut to size here and the rest is lost without an error, so
    // the buffer must hold the largest message expected.
    ssize_t result =
        recvfrom(nativeSocket(socket), data, size, 0, reinterpret_cast<sockaddr*>(&address), &length);
    if (result < 0) return wouldBlock() ? IoWouldBlock : IoFailed;
    received = (std::size_t)result;
    from.address = address.sin_addr.s_addr;
    from.port = address.sin_port;
    return IoDone;
}

std::vector<Ipv4Interface> listIpv4Interfaces() {
    std::vector<Ipv4Interface> found;
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) return found;
    for (ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr, so that is tested before the family
        // is read. One with several addresses appears once for each.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_netmask) continue;
        Ipv4Interface one;
        one.address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        // Both values come in network order already, so no swap is needed as it is for the Windows
        // prefix.
        one.netmask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr;
        found.push_back(one);
    }
    // The entries were copied by value, so nothing in found points into the freed list.
    freeifaddrs(interfaces);
    return found;
}

// NOTE: on Linux the host name usually resolves to 127.0.1.1 only, so the
// interface list stands in for the resolver; its order is stable.
std::vector<std::string> discoverIpv4Addresses() {
    std::vector<std::string> found;
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) return found;
    for (ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
        // Interfaces are filtered by family only, so the loopback address is in the result too.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        char text[64] = {};
        const sockaddr_in* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) found.push_back(text);
    }
    freeifaddrs(interfaces);
    return found;
}

#endif

// Both systems: the dual-stack listener and the name lookups.

bool bindDualStackAndListen(SocketHandle socket, int port, int backlog) {
    int off = 0;
    // Must come before bind and needs a socket opened for IPv6. The default differs between
    // systems, so it is set explicitly to let IPv4 peers reach the same listener.
    if (setsockopt(nativeSocket(socket), IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off),
                   sizeof off) != 0)
        return false;
    NetEndpoint any;
    any.family = Ipv6Family; // all zeros: [::]
    any.port = (std::uint16_t)port;
    sockaddr_storage address;
    socklen_t length = systemAddress(any, address);
    if (bind(nativeSocket(socket), reinterpret_cast<const sockaddr*>(&address), length) != 0) return false;
    return listen(nativeSocket(socket), backlog) == 0;
}

static std::vector<NetEndpoint> streamEndpoints(const std::string& host, int port, int flags) {
    std::vector<NetEndpoint> found;
    // Checked here because the port goes on as text and later comes back in 16 bits.
    if (port < 0 || port > 65535) return found;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Fixing type and protocol keeps the resolver from listing the same address again for datagram
    // and raw sockets.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // The port is always a number, so the lookup of service names is skipped.
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo* results = nullptr;
    std::string service = std::to_string(port);
    // For a real name this blocks until the resolver answers, which can take seconds; with
    // AI_NUMERICHOST no name query is made.
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &results) != 0) return found;
    for (addrinfo* entry = results; entry; entry = entry->ai_next) {
        // The length test keeps the copy below within address.
        if (!entry->ai_addr || entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
        sockaddr_storage address{};
        std::memcpy(&address, entry->ai_addr, entry->ai_addrlen);
        NetEndpoint endpoint = endpointFrom(address, (socklen_t)entry->ai_addrlen);
        // Families other than IPv4 and IPv6 are dropped; the rest keep the resolver's order of
        // preference.
        if (endpoint.family != NoFamily) found.push_back(endpoint);
    }
    freeaddrinfo(results);
    return found;
}

bool numericEndpoint(const std::string& host, int port, NetEndpoint& endpoint) {
    if (host.empty()) return false;
    // With AI_NUMERICHOST a host name fails at once instead of being looked up, so this also tells
    // whether the text is an address. endpoint is written only on success.
    std::vector<NetEndpoint> found = streamEndpoints(host, port, AI_NUMERICHOST);
    if (found.empty()) return false;
    endpoint = found.front();
    return true;
}

std::vector<NetEndpoint> lookUpEndpoints(const std::string& host, int port) {
    // On Windows an empty name stands for the local machine, so it is answered here with an empty
    // list on both systems.
    if (host.empty()) return {};
    return streamEndpoints(host, port, 0);
}

std::string endpointText(const NetEndpoint& endpoint) {
    char text[INET6_ADDRSTRLEN + 1] = {};
    if (endpoint.family == NoFamily) return {};
    // Reads 4 or 16 bytes of the address according to the family. Port and scope are not part of
    // the text.
    if (!inet_ntop(systemFamily(endpoint.family), endpoint.address, text, sizeof text)) return {};
    return text;
}

std::size_t systemQueuedBytes(SocketHandle socket) {
#if defined(__linux__)
    int queued = 0;
    // SIOCOUTQ counts bytes accepted by send that the peer has not acknowledged yet. A failed
    // query also gives 0, so 0 does not prove that all has arrived.
    if (ioctl(nativeSocket(socket), SIOCOUTQ, &queued) != 0 || queued < 0) return 0;
    return (std::size_t)queued;
#else
    (void)socket;
    // On other systems the answer is a fixed 0, so callers cannot use it there to tell how much is
    // waiting.
    return 0;
#endif
}
