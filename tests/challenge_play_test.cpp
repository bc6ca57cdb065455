// Challenges as a player meets them, through the input seam and the
// clipboard's: "Поделиться" (the code on the clipboard and in a .rydrep
// file), "Принять вызов" (the preview's line, hostile codes refused with
// nothing changed, a dropped file), the race against the challenger's run
// (its text, map, mode and ghost, the delta line, the outcome, the profile),
// and the results' new buttons.
#include <algorithm>
#include <filesystem>
#include <set>

#include "base/keyvalue.h"
#include "base/system.h"
#include "challenge_support.h"
#include "race/challenge_view.h"
#include "race/ghost.h"
#include "race/replay_view.h"
#include "race/result_card.h"
#include "race_support.h"

namespace fs = std::filesystem;

namespace {

constexpr float W = 1280, H = 720;
constexpr std::int64_t raceTime = 1797000000; // the time of the challenger's race

// A friend's run: Oля's 120 characters on the desert, typed every meanMs.
Replay friendsRun(int meanMs = 240, int mode = Race, int length = 120) {
    std::vector<int> text = replays::russianText(length);
    Replay run = replays::makeReplay(mode, text, replays::typist(text, meanMs, 30, 4), 0);
    run.map = Desert;
    run.when = raceTime;
    run.racers[0].name = "Оля";
    run.racers[0].color = {245, 120, 180, 255};
    return run;
}

// Files of a folder, by name.
std::set<std::string> filesIn(const char* folder) {
    std::vector<std::string> names = listFolder(folder);
    return {names.begin(), names.end()};
}

class Challenges : public ::testing::Test {
  protected:
    void SetUp() override {
        resetRaceWorld();
        profile.name = "Тест";
        profile.config.carColor = 1;
        settings = GameSettings{};
        extras = GameExtras{};
        ghosts = GhostState{};
        challenge = ChallengeState{};
        trainingTextSource = nullptr;
        fs::remove_all(replayFolder);
        fs::remove_all(cardFolder);
        fs::remove("profile.cfg");
        SetRandomSeed(5);
        startRace(false);
    }
    void TearDown() override {
        challenge = ChallengeState{};
        resultCardPainter = nullptr;
        fs::remove_all(replayFolder);
        fs::remove_all(cardFolder);
    }

    // One frame of the preview with these keys pressed (and held) in it.
    int previewFrame(std::set<int> pressed = {}, std::set<int> held = {}) {
        scripted::keysDown = pressed;
        scripted::keysHeld = held;
        int next = updateChallengeScreen(W, H);
        scripted::keysDown.clear();
        scripted::keysHeld.clear();
        return next;
    }

    // Accepts run from the clipboard and types its text every keyMs.
    void raceAgainst(const Replay& run, int keyMs) {
        scripted::clipboard = writeChallengeCode(run);
        ASSERT_EQ(openChallengePreview(), ChallengePreview);
        ASSERT_TRUE(challenge.loaded) << challenge.status;
        ASSERT_EQ(acceptChallenge(), RaceScreen);
        typeThroughFrames(1.0f / 60.0f, keyMs, 0, 2.0f);
        ASSERT_EQ(race.phase, Finished);
    }
};

} // namespace

// ---------------------------------------------------------------------------
// What the preview says
// ---------------------------------------------------------------------------

TEST(ChallengePreview, TheLineNamesTheChallengerTheSpeedTheMapAndTheText) {
    Replay base = friendsRun();
    struct Case {
        const char* what;
        std::string name;
        int map;
        std::string title;
        std::string text;
        const char* line;
    };
    const Case cases[] = {
        {"a tale", "Оля", Desert, "Репка", "", "Вызов от Оля: SPEED зн/мин, Пустыня, Репка"},
        {"no name", "", City, "Теремок", "", "Вызов от Соперник: SPEED зн/мин, Город, Теремок"},
        {"a generated text: its first words", "Ян", SnowyMountains, "", "дом окно лес река гора поле море",
         "Вызов от Ян: SPEED зн/мин, Снежные горы, дом окно лес река гора…"},
        {"a short text whole", "Ян", GreenValley, "", "кот и пёс",
         "Вызов от Ян: SPEED зн/мин, Зелёная долина, кот и пёс"},
    };
    for (const Case& c : cases) {
        Replay run = base;
        run.racers[0].name = c.name;
        run.map = c.map;
        run.title = c.title;
        if (!c.text.empty()) run.text = toCodepoints(c.text);
        std::string expected = c.line;
        expected.replace(expected.find("SPEED"), 5, std::to_string(run.result.speed));
        EXPECT_EQ(challengePreviewLine(run), expected) << c.what;
    }
}

