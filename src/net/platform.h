// Operating-system sockets behind one small interface: Winsock 2 on Windows,
// BSD sockets elsewhere. Nothing above this file includes a system header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

// A Winsock SOCKET or a POSIX descriptor; invalidSocket matches INVALID_SOCKET.
using SocketHandle = std::intptr_t;
constexpr SocketHandle invalidSocket = -1;

// Outcome of one non-blocking call.
enum IoStatus {
    IoDone = 0,       // the call did its work (some bytes moved, a connect finished)
    IoWouldBlock = 1, // nothing to do now: WSAEWOULDBLOCK, EAGAIN, EINPROGRESS
    IoClosed = 2,     // the peer closed its sending side (recv returned 0)
    IoFailed = 3,     // any other error
};

// State of a connection attempt after a zero-time-out select.
enum ConnectProgress {
    ConnectPending = 0,   // neither writable nor failed yet
    ConnectWritable = 1,  // writable: SO_ERROR tells success or failure
    ConnectException = 2, // reported as an exception (Windows' failed connect)
};

// An IPv4 address and port, both in network byte order.
struct Ipv4Endpoint {
    std::uint32_t address = 0; // network byte order
    std::uint16_t port = 0;    // network byte order
};

// ---------------------------------------------------------------------------
// Functions
// ---------------------------------------------------------------------------

bool startSocketLibrary(); // WSAStartup 2.2; always true on POSIX
void stopSocketLibrary();  // WSACleanup; nothing on POSIX

SocketHandle openTcpSocket(); // IPv4 stream socket, invalidSocket on failure
void closeSocket(SocketHandle socket);
bool setNonBlocking(SocketHandle socket);
bool setNoDelay(SocketHandle socket);

// Lets a new listener take a port whose old connections still linger in
// TIME_WAIT. Only POSIX needs it; Windows gets no reuse option at all.
bool allowRebindAfterClose(SocketHandle socket);

// Binds to 0.0.0.0:port and listens; false when either step fails.
bool bindAnyAndListen(SocketHandle socket, int port, int backlog);
int boundPort(SocketHandle socket); // local port in host order, 0 on failure

// One pending connection, or invalidSocket when none is waiting or accept fails.
SocketHandle acceptPending(SocketHandle listener);

// At most size bytes; sent/received tell how many moved when IoDone.
// Sending never raises SIGPIPE.
IoStatus sendSome(SocketHandle socket, const std::uint8_t* data, std::size_t size, std::size_t& sent);
IoStatus receiveSome(SocketHandle socket, std::uint8_t* data, std::size_t size, std::size_t& received);
bool shutdownSending(SocketHandle socket);

// Blocking name lookup, IPv4 stream sockets only; the first result.
bool resolveIpv4(const std::string& host, int port, Ipv4Endpoint& endpoint);
// IoDone: connected at once; IoWouldBlock: under way; IoFailed: refused now.
IoStatus startConnect(SocketHandle socket, const Ipv4Endpoint& endpoint);
ConnectProgress checkConnectProgress(SocketHandle socket); // zero time-out
int pendingSocketError(SocketHandle socket);               // SO_ERROR; -1 when the call fails

std::uint64_t monotonicMilliseconds(); // GetTickCount64 or CLOCK_MONOTONIC

// One IPv4 interface address with its netmask, both in network byte order.
struct Ipv4Interface {
    std::uint32_t address = 0; // network byte order
    std::uint32_t netmask = 0; // network byte order
};

// IPv4 datagram socket, invalidSocket on failure.
SocketHandle openUdpSocket();
bool allowBroadcast(SocketHandle socket); // SO_BROADCAST
// Binds to 0.0.0.0:port shared with other sockets that do the same
// (SO_REUSEADDR), so every game on the machine hears the broadcasts.
bool bindAnyShared(SocketHandle socket, int port);
// One datagram of size bytes to the endpoint; IoDone when the system took it.
IoStatus sendDatagram(SocketHandle socket, const Ipv4Endpoint& to, const std::uint8_t* data,
                      std::size_t size);
// One waiting datagram, at most size bytes of it kept; IoWouldBlock when none
// waits. A datagram larger than the buffer is either cut or reported as
// IoFailed, depending on the system; either way it is gone.
IoStatus receiveDatagram(SocketHandle socket, std::uint8_t* data, std::size_t size, std::size_t& received,
                         Ipv4Endpoint& from);

// Every IPv4 address of the machine's interfaces (loopback included) with
// its netmask: getifaddrs, or GetAdaptersAddresses on Windows; empty on failure.
std::vector<Ipv4Interface> listIpv4Interfaces();

// The machine's IPv4 addresses in dotted form, in the order the system
// gives them, unfiltered; empty on any failure.
std::vector<std::string> discoverIpv4Addresses();

// The address of a connected socket's peer as text ("203.0.113.7", or an
// IPv6 address; an IPv4 address mapped into IPv6 as its IPv4 form); "" when
// the system does not say.
std::string peerAddressText(SocketHandle socket);

// Bytes a connected stream socket holds that its peer has not yet taken
// (sent and not acknowledged, or not sent yet): SIOCOUTQ on Linux; 0 where
// the system does not say (Windows).
std::size_t systemQueuedBytes(SocketHandle socket);
