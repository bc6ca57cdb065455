// Race screen: the head-up display, the text strip, the observer display,
// the pause menu and the results view drawn over the 3D race.
#pragma once

#include <string>
#include <vector>

#include "base/profile.h"
#include "race/race.h"
#include "ui/ui.h"

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

// Where one character of the race text stands in the strip.
struct StripGlyph {
    float x;     // offset from the strip's left text edge
    int line;    // line number from the top of the whole text
    float width; // drawn width; 9 for a space
};

constexpr float stripTextSize = 30;
constexpr float stripSpaceWidth = 9;
constexpr int stripVisibleLines = 3;
constexpr float reviewLineHeight = 60; // a line of the review's text with the wrong keys beneath
constexpr float reviewScrollStep = reviewLineHeight; // one wheel step scrolls one line

// ---------------------------------------------------------------------------
// Logic (no window needed)
// ---------------------------------------------------------------------------

// Lays the whole text out in lines of at most lineWidth: words wrap whole,
// and a word longer than a line breaks between characters. Fills one
// record and the UTF-8 form of every character.
void layoutStrip(const std::vector<int>& text, float lineWidth, MeasureFn measure,
                 std::vector<StripGlyph>& glyphs, std::vector<std::string>& utf8);

// First of the three visible lines: the cursor's line is normally the middle one.
int firstVisibleLine(const std::vector<StripGlyph>& glyphs, int cursor);

// "m:ss.s" race time.
std::string formatRaceTime(float seconds);

// Share of the run of a car other than the player's, 0..1.
float runShare(float distance, int laps, float lapLength);

// Largest speed-chart value: the largest sample, at least 100, rounded up to 100.
int chartScale(const std::vector<float>& samples);

// Colour of an accuracy figure: green from 97 % up, else orange.
Color resultAccuracyColor(int accuracy);

// Row height of the results standings: 38 px up to five racers, else 29.
float standingsRowHeight(int racers);

// Lap shown by the lap counter: 1..laps.
int displayedLap(float distance, int laps, float lapLength);

// Whether the results view replaces the head-up display this frame.
bool resultsShowing();

// ---------------------------------------------------------------------------
// New-race setup (setup_model.cpp, no window needed)
// ---------------------------------------------------------------------------

// The rows of the screen and their cycling rules. With an own text in play
// the tale-length row is the text's length row and the tale row its file row.
enum SetupRow { SetupMode, SetupMap, SetupOpponents, SetupLanguage, SetupTaleLength, SetupTale };

constexpr const char* ownTextsLabel = "Мои тексты"; // the language row's value for the texts/ folder

// Applies a selector step (-1 or +1) to the configuration and clears the
// drop status; the map row also makes the new map current. The language row
// toggles Russian and English, or, where own texts are offered, steps round
// Russian, English, "Мои тексты".
void applySetupStep(RaceConfig& config, int row, int step);

// The language row's value: "Русский", "Английский" or "Мои тексты".
const char* setupLanguageText(const RaceConfig& config);

// The tale rows are shown for Russian texts outside Words mode, unless an
// own text is in play.
bool taleRowsShown(const RaceConfig& config);

// The length and file rows of an own text are shown instead.
bool ownTextRowsShown(const RaceConfig& config);

// The setup screen opens: the texts/ folder is read again, so a file the
// player added while the game ran shows, and the drop status is cleared.
void openRaceSetup();

// "Назад" or Esc: the profile and the own-text choice are saved (the start
// saves them in launchRace).
void leaveRaceSetup();

// Files dropped on the setup screen: each readable .txt file is copied into
// texts/ (made when missing) and the first of them chosen, in Race mode when
// the mode was Words; a file that cannot be taken sets the one-line status
// and changes nothing else.
void dropOnSetup(RaceConfig& config, const std::vector<std::string>& paths);

// Label colour of a car colour: light grey for a colour too dark to read.
Color carLabelColor(Color color);

// Where the setup panel puts its rows, the car colour swatches and the two
// buttons. When the window is too short for the whole panel, the rows close
// up by k, so that the description stays clear of the buttons.
struct SetupScreenLayout {
    Rectangle panel;
    float k;                           // panelSqueeze of the panel: 1 at its full height
    Rectangle rows[6];                 // SetupRow order: 44 high, 52 k apart
    Rectangle carRow;                  // "Машина" with its swatches
    Rectangle swatches[carColorCount]; // one per car colour, in palette order
    Rectangle description;             // the mode's description and the map record
    Rectangle back;                    // "Назад"
    Rectangle start;                   // "СТАРТ  (Enter)"
};
SetupScreenLayout setupScreenLayout(float screenWidth, float screenHeight);

