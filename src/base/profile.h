// Settings and profile: the two files next to the executable, the race
// configuration the profile keeps, and the rank table.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/limits.h"
#include "raylib.h"

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

// The race camera (raylib already owns the name CameraMode).
enum RaceCameraMode { Behind = 0, Top = 1, Hood = 2 };
constexpr int cameraModeCount = 3;

struct RaceConfig {
    int mode = Race;                  // RaceMode 0..3
    int map = GreenValley;            // MapId 0..3
    int opponents = Medium;           // OpponentLevel 0..3
    int carColor = 0;                 // index into carPalette, 0..8
    unsigned char language = Russian; // TextLanguage: 0 Russian, 1 English
    int tale = 0;                     // fairy tale 0..4
    int taleLength = 0;               // index into 100, 200, 300, 600, 1000 characters
};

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

// Bytes of settings.cfg or profile.cfg read at most: a real one is a few
// hundred; a damaged giant is not held in memory whole.
constexpr size_t configFileReadLimit = 1 << 20;

// ---------------------------------------------------------------------------
// Functions
// ---------------------------------------------------------------------------

// settings.cfg as text, and read back onto start: pairs of a word and a
// number (words and numbers separated by any blanks), read up to the first
// pair that is not one; keys the bytes do not name keep start's values.
std::string writeSettingsFile(const GameSettings& s);
GameSettings readSettingsFile(const std::string& bytes, GameSettings start = GameSettings());

// profile.cfg as text, and read back onto start: lines "key value"; a line
// without a space or with an unknown key is skipped, values out of range
// are held to it, and history lines are appended while there is room.
std::string writeProfileFile(const PlayerProfile& p);
PlayerProfile readProfileFile(const std::string& bytes, PlayerProfile start = PlayerProfile());

// The files next to the executable: read onto the records (a missing file
// leaves them as they are), and written whole like every file of the game.
void loadSettings();
void saveSettings();
void loadProfile();
void saveProfile();

int rankIndex(int speed);

// chars / time * 60 when time > 1 s, else 0.
int averageSpeed(const PlayerProfile& p);
