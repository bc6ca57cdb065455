// Framed TCP transport over non-blocking sockets: the dual-stack listener,
// accept with its limits, connection attempts by address or by name (looked
// up on a worker thread), batched sends and receives, frame cutting, the
// limits against misbehaving peers and the graceful close that flushes,
// half-closes and then lingers, each step bounded in time; and the typed
// address field.
#include "net/sockets.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

// Moves length-prefixed messages between byte queues and sockets, with everything held in the one
// global transport. The send functions only put frames into a connection's out queue; bytes leave,
// arrive and become events when pollNetwork runs. A connection that fails is merely marked dead on
// the way, and pollNetwork alone turns that mark into a closed socket and a Disconnected event. A
// client has to call pollConnect until it returns 1 before pollNetwork touches its connection.
// startHost and connectTo both begin with resetNetwork, so one instance is either host or client
// at a time.
NetTransport transport;

std::uint64_t (*nowMilliseconds)() = monotonicMilliseconds;
std::vector<NetEndpoint> (*lookUpHost)(const std::string& host, int port) = lookUpEndpoints;

static SocketHandle openSystemIpv6Socket() {
    return openTcpSocket(Ipv6Family);
}
SocketHandle (*openIpv6Listener)() = openSystemIpv6Socket;

// One name lookup, shared by the attempt that asked for it and the worker
// that runs it. The attempt may give it up at any time (cancelled, timed
// out, another attempt started); the worker, which cannot be interrupted
// inside getaddrinfo, then finishes into a record nobody reads, and the last
// of the two owners frees it.
struct NameLookup {
    std::string host;                                                       // as typed, without brackets
    int port = 0;                                                           // 1..65535
    std::vector<NetEndpoint> (*resolve)(const std::string&, int) = nullptr; // fixed before the worker starts
    std::uint64_t startedAt = 0;    // main thread: tick of the attempt
    bool started = false;           // main thread: the worker runs or has run
    std::atomic<bool> done{false};  // set by the worker once found is written
    std::vector<NetEndpoint> found; // the worker's result, read after done
};

// NOTE: workers are detached, so a lookup the resolver keeps waiting never
// holds up a frame, a cancel or the program's exit; this count keeps the
// threads a player can leave behind by retrying a dead name to a few.
static std::atomic<int> lookupsRunning{0};

static void clearConnection(NetConnection& connection) {
    connection.socket = invalidSocket;
    connection.in = ByteQueue{};
    connection.out = ByteQueue{};
    connection.dead = false;
    connection.closing = false;
    connection.flushDeadline = 0;
    connection.closeDeadline = 0;
    connection.peer = NetEndpoint{};
    connection.spoken = false;
}

// Each byte is widened before its shift, because a plain byte would be promoted to signed int and
// a high fourth byte shifted by 24 would not fit. Bytes 00 01 00 00 give 256.
static std::uint32_t readLength(const std::uint8_t* bytes) {
    return (std::uint32_t)bytes[0] | (std::uint32_t)bytes[1] << 8 | (std::uint32_t)bytes[2] << 16 |
           (std::uint32_t)bytes[3] << 24;
}

// NOTE: the out buffer limit is applied as frames are queued rather than
// after the next send, so memory stays bounded however much one frame of the
// owner queues; the frame that would cross it kills the connection instead.
static void queueFrame(NetConnection& connection, const Bytes& payload) {
    if (connection.dead) return;
    // The 4 header bytes count too: with 8388600 bytes queued, a 4-byte payload lands exactly on
    // the limit and is accepted, while a 5-byte one kills the connection.
    if (queuedSize(connection.out) + 4 + payload.size() > outBufferLimit) {
        connection.dead = true;
        return;
    }
    appendFrame(connection.out, payload);
}

