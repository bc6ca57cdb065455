// Key statistics: the per-race record of wrong keys and key times, the
// review's figures drawn from it, and the totals kept in keys.cfg.
#include "race/keystats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/clock.h"
#include "base/keyvalue.h"
#include "base/system.h"
#include "base/utf8.h"
#include "race/race.h"

std::map<int, KeyStat> keyStats;
const char* keysFile = "keys.cfg";

static const char* const keysHeader = "rydval-keys 1";
static const int untypedPosition = -2; // keyMs of a position never typed correctly
static const int untimedKey = -1;      // keyMs of a correct key without a time
static const long long msPerTimedKey = 2000;

// ---------------------------------------------------------------------------
// The per-race record
// ---------------------------------------------------------------------------

int keyTimeMs(float previous, float now, bool pausedBetween) {
    float interval = now - previous;
    if (pausedBetween || !(interval >= 0.0f) || interval > longestKeyTime) return untimedKey;
    return (int)(interval * 1000.0f + 0.5f); // rounded; interval is not negative here
}

void noteCorrectKey(RaceKeyRecord& record, int position, float clock) {
    if (position < 0) return;
    int ms = record.anyCorrect ? keyTimeMs(record.lastCorrectAt, clock, record.pausedSince) : untimedKey;
    // NOTE: the keys come in text order, so this appends; a position the
    // cursor jumped over stays untyped.
    if ((size_t)position >= record.keyMs.size()) {
        record.keyMs.resize((size_t)position, untypedPosition);
        record.keyMs.push_back(ms);
    } else {
        record.keyMs[(size_t)position] = ms;
    }
    record.lastCorrectAt = clock;
    record.anyCorrect = true;
    record.pausedSince = false;
}

void noteWrongKey(RaceKeyRecord& record, int position, int typed) {
    record.wrongKeys.push_back({position, typed});
}

void notePause(RaceKeyRecord& record) {
    record.pausedSince = true;
}

float raceKeyClock() {
    return race.lanRace ? appClock : race.elapsed;
}

// ---------------------------------------------------------------------------
// The review's figures
// ---------------------------------------------------------------------------

