// The replay viewer and the list "Повторы", driven through the input seam:
// pause, jumps, speeds, the camera, the timeline, the end and the way back,
// with the race it was opened over left as it was; the list newest first, a
// damaged file told in the status line, its scroll and clicks.
#include <filesystem>

#include "base/system.h"
#include "race/replay_view.h"
#include "race_support.h"
#include "replay_support.h"

namespace fs = std::filesystem;

namespace {

constexpr float W = 1280, H = 720;
constexpr float frame = 0.1f;

class Viewer : public ::testing::Test {
  protected:
    void SetUp() override {
        resetRaceWorld();
        profile.name = "Тест";
        settings = GameSettings{};
        ghosts = GhostState{};
        fs::remove_all(replayFolder);
        profile.config.mode = Race;
        profile.config.taleLength = 0;
        SetRandomSeed(3);
        startRace(true);
        typeThroughFrames(1.0f / 60.0f, 180, 9, 2.0f);
        ASSERT_TRUE(race.replayReady);
        recorded = race.finalCpm;
        recordedElapsed = race.elapsed;
    }
    void TearDown() override {
        closeReplayViewer();
        fs::remove_all(replayFolder);
    }

    // One frame of the viewer with these keys pressed in it.
    int viewerFrame(std::set<int> keys = {}, float dt = frame) {
        scripted::keysDown = keys;
        int next = updateReplayViewer(dt, W, H);
        scripted::keysDown.clear();
        return next;
    }
    // What the replay's race holds right now.
    template <typename F> auto inReplay(F read) {
        enterReplayRace();
        auto value = read();
        leaveReplayRace();
        return value;
    }
    int cursorNow() {
        return inReplay([] { return race.cursor; });
    }
    // Right keys recorded up to race clock ms.
    int rightKeysUpTo(std::int64_t ms) {
        int n = 0;
        for (const ReplayKey& k : lastRaceReplay.keys)
            if (k.right && (std::int64_t)k.ms <= ms) n++;
        return n;
    }
    std::int64_t position() { return (std::int64_t)std::llround(replayViewer.positionMs); }

    int recorded = 0;
    float recordedElapsed = 0;
};

} // namespace

// "Повтор" on the results opens the viewer at the start of the countdown;
// the finished race stays in the race session between the viewer's frames.
TEST_F(Viewer, OpensOverTheResultsAndLeavesThemAlone) {
    ResultsButtons buttons = resultsButtons(W, H);
    scripted::pressAt({buttons.replay.x + 10, buttons.replay.y + 10});
    EXPECT_EQ(resultsPanelChoice(W, H), OpenReplayChoice);
    EXPECT_EQ(applyRaceScreenChoice(OpenReplayChoice), ReplayViewer);
    scripted::restAt({-1000, -1000});
    EXPECT_EQ(position(), playbackStartMs);
    EXPECT_EQ(inReplay([] { return (int)race.phase; }), Countdown);
    for (int f = 0; f < 40; f++) ASSERT_EQ(viewerFrame(), ReplayViewer);
    EXPECT_EQ(position(), playbackStartMs + 4000);
    EXPECT_EQ(race.phase, Finished);
    EXPECT_TRUE(race.resultRecorded);
    EXPECT_EQ(race.finalCpm, recorded);
    EXPECT_EQ(race.elapsed, recordedElapsed);
    EXPECT_EQ(race.playback.replay, nullptr);
    EXPECT_EQ(viewerFrame({KEY_ESCAPE}), RaceScreen);
}

// Space stops and starts the playback; 2 and 4 play two and four times as
// fast, 1 at real time again.
TEST_F(Viewer, PauseAndSpeeds) {
    openRaceReplay();
    viewerFrame({KEY_SPACE});
    EXPECT_TRUE(replayViewer.paused);
    std::int64_t at = position();
    for (int f = 0; f < 10; f++) viewerFrame();
    EXPECT_EQ(position(), at);
    viewerFrame({KEY_SPACE});
    EXPECT_FALSE(replayViewer.paused);
    EXPECT_EQ(position(), at + 100);
    const struct {
        int key;
        int speed;
    } speeds[] = {{KEY_TWO, 2}, {KEY_FOUR, 4}, {KEY_ONE, 1}, {KEY_KP_4, 4}};
    for (const auto& s : speeds) {
        viewerFrame({s.key});
        EXPECT_EQ(replayViewer.speed, s.speed);
        at = position();
        viewerFrame();
        EXPECT_EQ(position(), at + 100 * s.speed);
    }
}

