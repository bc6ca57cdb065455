// Challenges as the player meets them: "Поделиться" puts a race's own run
// on the clipboard as a challenge code and into a .rydrep file; "Принять
// вызов" reads a code from the clipboard or a dropped file and shows what it
// holds; "Принять" races it: a single-player race on the code's map, mode
// and text with the challenger's run as the ghost car, named and in their
// colour, the delta line to it, and the results' line of who won.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "race/challenge.h"
#include "race/ghost.h"
#include "race/race.h"
#include "race/replay.h"
#include "ui/ui.h"

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------

extern const char* const damagedChallengeMessage; // "Код вызова повреждён"
extern const char* const noChallengeMessage; // "В буфере обмена нет кода вызова"
extern const char* const challengeCopiedMessage; // "Код вызова скопирован"

constexpr int challengeTextLabelLimit = 24; // characters of the text's first words in the preview line
constexpr int challengePreviewLines = 4;    // lines of the text the preview shows
constexpr float challengePreviewSize = 22;  // their size

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

// The challenge on the preview screen and in the race that accepted it.
struct ChallengeState {
    Replay run;          // the challenger's own run, as the code held it
    bool loaded = false; // run holds a code read without a fault: "Принять" shows
    GhostRun ghost;      // run as the ghost car replays it
    std::string status;  // the preview's status line: why the last code was not taken
    bool racing = false; // single-player starts race the challenge ("Принять" sets it, the menu clears it)
};

// Who won a challenge race, and by how much.
struct ChallengeOutcome {
    int sign = 0;     // -1 the player was faster, +1 the challenger, 0 level (to a tenth)
    std::string line; // the results' line
};

// Where the preview screen puts its parts.
struct ChallengeScreenLayout {
    Rectangle panel;   // the panel, as panel() draws it
    float lineY;       // "Вызов от …", centred
    float detailsY;    // mode, length, accuracy, time and date, centred
    Rectangle textBox; // the first lines of the text
    float statusY;     // the status line
    Rectangle back;    // "Назад"
    Rectangle accept;  // "Принять" (while a challenge is loaded)
};

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern ChallengeState challenge;

// ---------------------------------------------------------------------------
// Pure rules
// ---------------------------------------------------------------------------

// The challenger's name: the run's racer's, "Соперник" when it is empty.
std::string challengerName(const Replay& run);

// "Вызов от <name>: <speed> зн/мин, <map>, <title or the text's first words>".
std::string challengePreviewLine(const Replay& run);

// "<mode> · <length> зн. · точность <accuracy> % · время <m:ss.s> · <ДД.ММ.ГГГГ>"
// (the date of the race, in local time).
std::string challengeDetailsLine(const Replay& run);

// A run's keys as the ghost replays them: from (0, 0) a point at each key
// that took the cursor on (race time, share of the text typed), thinned to
// maxGhostPoints; its length the text's and its speed the run's.
GhostRun challengeGhostRun(const Replay& run);

// The outcome of a race finished in playerMs against a run that finished in
// challengerMs: "Вызов выигран: <name> отстаёт на 1.4 с", "Вызов проигран:
// <name> быстрее на 0.8 с", or "Ничья: <name> — то же время" when the two
// are the same to a tenth of a second.
ChallengeOutcome challengeOutcome(const std::string& name, std::uint32_t playerMs,
                                  std::uint32_t challengerMs);

// The words of a text in at most maxLines lines no wider than width at size;
// the last one ends in "…" when words are left over.
std::vector<std::string> wrappedLines(const std::string& text, float width, float size, MeasureFn measure,
                                      int maxLines);

// Whether a file's name ends in ".rydrep" (any case).
bool isChallengeFileName(const std::string& path);

// The preview screen's parts in a window of the given size.
ChallengeScreenLayout challengeScreenLayout(float screenWidth, float screenHeight);

// ---------------------------------------------------------------------------
// Sharing
// ---------------------------------------------------------------------------

// Puts the challenge code of a replay's own run on the clipboard and writes
// it, with a line end, into the replay folder as a .rydrep file named like
// a replay (a file of that race with the same code is used again). Returns
// the status line: "Код вызова скопирован · replays/<file>", or what failed;
// failed is set when no code was made.
std::string shareRun(const Replay& replay, bool& failed);

// "Поделиться" on the results: the race's own run (lastRaceReplay) shared,
// the results' status line set.
void shareRaceRun();

// ---------------------------------------------------------------------------
// Accepting
// ---------------------------------------------------------------------------

// "Принять вызов" on the main menu: the preview screen opened anew on the
// clipboard's code. Returns ChallengePreview.
int openChallengePreview();

// A .rydrep file dropped on the main menu: the preview screen opened anew on
// the file's code. Returns ChallengePreview.
int openChallengeFile(const std::string& path);

// A code (pasted, or a file's bytes) taken for the preview: read, it becomes
// the challenge shown; refused, the status says why ("Код вызова повреждён",
// or "В буфере обмена нет кода вызова" for nothing but whitespace) and the
// challenge shown, if any, stays.
void takeChallengeCode(const std::string& code);

// The bytes of a file (at most one past the longest code) taken as a code.
void takeChallengeFile(const std::string& path);

// "Принять": the challenge's map made current and its race started (the
// countdown), single-player starts racing it until the menu. Returns the
// race screen, or the preview's when no challenge is loaded.
int acceptChallenge();

// The challenge's race is left: later starts are the profile's again.
void leaveChallenge();

// One frame of the preview screen's keys, clicks and drops: a dropped file
// or Ctrl+V takes another code, "Принять" or Enter races the challenge,
// "Назад" or Esc goes back to the main menu. Returns the screen of the next frame.
int updateChallengeScreen(float screenWidth, float screenHeight);

// ---------------------------------------------------------------------------
// The challenge's race (race.challenge)
// ---------------------------------------------------------------------------

// After the race's ghost is set up: the challenger's run becomes the ghost,
// with the challenger's name and car colour.
void raceChallengeGhost();

// The outcome of the race just finished against the challenge.
ChallengeOutcome raceChallengeOutcome();

// Whether the finished race is shown as won ("ПОБЕДА!" on its banner and
// results): first place outside Training and, against a challenge, not
// behind the challenger, so "ПОБЕДА!" never stands over "Вызов проигран".
bool raceShownAsWon();

// At the race's recorded result: the outcome, logged.
void noteChallengeOutcome();

// ---------------------------------------------------------------------------
// Screens
// ---------------------------------------------------------------------------

// The preview: what the code holds, "Принять" and "Назад".
int challengeScreen();
