// Replays as the player finds them: the replay folder beside the game (every
// finished race saved there, the oldest cleaned away), the viewer that plays
// a replay back on the race screen, and the list "Повторы" of the folder.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "base/screens.h"
#include "base/system.h"
#include "race/ghost.h"
#include "race/race.h"
#include "race/replay.h"

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------

extern const char* const replayFolder;         // "replays", beside the game
extern const char* const damagedReplayMessage; // "Повтор повреждён"

constexpr std::int64_t replayJumpMs = 5000; // ← and → jump this far
constexpr float replayTimelineHeight = 58;  // the viewer's panel along the bottom
constexpr float replayStripLift = 64;       // the text strip stands this much higher above it
constexpr std::int64_t replayTailMs = 1600; // after the finish: the results fully shown
constexpr float replayListRowHeight = 34;   // a row of the list
constexpr int replayRowTextLimit = 40;      // characters of a text's first words in a row

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

// The viewer: the replay, its race (held here, and swapped into the race
// session only for the viewer's own frames, so a race it was opened over
// stays as it was, a room's race included) and the viewer's own clock.
struct ReplayViewerState {
    Replay replay;                       // what plays
    RaceSession session;                 // its race between the viewer's frames; the other race during them
    GhostState ghostsAside;              // the ghosts, put aside during the viewer's frames
    bool entered = false;                // the replay's race is in race right now
    int returnScreen = RaceScreen;       // Esc goes back there
    int mapBefore = GreenValley;         // the current map when it opened, current again when it closes
    double positionMs = playbackStartMs; // where the playback stands, race clock (the countdown below 0)
    std::int64_t endMs = 0;              // where it stops: the results shown after the player's finish
    int speed = 1;                       // 1, 2 or 4 times real time
    bool paused = false;                 // Space stops and starts it
    bool dragging = false;               // the pointer holds the timeline's knob
};

// One replay file of the list.
struct ReplayRow {
    std::string fileName;  // in the replay folder
    bool readable = false; // read without a fault; the figures below are only then filled
    std::int64_t when = 0; // Unix time of its race
    std::string date;      // "ДД.ММ.ГГГГ чч:мм" of the race (of the file name for a damaged one)
    int mode = Race;       // RaceMode
    int map = GreenValley; // MapId
    bool lanRace = false;  // raced in a room
    std::string text;      // the title, or the text's first words
    int speed = 0;         // characters per minute
    int accuracy = 0;      // percent
};

// The list "Повторы": its rows, read once when it opens.
struct ReplayListState {
    std::vector<ReplayRow> rows; // newest first, damaged files last
    int firstRow = 0;            // the row at the top of the visible ones
    std::string status; // "Повтор повреждён" after a row that could not be read, or what sharing did
    bool statusFailed = true; // the status tells of a fault (drawn red)
};

// Where the list puts its parts in a window.
struct ReplayListLayout {
    Rectangle panel;  // the panel, as panel() draws it
    float headingY;   // the column headings
    float rowsTop;    // the first visible row
    int visibleRows;  // rows that fit above the status line
    float statusY;    // the status line
    Rectangle back;   // "Назад"
    float columns[6]; // left edges of date, mode, map, text; right edges of speed and accuracy
};

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern Replay lastRaceReplay; // the replay of the race last recorded (race.replayReady: this race's)
extern ReplayViewerState replayViewer;
extern ReplayListState replayList;

// ---------------------------------------------------------------------------
// Functions: the replay folder (replay_folder.cpp)
// ---------------------------------------------------------------------------

// Saves a replay into the folder (made when missing) under a new name
// (replayFileName of the race's local time), written like the profile but
// byte for byte, then removes the files the clean-up picks
// (replaysToRemove). False, logged, when it was not written; nothing else
// is disturbed then.
bool saveReplay(const Replay& replay);

// Whether a file of the folder is a replay: its name ends in ".rydr".
bool isReplayFileName(const std::string& name);

// Every .rydr file of the folder as the clean-up weighs it: its race's time
// and map best, time 0 for a file that cannot be read.
std::vector<ReplayListing> listReplayFolder();

// Reads one file of the folder (its name without the folder).
ReplayVerdict loadReplay(const std::string& fileName, Replay& replay);

// Writes bytes into a folder beside the game (made when missing) under a
// new name for the local time of when (replayFileName with the extension),
// written like the profile; a file of that time that holds the very same
// bytes is used again instead. Returns the file's name, "" when it was not
// written (logged).
std::string saveDatedFile(const char* folder, std::int64_t when, const char* extension,
                          const std::string& bytes, FileMode mode);

