// Result cards: a finished race as a picture of 1200x630 pixels to keep or
// post (cards/ beside the game), with the player's name, the race's date,
// mode, map, text, figures, speed chart and weakest keys, and the one-line
// summary that goes on the clipboard beside it. The figures and the layout
// need no window; the picture is painted by the drawing side (card_draw.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "race/keystats.h"
#include "race/race.h"
#include "raylib.h"

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------

constexpr int resultCardWidth = 1200; // a card's pixels, whatever the window and the display scale
constexpr int resultCardHeight = 630;
constexpr int cardKeysShown = 5;       // weakest keys a card lists
constexpr int cardTextLabelLimit = 24; // characters of a text's first words where it has no title
extern const char* const cardFolder;   // "cards", beside the game

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

// A key the race found weak: wrong keys typed where it was due, and its mean key time.
struct CardKey {
    int codepoint = 0; // the key that was due, case kept
    int misses = 0;    // wrong keys typed where it was due
    int meanMs = -1;   // mean key time, -1 with fewer than slowKeyMinimum timed presses
};

// What a card shows, gathered from the race when it is made.
struct ResultCardFacts {
    std::string name;                 // the player's
    std::string dateTime;             // "ДД.ММ.ГГГГ чч:мм" of the race, local time
    std::string date;                 // "ДД.ММ.ГГГГ"
    int mode = Race;                  // RaceMode
    int map = GreenValley;            // MapId
    bool lanRace = false;             // raced in a room
    std::string text;                 // the title, else the text's first words
    int length = 0;                   // characters of the text
    int speed = 0;                    // characters per minute
    int accuracy = 0;                 // percent
    int errors = 0;                   // wrong keys
    std::string time;                 // "m:ss.s"
    int place = 0;                    // 1.., 0 in Training
    int racers = 1;                   // cars in the standings
    int bestStreak = 0;               // the longest run without a wrong key
    std::vector<float> chart;         // speed once a second, then the final speed
    std::vector<CardKey> weakestKeys; // at most cardKeysShown, weakest first
    Color car = {0, 0, 0, 255};       // the player's car colour
};

// Where a card puts its parts, in its own pixels.
struct ResultCardLayout {
    Rectangle header;     // the band with the game's name, the date and the race
    Vector2 name;         // the player's name, top left
    Vector2 text;         // the text's title and length under it
    Rectangle figures[4]; // speed, accuracy, time, place (best streak in Training)
    Rectangle chart;      // the speed chart
    Rectangle keys;       // the weakest keys
};

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

// Paints a card and returns its PNG file's bytes ("" when it could not);
// set by the drawing side once the window is open, null without one.
extern std::string (*resultCardPainter)(const ResultCardFacts& facts);

// ---------------------------------------------------------------------------
// Pure rules
// ---------------------------------------------------------------------------

// The race's weakest keys: those with wrong keys first (most first, then the
// slower), then the slowest of the others by mean key time (at least
// slowKeyMinimum timed presses); ties to the lower code point. At most count.
std::vector<CardKey> weakestKeys(const RaceKeyRecord& record, const std::vector<int>& text,
                                 int count = cardKeysShown);

// The facts of a finished race session at Unix time when.
ResultCardFacts resultCardFacts(const RaceSession& session, std::int64_t when);

// "Rydval · <map> · <text>, <length> зн. · <speed> зн/мин · <accuracy> % ·
// <place>-е место · <ДД.ММ.ГГГГ>"; "тренировка" in the place's stead in
// Training.
std::string resultSummaryLine(const ResultCardFacts& facts);

// The figure of a place tile: "1-е", or the best streak in Training.
std::string cardPlaceText(const ResultCardFacts& facts);

ResultCardLayout resultCardLayout();

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

// "Карточка" on the results: the card of the race painted, written into
// cards/ (made when missing) under a name of the race's date and time
// (saveDatedFile, ".png"), and the summary line put on the clipboard; the
// results' status line names the file, or says what failed.
void writeResultCard();

// ---------------------------------------------------------------------------
// Drawing (card_draw.cpp, with a window)
// ---------------------------------------------------------------------------

// The card as an image of resultCardWidth x resultCardHeight, painted into a
// texture at one pixel per pixel with the game's fonts (the caller unloads it).
Image renderResultCard(const ResultCardFacts& facts);

// The card's PNG bytes, "" when it could not be painted: the painter.
std::string paintResultCardPng(const ResultCardFacts& facts);