// Keeps sending until the queue is empty or the system takes no more; what is left waits for the
// next poll.
static void sendQueued(NetConnection& connection) {
    while (queuedSize(connection.out) > 0 && !connection.dead) {
        std::size_t size = std::min(queuedSize(connection.out), sendChunk);
        std::size_t sent = 0;
        IoStatus status = sendSome(connection.socket, queuedFront(connection.out), size, sent);
        if (status == IoWouldBlock) break;
        if (status != IoDone) {
            connection.dead = true;
            break;
        }
        // A send may accept less than offered, so only the accepted bytes are dropped and the next
        // send resumes in the middle of a frame if need be.
        dropFront(connection.out, sent);
    }
}

// NOTE: reads only while the in buffer has room. What a peer sends faster
// than its messages are handed over waits in the system's buffers, and TCP
// slows the peer down; nothing valid is thrown away.
static void receiveAvailable(NetConnection& connection) {
    std::uint8_t chunk[receiveChunk];
    while (!connection.dead && queuedSize(connection.in) < inBufferLimit) {
        // Capping the read keeps the in queue at or below inBufferLimit: with 262000 bytes
        // buffered, at most 144 are read. The limit exceeds the largest legal frame, 65540 bytes
        // with its header, so a full buffer always holds something cutFrames can act on.
        std::size_t room = std::min(sizeof chunk, inBufferLimit - queuedSize(connection.in));
        std::size_t received = 0;
        IoStatus status = receiveSome(connection.socket, chunk, room, received);
        if (status == IoWouldBlock) break;
        if (status != IoDone) {
            connection.dead = true;
            break;
        }
        appendBytes(connection.in, chunk, received);
    }
}

// The graceful close: flush, half-close, linger. Returns true when the
// connection has just died of it.
static bool advanceClose(NetConnection& connection) {
    if (!connection.closing || connection.dead) return false;
    std::uint64_t now = nowMilliseconds();
    if (queuedSize(connection.out) > 0) {
        // NOTE: a peer that stops reading would keep the flush, and with it
        // the member's slot, waiting for ever.
        connection.dead = now > connection.flushDeadline;
    } else if (connection.closeDeadline == 0) {
        // A closeDeadline of 0 means the sending side is still open, so this step happens once,
        // and only after the out queue has drained. A close asked at tick 10000 must flush by
        // 13000; if the queue empties at 10500, the linger lasts until 13500.
        shutdownSending(connection.socket);
        connection.closeDeadline = now + closeLingerMilliseconds;
    } else {
        connection.dead = now > connection.closeDeadline;
    }
    return connection.dead;
}

// Whether the front of the queue is a whole frame that may be handed over.
static bool wholeFrameQueued(const ByteQueue& queue) {
    if (queuedSize(queue) < 4) return false;
    std::uint32_t length = readLength(queuedFront(queue));
    return length <= framePayloadLimit && queuedSize(queue) - 4 >= length;
}

// A dead connection is done once it has nothing more to hand over.
static bool finished(const NetConnection& connection) {
    return connection.dead && (connection.closing || !wholeFrameQueued(connection.in));
}

static void pumpConnection(NetConnection& connection, int id, std::vector<NetEvent>& events) {
    if (!connection.dead) {
        sendQueued(connection);
        bool skipReceive = connection.dead || advanceClose(connection);
        if (!skipReceive) receiveAvailable(connection);
    }
    // NOTE: frames already buffered are cut even from a dead connection, so a
    // message sent just before the peer closed still arrives before the end.
    // Every connection, dead or alive, hands over at most messagesPerPump
    // per poll, so no peer can make one frame of its owner arbitrarily long:
    // one that fills its buffer with empty frames and leaves costs no more
    // than one that stays. The rest waits for the next polls, and the
    // disconnection comes after the last of them.
    std::size_t before = events.size();
    if (!cutFrames(connection.in, !connection.closing, id, events, messagesPerPump)) {
        connection.dead = true;
        connection.in = ByteQueue{}; // what follows a bad length is no frame
    }
    if (events.size() > before) connection.spoken = true;
    if (connection.dead && connection.socket != invalidSocket) {
        closeSocket(connection.socket);
        connection.socket = invalidSocket;
    }
}

