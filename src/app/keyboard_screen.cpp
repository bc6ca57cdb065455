// Keyboard screen: the keys coloured by their error rate, the weakest keys,
// the speed of the recent races and the weak-key training button.
#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/keyboard.h"
#include "base/input.h"
#include "base/profile.h"
#include "race/race_view.h"
#include "ui/ui.h"
#include "world/world.h"

// Draws the keyboard screen and handles its input, one frame per call of keyboardScreen. That
// function computes one layout and hands it to the click test and the drawing helpers, so what is
// drawn and what reacts to the pointer share the same rectangles. Key colours, percentages and the
// weak list are worked out afresh each frame from keyStats, and the chart from the profile's
// history. The value returned is the screen to show next.
static const Color headingColor = {255, 225, 120, 255};
static const Color captionColor = {180, 186, 200, 255};
static const Color speedColor = {90, 180, 255, 255};
static const Color accuracyColor = {120, 220, 140, 255};
static const Color gridColor = {60, 66, 82, 255};
static const Color chartFill = {28, 32, 44, 255};

// Fill and text colour of a key of each shade (KeyShade order).
static const Color shadeFill[4] = {
    {62, 66, 80, 255}, {46, 150, 84, 255}, {222, 182, 48, 255}, {206, 62, 58, 255}};
// Indexed by KeyShade like shadeFill, so a new shade needs an entry in both. Only yellow takes
// dark text, to stand out from its bright fill.
static const Color shadeText[4] = {
    {200, 204, 214, 255}, {255, 255, 255, 255}, {34, 30, 20, 255}, {255, 255, 255, 255}};

static void drawLanguageSwitch(const KeyboardScreenLayout& l) {
    const char* names[2] = {"Русская", "English"};
    for (int i = 0; i < 2; i++) {
        Rectangle r = l.languageSwitch[i];
        // The index doubles as the language value, so names and languageSwitch must stay in that
        // order.
        bool shown = keyboardView.language == i, hovered = mouseOver(r);
        Color fill =
            shown ? Color{50, 150, 80, 245} : (hovered ? Color{70, 110, 190, 255} : Color{40, 44, 56, 235});
        DrawRectangleRec(r, fill);
        drawTextCentered(names[i], r.x + r.width / 2, r.y + (r.height - lineHeightFactor * 20) / 2, 20,
                         shown ? WHITE : captionColor);
    }
    // One frame spans both halves, from the left edge of the first to the right edge of the
    // second, so they read as a single control.
    Rectangle whole = {l.languageSwitch[0].x, l.languageSwitch[0].y,
                       l.languageSwitch[1].x + l.languageSwitch[1].width - l.languageSwitch[0].x,
                       l.languageSwitch[0].height};
    DrawRectangleLinesEx(whole, 2, {90, 96, 110, 255});
}

static void drawKey(const KeyboardScreenLayout& l, const KeyCell& key, const KeyStat& s, bool hovered) {
    Rectangle r = keyRect(l, key);
    KeyShade shade = keyShade(s);
    DrawRectangleRounded(r, 0.18f, 6, shadeFill[shade]);
    if (hovered) DrawRectangleRoundedLinesEx(r, 0.18f, 6, 2, WHITE);
    // Text scales with the key: a unit of 57 gives letters of 23 and percentages of 15.
    float u = l.keyUnit, letterSize = std::round(u * 0.40f), accuracySize = std::round(u * 0.27f);
    std::string label = keyLabel(key);
    int accuracy = keyAccuracy(s);
    // A key never due reports -1 and gets an empty caption, not a percentage.
    const char* accuracyText = accuracy < 0 ? "" : TextFormat("%d%%", accuracy);
    // The space bar is wide enough to centre its label and put the percentage in the lower right
    // corner; the other keys stack the two.
    if (key.lower == ' ') {
        float y = r.y + (r.height - lineHeightFactor * letterSize) / 2;
        drawTextCentered(label.c_str(), r.x + r.width / 2, y, letterSize, shadeText[shade]);
        drawTextRight(accuracyText, r.x + r.width - 10, r.y + r.height - lineHeightFactor * accuracySize - 3,
                      accuracySize, shadeText[shade]);
        return;
    }
    drawTextCentered(label.c_str(), r.x + r.width / 2, r.y + 2, letterSize, shadeText[shade]);
    drawTextCentered(accuracyText, r.x + r.width / 2, r.y + r.height - lineHeightFactor * accuracySize - 2,
                     accuracySize, shadeText[shade]);
}

