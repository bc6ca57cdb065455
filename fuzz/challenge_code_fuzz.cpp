// Fuzz target: the challenge code reader. Input: a first byte that chooses
// the form of the rest: 0 the code as text; 1 the bytes under its
// base64url; 2 a payload (a replay file, its checksum made right) that the
// target packs with a right header, so mutations reach the header, inflate,
// the replay reader and the own-run check. Whatever is accepted must be an
// own run that is sent again as the same replay; nothing refused may change
// the run.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "race/challenge.h"
#include "race/replay.h"

static std::uint32_t crcOf(const std::string& bytes, size_t size) {
    return (std::uint32_t)crc32(0, (const Bytef*)bytes.data(), (uInt)size);
}

// A code around a payload with every header field right.
static std::string honestCode(const std::string& payload) {
    std::string packed(1, (char)challengeFormat);
    std::uint32_t length = (std::uint32_t)payload.size(), crc = crcOf(payload, payload.size());
    for (int i = 0; i < 4; i++) packed += (char)((length >> (8 * i)) & 0xFF);
    for (int i = 0; i < 4; i++) packed += (char)((crc >> (8 * i)) & 0xFF);
    std::string deflated(compressBound((uLong)payload.size()) + 64, '\0');
    z_stream z = {};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = (Bytef*)payload.data();
    z.avail_in = (uInt)payload.size();
    z.next_out = (Bytef*)deflated.data();
    z.avail_out = (uInt)deflated.size();
    deflate(&z, Z_FINISH);
    deflated.resize(z.total_out);
    deflateEnd(&z);
    return challengePrefix + base64UrlEncode(packed + deflated);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string code;
    switch (data[0] % 3) {
    case 0: code = rest; break;
    case 1: code = challengePrefix + base64UrlEncode(rest); break;
    default:
        if (rest.size() >= 10) {
            std::uint32_t crc = crcOf(rest, rest.size() - 4);
            for (int i = 0; i < 4; i++) rest[rest.size() - 4 + (size_t)i] = (char)((crc >> (8 * i)) & 0xFF);
        }
        code = honestCode(rest);
        break;
    }

    Replay run;
    run.title = "untouched";
    if (readChallengeCode(code, run) != ChallengeOk) {
        if (run.title != "untouched" || !run.text.empty() || !run.racers.empty()) abort();
        return 0;
    }
    if (run.racers.size() != 1 || !run.racers[0].player || !run.racers[0].samples.empty() || run.place != 1)
        abort();
    if (checkReplay(run) != ReplayOk) abort();
    Replay again;
    if (readChallengeCode(writeChallengeCode(run), again) != ChallengeOk) abort();
    if (writeReplay(again) != writeReplay(run)) abort();
    return 0;
}
