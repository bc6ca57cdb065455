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

enum AddressFamily { NoFamily = 0, Ipv4Family = 4, Ipv6Family = 6 };

// An IPv4 or IPv6 address with a port, for the room's TCP connections.
struct NetEndpoint {
    int family = NoFamily;         // AddressFamily; NoFamily when unset
    std::uint8_t address[16] = {}; // network byte order: the first 4 bytes for IPv4
    std::uint16_t port = 0;        // host byte order
    std::uint32_t scope = 0;       // IPv6 zone (interface index), 0 for none
};

// ---------------------------------------------------------------------------
// Functions
// ---------------------------------------------------------------------------

bool startSocketLibrary(); // WSAStartup 2.2; always true on POSIX
void stopSocketLibrary();  // WSACleanup; nothing on POSIX

// Stream socket of the family (IPv4 unless told), invalidSocket on failure;
// fails for IPv6 on a system without it.
SocketHandle openTcpSocket(int family = Ipv4Family);
void closeSocket(SocketHandle socket);
bool setNonBlocking(SocketHandle socket);
bool setNoDelay(SocketHandle socket);

// Lets a new listener take a port whose old connections still linger in
// TIME_WAIT. Only POSIX needs it; Windows gets no reuse option at all.
bool allowRebindAfterClose(SocketHandle socket);

// Binds to 0.0.0.0:port and listens; false when either step fails.
bool bindAnyAndListen(SocketHandle socket, int port, int backlog);
// An IPv6 socket: turns IPV6_V6ONLY off (Windows has it on by default), binds
// to [::]:port and listens, so IPv4 peers arrive on it too; false when any
// step fails.
bool bindDualStackAndListen(SocketHandle socket, int port, int backlog);
int boundPort(SocketHandle socket); // local port in host order, 0 on failure

// One pending connection, or invalidSocket when none is waiting or accept
// fails. peer, when given, gets the peer's address; an IPv4 peer of a
// dual-stack listener (::ffff:a.b.c.d) comes as the IPv4 address it is.
SocketHandle acceptPending(SocketHandle listener, NetEndpoint* peer = nullptr);

// At most size bytes; sent/received tell how many moved when IoDone.
// Sending never raises SIGPIPE.
IoStatus sendSome(SocketHandle socket, const std::uint8_t* data, std::size_t size, std::size_t& sent);
IoStatus receiveSome(SocketHandle socket, std::uint8_t* data, std::size_t size, std::size_t& received);
bool shutdownSending(SocketHandle socket);

// A numeric IPv4 or IPv6 address (with an IPv6 zone, "%eth0", if any) as an
// endpoint; false for anything else. Never asks the network.
bool numericEndpoint(const std::string& host, int port, NetEndpoint& endpoint);
// Blocking name lookup (getaddrinfo, either family, stream sockets): every
// address in the system's order, IPv4-mapped ones as IPv4; empty when the
// name does not resolve. May wait on the network for many seconds.
std::vector<NetEndpoint> lookUpEndpoints(const std::string& host, int port);
// The address in its usual text form ("192.168.1.15", "2001:db8::1"),
// without the port; empty for NoFamily.
std::string endpointText(const NetEndpoint& endpoint);
// IoDone: connected at once; IoWouldBlock: under way; IoFailed: refused now.
// The socket must be of the endpoint's family.
IoStatus startConnect(SocketHandle socket, const NetEndpoint& endpoint);
ConnectProgress checkConnectProgress(SocketHandle socket); // zero time-out
int pendingSocketError(SocketHandle socket);               // SO_ERROR; -1 when the call fails
// Waits up to ms (a negative ms as 0) for the socket to have something to
// read, an end or an error; whether it did in time.
bool waitReadable(SocketHandle socket, int ms);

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

// Bytes a connected stream socket holds that its peer has not yet taken
// (sent and not acknowledged, or not sent yet): SIOCOUTQ on Linux; 0 where
// the system does not say (Windows).
std::size_t systemQueuedBytes(SocketHandle socket);