// Connections of the source that have not handed over a message yet (for a
// room: not sent their Hello), closing and dead ones aside.
static std::size_t waitingFrom(const NetEndpoint& source) {
    std::size_t count = 0;
    for (const auto& [id, connection] : transport.connections) {
        bool waiting = !connection.spoken && !connection.closing && !connection.dead;
        count += waiting && sameSource(connection.peer, source) ? 1 : 0;
    }
    return count;
}

// NOTE: a scanner or a flooder from one address may hold at most
// waitingPerSource connections that have not spoken yet; more from it are
// closed right after accept, like those over the cap, so the rest of the 32
// places stay open to everybody else.
static void acceptNewConnections(std::vector<NetEvent>& events) {
    while (transport.listenSocket != invalidSocket) {
        NetEndpoint peer;
        SocketHandle accepted = acceptPending(transport.listenSocket, &peer);
        if (accepted == invalidSocket) break;
        if (transport.connections.size() >= maxHostConnections || waitingFrom(peer) >= waitingPerSource) {
            closeSocket(accepted);
            continue;
        }
        setNonBlocking(accepted);
        setNoDelay(accepted);
        int id = transport.nextConnectionId++;
        NetConnection& connection = transport.connections[id];
        clearConnection(connection);
        connection.socket = accepted;
        connection.peer = peer;
        events.push_back(NetEvent{Connected, id, {}});
    }
}

std::size_t queuedSize(const ByteQueue& queue) {
    return queue.storage.size() - queue.head;
}

// The pointer goes stale once the queue is appended to or dropped from, since both can move or
// discard the storage.
const std::uint8_t* queuedFront(const ByteQueue& queue) {
    return queue.storage.data() + queue.head;
}

void appendBytes(ByteQueue& queue, const std::uint8_t* data, std::size_t size) {
    queue.storage.insert(queue.storage.end(), data, data + size);
}

// With 200000 bytes stored, a head of 65536 leaves the storage alone because twice that is still
// below 200000; at 131072 the remaining 68928 bytes move to the start.
void dropFront(ByteQueue& queue, std::size_t size) {
    queue.head += size;
    if (queue.head >= queue.storage.size()) {
        queue.storage.clear();
        queue.head = 0;
    } else if (queue.head >= sendChunk && queue.head * 2 >= queue.storage.size()) {
        // NOTE: compact only once the consumed part dominates, so draining a
        // large queue costs linear time instead of one move per chunk.
        queue.storage.erase(queue.storage.begin(), queue.storage.begin() + (std::ptrdiff_t)queue.head);
        queue.head = 0;
    }
}

// A payload of 300 bytes gets the header 2C 01 00 00. Payloads must stay within framePayloadLimit,
// because cutFrames at the receiving end stops at a larger length.
void appendFrame(ByteQueue& queue, const Bytes& payload) {
    std::uint32_t size = (std::uint32_t)payload.size();
    std::uint8_t length[4] = {(std::uint8_t)size, (std::uint8_t)(size >> 8), (std::uint8_t)(size >> 16),
                              (std::uint8_t)(size >> 24)};
    appendBytes(queue, length, sizeof length);
    appendBytes(queue, payload.data(), payload.size());
}

// With 10 bytes queued and a length field of 3, the 6 bytes after the header suffice, 7 bytes are
// dropped, and the remaining 3 wait because they can't hold a header.
bool cutFrames(ByteQueue& in, bool deliver, int id, std::vector<NetEvent>& events, int maxMessages) {
    int delivered = 0;
    while (queuedSize(in) >= 4) {
        const std::uint8_t* front = queuedFront(in);
        std::uint32_t length = readLength(front);
        // Checked before waiting for the body, so an oversized length is refused as soon as its
        // header is in.
        if (length > framePayloadLimit) return false;
        if (queuedSize(in) - 4 < length) break;
        if (deliver) {
            // Tested only once a whole frame is present and before it is removed, so the frame
            // beyond the limit stays intact for the next call. Dropped frames don't count.
            if (delivered == maxMessages) break;
            // The payload is copied out because dropFront may overwrite or discard the bytes front
            // points to.
            events.push_back(NetEvent{Message, id, Bytes(front + 4, front + 4 + length)});
            delivered++;
        }
        dropFront(in, 4 + (std::size_t)length);
    }
    return true;
}