static void drawWeakList(const KeyboardScreenLayout& l, const std::vector<KeyCell>& keys) {
    Rectangle a = l.weakList;
    drawText("Слабые клавиши", a.x, a.y, 24, headingColor);
    std::vector<int> weakest = weakestKeys(keys, keyStats);
    // The note is empty whenever weakest has entries, so the two can share the same area without
    // overlapping.
    std::vector<std::string> note = weakListNote(keys, keyStats);
    for (int n = 0; n < (int)note.size(); n++)
        drawText(note[n].c_str(), a.x, a.y + 44 + 26 * n, 19, captionColor);
    // Rows shrink so that five fit under the 40 pixels of heading: a list 285 high would allow 49
    // and is capped at 46, one 240 high gives 40.
    float rowH = std::min(46.0f, (a.height - 40) / weakKeyCount);
    for (int n = 0; n < (int)weakest.size(); n++) {
        const KeyCell& key = keys[weakest[n]];
        KeyStat s = keyTotals(key, keyStats);
        float y = a.y + 40 + rowH * n, box = rowH - 8;
        KeyShade shade = keyShade(s);
        // The space bar's label is a whole word, so its box is 2.2 times as wide; the label is
        // then centred at half of that, 1.1.
        DrawRectangleRounded({a.x, y, box * (key.lower == ' ' ? 2.2f : 1.0f), box}, 0.2f, 6,
                             shadeFill[shade]);
        std::string label = keyLabel(key);
        float labelSize = key.lower == ' ' ? 15 : 22;
        drawTextCentered(label.c_str(), a.x + box * (key.lower == ' ' ? 1.1f : 0.5f),
                         y + (box - lineHeightFactor * labelSize) / 2, labelSize, shadeText[shade]);
        double rate = keyErrorRate(s) * 100.0;
        // Copied into a string because TextFormat returns raylib's own buffer as const text, and
        // the next step edits it.
        std::string line = TextFormat("ошибок %.1f %%", rate);
        // Russian writes a decimal comma, so 12.5 becomes 12,5; the line holds no other point that
        // could be changed by mistake.
        std::replace(line.begin(), line.end(), '.', ',');
        float textX = a.x + box * (key.lower == ' ' ? 2.2f : 1.0f) + 12;
        drawText(line.c_str(), textX, y + (box - lineHeightFactor * 19) / 2, 19, WHITE);
        int mean = keyMeanMs(s);
        // With no timed press the mean is -1 and the column stays blank.
        if (mean >= 0)
            drawTextRight(TextFormat("%d мс", mean), a.x + a.width, y + (box - lineHeightFactor * 19) / 2, 19,
                          captionColor);
    }
}

