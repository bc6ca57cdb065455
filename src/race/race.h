// Race model: the configuration a player chooses, the racers and the one
// race in progress, plus the operations that start a race.
#pragma once

#include <string>
#include <vector>

#include "raylib.h"

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

enum RaceMode { Race = 0, Words = 1, Marathon = 2, Training = 3 };
enum MapId { GreenValley = 0, Desert = 1, SnowyMountains = 2, City = 3 };
enum OpponentLevel { Easy = 0, Medium = 1, Hard = 2, Champions = 3 };
enum TextLanguage { Russian = 0, English = 1 };
enum RacePhase { Idle = 0, Countdown = 1, Racing = 2, Finished = 3 };

constexpr int modeCount = 4;
constexpr int mapCount = 4;
constexpr int levelCount = 4;
constexpr int carColorCount = 9;
constexpr int maxRacers = 9;
constexpr int botNameCount = 12;

struct RaceConfig {
    int mode = Race;          // RaceMode 0..3
    int map = GreenValley;    // MapId 0..3
    int opponents = Medium;   // OpponentLevel 0..3
    int carColor = 0;         // index into carPalette, 0..8
    unsigned char language = Russian; // TextLanguage: 0 Russian, 1 English
    int tale = 0;             // fairy tale 0..4
    int taleLength = 0;       // index into 100, 200, 300, 600, 1000 characters
};

struct OpponentRange {
    const char* label; // shown by the setup screen
    int minCpm;        // slowest nominal bot speed, characters per minute
    int maxCpm;        // fastest nominal bot speed
};

struct Racer {
    Vector3 position = {0, 0, 0}; // world position, derived from distance every frame
    float heading = 0;            // yaw in radians, from the track direction
    float steer = 0;              // smoothed steering, -1..1
    float wheelAngle = 0;         // accumulated wheel rotation, radians
    float speed = 0;              // smoothed forward speed, units per second
    float distance = 0;           // along the track from the start line, may exceed a lap
    float typed = 0;              // characters typed so far by a bot (fractional)
    float pauseTimer = 0;         // remaining hesitation of a bot
    float finishTime = 0;         // race time at which this racer finished
    float laneOffset = 0;         // sideways offset from the centre line
    float startDistance = -6;     // grid position: -6 front row, -13 second LAN row
    int trackIndex = 0;           // nearest track sample, search hint
    int charsPerMinute = 0;       // bots: nominal speed; remote racers: measured speed
    bool finished = false;        // crossed the line
    bool slowing = false;         // lost more than 0.5 units/s in the last frame
    bool active = false;          // simulated, drawn and ranked
    bool remote = false;          // driven by the LAN room logic
    int slot = -1;                // LAN room slot, -1 when none
    int remoteTyped = 0;          // characters typed by a remote racer, from the host
    int remotePlace = 0;          // place of a remote racer, from the host
    Color color = {0, 0, 0, 0};   // car colour
    std::string name;             // shown above the car, in the HUD and the results
};

// The race camera's smoothed state; reset with the rest of the session.
struct RaceCameraState {
    Vector3 position = {0, 0, 0}; // eye position
    Vector3 target = {0, 0, 0};   // look-at point
    float yaw = 0;                // smoothed yaw, radians
    bool yawReady = false;        // yaw has been initialised from the player's heading
};

struct RaceSession {
    RacePhase phase = Idle;          // Idle, Countdown, Racing, Finished
    int mode = Race;                 // RaceMode, from the configuration or the room
    int laps = 1;                    // 2 in Marathon
    int map = GreenValley;           // the map whose track is built
    float elapsed = 0;               // race time, runs from Racing on
    float countdown = 0;             // seconds left before the start
    float goBannerTimer = 0;         // time left to show the start banner
    float shakeTimer = 0;            // time left of the error camera shake
    float finishedAt = 0;            // elapsed when the local player finished
    Racer racers[maxRacers];         // index 0 is the local player
    std::vector<int> text;           // race text as code points
    int cursor = 0;                  // characters typed correctly
    int errors = 0;                  // wrong keys pressed
    int streak = 0;                  // correct keys since the last error
    int bestStreak = 0;              // longest streak of this race
    int wrongCodepoint = 0;          // last wrong key, 0 after a correct key
    int lastBeepSecond = 4;          // countdown second last announced
    float errorFlash = 0;            // time left of the red error highlight
    float currentCpm = 0;            // player's current speed
    float streakBannerTimer = 0;     // time left to show the streak banner
    int streakMilestone = 0;         // streak shown by the banner (multiple of 50)
    std::vector<float> keyTimes;     // elapsed of each correct key in the last 3 s
    std::vector<float> speedHistory; // speed once per second, then the final speed
    float historyClock = 0;          // time towards the next speedHistory sample
    int place = 1;                   // player's place
    int finalCpm = 0;                // speed over the whole race
    int accuracy = 0;                // percentage of correct keys
    int previousRecord = 0;          // map record before this race
    bool paused = false;             // pause menu open
    bool newRecord = false;          // this race beat the map record
    bool resultRecorded = false;     // result written to the profile
    bool lanRace = false;            // a LAN race
    RaceCameraState camera;          // race camera state
};

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern RaceSession race;

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

extern const char* const raceModeLabels[modeCount];
extern const char* const raceModeDescriptions[modeCount];
extern const OpponentRange opponentRanges[levelCount];
extern const char* const carColorLabels[carColorCount];
extern const Color carPalette[carColorCount];
extern const char* const languageLabels[2];
extern const char* const botNames[botNameCount];
