// Fuzz target: the frame cutter fed a byte stream in arbitrary pieces.
// Input: one byte choosing the piece sizes and the per-call message limit,
// then the stream. Every payload cut must be a frame of the stream in order
// and at most 65536 bytes, a stop must leave an over-long length field at
// the front, and only a reached limit may leave a whole frame behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "net/sockets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::size_t piece = 1 + (std::size_t)data[0] * 97;
    const std::uint8_t* stream = data + 1;
    std::size_t streamSize = size - 1;

    ByteQueue in;
    std::size_t fed = 0;
    std::size_t checked = 0; // stream bytes accounted for by cut frames
    bool deliver = (data[0] & 1) == 0;
    int limit = (data[0] & 2) != 0 ? 1 + (data[0] >> 5) : -1;
    while (fed < streamSize || (limit > 0 && queuedSize(in) > 0)) {
        std::size_t count = streamSize - fed < piece ? streamSize - fed : piece;
        appendBytes(in, stream + fed, count);
        fed += count;
        std::vector<NetEvent> events;
        bool alive = cutFrames(in, deliver, 5, events, limit);
        if (limit > 0 && (int)events.size() > limit) abort();
        if (!deliver && !events.empty()) abort();
        for (const NetEvent& event : events) {
            if (event.kind != Message || event.connectionId != 5) abort();
            if (event.payload.size() > framePayloadLimit) abort();
            const std::uint8_t* frame = stream + checked;
            std::uint32_t length = (std::uint32_t)frame[0] | (std::uint32_t)frame[1] << 8 |
                                   (std::uint32_t)frame[2] << 16 | (std::uint32_t)frame[3] << 24;
            if (length != event.payload.size()) abort();
            for (std::size_t i = 0; i < length; i++)
                if (frame[4 + i] != event.payload[i]) abort();
            checked += 4 + length;
        }
        if (!deliver) checked = fed - queuedSize(in);
        if (checked + queuedSize(in) != fed) abort();
        if (!alive) {
            const std::uint8_t* front = queuedFront(in);
            std::uint32_t length = (std::uint32_t)front[0] | (std::uint32_t)front[1] << 8 |
                                   (std::uint32_t)front[2] << 16 | (std::uint32_t)front[3] << 24;
            if (length <= framePayloadLimit) abort();
            return 0;
        }
        if (queuedSize(in) >= 4) {
            const std::uint8_t* front = queuedFront(in);
            std::uint32_t length = (std::uint32_t)front[0] | (std::uint32_t)front[1] << 8 |
                                   (std::uint32_t)front[2] << 16 | (std::uint32_t)front[3] << 24;
            bool limited = deliver && (int)events.size() == limit;
            if (queuedSize(in) >= 4 + (std::size_t)length && !limited)
                abort();                       // a whole frame was left behind
            if (count == 0 && !limited) break; // only a partial frame is left
        } else if (count == 0) {
            break;
        }
    }
    return 0;
}
