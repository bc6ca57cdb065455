// The list "Повторы": the replays of the folder, newest first, with their
// date, mode, map, text, speed and accuracy; a click plays one.
#include <algorithm>

#include "base/input.h"
#include "base/screens.h"
#include "race/race.h"
#include "race/race_view.h"
#include "race/replay_view.h"
#include "ui/ui.h"
#include "world/track.h"

// Draws the replay list and then hands the frame to updateReplayList, whose answer is the next
// screen. Both work out the same ReplayListLayout from the window size, so the clicks land on the
// rows as drawn. The rows come from replayList, filled when the list was opened, so drawing reads
// no files. Scrolling and status changes made by the update show in the next frame.
static const Color headingColor = {150, 156, 170, 255};
static const Color rowColor = {220, 225, 235, 255};
static const Color mutedColor = {150, 156, 170, 255};
static const Color emptyColor = {180, 186, 200, 255};

// The text cut with "…" to fit width at the size.
static std::string fitted(const std::string& text, float width, float size) {
    if (measureText(text.c_str(), size) <= width) return text;
    // Shortening goes by code points, not bytes, so a Cyrillic letter is never split in the middle
    // of its UTF-8 form.
    std::vector<int> cps = toCodepoints(text);
    while (!cps.empty()) {
        cps.pop_back();
        while (!cps.empty() && cps.back() == ' ') cps.pop_back();
        std::string shown = codepointsToUtf8(cps) + "…";
        if (measureText(shown.c_str(), size) <= width) return shown;
    }
    // Returned even if the ellipsis itself is wider than width, so the result is never empty here.
    return "…";
}

static void drawRow(const ReplayListLayout& l, int k, const ReplayRow& row) {
    Rectangle r = replayRowRect(l, k);
    bool hovered = mouseOver(r);
    // The stripe goes by the row's index in the whole list, not its place on the screen, so it
    // moves with its row when the list scrolls.
    if (hovered)
        DrawRectangleRounded(r, 0.25f, 6, {70, 110, 190, 120});
    else if ((replayList.firstRow + k) % 2 == 0)
        DrawRectangle((int)r.x, (int)r.y, (int)r.width, (int)r.height, {255, 255, 255, 10});
    const float* c = l.columns;
    float y = r.y + 5;
    drawText(row.date.c_str(), c[0], y, 20, row.readable ? rowColor : mutedColor);
    if (!row.readable) {
        drawText(damagedReplayMessage, c[1], y, 20, {255, 160, 145, 255});
        // Stopping here also leaves out the share button, matching updateReplayList, which takes
        // no share click on an unreadable row.
        return;
    }
    // The clamps keep the table lookups here and below in bounds whatever numbers the row holds.
    drawText(raceModeLabels[std::clamp(row.mode, 0, modeCount - 1)], c[1], y, 20, rowColor);
    drawText(fitted(mapCatalogue[std::clamp(row.map, 0, mapCount - 1)].name, c[3] - c[2] - 12, 20).c_str(),
             c[2], y, 20, rowColor);
    std::string text = row.lanRace ? "По сети: " + row.text : row.text;
    // Speed is right-aligned at c[4], so the text stops 65 pixels short of it to leave room for
    // the digits.
    drawText(fitted(text, c[4] - 65 - c[3], 18).c_str(), c[3], y + 1, 18, {200, 206, 220, 255});
    drawTextRight(TextFormat("%d", row.speed), c[4], y, 20, WHITE);
    drawTextRight(TextFormat("%d%%", row.accuracy), c[5], y, 20, resultAccuracyColor(row.accuracy));
    Rectangle share = replayRowShareRect(l, k);
    drawButton(share, "Поделиться", false, mouseOver(share));
}

int replayListScreen() {
    float W = (float)GetScreenWidth(), H = (float)GetScreenHeight();
    // NOTE: drawn before the clicks are handled: a click that opens a replay
    // makes the replay's map current, and the backdrop of this frame must
    // not follow it.
    drawMenuBackdrop();
    DrawRectangle(0, 0, (int)W, (int)H, {0, 0, 0, 90});
    panel(980, 680, "Повторы");
    ReplayListLayout l = replayListLayout(W, H);
    const ReplayListState& list = replayList;
    const float* c = l.columns;

    if (list.rows.empty()) {
        drawText("Пока нет ни одного повтора", c[0], l.rowsTop + 16, 22, emptyColor);
        drawText("Повтор записывается после каждого заезда", c[0], l.rowsTop + 50, 20, mutedColor);
    } else {
        drawText("Дата", c[0], l.headingY, 18, headingColor);
        drawText("Режим", c[1], l.headingY, 18, headingColor);
        drawText("Карта", c[2], l.headingY, 18, headingColor);
        drawText("Текст", c[3], l.headingY, 18, headingColor);
        drawTextRight("зн/мин", c[4], l.headingY, 18, headingColor);
        drawTextRight("Точность", c[5], l.headingY, 18, headingColor);
        int count = (int)list.rows.size();
        for (int k = 0; k < l.visibleRows && list.firstRow + k < count; k++)
            drawRow(l, k, list.rows[(size_t)(list.firstRow + k)]);
        if (count > l.visibleRows) {
            float height = replayListRowHeight * (float)l.visibleRows;
            // The bar's share of the track is the visible share of the rows: 10 of 50 gives a
            // fifth. The floor of 24 pixels keeps it visible in a long list.
            float bar = std::max(height * (float)l.visibleRows / (float)count, 24.0f);
            // Only the track left over by the bar is divided, so at the last scroll position
            // (firstRow 40 for 10 of 50 rows) the bar ends exactly at the bottom.
            float top = l.rowsTop + (height - bar) * (float)list.firstRow / (float)(count - l.visibleRows);
            Rectangle p = l.panel;
            DrawRectangleRounded({p.x + p.width - 30, top, 5, bar}, 1.0f, 4, {120, 128, 150, 255});
        }
    }
    drawStatusMessage(list.status, l.statusY, list.statusFailed ? statusFaultColor : statusDoneColor);
    drawButton(l.back, "Назад", false, mouseOver(l.back));
    return updateReplayList(W, H);
}
