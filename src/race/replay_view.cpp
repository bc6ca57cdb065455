// The replay viewer and the list "Повторы" without drawing: the viewer's
// clock, its keys and its timeline, the race it plays swapped in and out,
// and the list's rows, scroll and clicks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "base/clock.h"
#include "base/input.h"
#include "base/profile.h"
#include "base/screens.h"
#include "base/system.h"
#include "base/utf8.h"
#include "race/challenge_view.h"
#include "race/race_view.h"
#include "race/replay_view.h"
#include "ui/ui.h"
#include "world/track.h"

// Runs the replay viewer and the replay list apart from their drawing. The viewer plays a replay
// through the same global race and ghosts the live game uses, so enterReplayRace swaps the played
// race in and leaveReplayRace swaps it out, and whichever is not in use waits in replayViewer.
// Opening remembers the current map and closing restores it. Each frame updateReplayViewer handles
// input, moves positionMs and plays the race up to it. The list reads the folder once on opening,
// and loads a file again when its row is opened or shared.
ReplayViewerState replayViewer;
ReplayListState replayList;

// ---------------------------------------------------------------------------
// The viewer
// ---------------------------------------------------------------------------

void enterReplayRace() {
    ReplayViewerState& v = replayViewer;
    // A second swap would undo the first, so entered makes repeated calls harmless;
    // leaveReplayRace guards itself the same way.
    if (v.entered) return;
    std::swap(race, v.session);
    std::swap(ghosts, v.ghostsAside);
    v.entered = true;
}

void leaveReplayRace() {
    ReplayViewerState& v = replayViewer;
    if (!v.entered) return;
    std::swap(race, v.session);
    std::swap(ghosts, v.ghostsAside);
    v.entered = false;
}

int openReplayViewer(const Replay& replay, int returnScreen) {
    Replay copy = replay; // replay may be the viewer's own
    // The live race must be back in the globals before the next line resets the viewer, or it
    // would be lost with the old state.
    leaveReplayRace();
    replayViewer = ReplayViewerState{};
    ReplayViewerState& v = replayViewer;
    v.replay = std::move(copy);
    v.returnScreen = returnScreen;
    // Taken before startPlayback, which makes the replay's map current.
    v.mapBefore = currentMap;
    v.endMs = (std::int64_t)v.replay.result.timeMs + replayTailMs;
    // The fresh session is swapped in just long enough to set up playback. After leaving, the live
    // race is global again and the prepared one waits in v.session.
    enterReplayRace();
    startPlayback(v.replay);
    leaveReplayRace();
    return ReplayViewer;
}

int openRaceReplay() {
    // lastRaceReplay is filled even when its check fails, so replayReady has to be asked before it
    // is played.
    if (!race.replayReady) return RaceScreen;
    return openReplayViewer(lastRaceReplay, RaceScreen);
}

void closeReplayViewer() {
    // Comes first because v.session is cleared below: while the viewer is entered, that is where
    // the live race lies.
    leaveReplayRace();
    ReplayViewerState& v = replayViewer;
    selectMap(v.mapBefore);
    v.session = RaceSession{};
    v.replay = Replay{};
}

bool replayAtEnd() {
    return replayViewer.positionMs >= (double)replayViewer.endMs;
}

void seekReplay(std::int64_t ms) {
    ReplayViewerState& v = replayViewer;
    ms = std::clamp(ms, playbackStartMs, v.endMs);
    // Remembers whether the caller had already entered, so a seek inside updateReplayViewer
    // doesn't swap the live race back in halfway through the frame.
    bool entered = v.entered;
    enterReplayRace();
    // Going back restarts the playback and plays forward to ms; going forward carries on from
    // where the race stands.
    if (ms < race.playback.atMs) startPlayback(v.replay);
    // NOTE: a jump plays the race through without a sound: the keys and the
    // countdown it passes are not heard.
    bool sound = settings.sound;
    settings.sound = false;
    playRaceTo(ms);
    settings.sound = sound;
    v.positionMs = (double)ms;
    if (!entered) leaveReplayRace();
}

Rectangle replayPanelRect(float screenWidth, float screenHeight) {
    float S = std::min(1180.0f, screenWidth - 32);
    return {(screenWidth - S) / 2, screenHeight - 16 - replayTimelineHeight, S, replayTimelineHeight};
}