// → and ← jump five seconds, within the replay; the race then stands where
// the keys recorded up to there put it, going back as well as forward.
TEST_F(Viewer, JumpsForwardAndBack) {
    openRaceReplay();
    viewerFrame({KEY_SPACE}); // paused, so only the jumps move it
    std::int64_t at = position();
    viewerFrame({KEY_RIGHT});
    viewerFrame({KEY_RIGHT});
    viewerFrame({KEY_RIGHT});
    EXPECT_EQ(position(), at + 3 * replayJumpMs);
    EXPECT_EQ(cursorNow(), rightKeysUpTo(position()));
    viewerFrame({KEY_LEFT});
    EXPECT_EQ(position(), at + 2 * replayJumpMs);
    EXPECT_EQ(cursorNow(), rightKeysUpTo(position()));
    EXPECT_EQ(inReplay([] { return race.playback.atMs; }), position());
    for (int k = 0; k < 5; k++) viewerFrame({KEY_LEFT});
    EXPECT_EQ(position(), playbackStartMs);
    EXPECT_EQ(cursorNow(), 0);
    for (int k = 0; k < 100; k++) viewerFrame({KEY_RIGHT});
    EXPECT_EQ(position(), replayViewer.endMs);
    EXPECT_TRUE(replayAtEnd());
}

// Tab switches the race camera, as in a race.
TEST_F(Viewer, TabSwitchesTheCamera) {
    openRaceReplay();
    int camera = settings.camera;
    viewerFrame({KEY_TAB});
    EXPECT_EQ(settings.camera, stepCamera(camera, 1));
}

// A press on the timeline jumps to its time; holding the button drags.
TEST_F(Viewer, TheTimelineJumpsAndDrags) {
    openRaceReplay();
    Rectangle bar = replayTimelineBar(W, H);
    std::int64_t middle = timelineMsAt(bar, bar.x + bar.width / 2, replayViewer.endMs);
    EXPECT_NEAR((double)middle, (double)(playbackStartMs + replayViewer.endMs) / 2, 1.0);
    scripted::pressAt({bar.x + bar.width / 2, bar.y + 4});
    viewerFrame();
    EXPECT_EQ(position(), middle);
    EXPECT_EQ(cursorNow(), rightKeysUpTo(middle));
    scripted::holdAt({bar.x + bar.width / 4, bar.y + 30}); // off the bar, still held
    viewerFrame();
    EXPECT_EQ(position(), timelineMsAt(bar, bar.x + bar.width / 4, replayViewer.endMs));
    scripted::releaseAt({bar.x + bar.width / 4, bar.y + 30});
    std::int64_t at = position();
    viewerFrame();
    EXPECT_EQ(position(), at + 100) << "playing on once released";
    EXPECT_NEAR(timelineX(bar, middle, replayViewer.endMs), bar.x + bar.width / 2, 0.5f);
}

// Played at any speed and frame rate to its end, the replay shows the
// race's own result; Enter then plays it again from the countdown.
TEST_F(Viewer, TheEndShowsTheRecordedResult) {
    const struct {
        float dt;
        int speedKey;
    } runs[] = {{1.0f / 60.0f, KEY_ONE}, {1.0f / 144.0f, KEY_TWO}, {0.25f, KEY_FOUR}, {1.5f, KEY_FOUR}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.dt);
        openRaceReplay();
        viewerFrame({run.speedKey}, 0);
        for (int f = 0; f < 100000 && !replayAtEnd(); f++) viewerFrame({}, run.dt);
        ASSERT_TRUE(replayAtEnd());
        enterReplayRace();
        EXPECT_TRUE(resultsShowing());
        EXPECT_EQ(race.finalCpm, lastRaceReplay.result.speed);
        EXPECT_EQ(race.accuracy, lastRaceReplay.result.accuracy);
        EXPECT_EQ(race.finalTimeMs, lastRaceReplay.result.timeMs);
        EXPECT_EQ(race.place, lastRaceReplay.place);
        leaveReplayRace();
        EXPECT_EQ(lastRaceReplay.result.speed, recorded);
        std::int64_t end = position();
        viewerFrame();
        EXPECT_EQ(position(), end) << "it stops at the end";
        viewerFrame({KEY_ENTER});
        EXPECT_EQ(position(), playbackStartMs + 100 * replayViewer.speed)
            << "playing again from the countdown";
        EXPECT_FALSE(replayAtEnd());
        closeReplayViewer();
    }
}

// At the end "Назад" goes back where the viewer came from.
TEST_F(Viewer, TheEndsBackButton) {
    openRaceReplay();
    seekReplay(replayViewer.endMs);
    ResultsButtons buttons = resultsButtons(W, H);
    scripted::pressAt({buttons.menu.x + 20, buttons.menu.y + 20});
    EXPECT_EQ(viewerFrame(), RaceScreen);
}

