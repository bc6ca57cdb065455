// Replays: the record of one finished race (its settings, the whole text,
// the racers, the player's every key with its race-clock time, the other
// cars' progress sampled over time, and the result), its versioned binary
// file with a checksum, the one rule that turns the keys into the result,
// and which replay files to keep. Needs no window and no raylib, so the
// reader has a fuzz target of its own. The game's counts come from
// base/limits.h, itself free of raylib.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "base/limits.h"

// ---------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------

constexpr int replayVersion = 1;                     // the file layout written
constexpr int replayTextLimit = customTextLimit;     // code points of the text
constexpr int replayEventLimit = 100000;             // keys and samples together
constexpr int replayRacerLimit = 9;                  // cars in a race
constexpr std::size_t replayNameLimit = 64;          // bytes of a racer's name (UTF-8)
constexpr std::size_t replayTitleLimit = 255;        // bytes of the text's title (UTF-8)
constexpr std::size_t replayFileLimit = 4u << 20;    // bytes of a replay file read at most
constexpr int replayKeptCount = 50;                  // the newest replays kept
constexpr std::uint32_t replayNoFinish = 0xFFFFFFFF; // finishMs of a car that did not finish
constexpr int humanKeyLimit = 100;                   // correct keys in any humanWindowMs at most
constexpr std::uint32_t humanWindowMs = 2000;        // 100 keys in 2 s: 3 000 characters a minute
constexpr float replayLaneLimit = 20.0f;             // |laneOffset| at most
constexpr float replayGridLimit = -50.0f;            // startDistance in replayGridLimit..0
extern const char* const replayExtension;            // ".rydr"

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

// One key the player typed during the race.
struct ReplayKey {
    std::uint32_t ms = 0; // race clock from the start signal, milliseconds
    int codepoint = 0;    // what was typed, 1..0x10FFFF outside the surrogates
    bool right = false;   // it counted for the character due (keysMatch)
};

// Where another car was at a moment of the race.
struct ReplaySample {
    std::uint32_t ms = 0;    // race clock, milliseconds
    std::uint32_t typed = 0; // characters of the text typed, in hundredths
};

struct ReplayColor {
    std::uint8_t r = 0, g = 0, b = 0, a = 255; // a car is opaque: a is always 255
};

struct ReplayRacer {
    std::string name;                        // UTF-8, at most replayNameLimit bytes
    ReplayColor color;                       // the car's colour
    float laneOffset = 0;                    // sideways offset from the centre line
    float startDistance = -6.0f;             // grid position
    bool player = false;                     // the racer whose keys are recorded (exactly one)
    std::uint32_t finishMs = replayNoFinish; // race clock at its finish
    int place = 0;                           // 1..racers, 0 when it did not finish
    std::vector<ReplaySample> samples;       // others only: progress, in time order
};

// The end-of-race figures, as the results view shows them.
struct ReplayResult {
    int speed = 0;            // characters per minute over the whole run
    int accuracy = 0;         // percentage of correct keys
    std::uint32_t timeMs = 0; // race clock of the key that completed the text
    int errors = 0;           // wrong keys
    bool complete = false;    // the keys complete the text (replayResult only)
};

struct Replay {
    int version = replayVersion;
    std::int64_t when = 0;           // Unix time of the race, seconds
    int mode = 0;                    // RaceMode
    int map = 0;                     // MapId
    int language = 0;                // TextLanguage
    int laps = 1;                    // 2 in Marathon, else 1
    bool lanRace = false;            // raced in a LAN room
    std::string title;               // the tale or file title, "" for a generated text
    std::vector<int> text;           // the whole race text, code points
    std::vector<ReplayRacer> racers; // every car of the race, the player among them
    std::vector<ReplayKey> keys;     // the player's keys in time order
    ReplayResult result;             // speed, accuracy, time and errors
    int place = 0;                   // the player's place
    bool mapBest = false;            // the race set the map's best
};

