// Non-blocking framed TCP transport: a host with up to 32 connections or a
// client with one, polled once per frame. Every message travels as a 4-byte
// little-endian length followed by its payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/platform.h"

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------

constexpr int lanPort = 7778;                      // the game's room port
constexpr int listenBacklog = 16;                  // pending accepts the system may queue
constexpr std::size_t maxHostConnections = 32;     // a 33rd is closed right after accept
constexpr std::size_t sendChunk = 65536;           // bytes per send call at most
constexpr std::size_t outBufferLimit = 8388608;    // more queued than this kills a connection
constexpr std::size_t receiveChunk = 16384;        // bytes per recv call
constexpr std::size_t inBufferLimit = 262144;      // bytes buffered at most; the rest waits in the system
constexpr std::uint32_t framePayloadLimit = 65536; // a larger length field kills a connection
constexpr std::uint64_t closeLingerMilliseconds = 3000;    // wait for the peer after the half-close
constexpr std::uint64_t closeFlushMilliseconds = 3000;     // a closing connection not flushed by then dies
constexpr int messagesPerPump = 256;                       // messages cut from one connection per poll
constexpr std::uint64_t connectTimeoutMilliseconds = 6000; // for each address tried
constexpr std::size_t hostNameLimit = 253;                 // bytes of a typed host name
constexpr std::size_t waitingPerSource = 4;                // connections of one source yet to send a message
constexpr std::uint64_t lookupTimeoutMilliseconds = 5000;  // a name unresolved by then is not found
constexpr int lookupsAtOnce = 4;                           // name lookups running, abandoned ones included
constexpr std::size_t addressesTried = 4;                  // resolved addresses a connection attempt tries

constexpr const char* hostNotFoundText = "Адрес не найден";      // a name that did not resolve in time
constexpr const char* badAddressText = "Неверный адрес сервера"; // no address or name can look so

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

using Bytes = std::vector<std::uint8_t>;

// Bytes consumed from the front without moving the rest each time.
struct ByteQueue {
    Bytes storage;        // consumed bytes first, then the live ones
    std::size_t head = 0; // start of the live bytes in storage
};

struct NetConnection {
    SocketHandle socket = invalidSocket; // invalidSocket when none (also once dead)
    ByteQueue in;                        // received, not yet cut into messages
    ByteQueue out;                       // framed, not yet accepted by the system
    bool dead = false;                   // failed or the peer left; never cleared
    bool closing = false;                // graceful close asked: drop incoming, queue nothing
    std::uint64_t flushDeadline = 0;     // millisecond tick; 0 until a close is asked
    std::uint64_t closeDeadline = 0;     // millisecond tick; 0 until the sending side is shut
    NetEndpoint peer;                    // host: the peer's address (IPv4-mapped ones as IPv4)
    bool spoken = false;                 // host: has handed over a message
};

enum NetEventKind { Message = 0, Connected = 1, Disconnected = 2 };

struct NetEvent {
    NetEventKind kind = Message; // what happened
    int connectionId = 0;        // host: the connection's id; client: 0
    Bytes payload;               // Message only
};

// What the typed address field means.
enum AddressParse { AddressOk = 0, AddressBadPort = 1, AddressMissing = 2, AddressInvalid = 3 };

struct ServerAddress {
    AddressParse result = AddressMissing; // AddressOk when host and port are usable
    std::string host;                     // trimmed host text, an IPv6 address without brackets
    int port = lanPort;                   // 1..65535 when AddressOk
};

// A name lookup on a worker thread (defined in sockets.cpp).
struct NameLookup;

struct NetTransport {
    bool winsockStarted = false;               // the socket library is up
    SocketHandle listenSocket = invalidSocket; // host: listening socket
    int listenFamily = NoFamily;               // host: Ipv6Family when dual-stack, else Ipv4Family
    std::map<int, NetConnection> connections;  // host: by id, ascending
    int nextConnectionId = 1;                  // never reused while the program runs
    NetConnection client;                      // client: the connection to the host (id 0)
    bool clientActive = false;                 // client connection exists (or its name is being looked up)
    int connectState = 0;                      // -1 failed, 0 in progress, 1 established
    std::uint64_t connectStartedAt = 0;        // tick of the attempt on the current address
    std::shared_ptr<NameLookup> lookup;        // client: the lookup of the host's name, null when none
    std::vector<NetEndpoint> connectTargets;   // client: addresses to try, in order
    std::size_t nextTarget = 0;                // client: the first of them not tried yet
    bool hostNotFound = false;                 // client: the attempt failed because the name did not resolve
};

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern NetTransport transport;