TEST(ChallengePreview, TheDetailsLineHasTheModeLengthAccuracyTimeAndDate) {
    Replay run = friendsRun(240, Marathon);
    std::time_t when = (std::time_t)run.when;
    std::tm local = *std::localtime(&when);
    char date[16];
    std::strftime(date, sizeof date, "%d.%m.%Y", &local);
    EXPECT_EQ(challengeDetailsLine(run),
              "Марафон · 120 зн. · точность " + std::to_string(run.result.accuracy) + " % · время " +
                  formatRaceTime((float)run.result.timeMs / 1000.0f) + " · " + date);
}

TEST(ChallengePreview, WrappedLinesKeepWordsWholeAndMarkWhatIsLeftOut) {
    // Every character 10 px wide at any size.
    MeasureFn tenEach = [](const char* s, float) { return 10.0f * (float)leadByteCount(s); };
    std::vector<std::string> lines = wrappedLines("один два три четыре пять шесть", 100, 20, tenEach, 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "один два");
    EXPECT_EQ(lines[1], "три четыр…") << "the last line cut to hold its \"…\"";
    EXPECT_EQ(wrappedLines("один два", 100, 20, tenEach, 2), std::vector<std::string>{"один два"});
    EXPECT_TRUE(wrappedLines("   ", 100, 20, tenEach, 2).empty());
    // A word wider than a line stands alone on it.
    EXPECT_EQ(wrappedLines("переподготовка да", 100, 20, tenEach, 3),
              (std::vector<std::string>{"переподготовка", "да"}));
}

// ---------------------------------------------------------------------------
// The ghost and the outcome
// ---------------------------------------------------------------------------

TEST(ChallengeGhost, TheRunsKeysBecomeTheGhostsPoints) {
    Replay run = friendsRun();
    GhostRun ghost = challengeGhostRun(run);
    ASSERT_TRUE(ghost.present);
    EXPECT_EQ(ghost.length, 120);
    EXPECT_NEAR(ghost.speed, (float)run.result.speed, 0.5f);
    ASSERT_EQ(ghost.points.size(), 121u) << "the start and one point a character";
    EXPECT_FLOAT_EQ(ghost.points.front().fraction, 0);
    EXPECT_FLOAT_EQ(ghost.points.back().fraction, 1);
    EXPECT_FLOAT_EQ(ghost.points.back().time, (float)run.result.timeMs / 1000.0f);
    // The wrong keys move nothing: the tenth character is reached at the
    // tenth right key's time.
    std::vector<std::uint32_t> rightMs;
    for (const ReplayKey& k : run.keys)
        if (k.right) rightMs.push_back(k.ms);
    EXPECT_FLOAT_EQ(ghost.points[10].time, (float)rightMs[9] / 1000.0f);
    EXPECT_FLOAT_EQ(ghost.points[10].fraction, 10.0f / 120.0f);

    Replay marathon = friendsRun(60, Marathon, 4000);
    EXPECT_EQ(challengeGhostRun(marathon).points.size(), (size_t)maxGhostPoints);
    EXPECT_FALSE(challengeGhostRun(Replay{}).present);
}

TEST(ChallengeOutcomeLine, WhoWonAndByHowMuch) {
    const struct {
        std::uint32_t player, challenger;
        int sign;
        const char* line;
    } cases[] = {
        {60000, 61400, -1, "Вызов выигран: Оля отстаёт на 1.4 с"},
        {60800, 60000, 1, "Вызов проигран: Оля быстрее на 0.8 с"},
        {60049, 60000, 0, "Ничья: Оля — то же время"},
        {60000, 60049, 0, "Ничья: Оля — то же время"},
        {60050, 60000, 1, "Вызов проигран: Оля быстрее на 0.1 с"},
        {59000, 184000, -1, "Вызов выигран: Оля отстаёт на 125.0 с"},
    };
    for (const auto& c : cases) {
        ChallengeOutcome o = challengeOutcome("Оля", c.player, c.challenger);
        EXPECT_EQ(o.sign, c.sign) << c.line;
        EXPECT_EQ(o.line, c.line);
    }
}