Rectangle replayTimelineBar(float screenWidth, float screenHeight) {
    Rectangle p = replayPanelRect(screenWidth, screenHeight);
    return {p.x + 90, p.y + 40, p.width - 180, 8};
}

std::int64_t timelineMsAt(Rectangle bar, float x, std::int64_t endMs) {
    // A pointer beyond either end is held to that end, and a bar without width gives the start. On
    // a bar at x 100 and 800 wide, x 300 gives share 0.25, a quarter of the way from
    // playbackStartMs to endMs.
    double share = bar.width > 0 ? std::clamp((double)(x - bar.x) / bar.width, 0.0, 1.0) : 0.0;
    return playbackStartMs + (std::int64_t)std::llround(share * (double)(endMs - playbackStartMs));
}

float timelineX(Rectangle bar, std::int64_t ms, std::int64_t endMs) {
    // The span is at least 1, so a timeline without length causes no division by zero.
    double span = (double)std::max<std::int64_t>(endMs - playbackStartMs, 1);
    double share = std::clamp((double)(ms - playbackStartMs) / span, 0.0, 1.0);
    return bar.x + (float)(share * bar.width);
}

// The speed a key sets, or 0.
static int speedKey() {
    if (keyPressed(KEY_ONE) || keyPressed(KEY_KP_1)) return 1;
    if (keyPressed(KEY_TWO) || keyPressed(KEY_KP_2)) return 2;
    if (keyPressed(KEY_FOUR) || keyPressed(KEY_KP_4)) return 4;
    return 0;
}

// A press on the timeline (a little above and below its bar) takes the
// knob there; while the button is held the knob follows the pointer.
static void dragTimeline(float screenWidth, float screenHeight) {
    ReplayViewerState& v = replayViewer;
    Rectangle bar = replayTimelineBar(screenWidth, screenHeight);
    Rectangle hit = {bar.x - 8, bar.y - 14, bar.width + 16, bar.height + 28};
    if (pressBehaviour(hit, nullptr)) v.dragging = true;
    if (!mouseButtonDown(MOUSE_BUTTON_LEFT)) v.dragging = false;
    if (!v.dragging) return;
    std::int64_t ms = timelineMsAt(bar, mousePosition().x, v.endMs);
    // Seeks only when the pointer gives a new millisecond, so a knob held still does not replay
    // the race every frame.
    if (ms != (std::int64_t)std::llround(v.positionMs)) seekReplay(ms);
}

int updateReplayViewer(float frameTime, float screenWidth, float screenHeight) {
    ReplayViewerState& v = replayViewer;
    // Must come before resultsShowing and the seeks, which need the played race, not the live one,
    // in the globals.
    enterReplayRace();
    std::int64_t at = (std::int64_t)std::llround(v.positionMs);
    int next = ReplayViewer;
    if (resultsShowing()) {
        ResultsButtons buttons = resultsButtons(screenWidth, screenHeight);
        bool again = buttonBehaviour(buttons.again, nullptr);
        bool back = buttonBehaviour(buttons.menu, nullptr);
        if (back || keyPressed(KEY_ESCAPE)) {
            // Leaving is only noted in next, not returned at once, so that leaveReplayRace at the
            // end still runs.
            next = v.returnScreen;
        } else if (again || keyPressed(KEY_ENTER) || keyPressed(KEY_SPACE)) {
            seekReplay(playbackStartMs);
            v.paused = false;
        } else if (keyPressedOrRepeated(KEY_LEFT)) {
            seekReplay(at - replayJumpMs);
        }
    } else {
        if (keyPressed(KEY_ESCAPE)) next = v.returnScreen;
        if (keyPressed(KEY_SPACE)) v.paused = !v.paused;
        if (keyPressedOrRepeated(KEY_LEFT))
            seekReplay(at - replayJumpMs);
        else if (keyPressedOrRepeated(KEY_RIGHT))
            seekReplay(at + replayJumpMs);
        if (int speed = speedKey()) v.speed = speed;
        if (keyPressed(KEY_TAB)) {
            // This is the game's own camera setting, so the choice outlasts the viewer.
            settings.camera = stepCamera(settings.camera, 1);
            updateRaceCamera(0, 0.0f);
        }
        dragTimeline(screenWidth, screenHeight);
    }

    if (!v.paused && !v.dragging && next == ReplayViewer && !replayAtEnd()) {
        // A step of 0.016 s at speed 2 moves 32 ms. positionMs is a double, so fractions of a
        // millisecond add up between frames instead of being rounded away.
        double moved = (double)frameSteps(frameTime).time * 1000.0 * v.speed;
        v.positionMs = std::min(v.positionMs + moved, (double)v.endMs);
        playRaceTo((std::int64_t)std::llround(v.positionMs));
    }
    leaveReplayRace();
    return next;
}