bool ensureWinsock() {
    if (transport.winsockStarted) return true;
    transport.winsockStarted = startSocketLibrary();
    return transport.winsockStarted;
}

std::string portInUseMessage(int port) {
    return "Порт " + std::to_string(port) + " уже занят (сервер уже запущен?)";
}

// NOTE: one dual-stack socket serves IPv6 and IPv4 peers. Where it cannot
// be had (no IPv6 in the system, or only an IPv6-only listener holding the
// port), the host listens on IPv4 alone, as the game always did.
bool startHost(int port, std::string& statusText) {
    resetNetwork();
    if (!ensureWinsock()) {
        statusText = "Не удалось запустить сеть Windows";
        return false;
    }
    SocketHandle listener = openIpv6Listener();
    if (listener != invalidSocket) {
        allowRebindAfterClose(listener);
        if (bindDualStackAndListen(listener, port, listenBacklog)) {
            setNonBlocking(listener);
            transport.listenSocket = listener;
            transport.listenFamily = Ipv6Family;
            return true;
        }
        closeSocket(listener);
    }
    listener = openTcpSocket();
    if (listener == invalidSocket) {
        statusText = "Не удалось создать сокет";
        return false;
    }
    allowRebindAfterClose(listener);
    if (!bindAnyAndListen(listener, port, listenBacklog)) {
        closeSocket(listener);
        statusText = portInUseMessage(port);
        return false;
    }
    setNonBlocking(listener);
    transport.listenSocket = listener;
    transport.listenFamily = Ipv4Family;
    return true;
}

int hostPort() {
    if (transport.listenSocket == invalidSocket) return 0;
    return boundPort(transport.listenSocket);
}

// A character of host names (and of IPv6 zones): ASCII letters, digits,
// '-', '_' and '.'.
static bool nameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

// Whether text can be a host name: name characters, not ending in an
// all-digit label (that is a mistyped IPv4 address, which no name server
// knows), within hostNameLimit.
static bool hostNameShaped(const std::string& text) {
    if (text.empty() || text.size() > hostNameLimit) return false;
    if (!std::all_of(text.begin(), text.end(), nameCharacter)) return false;
    std::size_t end = text.find_last_not_of('.');
    if (end == std::string::npos) return false;
    std::size_t start = text.find_last_of('.', end);
    start = start == std::string::npos ? 0 : start + 1;
    for (std::size_t i = start; i <= end; i++)
        if (text[i] < '0' || text[i] > '9') return true;
    return false;
}

// Opens a socket for the address and starts connecting; invalidSocket when
// either step fails at once.
static SocketHandle startConnecting(const NetEndpoint& endpoint, bool& opened) {
    SocketHandle socket = openTcpSocket(endpoint.family);
    opened = socket != invalidSocket;
    if (!opened) return invalidSocket;
    setNonBlocking(socket);
    setNoDelay(socket);
    IoStatus status = startConnect(socket, endpoint);
    if (status != IoDone && status != IoWouldBlock) {
        closeSocket(socket);
        return invalidSocket;
    }
    return socket;
}

// The next address of the attempt that can be started; false when none is left.
static bool connectNextTarget() {
    while (transport.nextTarget < transport.connectTargets.size()) {
        bool opened = false;
        SocketHandle socket = startConnecting(transport.connectTargets[transport.nextTarget++], opened);
        if (socket == invalidSocket) continue;
        transport.client.socket = socket;
        transport.connectStartedAt = nowMilliseconds();
        return true;
    }
    return false;
}