TEST(ChallengeOutcomeLine, TheDeltaLineCarriesTheChallengersName) {
    int sign = 0;
    EXPECT_EQ(ghostDeltaText(-1.42f, &sign, "Оля"), "Оля: -1.4 с");
    EXPECT_EQ(sign, -1);
    EXPECT_EQ(ghostDeltaText(0.8f, &sign, "Оля"), "Оля: +0.8 с");
    EXPECT_EQ(sign, 1);
    EXPECT_EQ(ghostDeltaText(0.8f, &sign), "Рекорд: +0.8 с");
}

// ---------------------------------------------------------------------------
// Accepting
// ---------------------------------------------------------------------------

// "Принять вызов" reads the clipboard; "Принять" races the code's text on
// its map in its mode against its run as the ghost, with the player's car
// and the profile's opponents, whatever the profile's race is.
TEST_F(Challenges, AcceptingSetsUpTheRaceOnTheCodesMapTextAndMode) {
    Replay run = friendsRun(240, Marathon);
    run.title = "Колобок";
    profile.config.mode = Words;
    profile.config.opponents = Hard;
    RaceConfig before = profile.config;
    extras.ghost = false; // a challenger's ghost shows whatever the option says
    scripted::clipboard = "\r\n" + writeChallengeCode(run) + "\r\n";

    ASSERT_EQ(openChallengePreview(), ChallengePreview);
    ASSERT_TRUE(challenge.loaded);
    EXPECT_TRUE(challenge.status.empty());
    EXPECT_EQ(currentMap, GreenValley) << "the preview changes nothing yet";
    EXPECT_EQ(previewFrame({KEY_ENTER}), RaceScreen);

    EXPECT_EQ(currentMap, Desert);
    EXPECT_EQ(race.map, Desert);
    EXPECT_EQ(race.mode, Marathon);
    EXPECT_EQ(race.laps, 2);
    EXPECT_EQ(race.text, run.text);
    EXPECT_EQ(race.title, "Колобок");
    EXPECT_EQ(race.phase, Countdown);
    EXPECT_TRUE(race.challenge);
    EXPECT_EQ(race.racers[0].color.b, carPalette[1].b);
    int bots = 0;
    for (int i = 1; i < maxRacers; i++) bots += race.racers[i].active;
    EXPECT_EQ(bots, 3);
    EXPECT_EQ(profile.config.mode, before.mode) << "the profile's own race stays";
    EXPECT_EQ(profile.config.map, before.map);

    EXPECT_TRUE(ghosts.challenger);
    EXPECT_EQ(ghosts.name, "Оля");
    EXPECT_EQ(ghosts.car.color.r, 245);
    EXPECT_EQ(ghosts.car.color.g, 120);
    EXPECT_FLOAT_EQ(ghosts.car.laneOffset, ghostLane);
    EXPECT_EQ(ghosts.replay.points.size(), challenge.ghost.points.size());
    EXPECT_FALSE(ghostShown()) << "not on the grid in the countdown";
    typeThroughFrames(1.0f / 60.0f, 200, 0, 0, 4.0f);
    EXPECT_EQ(race.phase, Racing);
    EXPECT_TRUE(ghostShown());
}

// Training's challenge has no bots; "Ещё раз" races it again, the menu
// ends it.
TEST_F(Challenges, AgainRacesTheChallengeAgainAndTheMenuEndsIt) {
    Replay run = friendsRun(240, Training);
    scripted::clipboard = writeChallengeCode(run);
    openChallengePreview();
    acceptChallenge();
    for (int i = 1; i < maxRacers; i++) EXPECT_FALSE(race.racers[i].active);
    EXPECT_EQ(applyRaceScreenChoice(RestartChoice), RaceScreen);
    EXPECT_TRUE(race.challenge);
    EXPECT_EQ(race.text, run.text);
    EXPECT_TRUE(ghosts.challenger);
    EXPECT_EQ(applyRaceScreenChoice(MenuChoice), MainMenu);
    EXPECT_FALSE(challenge.racing);
    EXPECT_FALSE(race.challenge);
    profile.config.mode = Race;
    launchRace();
    EXPECT_FALSE(race.challenge);
    EXPECT_FALSE(ghosts.challenger);
    EXPECT_NE(race.text, run.text);
}

