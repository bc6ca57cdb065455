// A race's replay: what the race records as it runs (every key with its
// time, the other cars at 10 Hz, the cap on events), the file written at the
// finish in every mode and by a room's guest, the replay's race played
// through the same race core to the very same result, and the replay folder
// kept to the newest fifty and every map best.
#include <algorithm>
#include <filesystem>

#include "base/system.h"
#include "race/ghost.h"
#include "race/replay_view.h"
#include "replay_support.h"
#include "session_support.h"

namespace fs = std::filesystem;

namespace {

class RaceReplay : public ::testing::Test {
  protected:
    void SetUp() override {
        resetRaceWorld();
        profile.name = "Тест";
        ghosts = GhostState{};
        fs::remove_all(replayFolder);
        fs::remove(replayFolder);
    }
    void TearDown() override {
        fs::remove_all(replayFolder);
        fs::remove(replayFolder);
    }
};

std::vector<std::string> replayFiles() {
    std::vector<std::string> names;
    for (const std::string& name : listFolder(replayFolder))
        if (name.size() > 5 && name.substr(name.size() - 5) == ".rydr") names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

// The only replay of the folder, read back.
Replay onlyReplay() {
    std::vector<std::string> files = replayFiles();
    EXPECT_EQ(files.size(), 1u);
    Replay replay;
    if (files.empty()) return replay;
    EXPECT_EQ(loadReplay(files[0], replay), ReplayOk);
    return replay;
}

// A new player's profile racing in mode, and an empty replay folder.
void newRacerWithoutReplays(int mode) {
    fs::remove_all(replayFolder);
    profile = PlayerProfile{};
    profile.name = "Тест";
    profile.config.mode = mode;
}

// The figures a race shows at its end, to compare a replay's race with.
struct Figures {
    int speed = 0;
    int accuracy = 0;
    std::uint32_t timeMs = 0;
    int errors = 0;
    int place = 0;
};

Figures figuresOf(const RaceSession& s) {
    return {s.finalCpm, s.accuracy, s.finalTimeMs, s.errors, s.place};
}

void expectSameFigures(const Figures& a, const Figures& b) {
    EXPECT_EQ(a.speed, b.speed);
    EXPECT_EQ(a.accuracy, b.accuracy);
    EXPECT_EQ(a.timeMs, b.timeMs);
    EXPECT_EQ(a.errors, b.errors);
    EXPECT_EQ(a.place, b.place);
}

// The replay's race played through to its end; the figures it finishes with.
Figures playedBack(const Replay& replay) {
    startPlayback(replay);
    playRaceTo((std::int64_t)replay.result.timeMs + 2000);
    EXPECT_TRUE(race.racers[0].finished);
    EXPECT_EQ(race.recording.keys.size(), replay.keys.size()) << "every key typed again";
    for (size_t k = 0; k < replay.keys.size() && k < race.recording.keys.size(); k++) {
        EXPECT_EQ(race.recording.keys[k].ms, replay.keys[k].ms) << k;
        EXPECT_EQ(race.recording.keys[k].codepoint, replay.keys[k].codepoint) << k;
    }
    return figuresOf(race);
}

// Every other car was sampled at least every 100 ms (and a step) of race
// time while it moved; a longer gap only where it stood still.
void expectSampledAtTenHertz(const Replay& replay) {
    for (const ReplayRacer& car : replay.racers) {
        if (car.player) continue;
        SCOPED_TRACE(car.name);
        ASSERT_GE(car.samples.size(), 2u);
        EXPECT_LE(car.samples.front().ms, 60u);
        for (size_t s = 1; s < car.samples.size(); s++) {
            std::uint32_t gap = car.samples[s].ms - car.samples[s - 1].ms;
            if (gap > replaySampleMs + 50) {
                EXPECT_EQ(car.samples[s].typed, car.samples[s - 1].typed) << s;
            }
        }
        if (car.finishMs != replayNoFinish) {
            EXPECT_EQ(car.samples.back().ms, car.finishMs);
            EXPECT_EQ(car.samples.back().typed, (std::uint32_t)replay.text.size() * 100);
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Recording
// ---------------------------------------------------------------------------

// The typing engine records each key it takes, right or wrong, at the race
// clock it read it by, in ms; the keys after the last character never.
TEST_F(RaceReplay, EveryKeyWithItsTimeAndVerdict) {
    startRacingOn("да!");
    const struct {
        float at;
        int codepoint;
    } typed[] = {{0.4004f, U'д'}, {0.9f, U'х'}, {1.2346f, U'а'}, {1.2346f, U'!'}, {2.0f, U'x'}};
    for (const auto& key : typed) {
        race.elapsed = key.at;
        scripted::type(std::vector<int>{key.codepoint});
        processTyping();
    }
    const std::vector<ReplayKey>& keys = race.recording.keys;
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].ms, 400u);
    EXPECT_TRUE(keys[0].right);
    EXPECT_EQ(keys[1].ms, 900u);
    EXPECT_EQ(keys[1].codepoint, (int)U'х');
    EXPECT_FALSE(keys[1].right);
    EXPECT_EQ(keys[2].ms, 1235u);
    EXPECT_EQ(keys[3].ms, 1235u);
    EXPECT_TRUE(race.racers[0].finished);
    EXPECT_EQ(race.finalTimeMs, 1235u);
    EXPECT_FLOAT_EQ(race.racers[0].finishTime, 1.235f);
    EXPECT_EQ(race.finalCpm, 146); // three characters in 1.235 s
    EXPECT_EQ(race.accuracy, 75);
}

// A single-player race in each mode, typed through the game's frames, writes
// one replay at the finish: its settings, text, cars, every key, the bots at
// 10 Hz and the result the race and the profile show.
TEST_F(RaceReplay, EveryModeWritesItsReplayAtTheFinish) {
    struct Case {
        const char* what;
        int mode;
        int language;
        int cars;
        int laps;
        const char* title;
    };
    const Case cases[] = {
        {"Race", Race, Russian, 4, 1, "Колобок"},
        {"Words", Words, Russian, 4, 1, ""},
        {"Marathon, two laps", Marathon, Russian, 4, 2, "Колобок"},
        {"Training, no bots", Training, English, 1, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        newRacerWithoutReplays(c.mode);
        profile.config.language = (unsigned char)c.language;
        profile.config.tale = 0;
        profile.config.taleLength = 0;
        SetRandomSeed(7);
        startRace(true);
        typeThroughFrames(1.0f / 60.0f, 150, 23);
        ASSERT_TRUE(race.resultRecorded);
        ASSERT_TRUE(race.replayReady);

        Replay r = onlyReplay();
        EXPECT_EQ(r.mode, c.mode);
        EXPECT_EQ(r.map, GreenValley);
        EXPECT_EQ(r.language, c.language);
        EXPECT_EQ(r.laps, c.laps);
        EXPECT_FALSE(r.lanRace);
        EXPECT_EQ(r.title, c.title);
        EXPECT_EQ(r.text, race.text);
        ASSERT_EQ(r.racers.size(), (size_t)c.cars);
        EXPECT_TRUE(r.racers[0].player);
        EXPECT_EQ(r.racers[0].name, "Тест");
        for (size_t i = 0; i < r.racers.size(); i++) {
            EXPECT_EQ(r.racers[i].name, race.racers[i].name);
            EXPECT_EQ(r.racers[i].color.r, race.racers[i].color.r);
            EXPECT_EQ(r.racers[i].laneOffset, race.racers[i].laneOffset);
        }
        EXPECT_EQ(r.keys.size(), (size_t)(race.cursor + race.errors));
        EXPECT_GT(race.errors, 0);
        expectSampledAtTenHertz(r);

        EXPECT_EQ(r.result.speed, race.finalCpm);
        EXPECT_EQ(r.result.accuracy, race.accuracy);
        EXPECT_EQ(r.result.timeMs, race.finalTimeMs);
        EXPECT_EQ(r.result.errors, race.errors);
        EXPECT_EQ(r.place, race.place);
        ASSERT_EQ(profile.history.size(), 1u);
        EXPECT_EQ(profile.history[0].speed, r.result.speed);
        EXPECT_EQ(profile.history[0].accuracy, r.result.accuracy);
        EXPECT_TRUE(r.mapBest) << "the first race on the map is its best";
    }
}

// A race typed faster than anybody types (a key every 15 ms) is recorded in
// the profile, but its replay, which the game would refuse to read, is
// neither written nor offered.
TEST_F(RaceReplay, AnInhumanRaceKeepsNoReplay) {
    profile.config.mode = Training;
    profile.config.taleLength = 1;
    startRace(true);
    typeThroughFrames(1.0f / 60.0f, 15, 0);
    ASSERT_TRUE(race.resultRecorded);
    EXPECT_EQ(profile.races, 1);
    EXPECT_FALSE(race.replayReady);
    EXPECT_TRUE(replayFiles().empty());
}

// A replay folder that cannot be made (a file stands in its place) costs the
// race nothing: the result is recorded and the replay still plays from memory.
TEST_F(RaceReplay, AFailedWriteDisturbsNothing) {
    ASSERT_TRUE(writeFileAtomically(replayFolder, "not a folder"));
    profile.config.mode = Race;
    profile.config.taleLength = 0;
    startRace(true);
    typeThroughFrames(1.0f / 60.0f, 200, 0);
    ASSERT_TRUE(race.resultRecorded);
    EXPECT_EQ(profile.races, 1);
    EXPECT_EQ(profile.history.size(), 1u);
    EXPECT_TRUE(race.replayReady);
    EXPECT_TRUE(fileExists(replayFolder));
    EXPECT_EQ(checkReplay(lastRaceReplay), ReplayOk);
}

// Nine cars for twenty minutes (the others moving as bots move): the samples are thinned to stay within the
// reader's cap (the step doubles), every key stays, and the file reads back.
TEST_F(RaceReplay, ALongRoomRaceStaysWithinTheEventCap) {
    LanRaceSetup setup;
    setup.mode = Race;
    setup.map = GreenValley;
    setup.text = replays::russianText(4096);
    setup.localNumber = 0;
    for (int i = 0; i < maxRacers; i++) {
        setup.slots[i].occupied = true;
        setup.slots[i].name = "Гость " + std::to_string(i);
    }
    startLanRace(setup);
    race.phase = Racing;
    race.countdown = 0;
    int n = (int)race.text.size();
    // The others move by fractions of a character, as bots do, so that
    // every sample is one more.
    for (int i = 1; i < maxRacers; i++) race.racers[i].remote = false;
    long long due = 0;
    for (int f = 0; f < 20 * 60 * 20 + 2000 && race.phase != Finished; f++) {
        // The others type at 100..170 characters a minute and never finish.
        for (int i = 1; i < maxRacers; i++)
            race.racers[i].typed = (90.0f + 10.0f * (float)i) / 60.0f * race.elapsed;
        long long nowMs = std::llround((race.elapsed + 0.05) * 1000.0);
        // The player: a key every 290 ms, 207 characters a minute.
        while (due <= nowMs && race.cursor + (int)scripted::chars.size() < n) {
            scripted::chars.push_back(race.text[(size_t)(race.cursor + (int)scripted::chars.size())]);
            due += 290;
        }
        updateRace(0.05f);
    }
    ASSERT_EQ(race.phase, Finished);
    EXPECT_GT(race.elapsed, 19 * 60.0f);
    race.place = 1;
    recordRaceResult(); // what the room does when it confirms the finish
    ASSERT_TRUE(race.replayReady);
    EXPECT_GE(race.recording.sampleStepMs, 2 * replaySampleMs);

    Replay r = onlyReplay();
    EXPECT_EQ(r.keys.size(), (size_t)n);
    size_t events = r.keys.size();
    for (const ReplayRacer& car : r.racers) {
        events += car.samples.size();
        if (car.player) continue;
        EXPECT_GE(car.samples.back().ms, r.result.timeMs - race.recording.sampleStepMs - 50);
    }
    EXPECT_LE(events, (size_t)replayEventLimit);
    EXPECT_GT(events, (size_t)replaySampleBudget / 3);
}

// ---------------------------------------------------------------------------
// Playback
// ---------------------------------------------------------------------------

// The replay of a race in each mode, played through the race core from its
// file, finishes with the race's own speed, accuracy, time, errors and place,
// at the recorded times of its keys; and records nothing of its own.
TEST_F(RaceReplay, PlaybackGivesTheRecordedResultInEveryMode) {
    struct Case {
        const char* what;
        int mode;
        int taleLength;
        float frame;
        int keyMs;
        int errorEvery;
    };
    const Case cases[] = {
        {"Race", Race, 1, 1.0f / 60.0f, 170, 13},
        {"Words", Words, 0, 1.0f / 144.0f, 130, 7},
        {"Marathon, two laps", Marathon, 2, 1.0f / 30.0f, 210, 29},
        {"Training, no bots", Training, 0, 0.3f, 190, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        newRacerWithoutReplays(c.mode);
        profile.config.taleLength = c.taleLength;
        SetRandomSeed(11);
        startRace(true);
        typeThroughFrames(c.frame, c.keyMs, c.errorEvery);
        ASSERT_TRUE(race.replayReady);
        Figures recorded = figuresOf(race);
        Replay fromFile = onlyReplay();

        ghosts.maps[GreenValley] = GhostRun{};
        PlayerProfile before = profile;
        expectSameFigures(playedBack(fromFile), recorded);
        EXPECT_EQ(race.place, fromFile.place);
        EXPECT_FALSE(race.resultRecorded);
        EXPECT_EQ(profile.races, before.races);
        EXPECT_EQ(profile.history.size(), before.history.size());
        EXPECT_FALSE(ghosts.maps[GreenValley].present) << "a replay's race sets no ghost";
        EXPECT_EQ(replayFiles().size(), 1u) << "a replay's race writes no replay";
        expectSameFigures(playedBack(lastRaceReplay), recorded);
    }
}

// The other cars of a replay's race stand where their samples put them and
// finish at their recorded times.
TEST_F(RaceReplay, TheOtherCarsFollowTheirSamples) {
    std::vector<int> text = replays::russianText(120);
    Replay r = replays::makeReplay(Race, text, replays::typist(text, 240, 0, 3), 3);
    startPlayback(r);
    EXPECT_EQ(race.phase, Countdown);
    EXPECT_EQ(race.racers[2].name, r.racers[2].name);
    for (std::int64_t at : {1000, 7300, 15050}) {
        playRaceTo(at);
        for (int i = 1; i <= 3; i++) {
            float expected = sampledTyped(r.racers[(size_t)i].samples, (std::uint32_t)at);
            EXPECT_NEAR(race.racers[i].typed, expected, 1e-3f) << i << " at " << at;
        }
    }
    const ReplayRacer& fastest = r.racers[3];
    ASSERT_NE(fastest.finishMs, replayNoFinish);
    playRaceTo(fastest.finishMs - 1);
    EXPECT_FALSE(race.racers[3].finished);
    playRaceTo(fastest.finishMs);
    EXPECT_TRUE(race.racers[3].finished);
    EXPECT_FLOAT_EQ(race.racers[3].finishTime, (float)fastest.finishMs / 1000.0f);
}

namespace {

// The host's state of the guest's race: the host and the fifth slot
// having typed so far.
RaceStateMessage roomState(float clock, int hostTyped, int fifthTyped) {
    RaceStateMessage state = roomtest::stateAt(clock);
    state.racers[0].typed = (std::uint32_t)hostTyped;
    state.racers[5].typed = (std::uint32_t)fifthTyped;
    return state;
}

class GuestReplay : public roomtest::RoomTest {
  protected:
    void SetUp() override {
        RoomTest::SetUp();
        fs::remove_all(replayFolder);
    }
    void TearDown() override {
        fs::remove_all(replayFolder);
        RoomTest::TearDown();
    }
};

} // namespace

// A guest's run is recorded when the host confirms it: its own keys on its
// own clock, the others as the host reported them, the host's place; the
// replay plays back to that very result.
TEST_F(GuestReplay, AGuestsRunPlaysBackToItsResult) {
    const std::string text = "кот и пёс да сыр";
    profile.name = "Второй";
    roomtest::clientRoomWithRace(2, text, Desert);
    std::vector<int> letters = toCodepoints(text);
    const float frame = 1.0f / 60.0f;
    size_t next = 0;
    for (int f = 0; f < 600 && !race.resultRecorded; f++) {
        appClock += frame;
        lan.raceClock += frame;
        lanRaceLink.raceClock = lan.raceClock;
        float t = std::max(lan.raceClock, 0.0f);
        int hostTyped = std::min((int)(t * 6.4f), 16);
        RaceStateMessage state = roomState(lan.raceClock, hostTyped, std::min((int)(t * 3), 15));
        if (hostTyped == 16) {
            state.racers[0].finishTime = 2.5f;
            state.racers[0].place = 1;
        }
        if (race.phase == Finished) {
            state.racers[2].typed = 16;
            state.racers[2].finishTime = lan.raceClock;
            state.racers[2].place = 2;
        }
        if (f % 3 == 0 || race.phase == Finished) applyRaceState(state);
        // A key every 150 ms of the race from 0.5 s on, a wrong one at the fourth.
        if (race.phase == Racing && next < letters.size() && race.elapsed >= 0.5f + 0.15f * (float)next) {
            if (next == 3 && race.errors == 0) scripted::chars.push_back(U'ж');
            scripted::chars.push_back(letters[next++]);
        }
        runRaceFrame(frame);
    }
    ASSERT_TRUE(race.resultRecorded);
    ASSERT_TRUE(race.replayReady);
    Figures recorded = figuresOf(race);
    EXPECT_EQ(recorded.place, 2);
    EXPECT_EQ(recorded.errors, 1);

    Replay r = onlyReplay();
    EXPECT_TRUE(r.lanRace);
    EXPECT_EQ(r.map, Desert);
    EXPECT_EQ(r.language, Russian);
    ASSERT_EQ(r.racers.size(), 3u);
    EXPECT_EQ(r.racers[0].name, "Второй");
    EXPECT_EQ(r.racers[1].name, "Хозяин");
    EXPECT_EQ(r.racers[1].finishMs, 2500u);
    EXPECT_EQ(r.racers[1].place, 1);
    EXPECT_EQ(r.racers[2].finishMs, replayNoFinish);
    EXPECT_GT(r.racers[2].samples.size(), 2u);
    EXPECT_EQ(r.result.speed, recorded.speed);
    EXPECT_EQ(r.result.timeMs, recorded.timeMs);
    EXPECT_EQ(profile.history.front().speed, r.result.speed);

    // The live room is left alone by the replay's race: played apart from it.
    lan = LanSession{};
    lanRaceLink = LanRaceLink{};
    expectSameFigures(playedBack(r), recorded);
}

// ---------------------------------------------------------------------------
// The folder
// ---------------------------------------------------------------------------

// Saving into a real folder keeps the newest fifty and every map best; a
// damaged file is the first to go, and other files stay.
TEST_F(RaceReplay, TheFolderKeepsTheNewestFiftyAndEveryMapBest) {
    std::vector<int> text = replays::russianText(40);
    Replay base = replays::makeReplay(Race, text, replays::typist(text, 200, 0, 1), 1);
    ASSERT_TRUE(makeFolder(replayFolder));
    ASSERT_TRUE(writeFileAtomically("replays/2001-01-01_00-00-00_01.rydr", "RYDR garbage", BinaryFile));
    ASSERT_TRUE(writeFileAtomically("replays/challenge.rydrep", "RYDVAL1:x", BinaryFile));
    ASSERT_TRUE(writeFileAtomically("replays/notes.txt", "x", BinaryFile));
    const std::int64_t first = 1797000000;
    for (int k = 0; k < 54; k++) {
        Replay r = base;
        r.when = first + 3600 * k;
        r.mapBest = k == 1 || k == 2;
        ASSERT_TRUE(saveReplay(r)) << k;
    }
    std::vector<ReplayListing> listing = listReplayFolder();
    ASSERT_EQ(listing.size(), 52u);
    std::vector<std::int64_t> kept;
    for (const ReplayListing& l : listing) kept.push_back(l.when);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept[0], first + 3600 * 1);
    EXPECT_EQ(kept[1], first + 3600 * 2);
    EXPECT_EQ(kept[2], first + 3600 * 4);
    EXPECT_EQ(kept.back(), first + 3600 * 53);
    EXPECT_TRUE(fileExists("replays/challenge.rydrep"));
    EXPECT_TRUE(fileExists("replays/notes.txt"));
    EXPECT_FALSE(fileExists("replays/2001-01-01_00-00-00_01.rydr"));
}

// A written replay reads back byte for byte (on Windows too, where the
// file is written in binary mode); two races in one second get two names.
TEST_F(RaceReplay, SavedFilesReadBackWhole) {
    std::vector<int> text = toCodepoints("Ель и ёж.");
    Replay r = replays::makeReplay(Words, text, replays::typist(text, 260, 3, 9), 2);
    r.title = "";
    ASSERT_TRUE(saveReplay(r));
    ASSERT_TRUE(saveReplay(r));
    std::vector<std::string> files = replayFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_NE(files[0], files[1]);
    for (const std::string& name : files) {
        std::string bytes;
        ASSERT_TRUE(readWholeFile(("replays/" + name).c_str(), bytes));
        EXPECT_EQ(bytes, writeReplay(r));
        Replay back;
        EXPECT_EQ(loadReplay(name, back), ReplayOk);
        EXPECT_EQ(back.keys.size(), r.keys.size());
    }
}