// A replay's race plays without changing the profile, the ghosts or the
// folder, however often it is played and jumped through.
TEST_F(Viewer, PlayingChangesNothingOfThePlayers) {
    PlayerProfile before = profile;
    bool ghostBefore = ghosts.maps[GreenValley].present;
    float ghostSpeed = ghosts.maps[GreenValley].speed;
    size_t files = listFolder(replayFolder).size();
    openRaceReplay();
    for (int round = 0; round < 3; round++) {
        seekReplay(replayViewer.endMs);
        viewerFrame({KEY_LEFT});
        seekReplay(replayViewer.endMs);
    }
    closeReplayViewer();
    EXPECT_EQ(profile.races, before.races);
    EXPECT_EQ(profile.history.size(), before.history.size());
    EXPECT_EQ(ghosts.maps[GreenValley].present, ghostBefore);
    EXPECT_EQ(ghosts.maps[GreenValley].speed, ghostSpeed);
    EXPECT_EQ(listFolder(replayFolder).size(), files);
    EXPECT_EQ(race.phase, Finished) << "the finished race is there again";
}

// ---------------------------------------------------------------------------
// The list
// ---------------------------------------------------------------------------

namespace {

class List : public ::testing::Test {
  protected:
    void SetUp() override {
        resetRaceWorld();
        fs::remove_all(replayFolder);
        ASSERT_TRUE(makeFolder(replayFolder));
    }
    void TearDown() override {
        closeReplayViewer();
        fs::remove_all(replayFolder);
    }
    // A replay of a race on a map at a Unix time, saved into the folder.
    Replay saved(std::int64_t when, int map, int mode, const char* title) {
        std::vector<int> text = replays::russianText(60);
        Replay r = replays::makeReplay(mode, text, replays::typist(text, 220, 11, (std::uint32_t)when), 2);
        r.when = when;
        r.map = map;
        r.title = title;
        EXPECT_TRUE(saveReplay(r));
        return r;
    }
    void damaged(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(writeFileAtomically(("replays/" + name).c_str(), bytes, BinaryFile));
    }
};

} // namespace

// Newest first by the race's time, damaged files last, each row with its
// date, mode, map, text and figures.
TEST_F(List, NewestFirstDamagedLast) {
    saved(1797000000, Desert, Race, "Колобок");
    Replay newest = saved(1797090000, City, Words, "");
    saved(1797050000, GreenValley, Marathon, "Репка");
    damaged("2001-02-03_04-05-06_01.rydr", std::string("RYDR\x01\x00 cut short", 16));
    EXPECT_EQ(openReplayList(), ReplayList);
    const std::vector<ReplayRow>& rows = replayList.rows;
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].when, 1797090000);
    EXPECT_EQ(rows[0].map, City);
    EXPECT_EQ(rows[0].mode, Words);
    EXPECT_EQ(rows[0].text, replayTextLabel(newest));
    EXPECT_EQ(rows[0].speed, newest.result.speed);
    EXPECT_EQ(rows[0].accuracy, newest.result.accuracy);
    EXPECT_EQ(rows[1].text, "Репка");
    EXPECT_EQ(rows[2].text, "Колобок");
    EXPECT_TRUE(rows[2].readable);
    EXPECT_FALSE(rows[3].readable);
    EXPECT_EQ(rows[3].date, "03.02.2001 04:05");
}

// A damaged file's row tells "Повтор повреждён" and nothing else changes;
// a good one opens the viewer, which goes back to the list, status cleared.
TEST_F(List, ADamagedFileSaysSoAndNothingElseChanges) {
    Replay good = saved(1797000000, Desert, Race, "Колобок");
    std::string bytes = writeReplay(good);
    bytes[bytes.size() - 1] ^= 0x40;
    damaged("2027-01-02_10-00-00_01.rydr", bytes);
    openReplayList();
    ASSERT_EQ(replayList.rows.size(), 2u);
    std::vector<ReplayRow> before = replayList.rows;
    int map = currentMap;

    EXPECT_EQ(openListedReplay(1), ReplayList);
    EXPECT_EQ(replayList.status, "Повтор повреждён");
    EXPECT_EQ(replayList.rows.size(), before.size());
    EXPECT_EQ(replayList.rows[0].fileName, before[0].fileName);
    EXPECT_EQ(currentMap, map);

    EXPECT_EQ(openListedReplay(0), ReplayViewer);
    EXPECT_TRUE(replayList.status.empty());
    EXPECT_EQ(replayViewer.returnScreen, ReplayList);
    EXPECT_EQ(replayViewer.replay.result.speed, good.result.speed);
    EXPECT_EQ(currentMap, Desert) << "the replay's map is on screen";
    scripted::keysDown = {KEY_ESCAPE};
    EXPECT_EQ(updateReplayViewer(0.1f, W, H), ReplayList);
    closeReplayViewer();
    EXPECT_EQ(currentMap, map) << "and the one before it when it closes";
}

