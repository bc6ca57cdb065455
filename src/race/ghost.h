// Ghost of the record: the player's best single-player run on each map,
// replayed as a pale car in later races on that map, and the extra options
// that live beside the settings (extras.cfg).
#pragma once

#include <string>
#include <vector>

#include "race/race.h"

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

// One sample of a run: the share of the text typed at a race time.
struct GhostPoint {
    float time = 0;     // race time, seconds, from the start signal
    float fraction = 0; // share of the text typed correctly, 0..1
};

// A stored run: what the ghost car replays.
struct GhostRun {
    bool present = false;           // the map has a ghost
    int length = 0;                 // text length of the run in code points
    float speed = 0;                // whole-run speed, characters per minute
    std::string date;               // day of the run, "YYYY-MM-DD"
    std::vector<GhostPoint> points; // times and fractions, both never decreasing
};

// The ghosts of all maps and the ghost of the race in progress.
struct GhostState {
    GhostRun maps[mapCount];           // stored runs, one per map
    GhostRun replay;                   // the run the ghost car of this race replays
    std::vector<GhostPoint> recording; // this race's progress so far
    int recordedCursor = 0;            // cursor at the last recorded point
    bool finishHandled = false;        // the finish has been judged and saved
    bool beaten = false;               // the player finished faster than the ghost (also in Training)
    Racer car;                         // the ghost car: position, heading, wheels; never a racer
    bool challenger = false;           // replay is a challenger's run, shown whatever the option says
    std::string name;                  // the challenger's name ("" for the record's ghost)
};

// Options that are not in settings.cfg, kept in extras.cfg.
struct GameExtras {
    bool ghost = true;         // show the ghost car and its line in single-player races
    bool internetRoom = false; // a room this game hosts asks the router to forward its port
};

constexpr int maxGhostPoints = 2000;           // points kept of a run; more are thinned
constexpr int maxGhostTextLength = 1000000;    // longest text length a stored run may claim
constexpr size_t maxGhostFileBytes = 4u << 20; // bytes of ghosts.cfg read at most
// NOTE: the grid's four lanes (1.75, -5.25, -1.75, 5.25) fill the 14-wide
// road, so no lane on it keeps a car clear of them all. The ghost drives
// just off its right edge, over the kerbs: 7.8 is the least that keeps it
// off the fourth car (5.25) in the tightest bend of every map.
constexpr float ghostLane = 8.0f; // ghost car's lane, right of the fourth car's
constexpr const char* ghostFileHeader = "rydval-ghosts 1";

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern GhostState ghosts;
extern GameExtras extras;
extern const char* ghostsFile; // "ghosts.cfg"
extern const char* extrasFile; // "extras.cfg"

// ---------------------------------------------------------------------------
// Pure rules (no globals touched)
// ---------------------------------------------------------------------------

// The typed fraction of a run at time t: straight lines between the points;
// 0 before the first point, the last fraction after the last; 0 for no points.
float ghostFractionAt(const std::vector<GhostPoint>& points, float t);

// The first time the run reaches the fraction (the inverse of the above):
// the first point's time at or below its fraction, the last point's time
// above the last fraction, 0 for no points.
float ghostTimeAt(const std::vector<GhostPoint>& points, float fraction);

// Where the ghost of a run of length Lr stands in a text of length Lc at
// race time t: f(t x Lr / Lc), so it keeps its speed in characters per minute.
float ghostReplayFraction(const GhostRun& run, float t, int currentLength);

// Seconds the player is behind the ghost (negative: ahead) with cursor of
// length characters typed at race time t: t - (Lc / Lr) x f^-1(cursor / Lc).
float ghostDelta(const GhostRun& run, float t, int cursor, int currentLength);

// The HUD line for a delta: "Рекорд: -1.4 с" / "Рекорд: +0.8 с" (ASCII
// signs), or with a challenger's name for "Рекорд"; sign is -1 ahead, +1
// behind, 0 level (after rounding to tenths).
std::string ghostDeltaText(float delta, int* sign, const std::string& label = "Рекорд");

// Whether a finished run becomes the map's new ghost: single player only,
// never Training, and faster (characters per minute) than the stored one.
bool ghostWorthSaving(int mode, bool lanRace, float speed, const GhostRun& stored);

// Whether a run finished at speed beat the ghost it raced: there was one,
// and the run was faster. Training too, though it stores nothing.
bool ghostBeaten(const GhostRun& replay, float speed);

// At most limit points, spread evenly over the run; the first and the last
// always stay and the order is kept.
std::vector<GhostPoint> thinGhostPoints(const std::vector<GhostPoint>& points, int limit);

// ghosts.cfg as text, and read back: a block that is garbled, truncated or
// out of range is dropped alone; a wrong header drops the whole file.
std::string writeGhostFile(const GhostRun runs[mapCount]);
void readGhostFile(const std::string& bytes, GhostRun runs[mapCount]);

// extras.cfg as text, and read back over the defaults.
std::string writeExtrasFile(const GameExtras& e);
GameExtras readExtrasFile(const std::string& bytes);

// ---------------------------------------------------------------------------
// The race's ghost (uses race, ghosts and extras)
// ---------------------------------------------------------------------------

// Takes the current map's ghost for the race just set up and clears the recording.
void startGhostRace();

// One frame: records the player's progress, moves the ghost car, and at the
// player's finish decides whether the run becomes the map's ghost.
void updateGhostRace(float dt);

// Whether the ghost car and its line show: a ghost exists for the map, the
// option is on (or the ghost is a challenger's), it is no room race, and
// the race has started (the ghost is not on the grid during the countdown).
bool ghostShown();

// The player's current delta to the ghost (frozen at the player's finish).
float currentGhostDelta();

void loadGhosts();
void saveGhosts();
void loadExtras();
void saveExtras();