// ---------------------------------------------------------------------------
// The list
// ---------------------------------------------------------------------------

std::string replayDateText(const std::tm& t) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02d.%02d.%04d %02d:%02d", t.tm_mday, t.tm_mon + 1,
                  t.tm_year + 1900, t.tm_hour, t.tm_min);
    return buffer;
}

std::string replayNameDate(const std::string& name) {
    // Each d stands for a digit and the rest must match exactly. Only the first 19 characters are
    // tested, so "2024-05-17_21-04-33_01" passes and gives "17.05.2024 21:04".
    static const char pattern[] = "dddd-dd-dd_dd-dd-dd";
    if (name.size() < sizeof pattern - 1) return "—";
    for (size_t i = 0; i + 1 < sizeof pattern; i++) {
        bool digit = name[i] >= '0' && name[i] <= '9';
        if (pattern[i] == 'd' ? !digit : name[i] != pattern[i]) return "—";
    }
    return name.substr(8, 2) + "." + name.substr(5, 2) + "." + name.substr(0, 4) + " " + name.substr(11, 2) +
           ":" + name.substr(14, 2);
}

std::string replayTextLabel(const Replay& replay, int limit) {
    return textLabel(replay.title, replay.text, limit);
}

std::string textLabel(const std::string& title, const std::vector<int>& text, int limit) {
    std::vector<int> shown = title.empty() ? text : toCodepoints(title);
    if ((int)shown.size() <= limit) return codepointsToUtf8(shown);
    // Cut at the last space within the limit, when there is one past the
    // first few characters.
    int cut = limit;
    // Index limit exists because the text is longer than limit, and a space there keeps exactly
    // limit characters. With limit 12, "one two three four" finds its space at 7 and becomes "one
    // two…".
    for (int k = limit; k > limit / 3; k--) {
        if (shown[(size_t)k] == ' ') {
            cut = k;
            break;
        }
    }
    shown.resize((size_t)cut);
    while (!shown.empty() && (shown.back() == ' ' || shown.back() == ',')) shown.pop_back();
    return codepointsToUtf8(shown) + "…";
}

std::vector<ReplayRow> readReplayRows() {
    std::vector<ReplayRow> rows;
    for (const std::string& name : listFolder(replayFolder)) {
        if (!isReplayFileName(name)) continue;
        ReplayRow row;
        row.fileName = name;
        Replay replay;
        if (loadReplay(name, replay) == ReplayOk) {
            row.readable = true;
            row.when = replay.when;
            std::time_t when = (std::time_t)replay.when;
            const std::tm* local = std::localtime(&when);
            // If the time can't be turned into a local date, the date is taken from the file name,
            // as for unreadable files.
            row.date = local ? replayDateText(*local) : replayNameDate(row.fileName);
            row.mode = replay.mode;
            row.map = replay.map;
            row.lanRace = replay.lanRace;
            row.text = replayTextLabel(replay);
            row.speed = replay.result.speed;
            row.accuracy = replay.result.accuracy;
        } else {
            row.date = replayNameDate(row.fileName);
        }
        rows.push_back(row);
    }
    // Readable rows come before damaged ones, then the later race first. Names settle ties, so of
    // two files from one second "_02" stands above "_01".
    std::sort(rows.begin(), rows.end(), [](const ReplayRow& a, const ReplayRow& b) {
        if (a.readable != b.readable) return a.readable;
        if (a.when != b.when) return a.when > b.when;
        return a.fileName > b.fileName;
    });
    return rows;
}

int openReplayList() {
    replayList = ReplayListState{};
    replayList.rows = readReplayRows();
    return ReplayList;
}