// Every kind of damage a file can have reads as a damaged row.
TEST_F(List, EveryDamageIsADamagedRow) {
    Replay good = saved(1797000000, Desert, Race, "Колобок");
    std::string bytes = writeReplay(good);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"2020-01-01_00-00-01_01.rydr", bytes.substr(0, bytes.size() / 2)},
        {"2020-01-01_00-00-02_01.rydr", std::string("RYDR\x02\x00", 6) + bytes.substr(6)},
        {"2020-01-01_00-00-03_01.rydr", ""},
        {"2020-01-01_00-00-04_01.rydr", std::string(1000, 'x')},
    };
    for (const auto& c : cases) damaged(c.name, c.bytes);
    openReplayList();
    ASSERT_EQ(replayList.rows.size(), 5u);
    EXPECT_TRUE(replayList.rows[0].readable);
    for (int r = 1; r < 5; r++) {
        EXPECT_FALSE(replayList.rows[(size_t)r].readable) << r;
        replayList.status.clear();
        EXPECT_EQ(openListedReplay(r), ReplayList) << r;
        EXPECT_EQ(replayList.status, damagedReplayMessage) << r;
    }
}

// The wheel scrolls by rows within the list; a click on a row opens it,
// "Назад" or Esc goes back to the records.
TEST_F(List, WheelClicksAndTheWayBack) {
    for (int k = 0; k < 20; k++) saved(1797000000 + 600 * k, k % mapCount, k % 3, "");
    openReplayList();
    ReplayListLayout l = replayListLayout(W, H);
    ASSERT_LT(l.visibleRows, 20);
    EXPECT_EQ(scrolledReplayRow(0, 1, 20, l.visibleRows), 0);
    EXPECT_EQ(scrolledReplayRow(0, -3, 20, l.visibleRows), 3);
    EXPECT_EQ(scrolledReplayRow(3, -100, 20, l.visibleRows), 20 - l.visibleRows);
    EXPECT_EQ(scrolledReplayRow(2, 0, 5, l.visibleRows), 0) << "a short list never scrolls";

    scripted::wheel = -2;
    EXPECT_EQ(updateReplayList(W, H), ReplayList);
    scripted::wheel = 0;
    EXPECT_EQ(replayList.firstRow, 2);
    Rectangle row = replayRowRect(l, 1);
    scripted::pressAt({row.x + 300, row.y + 10});
    EXPECT_EQ(updateReplayList(W, H), ReplayViewer);
    EXPECT_EQ(replayViewer.replay.when, replayList.rows[3].when);
    closeReplayViewer();
    scripted::pressAt({l.back.x + 10, l.back.y + 10});
    EXPECT_EQ(updateReplayList(W, H), Records);
    scripted::restAt({-1000, -1000});
    scripted::keysDown = {KEY_ESCAPE};
    EXPECT_EQ(updateReplayList(W, H), Records);
}

// Every part of the list fits both window sizes.
TEST_F(List, FitsBothWindowSizes) {
    for (auto size : {std::pair<float, float>{1280, 720}, {1024, 640}}) {
        ReplayListLayout l = replayListLayout(size.first, size.second);
        EXPECT_GE(l.visibleRows, 10);
        EXPECT_LE(l.rowsTop + replayListRowHeight * (float)l.visibleRows, l.statusY);
        EXPECT_LE(l.statusY + 25, l.back.y);
        EXPECT_LE(l.back.y + l.back.height, l.panel.y + l.panel.height);
        EXPECT_LT(l.columns[3], l.columns[4] - 150) << "room for the text";
        EXPECT_LE(l.columns[5], l.panel.x + l.panel.width - 36);
    }
}

// What a row says of a replay's text, and its date.
TEST(ReplayRows, TextAndDate) {
    struct Case {
        const char* title;
        const char* text;
        int limit;
        const char* expected;
    };
    const Case cases[] = {
        {"Колобок", "Жили-были старик со старухой.", 40, "Колобок"},
        {"", "Жили-были старик со старухой.", 40, "Жили-были старик со старухой."},
        {"", "Жили-были старик со старухой.", 20, "Жили-были старик со…"},
        {"", "Жили-были, старик со старухой.", 11, "Жили-были…"},
        {"", "Одноединоесловобезпробелов", 10, "Одноединое…"},
    };
    for (const Case& c : cases) {
        Replay r;
        r.title = c.title;
        r.text = toCodepoints(c.text);
        EXPECT_EQ(replayTextLabel(r, c.limit), c.expected) << c.text << " " << c.limit;
    }
    std::tm t = {};
    t.tm_year = 2027 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_hour = 9;
    t.tm_min = 5;
    EXPECT_EQ(replayDateText(t), "02.01.2027 09:05");
    EXPECT_EQ(replayNameDate("2027-01-02_09-05-59_03.rydr"), "02.01.2027 09:05");
    EXPECT_EQ(replayNameDate("мой повтор.rydr"), "—");
    EXPECT_EQ(replayNameDate("2027-01-02"), "—");
}