// At a race's recorded result (recordRaceResult): its replay kept as
// lastRaceReplay and saved; race.replayReady when the replay is one the
// game reads (checkReplay), else it is neither shown nor saved (logged).
void keepRaceReplay();

// ---------------------------------------------------------------------------
// Functions: the viewer (replay_view.cpp, no window needed)
// ---------------------------------------------------------------------------

// Opens the viewer on a replay at the start of its countdown, playing at
// real time; Esc goes back to returnScreen. Returns ReplayViewer.
int openReplayViewer(const Replay& replay, int returnScreen);

// "Повтор" on the results view: the viewer on the race just finished.
int openRaceReplay();

// The replay's race into race and the ghosts aside, and back; the viewer's
// frames run between the two.
void enterReplayRace();
void leaveReplayRace();

// One frame of the viewer's keys and clicks (through the input seam) and of
// the playback, in a window of the given size: Space pauses and resumes, ←
// and → jump 5 s, 1, 2 and 4 set the speed, Tab switches the camera, a press
// on the timeline jumps there (and a drag follows it), Esc goes back. Once
// the results show (after the player's finish), "Смотреть снова", Enter or
// Space starts it again, ← jumps back, "Назад" or Esc goes back. Then the
// race runs on by the frame's time (frameSteps) times the speed, up to the
// end. Returns the screen of the next frame; when it is another,
// closeReplayViewer follows.
int updateReplayViewer(float frameTime, float screenWidth, float screenHeight);

// Moves the playback to race clock ms (within the countdown's start and the
// end), silently: on from where it stands, or back from the start of the
// countdown; it goes on playing from there unless paused.
void seekReplay(std::int64_t ms);

// Makes the map current again that was current when the viewer opened, and
// lets the replay go.
void closeReplayViewer();

// Whether the playback has reached its end (the results show).
bool replayAtEnd();

// The viewer's panel along the bottom, and the timeline bar in it.
Rectangle replayPanelRect(float screenWidth, float screenHeight);
Rectangle replayTimelineBar(float screenWidth, float screenHeight);

// The race clock at a point x of the bar, and the point of a race clock.
std::int64_t timelineMsAt(Rectangle bar, float x, std::int64_t endMs);
float timelineX(Rectangle bar, std::int64_t ms, std::int64_t endMs);

// ---------------------------------------------------------------------------
// Functions: the list (replay_view.cpp, no window needed)
// ---------------------------------------------------------------------------

// "ДД.ММ.ГГГГ чч:мм" of a local time.
std::string replayDateText(const std::tm& local);

// The date of a replay file's name "YYYY-MM-DD_HH-MM-SS_NN…" as above, or
// "—" for a name not of that form.
std::string replayNameDate(const std::string& fileName);

// What a row says of a replay's text: its title, else its first words, at
// most limit characters, cut at a word's end with "…" when it goes on.
std::string replayTextLabel(const Replay& replay, int limit = replayRowTextLimit);
std::string textLabel(const std::string& title, const std::vector<int>& text, int limit);

// The rows of the folder's replays: readable ones newest first (by race
// time, then name), then the damaged ones by name, newest first.
std::vector<ReplayRow> readReplayRows();

// Opens the list, its rows read from the folder once. Returns ReplayList.
int openReplayList();

// The list's parts in a window of the given size.
ReplayListLayout replayListLayout(float screenWidth, float screenHeight);

// The k-th visible row of the list (the hit area of its click).
Rectangle replayRowRect(const ReplayListLayout& layout, int k);

// The first visible row after a wheel move (positive scrolls up), within
// the rows.
int scrolledReplayRow(int firstRow, float wheel, int rowCount, int visibleRows);

// Opens the viewer on row r, read from its file again; a file that cannot
// be read sets the status "Повтор повреждён" and nothing else changes.
// Returns the screen of the next frame.
int openListedReplay(int row);

// "Поделиться" on row r: its replay, read from its file again, shared
// (shareRun), the status line saying so; a file that cannot be read sets
// "Повтор повреждён".
void shareListedReplay(int row);

// The k-th visible row's "Поделиться" (inside the row, at its right end).
Rectangle replayRowShareRect(const ReplayListLayout& layout, int k);

// One frame of the list's wheel, clicks and keys: a click on a row's
// "Поделиться" shares it, elsewhere on a row opens it, "Назад" or Esc goes
// back to the records. Returns the screen of the next frame.
int updateReplayList(float screenWidth, float screenHeight);

// ---------------------------------------------------------------------------
// Screens
// ---------------------------------------------------------------------------

// The viewer: the race of the replay as the race screen draws it, the text
// strip above the viewer's panel with its timeline, the results at the end.
int replayViewerScreen(float dt);
// The list "Повторы".
int replayListScreen();
