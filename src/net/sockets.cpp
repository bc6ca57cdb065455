// Framed TCP transport over non-blocking sockets: accept, batched sends and
// receives, frame cutting, the limits against misbehaving peers and the
// graceful close that flushes, half-closes and then lingers, each step
// bounded in time.
#include "net/sockets.h"

#include <algorithm>

NetTransport transport;

std::uint64_t (*nowMilliseconds)() = monotonicMilliseconds;

static void clearConnection(NetConnection& connection) {
    connection.socket = invalidSocket;
    connection.in = ByteQueue{};
    connection.out = ByteQueue{};
    connection.dead = false;
    connection.closing = false;
    connection.flushDeadline = 0;
    connection.closeDeadline = 0;
}

static std::uint32_t readLength(const std::uint8_t* bytes) {
    return (std::uint32_t)bytes[0] | (std::uint32_t)bytes[1] << 8 | (std::uint32_t)bytes[2] << 16 |
           (std::uint32_t)bytes[3] << 24;
}

// NOTE: the out buffer limit is applied as frames are queued rather than
// after the next send, so memory stays bounded however much one frame of the
// owner queues; the frame that would cross it kills the connection instead.
static void queueFrame(NetConnection& connection, const Bytes& payload) {
    if (connection.dead) return;
    if (queuedSize(connection.out) + 4 + payload.size() > outBufferLimit) {
        connection.dead = true;
        return;
    }
    appendFrame(connection.out, payload);
}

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
        dropFront(connection.out, sent);
    }
}

