// Settings and profile files and the rank table.
#include "base/profile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <variant>

#include "base/keyvalue.h"
#include "base/system.h"

GameSettings settings;
PlayerProfile profile;
const char* settingsFile = "settings.cfg";
const char* profileFile = "profile.cfg";

const RankTier rankTiers[rankCount] = {
    {0, "Новичок", {170, 175, 185, 255}},    {100, "Любитель", {120, 200, 120, 255}},
    {200, "Таксист", {250, 200, 60, 255}},   {300, "Профи", {90, 170, 250, 255}},
    {400, "Гонщик", {250, 130, 50, 255}},    {500, "Маньяк", {240, 70, 70, 255}},
    {650, "Супермен", {200, 110, 240, 255}}, {800, "Кибергонщик", {60, 230, 230, 255}},
};

int rankIndex(int speed) {
    int index = 0;
    for (int i = 0; i < rankCount; i++)
        if (rankTiers[i].threshold <= speed) index = i;
    return index;
}

int averageSpeed(const PlayerProfile& p) {
    if (!(p.time > 1.0)) return 0;
    double speed = p.chars / p.time * 60.0;
    // NOTE: hand-edited totals can make it huge or NaN; converting those to
    // int would be undefined.
    if (!(speed > 0)) return 0;
    return speed < (double)INT_MAX ? (int)speed : INT_MAX;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

// Appends the formatted text whole, however long it is (a hand-edited
// "chars 1e300" prints as 301 digits).
static void appendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
static void appendFormat(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        size_t start = out.size();
        out.resize(start + (size_t)n + 1);
        std::vsnprintf(&out[start], (size_t)n + 1, format, again);
        out.resize(start + (size_t)n);
    }
    va_end(again);
}

// A value is written as one line: a line break or NUL inside it would end
// the line early and let the rest read as a key of its own.
static std::string oneLine(const std::string& value) {
    std::string line = value;
    for (char& c : line)
        if (c == '\n' || c == '\r' || c == '\0') c = ' ';
    return line;
}

std::string writeSettingsFile(const GameSettings& s) {
    std::string out;
    appendFormat(out, "sound %d\nvolume %f\nfullscreen %d\nshowFps %d\ncamera %d\n", s.sound ? 1 : 0,
                 s.volume, s.fullscreen ? 1 : 0, s.showFps ? 1 : 0, s.camera);
    return out;
}

std::string writeProfileFile(const PlayerProfile& p) {
    std::string out = "name " + oneLine(p.name) + "\n";
    appendFormat(out, "races %d\nwins %d\nbest %d\nchars %.0f\ntime %.2f\n", p.races, p.wins, p.best, p.chars,
                 p.time);
    appendFormat(out, "mode %d\nmap %d\ndiff %d\ncar %d\nen %d\n", p.config.mode, p.config.map,
                 p.config.opponents, p.config.carColor, (int)p.config.language);
    appendFormat(out, "fairy %d\ntextLength %d\n", p.config.tale, p.config.taleLength);
    if (!p.ip.empty()) out += "ip " + oneLine(p.ip) + "\n";
    for (int i = 0; i < mapCount; i++) appendFormat(out, "bestmap %d %d\n", i, p.bestByMap[i]);
    for (int i = 0; i < modeCount; i++) appendFormat(out, "bestmode %d %d\n", i, p.bestByMode[i]);
    for (const RaceHistoryEntry& h : p.history)
        appendFormat(out, "hist %d %d %d %d %d\n", h.speed, h.accuracy, h.place, h.map, h.mode);
    return out;
}

void saveSettings() {
    writeFileAtomically(settingsFile, writeSettingsFile(settings));
}

void saveProfile() {
    writeFileAtomically(profileFile, writeProfileFile(profile));
}

// ---------------------------------------------------------------------------
// Reading: settings.cfg
// ---------------------------------------------------------------------------

// A key of settings.cfg and the field its number sets: a switch is on
// unless the number is 0; a number field is held to lo..hi (a whole one
// truncated), and NaN gives it its default.
struct SettingsKey {
    const char* key;
    std::variant<bool GameSettings::*, float GameSettings::*, int GameSettings::*> field;
    float lo = 0, hi = 0;
};

static const SettingsKey settingsKeys[] = {
    {"sound", &GameSettings::sound},
    {"volume", &GameSettings::volume, 0, 1},
    {"fullscreen", &GameSettings::fullscreen},
    {"showFps", &GameSettings::showFps},
    {"camera", &GameSettings::camera, Behind, cameraModeCount - 1},
};

constexpr size_t settingsWordLimit = 63; // bytes of a key; a longer word goes on as the number

static void setSetting(GameSettings& s, bool GameSettings::*field, const SettingsKey&, float value) {
    s.*field = value != 0;
}

static void setSetting(GameSettings& s, float GameSettings::*field, const SettingsKey& k, float value) {
    s.*field = std::isnan(value) ? GameSettings{}.*field : std::clamp(value, k.lo, k.hi);
}

static void setSetting(GameSettings& s, int GameSettings::*field, const SettingsKey& k, float value) {
    // NOTE: held to the range before the conversion: a number beyond the
    // range of int (1e30) would make it undefined.
    s.*field = std::isnan(value) ? GameSettings{}.*field : (int)std::clamp(value, k.lo, k.hi);
}

