// Key statistics: what one race records per text position (wrong keys, key
// times) and the per-key totals kept across races in keys.cfg.
#pragma once

#include <map>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

// The totals of one key over every recorded race.
struct KeyStat {
    long long presses = 0; // correct presses of this key
    long long misses = 0;  // wrong keys typed where this key was due
    long long timed = 0;   // presses that have a key time (timed <= presses)
    long long totalMs = 0; // sum of those key times in ms (<= 2000 x timed)
};

// One wrong key of a race.
struct WrongKey {
    int position = 0; // text position that was due
    int typed = 0;    // the code point typed there
};

// What the player's typing in one race leaves behind: the wrong keys and
// the time of every correct key. Lives in the race session, so a new race
// starts with an empty one.
struct RaceKeyRecord {
    std::vector<WrongKey> wrongKeys; // in the order they were typed
    std::vector<int> keyMs;          // per position typed correctly, in order: key time in ms, or -1
    float lastCorrectAt = 0;         // key clock of the previous correct key
    bool anyCorrect = false;         // a correct key has been typed in this race
    bool pausedSince = false;        // a pause opened since the previous correct key
};

// A word of the race text that drew wrong keys, for the review.
struct WordMisses {
    std::string word; // UTF-8, without the punctuation at its ends
    int count = 0;    // wrong keys typed inside it or at the space after it
};

// A key of the race with its mean key time, for the review.
struct SlowKey {
    int codepoint = 0; // the key that was due, case kept
    int meanMs = 0;    // mean key time, rounded
    int timed = 0;     // presses that had a key time
};

constexpr float longestKeyTime = 2.0f;             // a longer interval means the player looked away
constexpr long long keyCountLimit = 1000000000000; // any count of keys.cfg is clamped to this
constexpr int slowKeyMinimum = 3;                  // timed presses a key needs to rank as slow
constexpr int slowKeysShown = 5;                   // slow keys of a race the review lists
constexpr size_t keysFileReadLimit = 1 << 20;      // bytes of keys.cfg read; the rest is ignored

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern std::map<int, KeyStat> keyStats; // by the code point that was due, case kept
extern const char* keysFile;            // "keys.cfg"

// ---------------------------------------------------------------------------
// Functions: the per-race record
// ---------------------------------------------------------------------------

// The key time of a correct key in ms from the key clock of the previous
// correct key and this one: the interval rounded to ms, or -1 when it is not
// kept (negative, above 2 s, or spanning a pause).
int keyTimeMs(float previous, float now, bool pausedBetween);

// A correct key at a text position, read at the given key clock: the first
// correct key of a race has no time.
void noteCorrectKey(RaceKeyRecord& record, int position, float clock);

// A wrong key typed where position was due.
void noteWrongKey(RaceKeyRecord& record, int position, int typed);

// A pause opened: the next correct key gets no time.
void notePause(RaceKeyRecord& record);

// The key clock of the race in progress: the race time in single player,
// appClock in a LAN race (a guest's race time jumps to the host's, and a
// LAN pause does not stop it).
float raceKeyClock();

// ---------------------------------------------------------------------------
// Functions: the review's figures (pure)
// ---------------------------------------------------------------------------

// The words that drew wrong keys with their counts, most missed first (ties
// in text order). A wrong key at a space counts for the word before it; a
// word is taken without the punctuation at its ends, and the same word twice
// in the text counts once with both counts (case kept).
std::vector<WordMisses> wordsWithErrors(const RaceKeyRecord& record, const std::vector<int>& text);

// The slowest keys of the race by mean key time, at most count of them;
// a key needs at least slowKeyMinimum timed presses. Ties go to the lower
// code point.
std::vector<SlowKey> slowestKeys(const RaceKeyRecord& record, const std::vector<int>& text,
                                 int count = slowKeysShown);

// Per text position the wrong keys typed there as UTF-8 ("" where none);
// a typed space shows as a middle dot.
std::vector<std::string> wrongKeysByPosition(const RaceKeyRecord& record, int textLength);

// The name a key goes by in the review: the character itself, "пробел" for a space.
std::string keyLabel(int codepoint);

// ---------------------------------------------------------------------------
// Functions: the totals and keys.cfg
// ---------------------------------------------------------------------------

// Adds one race to the totals: per position the key that was due gets its
// press and time, and every wrong key a miss. A due code point that no
// player can type (isTypableCodepoint) is no key. Counts saturate at keyCountLimit.
void foldRaceKeys(const RaceKeyRecord& record, const std::vector<int>& text, std::map<int, KeyStat>& stats);

// keys.cfg as text: the header, then one line per key in code point order.
std::string writeKeyStats(const std::map<int, KeyStat>& stats);

// Reads keys.cfg text tolerantly: a wrong header gives no keys; a line that
// is not "key" and five integers, or names a code point isTypableCodepoint
// refuses (a negative one included), is skipped; counts are clamped to
// 0..keyCountLimit, then timed <= presses and total-ms <= 2000 x timed. A
// later line for the same key replaces it.
std::map<int, KeyStat> readKeyStats(const std::string& bytes);

// keyStats from keys.cfg (empty when the file is missing or unreadable; at
// most keysFileReadLimit bytes are read).
void loadKeyStats();

// keyStats to keys.cfg, written like the profile.
void saveKeyStats();

// Folds the race just finished into keyStats and saves them; called once
// per recorded race, when the profile records it.
void recordRaceKeys();
