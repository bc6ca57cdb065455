// Race screen input: what the keys and the clicks of the race screen do,
// apart from drawing: the pause, the camera key, the pause menu and the
// buttons of the results view.
#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "base/input.h"
#include "base/profile.h"
#include "base/screens.h"
#include "race/challenge_view.h"
#include "race/keystats.h"
#include "race/race.h"
#include "race/race_view.h"
#include "race/replay_view.h"
#include "race/result_card.h"
#include "ui/ui.h"
#include "world/camera.h"

// The frame's time is cut into steps: the first count - 1 go through advanceRace and the last
// through updateRace. With a count of 3 that is two advances and one update. The camera moves
// after each step, by the same step as the cars.
void runRaceFrame(float frameTime) {
    FrameSteps steps = frameSteps(frameTime);
    followRoomCountdown(steps.time);
    for (int k = 1; k < steps.count; k++) {
        advanceRace(steps.step);
        updateRaceCamera(followedRacer(), steps.step);
    }
    updateRace(steps.step);
    updateRaceCamera(followedRacer(), steps.step);
}

// Returns true only in the frame where Escape opens the pause, so that pauseMenuChoice doesn't
// take the same key press as a wish to resume.
bool updateRaceScreen(float dt) {
    bool openedPause = false;
    if (race.paused) {
        drainTypedChars();
        // A network race goes on under the pause menu because the other players keep racing. The
        // typed characters are dropped first, so they don't reach the race.
        if (race.lanRace) runRaceFrame(dt);
        return false;
    }
    // After the finish Escape belongs to the results view and the review, which read it
    // themselves.
    if (keyPressed(KEY_ESCAPE) && race.phase != Finished) {
        race.paused = true;
        openedPause = true;
        notePause(race.keyRecord);
        drainTypedChars();
        // The opening frame still runs, but with no time of its own to add.
        dt = 0;
    }
    if (keyPressed(KEY_TAB)) settings.camera = stepCamera(settings.camera, 1);
    runRaceFrame(dt);
    return openedPause;
}

// The size has to match the panel that drawPauseMenu draws. Button tops lie 96, 172, 248 and 324
// below the panel's top, so in a height of 430 the last one ends 46 above the bottom.
PauseMenuLayout pauseMenuLayout(float screenWidth, float screenHeight) {
    PauseMenuLayout l;
    l.panel = panelRect(460, 430, screenWidth, screenHeight);
    float bw = l.panel.width - 100, bx = l.panel.x + 50;
    for (int k = 0; k < 4; k++) l.buttons[k] = {bx, l.panel.y + 96 + 76.0f * k, bw, 60};
    return l;
}

// The order of the buttons is tied to the labels in drawPauseMenu: a button moved here must move
// there too.
int pauseMenuChoice(const PauseMenuLayout& layout, bool openedThisFrame) {
    if (buttonBehaviour(layout.buttons[0], nullptr) || (!openedThisFrame && keyPressed(KEY_ESCAPE)))
        return ResumeChoice;
    if (buttonBehaviour(layout.buttons[1], nullptr)) return RestartChoice;
    if (buttonBehaviour(layout.buttons[2], nullptr)) return SettingsChoice;
    if (buttonBehaviour(layout.buttons[3], nullptr)) return MenuChoice;
    return NoChoice;
}

// The values fill ResultsButtons by position, so they follow the order of its fields. In a panel
// 900 wide the columns start at 36, 320 and 604, with gaps of 24 between them.
ResultsButtons resultsButtons(float screenWidth, float screenHeight) {
    Rectangle p = panelRect(900, 690, screenWidth, screenHeight);
    float y = p.y + p.height - 78;
    float row = y - resultsRowGap - resultsRowHeight;
    return {{p.x + 36, y, 260, 56},
            {p.x + p.width - 296, y, 260, 56},
            {p.x + p.width / 2 - 130, y, 260, 56},
            {p.x + 36, row, 260, resultsRowHeight},
            {p.x + p.width / 2 - 130, row, 260, resultsRowHeight},
            {p.x + p.width - 296, row, 260, resultsRowHeight}};
}

// Repeats the height of the upper button row from resultsButtons and leaves 14 above it; the two
// have to change together.
float resultsBlocksBottom(Rectangle panel) {
    return panel.y + panel.height - 78 - resultsRowGap - resultsRowHeight - 14;
}