// The profile's recent races, oldest to newest: speed on the left scale,
// accuracy on the right one.
static void drawRaceChart(Rectangle c) {
    DrawRectangleRounded(c, 0.06f, 8, chartFill);
    drawText("Скорость по гонкам", c.x + 14, c.y + 6, 18, captionColor);
    float legendX = c.x + c.width - 14;
    const char* legend[2] = {"точность, %", "скорость, зн/мин"};
    const Color legendColor[2] = {accuracyColor, speedColor};
    // Laid out from right to left, so the first entry ends up rightmost. Each pass steps back over
    // the text, an 8 pixel gap, the 18 pixel swatch and 18 more before the next entry.
    for (int i = 0; i < 2; i++) {
        drawTextRight(legend[i], legendX, c.y + 8, 16, captionColor);
        legendX -= measureText(legend[i], 16) + 8;
        DrawRectangle((int)(legendX - 18), (int)(c.y + 16), 18, 4, legendColor[i]);
        legendX -= 36;
    }
    const std::vector<RaceHistoryEntry>& h = profile.history;
    int n = (int)h.size();
    // Leaves before the scales and points are computed, as they need at least one race.
    if (n == 0) {
        drawTextCentered("Пока нет ни одного заезда", c.x + c.width / 2, c.y + c.height / 2 - 12, 22,
                         captionColor);
        return;
    }
    std::vector<float> speeds;
    int lowestAccuracy = 100;
    // History is stored newest first, so it is walked backwards to get the oldest race first.
    for (int i = n - 1; i >= 0; i--) {
        speeds.push_back((float)h[i].speed);
        lowestAccuracy = std::min(lowestAccuracy, h[i].accuracy);
    }
    int M = chartScale(speeds);
    // NOTE: accuracy mostly lies in the nineties; its scale starts at 80 %
    // (lower when a race went worse) so the line does not lie flat at the top.
    int accuracyFloor = std::clamp(std::min(80, lowestAccuracy / 10 * 10), 0, 90);
    float left = c.x + 64, right = c.x + c.width - 60, top = c.y + 40, bottom = c.y + c.height - 14;
    // Screen y grows downwards, so higher values are subtracted from the bottom; the clamp holds
    // outliers on the chart's edge.
    auto speedY = [&](float v) { return bottom - std::clamp(v / M, 0.0f, 1.0f) * (bottom - top); };
    auto accuracyY = [&](int v) {
        // A lowest accuracy of 73 gives a floor of 70, and 85 then sits halfway up. The floor
        // never exceeds 80, so the divisor is at least 20.
        float share = (float)(v - accuracyFloor) / (float)(100 - accuracyFloor);
        return bottom - std::clamp(share, 0.0f, 1.0f) * (bottom - top);
    };
    // Three lines, at the bottom, middle and top, serve both scales. The floor is a multiple of
    // ten, so the middle accuracy is a whole number and its label meets the line: 80, 90, 100 or
    // 70, 85, 100.
    for (int step = 0; step <= 2; step++) {
        float y = speedY((float)(M * step / 2));
        DrawLine((int)left, (int)y, (int)right, (int)y, gridColor);
        drawTextRight(TextFormat("%d", M * step / 2), left - 8, y - 9, 16, speedColor);
        int a = accuracyFloor + (100 - accuracyFloor) * step / 2;
        drawText(TextFormat("%d%%", a), right + 8, accuracyY(a) - 9, 16, accuracyColor);
    }
    // A single race goes in the middle, which also avoids dividing by n - 1 = 0.
    auto pointX = [&](int i) { return n == 1 ? (left + right) / 2 : left + (right - left) * i / (n - 1); };
    for (int i = 0; i < n; i++) {
        // Here i counts from the oldest race, so the index is flipped: with three races, i = 0
        // reads h[2] and its line leads to h[1].
        const RaceHistoryEntry& e = h[n - 1 - i];
        Vector2 speed = {pointX(i), speedY((float)e.speed)}, accuracy = {pointX(i), accuracyY(e.accuracy)};
        if (i + 1 < n) {
            const RaceHistoryEntry& next = h[n - 2 - i];
            DrawLineEx(accuracy, {pointX(i + 1), accuracyY(next.accuracy)}, 2, accuracyColor);
            DrawLineEx(speed, {pointX(i + 1), speedY((float)next.speed)}, 3, speedColor);
        }
        // Drawn after the lines that leave this point, and after those arriving from the previous
        // pass, so the dots cover the joints.
        DrawCircleV(accuracy, 4, accuracyColor);
        DrawCircleV(speed, 5, speedColor);
    }
}

// The hover text in a box under the key, kept inside the panel.
static void drawKeyTip(const KeyboardScreenLayout& l, const KeyCell& key, const KeyStat& s) {
    Rectangle r = keyRect(l, key);
    std::string text = keyHoverText(s);
    float w = measureText(text.c_str(), 18) + 24, h = 32;
    // Centred on the key, then held 8 pixels inside the panel. std::clamp needs its lower bound
    // not above the upper, so the text box must be at least 16 pixels narrower than the panel.
    float x = std::clamp(r.x + r.width / 2 - w / 2, l.panel.x + 8, l.panel.x + l.panel.width - 8 - w);
    float y = r.y + r.height + 6;
    DrawRectangleRounded({x, y, w, h}, 0.3f, 6, {10, 12, 18, 245});
    DrawRectangleRoundedLinesEx({x, y, w, h}, 0.3f, 6, 2, {170, 200, 255, 255});
    drawText(text.c_str(), x + 12, y + (h - lineHeightFactor * 18) / 2, 18, WHITE);
}

int keyboardScreen() {
    float W = (float)GetScreenWidth(), H = (float)GetScreenHeight();
    drawMenuBackdrop();
    DrawRectangle(0, 0, (int)W, (int)H, {0, 0, 0, 90});
    KeyboardScreenLayout l = keyboardScreenLayout(W, H);
    int choice = keyboardChoice(l);
    panel(l.panel.width, l.panel.height, "Клавиатура");
    drawLanguageSwitch(l);

    const std::vector<KeyCell>& keys = keyboardLayout(keyboardView.language);
    int hovered = keyUnderPointer(l, keys);
    for (int i = 0; i < (int)keys.size(); i++)
        drawKey(l, keys[i], keyTotals(keys[i], keyStats), i == hovered);
    drawWeakList(l, keys);
    drawRaceChart(l.chart);

    drawButton(l.train, "Тренировать слабые клавиши", true, mouseOver(l.train));
    drawButton(l.back, "Назад", false, mouseOver(l.back));
    // Drawn last so that the tip covers the neighbouring keys, the list and the chart.
    if (hovered >= 0) drawKeyTip(l, keys[hovered], keyTotals(keys[hovered], keyStats));
    // The choice was read before drawing but takes effect only here, so the whole frame shows one
    // language even when the switch was just clicked.
    return applyKeyboardChoice(choice);
}