// The head-up display's text strip along the bottom: 1180 wide or the
// window less 16 px on each side.
struct TextStripLayout {
    Rectangle panel; // the light strip, 150 high
    Vector2 origin;  // top left of the first visible line's first character
    float lineStep;  // from one visible line to the next
};
TextStripLayout textStripLayout(float screenWidth, float screenHeight);

// The line with the gap to the ghost of the record, under the help line.
Rectangle ghostLineRect(bool training);

// The head-up display's standings at the top centre, one row per racer: the
// panel for so many racers (0 wide when the window is too narrow for it),
// and row k's progress bar, the car's colour over grey.
Rectangle standingsPanelRect(float screenWidth, int racers);
Rectangle standingsBarRect(float screenWidth, int row);

// An observer's list of the racers on the left, row k (a click watches its
// car), and the centre of the row's car dot.
Rectangle observerRowRect(int row);
Vector2 observerRowDot(int row);

// The finish banner: "ПОБЕДА!" or "ФИНИШ!" and, after a beaten record,
// "Рекорд побит!" under it, both centred.
struct FinishBannerLayout {
    float centerX; // both lines are centred on it
    float titleY;  // top of the title, 80 px
    float recordY; // top of "Рекорд побит!", 36 px
};
FinishBannerLayout finishBannerLayout(float screenWidth, float screenHeight);

// ---------------------------------------------------------------------------
// Input of the race screen (race_input.cpp, no window needed)
// ---------------------------------------------------------------------------

// One frame of the race screen's keys and of the race under them. Esc opens
// the pause (never once the race is finished) and drops the typed
// characters; Tab cycles the camera; then the race runs: a paused
// single-player race stands still, a paused LAN race runs on. Returns
// whether this frame's Esc opened the pause (that Esc must not close it).
bool updateRaceScreen(float dt);

// One frame of frameTime seconds of real time: the race and the follow
// camera on followedRacer() step through it (frameSteps), and the keys typed
// during the frame are read in its last step, before the frame is drawn.
void runRaceFrame(float frameTime);

// What the pause menu, the results view or the mistakes review chose this frame.
enum RaceScreenChoice {
    NoChoice,
    ResumeChoice,
    RestartChoice,
    SettingsChoice,
    MenuChoice,
    OpenReviewChoice,
    CloseReviewChoice,
    OpenReplayChoice,
    ShareChoice,
    CardChoice
};

// The pause menu's panel and its buttons "Продолжить", "Заново", "Настройки"
// and "В меню", in a window of the given size.
struct PauseMenuLayout {
    Rectangle panel;      // the panel, as panel() draws it
    Rectangle buttons[4]; // in the order above
};
PauseMenuLayout pauseMenuLayout(float screenWidth, float screenHeight);

// The first pause button pressed (with its click), else Esc as "Продолжить"
// unless this frame's Esc opened the pause; NoChoice otherwise.
int pauseMenuChoice(const PauseMenuLayout& layout, bool openedThisFrame);

// The results view's buttons "Ещё раз" ("В комнату" in a room), "В меню"
// and "Разбор ошибок" between them; the review's "Назад" takes the place of
// the last. Above them a second row of three places of the same columns,
// lower buttons: "Повтор" on the left, "Поделиться" in the centre (both
// shown when the race's replay is kept) and "Карточка" on the right.
struct ResultsButtons {
    Rectangle again;  // bottom left of the results panel
    Rectangle menu;   // bottom right
    Rectangle review; // bottom centre, 24 px from either
    Rectangle replay; // second row, left: "Повтор"
    Rectangle share;  // second row, centre: "Поделиться"
    Rectangle card;   // second row, right: "Карточка"
};
constexpr float resultsRowHeight = 44; // the second row's buttons
constexpr float resultsRowGap = 8;     // between the second row and the bottom one
ResultsButtons resultsButtons(float screenWidth, float screenHeight);

