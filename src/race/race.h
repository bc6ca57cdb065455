// Race model: the racers and the one race in progress, the operations that
// start a race and record its result, and the race as the world shows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/limits.h"
#include "race/figures.h"
#include "race/keystats.h"
#include "race/replay.h"
#include "raylib.h"
#include "world/track.h"
#include "world/world.h"

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

enum RacePhase { Idle = 0, Countdown = 1, Racing = 2, Finished = 3 };

constexpr int maxRacers = 9;
constexpr int botNameCount = 12;

// value + step brought into 0..count-1 with wrap-around: the selectors, the
// camera key and the observer's choice of car.
int stepWrapped(int value, int step, int count);

// Camera selector step with wrap-around over the three cameras: the camera
// key of the race and the settings selector.
int stepCamera(int camera, int step);

// ---------------------------------------------------------------------------
// Run geometry and end-of-race figures (race.cpp)
// ---------------------------------------------------------------------------

// A run starts on the grid behind the start line and ends a little past the
// last line, so the full run from the front row is laps x L + 9.
constexpr float frontRowDistance = -6.0f;   // grid of every single-player car and LAN slots 0..4
constexpr float secondRowDistance = -13.0f; // LAN slots 5..8
constexpr float runOverrun = 3.0f;          // a car's end point past the last line
constexpr float resultsDelay = 1.2f;        // seconds from the finish to the results view

// Where a run of the given laps ends: laps x L + 3.
float runEnd(int laps, float lapLength);

// Length of the run from the front row: laps x L + 9.
float runLength(int laps, float lapLength);

// Where a car that started at startDistance stands with share (0..1) of
// the text typed: the share of the way from its grid to runEnd.
float runDistance(float share, float startDistance, int laps, float lapLength);

// Length of a race text in code points, at least 1 so shares and speeds
// never divide by zero.
int textLength(const std::vector<int>& text);

struct OpponentRange {
    const char* label; // shown by the setup screen
    int minCpm;        // slowest nominal bot speed, characters per minute
    int maxCpm;        // fastest nominal bot speed
};

struct Racer {
    Vector3 position = {0, 0, 0};           // world position, derived from distance every frame
    float heading = 0;                      // yaw in radians, from the track direction
    float steer = 0;                        // smoothed steering, -1..1
    float wheelAngle = 0;                   // accumulated wheel rotation, radians
    float speed = 0;                        // smoothed forward speed, units per second
    float distance = 0;                     // along the track from the start line, may exceed a lap
    float typed = 0;                        // characters typed so far by a bot (fractional)
    float pauseTimer = 0;                   // remaining hesitation of a bot
    float finishTime = 0;                   // race time at which this racer finished
    float laneOffset = 0;                   // sideways offset from the centre line
    float startDistance = frontRowDistance; // grid position: the front row or the second LAN row
    int trackIndex = 0;                     // nearest track sample, search hint
    int charsPerMinute = 0;                 // bots: nominal speed; remote racers: measured speed
    bool finished = false;                  // crossed the line
    bool slowing = false;                   // lost more than 0.5 units/s in the last step
    bool active = false;                    // simulated, drawn and ranked
    bool remote = false;                    // driven by the LAN room logic
    int slot = -1;                          // LAN room slot, -1 when none
    int remoteTyped = 0;                    // characters typed by a remote racer, from the host
    int remotePlace = 0;                    // place of a remote racer, from the host
    Color color = {0, 0, 0, 0};             // car colour
    std::string name;                       // shown above the car, in the HUD and the results
};

constexpr std::uint32_t replaySampleMs = 100; // the other cars are sampled every 100 ms of race time

// What a race records of itself as it runs, for its replay: the player's
// keys with the race clock at which the typing engine took them, and the
// other cars' progress sampled over race time.
struct RaceRecording {
    std::vector<ReplayKey> keys;                  // the player's keys in the order typed
    std::vector<ReplaySample> samples[maxRacers]; // per racer index (never 0): its progress over time
    bool finishSampled[maxRacers] = {};           // the car's finish is in its samples: no more of them
    std::uint32_t nextSampleMs = 0;               // race clock of the next round of samples
    std::uint32_t sampleStepMs = replaySampleMs;  // from one round to the next; doubled at each thinning
};

