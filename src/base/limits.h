// The game's counts and the names of what they count: race modes, maps,
// text languages, opponent levels, car colours, tales and paragraphs. The
// race, the world, the texts, the profile and the wire all size and check
// by these, so each is defined once. Needs no window and no raylib.
#pragma once

// ---------------------------------------------------------------------------
// Races
// ---------------------------------------------------------------------------

enum RaceMode { Race = 0, Words = 1, Marathon = 2, Training = 3 };
enum OpponentLevel { Easy = 0, Medium = 1, Hard = 2, Champions = 3 };

constexpr int modeCount = 4;

// The modes' names as the screens show them, by RaceMode.
constexpr const char* raceModeNames[modeCount] = {"Гонка", "Слова", "Марафон", "Тренировка"};
constexpr int lanModeCount = 3; // a room races Race, Words or Marathon, never Training
constexpr int levelCount = 4;
constexpr int carColorCount = 9;

// ---------------------------------------------------------------------------
// Maps
// ---------------------------------------------------------------------------

enum MapId { GreenValley = 0, Desert = 1, SnowyMountains = 2, City = 3 };
constexpr int mapCount = 4;

// The maps' names as the screens show them, by MapId.
constexpr const char* mapNames[mapCount] = {"Зелёная долина", "Пустыня", "Снежные горы", "Город"};

// ---------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------

enum TextLanguage { Russian = 0, English = 1 };
constexpr int languageCount = 2;

// What a LAN room races on: a paragraph index (0 or more) or one of these.
enum TextChoice { RandomText = -1, CustomText = -2, TaleText = -3 };

constexpr int taleCount = 5;
constexpr int taleLengthCount = 5;
constexpr int englishParagraphCount = 8;
constexpr int russianParagraphCount = 20;
constexpr int customTextLimit = 4096; // characters of a player's own text

// Paragraphs of a text language: 8 English, 20 Russian.
constexpr int paragraphCount(int language) {
    return language == English ? englishParagraphCount : russianParagraphCount;
}
