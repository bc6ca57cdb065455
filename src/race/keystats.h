// Key statistics: what one race records per text position (wrong keys, key
// times) and the per-key totals kept across races in keys.cfg.
#pragma once

#include <map>

// The totals of one key over every recorded race.
struct KeyStat {
    long long presses = 0; // correct presses of this key
    long long misses = 0;  // wrong keys typed where this key was due
    long long timed = 0;   // presses that have a key time (timed <= presses)
    long long totalMs = 0; // sum of those key times in ms (<= 2000 x timed)
};

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern std::map<int, KeyStat> keyStats; // by the code point that was due, case kept
extern const char* keysFile;            // "keys.cfg"