ResultsBodyLayout resultsBodyLayout(float screenWidth, float screenHeight, int racers, bool challengeLine,
                                    float blocksBottom) {
    ResultsBodyLayout l;
    l.panel = panelRect(900, 690, screenWidth, screenHeight);
    const Rectangle& p = l.panel;
    float x = p.x + 36, width = p.width - 72;
    l.cardsTop = p.y + 122;
    float top = l.cardsTop + resultsCardsHeight + 18;
    l.challenge = {x, top, width, 0};
    if (challengeLine) {
        l.challenge.height = challengeLineHeight;
        top += challengeLineHeight + 10;
    }
    // Never negative, so a short panel yields empty blocks instead of inverted ones.
    float room = std::max(blocksBottom - top, 0.0f);
    l.status = {p.x + p.width - 36, p.y + p.height - 24};
    l.rowHeight = standingsRowHeight(racers);
    l.beside = false;
    l.standings = {x, top, width, 0};
    // Training passes no racers: the chart gets the whole room, and the division by racers below
    // is never reached.
    if (racers <= 0) {
        l.chart = {x, top, width, room};
        return l;
    }
    float rows = l.rowHeight * (float)racers;
    // Standings stay above the chart as long as the chart keeps its minimum height after the 12
    // pixel gap.
    if (rows + 12 + resultsChartMinimum <= room) {
        l.standings.height = rows;
        l.chart = {x, top + rows + 12, width, room - rows - 12};
        return l;
    }
    // NOTE: beside the chart the rows close up to the room, whole pixels each.
    l.beside = true;
    // For example, 8 racers in a room of 200 get rows of at most 25. Rows only shrink here, never
    // grow.
    l.rowHeight = std::min(l.rowHeight, std::floor(room / (float)racers));
    // Of a width of 828 the standings take 480 and, after a gap of 16, the chart 332.
    float standingsWidth = std::round(0.58f * width);
    l.standings = {x, top, standingsWidth, l.rowHeight * (float)racers};
    l.chart = {x + standingsWidth + 16, top, width - standingsWidth - 16, room};
    return l;
}

// Beside the chart the dot sits in the middle of the drawn band, which is 4 shorter than the row;
// full-width rows use a fixed offset.
Vector2 standingsDotCenter(const ResultsBodyLayout& l, int row) {
    float rowTop = l.standings.y + l.rowHeight * (float)row;
    return {l.standings.x + 26, l.beside ? rowTop + (l.rowHeight - 4) / 2 : rowTop + 17};
}

ReviewLayout reviewLayout(float screenWidth, float screenHeight) {
    ReviewLayout l;
    l.panel = panelRect(900, 690, screenWidth, screenHeight);
    float x = l.panel.x, y = l.panel.y, w = l.panel.width, h = l.panel.height;
    // The text box holds whole lines, and the lists stand under it.
    float room = (y + h - 96 - (32 + 26.0f * slowKeysShown)) - 14 - (y + 76);
    // The 12 is the box's inner margin, added back in the height below. At least one line is kept
    // even when the room is too small.
    float lines = std::max(std::floor((room - 12) / reviewLineHeight), 1.0f);
    l.text = {x + 36, y + 76, w - 72, 12 + lines * reviewLineHeight};
    l.origin = {l.text.x + 18, l.text.y + 10};
    l.listsTop = l.text.y + l.text.height + 14;
    l.listWidth = (w - 72 - 48) / 2;
    return l;
}

int resultsChoice(const ResultsButtons& buttons) {
    bool again = buttonBehaviour(buttons.again, nullptr);
    bool menu = buttonBehaviour(buttons.menu, nullptr);
    if (again || keyPressed(KEY_ENTER)) return RestartChoice;
    if (menu || keyPressed(KEY_ESCAPE)) return MenuChoice;
    if (buttonBehaviour(buttons.review, nullptr)) return OpenReviewChoice;
    // The flag is tested first, so a button that drawResults leaves out can't be clicked.
    if (race.replayReady && buttonBehaviour(buttons.replay, nullptr)) return OpenReplayChoice;
    if (race.replayReady && buttonBehaviour(buttons.share, nullptr)) return ShareChoice;
    if (buttonBehaviour(buttons.card, nullptr)) return CardChoice;
    return NoChoice;
}

// Closing uses the rectangle of the review button, where drawReview puts its own button. The other
// results buttons aren't asked while the review is open.
int reviewChoice(const ResultsButtons& buttons) {
    bool back = buttonBehaviour(buttons.review, nullptr);
    return back || keyPressed(KEY_ESCAPE) ? CloseReviewChoice : NoChoice;
}

int resultsPanelChoice(float screenWidth, float screenHeight) {
    ResultsButtons buttons = resultsButtons(screenWidth, screenHeight);
    return race.reviewOpen ? reviewChoice(buttons) : resultsChoice(buttons);
}

// Content of 500 in a view of 300 scrolls from 0 to 200. Content that fits has an upper limit of
// 0, which also keeps the clamp's bounds in order.
float scrolledReview(float scroll, float wheel, float contentHeight, float viewHeight) {
    float next = scroll - wheel * reviewScrollStep;
    return std::clamp(next, 0.0f, std::max(contentHeight - viewHeight, 0.0f));
}

// Returns the screen to show next; choices that only change the race's state, and no choice at
// all, stay on the race screen.
int applyRaceScreenChoice(int choice) {
    switch (choice) {
    case ResumeChoice: race.paused = false; break;
    case RestartChoice: return launchRace();
    case SettingsChoice: return Settings;
    case MenuChoice:
        // The text source and the challenge are dropped before startRace sets up the race that is
        // left behind for the menu.
        trainingTextSource = nullptr;
        leaveChallenge();
        startRace(false);
        return MainMenu;
    case OpenReviewChoice:
        race.reviewOpen = true;
        race.reviewScroll = 0;
        break;
    case CloseReviewChoice: race.reviewOpen = false; break;
    case OpenReplayChoice: return openRaceReplay();
    case ShareChoice: shareRaceRun(); break;
    case CardChoice: writeResultCard(); break;
    default: break;
    }
    return RaceScreen;
}