// NOTE: reads only while the in buffer has room. What a peer sends faster
// than its messages are handed over waits in the system's buffers, and TCP
// slows the peer down; nothing valid is thrown away.
static void receiveAvailable(NetConnection& connection) {
    std::uint8_t chunk[receiveChunk];
    while (!connection.dead && queuedSize(connection.in) < inBufferLimit) {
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
    if (!cutFrames(connection.in, !connection.closing, id, events, messagesPerPump)) {
        connection.dead = true;
        connection.in = ByteQueue{}; // what follows a bad length is no frame
    }
    if (connection.dead && connection.socket != invalidSocket) {
        closeSocket(connection.socket);
        connection.socket = invalidSocket;
    }
}

static void acceptNewConnections(std::vector<NetEvent>& events) {
    while (transport.listenSocket != invalidSocket) {
        SocketHandle accepted = acceptPending(transport.listenSocket);
        if (accepted == invalidSocket) break;
        if (transport.connections.size() >= maxHostConnections) {
            closeSocket(accepted);
            continue;
        }
        setNonBlocking(accepted);
        setNoDelay(accepted);
        int id = transport.nextConnectionId++;
        NetConnection& connection = transport.connections[id];
        clearConnection(connection);
        connection.socket = accepted;
        events.push_back(NetEvent{Connected, id, {}});
    }
}

std::size_t queuedSize(const ByteQueue& queue) {
    return queue.storage.size() - queue.head;
}

const std::uint8_t* queuedFront(const ByteQueue& queue) {
    return queue.storage.data() + queue.head;
}

void appendBytes(ByteQueue& queue, const std::uint8_t* data, std::size_t size) {
    queue.storage.insert(queue.storage.end(), data, data + size);
}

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

void appendFrame(ByteQueue& queue, const Bytes& payload) {
    std::uint32_t size = (std::uint32_t)payload.size();
    std::uint8_t length[4] = {(std::uint8_t)size, (std::uint8_t)(size >> 8), (std::uint8_t)(size >> 16),
                              (std::uint8_t)(size >> 24)};
    appendBytes(queue, length, sizeof length);
    appendBytes(queue, payload.data(), payload.size());
}

bool cutFrames(ByteQueue& in, bool deliver, int id, std::vector<NetEvent>& events, int maxMessages) {
    int delivered = 0;
    while (queuedSize(in) >= 4) {
        const std::uint8_t* front = queuedFront(in);
        std::uint32_t length = readLength(front);
        if (length > framePayloadLimit) return false;
        if (queuedSize(in) - 4 < length) break;
        if (deliver) {
            if (delivered == maxMessages) break;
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

bool startHost(int port, std::string& statusText) {
    resetNetwork();
    if (!ensureWinsock()) {
        statusText = "Не удалось запустить сеть Windows";
        return false;
    }
    SocketHandle listener = openTcpSocket();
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
    return true;
}

int hostPort() {
    if (transport.listenSocket == invalidSocket) return 0;
    return boundPort(transport.listenSocket);
}

bool connectTo(const std::string& host, int port, std::string& statusText) {
    resetNetwork();
    if (!ensureWinsock()) {
        statusText = "Не удалось запустить сеть Windows";
        return false;
    }
    Ipv4Endpoint endpoint;
    if (!resolveIpv4(host, port, endpoint)) {
        statusText = "Неверный адрес сервера";
        return false;
    }
    SocketHandle socket = openTcpSocket();
    if (socket == invalidSocket) {
        statusText = "Не удалось создать сокет";
        return false;
    }
    setNonBlocking(socket);
    setNoDelay(socket);
    IoStatus status = startConnect(socket, endpoint);
    if (status != IoDone && status != IoWouldBlock) {
        closeSocket(socket);
        statusText = "Не удалось подключиться";
        return false;
    }
    clearConnection(transport.client);
    transport.client.socket = socket;
    transport.clientActive = true;
    transport.connectState = 0;
    transport.connectStartedAt = nowMilliseconds();
    return true;
}

int pollConnect() {
    if (!transport.clientActive || transport.client.socket == invalidSocket) return -1;
    if (transport.connectState != 0) return transport.connectState;
    ConnectProgress progress = checkConnectProgress(transport.client.socket);
    if (progress == ConnectException) {
        transport.connectState = -1;
    } else if (progress == ConnectWritable) {
        transport.connectState = pendingSocketError(transport.client.socket) == 0 ? 1 : -1;
    }
    if (transport.connectState == 0 &&
        nowMilliseconds() - transport.connectStartedAt > connectTimeoutMilliseconds)
        transport.connectState = -1;
    return transport.connectState;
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

void sendTo(int id, const Bytes& payload) {
    auto entry = transport.connections.find(id);
    if (entry == transport.connections.end() || entry->second.closing) return;
    queueFrame(entry->second, payload);
}

void sendToHost(const Bytes& payload) {
    if (!transport.clientActive) return;
    queueFrame(transport.client, payload);
}

void closeConnection(int id) {
    auto entry = transport.connections.find(id);
    if (entry == transport.connections.end() || entry->second.closing) return;
    entry->second.closing = true;
    entry->second.flushDeadline = nowMilliseconds() + closeFlushMilliseconds;
}

void resetNetwork() {
    closeSocket(transport.listenSocket);
    transport.listenSocket = invalidSocket;
    for (auto& [id, connection] : transport.connections) closeSocket(connection.socket);
    transport.connections.clear();
    closeSocket(transport.client.socket);
    clearConnection(transport.client);
    transport.clientActive = false;
    transport.connectState = 0;
}

void shutdownNetwork() {
    resetNetwork();
    if (transport.winsockStarted) {
        stopSocketLibrary();
        transport.winsockStarted = false;
    }
}

ServerAddress parseServerAddress(const std::string& text) {
    ServerAddress parsed;
    const char* blanks = " \t\r\n";
    std::size_t first = text.find_first_not_of(blanks);
    std::string trimmed;
    if (first != std::string::npos) trimmed = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    std::size_t colon = trimmed.find(':');
    int port = lanPort;
    if (colon == std::string::npos) {
        parsed.host = trimmed;
    } else {
        parsed.host = trimmed.substr(0, colon);
        std::string portText = trimmed.substr(colon + 1);
        bool digitsOnly =
            !portText.empty() && portText.size() <= 5 &&
            std::all_of(portText.begin(), portText.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!digitsOnly) {
            parsed.result = AddressBadPort;
            return parsed;
        }
        port = std::stoi(portText);
    }
    parsed.port = port;
    bool hostOk = !parsed.host.empty() && parsed.host.size() <= hostNameLimit;
    parsed.result = hostOk && port >= 1 && port <= 65535 ? AddressOk : AddressMissing;
    return parsed;
}