GameSettings readSettingsFile(const std::string& bytes, GameSettings s) {
    size_t at = 0;
    std::string_view word;
    float value = 0;
    // NOTE: words and numbers, not lines: a key and its number may stand on
    // lines of their own, or several pairs on one.
    while (nextWord(bytes, at, word, cBlanks, settingsWordLimit) && scanReal(bytes, at, value)) {
        std::string_view key(word.data(), strnlen(word.data(), word.size())); // a C string: it ends at a NUL
        for (const SettingsKey& k : settingsKeys)
            if (key == k.key) std::visit([&](auto field) { setSetting(s, field, k, value); }, k.field);
    }
    return s;
}

void loadSettings() {
    std::string bytes;
    if (readWholeFile(settingsFile, bytes, configFileReadLimit)) settings = readSettingsFile(bytes, settings);
}

// ---------------------------------------------------------------------------
// Reading: profile.cfg
// ---------------------------------------------------------------------------

// A key of profile.cfg and the field its value sets, by the field's type:
// - an int of the profile or its race configuration: a whole number held to lo..hi;
// - a double: a real number, 0 for NaN and the infinities;
// - a string: the first storedTextLimit bytes of the value;
// - the language (unsigned char): 1, English, unless the whole number is 0;
// - a best array: "index value", the value stored when the index is in lo..hi;
// - the history: an entry of five whole numbers appended while there are
//   fewer than historyLimit, its map and mode held to their ranges.
using ProfileField =
    std::variant<int PlayerProfile::*, int RaceConfig::*, double PlayerProfile::*,
                 std::string PlayerProfile::*, unsigned char RaceConfig::*, int (PlayerProfile::*)[mapCount],
                 std::vector<RaceHistoryEntry> PlayerProfile::*>;

struct ProfileKey {
    const char* key;
    ProfileField field;
    int lo = INT_MIN, hi = INT_MAX;
};

static const ProfileKey profileKeys[] = {
    {"name", &PlayerProfile::name},
    {"races", &PlayerProfile::races},
    {"wins", &PlayerProfile::wins},
    {"best", &PlayerProfile::best},
    {"chars", &PlayerProfile::chars},
    {"time", &PlayerProfile::time},
    {"mode", &RaceConfig::mode, 0, modeCount - 1},
    {"map", &RaceConfig::map, 0, mapCount - 1},
    {"diff", &RaceConfig::opponents, 0, levelCount - 1},
    {"car", &RaceConfig::carColor, 0, carColorCount - 1},
    {"en", &RaceConfig::language},
    {"fairy", &RaceConfig::tale, 0, taleCount - 1},
    {"textLength", &RaceConfig::taleLength, 0, taleLengthCount - 1},
    {"ip", &PlayerProfile::ip},
    {"bestmap", &PlayerProfile::bestByMap, 0, mapCount - 1},
    {"bestmode", &PlayerProfile::bestByMode, 0, modeCount - 1},
    {"hist", &PlayerProfile::history},
};

// NOTE: a line of more than 511 bytes, its "\n" counted, goes on as lines
// of 511 bytes each; a NUL byte ends a line, and any line may begin with a
// byte-order mark.
static const LineRules profileLines = {511, true, true};

static void setProfileField(PlayerProfile& p, int PlayerProfile::*field, const ProfileKey& k,
                            const char* value) {
    p.*field = wholeValue(value, k.lo, k.hi);
}

static void setProfileField(PlayerProfile& p, int RaceConfig::*field, const ProfileKey& k,
                            const char* value) {
    p.config.*field = wholeValue(value, k.lo, k.hi);
}

static void setProfileField(PlayerProfile& p, double PlayerProfile::*field, const ProfileKey&,
                            const char* value) {
    p.*field = realValue(value);
}

static void setProfileField(PlayerProfile& p, std::string PlayerProfile::*field, const ProfileKey&,
                            const char* value) {
    p.*field = textValue(value, storedTextLimit);
}

static void setProfileField(PlayerProfile& p, unsigned char RaceConfig::*field, const ProfileKey&,
                            const char* value) {
    p.config.*field = wholeValue(value) != 0 ? English : Russian;
}

static void setProfileField(PlayerProfile& p, int (PlayerProfile::*field)[mapCount], const ProfileKey& k,
                            const char* value) {
    int pair[2];
    if (wholeValues(value, pair, 2) && pair[0] >= k.lo && pair[0] <= k.hi &&
        pair[0] < (int)std::size(p.*field))
        (p.*field)[pair[0]] = pair[1];
}

static void setProfileField(PlayerProfile& p, std::vector<RaceHistoryEntry> PlayerProfile::*field,
                            const ProfileKey&, const char* value) {
    int n[5];
    if (!wholeValues(value, n, 5) || (int)(p.*field).size() >= historyLimit) return;
    (p.*field).push_back(
        {n[0], n[1], n[2], std::clamp(n[3], 0, mapCount - 1), std::clamp(n[4], 0, modeCount - 1)});
}

PlayerProfile readProfileFile(const std::string& bytes, PlayerProfile p) {
    for (std::string& line : textLines(bytes, profileLines)) {
        trimEnd(line, "\r");
        std::string_view key;
        const char* value = nullptr;
        if (!splitKeyValue(line, key, value)) continue;
        for (const ProfileKey& k : profileKeys)
            if (key == k.key) std::visit([&](auto field) { setProfileField(p, field, k, value); }, k.field);
    }
    return p;
}

void loadProfile() {
    std::string bytes;
    if (readWholeFile(profileFile, bytes, configFileReadLimit)) profile = readProfileFile(bytes, profile);
}