// Faster than the challenger: the outcome says by how much, the race
// counts in the profile as a race of its mode, and being faster than the
// map's record makes it the map's ghost.
TEST_F(Challenges, AFasterRunWinsCountsInTheProfileAndSetsTheMapsGhost) {
    Replay run = friendsRun(300);
    raceAgainst(run, 180);
    ChallengeOutcome outcome = raceChallengeOutcome();
    EXPECT_EQ(outcome.sign, -1);
    EXPECT_EQ(outcome.line, challengeOutcome("Оля", race.finalTimeMs, run.result.timeMs).line);
    race.place = 1;
    EXPECT_TRUE(raceShownAsWon());
    EXPECT_LT(race.finalTimeMs, run.result.timeMs);
    EXPECT_EQ(profile.races, 1);
    ASSERT_EQ(profile.history.size(), 1u);
    EXPECT_EQ(profile.history[0].mode, Race);
    EXPECT_EQ(profile.history[0].map, Desert);
    EXPECT_EQ(profile.bestByMode[Race], race.finalCpm);
    EXPECT_EQ(profile.bestByMap[Desert], race.finalCpm);
    EXPECT_TRUE(ghosts.maps[Desert].present) << "the player's own run, faster than no record";
    EXPECT_FLOAT_EQ(ghosts.maps[Desert].speed, runSpeed(120, (float)race.finalTimeMs / 1000.0f));
    EXPECT_TRUE(race.replayReady);
}

TEST_F(Challenges, ASlowerRunLosesAndLeavesAFasterRecordGhost) {
    GhostRun record;
    record.present = true;
    record.length = 120;
    record.speed = 900;
    record.points = {{0, 0}, {8, 1}};
    ghosts.maps[Desert] = record;
    Replay run = friendsRun(150);
    raceAgainst(run, 260);
    EXPECT_EQ(raceChallengeOutcome().sign, 1);
    EXPECT_NE(raceChallengeOutcome().line.find("Оля быстрее на"), std::string::npos);
    // Were the bots slower still, first among the cars is no victory
    // behind the challenger.
    race.place = 1;
    EXPECT_FALSE(raceShownAsWon());
    EXPECT_FLOAT_EQ(ghosts.maps[Desert].speed, 900) << "the record stays the map's ghost";
    EXPECT_EQ(profile.races, 1);
}

// Every hostile code of the code reader's table, through "Принять вызов":
// "Код вызова повреждён" (nothing but whitespace: no code at all), no
// "Принять", and nothing else changed.
TEST_F(Challenges, HostileCodesOnTheClipboardChangeNothing) {
    Replay run = challenges::sampleRace();
    fs::create_directories(replayFolder);
    writeFileAtomically("replays/kept.txt", "kept");
    saveProfile();
    std::string profileBefore;
    readWholeFile("profile.cfg", profileBefore);
    int mapBefore = currentMap;
    for (const challenges::HostileCode& c : challenges::hostileCodes(run)) {
        scripted::clipboard = c.code;
        EXPECT_EQ(openChallengePreview(), ChallengePreview) << c.what;
        EXPECT_FALSE(challenge.loaded) << c.what;
        bool blank = c.code.find_first_not_of(" \r\n\t") == std::string::npos;
        EXPECT_EQ(challenge.status, blank ? noChallengeMessage : damagedChallengeMessage) << c.what;
        EXPECT_EQ(previewFrame({KEY_ENTER}), ChallengePreview) << c.what << ": Enter accepts nothing";
        EXPECT_FALSE(challenge.racing) << c.what;
    }
    std::string profileAfter;
    readWholeFile("profile.cfg", profileAfter);
    EXPECT_EQ(profileAfter, profileBefore);
    EXPECT_EQ(currentMap, mapBefore);
    EXPECT_EQ(filesIn(replayFolder), std::set<std::string>{"kept.txt"});
    EXPECT_FALSE(race.challenge);
}

