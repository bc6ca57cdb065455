// Replays: the result rule, the checks, the binary file and the clean-up
// of the replay folder.
#include "race/replay.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "race/figures.h"
#include "base/utf8.h"

const char* const replayExtension = ".rydr";

static const char replayMagic[4] = {'R', 'Y', 'D', 'R'};
static const std::uint8_t lanFlag = 1;     // Replay flags: a LAN race
static const std::uint8_t mapBestFlag = 2; // Replay flags: set the map's best
static const std::uint8_t playerFlag = 1;  // racer flags: the player

// ---------------------------------------------------------------------------
// The result rule
// ---------------------------------------------------------------------------

ReplayResult replayResult(const std::vector<int>& text, const std::vector<ReplayKey>& keys) {
    ReplayResult result;
    int length = (int)text.size();
    int cursor = 0;
    for (const ReplayKey& key : keys) {
        if (cursor >= length) break;
        if (!keysMatch(key.codepoint, text[(size_t)cursor])) {
            result.errors++;
            continue;
        }
        if (++cursor == length) {
            result.timeMs = key.ms;
            result.complete = true;
        }
    }
    if (!result.complete) return ReplayResult{};
    // NOTE: the same float figures as the end of a live race: runSpeed of
    // the seconds as a float, rounded half away from zero.
    result.speed = (int)lroundf(runSpeed(length, (float)result.timeMs / 1000.0f));
    result.accuracy = runAccuracy(length, result.errors);
    return result;
}

// ---------------------------------------------------------------------------
// The checks
// ---------------------------------------------------------------------------

// Strictly valid UTF-8 with no control characters: names and titles.
static bool isCleanUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        int size = 0;
        int c = decodeUtf8Strict(s.data() + i, s.size() - i, size);
        if (c < 32 || c == 127 || (c == unicodeReplacement && size == 1)) return false;
        i += (size_t)size;
    }
    return true;
}

static ReplayVerdict checkRacers(const Replay& r) {
    int count = (int)r.racers.size();
    if (count < 1 || count > replayRacerLimit) return ReplayBadRacers;
    int players = 0;
    bool placeTaken[replayRacerLimit + 1] = {};
    for (const ReplayRacer& racer : r.racers) {
        if (racer.player) {
            players++;
            if (!racer.samples.empty()) return ReplayBadRacers;
        }
        if (racer.name.size() > replayNameLimit || !isCleanUtf8(racer.name)) return ReplayBadRacers;
        if (racer.color.a != 255) return ReplayBadRacers;
        if (!std::isfinite(racer.laneOffset) || std::fabs(racer.laneOffset) > replayLaneLimit)
            return ReplayBadRacers;
        if (!std::isfinite(racer.startDistance) || racer.startDistance < replayGridLimit ||
            racer.startDistance > 0)
            return ReplayBadRacers;
        if (racer.place < 0 || racer.place > count) return ReplayBadRacers;
        if ((racer.place == 0) != (racer.finishMs == replayNoFinish)) return ReplayBadRacers;
        if (racer.place > 0) {
            if (placeTaken[racer.place]) return ReplayBadRacers;
            placeTaken[racer.place] = true;
        }
    }
    return players == 1 ? ReplayOk : ReplayBadRacers;
}

// Keys and samples in time order, samples within the text and never going
// back.
static ReplayVerdict checkTimes(const Replay& r) {
    for (size_t i = 1; i < r.keys.size(); i++)
        if (r.keys[i].ms < r.keys[i - 1].ms) return ReplayTimeBackwards;
    for (const ReplayRacer& racer : r.racers)
        for (size_t i = 1; i < racer.samples.size(); i++)
            if (racer.samples[i].ms <= racer.samples[i - 1].ms) return ReplayTimeBackwards;
    std::uint64_t end = (std::uint64_t)r.text.size() * 100;
    for (const ReplayRacer& racer : r.racers) {
        for (size_t i = 0; i < racer.samples.size(); i++) {
            if (racer.samples[i].typed > end) return ReplayBadProgress;
            if (i > 0 && racer.samples[i].typed < racer.samples[i - 1].typed) return ReplayBadProgress;
        }
    }
    return ReplayOk;
}

// Every key judged at the cursor as the race judges it, the last one
// completing the text.
static ReplayVerdict checkKeys(const Replay& r) {
    size_t cursor = 0;
    for (const ReplayKey& key : r.keys) {
        if (cursor >= r.text.size() || key.codepoint < 1 || !isScalarValue(key.codepoint))
            return ReplayBadKeys;
        if (keysMatch(key.codepoint, r.text[cursor]) != key.right) return ReplayBadKeys;
        if (key.right) cursor++;
    }
    return cursor == r.text.size() ? ReplayOk : ReplayBadKeys;
}