static void startLookupWorker(const std::shared_ptr<NameLookup>& job) {
    lookupsRunning++;
    job->started = true;
    try {
        std::thread([job] {
            std::vector<NetEndpoint> found = job->resolve(job->host, job->port);
            job->found = std::move(found);
            job->done.store(true, std::memory_order_release);
            lookupsRunning--;
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had now: the next poll tries again.
        lookupsRunning--;
        job->started = false;
    }
}

static void failLookup() {
    transport.lookup.reset();
    transport.hostNotFound = true;
    transport.connectState = -1;
}

// Moves the lookup on: starts its worker once one may run, and hands its
// addresses to the attempt once it is done.
static void advanceLookup() {
    NameLookup& job = *transport.lookup;
    if (!job.started && lookupsRunning.load() < lookupsAtOnce) startLookupWorker(transport.lookup);
    if (job.started && job.done.load(std::memory_order_acquire)) {
        transport.connectTargets = connectionOrder(job.found);
        transport.nextTarget = 0;
        transport.lookup.reset();
        // NOTE: a name whose addresses cannot even be tried (IPv6 ones on a
        // system without IPv6) is as good as not found.
        if (!connectNextTarget()) failLookup();
        return;
    }
    if (nowMilliseconds() - job.startedAt > lookupTimeoutMilliseconds) failLookup();
}

bool connectTo(const std::string& host, int port, std::string& statusText) {
    resetNetwork();
    if (!ensureWinsock()) {
        statusText = "Не удалось запустить сеть Windows";
        return false;
    }
    NetEndpoint endpoint;
    if (numericEndpoint(host, port, endpoint)) {
        bool opened = false;
        SocketHandle socket = startConnecting(endpoint, opened);
        if (socket == invalidSocket) {
            statusText = opened ? "Не удалось подключиться" : "Не удалось создать сокет";
            return false;
        }
        transport.client.socket = socket;
        transport.connectTargets = {endpoint};
        transport.nextTarget = 1;
        transport.connectStartedAt = nowMilliseconds();
    } else if (hostNameShaped(host) && port >= 1 && port <= 65535) {
        auto job = std::make_shared<NameLookup>();
        job->host = host;
        job->port = port;
        job->resolve = lookUpHost;
        job->startedAt = nowMilliseconds();
        transport.lookup = job;
    } else {
        statusText = badAddressText;
        return false;
    }
    transport.clientActive = true;
    transport.connectState = 0;
    if (transport.lookup) advanceLookup();
    return true;
}

int pollConnect() {
    if (!transport.clientActive) return -1;
    if (transport.connectState != 0) return transport.connectState;
    if (transport.lookup) {
        advanceLookup();
        if (transport.connectState != 0 || transport.lookup) return transport.connectState;
    }
    if (transport.client.socket == invalidSocket) return -1;
    ConnectProgress progress = checkConnectProgress(transport.client.socket);
    bool failed = progress == ConnectException;
    if (progress == ConnectWritable) {
        if (pendingSocketError(transport.client.socket) == 0) {
            transport.connectState = 1;
            return 1;
        }
        failed = true;
    }
    if (!failed && nowMilliseconds() - transport.connectStartedAt > connectTimeoutMilliseconds) failed = true;
    if (failed) {
        // The next address of the name, if any, gets its own full time.
        closeSocket(transport.client.socket);
        transport.client.socket = invalidSocket;
        if (!connectNextTarget()) transport.connectState = -1;
    }
    return transport.connectState;
}

bool connectHostNotFound() {
    return transport.hostNotFound;
}

std::string connectionPeerText(int id) {
    auto entry = transport.connections.find(id);
    if (entry == transport.connections.end()) return {};
    return endpointText(entry->second.peer);
}

int runningLookups() {
    return lookupsRunning.load();
}

std::vector<NetEvent> pollNetwork() {
    std::vector<NetEvent> events;
    acceptNewConnections(events);
    for (auto& [id, connection] : transport.connections) pumpConnection(connection, id, events);
    for (auto entry = transport.connections.begin(); entry != transport.connections.end();) {
        if (!finished(entry->second)) {
            ++entry;
            continue;
        }
        closeSocket(entry->second.socket);
        events.push_back(NetEvent{Disconnected, entry->first, {}});
        entry = transport.connections.erase(entry);
    }
    if (transport.clientActive && transport.connectState == 1) {
        pumpConnection(transport.client, 0, events);
        if (finished(transport.client)) {
            closeSocket(transport.client.socket);
            clearConnection(transport.client);
            transport.clientActive = false;
            transport.connectState = -1;
            events.push_back(NetEvent{Disconnected, 0, {}});
        }
    }
    return events;
}

// An id that has already been reaped is silently ignored, so the owner may send before it has
// handled the Disconnected event.
void sendTo(int id, const Bytes& payload) {
    auto entry = transport.connections.find(id);
    if (entry == transport.connections.end() || entry->second.closing) return;
    queueFrame(entry->second, payload);
}

// Frames are accepted while the connect is still in progress; they wait in the out queue until
// pollConnect has reported success and pollNetwork pumps the client.
void sendToHost(const Bytes& payload) {
    if (!transport.clientActive) return;
    queueFrame(transport.client, payload);
}

// Frames queued before this call are still flushed. A repeated call returns early, so it can't
// push the flush deadline back.
void closeConnection(int id) {
    auto entry = transport.connections.find(id);
    if (entry == transport.connections.end() || entry->second.closing) return;
    entry->second.closing = true;
    entry->second.flushDeadline = nowMilliseconds() + closeFlushMilliseconds;
}

void dropConnection(int id) {
    auto entry = transport.connections.find(id);
    if (entry == transport.connections.end()) return;
    NetConnection& connection = entry->second;
    closeSocket(connection.socket);
    connection.socket = invalidSocket;
    connection.in = ByteQueue{};
    connection.out = ByteQueue{};
    connection.dead = true;
    connection.closing = true;
}

void resetNetwork() {
    closeSocket(transport.listenSocket);
    transport.listenSocket = invalidSocket;
    transport.listenFamily = NoFamily;
    for (auto& [id, connection] : transport.connections) closeSocket(connection.socket);
    transport.connections.clear();
    closeSocket(transport.client.socket);
    clearConnection(transport.client);
    transport.clientActive = false;
    transport.connectState = 0;
    transport.lookup.reset(); // a running worker finishes on its own
    transport.connectTargets.clear();
    transport.nextTarget = 0;
    transport.hostNotFound = false;
}

void shutdownNetwork() {
    resetNetwork();
    // NOTE: a worker still inside getaddrinfo uses the socket library; the
    // process is ending anyway, so it is left up for the system to clear.
    if (transport.winsockStarted && lookupsRunning.load() == 0) {
        stopSocketLibrary();
        transport.winsockStarted = false;
    }
}

// Whether text has the characters of an IPv6 address: at least two colons,
// otherwise hex digits and dots (an IPv4 tail), and an optional zone after
// '%' (letters, digits, '-', '_', '.'). Whether it is one, the system's
// parse decides when connecting.
static bool ipv6Shaped(const std::string& text) {
    std::size_t zone = text.find('%');
    std::string address = text.substr(0, zone);
    if (std::count(address.begin(), address.end(), ':') < 2) return false;
    for (char c : address) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != ':' && c != '.') return false;
    }
    if (zone == std::string::npos) return true;
    std::string name = text.substr(zone + 1);
    return !name.empty() && std::all_of(name.begin(), name.end(), nameCharacter);
}