// A challenge shown stays when a bad code is pasted or dropped over it;
// a good one dropped replaces it; Esc goes back.
TEST_F(Challenges, TheShownChallengeStaysWhenABadCodeFollows) {
    scripted::clipboard = writeChallengeCode(friendsRun());
    openChallengePreview();
    ASSERT_TRUE(challenge.loaded);
    scripted::clipboard = "RYDVAL1:AAAA";
    EXPECT_EQ(previewFrame({KEY_V}, {KEY_LEFT_CONTROL}), ChallengePreview);
    EXPECT_TRUE(challenge.loaded);
    EXPECT_EQ(challengerName(challenge.run), "Оля");
    EXPECT_EQ(challenge.status, damagedChallengeMessage);

    writeFileAtomically("обрезан.rydrep", writeChallengeCode(friendsRun()).substr(0, 100));
    scripted::drops = {"обрезан.rydrep"};
    previewFrame();
    EXPECT_EQ(challengerName(challenge.run), "Оля");
    EXPECT_EQ(challenge.status, damagedChallengeMessage);

    Replay other = friendsRun(200);
    other.racers[0].name = "Ян";
    writeFileAtomically("ян.rydrep", writeChallengeCode(other) + "\n");
    scripted::drops = {"ян.rydrep"};
    previewFrame();
    EXPECT_EQ(challengerName(challenge.run), "Ян");
    EXPECT_TRUE(challenge.status.empty());
    EXPECT_EQ(previewFrame({KEY_ESCAPE}), MainMenu);
    EXPECT_FALSE(challenge.racing);
}

TEST_F(Challenges, AFileOpensThePreviewOnlyWhenItIsAChallengesFile) {
    EXPECT_TRUE(isChallengeFileName("/home/оля/вызов.rydrep"));
    EXPECT_TRUE(isChallengeFileName("C:\\Загрузки\\ВЫЗОВ.RYDREP"));
    EXPECT_FALSE(isChallengeFileName("вызов.rydr"));
    EXPECT_FALSE(isChallengeFileName(".rydrep"));
    EXPECT_FALSE(isChallengeFileName("вызов.rydrep.txt"));

    writeFileAtomically("вызов.rydrep", "\xEF\xBB\xBF" + writeChallengeCode(friendsRun()) + "\r\n");
    EXPECT_EQ(openChallengeFile("вызов.rydrep"), ChallengePreview);
    EXPECT_TRUE(challenge.loaded);
    EXPECT_EQ(openChallengeFile("нет такого.rydrep"), ChallengePreview);
    EXPECT_FALSE(challenge.loaded) << "the preview opens anew";
    EXPECT_EQ(challenge.status, damagedChallengeMessage);
    writeFileAtomically("пустой.rydrep", "\r\n");
    openChallengeFile("пустой.rydrep");
    EXPECT_EQ(challenge.status, damagedChallengeMessage);
}

// ---------------------------------------------------------------------------
// Sharing
// ---------------------------------------------------------------------------

// "Поделиться": the code on the clipboard, the same line in a .rydrep file
// named like a replay; pressed again, the same file; the code reads back as
// the run.
TEST_F(Challenges, ShareCopiesTheCodeAndWritesItsFileOnce) {
    profile.config.taleLength = 0;
    startRace(true);
    typeThroughFrames(1.0f / 60.0f, 190, 11, 2.0f);
    ASSERT_TRUE(race.replayReady);
    ResultsButtons buttons = resultsButtons(W, H);
    scripted::pressAt({buttons.share.x + 10, buttons.share.y + 10});
    ASSERT_EQ(resultsPanelChoice(W, H), ShareChoice);
    EXPECT_EQ(applyRaceScreenChoice(ShareChoice), RaceScreen);
    scripted::restAt({-1000, -1000});

    std::string code = scripted::clipboard;
    EXPECT_EQ(code, writeChallengeCode(lastRaceReplay));
    std::vector<std::string> shared;
    for (const std::string& name : listFolder(replayFolder))
        if (isChallengeFileName(name)) shared.push_back(name);
    ASSERT_EQ(shared.size(), 1u);
    std::time_t when = (std::time_t)lastRaceReplay.when;
    EXPECT_EQ(shared[0], replayFileName(*std::localtime(&when), {}, challengeExtension));
    std::string bytes;
    ASSERT_TRUE(readWholeFile((std::string(replayFolder) + "/" + shared[0]).c_str(), bytes));
    EXPECT_EQ(textLines(bytes), std::vector<std::string>{code});
    EXPECT_EQ(race.resultsStatus, std::string(challengeCopiedMessage) + " · replays/" + shared[0]);
    EXPECT_FALSE(race.resultsStatusFailed);

    applyRaceScreenChoice(ShareChoice);
    EXPECT_EQ(scripted::clipboardWrites, 2);
    size_t files = 0;
    for (const std::string& name : listFolder(replayFolder)) files += isChallengeFileName(name);
    EXPECT_EQ(files, 1u) << "the same race's code is the same file";

    Replay run;
    ASSERT_EQ(readChallengeCode(bytes, run), ChallengeOk);
    EXPECT_EQ(run.keys.size(), lastRaceReplay.keys.size());
    EXPECT_EQ(run.racers.size(), 1u);
    EXPECT_EQ(challengerName(run), "Тест");
}