// Punctuation that stands at the ends of words: ASCII, quotes, dashes, the ellipsis.
static bool edgePunctuation(int c) {
    static const int marks[] = {0xAB, 0xBB, 0x2013, 0x2014, 0x2026, 0x201C, 0x201D, 0x201E};
    if (c > ' ' && c < 127) return !((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'));
    return std::find(std::begin(marks), std::end(marks), c) != std::end(marks);
}

// The word of the text from first up to the next space, without the
// punctuation at its ends (unless it is nothing else).
static std::string wordAt(const std::vector<int>& text, size_t first) {
    size_t end = first;
    while (end < text.size() && text[end] != ' ') end++;
    size_t a = first, b = end;
    while (a < b && edgePunctuation(text[a])) a++;
    while (b > a && edgePunctuation(text[b - 1])) b--;
    if (a == b) a = first, b = end;
    std::string word;
    for (size_t k = a; k < b; k++) appendUtf8(word, text[k]);
    return word;
}

std::vector<WordMisses> wordsWithErrors(const RaceKeyRecord& record, const std::vector<int>& text) {
    // Per position the index of its word in words; a space belongs to the
    // word before it, leading spaces to none.
    int n = (int)text.size();
    std::vector<int> wordOf((size_t)n, -1);
    std::vector<WordMisses> words;
    std::map<std::string, int> index; // word text -> its entry in words
    int current = -1;
    for (int k = 0; k < n; k++) {
        if (text[k] != ' ' && (k == 0 || text[k - 1] == ' ')) {
            std::string word = wordAt(text, (size_t)k);
            auto found = index.find(word);
            if (found == index.end()) {
                found = index.emplace(word, (int)words.size()).first;
                words.push_back({word, 0});
            }
            current = found->second;
        }
        wordOf[(size_t)k] = current;
    }
    for (const WrongKey& w : record.wrongKeys) {
        if (w.position < 0 || w.position >= n || wordOf[(size_t)w.position] < 0) continue;
        words[(size_t)wordOf[(size_t)w.position]].count++;
    }
    std::vector<WordMisses> missed;
    for (const WordMisses& w : words)
        if (w.count > 0) missed.push_back(w);
    std::stable_sort(missed.begin(), missed.end(),
                     [](const WordMisses& a, const WordMisses& b) { return a.count > b.count; });
    return missed;
}

std::vector<SlowKey> slowestKeys(const RaceKeyRecord& record, const std::vector<int>& text, int count) {
    std::map<int, std::pair<long long, int>> sums; // key -> total ms, timed presses
    size_t n = std::min(record.keyMs.size(), text.size());
    for (size_t k = 0; k < n; k++) {
        if (record.keyMs[k] < 0) continue;
        auto& s = sums[text[k]];
        s.first += record.keyMs[k];
        s.second += 1;
    }
    std::vector<SlowKey> keys;
    for (const auto& [key, s] : sums)
        if (s.second >= slowKeyMinimum)
            keys.push_back({key, (int)std::llround((double)s.first / s.second), s.second});
    // NOTE: ranked by the exact mean, so two keys that round to the same ms
    // still keep their order; the map gave code point order for the ties.
    std::stable_sort(keys.begin(), keys.end(), [&sums](const SlowKey& a, const SlowKey& b) {
        const auto& x = sums[a.codepoint];
        const auto& y = sums[b.codepoint];
        return (double)x.first / x.second > (double)y.first / y.second;
    });
    if ((int)keys.size() > count) keys.resize((size_t)std::max(count, 0));
    return keys;
}

std::vector<std::string> wrongKeysByPosition(const RaceKeyRecord& record, int textLength) {
    std::vector<std::string> shown((size_t)std::max(textLength, 0));
    for (const WrongKey& w : record.wrongKeys) {
        if (w.position < 0 || w.position >= textLength) continue;
        std::string& s = shown[(size_t)w.position];
        if (w.typed == ' ')
            s += "·";
        else if (isTypableCodepoint(w.typed))
            appendUtf8(s, w.typed);
        else
            s += "?";
    }
    return shown;
}

std::string keyLabel(int codepoint) {
    if (codepoint == ' ') return "пробел";
    std::string label;
    appendUtf8(label, isTypableCodepoint(codepoint) ? codepoint : '?');
    return label;
}

// ---------------------------------------------------------------------------
// The totals
// ---------------------------------------------------------------------------

static void addCapped(long long& total, long long amount) {
    total = std::min(total + amount, keyCountLimit);
}

void foldRaceKeys(const RaceKeyRecord& record, const std::vector<int>& text, std::map<int, KeyStat>& stats) {
    size_t n = std::min(record.keyMs.size(), text.size());
    for (size_t k = 0; k < n; k++) {
        int ms = record.keyMs[k];
        if (ms == untypedPosition || !isTypableCodepoint(text[k])) continue;
        KeyStat& s = stats[text[k]];
        addCapped(s.presses, 1);
        // NOTE: timed and total-ms stop growing together with presses, so a
        // capped key never reads back with timed above presses.
        if (ms >= 0 && s.timed < s.presses) {
            addCapped(s.timed, 1);
            addCapped(s.totalMs, ms);
        }
    }
    for (const WrongKey& w : record.wrongKeys) {
        if (w.position < 0 || (size_t)w.position >= text.size() ||
            !isTypableCodepoint(text[(size_t)w.position]))
            continue;
        addCapped(stats[text[(size_t)w.position]].misses, 1);
    }
}

// ---------------------------------------------------------------------------
// keys.cfg
// ---------------------------------------------------------------------------

std::string writeKeyStats(const std::map<int, KeyStat>& stats) {
    std::string out = std::string(keysHeader) + "\n";
    char line[128];
    for (const auto& [key, s] : stats) {
        if (!isTypableCodepoint(key)) continue;
        std::snprintf(line, sizeof line, "key %d %lld %lld %lld %lld\n", key, s.presses, s.misses, s.timed,
                      s.totalMs);
        out += line;
    }
    return out;
}

// A decimal integer: an optional minus, then 1 or more digits and nothing
// else. Its value is clamped to -keyCountLimit..keyCountLimit, so a number of
// any length reads without overflow.
static bool readCount(const std::string& word, long long& value) {
    size_t k = word.size() > 0 && word[0] == '-' ? 1 : 0;
    if (k == word.size()) return false;
    long long v = 0;
    for (; k < word.size(); k++) {
        if (word[k] < '0' || word[k] > '9') return false;
        v = std::min(v * 10 + (word[k] - '0'), keyCountLimit + 1);
    }
    value = word[0] == '-' ? -std::min(v, keyCountLimit) : std::min(v, keyCountLimit);
    return true;
}

std::map<int, KeyStat> readKeyStats(const std::string& bytes) {
    std::map<int, KeyStat> stats;
    bool first = true;
    for (const std::string& line : textLines(bytes)) {
        std::vector<std::string> words = lineWords(line);
        if (first) {
            if (words.size() != 2 || words[0] + " " + words[1] != keysHeader) return {};
            first = false;
            continue;
        }
        long long v[5];
        if (words.size() != 6 || words[0] != "key") continue;
        bool numbers = true;
        for (int i = 0; i < 5 && numbers; i++) numbers = readCount(words[(size_t)i + 1], v[i]);
        // NOTE: judged as read, so a negative number is refused rather than
        // wrapped by the cast to a key's code point.
        if (!numbers || !isTypableCodepoint(v[0])) continue;
        KeyStat s;
        s.presses = std::max(v[1], 0LL);
        s.misses = std::max(v[2], 0LL);
        s.timed = std::clamp(v[3], 0LL, s.presses);
        s.totalMs = std::clamp(v[4], 0LL, msPerTimedKey * s.timed);
        stats[(int)v[0]] = s;
    }
    return stats;
}

void loadKeyStats() {
    keyStats.clear();
    std::string bytes;
    if (!readWholeFile(keysFile, bytes, keysFileReadLimit)) return;
    // A file cut at the limit ends in a piece of a line: it is not read.
    if (bytes.size() == keysFileReadLimit)
        bytes.resize(bytes.rfind('\n') == std::string::npos ? 0 : bytes.rfind('\n'));
    keyStats = readKeyStats(bytes);
}

void saveKeyStats() {
    writeFileAtomically(keysFile, writeKeyStats(keyStats));
}

void recordRaceKeys() {
    foldRaceKeys(race.keyRecord, race.text, keyStats);
    saveKeyStats();
}
