// Settings and profile: the two files next to the executable, the rank
// table, and turning a finished race into profile statistics.
#pragma once

#include <string>
#include <vector>

#include "raylib.h"
#include "race/race.h"

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

// The race camera (raylib already owns the name CameraMode).
enum RaceCameraMode { Behind = 0, Top = 1, Hood = 2 };
constexpr int cameraModeCount = 3;

struct GameSettings {
    bool sound = true;       // sound effects on
    float volume = 0.7f;     // effects volume 0..1
    bool fullscreen = false; // full-screen window
    bool showFps = false;    // frame-rate counter
    int camera = Behind;     // RaceCameraMode 0..2
};

struct RaceHistoryEntry {
    int speed = 0;    // characters per minute
    int accuracy = 0; // percent of correct keys
    int place = 0;    // 1 = first; 0 in Training
    int map = 0;      // MapId
    int mode = 0;     // RaceMode
};

constexpr int historyLimit = 15;
constexpr int storedTextLimit = 60; // bytes kept of a name or address read from the file

struct PlayerProfile {
    std::string name;                      // player name, UTF-8
    int races = 0;                         // finished races
    int wins = 0;                          // first places outside Training
    int best = 0;                          // best speed overall
    double chars = 0;                      // characters of all finished races
    double time = 0;                       // seconds of all finished races
    int bestByMap[mapCount] = {};          // best speed per map
    int bestByMode[modeCount] = {};        // best speed per mode
    std::vector<RaceHistoryEntry> history; // newest first, at most 15
    RaceConfig config;                     // the last chosen race configuration
    std::string ip;                        // last address typed on the connect screen
};

struct RankTier {
    int threshold;    // characters per minute
    const char* name; // shown on the card and the records
    Color color;      // badge colour
};

constexpr int rankCount = 8;

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern GameSettings settings;
extern PlayerProfile profile;
extern const RankTier rankTiers[rankCount];
extern const char* settingsFile; // "settings.cfg"
extern const char* profileFile;  // "profile.cfg"

// ---------------------------------------------------------------------------
// Functions
// ---------------------------------------------------------------------------

void loadSettings();
void saveSettings();
void loadProfile();
void saveProfile();

// Records the local player's just-finished race once, saves the profile,
// folds the race's keys into the key statistics and saves them, and plays
// the finish or victory sound.
void recordRaceResult();

int rankIndex(int speed);

// chars / time * 60 when time > 1 s, else 0.
int averageSpeed(const PlayerProfile& p);

// Writes a whole file so that a crash mid-write never loses the old one:
// a temporary file in the same folder, flushed, then renamed over it.
// Returns false (and leaves the old file) when anything fails.
bool writeFileAtomically(const char* path, const std::string& contents);