// A port text: 1..5 digits; -1 when it is not one (0 and above 65535 are
// numbers, which the caller refuses as missing).
static int portNumber(const std::string& text) {
    bool digitsOnly = !text.empty() && text.size() <= 5 &&
                      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    return digitsOnly ? std::stoi(text) : -1;
}

// NOTE: the first ':' splits off the port as it always did, except for
// text in brackets and for a bare IPv6 address, whose colons are its own
// (a bare one cannot carry a port: "::1:7778" is an address).
ServerAddress parseServerAddress(const std::string& text) {
    ServerAddress parsed;
    const char* blanks = " \t\r\n";
    std::size_t first = text.find_first_not_of(blanks);
    std::string trimmed;
    if (first != std::string::npos) trimmed = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    std::string portText;
    bool hasPort = false;
    if (!trimmed.empty() && trimmed[0] == '[') {
        std::size_t close = trimmed.find(']');
        if (close == std::string::npos) {
            parsed.result = AddressInvalid;
            return parsed;
        }
        parsed.host = trimmed.substr(1, close - 1);
        std::string rest = trimmed.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') {
                parsed.result = AddressInvalid;
                return parsed;
            }
            hasPort = true;
            portText = rest.substr(1);
        }
        if (!parsed.host.empty() && !ipv6Shaped(parsed.host)) {
            parsed.result = AddressInvalid;
            return parsed;
        }
    } else if (ipv6Shaped(trimmed)) {
        parsed.host = trimmed;
    } else {
        std::size_t colon = trimmed.find(':');
        parsed.host = trimmed.substr(0, colon);
        if (colon != std::string::npos) {
            hasPort = true;
            portText = trimmed.substr(colon + 1);
        }
    }
    int port = lanPort;
    if (hasPort) {
        port = portNumber(portText);
        if (port < 0) {
            parsed.result = AddressBadPort;
            return parsed;
        }
    }
    parsed.port = port;
    if (parsed.host.empty() || parsed.host.size() > hostNameLimit || port < 1 || port > 65535) {
        parsed.result = AddressMissing;
        return parsed;
    }
    bool bracketed = trimmed[0] == '[';
    if (!bracketed && !ipv6Shaped(parsed.host) &&
        !std::all_of(parsed.host.begin(), parsed.host.end(), nameCharacter)) {
        parsed.result = AddressInvalid;
        return parsed;
    }
    parsed.result = AddressOk;
    return parsed;
}

