// Challenge codes: the own run, its deflated payload behind a header, and
// base64url (libsodium's).
#include "race/challenge.h"

#include <sodium.h>
#include <zlib.h>

#include <cstring>

// readChallengeCode drops whitespace before it compares this prefix, so the prefix itself must
// hold none.
const char* const challengePrefix = "RYDVAL1:";
const char* const challengeExtension = ".rydrep";

// ---------------------------------------------------------------------------
// base64url
// ---------------------------------------------------------------------------

// libsodium's codec, in its URL-safe variant without padding. Its decoder
// refuses any other character and left-over bits that are not zero, so
// every byte string has exactly one code.
static const int base64UrlVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

std::string base64UrlEncode(const std::string& bytes) {
    // The length macro counts a terminating NUL, which the encoder writes too: 10 bytes become 14
    // characters and need room for 15. The resize below cuts the NUL off again.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), base64UrlVariant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), base64UrlVariant);
    out.resize(std::strlen(out.c_str()));
    return out;
}

// The URL-safe alphabet. NOTE: libsodium 1.0.18's decoder takes some bytes
// above 127 for letters, so the text is held to the alphabet first.
static bool base64UrlCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool base64UrlDecode(const std::string& text, std::string& bytes) {
    for (char c : text) {
        if (!base64UrlCharacter(c)) {
            bytes.clear();
            return false;
        }
    }
    // Four characters give three bytes, and a rest of two or three characters gives one or two
    // more, which the extra 3 covers: 7 characters reserve 6 bytes and decode to 5. The buffer is
    // cut to the real length at the end.
    bytes.assign(text.size() / 4 * 3 + 3, '\0');
    size_t length = 0;
    const char* end = nullptr;
    int result = sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                                   text.size(), nullptr, &length, &end, base64UrlVariant);
    // Given an end pointer, the decoder reports where it stopped instead of failing on unread
    // text, so both the result and the position are checked.
    if (result != 0 || end != text.data() + text.size()) {
        bytes.clear();
        return false;
    }
    bytes.resize(length);
    return true;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

Replay ownRun(const Replay& replay) {
    // Starts from a full copy, so keys, text and result survive, then rebuilds the racers from the
    // first one marked as the player. Without such a racer the list stays empty. A place of 0 is
    // kept; any place above it becomes 1.
    Replay run = replay;
    run.racers.clear();
    for (const ReplayRacer& racer : replay.racers) {
        if (!racer.player) continue;
        ReplayRacer alone = racer;
        alone.samples.clear();
        if (alone.place > 0) alone.place = 1;
        run.racers.push_back(alone);
        break;
    }
    if (run.place > 0) run.place = 1;
    return run;
}

// Lowest byte first on any machine: 0x01020304 is written as 04 03 02 01. getU32 must keep the
// same order.
static void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; i++) out += (char)((v >> (8 * i)) & 0xFF);
}

// The caller makes sure that four bytes exist from at onwards. Without the cast to unsigned char,
// a byte above 127 could be sign-extended and set the higher bits as well.
static std::uint32_t getU32(const std::string& in, size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= (std::uint32_t)(unsigned char)in[at + (size_t)i] << (8 * i);
    return v;
}

std::string writeChallengeCode(const Replay& replay) {
    std::string payload = writeReplay(ownRun(replay));
    std::string packed;
    // Byte 0 is the format, bytes 1 to 4 the payload's length and bytes 5 to 8 its CRC-32; the
    // reader's offsets and challengeHeaderBytes depend on this layout.
    packed += (char)challengeFormat;
    putU32(packed, (std::uint32_t)payload.size());
    putU32(packed, (std::uint32_t)crc32(0, (const Bytef*)payload.data(), (uInt)payload.size()));

    // Raw deflate (no zlib wrapper): the header's CRC-32 already guards it.
    z_stream z = {};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::string();
    // deflateBound needs the initialised stream and gives the most that a single Z_FINISH call can
    // write, so one call is enough. Any status but Z_STREAM_END yields an empty string, which
    // callers take as failure.
    std::string deflated(deflateBound(&z, (uLong)payload.size()), '\0');
    z.next_in = (Bytef*)payload.data();
    z.avail_in = (uInt)payload.size();
    z.next_out = (Bytef*)deflated.data();
    z.avail_out = (uInt)deflated.size();
    int status = deflate(&z, Z_FINISH);
    deflated.resize(z.total_out);
    deflateEnd(&z);
    if (status != Z_STREAM_END) return std::string();
    return challengePrefix + base64UrlEncode(packed + deflated);
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

static bool isWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The checks run from cheap to costly, and each later one relies on those before it. The caller's
// run is assigned only after the last check.
ChallengeVerdict readChallengeCode(const std::string& code, Replay& run) {
    if (code.size() > challengeCodeLimit) return ChallengeTooLong;
    std::string text;
    text.reserve(code.size());
    size_t start = code.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (size_t i = start; i < code.size(); i++)
        if (!isWhitespace(code[i])) text += code[i];
    size_t prefix = std::strlen(challengePrefix);
    // A text shorter than the prefix compares unequal, so the substr below starts within range.
    if (text.compare(0, prefix, challengePrefix) != 0) return ChallengeGarbage;
    std::string packed;
    if (!base64UrlDecode(text.substr(prefix), packed)) return ChallengeGarbage;

    // The header reads below reach index 8. A code of exactly nine bytes passes here and is found
    // truncated when inflate gets no input.
    if (packed.size() < challengeHeaderBytes) return ChallengeTruncated;
    if ((unsigned char)packed[0] != challengeFormat) return ChallengeBadFormat;
    std::uint32_t length = getU32(packed, 1);
    std::uint32_t checksum = getU32(packed, 5);
    if (length == 0 || length > challengePayloadLimit) return ChallengeBadLength;

    // NOTE: the buffer is the declared length, already capped, and inflate
    // writes no further: a stream that wants more is refused.
    std::string payload(length, '\0');
    z_stream z = {};
    if (inflateInit2(&z, -15) != Z_OK) return ChallengeBadStream;
    z.next_in = (Bytef*)packed.data() + challengeHeaderBytes;
    z.avail_in = (uInt)(packed.size() - challengeHeaderBytes);
    z.next_out = (Bytef*)payload.data();
    z.avail_out = (uInt)payload.size();
    // With Z_FINISH the whole stream must fit in one call. Z_BUF_ERROR can mean that the input ran
    // out or that the buffer is full, so the remaining counts decide which.
    int status = inflate(&z, Z_FINISH);
    uInt inputLeft = z.avail_in, outputLeft = z.avail_out;
    inflateEnd(&z);
    if (status != Z_STREAM_END) {
        if (status == Z_BUF_ERROR && outputLeft > 0 && inputLeft == 0) return ChallengeTruncated;
        return ChallengeBadStream;
    }
    // A stream may end properly and still disagree with its header: 480 bytes where 500 were
    // declared leave outputLeft at 20. Bytes after the stream's end are refused as well.
    if (outputLeft != 0 || inputLeft != 0) return ChallengeBadStream;
    if ((std::uint32_t)crc32(0, (const Bytef*)payload.data(), (uInt)payload.size()) != checksum)
        return ChallengeBadChecksum;

    Replay read;
    if (readReplay(payload, read) != ReplayOk) return ChallengeBadReplay;
    if (read.racers.size() != 1 || read.place != 1) return ChallengeNotOwnRun;
    run = std::move(read);
    return ChallengeOk;
}