// Why a replay was refused; ReplayOk when it was read.
enum ReplayVerdict {
    ReplayOk = 0,
    ReplayTooLarge,      // more bytes than replayFileLimit
    ReplayBadMagic,      // not a replay file
    ReplayBadVersion,    // a version this game does not read
    ReplayBadChecksum,   // the CRC-32 does not match the bytes
    ReplayTruncated,     // the bytes end inside a field
    ReplayTrailingBytes, // bytes after the checksum's field
    ReplayBadNumber,     // a number written longer than its shortest form
    ReplayBadSettings,   // mode, map, language, laps or flags out of range
    ReplayBadText,       // empty, too long, not UTF-8 or holding a character no race text has
    ReplayBadRacers,     // count, player, names, colours, grid, finishes or places
    ReplayTooManyEvents, // more than replayEventLimit keys and samples
    ReplayTimeBackwards, // a key or a sample earlier than the one before
    ReplayBadProgress,   // a sample beyond the text or going back
    ReplayBadKeys,       // a key judged otherwise than recorded, past the end, or a text left unfinished
    ReplayInhuman,       // more than humanKeyLimit correct keys within humanWindowMs
    ReplayBadResult,     // the recorded result is not the one the keys give
};

// One replay file in the folder, as the clean-up weighs it.
struct ReplayListing {
    std::string fileName;  // the file's name in the folder
    std::int64_t when = 0; // Unix time of its race (0 for a file that cannot be read)
    bool mapBest = false;  // its race set a map's best
};

// ---------------------------------------------------------------------------
// Functions
// ---------------------------------------------------------------------------

// The race result the keys give, judged against the text the way the race
// judges them (keysMatch at the cursor; a key after the last character
// counts for nothing): timeMs is the ms of the key that completed the text,
// speed is lroundf(runSpeed(length, timeMs / 1000)), accuracy
// runAccuracy(length, errors). complete is false (and the figures zero)
// when the keys never complete the text.
// NOTE: the live race must make its result with this same function from the
// same ms times, or a replay could disagree with the race it records.
ReplayResult replayResult(const std::vector<int>& text, const std::vector<ReplayKey>& keys);

// Every rule of a replay that goes beyond its bytes' layout, on the record
// alone: what readReplay checks once the fields are parsed. ReplayOk or the
// first rule broken, in the order of the verdicts above.
ReplayVerdict checkReplay(const Replay& replay);

// The replay file's bytes (layout in docs/formats.md). Names and the title
// longer than their limits are cut at a whole character; anything else
// checkReplay would refuse is written as it stands and refused when read
// (times are stored as differences, so one that goes back wraps around and
// reads as a time beyond the clock's range).
std::string writeReplay(const Replay& replay);

// Reads a replay file: ReplayOk and replay filled, or the reason it was
// refused and replay left as it was. Reads nothing past the bytes and
// allocates nothing for a count before checking it against the caps and the
// bytes left.
ReplayVerdict readReplay(const std::string& bytes, Replay& replay);

// Characters a sampled car had typed at time ms: straight lines between the
// samples, the first sample's value before it, the last one's after it; 0
// without samples.
float sampledTyped(const std::vector<ReplaySample>& samples, std::uint32_t ms);

// Adds the sample (ms, typed) to a car's recording. A sample earlier than
// the last is ignored, one at the same ms replaces it; when the last two
// already hold the same typed value the last one moves to ms instead, so a
// car standing still costs two samples however long it stands, and
// sampledTyped gives the same as with every sample kept.
void addProgressSample(std::vector<ReplaySample>& samples, std::uint32_t ms, std::uint32_t typed);

// The files of a replay folder to remove after a new one was written: all
// but the newestKept newest (by when, then by name) and those that set a
// map's best; sorted by name.
std::vector<std::string> replaysToRemove(std::vector<ReplayListing> listing,
                                         int newestKept = replayKeptCount);

// A new file name "YYYY-MM-DD_HH-MM-SS_NN" plus extension for a race at the
// local time given, NN the first of 01..99 that makes it none of taken; ""
// when all 99 are taken. Names sort in time order.
std::string replayFileName(const std::tm& local, const std::vector<std::string>& taken,
                           const char* extension = replayExtension);
