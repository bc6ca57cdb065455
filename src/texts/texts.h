// Text library: built-in word lists, paragraphs and fairy tales, the
// generators that make race texts from them and the clean-up of a
// player's own text.
#pragma once

#include <string>
#include <vector>

#include "base/limits.h"

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

extern const char* const englishWords[];
extern const int englishWordCount;
extern const char* const russianWords[];
extern const int russianWordCount;
extern const char* const englishParagraphs[englishParagraphCount];
extern const char* const russianParagraphs[russianParagraphCount];
extern const char* const taleNames[taleCount];
extern const int taleLengths[taleLengthCount];                  // 100, 200, 300, 600, 1000
extern const char* const taleTexts[taleCount][taleLengthCount]; // [tale][length index]

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

// Index of the last paragraph chosen at random, shared by both languages.
extern int lastRandomParagraph;

// ---------------------------------------------------------------------------
// Functions
// ---------------------------------------------------------------------------

// Draws a whole number in min..max, both included (raylib's GetRandomValue
// has this form).
using RandomFn = int (*)(int min, int max);

// Random race text of a mode (RaceMode) in a language (TextLanguage), UTF-8,
// every choice drawn from draw.
std::string generateRaceText(int mode, int language, RandomFn draw);

// One random paragraph; never the same index twice in a row.
std::string randomParagraph(int language, RandomFn draw);

// The same drawn from raylib's generator, as every random choice of the game
// is, so that one seed gives one game (random_texts.cpp).
std::string generateRaceText(int mode, int language);
std::string randomParagraph(int language);

// The tale in one of its five lengths; empty when either index is outside 0..4.
std::string taleText(int tale, int lengthIndex);

// The text of a LAN room for a choice other than RandomText: the tale, the
// room's own text, or a paragraph of the room's language; empty otherwise.
std::string roomText(int choice, int language, int tale, int taleLength, const std::string& customText);

// Whitespace folded to single spaces, controls and surrogates dropped,
// trimmed, at most customTextLimit characters.
std::string normalizeCustomText(const std::string& utf8);