// Where the results view puts its blocks between the cards and the buttons:
// the line of a challenge's outcome, the final standings and the speed
// chart. The chart goes under the standings when it keeps at least
// resultsChartMinimum there; else it stands beside them, on the right, the
// full height of the room, and the standings' rows close up to fit it (a
// full room's nine racers at 1024x640).
constexpr float resultsChartMinimum = 120; // least height of a chart under the standings
constexpr float resultsCardsHeight = 92;   // the four cards
constexpr float challengeLineHeight = 34;  // the challenge's outcome, under the cards
struct ResultsBodyLayout {
    Rectangle panel;     // the results panel, as panel() draws it
    float cardsTop;      // top of the four cards
    Rectangle challenge; // the challenge's outcome; 0 high outside a challenge race
    Rectangle standings; // the standings' rows; 0 high without them (Training)
    float rowHeight;     // from one standings row to the next
    bool beside;         // the chart stands beside the standings (narrower rows)
    Rectangle chart;     // the speed chart
    Vector2 status;      // right end of the status line, on the hint line at the bottom
};

// The body of the results panel in a window for racers in the standings
// (0 for none), with or without the challenge's line, down to blocksBottom
// (resultsBlocksBottom, or lower where no second row of buttons stands).
ResultsBodyLayout resultsBodyLayout(float screenWidth, float screenHeight, int racers, bool challengeLine,
                                    float blocksBottom);

// The centre of the car dot of the final standings' row k.
Vector2 standingsDotCenter(const ResultsBodyLayout& l, int row);

// The mistakes review on the results panel: the race text in a box of
// whole lines, and the two lists under it.
struct ReviewLayout {
    Rectangle panel;
    Rectangle text;  // the scrolled text box
    Vector2 origin;  // top left of the text's first character before scrolling
    float listsTop;  // the headings of the two lists
    float listWidth; // the width of each list
};
ReviewLayout reviewLayout(float screenWidth, float screenHeight);

// The y at which the results' blocks end in their panel: the speed chart
// fills the room down to it, and both rows of buttons stand below.
float resultsBlocksBottom(Rectangle panel);

// The results view's choice: "Ещё раз" or Enter restarts, else "В меню" or
// Esc goes to the menu, else "Разбор ошибок" opens the review, else
// "Повтор" or "Поделиться" (shown when the race's replay is kept) opens the
// replay viewer or shares the run, else "Карточка" writes the result card;
// each button clicks when pressed.
int resultsChoice(const ResultsButtons& buttons);

// The review's choice: "Назад" (at buttons.review) or Esc closes it; Enter
// does nothing.
int reviewChoice(const ResultsButtons& buttons);

// This frame's choice on the results panel: the review's while it is open,
// else the results view's, so a key pressed in the frame reaches only one of them.
int resultsPanelChoice(float screenWidth, float screenHeight);

// Carries a choice out and returns the screen of the next frame: Resume
// closes the pause, Restart launches the race again, Settings opens the
// settings over the paused race, Menu leaves the race for the main menu (the
// shell leaves any room with it), OpenReview and CloseReview open the
// mistakes review at its top and close it, OpenReplay opens the viewer on
// the race, Share puts the race's challenge code on the clipboard and in a
// file, Card writes the result card (both say so in the status line); the
// race screen stays but for Restart, Settings, Menu and OpenReplay.
int applyRaceScreenChoice(int choice);

// The review's scroll after a wheel move of wheel steps (positive scrolls
// up), kept within 0..content - view.
float scrolledReview(float scroll, float wheel, float contentHeight, float viewHeight);

// ---------------------------------------------------------------------------
// Screens
// ---------------------------------------------------------------------------

// One frame of the race screen; returns the screen of the next frame.
int raceScreen(float dt);
// The results view with its buttons; returns the screen of the next frame.
int drawResults();
// The player's head-up display over the race: panel, standings, minimap,
// lap counter, text strip, hint and banners.
void drawPlayerDisplay();
// "ПОБЕДА!" or "ФИНИШ!" over the race in the first moments after the finish.
void drawFinishBanner();
// The results view's darkening and panel with its title, cards, the
// challenge's line, standings and the speed chart down to blocksBottom;
// returns the layout it drew with.
ResultsBodyLayout drawResultsBody(float blocksBottom);
// The speed chart of samples (once a second, then the final speed) in a box.
void drawSpeedChart(const std::vector<float>& samples, Rectangle box);
int setupScreen();
