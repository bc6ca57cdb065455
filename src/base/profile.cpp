// Settings and profile files and the rank table.
#include "base/profile.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

static int clampInt(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// atoi, but a number beyond the range of int reads as its nearest end
// instead of being undefined.
static int readInt(const char* text) {
    long long v = std::strtoll(text, nullptr, 10);
    return v < INT_MIN ? INT_MIN : (v > INT_MAX ? INT_MAX : (int)v);
}

// atof, but NaN and the infinities read as 0.
static double readReal(const char* text) {
    double v = std::atof(text);
    return std::isfinite(v) ? v : 0.0;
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

void saveSettings() {
    std::string out;
    appendFormat(out, "sound %d\nvolume %f\nfullscreen %d\nshowFps %d\ncamera %d\n", settings.sound ? 1 : 0,
                 settings.volume, settings.fullscreen ? 1 : 0, settings.showFps ? 1 : 0, settings.camera);
    writeFileAtomically(settingsFile, out);
}

void saveProfile() {
    const PlayerProfile& p = profile;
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
    writeFileAtomically(profileFile, out);
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

void loadSettings() {
    // NOTE: binary on every system: Windows' text mode would end the file at
    // a Ctrl-Z byte. The token reader skips "\r" as blank space.
    FILE* f = openFile(settingsFile, "rb");
    if (!f) return;
    char key[64];
    float value;
    // NOTE: token-based; reading stops at the first pair that is not a word
    // followed by a number, and the pairs before it stay applied.
    while (std::fscanf(f, "%63s %f", key, &value) == 2) {
        if (std::strcmp(key, "sound") == 0)
            settings.sound = value != 0;
        else if (std::strcmp(key, "volume") == 0)
            settings.volume = std::isnan(value) ? GameSettings{}.volume : std::clamp(value, 0.0f, 1.0f);
        else if (std::strcmp(key, "fullscreen") == 0)
            settings.fullscreen = value != 0;
        else if (std::strcmp(key, "showFps") == 0)
            settings.showFps = value != 0;
        else if (std::strcmp(key, "camera") == 0)
            // NOTE: compared before any conversion: a value beyond the range
            // of int (1e30) would make the conversion undefined.
            settings.camera = value >= 2 ? Hood : (value >= 1 ? Top : Behind);
    }
    std::fclose(f);
}

static void applyProfileLine(PlayerProfile& p, const char* key, const char* value) {
    RaceConfig& c = p.config;
    auto is = [key](const char* k) { return std::strcmp(key, k) == 0; };
    if (is("name"))
        p.name = std::string(value, strnlen(value, storedTextLimit));
    else if (is("races"))
        p.races = readInt(value);
    else if (is("wins"))
        p.wins = readInt(value);
    else if (is("best"))
        p.best = readInt(value);
    else if (is("chars"))
        p.chars = readReal(value);
    else if (is("time"))
        p.time = readReal(value);
    else if (is("mode"))
        c.mode = clampInt(readInt(value), 0, modeCount - 1);
    else if (is("map"))
        c.map = clampInt(readInt(value), 0, mapCount - 1);
    else if (is("diff"))
        c.opponents = clampInt(readInt(value), 0, levelCount - 1);
    else if (is("car"))
        c.carColor = clampInt(readInt(value), 0, carColorCount - 1);
    else if (is("en"))
        c.language = readInt(value) != 0 ? English : Russian;
    else if (is("fairy"))
        c.tale = clampInt(readInt(value), 0, taleCount - 1);
    else if (is("textLength"))
        c.taleLength = clampInt(readInt(value), 0, taleLengthCount - 1);
    else if (is("ip"))
        p.ip = std::string(value, strnlen(value, storedTextLimit));
    else if (is("bestmap") || is("bestmode")) {
        int index, best;
        if (std::sscanf(value, "%d %d", &index, &best) == 2 && index >= 0 && index <= 3)
            (is("bestmap") ? p.bestByMap : p.bestByMode)[index] = best;
    } else if (is("hist")) {
        RaceHistoryEntry h;
        if (std::sscanf(value, "%d %d %d %d %d", &h.speed, &h.accuracy, &h.place, &h.map, &h.mode) == 5 &&
            (int)p.history.size() < historyLimit) {
            h.map = clampInt(h.map, 0, mapCount - 1);
            h.mode = clampInt(h.mode, 0, modeCount - 1);
            p.history.push_back(h);
        }
    }
}

void loadProfile() {
    // NOTE: binary on every system, as for the settings; "\r" is dropped below.
    FILE* f = openFile(profileFile, "rb");
    if (!f) return;
    char line[512];
    // NOTE: a line longer than 511 bytes arrives in 511-byte pieces, each
    // read as a line of its own.
    while (std::fgets(line, sizeof line, f)) {
        char* text = line;
        if ((unsigned char)text[0] == 0xEF && (unsigned char)text[1] == 0xBB &&
            (unsigned char)text[2] == 0xBF)
            text += 3;
        size_t n = std::strlen(text);
        while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = '\0';
        char* space = std::strchr(text, ' ');
        if (!space) continue;
        *space = '\0';
        applyProfileLine(profile, text, space + 1);
    }
    std::fclose(f);
}