// NOTE: 101 correct keys inside a window shorter than 2 s is more than
// 3 000 characters a minute held for 2 s; 101 keys exactly 2 s apart end to
// end is 3 000 to the key, and is allowed.
static ReplayVerdict checkHuman(const Replay& r) {
    std::vector<std::uint32_t> times;
    times.reserve(r.keys.size());
    for (const ReplayKey& key : r.keys)
        if (key.right) times.push_back(key.ms);
    for (size_t j = (size_t)humanKeyLimit; j < times.size(); j++)
        if (times[j] - times[j - (size_t)humanKeyLimit] < humanWindowMs) return ReplayInhuman;
    return ReplayOk;
}

ReplayVerdict checkReplay(const Replay& r) {
    if (r.version != replayVersion) return ReplayBadVersion;
    if (r.mode < 0 || r.mode >= modeCount || r.map < 0 || r.map >= mapCount || r.language < 0 ||
        r.language >= languageCount || r.laps != (r.mode == Marathon ? 2 : 1))
        return ReplayBadSettings;
    if (r.title.size() > replayTitleLimit || !isCleanUtf8(r.title)) return ReplayBadText;
    if (r.text.empty() || (int)r.text.size() > replayTextLimit) return ReplayBadText;
    for (int c : r.text)
        if (!isWireCodepoint((std::uint32_t)c)) return ReplayBadText;
    if (ReplayVerdict v = checkRacers(r); v != ReplayOk) return v;
    size_t events = r.keys.size();
    for (const ReplayRacer& racer : r.racers) events += racer.samples.size();
    if (events > (size_t)replayEventLimit) return ReplayTooManyEvents;
    if (ReplayVerdict v = checkTimes(r); v != ReplayOk) return v;
    if (ReplayVerdict v = checkKeys(r); v != ReplayOk) return v;
    if (ReplayVerdict v = checkHuman(r); v != ReplayOk) return v;

    ReplayResult figures = replayResult(r.text, r.keys);
    const ReplayRacer& player =
        *std::find_if(r.racers.begin(), r.racers.end(), [](auto& x) { return x.player; });
    if (figures.speed != r.result.speed || figures.accuracy != r.result.accuracy ||
        figures.timeMs != r.result.timeMs || figures.errors != r.result.errors)
        return ReplayBadResult;
    if (player.finishMs != figures.timeMs || player.place != r.place || r.place < 1) return ReplayBadResult;
    return ReplayOk;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

namespace {

struct Writer {
    std::string out;
    void u8(std::uint32_t v) { out += (char)(v & 0xFF); }
    void u16(std::uint32_t v) {
        u8(v);
        u8(v >> 8);
    }
    void u32(std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void i64(std::int64_t v) {
        std::uint64_t u = (std::uint64_t)v;
        u32((std::uint32_t)u);
        u32((std::uint32_t)(u >> 32));
    }
    void f32(float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        u32(u);
    }
    // A number in one to five bytes, most of a race's in one: 0..240 as
    // itself; 241..2287 as 241 + (v - 240) / 256 and (v - 240) % 256;
    // 2288..67823 as 249 and v - 2288 in two bytes; then 250 and three
    // bytes, or 251 and four (big-endian, most significant first).
    // NOTE: a key's time step at 300 characters a minute is about 200 ms,
    // one byte here against two in LEB128; the codes come out some 200
    // characters shorter for a 600-character race.
    void varint(std::uint32_t v) {
        if (v <= 240) {
            u8(v);
        } else if (v <= 2287) {
            u8(241 + (v - 240) / 256);
            u8((v - 240) % 256);
        } else if (v <= 67823) {
            u8(249);
            u8((v - 2288) >> 8);
            u8((v - 2288) & 0xFF);
        } else {
            int bytes = v <= 0xFFFFFF ? 3 : 4;
            u8(247 + (std::uint32_t)bytes);
            for (int i = bytes - 1; i >= 0; i--) u8(v >> (8 * i));
        }
    }
    void bytes(const std::string& s) { out += s; }
};

} // namespace

// A key's tag: 0 for a right key that typed exactly the character due,
// else the code point times two, plus one when it was right.
static std::uint32_t keyTag(const ReplayKey& key, int due) {
    if (key.right && key.codepoint == due) return 0;
    return (std::uint32_t)key.codepoint * 2 + (key.right ? 1 : 0);
}

std::string writeReplay(const Replay& r) {
    Writer w;
    w.bytes(std::string(replayMagic, 4));
    w.u16((std::uint32_t)r.version);
    w.i64(r.when);
    w.u8((std::uint32_t)r.mode);
    w.u8((std::uint32_t)r.map);
    w.u8((std::uint32_t)r.language);
    w.u8((std::uint32_t)r.laps);
    w.u8((r.lanRace ? lanFlag : 0) | (r.mapBest ? mapBestFlag : 0));
    std::string title = cutUtf8(r.title, replayTitleLimit);
    w.u8((std::uint32_t)title.size());
    w.bytes(title);
    std::string text = codepointsToUtf8(r.text);
    w.u16((std::uint32_t)text.size());
    w.bytes(text);

    w.u8((std::uint32_t)r.racers.size());
    for (const ReplayRacer& racer : r.racers) {
        std::string name = cutUtf8(racer.name, replayNameLimit);
        w.u8((std::uint32_t)name.size());
        w.bytes(name);
        w.u8(racer.color.r);
        w.u8(racer.color.g);
        w.u8(racer.color.b);
        w.u8(racer.color.a);
        w.f32(racer.laneOffset);
        w.f32(racer.startDistance);
        w.u8(racer.player ? playerFlag : 0);
        w.u32(racer.finishMs);
        w.u8((std::uint32_t)racer.place);
    }

    // NOTE: each column apart (all the time steps, then all the tags)
    // compresses far better than keys written whole, one after another.
    w.varint((std::uint32_t)r.keys.size());
    std::uint32_t previous = 0;
    for (const ReplayKey& key : r.keys) {
        w.varint(key.ms - previous);
        previous = key.ms;
    }
    size_t cursor = 0;
    for (const ReplayKey& key : r.keys) {
        w.varint(keyTag(key, cursor < r.text.size() ? r.text[cursor] : -1));
        if (key.right) cursor++;
    }

    for (const ReplayRacer& racer : r.racers) {
        if (racer.player) continue;
        w.varint((std::uint32_t)racer.samples.size());
        std::uint32_t lastMs = 0, lastTyped = 0;
        for (const ReplaySample& s : racer.samples) {
            w.varint(s.ms - lastMs);
            lastMs = s.ms;
        }
        for (const ReplaySample& s : racer.samples) {
            w.varint(s.typed - lastTyped);
            lastTyped = s.typed;
        }
    }

    w.u32((std::uint32_t)r.result.speed);
    w.u8((std::uint32_t)r.result.accuracy);
    w.u32(r.result.timeMs);
    w.u32((std::uint32_t)r.result.errors);
    w.u8((std::uint32_t)r.place);
    w.u32((std::uint32_t)crc32(0, (const Bytef*)w.out.data(), (uInt)w.out.size()));
    return w.out;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

namespace {

// Reads little-endian fields off the front of the bytes; once a field runs
// past the end, ok is false and every later field reads as zero.
struct Reader {
    const unsigned char* p;
    size_t left;
    bool ok = true;
    bool badNumber = false; // a number was not in the writer's form

    bool take(size_t n) {
        if (!ok || left < n) {
            ok = false;
            return false;
        }
        return true;
    }
    std::uint32_t u8() {
        if (!take(1)) return 0;
        left--;
        return *p++;
    }
    std::uint32_t u16() {
        std::uint32_t lo = u8();
        return lo | u8() << 8;
    }
    std::uint32_t u32() {
        std::uint32_t lo = u16();
        return lo | u16() << 16;
    }
    std::int64_t i64() {
        std::uint64_t lo = u32();
        return (std::int64_t)(lo | (std::uint64_t)u32() << 32);
    }
    float f32() {
        std::uint32_t u = u32();
        float v;
        std::memcpy(&v, &u, 4);
        return v;
    }
    // Stops the reading at a number that is not in the writer's form.
    std::uint32_t badForm() {
        ok = false;
        badNumber = true;
        return 0;
    }
    // Why the reading stopped.
    ReplayVerdict failure() const { return badNumber ? ReplayBadNumber : ReplayTruncated; }
    // The writer's number form; a first byte above 251, or a four- or
    // five-byte form of a number a shorter form holds, is refused.
    std::uint32_t varint() {
        std::uint32_t a = u8();
        if (a <= 240) return a;
        if (a <= 248) {
            std::uint32_t v = 240 + 256 * (a - 241) + u8();
            return v == 240 ? badForm() : v; // 240 is one byte
        }
        if (a == 249) {
            std::uint32_t high = u8();
            return 2288 + 256 * high + u8();
        }
        if (a > 251) return badForm();
        int bytes = (int)a - 247;
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; i++) v = v << 8 | u8();
        if (v <= (bytes == 3 ? 67823u : 0xFFFFFFu)) return badForm();
        return v;
    }
    std::string bytes(size_t n) {
        if (!take(n)) return std::string();
        std::string s((const char*)p, n);
        p += n;
        left -= n;
        return s;
    }
};

} // namespace

// A count of items of at least minBytes each, checked against the bytes
// left before anything is allocated for them.
static bool countFits(const Reader& in, std::uint32_t count, size_t minBytes) {
    return in.ok && (std::uint64_t)count * minBytes <= in.left;
}

ReplayVerdict readReplay(const std::string& bytes, Replay& out) {
    if (bytes.size() > replayFileLimit) return ReplayTooLarge;
    if (bytes.size() < 6 || std::memcmp(bytes.data(), replayMagic, 4) != 0) return ReplayBadMagic;
    Reader in{(const unsigned char*)bytes.data() + 4, bytes.size() - 4};
    Replay r;
    r.version = (int)in.u16();
    if (r.version != replayVersion) return ReplayBadVersion;
    if (bytes.size() < 10) return ReplayTruncated;
    const unsigned char* last = (const unsigned char*)bytes.data() + bytes.size() - 4;
    std::uint32_t stored = (std::uint32_t)last[0] | (std::uint32_t)last[1] << 8 |
                           (std::uint32_t)last[2] << 16 | (std::uint32_t)last[3] << 24;
    if (stored != (std::uint32_t)crc32(0, (const Bytef*)bytes.data(), (uInt)(bytes.size() - 4)))
        return ReplayBadChecksum;
    in.left -= 4; // the checksum is not a field

    r.when = in.i64();
    r.mode = (int)in.u8();
    r.map = (int)in.u8();
    r.language = (int)in.u8();
    r.laps = (int)in.u8();
    std::uint32_t flags = in.u8();
    if (!in.ok) return in.failure();
    if (flags & ~(std::uint32_t)(lanFlag | mapBestFlag)) return ReplayBadSettings;
    r.lanRace = flags & lanFlag;
    r.mapBest = flags & mapBestFlag;
    r.title = in.bytes(in.u8());

    std::uint32_t textBytes = in.u16();
    if (!in.ok) return in.failure();
    if (textBytes == 0 || textBytes > (std::uint32_t)replayTextLimit * 4) return ReplayBadText;
    std::string text = in.bytes(textBytes);
    if (!in.ok) return in.failure();
    for (size_t i = 0; i < text.size();) {
        int size = 0;
        int c = decodeUtf8Strict(text.data() + i, text.size() - i, size);
        if ((c == unicodeReplacement && size == 1) || !isWireCodepoint((std::uint32_t)c) ||
            r.text.size() >= (size_t)replayTextLimit)
            return ReplayBadText;
        r.text.push_back(c);
        i += (size_t)size;
    }

    std::uint32_t racers = in.u8();
    if (!in.ok) return in.failure();
    if (racers < 1 || racers > (std::uint32_t)replayRacerLimit) return ReplayBadRacers;
    r.racers.resize(racers);
    for (ReplayRacer& racer : r.racers) {
        racer.name = in.bytes(in.u8());
        racer.color.r = (std::uint8_t)in.u8();
        racer.color.g = (std::uint8_t)in.u8();
        racer.color.b = (std::uint8_t)in.u8();
        racer.color.a = (std::uint8_t)in.u8();
        racer.laneOffset = in.f32();
        racer.startDistance = in.f32();
        std::uint32_t racerFlags = in.u8();
        racer.finishMs = in.u32();
        racer.place = (int)in.u8();
        if (!in.ok) return in.failure();
        if (racerFlags & ~(std::uint32_t)playerFlag) return ReplayBadRacers;
        racer.player = racerFlags & playerFlag;
    }

    // Keys: the count, the time steps, then the tags (one byte at least each).
    std::uint32_t keys = in.varint();
    if (!in.ok) return in.failure();
    if (keys > (std::uint32_t)replayEventLimit) return ReplayTooManyEvents;
    if (!countFits(in, keys, 2)) return in.failure();
    r.keys.resize(keys);
    std::uint64_t clock = 0;
    for (ReplayKey& key : r.keys) {
        clock += in.varint();
        if (clock > 0xFFFFFFFFu) return ReplayTimeBackwards; // a step back, wrapped round
        key.ms = (std::uint32_t)clock;
    }
    size_t cursor = 0;
    for (ReplayKey& key : r.keys) {
        std::uint32_t tag = in.varint();
        if (!in.ok) return in.failure();
        if (cursor >= r.text.size()) return ReplayBadKeys; // a key after the last character
        int due = r.text[cursor];
        if (tag == 0) {
            key.codepoint = due;
            key.right = true;
        } else {
            key.codepoint = (int)(tag >> 1);
            key.right = tag & 1;
            if (key.right && key.codepoint == due) return ReplayBadKeys; // written as 0
        }
        if (key.right) cursor++;
    }

    size_t events = keys;
    for (ReplayRacer& racer : r.racers) {
        if (racer.player) continue;
        std::uint32_t samples = in.varint();
        if (!in.ok) return in.failure();
        events += samples;
        if (events > (size_t)replayEventLimit) return ReplayTooManyEvents;
        if (!countFits(in, samples, 2)) return in.failure();
        racer.samples.resize(samples);
        std::uint64_t at = 0, typed = 0;
        for (ReplaySample& s : racer.samples) {
            at += in.varint();
            if (at > 0xFFFFFFFFu) return ReplayTimeBackwards;
            s.ms = (std::uint32_t)at;
        }
        for (ReplaySample& s : racer.samples) {
            typed += in.varint();
            if (typed > 0xFFFFFFFFu) return ReplayBadProgress;
            s.typed = (std::uint32_t)typed;
        }
    }

    r.result.speed = (int)std::min<std::uint32_t>(in.u32(), 0x7FFFFFFF);
    r.result.accuracy = (int)in.u8();
    r.result.timeMs = in.u32();
    r.result.errors = (int)std::min<std::uint32_t>(in.u32(), 0x7FFFFFFF);
    r.place = (int)in.u8();
    if (!in.ok) return in.failure();
    if (in.left > 0) return ReplayTrailingBytes;

    if (ReplayVerdict v = checkReplay(r); v != ReplayOk) return v;
    out = std::move(r);
    return ReplayOk;
}

// ---------------------------------------------------------------------------
// Sampled cars
// ---------------------------------------------------------------------------

float sampledTyped(const std::vector<ReplaySample>& samples, std::uint32_t ms) {
    if (samples.empty()) return 0;
    if (ms <= samples.front().ms) return (float)samples.front().typed / 100.0f;
    if (ms >= samples.back().ms) return (float)samples.back().typed / 100.0f;
    auto after = std::upper_bound(samples.begin(), samples.end(), ms,
                                  [](std::uint32_t t, const ReplaySample& s) { return t < s.ms; });
    const ReplaySample& b = *after;
    const ReplaySample& a = *(after - 1);
    double share = (double)(ms - a.ms) / (double)(b.ms - a.ms);
    return (float)(((double)a.typed + share * ((double)b.typed - (double)a.typed)) / 100.0);
}

void addProgressSample(std::vector<ReplaySample>& samples, std::uint32_t ms, std::uint32_t typed) {
    if (!samples.empty() && ms < samples.back().ms) return;
    if (!samples.empty() && ms == samples.back().ms) {
        samples.back().typed = typed;
        return;
    }
    size_t n = samples.size();
    if (n >= 2 && samples[n - 1].typed == typed && samples[n - 2].typed == typed) {
        samples.back().ms = ms;
        return;
    }
    samples.push_back({ms, typed});
}

// ---------------------------------------------------------------------------
// The replay folder
// ---------------------------------------------------------------------------

std::vector<std::string> replaysToRemove(std::vector<ReplayListing> listing, int newestKept) {
    std::sort(listing.begin(), listing.end(), [](const ReplayListing& a, const ReplayListing& b) {
        return a.when != b.when ? a.when > b.when : a.fileName > b.fileName;
    });
    std::vector<std::string> removed;
    for (size_t i = 0; i < listing.size(); i++)
        if ((int)i >= newestKept && !listing[i].mapBest) removed.push_back(listing[i].fileName);
    std::sort(removed.begin(), removed.end());
    return removed;
}

std::string replayFileName(const std::tm& t, const std::vector<std::string>& taken, const char* extension) {
    for (int n = 1; n <= 99; n++) {
        char name[96];
        std::snprintf(name, sizeof name, "%04d-%02d-%02d_%02d-%02d-%02d_%02d%s", t.tm_year + 1900,
                      t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, n, extension);
        if (std::find(taken.begin(), taken.end(), name) == taken.end()) return name;
    }
    return std::string();
}