// A race driven by a replay: the player's keys come from the recording at
// their recorded times, and the other cars follow their samples. Nothing of
// it reaches the profile, the ghosts or the replay folder.
struct RacePlayback {
    const Replay* replay = nullptr; // the recording; null in a race the player types
    int carOf[maxRacers] = {};      // per racer index, its car in replay->racers (-1 for none)
    std::size_t nextKey = 0;        // the first recorded key not yet typed
    std::int64_t atMs = -3000;      // race clock reached, ms; negative during the countdown
    std::int64_t keysDueMs = -1;    // keys recorded up to this race clock are due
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
    RaceKeyRecord keyRecord;         // the player's wrong keys and key times
    bool reviewOpen = false;         // the mistakes review covers the results
    float reviewScroll = 0;          // review text scrolled up by this many pixels
    int language = Russian;          // TextLanguage of the text
    std::string title;               // the text's title (a tale's name), "" for a generated text
    std::uint32_t finalTimeMs = 0;   // the player's race time at the finish, ms: the result's time
    RaceRecording recording;         // the player's keys and the other cars' progress
    RacePlayback playback;           // set while a replay drives the race
    bool replayReady = false;        // this race's replay is kept (lastRaceReplay): "Повтор" shows
    bool challenge = false;          // raced against a challenger's run (challenge.run) as the ghost
    std::string resultsStatus; // the results' status line: what "Поделиться" or "Карточка" did
    bool resultsStatusFailed = false; // it says something failed (drawn red)
};

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern RaceSession race;

// While set, every single-player start (the first and each "Ещё раз") is a
// Training race on a text drawn from it, and the profile's race
// configuration is left as it is. Leaving the race for the menu clears it.
extern std::string (*trainingTextSource)();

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

// ---------------------------------------------------------------------------
// LAN and camera links
// ---------------------------------------------------------------------------

// One racer slot of a LAN room as the race start needs it.
struct LanRaceSlot {
    bool occupied = false; // somebody holds the slot
    std::string name;      // the member's name
};

// What startLanRace takes from the room: its configuration, shared text and
// members, and where this instance sits in it.
struct LanRaceSetup {
    int mode = Race;              // room mode (RaceMode)
    int map = GreenValley;        // room map (MapId)
    std::vector<int> text;        // the shared text as code points
    int localNumber = 0;          // 0 host, 1..8 guest racer, 9..16 observer
    LanRaceSlot slots[maxRacers]; // racer slots 0..8
};

// The live link between the race and a LAN room; the room logic keeps it
// current while a room race runs. Outside a room it stays at its defaults.
struct LanRaceLink {
    bool observer = false;                       // this instance watches (its slot is above 8)
    float raceClock = -3.0f;                     // the room's race clock, negative in the countdown
    int watchedRacer = 0;                        // observer view: racer followed by the camera
    void (*forwardKey)(int codepoint) = nullptr; // gets every key the typing engine reads in a LAN race
    int (*relaunch)() = nullptr;                 // in a room: what launchRace does; returns the screen
};

extern LanRaceLink lanRaceLink;

// ---------------------------------------------------------------------------
// Functions: race start (race.cpp)
// ---------------------------------------------------------------------------

// Resets the session and sets up a single-player race from the profile's
// configuration on the current map; without a countdown the grid stays idle.
void startRace(bool withCountdown);

// Sets up the race of a LAN room; returns the screen to switch to.
int startLanRace(const LanRaceSetup& setup);

// The start / again / restart action; returns the screen to switch to.
int launchRace();

// Racer index of room slot i for this instance's player number.
int racerIndexForSlot(int slot, int localNumber);

// Records the local player's just-finished race once, saves the profile,
// folds the race's keys into the key statistics and saves them, and plays
// the finish or victory sound.
void recordRaceResult();

// Sets up the race of a replay on its grid, at the start of its countdown:
// its text, map (made current), mode, laps and cars with their names,
// colours, lanes and grid places; the player's car is racer 0, the others
// follow in the replay's order. The replay must stay where it is while its
// race runs. Leaves the LAN link alone, draws no random number.
void startPlayback(const Replay& replay);

// The nominal speed of bot 1..3 of an opponent level for a draw of 0..16:
// (0.92 + draw / 100) x (min + (bot - 1) x (max - min) / 2), truncated.
int botSpeed(int level, int bot, int draw);

// ---------------------------------------------------------------------------
// Functions: recording and playback (recording.cpp)
// ---------------------------------------------------------------------------

// Keys and samples together above which the samples are thinned (every
// other one dropped, the step doubled), so that however long a race runs
// its replay stays within replayEventLimit; the keys are always all kept.
constexpr int replaySampleBudget = replayEventLimit * 3 / 4;
constexpr std::int64_t playbackStartMs = -3000; // a replay's race starts with its countdown

