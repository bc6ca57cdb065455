// Screen layouts at the two window sizes every screen must fit: what can be
// clicked lies inside its panel and the window, and no two targets that are
// drawn together overlap (a press would reach both, or one would hide the
// other).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/app.h"
#include "net/discovery.h"
#include "net/session.h"
#include "net/text_choice.h"
#include "race/challenge_view.h"
#include "race/keystats.h"
#include "race/race_view.h"
#include "race/replay_view.h"
#include "ui/ui.h"

namespace {

struct Part {
    std::string name;
    Rectangle rect;
};

// One screen's panel and the parts drawn on it at the same time.
struct ScreenParts {
    std::string screen;
    Rectangle panel;
    std::vector<Part> parts;
};

// Two parts overlap when they share a strip of a pixel or more.
// NOTE: at 1024x640 the setup's closed-up description reaches 0.2 px into
// the buttons' row, which no pixel shows.
bool overlap(Rectangle a, Rectangle b) {
    Rectangle common = GetCollisionRec(a, b);
    return common.width >= 1 && common.height >= 1;
}

bool inside(Rectangle inner, Rectangle outer) {
    return inner.width > 0 && inner.height > 0 && inner.x >= outer.x && inner.y >= outer.y &&
           inner.x + inner.width <= outer.x + outer.width && inner.y + inner.height <= outer.y + outer.height;
}

std::vector<ScreenParts> screensAt(float w, float h) {
    std::vector<ScreenParts> list;
    Rectangle window = {0, 0, w, h};

    MainMenuLayout menu = mainMenuLayout(w, h);
    ScreenParts main = {"main menu", window, {}};
    for (int k = 0; k < mainMenuButtonCount; k++)
        main.parts.push_back({"button " + std::to_string(k), menu.buttons[k]});
    main.parts.push_back({"profile card", menu.profileCard});
    main.parts.push_back({"rename", menu.rename});
    main.parts.push_back({"challenge", menu.challenge});
    main.parts.push_back({"logo card", menu.logoCard});
    list.push_back(main);

    SetupScreenLayout setup = setupScreenLayout(w, h);
    ScreenParts setupParts = {"setup", setup.panel, {}};
    for (int i = 0; i < 6; i++) setupParts.parts.push_back({"row " + std::to_string(i), setup.rows[i]});
    setupParts.parts.push_back({"car row", setup.carRow});
    setupParts.parts.push_back({"description", setup.description});
    setupParts.parts.push_back({"back", setup.back});
    setupParts.parts.push_back({"start", setup.start});
    list.push_back(setupParts);
    // The swatches stand on the car row, apart from each other.
    ScreenParts swatches = {"setup car row", setup.carRow, {}};
    for (int i = 0; i < carColorCount; i++)
        swatches.parts.push_back({"swatch " + std::to_string(i), setup.swatches[i]});
    list.push_back(swatches);

    SettingsLayout settingsView = settingsLayout(w, h);
    ScreenParts settingsParts = {"settings", settingsView.panel, {}};
    for (int i = 0; i < settingsRowCount; i++)
        settingsParts.parts.push_back({"row " + std::to_string(i), settingsView.rows[i]});
    settingsParts.parts.push_back({"back", settingsView.back});
    list.push_back(settingsParts);
    list.push_back({"volume row", settingsView.rows[VolumeRow], {{"slider", settingsView.slider}}});

    RecordsLayout records = recordsLayout(w, h);
    list.push_back({"records",
                    records.panel,
                    {{"back", records.back}, {"keyboard", records.keyboard}, {"replays", records.replays}}});

    LanMenuLayout lanMenu = lanMenuLayout(w, h);
    list.push_back({"LAN menu",
                    lanMenu.panel,
                    {{"create", lanMenu.create},
                     {"connect", lanMenu.connect},
                     {"back", lanMenu.back},
                     {"internet", lanMenu.internet}}});

    LanMenuLayout lanPassword = lanMenuLayout(w, h, true);
    list.push_back(
        {"LAN menu with the password",
         lanPassword.panel,
         {{"create", lanPassword.create},
          {"connect", lanPassword.connect},
          {"back", lanPassword.back},
          {"internet", lanPassword.internet},
          {"password", lanPassword.password},
          {"status", {lanPassword.panel.x + 20, lanPassword.statusY, lanPassword.panel.width - 40, 38}}}});

    for (bool passwordRow : {false, true}) {
        ConnectLayout connect = connectLayout(w, h, passwordRow);
        ScreenParts connectParts = {passwordRow ? "connect with the password" : "connect",
                                    connect.panel,
                                    {{"field", connect.field},
                                     {"role", connect.role},
                                     {"connect", connect.connect},
                                     {"back", connect.back}}};
        if (passwordRow) connectParts.parts.push_back({"password", connect.password});
        for (int row = 0; row < foundRoomRows; row++)
            connectParts.parts.push_back({"room " + std::to_string(row), foundRoomRowRect(connect, row)});
        list.push_back(connectParts);
    }

    // "Вернуться в гонку" takes the place of "Начать гонку" and "Готов"
    // while the room's race runs; both are checked against the rest.
    LobbyLayout lobby = lobbyLayout(w, h);
    for (Rectangle right : {lobby.primary, lobby.backToRace}) {
        list.push_back({"lobby",
                        lobby.panel,
                        {{"copy", lobby.copy},
                         {"mode", lobby.mode},
                         {"map", lobby.map},
                         {"language", lobby.language},
                         {"text", lobby.text},
                         {"leave", lobby.leave},
                         {"right button", right}}});
    }

    Rectangle dialogPanel = panelRect(textChoicePanelWidth, textChoicePanelHeight, w, h);
    TextChoiceLayout dialog = textChoiceLayout(dialogPanel);
    list.push_back({"text dialog",
                    dialogPanel,
                    {{"selector", dialog.selector},
                     {"preview", {dialog.left, dialog.boxY, dialog.width, dialog.boxHeight}},
                     {"cancel", dialog.cancel},
                     {"apply", dialog.apply}}});

    PauseMenuLayout pause = pauseMenuLayout(w, h);
    ScreenParts pauseParts = {"pause", pause.panel, {}};
    for (int k = 0; k < 4; k++) pauseParts.parts.push_back({"button " + std::to_string(k), pause.buttons[k]});
    list.push_back(pauseParts);

    // The review's "Назад" stands where the results' "Разбор ошибок" does.
    ResultsButtons results = resultsButtons(w, h);
    ReviewLayout review = reviewLayout(w, h);
    list.push_back({"results",
                    review.panel,
                    {{"again", results.again},
                     {"menu", results.menu},
                     {"review", results.review},
                     {"replay", results.replay},
                     {"share", results.share},
                     {"card", results.card}}});
    // The blocks of the results above the buttons, for the racers a race
    // can have, with and without a challenge's line.
    for (int racers : {0, 1, 4, 9}) {
        for (bool challengeLine : {false, true}) {
            ResultsBodyLayout body =
                resultsBodyLayout(w, h, racers, challengeLine, resultsBlocksBottom(review.panel));
            ScreenParts parts = {
                "results body, " + std::to_string(racers) + " racers" +
                    (challengeLine ? ", a challenge" : ""),
                review.panel,
                {{"chart", body.chart}, {"second row", results.replay}, {"again", results.again}}};
            if (racers > 0) parts.parts.push_back({"standings", body.standings});
            if (challengeLine) parts.parts.push_back({"challenge", body.challenge});
            list.push_back(parts);
        }
    }
    ChallengeScreenLayout preview = challengeScreenLayout(w, h);
    list.push_back({"challenge preview",
                    preview.panel,
                    {{"text", preview.textBox},
                     {"status", {preview.panel.x + 40, preview.statusY, preview.panel.width - 80, 22}},
                     {"back", preview.back},
                     {"accept", preview.accept}}});
    ReplayListLayout replays = replayListLayout(w, h);
    for (int k = 0; k < replays.visibleRows; k++)
        list.push_back({"replay row " + std::to_string(k),
                        replayRowRect(replays, k),
                        {{"share", replayRowShareRect(replays, k)}}});
    Rectangle lists = {review.text.x, review.listsTop, review.text.width, 32 + 26.0f * slowKeysShown};
    list.push_back(
        {"review", review.panel, {{"text", review.text}, {"lists", lists}, {"back", results.review}}});

    TextStripLayout strip = textStripLayout(w, h);
    list.push_back({"race", window, {{"strip", strip.panel}, {"ghost line", ghostLineRect(false)}}});
    return list;
}

TEST(Layouts, EveryTargetFitsItsPanelAndNoneOverlapAtBothWindowSizes) {
    for (Vector2 size : {Vector2{1280, 720}, Vector2{1024, 640}}) {
        for (const ScreenParts& s : screensAt(size.x, size.y)) {
            SCOPED_TRACE(testing::Message() << size.x << "x" << size.y << ", " << s.screen);
            EXPECT_TRUE(inside(s.panel, {0, 0, size.x, size.y}));
            for (size_t i = 0; i < s.parts.size(); i++) {
                EXPECT_TRUE(inside(s.parts[i].rect, s.panel)) << s.parts[i].name;
                for (size_t j = i + 1; j < s.parts.size(); j++)
                    EXPECT_FALSE(overlap(s.parts[i].rect, s.parts[j].rect))
                        << s.parts[i].name << " and " << s.parts[j].name;
            }
        }
    }
}

// The speed chart shows at a readable height at both window sizes, with a
// room's nine racers too: under the standings where it keeps its least
// height there, else beside them with the rows closed up (at least 24 px);
// a challenge's line, in a single-player race, leaves it room too.
TEST(Layouts, TheResultsChartIsReadableWithFourAndNineRacers) {
    for (Vector2 size : {Vector2{1280, 720}, Vector2{1024, 640}}) {
        Rectangle panel = panelRect(900, 690, size.x, size.y);
        for (int racers : {1, 4, 9}) {
            for (bool challengeLine : {false, true}) {
                if (challengeLine && racers > 4) continue; // a challenge is a single-player race
                SCOPED_TRACE(testing::Message() << size.x << "x" << size.y << ", " << racers << " racers"
                                                << (challengeLine ? ", a challenge" : ""));
                ResultsBodyLayout l =
                    resultsBodyLayout(size.x, size.y, racers, challengeLine, resultsBlocksBottom(panel));
                EXPECT_GE(l.chart.height, resultsChartMinimum);
                EXPECT_GE(l.chart.width, 300);
                EXPECT_GE(l.rowHeight, 24);
                EXPECT_FLOAT_EQ(l.standings.height, l.rowHeight * racers);
                EXPECT_LE(l.standings.y + l.standings.height, resultsBlocksBottom(panel));
                EXPECT_LE(l.chart.y + l.chart.height, resultsBlocksBottom(panel) + 0.01f);
                EXPECT_GE(l.standings.y, l.cardsTop + resultsCardsHeight);
                if (challengeLine) {
                    EXPECT_GE(l.standings.y, l.challenge.y + l.challenge.height);
                }
            }
        }
        ResultsBodyLayout training = resultsBodyLayout(size.x, size.y, 0, false, resultsBlocksBottom(panel));
        EXPECT_FLOAT_EQ(training.chart.width, panel.width - 72) << "Training's chart takes the whole width";
    }
    // The window the results were made for keeps them as they were: four
    // racers in full rows with the chart under them.
    ResultsBodyLayout wide =
        resultsBodyLayout(1280, 720, 4, false, resultsBlocksBottom(panelRect(900, 690, 1280, 720)));
    EXPECT_FALSE(wide.beside);
    EXPECT_FLOAT_EQ(wide.rowHeight, 38);
    EXPECT_FLOAT_EQ(wide.standings.width, 828);
    EXPECT_TRUE(
        resultsBodyLayout(1024, 640, 9, false, resultsBlocksBottom(panelRect(900, 690, 1024, 640))).beside);
}

TEST(Layouts, TheReviewBoxHoldsWholeLinesAndTheStripFollowsTheWindow) {
    for (Vector2 size : {Vector2{1280, 720}, Vector2{1024, 640}, Vector2{3840, 2160}}) {
        SCOPED_TRACE(testing::Message() << size.x << "x" << size.y);
        ReviewLayout review = reviewLayout(size.x, size.y);
        float lines = (review.text.height - 12) / reviewLineHeight;
        EXPECT_GE(lines, 1);
        EXPECT_FLOAT_EQ(lines, std::floor(lines));
        EXPECT_TRUE(inside({review.origin.x, review.origin.y, 1, reviewLineHeight}, review.text));

        // 1180 wide and centred, never closer than 16 px to a side; its lines
        // start inside it.
        TextStripLayout strip = textStripLayout(size.x, size.y);
        EXPECT_FLOAT_EQ(strip.panel.width, std::min(1180.0f, size.x - 32));
        EXPECT_FLOAT_EQ(strip.panel.x * 2 + strip.panel.width, size.x);
        EXPECT_FLOAT_EQ(strip.panel.y + strip.panel.height, size.y - 16);
        EXPECT_TRUE(
            inside({strip.origin.x, strip.origin.y, 1, strip.lineStep * stripVisibleLines}, strip.panel));
    }
}

} // namespace
