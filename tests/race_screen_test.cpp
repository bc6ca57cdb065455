// Race screen input through the input seam: the pause (a single-player
// race stands still, a LAN race runs on), Esc once the race is finished, the
// Esc that opens the pause, Tab, the pause menu's and the results view's
// buttons clicked where they are drawn, and the mistakes review over the results.
#include "app/app.h"
#include "net/session.h"
#include "race/race_view.h"
#include "race_support.h"
#include "world/camera.h"

namespace {

class RaceScreenInput : public ::testing::Test {
  protected:
    void SetUp() override {
        resetRaceWorld();
        profile.name = "Тест";
        settings = GameSettings{};
        shell.currentScreen = RaceScreen;
        shell.settingsReturnScreen = MainMenu;
        SetRandomSeed(11);
        startRacingOn("Колобок ушёл от бабушки и деда.");
        for (int f = 0; f < 60; f++) updateRace(1.0f / 30.0f); // bots on their way
    }
    void TearDown() override { useRaylibInput(); }

    // One frame of the race screen with a key pressed (0 for none).
    bool frame(int key, float dt = 0.1f) {
        scripted::keysDown.clear();
        if (key) scripted::keysDown.insert(key);
        bool opened = updateRaceScreen(dt);
        scripted::keysDown.clear();
        return opened;
    }
    // A choice carried out, and the shell switching to the screen it leads to.
    void choose(int choice) { switchScreen(applyRaceScreenChoice(choice)); }
};

int relaunches = 0;
int relaunchToLobby() {
    relaunches++;
    return RoomLobby;
}

// Centres of the pause menu's buttons in a 1280 x 720 window: the 460 x 430
// panel is centred, its 60 px buttons start 96 px down, 76 px apart.
const Vector2 resumeButton = {640, 145 + 96 + 30};
const Vector2 restartButton = {640, 145 + 172 + 30};
const Vector2 settingsButton = {640, 145 + 248 + 30};
const Vector2 menuButton = {640, 145 + 324 + 30};

TEST_F(RaceScreenInput, APausedSingleRaceStandsStillAndDropsTheTypedKeys) {
    ASSERT_GT(race.racers[1].distance, -6.0f);
    float elapsed = race.elapsed;
    EXPECT_TRUE(frame(KEY_ESCAPE));
    EXPECT_TRUE(race.paused);
    EXPECT_EQ(race.elapsed, elapsed); // the frame that opens the pause is already still
    float bot = race.racers[1].distance;
    for (int f = 0; f < 10; f++) {
        scripted::type("Колобок");
        frame(0, 0.5f);
    }
    EXPECT_EQ(race.elapsed, elapsed);
    EXPECT_EQ(race.racers[1].distance, bot);
    EXPECT_EQ(race.cursor, 0);
    EXPECT_TRUE(scripted::chars.empty());
}

TEST_F(RaceScreenInput, APausedLanRaceRunsOn) {
    race.lanRace = true;
    float elapsed = race.elapsed;
    EXPECT_TRUE(frame(KEY_ESCAPE));
    EXPECT_EQ(race.elapsed, elapsed);
    for (int f = 0; f < 10; f++) frame(0, 0.1f);
    EXPECT_TRUE(race.paused);
    EXPECT_NEAR(race.elapsed, elapsed + 1.0f, 1e-4f);
}

// The frame moves the camera after the cars: behind the player, or behind
// the racer an observer watches.
TEST_F(RaceScreenInput, TheCameraFollowsThePlayerOrTheWatchedRacer) {
    race.camera = RaceCameraState{};
    frame(0);
    CameraPose pose = followCameraPose(race.racers[0].position, race.camera.yaw, settings.camera);
    EXPECT_TRUE(race.camera.yawReady);
    EXPECT_EQ(race.camera.position.x, pose.position.x);
    EXPECT_EQ(race.camera.position.z, pose.position.z);

    race.lanRace = true;
    lanRaceLink.observer = true;
    lanRaceLink.watchedRacer = 2;
    race.camera = RaceCameraState{};
    frame(0);
    EXPECT_EQ(race.camera.yaw, race.racers[2].heading);
    pose = followCameraPose(race.racers[2].position, race.camera.yaw, settings.camera);
    EXPECT_EQ(race.camera.position.x, pose.position.x);
    EXPECT_EQ(race.camera.position.z, pose.position.z);
}

// The screen draws the strip from race.cursor and the red highlight from
// errorFlash after the update of the same frame: a key that arrived during a
// frame is read and applied before that frame draws, however many steps the
// frame takes, and it is stamped with the clock at the frame's end.
TEST_F(RaceScreenInput, AKeyShowsInTheFrameThatReadsIt) {
    RaceSession start = race;
    for (float dt : {1.0f / 144.0f, 1.0f / 60.0f, 0.3f, 2.5f}) {
        SCOPED_TRACE(dt);
        race = start;
        scripted::type("Ко");
        frame(0, dt);
        EXPECT_EQ(race.cursor, 2);
        EXPECT_EQ(race.keyTimes.back(), race.elapsed);
        EXPECT_TRUE(scripted::chars.empty());
        scripted::type("ж");
        frame(0, dt);
        EXPECT_EQ(race.cursor, 2);
        EXPECT_EQ(race.wrongCodepoint, U'ж');
        EXPECT_GT(race.errorFlash, 0.0f);
    }
}

TEST_F(RaceScreenInput, EscDoesNothingOnceTheRaceIsFinished) {
    scripted::type("Колобок ушёл от бабушки и деда.");
    frame(0, 0.1f);
    ASSERT_EQ(race.phase, Finished);
    EXPECT_FALSE(frame(KEY_ESCAPE));
    EXPECT_FALSE(race.paused);
    EXPECT_EQ(shell.currentScreen, RaceScreen);
}

TEST_F(RaceScreenInput, TheEscThatOpensThePauseDoesNotCloseIt) {
    PauseMenuLayout layout = pauseMenuLayout(1280, 720);
    scripted::keysDown = {KEY_ESCAPE};
    bool opened = updateRaceScreen(0.1f);
    EXPECT_TRUE(opened);
    EXPECT_EQ(pauseMenuChoice(layout, opened), NoChoice);
    // The next Esc closes it.
    opened = updateRaceScreen(0.1f);
    EXPECT_FALSE(opened);
    int choice = pauseMenuChoice(layout, opened);
    EXPECT_EQ(choice, ResumeChoice);
    choose(choice);
    EXPECT_FALSE(race.paused);
    EXPECT_EQ(shell.currentScreen, RaceScreen);
}

TEST_F(RaceScreenInput, TabCyclesTheCameraButNotWhilePaused) {
    std::vector<int> seen;
    for (int f = 0; f < 4; f++) {
        frame(KEY_TAB);
        seen.push_back(settings.camera);
    }
    EXPECT_EQ(seen, (std::vector<int>{Top, Hood, Behind, Top}));
    race.paused = true;
    frame(KEY_TAB);
    EXPECT_EQ(settings.camera, Top);
}

TEST_F(RaceScreenInput, PauseButtonsActOnThePressWhereTheyAreDrawn) {
    PauseMenuLayout layout = pauseMenuLayout(1280, 720);
    race.paused = true;
    const struct {
        Vector2 at;
        int choice;
    } cases[] = {
        {resumeButton, ResumeChoice},           {restartButton, RestartChoice},
        {settingsButton, SettingsChoice},       {menuButton, MenuChoice},
        {{640, 145 + 96 - 1}, NoChoice},        {{640, 145 + 160}, NoChoice},
        {{460 - 1, restartButton.y}, NoChoice},
    };
    for (const auto& c : cases) {
        scripted::pressAt(c.at);
        EXPECT_EQ(pauseMenuChoice(layout, false), c.choice) << c.at.y;
        scripted::holdAt(c.at);
        EXPECT_EQ(pauseMenuChoice(layout, false), NoChoice) << c.at.y;
    }
    // A shorter window moves the panel up with it.
    scripted::pressAt({512, 105 + 172 + 30});
    EXPECT_EQ(pauseMenuChoice(pauseMenuLayout(1024, 640), false), RestartChoice);
}

TEST_F(RaceScreenInput, RestartFromThePauseSavesAndCountsDownAgain) {
    std::filesystem::remove("profile.cfg");
    race.paused = true;
    race.cursor = 5;
    scripted::pressAt(restartButton);
    choose(pauseMenuChoice(pauseMenuLayout(1280, 720), false));
    EXPECT_EQ(shell.currentScreen, RaceScreen);
    EXPECT_FALSE(race.paused);
    EXPECT_EQ(race.phase, Countdown);
    EXPECT_EQ(race.cursor, 0);
    EXPECT_EQ(race.elapsed, 0.0f);
    EXPECT_TRUE(std::filesystem::exists("profile.cfg"));
}

TEST_F(RaceScreenInput, SettingsFromThePauseReturnToTheRace) {
    race.paused = true;
    scripted::pressAt(settingsButton);
    choose(pauseMenuChoice(pauseMenuLayout(1280, 720), false));
    EXPECT_EQ(shell.currentScreen, Settings);
    EXPECT_EQ(shell.settingsReturnScreen, RaceScreen);
    EXPECT_TRUE(race.paused);
}

TEST_F(RaceScreenInput, MenuFromThePauseLeavesTheRoomAndTheRace) {
    lan.lanRole = RoomClient; // as if in a room; leaving needs no connection
    race.lanRace = true;
    race.paused = true;
    scripted::pressAt(menuButton);
    choose(pauseMenuChoice(pauseMenuLayout(1280, 720), false));
    EXPECT_EQ(shell.currentScreen, MainMenu);
    EXPECT_EQ(lan.lanRole, NoRoom);
    EXPECT_EQ(race.phase, Idle);
    EXPECT_FALSE(race.lanRace);
    EXPECT_FALSE(race.paused);
}

TEST_F(RaceScreenInput, ResultsButtonsAndKeys) {
    // The 900 x 690 results panel in a 1280 x 720 window is cut to 688 px
    // (16 px around it); its 260 x 56 buttons stand 78 px above its bottom,
    // 36 px in from either side.
    ResultsButtons buttons = resultsButtons(1280, 720);
    const Vector2 again = {190 + 36 + 130, 16 + 688 - 78 + 28};
    const Vector2 menu = {190 + 900 - 296 + 130, 16 + 688 - 78 + 28};
    scripted::pressAt(again);
    EXPECT_EQ(resultsChoice(buttons), RestartChoice);
    scripted::pressAt(menu);
    EXPECT_EQ(resultsChoice(buttons), MenuChoice);
    scripted::holdAt(menu);
    EXPECT_EQ(resultsChoice(buttons), NoChoice);
    scripted::restAt({640, 360});
    scripted::keysDown = {KEY_ENTER};
    EXPECT_EQ(resultsChoice(buttons), RestartChoice);
    scripted::keysDown = {KEY_ESCAPE};
    EXPECT_EQ(resultsChoice(buttons), MenuChoice);
    scripted::keysDown = {KEY_ENTER, KEY_ESCAPE}; // both at once: again wins
    EXPECT_EQ(resultsChoice(buttons), RestartChoice);
}

TEST_F(RaceScreenInput, TheMistakesReviewTakesItsKeysAwayFromTheResults) {
    // "Разбор ошибок" stands between the two buttons, 24 px from each.
    ResultsButtons buttons = resultsButtons(1280, 720);
    EXPECT_EQ(buttons.review.x, 190 + 450 - 130);
    EXPECT_EQ(buttons.review.y, 16 + 688 - 78);
    EXPECT_EQ(buttons.review.width, 260);
    EXPECT_EQ(buttons.review.height, 56);
    EXPECT_EQ(buttons.review.x - (buttons.again.x + buttons.again.width), 24);
    EXPECT_EQ(buttons.menu.x - (buttons.review.x + buttons.review.width), 24);
    const Vector2 review = {640, 16 + 688 - 78 + 28};

    // One frame of the results panel: the keys pressed, the choice carried out.
    auto panelFrame = [](std::set<int> keys) {
        scripted::keysDown = keys;
        switchScreen(applyRaceScreenChoice(resultsPanelChoice(1280, 720)));
        scripted::keysDown.clear();
    };
    race.phase = Finished;
    race.reviewScroll = 120;
    scripted::pressAt(review);
    panelFrame({});
    EXPECT_TRUE(race.reviewOpen);
    EXPECT_EQ(race.reviewScroll, 0);
    scripted::restAt({640, 360});

    panelFrame({KEY_ENTER}); // nothing while the review is open
    EXPECT_TRUE(race.reviewOpen);
    EXPECT_EQ(shell.currentScreen, RaceScreen);
    EXPECT_EQ(race.phase, Finished);
    panelFrame({KEY_ESCAPE, KEY_ENTER}); // closes the review and nothing else
    EXPECT_FALSE(race.reviewOpen);
    EXPECT_EQ(shell.currentScreen, RaceScreen);
    EXPECT_EQ(race.phase, Finished);
    panelFrame({}); // the key is not seen again on the next frame
    EXPECT_EQ(shell.currentScreen, RaceScreen);

    // "Назад" in the button's place closes it too; then Esc is the results' again.
    scripted::pressAt(review);
    panelFrame({});
    ASSERT_TRUE(race.reviewOpen);
    panelFrame({});
    EXPECT_FALSE(race.reviewOpen);
    scripted::restAt({640, 360});
    panelFrame({KEY_ESCAPE});
    EXPECT_EQ(shell.currentScreen, MainMenu);
}

TEST(ReviewScroll, TheWheelMovesByLinesWithinTheText) {
    struct Case {
        float scroll, wheel, content, view, result;
    };
    const Case cases[] = {
        {0, -1, 600, 300, reviewScrollStep},     // a step down
        {0, -2, 600, 300, 2 * reviewScrollStep}, // two steps
        {60, 1, 600, 300, 0},                    // back up
        {0, 1, 600, 300, 0},                     // not above the top
        {250, -3, 600, 300, 300},                // not past the end
        {0, -1, 200, 300, 0},                    // a text that fits does not move
    };
    for (const Case& c : cases)
        EXPECT_EQ(scrolledReview(c.scroll, c.wheel, c.content, c.view), c.result)
            << c.scroll << " " << c.wheel << " " << c.content << " " << c.view;
}

TEST_F(RaceScreenInput, AgainInARoomGoesBackToTheRoom) {
    lanRaceLink.relaunch = relaunchToLobby;
    relaunches = 0;
    race.lanRace = true;
    race.phase = Finished;
    choose(RestartChoice);
    EXPECT_EQ(relaunches, 1);
    EXPECT_EQ(shell.currentScreen, RoomLobby);
}

} // namespace
