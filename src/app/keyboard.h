// Keyboard screen logic: the two layouts drawn as keyboards, each key's
// totals from the key statistics, its colour, the weakest keys, the screen's
// layout and choices, and the weak-key training text.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "raylib.h"
#include "race/keystats.h"

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

// One key of a drawn keyboard, placed in key widths.
struct KeyCell {
    int lower;   // code point typed without Shift
    int upper;   // code point typed with Shift (the same as lower for the space bar)
    int row;     // 0 (digits) .. 4 (space bar)
    float x;     // left edge, in key widths from the keyboard's left
    float width; // in key widths
};

// How a key is coloured.
enum KeyShade { KeyGrey = 0, KeyGreen = 1, KeyYellow = 2, KeyRed = 3 };

// Where the keyboard screen puts everything.
struct KeyboardScreenLayout {
    Rectangle panel;             // the whole screen's panel
    Rectangle languageSwitch[2]; // "Русская" and "English" halves of the switch
    Rectangle keyboard;          // the keys, 13 key widths by 5 rows
    float keyUnit;               // one key width (and row pitch) in pixels
    Rectangle weakList;          // "Слабые клавиши"
    Rectangle chart;             // "Скорость по гонкам"
    Rectangle train;             // "Тренировать слабые клавиши"
    Rectangle back;              // "Назад"
};

// What the player did on the keyboard screen this frame.
enum KeyboardChoice {
    KeyboardNoChoice = 0,
    KeyboardShowRussian,
    KeyboardShowEnglish,
    KeyboardTrain,
    KeyboardBack
};

struct KeyboardView {
    int language = 0; // TextLanguage of the keyboard shown
};

constexpr int keyboardColumns = 13;      // key widths of the widest row
constexpr int keyboardRows = 5;          // four rows of characters and the space bar
constexpr int weakKeyCount = 5;          // keys in the weakest-keys list
constexpr long long weakKeyPresses = 20; // fewer presses leave a key grey and off the list
constexpr int weakTextLength = 300;      // a weak-key text has 300 .. 320 code points
constexpr int weakTextSlack = 20;
constexpr int shortWordLength = 4; // a word this long or shorter trains a weak space bar

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern KeyboardView keyboardView;

// ---------------------------------------------------------------------------
// Keys and their statistics
// ---------------------------------------------------------------------------

// The keys of ЙЦУКЕН (Russian, ё left of 1) or QWERTY (English), row by
// row from the digits down, then the space bar.
const std::vector<KeyCell>& keyboardLayout(int language);

// The key's caption: the capital of a letter, else the unshifted character;
// "пробел" for the space bar.
std::string keyLabel(const KeyCell& key);

// The totals of both characters of a key.
KeyStat keyTotals(const KeyCell& key, const std::map<int, KeyStat>& stats);

// misses / (presses + misses); 0 for a key never due.
double keyErrorRate(const KeyStat& s);

// Grey below 20 presses, else green below 3 % errors, yellow below 8 %, red.
KeyShade keyShade(const KeyStat& s);

// Percent of correct presses, rounded down (a key with a miss never shows
// 100); -1 for a key never due.
int keyAccuracy(const KeyStat& s);

// Mean key time in ms, rounded; -1 when no press was timed.
int keyMeanMs(const KeyStat& s);

// "нажатий N, ошибок M, в среднем T мс" (a dash for T when nothing was timed).
std::string keyHoverText(const KeyStat& s);

// Indices into keys of at most five weakest keys: those with at least 20
// presses and at least one miss, highest error rate first, an equal rate to
// the slower mean; an equal mean keeps the layout's order. A key without a
// miss is never weak, so the list may be shorter than five or empty.
std::vector<int> weakestKeys(const std::vector<KeyCell>& keys, const std::map<int, KeyStat>& stats);

// The two lines the weakest-keys list shows when it lists no key: no key
// has 20 presses yet, or the keys that have them have no errors. Empty when
// there are weak keys.
std::vector<std::string> weakListNote(const std::vector<KeyCell>& keys, const std::map<int, KeyStat>& stats);

// Both characters of every weakest key of a layout.
std::vector<int> weakKeyCodepoints(int language, const std::map<int, KeyStat>& stats);

// ---------------------------------------------------------------------------
// Weak-key training
// ---------------------------------------------------------------------------

// A text of 300 .. 320 code points made of words drawn (GetRandomValue)
// from every word list, paragraph and tale of the language, words that hold
// one of the given code points drawn far more often. A weak space bar (a
// space among them) favours short words, which bring a space every few
// keys. Never the same word twice in a row.
std::string weakKeyText(int language, const std::vector<int>& weakCodepoints);

// Starts a Training race on a weak-key text in the language shown, leaving
// the profile's race configuration as it is; "Ещё раз" draws a new one.
// Returns the screen to switch to.
int startWeakKeyTraining();

// ---------------------------------------------------------------------------
// The screen
// ---------------------------------------------------------------------------

// Opens the keyboard screen showing the layout of the configured language;
// returns that screen.
int openKeyboardScreen();

KeyboardScreenLayout keyboardScreenLayout(float screenWidth, float screenHeight);

// A key's rectangle on the screen.
Rectangle keyRect(const KeyboardScreenLayout& layout, const KeyCell& key);

// Index of the key under the pointer, or -1.
int keyUnderPointer(const KeyboardScreenLayout& layout, const std::vector<KeyCell>& keys);

// The click or key of this frame (Esc is "Назад"); buttons click.
int keyboardChoice(const KeyboardScreenLayout& layout);

// Acts on a choice: the language shown, the training race, back to the
// records; returns the screen of the next frame.
int applyKeyboardChoice(int choice);