// Without a kept replay neither "Повтор" nor "Поделиться" answers; the
// card's button always does.
TEST_F(Challenges, TheSecondRowsButtons) {
    startRacingOn("да");
    scripted::type("да");
    runRaceFrame(0.1f);
    ResultsButtons b = resultsButtons(W, H);
    for (Rectangle r : {b.replay, b.share, b.card}) {
        EXPECT_FLOAT_EQ(r.y, b.replay.y);
        EXPECT_FLOAT_EQ(r.height, resultsRowHeight);
        EXPECT_LE(r.y + r.height + resultsRowGap, b.again.y + 0.01f);
    }
    EXPECT_FLOAT_EQ(b.share.x, b.review.x);
    EXPECT_FLOAT_EQ(b.card.x, b.menu.x);
    struct Case {
        Rectangle at;
        bool ready;
        int choice;
    };
    const Case cases[] = {
        {b.share, true, ShareChoice}, {b.share, false, NoChoice},  {b.replay, false, NoChoice},
        {b.card, true, CardChoice},   {b.card, false, CardChoice},
    };
    for (const Case& c : cases) {
        race.replayReady = c.ready;
        scripted::pressAt({c.at.x + 5, c.at.y + 5});
        EXPECT_EQ(resultsChoice(b), c.choice);
    }
    scripted::restAt({-1000, -1000});
}

// "Поделиться" on a row of the list shares that replay; a damaged row says
// "Повтор повреждён"; the click on the row elsewhere still opens it.
TEST_F(Challenges, TheListsRowsShare) {
    Replay good = challenges::sampleRace(); // a race with bots: the code holds its own run
    good.when = raceTime;
    ASSERT_TRUE(saveReplay(good));
    writeFileAtomically("replays/2020-01-01_00-00-00_01.rydr", "RYDR", BinaryFile);
    openReplayList();
    ASSERT_EQ(replayList.rows.size(), 2u);
    ReplayListLayout l = replayListLayout(W, H);
    Rectangle share = replayRowShareRect(l, 0);
    EXPECT_GT(share.x, l.columns[5]) << "right of the figures";
    scripted::pressAt({share.x + 5, share.y + 5});
    EXPECT_EQ(updateReplayList(W, H), ReplayList);
    EXPECT_EQ(scripted::clipboard, writeChallengeCode(good));
    EXPECT_FALSE(replayList.statusFailed);
    EXPECT_EQ(replayList.status.rfind(challengeCopiedMessage, 0), 0u);

    shareListedReplay(1);
    EXPECT_EQ(replayList.status, damagedReplayMessage);
    EXPECT_TRUE(replayList.statusFailed);
    Rectangle row = replayRowRect(l, 0);
    scripted::pressAt({row.x + 100, row.y + 5});
    EXPECT_EQ(updateReplayList(W, H), ReplayViewer);
    scripted::restAt({-1000, -1000});
    closeReplayViewer();
}

TEST_F(Challenges, ADatedFileIsWrittenOnceForTheSameBytes) {
    std::string a = saveDatedFile("cards", raceTime, ".png", "PNG one", BinaryFile);
    std::string again = saveDatedFile("cards", raceTime, ".png", "PNG one", BinaryFile);
    std::string b = saveDatedFile("cards", raceTime, ".png", "PNG two", BinaryFile);
    EXPECT_EQ(again, a);
    EXPECT_NE(b, a);
    EXPECT_EQ(a.substr(a.size() - 7), "_01.png");
    EXPECT_EQ(b.substr(b.size() - 7), "_02.png");
    EXPECT_EQ(filesIn("cards").size(), 2u);
}