// A race time in whole ms, rounded; 0 for a time before the start.
std::uint32_t raceClockMs(float seconds);

// One key the typing engine took, into the recording.
void recordKey(RaceRecording& recording, int codepoint, std::uint32_t ms, bool right);

// The step's round of samples of the other cars, when one is due (every
// sampleStepMs of race time from the start on): bots by their typed
// characters, room racers by the host's count. A car that has finished is
// sampled once more at its finish and then no more. Nothing in a replay's
// race, before the start or once the result is recorded.
void sampleCars(RaceSession& session);

// The replay of a race the player has finished: its settings, text and
// cars (racer order, the player first; each car's finish and place), the
// keys, the result the keys give (replayResult) and the samples; when is
// the race's Unix time.
Replay finishedReplay(const RaceSession& session, std::int64_t when);

// Runs a replay's race (startPlayback) on to race clock toMs in steps of at
// most maxStepTime that end at each recorded key's time, where the typing
// engine takes the keys due; the camera follows the player's car. Nothing
// happens for a time the race has reached already.
void playRaceTo(std::int64_t toMs);

// ---------------------------------------------------------------------------
// Functions: the race in the world (race_world.cpp, backdrop_draw.cpp)
// ---------------------------------------------------------------------------

// What the world draws of the race this frame: the active racers' cars in
// racer order, the ghost car when it shows, the start lights, and the fans
// excited by the start banner and after the finish.
WorldScene raceScene();

// The start lights of a session: red lights filling up over the countdown,
// all green while the start banner shows, all dark otherwise.
StartLights startLightState(const RaceSession& session);

// Restarts the idle race of the menus when needed and paints the player's
// car in the configured colour.
void prepareBackdropRace();

// Updates race.camera for a racer with the mode of the settings.
void updateRaceCamera(int racerIndex, float dt);

// The next update snaps the smoothed yaw to the followed car.
void restartYawSmoothing();

// The camera of a race frame: the orbit round racer 0 in the results view,
// else the follow camera with the error shake; the view widens with racer
// 0's speed.
Camera3D raceViewCamera(const RaceSession& session, int mode, float clock);

// The frozen race scene behind the settings opened from a paused race.
Camera3D pausedViewCamera(const RaceSession& session);

// The idle starting grid of the current map from the camera circling above
// it, behind the menus (game only).
void drawMenuBackdrop();

// ---------------------------------------------------------------------------
// Functions: typing engine (typing.cpp)
// ---------------------------------------------------------------------------

void processTyping();
void drainTyping();
void updateSpeed(float dt);
void movePlayerCar(float dt);
void finishPlayer();

// The keyboard layout hint for the race screen, or nullptr.
const char* layoutHint();

// ---------------------------------------------------------------------------
// Functions: simulation (simulation.cpp)
// ---------------------------------------------------------------------------

// One step of the race, the last (or only) one of a frame: it reads the
// typed keys; the race screen then moves the camera onto followedRacer().
void updateRace(float dt);
// A step of the race that leaves the keys for the frame's last step: the
// earlier steps of a long frame (runRaceFrame).
void advanceRace(float dt);
// In a room race the countdown is the room clock's: it is set to where the
// room clock stood at the start of this frame (frameTime before it stands
// now), so the frame's steps take it to the room clock and typing opens in
// the step in which the room clock reaches 0.
void followRoomCountdown(float frameTime);
// The racer the race camera follows: an observer's watched racer, else the player.
int followedRacer();
// watched when that racer is active, else the first active racer (a room
// server's slot 0 holds nobody, so an observer's racer 0 may not race).
int watchableRacer(int watched);
void placeCars(float dt);
// Puts one car on the track at its distance and lane: position, heading,
// steering and wheel turn.
void placeCar(Racer& r, float dt);
// Speed of a car from its move this step, smoothed; slowing when it lost
// more than 0.5 units/s.
void updateCarSpeed(Racer& r, float oldDistance, float dt);
float racerProgress(int i);
// Ranking key: 10 000 000 - finishTime for a finished racer, else the share
// of the text typed. Double precision keeps finishes a fraction of a second
// apart in order (a float has steps of 1.0 near 10 000 000).
double rankingKey(int i);
// The active racers' indices from first place to last.
std::vector<int> rankRacers();
// The same into order, without allocating (for drawing each frame); returns
// how many there are.
int rankRacers(int order[maxRacers]);
