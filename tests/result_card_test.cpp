// Result cards without a window: the race's weakest keys, the facts of a
// finished race, the summary line for the clipboard, the card's layout, and
// "Карточка" writing the painted card into cards/ with the summary on the
// clipboard (a stand-in painter in the place of the texture).
#include <filesystem>

#include "base/system.h"
#include "race/replay_view.h"
#include "race/result_card.h"
#include "race_support.h"

namespace fs = std::filesystem;

namespace {

// A record of a text's positions: key times per position typed, and the
// wrong keys typed where given positions were due.
RaceKeyRecord recordOf(const std::vector<int>& keyMs, const std::vector<int>& wrongAt) {
    RaceKeyRecord r;
    r.keyMs = keyMs;
    for (int position : wrongAt) r.wrongKeys.push_back({position, 'z'});
    return r;
}

ResultCardFacts facts() {
    ResultCardFacts f;
    f.map = GreenValley;
    f.mode = Race;
    f.text = "Репка";
    f.length = 600;
    f.speed = 302;
    f.accuracy = 99;
    f.place = 1;
    f.date = "15.12.2026";
    return f;
}

} // namespace

TEST(CardKeys, MissedKeysFirstThenTheSlowest) {
    //                               а    б    а    в    б    а    г    г    г    д
    std::vector<int> text = toCodepoints("абавбагггд");
    std::vector<int> ms = {-1, 300, 100, 500, 320, 140, 200, 210, 220, 900};
    // б missed twice, в and д once each.
    std::vector<CardKey> weak = weakestKeys(recordOf(ms, {1, 4, 3, 9}), text);
    ASSERT_EQ(weak.size(), 4u);
    EXPECT_EQ(weak[0].codepoint, toCodepoints("б")[0]);
    EXPECT_EQ(weak[0].misses, 2);
    EXPECT_EQ(weak[0].meanMs, -1) << "two timed presses are too few for a mean";
    // в and д: one miss each; the tie goes by the mean, and neither has one,
    // so code point order.
    EXPECT_EQ(weak[1].codepoint, toCodepoints("в")[0]);
    EXPECT_EQ(weak[2].codepoint, toCodepoints("д")[0]);
    // г: no miss, three timed presses: the slow keys follow.
    EXPECT_EQ(weak[3].codepoint, toCodepoints("г")[0]);
    EXPECT_EQ(weak[3].misses, 0);
    EXPECT_EQ(weak[3].meanMs, 210);
    // а has two timed presses (the first key of a race has none): not listed.
    EXPECT_EQ(weakestKeys(recordOf(ms, {1, 4, 3, 9}), text, 2).size(), 2u);
    EXPECT_TRUE(weakestKeys(recordOf({}, {}), text).empty());
    // A wrong key past the text counts for nothing.
    EXPECT_TRUE(weakestKeys(recordOf({}, {40}), text).empty());
}

TEST(CardSummary, TheLineForTheClipboard) {
    struct Case {
        const char* what;
        void (*change)(ResultCardFacts&);
        const char* line;
    };
    const Case cases[] = {
        {"a race", [](ResultCardFacts&) {},
         "Rydval · Зелёная долина · Репка, 600 зн. · 302 зн/мин · 99 % · 1-е место · 15.12.2026"},
        {"third on another map",
         [](ResultCardFacts& f) {
             f.place = 3;
             f.map = City;
         },
         "Rydval · Город · Репка, 600 зн. · 302 зн/мин · 99 % · 3-е место · 15.12.2026"},
        {"Training has no place",
         [](ResultCardFacts& f) {
             f.mode = Training;
             f.place = 0;
         },
         "Rydval · Зелёная долина · Репка, 600 зн. · 302 зн/мин · 99 % · тренировка · 15.12.2026"},
        {"a generated text: its first words",
         [](ResultCardFacts& f) {
             f.text = "дом окно лес…";
             f.length = 120;
         },
         "Rydval · Зелёная долина · дом окно лес…, 120 зн. · 302 зн/мин · 99 % · 1-е место · 15.12.2026"},
    };
    for (const Case& c : cases) {
        ResultCardFacts f = facts();
        c.change(f);
        EXPECT_EQ(resultSummaryLine(f), c.line) << c.what;
    }
}

TEST(CardLayout, EveryPartFitsTheCardAndNoneOverlap) {
    ResultCardLayout l = resultCardLayout();
    Rectangle card = {0, 0, (float)resultCardWidth, (float)resultCardHeight};
    std::vector<Rectangle> parts = {l.header, l.chart, l.keys};
    for (Rectangle r : l.figures) parts.push_back(r);
    for (size_t i = 0; i < parts.size(); i++) {
        Rectangle r = parts[i];
        EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.width <= card.width && r.y + r.height <= card.height)
            << i;
        for (size_t j = i + 1; j < parts.size(); j++) {
            Rectangle c = GetCollisionRec(parts[i], parts[j]);
            EXPECT_FALSE(c.width >= 1 && c.height >= 1) << i << " and " << j;
        }
    }
    EXPECT_GT(l.name.y, l.header.y + l.header.height);
    EXPECT_LT(l.text.y + 30, l.figures[0].y);
}

