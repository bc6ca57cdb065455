// Non-blocking framed TCP transport: a host with up to 32 connections or a
// client with one, polled once per frame. Every message travels as a 4-byte
// little-endian length followed by its payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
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
constexpr std::uint64_t closeLingerMilliseconds = 3000; // wait for the peer after the half-close
constexpr std::uint64_t closeFlushMilliseconds = 3000;  // a closing connection not flushed by then dies
constexpr int messagesPerPump = 256;                    // messages cut from one connection per poll
constexpr std::uint64_t connectTimeoutMilliseconds = 6000;
constexpr std::size_t hostNameLimit = 253; // bytes of a typed host name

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
    SocketHandle socket = invalidSocket; // invalidSocket when none
    ByteQueue in;                        // received, not yet cut into messages
    ByteQueue out;                       // framed, not yet accepted by the system
    bool dead = false;                   // failed or the peer left; never cleared
    bool closing = false;                // graceful close asked: drop incoming, queue nothing
    std::uint64_t flushDeadline = 0;     // millisecond tick; 0 until a close is asked
    std::uint64_t closeDeadline = 0;     // millisecond tick; 0 until the sending side is shut
};

enum NetEventKind { Message = 0, Connected = 1, Disconnected = 2 };

struct NetEvent {
    NetEventKind kind = Message; // what happened
    int connectionId = 0;        // host: the connection's id; client: 0
    Bytes payload;               // Message only
};

// What the typed address field means.
enum AddressParse { AddressOk = 0, AddressBadPort = 1, AddressMissing = 2 };

struct ServerAddress {
    AddressParse result = AddressMissing; // AddressOk when host and port are usable
    std::string host;                     // trimmed host text
    int port = lanPort;                   // 1..65535 when AddressOk
};

struct NetTransport {
    bool winsockStarted = false;               // the socket library is up
    SocketHandle listenSocket = invalidSocket; // host: listening socket
    std::map<int, NetConnection> connections;  // host: by id, ascending
    int nextConnectionId = 1;                  // never reused while the program runs
    NetConnection client;                      // client: the connection to the host (id 0)
    bool clientActive = false;                 // client connection exists
    int connectState = 0;                      // -1 failed, 0 in progress, 1 established
    std::uint64_t connectStartedAt = 0;        // tick of the connection attempt
};

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern NetTransport transport;

// Millisecond tick for time-outs; tests put a fake clock here.
extern std::uint64_t (*nowMilliseconds)();

// ---------------------------------------------------------------------------
// Functions
// ---------------------------------------------------------------------------

bool ensureWinsock();

// Listens on 0.0.0.0:port (port 0 picks a free one, see hostPort).
bool startHost(int port, std::string& statusText);
int hostPort(); // the listening port, 0 when not hosting

// Starts a non-blocking connect; true means under way, not done.
bool connectTo(const std::string& host, int port, std::string& statusText);
int pollConnect(); // -1, 0 or 1; -1 when no client connection exists

// Accepts, sends, receives and reaps once; events in order of occurrence.
std::vector<NetEvent> pollNetwork();

// Host: queue one frame. A frame that would take the connection's out
// buffer above outBufferLimit is not queued and kills the connection.
void sendTo(int id, const Bytes& payload);
void sendToHost(const Bytes& payload); // client: queue one frame
// Host: graceful close. The connection ends at most closeFlushMilliseconds
// plus closeLingerMilliseconds after the first call, flushed or not.
void closeConnection(int id);
void resetNetwork();    // every socket closed at once
void shutdownNetwork(); // at exit

ServerAddress parseServerAddress(const std::string& text);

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
