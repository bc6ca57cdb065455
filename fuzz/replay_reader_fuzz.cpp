// Fuzz target: the replay file reader. Input: a replay file's bytes, read
// as they are and again with their checksum made right, so that mutations
// reach the fields behind it. Whatever is accepted must pass every rule on
// its own, be written back to the very same bytes, give the result it
// records, keep its sampled cars within the text, and travel through a
// challenge code unchanged; nothing refused may change the replay.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "race/challenge.h"
#include "race/replay.h"

static void check(const std::string& bytes) {
    Replay replay;
    replay.title = "untouched";
    if (readReplay(bytes, replay) != ReplayOk) {
        if (replay.title != "untouched" || !replay.text.empty() || !replay.racers.empty()) abort();
        return;
    }
    if (checkReplay(replay) != ReplayOk) abort();
    if (writeReplay(replay) != bytes) abort();

    ReplayResult result = replayResult(replay.text, replay.keys);
    if (!result.complete || result.speed != replay.result.speed ||
        result.accuracy != replay.result.accuracy || result.timeMs != replay.result.timeMs ||
        result.errors != replay.result.errors)
        abort();
    float end = (float)replay.text.size();
    for (const ReplayRacer& racer : replay.racers) {
        for (std::uint32_t ms = 0; ms <= result.timeMs + 1000; ms += 1 + result.timeMs / 16) {
            float typed = sampledTyped(racer.samples, ms);
            if (!(typed >= 0 && typed <= end)) abort();
        }
    }

    Replay run;
    if (readChallengeCode(writeChallengeCode(replay), run) != ChallengeOk) abort();
    if (writeReplay(run) != writeReplay(ownRun(replay))) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    check(bytes);
    if (bytes.size() >= 10) {
        uLong crc = crc32(0, (const Bytef*)bytes.data(), (uInt)(bytes.size() - 4));
        for (int i = 0; i < 4; i++) bytes[bytes.size() - 4 + (size_t)i] = (char)((crc >> (8 * i)) & 0xFF);
        check(bytes);
    }
    return 0;
}