class Cards : public ::testing::Test {
  protected:
    void SetUp() override {
        resetRaceWorld();
        profile.name = "Марина";
        profile.config.mode = Race;
        profile.config.taleLength = 0;
        settings = GameSettings{};
        fs::remove_all(cardFolder);
        fs::remove_all(replayFolder);
        SetRandomSeed(9);
        startRace(true);
        typeThroughFrames(1.0f / 60.0f, 200, 7, 2.0f);
        ASSERT_TRUE(race.replayReady);
    }
    void TearDown() override {
        resultCardPainter = nullptr;
        fs::remove_all(cardFolder);
        fs::remove_all(replayFolder);
    }
};

// The facts are the results view's: the same figures, the replay's time.
TEST_F(Cards, TheFactsAreTheRacesFigures) {
    ResultCardFacts f = resultCardFacts(race, lastRaceReplay.when);
    EXPECT_EQ(f.name, "Марина");
    EXPECT_EQ(f.speed, race.finalCpm);
    EXPECT_EQ(f.accuracy, race.accuracy);
    EXPECT_EQ(f.errors, race.errors);
    EXPECT_GT(f.errors, 0);
    EXPECT_EQ(f.time, formatRaceTime((float)race.finalTimeMs / 1000.0f));
    EXPECT_EQ(f.place, race.place);
    EXPECT_EQ(f.racers, 4);
    EXPECT_EQ(f.text, "Колобок");
    EXPECT_EQ(f.length, (int)race.text.size());
    EXPECT_EQ(f.chart, race.speedHistory);
    EXPECT_FALSE(f.weakestKeys.empty());
    EXPECT_GT(f.weakestKeys[0].misses, 0);
    std::time_t when = (std::time_t)lastRaceReplay.when;
    EXPECT_EQ(f.dateTime, replayDateText(*std::localtime(&when)));
    EXPECT_EQ(f.date, f.dateTime.substr(0, 10));
    race.mode = Training;
    EXPECT_EQ(resultCardFacts(race, 0).place, 0);
    EXPECT_EQ(cardPlaceText(resultCardFacts(race, 0)), std::to_string(race.bestStreak));
}

// "Карточка": the painted bytes into cards/ under the race's date and time,
// the summary on the clipboard, the file named in the status line.
TEST_F(Cards, TheCardIsWrittenAndItsSummaryCopied) {
    static int painted = 0;
    painted = 0;
    resultCardPainter = [](const ResultCardFacts& f) {
        painted++;
        return std::string("\x89PNG card of ") + f.name;
    };
    ResultsButtons b = resultsButtons(1280, 720);
    scripted::pressAt({b.card.x + 10, b.card.y + 10});
    ASSERT_EQ(resultsPanelChoice(1280, 720), CardChoice);
    EXPECT_EQ(applyRaceScreenChoice(CardChoice), RaceScreen);
    scripted::restAt({-1000, -1000});
    EXPECT_EQ(painted, 1);

    std::vector<std::string> files = listFolder(cardFolder);
    ASSERT_EQ(files.size(), 1u);
    std::time_t when = (std::time_t)lastRaceReplay.when;
    EXPECT_EQ(files[0], replayFileName(*std::localtime(&when), {}, ".png"));
    std::string bytes;
    ASSERT_TRUE(readWholeFile((std::string(cardFolder) + "/" + files[0]).c_str(), bytes));
    EXPECT_EQ(bytes, "\x89PNG card of Марина");
    EXPECT_EQ(scripted::clipboard, resultSummaryLine(resultCardFacts(race, lastRaceReplay.when)));
    EXPECT_EQ(race.resultsStatus, "Карточка: cards/" + files[0] + " · итог скопирован");
    EXPECT_FALSE(race.resultsStatusFailed);
}

TEST_F(Cards, APainterThatFailsWritesNothing) {
    for (auto painter : {(std::string(*)(const ResultCardFacts&)) nullptr,
                         (std::string(*)(const ResultCardFacts&))[](const ResultCardFacts&) {
                             return std::string();
}
}) {
    resultCardPainter = painter;
    scripted::clipboard = "прежнее";
    writeResultCard();
    EXPECT_EQ(race.resultsStatus, "Карточка не получилась");
    EXPECT_TRUE(race.resultsStatusFailed);
    EXPECT_EQ(scripted::clipboard, "прежнее");
    EXPECT_TRUE(listFolder(cardFolder).empty());
}
}