ReplayListLayout replayListLayout(float screenWidth, float screenHeight) {
    ReplayListLayout l;
    l.panel = panelRect(980, 680, screenWidth, screenHeight);
    const Rectangle& p = l.panel;
    float k = panelSqueeze(680, p);
    l.headingY = p.y + 84 * k;
    l.rowsTop = l.headingY + 34;
    l.back = {p.x + p.width / 2 - 110, p.y + p.height - 76, 220, 56};
    l.statusY = l.back.y - 32;
    // Only whole rows count, with 8 pixels kept clear above the status line. At least one row is
    // given even in a very low window.
    l.visibleRows = std::max((int)std::floor((l.statusY - 8 - l.rowsTop) / replayListRowHeight), 1);
    float L = p.x + 36;
    // The rows' "Поделиться" stands at their right end, left of the scroll bar.
    float right = p.x + p.width - 150;
    // On a panel 980 wide the columns start 36, 206, 331, 491, 735 and 830 pixels from its left
    // edge. The last two are right edges, since speed and accuracy are drawn right-aligned.
    l.columns[0] = L;
    l.columns[1] = L + 170;
    l.columns[2] = L + 295;
    l.columns[3] = L + 455;
    l.columns[4] = right - 95;
    l.columns[5] = right;
    return l;
}

Rectangle replayRowRect(const ReplayListLayout& layout, int k) {
    const Rectangle& p = layout.panel;
    return {p.x + 28, layout.rowsTop + replayListRowHeight * (float)k, p.width - 64, replayListRowHeight - 2};
}

Rectangle replayRowShareRect(const ReplayListLayout& layout, int k) {
    Rectangle row = replayRowRect(layout, k);
    // Lies inside the row's own rectangle, so a click here also hits the row; updateReplayList
    // therefore has to test this one first.
    return {row.x + row.width - 100, row.y + 2, 96, row.height - 4};
}

int scrolledReplayRow(int firstRow, float wheel, int rowCount, int visibleRows) {
    // A positive wheel step moves towards the top: from row 3, one step gives 2. With 50 rows and
    // 12 visible the result stays in 0..38, and a list that fits stays at 0.
    int next = firstRow - (int)std::lround(wheel);
    return std::clamp(next, 0, std::max(rowCount - visibleRows, 0));
}

int openListedReplay(int row) {
    ReplayListState& list = replayList;
    if (row < 0 || row >= (int)list.rows.size()) return ReplayList;
    Replay replay;
    // The row holds only the figures shown, so the whole replay is read now. A file damaged or
    // removed since the list was opened is reported in the status line and the list stays.
    if (loadReplay(list.rows[(size_t)row].fileName, replay) != ReplayOk) {
        list.status = damagedReplayMessage;
        list.statusFailed = true;
        return ReplayList;
    }
    list.status.clear();
    return openReplayViewer(replay, ReplayList);
}

void shareListedReplay(int row) {
    ReplayListState& list = replayList;
    if (row < 0 || row >= (int)list.rows.size()) return;
    Replay replay;
    if (loadReplay(list.rows[(size_t)row].fileName, replay) != ReplayOk) {
        list.status = damagedReplayMessage;
        list.statusFailed = true;
        return;
    }
    list.status = shareRun(replay, list.statusFailed);
}

int updateReplayList(float screenWidth, float screenHeight) {
    ReplayListState& list = replayList;
    ReplayListLayout l = replayListLayout(screenWidth, screenHeight);
    int count = (int)list.rows.size();
    // Scrolling comes before the click tests, so the loop below checks the rows at their new
    // places.
    list.firstRow = scrolledReplayRow(list.firstRow, mouseWheelMove(), count, l.visibleRows);
    for (int k = 0; k < l.visibleRows && list.firstRow + k < count; k++) {
        int row = list.firstRow + k;
        // An unreadable row has no share button, so a click at that spot falls through to the row
        // and brings up the damaged message.
        if (list.rows[(size_t)row].readable && buttonBehaviour(replayRowShareRect(l, k), nullptr)) {
            shareListedReplay(row);
            return ReplayList;
        }
        if (buttonBehaviour(replayRowRect(l, k), nullptr)) return openListedReplay(row);
    }
    if (buttonBehaviour(l.back, nullptr) || keyPressed(KEY_ESCAPE)) return Records;
    return ReplayList;
}
