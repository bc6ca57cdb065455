// Race screen logic that needs no window: the text strip layout and the
// numbers the head-up display and the results view show.
#include "race/race_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/utf8.h"
#include "race/race.h"
#include "raylib.h"
#include "texts/texts.h"
#include "ui/ui.h"
#include "world/track.h"

// A greedy single pass: glyphs[k] and utf8[k] describe text[k], so an index into the text, such as
// the cursor, works in all three.
void layoutStrip(const std::vector<int>& text, float lineWidth, MeasureFn measure,
                 std::vector<StripGlyph>& glyphs, std::vector<std::string>& utf8) {
    size_t n = text.size();
    glyphs.resize(n);
    utf8.resize(n);
    for (size_t k = 0; k < n; k++) utf8[k] = codepointsToUtf8({text[k]});
    float x = 0;
    int line = 0;
    std::string word;
    for (size_t k = 0; k < n; k++) {
        bool wordStart = k == 0 || text[k - 1] == ' ';
        // At a word's first letter the whole word is measured ahead and moved down if it doesn't
        // fit. With x at 0 the test is skipped, since a new line would gain no room and leave an
        // empty one.
        if (wordStart && x > 0 && text[k] != ' ') {
            word.clear();
            for (size_t j = k; j < n && text[j] != ' '; j++) word += utf8[j];
            if (x + measure(word.c_str(), stripTextSize) > lineWidth) {
                line++;
                x = 0;
            }
        }
        float c = text[k] == ' ' ? stripSpaceWidth : measure(utf8[k].c_str(), stripTextSize);
        // Breaks words longer than a line, and moves spaces too: at width 100 and x 95, a 9 wide
        // space starts the next line. Requiring x > 0 lets a character wider than the line still
        // be placed.
        if (x > 0 && x + c > lineWidth) {
            line++;
            x = 0;
        }
        glyphs[k] = {x, line, c};
        x += c;
    }
}

int firstVisibleLine(const std::vector<StripGlyph>& glyphs, int cursor) {
    if (glyphs.empty()) return 0;
    // A cursor past the last character is held on the last glyph, so the index stays valid.
    int k = cursor < (int)glyphs.size() - 1 ? cursor : (int)glyphs.size() - 1;
    if (k < 0) k = 0;
    int current = glyphs[k].line;
    return current > 1 ? current - 1 : 0;
}

std::string formatRaceTime(float seconds) {
    if (seconds < 0) seconds = 0;
    // NOTE: rounded to tenths first, so 59.96 s reads 1:00.0 and never 0:60.0.
    long tenths = std::lround(seconds * 10.0f);
    char buffer[32];
    // The seconds are padded to four characters: 65.3 s is 653 tenths, giving 1 and 5.3, shown as
    // 1:05.3.
    std::snprintf(buffer, sizeof buffer, "%ld:%04.1f", tenths / 600, (tenths % 600) / 10.0);
    return buffer;
}

float runShare(float distance, int laps, float lapLength) {
    // Measured from the front row, so a car still behind that point gets a negative share, clamped
    // to 0.
    float share = (distance - frontRowDistance) / runLength(laps, lapLength);
    return share < 0 ? 0 : (share > 1 ? 1 : share);
}

int chartScale(const std::vector<float>& samples) {
    float largest = 0;
    for (float s : samples)
        if (s > largest) largest = s;
    // 100 stays 100 while 101 becomes 200; no samples leave 0, which the minimum raises to 100.
    int scale = (int)std::ceil(largest / 100.0f) * 100;
    return scale < 100 ? 100 : scale;
}

Color resultAccuracyColor(int accuracy) {
    return accuracy >= 97 ? Color{150, 255, 160, 255} : Color{255, 200, 140, 255};
}

float standingsRowHeight(int racers) {
    return racers > 5 ? 29.0f : 38.0f;
}

int displayedLap(float distance, int laps, float lapLength) {
    int lap = (int)std::floor((distance - frontRowDistance) / lapLength) + 1;
    if (lap < 1) lap = 1;
    // Completing the last lap would count one too many: 3000 past the front row on 1000 long laps
    // gives 4, held at 3 of 3.
    return lap < laps ? lap : laps;
}

bool resultsShowing() {
    return race.phase == Finished && race.elapsed - race.finishedAt > resultsDelay;
}

SetupScreenLayout setupScreenLayout(float screenWidth, float screenHeight) {
    SetupScreenLayout l;
    l.panel = panelRect(820, 640, screenWidth, screenHeight);
    l.k = panelSqueeze(640, l.panel);
    float x = l.panel.x + 40, w = l.panel.width - 80, y0 = l.panel.y + 86 * l.k;
    // Only the spacing shrinks with k, not the 44 height, so the 8 px gaps at k = 1 close first.
    for (int i = 0; i < 6; i++) l.rows[i] = {x, y0 + 52.0f * l.k * i, w, 44};
    float top = y0 + 312 * l.k;
    l.carRow = {x, top, w, 64};
    // Nine places share the right 58 % of the row; a tenth swatch would run past its edge.
    float pitch = (0.58f * w - 10) / 9;
    for (int i = 0; i < carColorCount; i++)
        l.swatches[i] = {x + 0.42f * w + i * pitch + 4, top + 14, pitch - 8, 36};
    l.description = {x, y0 + 390 * l.k, w, 76};
    float by = l.panel.y + l.panel.height - 80;
    l.back = {x, by, 220, 58};
    l.start = {x + w - 300, by, 300, 58};
    return l;
}

TextStripLayout textStripLayout(float screenWidth, float screenHeight) {
    float S = std::min(1180.0f, screenWidth - 32);
    float x = (screenWidth - S) / 2, top = screenHeight - 166;
    return {{x, top, S, 150}, {x + 18, top + 12}, 40};
}

Rectangle ghostLineRect(bool training) {
    return {16, training ? 168.0f : 224.0f, 250, 24};
}

Rectangle standingsPanelRect(float screenWidth, int racers) {
    // Zero width is the signal for no panel, which standingsBarRect checks before placing a bar.
    if (screenWidth - 534 <= 200) return {screenWidth / 2, 16, 0, 0};
    float width = std::min(screenWidth - 534, 460.0f);
    return {(screenWidth - width) / 2, 16, width, 32.0f * racers + 16};
}

Rectangle standingsBarRect(float screenWidth, int row) {
    // Only x and width are used here and neither depends on the racer count, so row + 1 serves.
    Rectangle panel = standingsPanelRect(screenWidth, row + 1);
    if (panel.width <= 0) return {panel.x, 16, 0, 0};
    return {panel.x + 150, 26 + 32.0f * row + 6, panel.width - 220, 12};
}

Rectangle observerRowRect(int row) {
    return {16, 132 + 31.0f * row, 400, 28};
}

Vector2 observerRowDot(int row) {
    Rectangle box = observerRowRect(row);
    return {box.x + 16, box.y + 14};
}

FinishBannerLayout finishBannerLayout(float screenWidth, float screenHeight) {
    // The second line starts 96 below the title's top, 16 clear of its 80 px: at height 720, 216
    // and 312.
    return {screenWidth / 2, 0.3f * screenHeight, 0.3f * screenHeight + 96};
}
