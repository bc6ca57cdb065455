// Records screen: bests by map and by mode, the rank ladder and the newest races.
#include <algorithm>

#include "app/app.h"
#include "app/keyboard.h"
#include "base/input.h"
#include "base/profile.h"
#include "race/race.h"
#include "race/replay_view.h"
#include "ui/ui.h"
#include "world/track.h"
#include "world/world.h"

static const Color headingColor = {255, 225, 120, 255};
static const Color labelColor = {220, 225, 235, 255};
static const Color columnColor = {150, 156, 170, 255};
static const Color emptyColor = {180, 186, 200, 255};
static const Color modeMapColor = {200, 206, 220, 255};

// One label with its value. L is the column's left edge and cw its width; the value ends 30 px
// short of that width, which keeps it apart from the history column.
static void drawBestRow(const char* label, int best, float L, float y, float cw) {
    drawText(label, L, y, 22, labelColor);
    std::string value = bestSpeedText(best);
    drawTextRight(value.c_str(), L + cw - 30, y, 22, WHITE);
}

// Draws bests and ranks on the left and the history on the right, then handles the buttons, and
// returns the screen to show next.
int recordsScreen() {
    float W = (float)GetScreenWidth(), H = (float)GetScreenHeight();
    drawMenuBackdrop();
    DrawRectangle(0, 0, (int)W, (int)H, {0, 0, 0, 90});
    Rectangle p = panel(980, 680, "Рекорды");
    float L = p.x + 36, cw = (p.width - 72) / 2;
    // NOTE: when the window is too short for the whole panel, the rows close
    // up so that the lists and the ladder stay clear of the button.
    float k = panelSqueeze(680, p);
    // Each heading is placed from the one before, with every step scaled by k. At k = 1 the
    // headings lie 84, 270 and 456 px down the panel.
    float y0 = p.y + 84 * k, y1 = y0 + 38 * k;

    drawText("По картам", L, y0, 26, headingColor);
    for (int i = 0; i < mapCount; i++)
        drawBestRow(mapCatalogue[i].name, profile.bestByMap[i], L, y1 + 32.0f * k * i, cw);

    // The 148 px hold four map rows of 32 px with 20 to spare; a fifth would run into this
    // heading. The modes below have room for four rows as well.
    float y2 = y1 + 148 * k;
    drawText("По режимам", L, y2, 26, headingColor);
    for (int j = 0; j < modeCount; j++)
        drawBestRow(raceModeLabels[j], profile.bestByMode[j], L, y2 + (38 + 32.0f * j) * k, cw);

    float y3 = y2 + 186 * k;
    drawText("Звания", L, y3, 26, headingColor);
    int r = rankIndex(profile.best);
    for (int l = 0; l < rankCount; l++) {
        // Four ranks to a row: l = 5 lands in the second column of the second row. There are only
        // two rows, so a ninth rank would cover the fifth.
        float x = L + 0.25f * cw * (l % 4), y = y3 + (40 + (l >= 4 ? 52 : 0)) * k;
        bool reached = l <= r;
        DrawCircleV({x + 12, y + 12}, 10, reached ? rankTiers[l].color : Color{70, 74, 88, 255});
        DrawTextEx(smallFont, rankTiers[l].name, {x + 28, y}, 17, textSpacing,
                   reached ? WHITE : Color{130, 136, 150, 255});
        DrawTextEx(smallFont, TextFormat("%d+", rankTiers[l].threshold), {x + 28, y + 20}, 15, textSpacing,
                   columnColor);
    }

    float R = L + cw + 10;
    drawText("Последние заезды", R, y0, 26, headingColor);
    drawText("Скорость", R, y1, 18, columnColor);
    drawText("Точность", R + 95, y1, 18, columnColor);
    drawText("Место", R + 185, y1, 18, columnColor);
    drawText("Режим, карта", R + 250, y1, 18, columnColor);
    if (profile.history.empty()) {
        drawText("Пока нет ни одного заезда", R, y0 + 70 * k, 22, emptyColor);
    } else {
        // Rows are taken from the front of the history, so its first entry is the top row.
        int rows = std::min((int)profile.history.size(), recordsHistoryRows);
        // The rows stop inside the panel, and a mode and map longer than the
        // column is cut with "…".
        float rowRight = p.x + p.width - 12;
        float rowWidth = std::min(cw, rowRight - (R - 6));
        for (int m = 0; m < rows; m++) {
            const RaceHistoryEntry& h = profile.history[m];
            float y = y0 + (66 + 34.0f * m) * k;
            if (m % 2 == 0) DrawRectangle((int)R - 6, (int)y - 3, (int)rowWidth, 32, {255, 255, 255, 10});
            drawText(TextFormat("%d", h.speed), R, y, 22, WHITE);
            drawText(TextFormat("%d%%", h.accuracy), R + 95, y, 22, historyAccuracyColor(h.accuracy));
            // A place of 0 is shown as a dash, and first place in gold.
            if (h.place == 0)
                drawText("—", R + 197, y, 22, WHITE);
            else
                drawText(TextFormat("%d", h.place), R + 197, y, 22,
                         h.place == 1 ? Color{255, 210, 60, 255} : WHITE);
            // The clamps keep a stored mode or map outside the tables from reading past them.
            // TextFormat returns a shared buffer that later calls reuse, so the text is fitted
            // into its own string right away.
            const char* modeMap = TextFormat("%s, %s", raceModeLabels[std::clamp(h.mode, 0, modeCount - 1)],
                                             mapCatalogue[std::clamp(h.map, 0, mapCount - 1)].name);
            // In a full-width panel the column has 218 px, less the width of the ellipsis, so a
            // shortened text still ends inside with its mark.
            float room = rowRight - (R + 250) - measureText("…", 17);
            std::string fitted = fitPreviewLine(modeMap, room, measureText, 17);
            DrawTextEx(smallFont, fitted.c_str(), {R + 250, y + 2}, 17, textSpacing, modeMapColor);
        }
    }

    RecordsLayout buttons = recordsLayout(W, H);
    // All three buttons are called before any result is tested, because the call also draws the
    // button; returning earlier would leave the others out of that frame.
    bool back = button(buttons.back, "Назад", false);
    bool keyboard = button(buttons.keyboard, "Клавиатура", false);
    bool replays = button(buttons.replays, "Повторы", false);
    if (keyboard) return openKeyboardScreen();
    if (replays) return openReplayList();
    if (back || keyPressed(KEY_ESCAPE) || keyPressed(KEY_ENTER)) return MainMenu;
    return Records;
}