// Millisecond tick for time-outs; tests put a fake clock here.
extern std::uint64_t (*nowMilliseconds)();

// The blocking name lookup a worker runs; tests put a scripted one here.
// Called on the worker thread, so it must not touch the game's globals.
extern std::vector<NetEndpoint> (*lookUpHost)(const std::string& host, int port);

// The IPv6 socket the host tries first; tests put a failing one here to be a
// system without IPv6.
extern SocketHandle (*openIpv6Listener)();

// ---------------------------------------------------------------------------
// Functions
// ---------------------------------------------------------------------------

bool ensureWinsock();

// Listens on [::]:port for IPv6 and IPv4 alike, or on 0.0.0.0:port where
// the system has no IPv6 (port 0 picks a free one, see hostPort).
bool startHost(int port, std::string& statusText);
int hostPort(); // the listening port, 0 when not hosting

// Starts a connection attempt; true means under way, not done. A numeric
// IPv4 or IPv6 address is connected to at once; a host name is looked up on
// a worker first (at most lookupTimeoutMilliseconds), then its addresses are
// tried in connectionOrder, each for at most connectTimeoutMilliseconds.
bool connectTo(const std::string& host, int port, std::string& statusText);
// -1, 0 or 1; -1 when no client connection exists. Moves the attempt on:
// takes the lookup's result, goes on to the next address after a failure.
int pollConnect();
// After pollConnect gave -1: whether the name found no usable address
// (hostNotFoundText) rather than the host not answering.
bool connectHostNotFound();

// Host: the peer's address of connection id in text ("192.168.1.15",
// "2001:db8::1"), an IPv4 peer on the dual-stack socket in IPv4 form; empty
// when the connection does not exist.
std::string connectionPeerText(int id);

// Accepts, sends, receives and reaps once; events in order of occurrence.
// Each connection hands over at most messagesPerPump messages a poll; one
// found dead goes on handing over what it had buffered in later polls, and
// its Disconnected follows the last of them.
std::vector<NetEvent> pollNetwork();

// Host: queue one frame. A frame that would take the connection's out
// buffer above outBufferLimit is not queued and kills the connection.
void sendTo(int id, const Bytes& payload);
void sendToHost(const Bytes& payload); // client: queue one frame
// Host: graceful close. The connection ends at most closeFlushMilliseconds
// plus closeLingerMilliseconds after the first call, flushed or not.
void closeConnection(int id);
// Host: closes the socket at once, dropping whatever is queued either way;
// the Disconnected event follows in the next poll.
void dropConnection(int id);
void resetNetwork();    // every socket closed at once
void shutdownNetwork(); // at exit

// The typed address field: blanks around it ignored, then "host",
// "host:port", "a.b.c.d", "a.b.c.d:port", "[v6]", "[v6]:port", or a bare
// IPv6 address (two colons or more, hex digits, dots, an optional %zone)
// that takes the default port. Pure; nothing is looked up.
ServerAddress parseServerAddress(const std::string& text);

// Resolved addresses in the order a connection attempt tries them: repeats
// dropped, the two families taking turns from the family of the first, at
// most addressesTried of them.
std::vector<NetEndpoint> connectionOrder(const std::vector<NetEndpoint>& resolved);

// The source key of the per-source limit: an IPv4 address, or the /64
// network of an IPv6 one (what one subscriber line gets).
bool sameSource(const NetEndpoint& a, const NetEndpoint& b);

// Name lookups whose workers have not returned yet, abandoned ones included.
int runningLookups();

// "Порт N уже занят (сервер уже запущен?)"
std::string portInUseMessage(int port);

// Byte queue helpers.
std::size_t queuedSize(const ByteQueue& queue);
const std::uint8_t* queuedFront(const ByteQueue& queue); // valid while queuedSize > 0
void appendBytes(ByteQueue& queue, const std::uint8_t* data, std::size_t size);
void dropFront(ByteQueue& queue, std::size_t size); // size <= queuedSize
void appendFrame(ByteQueue& queue, const Bytes& payload);

// Cuts whole frames from the front of in. Each is appended as a Message event
// for id when deliver is set and dropped otherwise; at most maxMessages are
// delivered, and the frames after them stay in the queue for a later call.
// Returns false when a length field above framePayloadLimit stops the
// cutting; the bytes from that field on stay in the queue.
bool cutFrames(ByteQueue& in, bool deliver, int id, std::vector<NetEvent>& events, int maxMessages = -1);
