// The replay viewer's screen: the replay's race drawn as the race screen
// draws a race, with the viewer's panel along the bottom (its state, its
// keys and the timeline with the mistakes), and the results at the end.
#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "base/input.h"
#include "base/profile.h"
#include "base/screens.h"
#include "race/race.h"
#include "race/race_view.h"
#include "race/replay_view.h"
#include "ui/ui.h"
#include "world/track.h"
#include "world/world.h"

static Color rgba(int r, int g, int b, int a = 255) {
    return {(unsigned char)r, (unsigned char)g, (unsigned char)b, (unsigned char)a};
}

// The timeline: the run so far in blue, a red mark at each wrong key's time
// (one per pixel column at most), the finish in white and the knob.
static void drawTimeline(Rectangle bar) {
    const ReplayViewerState& v = replayViewer;
    std::int64_t end = v.endMs;
    DrawRectangleRounded(bar, 1.0f, 6, rgba(60, 66, 82));
    float knob = timelineX(bar, (std::int64_t)std::llround(v.positionMs), end);
    DrawRectangleRounded({bar.x, bar.y, std::max(knob - bar.x, bar.height), bar.height}, 1.0f, 6,
                         rgba(90, 180, 255));
    float start = timelineX(bar, 0, end);
    DrawRectangle((int)start, (int)bar.y - 3, 2, (int)bar.height + 6, rgba(200, 206, 220));
    int lastColumn = -1;
    for (const ReplayKey& key : v.replay.keys) {
        if (key.right) continue;
        int column = (int)timelineX(bar, key.ms, end);
        if (column == lastColumn) continue;
        lastColumn = column;
        DrawRectangle(column - 1, (int)bar.y - 5, 2, (int)bar.height + 10, rgba(255, 90, 80));
    }
    float finish = timelineX(bar, v.replay.result.timeMs, end);
    DrawRectangle((int)finish - 1, (int)bar.y - 7, 3, (int)bar.height + 14, WHITE);
    DrawCircleV({knob, bar.y + bar.height / 2}, 8, WHITE);
    DrawCircleV({knob, bar.y + bar.height / 2}, 5, rgba(40, 110, 235));
}

// The panel along the bottom: "ПОВТОР" with the speed or the pause, the
// keys, the race time and the timeline.
static void drawViewerPanel(float W, float H) {
    const ReplayViewerState& v = replayViewer;
    Rectangle p = replayPanelRect(W, H);
    DrawRectangleRounded(p, 0.2f, 8, rgba(15, 22, 34, 225));
    drawText("ПОВТОР", p.x + 14, p.y + 6, 20, rgba(255, 225, 120));
    float stateX = p.x + 24 + measureText("ПОВТОР", 20);
    if (v.paused)
        drawText("пауза", stateX, p.y + 6, 20, rgba(255, 160, 145));
    else
        drawText(TextFormat("×%d", v.speed), stateX, p.y + 6, 20, rgba(150, 220, 255));
    drawTextRight("Пробел — пауза    ← → — 5 с    1 2 4 — скорость    Tab — камера    Esc — назад",
                  p.x + p.width - 14, p.y + 8, 16, rgba(200, 206, 220));

    Rectangle bar = replayTimelineBar(W, H);
    float now = (float)std::max(v.positionMs, 0.0) / 1000.0f;
    drawText(formatRaceTime(now).c_str(), p.x + 14, bar.y - 8, 20, WHITE);
    drawTextRight(formatRaceTime((float)v.replay.result.timeMs / 1000.0f).c_str(), p.x + p.width - 14,
                  bar.y - 8, 20, rgba(200, 206, 220));
    drawTimeline(bar);
}

// The results of the replayed race, as the results view shows them, with
// the viewer's own buttons.
static void drawViewerResults(float W, float H) {
    Rectangle box = panelRect(900, 690, W, H);
    Rectangle p = drawResultsBody(box.y + box.height - 96).panel;
    const Replay& r = replayViewer.replay;
    const char* what = TextFormat("Повтор: %s, %s", raceModeLabels[std::clamp(r.mode, 0, modeCount - 1)],
                                  mapCatalogue[std::clamp(r.map, 0, mapCount - 1)].name);
    drawTextCentered(what, p.x + p.width / 2, p.y + 82, 26, rgba(150, 220, 255));
    ResultsButtons buttons = resultsButtons(W, H);
    drawButton(buttons.again, "Смотреть снова", true, mouseOver(buttons.again));
    drawButton(buttons.menu, "Назад", false, mouseOver(buttons.menu));
    drawText("Enter — смотреть снова    ← — на 5 с назад    Esc — назад", p.x + 36, p.y + p.height - 24, 16,
             rgba(150, 156, 170));
}

int replayViewerScreen(float dt) {
    float W = (float)GetScreenWidth(), H = (float)GetScreenHeight();
    int next = updateReplayViewer(dt, W, H);
    enterReplayRace();
    drawWorld(raceViewCamera(race, settings.camera, appClock), raceScene());
    if (resultsShowing()) {
        drawViewerResults(W, H);
    } else {
        drawPlayerDisplay();
        if (race.phase == Finished) drawFinishBanner();
        drawViewerPanel(W, H);
    }
    leaveReplayRace();
    if (next != ReplayViewer) closeReplayViewer();
    return next;
}