std::vector<NetEndpoint> connectionOrder(const std::vector<NetEndpoint>& resolved) {
    auto same = [](const NetEndpoint& a, const NetEndpoint& b) {
        return a.family == b.family && a.port == b.port && a.scope == b.scope &&
               std::equal(a.address, a.address + 16, b.address);
    };
    std::vector<NetEndpoint> unique;
    for (const NetEndpoint& endpoint : resolved) {
        if (endpoint.family == NoFamily) continue;
        bool seen = std::any_of(unique.begin(), unique.end(),
                                [&](const NetEndpoint& e) { return same(e, endpoint); });
        if (!seen) unique.push_back(endpoint);
    }
    std::vector<NetEndpoint> ordered;
    std::vector<bool> taken(unique.size(), false);
    int family = unique.empty() ? NoFamily : unique.front().family;
    while (ordered.size() < unique.size() && ordered.size() < addressesTried) {
        // The first untaken address of the family whose turn it is, or of
        // the other one when this family has none left.
        std::size_t pick = unique.size();
        for (std::size_t i = 0; i < unique.size() && pick == unique.size(); i++)
            if (!taken[i] && unique[i].family == family) pick = i;
        for (std::size_t i = 0; i < unique.size() && pick == unique.size(); i++)
            if (!taken[i]) pick = i;
        taken[pick] = true;
        ordered.push_back(unique[pick]);
        family = unique[pick].family == Ipv4Family ? Ipv6Family : Ipv4Family;
    }
    return ordered;
}

bool sameSource(const NetEndpoint& a, const NetEndpoint& b) {
    if (a.family != b.family) return false;
    std::size_t bytes = a.family == Ipv6Family ? 8 : 4;
    return std::equal(a.address, a.address + bytes, b.address);
}
