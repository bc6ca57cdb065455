// Keyboard screen logic: key colours, the two characters of a key added up,
// the weakest keys, the screen's layout at both window sizes, the weak-key
// text and the training race it starts.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/keyboard.h"
#include "race/race_view.h"
#include "race_support.h"

namespace {

// Checks the keyboard statistics screen from hand-made press and miss counts, without typing a
// race. The tests fill the global keyStats, then ask the layout, shading, ranking and text
// functions what they make of it. Screen tests place the scripted pointer or a key first and call
// the choice functions afterwards, because those read the input of the current frame. The last
// test follows the whole path from opening the screen through a training race, its restart and its
// recording, back to an ordinary race. The fixture resets the shared globals around each test, so
// a test has to set up the counts it relies on.
class Keyboard : public ::testing::Test {
  protected:
    void SetUp() override {
        resetRaceWorld();
        // These globals outlive a test. Left-over counts would change rankings and shades, and a
        // left-over text source could turn a later launch into a training race.
        keyStats.clear();
        keyboardView = KeyboardView{};
        trainingTextSource = nullptr;
    }
    // Runs even after a failed ASSERT, so tests of other suites in the same program do not inherit
    // these counts or the training text source.
    void TearDown() override {
        keyStats.clear();
        trainingTextSource = nullptr;
    }
};

// Finds a key by either of its characters, so ф and Ф give the same cell. The result refers into
// the layout's own list and is not a copy.
const KeyCell& keyOf(int language, int codepoint) {
    for (const KeyCell& k : keyboardLayout(language))
        if (k.lower == codepoint || k.upper == codepoint) return k;
    // ADD_FAILURE marks the test failed but lets it run on, and unlike the ASSERT macros it may be
    // used in a function that returns a value. The first key is then returned only to have a valid
    // reference.
    ADD_FAILURE() << "no key for " << codepoint;
    return keyboardLayout(language).front();
}

// Gives the first code point of a UTF-8 string, since a Cyrillic letter takes two bytes and does
// not fit a plain char literal. An empty string makes at() throw, which fails the test.
int cp(const char* utf8) {
    return toCodepoints(utf8).at(0);
}

// Presses count the correct ones only and misses come on top, so the error rate is misses /
// (presses + misses). Tests that look only at rates leave the two time fields at 0.
KeyStat stat(long long presses, long long misses, long long timed = 0, long long totalMs = 0) {
    KeyStat s;
    s.presses = presses;
    s.misses = misses;
    s.timed = timed;
    s.totalMs = totalMs;
    return s;
}

} // namespace

// The limits belong to the worse shade: exactly 3 % is already yellow and exactly 8 % already red.
// Only correct presses count towards the twenty, so 19 with 19 misses stays grey while 20 with 500
// misses is red.
TEST_F(Keyboard, ShadesByErrorRateAndGreyBelowTwentyPresses) {
    struct Case {
        long long presses, misses;
        KeyShade shade;
        int accuracy;
    } cases[] = {
        {0, 0, KeyGrey, -1},    {19, 0, KeyGrey, 100},    {19, 19, KeyGrey, 50},
        {20, 0, KeyGreen, 100}, {97, 2, KeyGreen, 97},    {971, 29, KeyGreen, 97}, // 2.9 %
        {97, 3, KeyYellow, 97},                                                    // exactly 3 %
        {93, 7, KeyYellow, 93}, {923, 77, KeyYellow, 92},                          // 7.7 %
        {92, 8, KeyRed, 92},                                                       // exactly 8 %
        {20, 500, KeyRed, 3},   {199, 1, KeyGreen, 99},                            // 99.5 % shows 99
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.presses << " presses, " << c.misses << " misses");
        EXPECT_EQ(keyShade(stat(c.presses, c.misses)), c.shade);
        // Accuracy is cut, not rounded: 20 of 520 is 3.8 % and shows 3, 923 of 1000 shows 92. With
        // no presses and no misses there is nothing to divide, and -1 stands for that.
        EXPECT_EQ(keyAccuracy(stat(c.presses, c.misses)), c.accuracy);
    }
}

TEST_F(Keyboard, AKeyAddsUpBothOfItsCharactersInTheLayoutShown) {
    // ф alone has 15 presses and Ф 6: grey each, but the key has 21.
    keyStats[cp("ф")] = stat(15, 1, 14, 2800);
    keyStats[cp("Ф")] = stat(6, 2, 6, 1500);
    keyStats['a'] = stat(500, 0, 500, 50000); // Latin a: the English key, not Russian ф
    keyStats['.'] = stat(30, 0);
    keyStats[','] = stat(12, 3);

    // All four counts are summed before anything is derived from them: 15 + 6 presses, 1 + 2
    // misses, 14 + 6 timed, 2800 + 1500 ms. The mean is then 4300 / 20 = 215 ms, over timed
    // presses and not over all 21.
    KeyStat f = keyTotals(keyOf(Russian, cp("ф")), keyStats);
    EXPECT_EQ(f.presses, 21);
    EXPECT_EQ(f.misses, 3);
    EXPECT_EQ(f.timed, 20);
    EXPECT_EQ(f.totalMs, 4300);
    // 3 / 24 is 12.5 %, above the 8 % limit. Judged one by one, both characters would have been
    // grey.
    EXPECT_EQ(keyShade(f), KeyRed); // 3 of 24
    EXPECT_EQ(keyHoverText(f), "нажатий 21, ошибок 3, в среднем 215 мс");
    EXPECT_EQ(keyLabel(keyOf(Russian, cp("ф"))), "Ф");

    // On ЙЦУКЕН the full stop and the comma share a key; on QWERTY they do not.
    EXPECT_EQ(keyTotals(keyOf(Russian, '.'), keyStats).presses, 42);
    EXPECT_EQ(keyTotals(keyOf(English, '.'), keyStats).presses, 30);
    EXPECT_EQ(keyTotals(keyOf(English, 'a'), keyStats).presses, 500);
    // A key without records has no timed presses, so the text shows a dash instead of dividing by
    // zero.
    EXPECT_EQ(keyHoverText(keyTotals(keyOf(English, 'q'), keyStats)), "нажатий 0, ошибок 0, в среднем — мс");

    // ё is the first key of the digit row, left of 1; the same place is ` in QWERTY.
    const std::vector<KeyCell>& russian = keyboardLayout(Russian);
    EXPECT_EQ(russian[0].lower, cp("ё"));
    EXPECT_EQ(russian[0].upper, cp("Ё"));
    EXPECT_EQ(russian[1].lower, '1');
    EXPECT_LT(russian[0].x, russian[1].x);
    EXPECT_EQ(russian[0].row, russian[1].row);
    EXPECT_EQ(keyboardLayout(English)[0].lower, '`');
}

// Rates follow from the counts: щ has 10 / (40 + 10) = 20 %, ж 4 / 40 and э 5 / 50 both 10 %. The
// mean time only settles equal rates, 13500 / 45 = 300 ms against 7200 / 36 = 200 ms.
TEST_F(Keyboard, WeakestKeysAreTheHighestErrorRatesWithTiesToTheSlowerMean) {
    keyStats[cp("щ")] = stat(40, 10, 40, 8000);  // 20 %
    keyStats[cp("ж")] = stat(36, 4, 36, 7200);   // 10 %, 200 ms
    keyStats[cp("э")] = stat(45, 5, 45, 13500);  // 10 %, 300 ms: before ж
    keyStats[cp("Ы")] = stat(38, 2, 38, 3800);   // 5 %
    keyStats[cp("ю")] = stat(98, 2, 98, 9800);   // 2 %
    keyStats[cp("й")] = stat(99, 1, 99, 99000);  // 1 %, slowest of all: still sixth
    keyStats[cp("з")] = stat(300, 0, 300, 3000); // no errors
    keyStats[cp("х")] = stat(19, 19, 19, 9000);  // 50 % but under 20 presses
    const std::vector<KeyCell>& keys = keyboardLayout(Russian);
    std::vector<int> weakest = weakestKeys(keys, keyStats);
    std::vector<int> shown;
    // weakestKeys returns indices into the list it was given, so they only make sense with that
    // same list.
    for (int i : weakest) shown.push_back(keys[i].lower);
    // The statistics hold Ы, but the key is listed by its lower character ы. The list stops at
    // five, which leaves й out.
    EXPECT_EQ(shown, (std::vector<int>{cp("щ"), cp("э"), cp("ж"), cp("ы"), cp("ю")}));
    EXPECT_EQ(weakKeyCodepoints(Russian, keyStats).size(), 10u); // both cases of each

    // Equal rates and equal means keep the layout's order: й before ц.
    keyStats.clear();
    // 1 / 21 and 2 / 42 are the same rate, and 4000 / 20 and 8000 / 40 are both 200 ms, so only
    // the position in the layout is left to decide.
    keyStats[cp("ц")] = stat(20, 1, 20, 4000);
    keyStats[cp("й")] = stat(40, 2, 40, 8000);
    weakest = weakestKeys(keys, keyStats);
    ASSERT_EQ(weakest.size(), 2u);
    EXPECT_EQ(keys[weakest[0]].lower, cp("й"));
    EXPECT_EQ(keys[weakest[1]].lower, cp("ц"));
    EXPECT_TRUE(weakestKeys(keyboardLayout(English), keyStats).empty());
}

TEST_F(Keyboard, OnlyKeysWithErrorsAreWeakAndAnEmptyListSaysWhy) {
    const std::vector<KeyCell>& keys = keyboardLayout(Russian);
    // Ranks anew at each call, so it reflects the keyStats of that moment; the checks below change
    // them between calls.
    auto listed = [&keys]() {
        std::vector<int> shown;
        for (int i : weakestKeys(keys, keyStats)) shown.push_back(keys[i].lower);
        return shown;
    };
    const std::vector<std::string> noPresses = {"Пока ни одна клавиша", "не нажата 20 раз"};
    const std::vector<std::string> noErrors = {"Ошибок почти нет:", "тренировка — по всем словам"};

    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(weakListNote(keys, keyStats), noPresses);
    keyStats[cp("х")] = stat(19, 5); // errors, but too few presses to judge
    EXPECT_EQ(weakListNote(keys, keyStats), noPresses);

    // Two keys with errors among five clean ones: the list holds the two.
    for (const char* clean : {"а", "о", "е", "и", "н"}) keyStats[cp(clean)] = stat(300, 0, 300, 60000);
    keyStats[cp("ж")] = stat(36, 4, 36, 7200);
    keyStats[' '] = stat(500, 1, 500, 90000);
    // The space bar is listed with a rate of only 1 / 501, about 0.2 %: one miss is enough once a
    // key has its twenty presses.
    EXPECT_EQ(listed(), (std::vector<int>{cp("ж"), ' '}));
    EXPECT_TRUE(weakListNote(keys, keyStats).empty());
    // Weakest key first, both cases of a letter side by side. The space bar has one character for
    // both and appears once, not twice.
    EXPECT_EQ(weakKeyCodepoints(Russian, keyStats), (std::vector<int>{cp("ж"), cp("Ж"), ' '}));

    // Keys pressed often enough, none missed: nothing to list, nothing to aim at.
    keyStats.erase(cp("ж"));
    keyStats.erase(' ');
    EXPECT_TRUE(listed().empty());
    // х still has its 5 misses, but with 19 presses it is not judged. The five clean keys have
    // passed twenty, so the note changes from the one about presses to the one about errors.
    EXPECT_EQ(weakListNote(keys, keyStats), noErrors);
    EXPECT_TRUE(weakKeyCodepoints(Russian, keyStats).empty());
}

TEST_F(Keyboard, TheScreenFitsAndAnswersAtBothWindowSizes) {
    const float sizes[2][2] = {{1280, 720}, {1024, 640}};
    // Shared edges count as inside, so a part may touch the border of its panel.
    auto inside = [](Rectangle inner, Rectangle outer) {
        return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
               inner.y + inner.height <= outer.y + outer.height;
    };
    auto apart = [](Rectangle a, Rectangle b) { return !CheckCollisionRecs(a, b); };
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
        KeyboardScreenLayout l = keyboardScreenLayout(size[0], size[1]);
        const Rectangle parts[] = {
            l.languageSwitch[0], l.languageSwitch[1], l.keyboard, l.weakList, l.chart, l.train, l.back};
        for (size_t i = 0; i < std::size(parts); i++) {
            EXPECT_TRUE(inside(parts[i], l.panel)) << "part " << i;
            // Starting at i + 1 checks each pair once and never a part against itself.
            for (size_t j = i + 1; j < std::size(parts); j++)
                EXPECT_TRUE(apart(parts[i], parts[j])) << i << ", " << j;
        }
        EXPECT_GE(l.chart.height, 120);
        EXPECT_GE(l.weakList.width, 260);
        EXPECT_GE(l.keyUnit, 44);
        // The switch sits right of the centred title (about 260 px wide).
        EXPECT_GT(l.languageSwitch[0].x, size[0] / 2 + 140);

        for (int language : {Russian, English}) {
            const std::vector<KeyCell>& keys = keyboardLayout(language);
            for (int i = 0; i < (int)keys.size(); i++) {
                Rectangle r = keyRect(l, keys[i]);
                EXPECT_TRUE(inside(r, l.keyboard)) << i;
                // The centre of each key must lead back to the same index, which ties the drawn
                // rectangles to the hit test.
                scripted::restAt({r.x + r.width / 2, r.y + r.height / 2});
                EXPECT_EQ(keyUnderPointer(l, keys), i);
            }
        }

        // Set again for each window size, because the press below leaves English selected and the
        // second pass would otherwise prove nothing.
        keyboardView.language = Russian;
        Rectangle english = l.languageSwitch[1];
        scripted::pressAt({english.x + 10, english.y + 10});
        EXPECT_EQ(applyKeyboardChoice(keyboardChoice(l)), KeyboardStats);
        EXPECT_EQ(keyboardView.language, English);
        // Scripted input stays until it is replaced. Without this the press would still be on the
        // language switch when Escape is tested.
        scripted::restAt({-1000, -1000});
        scripted::keysDown = {KEY_ESCAPE};
        EXPECT_EQ(applyKeyboardChoice(keyboardChoice(l)), Records);
        // Otherwise Escape would still count as pressed in the pass for the next window size.
        scripted::keysDown.clear();
    }
}

TEST_F(Keyboard, WeakKeyTextsKeepTheirLengthAndFavourTheWeakKeys) {
    for (int language : {Russian, English}) {
        const std::vector<int> weak = language == Russian ? toCodepoints("щЩжЖфФ") : toCodepoints("zZqQxX");
        long long weakInWeighted = 0, weakInPlain = 0, lettersWeighted = 0, lettersPlain = 0;
        for (unsigned seed = 1; seed <= 20; seed++) {
            SCOPED_TRACE(testing::Message() << "language " << language << ", seed " << seed);
            for (bool weighted : {true, false}) {
                // Both texts of a pair start from the same raylib random state, so the list of
                // weak keys is the only difference between them.
                SetRandomSeed(seed);
                // An empty list of weak keys gives the plain text that the weighted one is
                // measured against.
                std::string utf8 = weakKeyText(language, weighted ? weak : std::vector<int>{});
                std::vector<int> text = toCodepoints(utf8);
                ASSERT_GE((int)text.size(), weakTextLength - weakTextSlack);
                ASSERT_LE((int)text.size(), weakTextLength + weakTextSlack);
                EXPECT_NE(text.front(), ' ');
                EXPECT_NE(text.back(), ' ');
                EXPECT_EQ(utf8.find("  "), std::string::npos);
                for (int c : text) {
                    if (c == ' ') continue;
                    bool isWeak = std::count(weak.begin(), weak.end(), c) > 0;
                    (weighted ? weakInWeighted : weakInPlain) += isWeak;
                    (weighted ? lettersWeighted : lettersPlain) += 1;
                }
            }
        }
        double weightedShare = (double)weakInWeighted / (double)lettersWeighted;
        double plainShare = (double)weakInPlain / (double)lettersPlain;
        SCOPED_TRACE(testing::Message() << "weighted " << weightedShare << ", plain " << plainShare);
        // Needed for the next check to mean anything: with a plain share of 0, a single weak
        // letter would pass it.
        EXPECT_GT(plainShare, 0.0); // the texts do hold these letters
        EXPECT_GT(weightedShare, 3.0 * plainShare);
    }
}

TEST_F(Keyboard, AWeakSpaceBarBringsShorterWordsAndMoreSpaces) {
    for (int language : {Russian, English}) {
        long long spacesWeighted = 0, spacesPlain = 0, keysWeighted = 0, keysPlain = 0;
        for (unsigned seed = 1; seed <= 20; seed++) {
            SCOPED_TRACE(testing::Message() << "language " << language << ", seed " << seed);
            for (bool weighted : {true, false}) {
                SetRandomSeed(seed);
                std::vector<int> text = toCodepoints(
                    weakKeyText(language, weighted ? std::vector<int>{' '} : std::vector<int>{}));
                ASSERT_GE((int)text.size(), weakTextLength - weakTextSlack);
                ASSERT_LE((int)text.size(), weakTextLength + weakTextSlack);
                (weighted ? spacesWeighted : spacesPlain) += std::count(text.begin(), text.end(), ' ');
                (weighted ? keysWeighted : keysPlain) += (long long)text.size();
            }
        }
        // Spaces are measured against the whole text here, because two texts may differ in length
        // within the slack and bare counts would not compare.
        double weightedShare = (double)spacesWeighted / (double)keysWeighted;
        double plainShare = (double)spacesPlain / (double)keysPlain;
        SCOPED_TRACE(testing::Message() << "weighted " << weightedShare << ", plain " << plainShare);
        EXPECT_GT(weightedShare, 1.2 * plainShare); // about 1.45 in Russian, 1.3 in English
    }
}

TEST_F(Keyboard, TrainingRacesOnWeakKeyTextsAndLeavesTheConfigurationAlone) {
    profile.name = "Тест";
    profile.config.mode = Marathon;
    profile.config.map = Desert;
    profile.config.opponents = Hard;
    profile.config.carColor = 4;
    profile.config.language = English;
    profile.config.tale = 2;
    profile.config.taleLength = 3;
    // A copy, not a reference, so later changes to the profile show up against it.
    const RaceConfig before = profile.config;
    auto unchanged = [&before]() {
        const RaceConfig& c = profile.config;
        return c.mode == before.mode && c.map == before.map && c.opponents == before.opponents &&
               c.carColor == before.carColor && c.language == before.language && c.tale == before.tale &&
               c.taleLength == before.taleLength;
    };
    keyStats[cp("щ")] = stat(40, 10, 40, 8000);
    keyStats[cp("ж")] = stat(36, 4, 36, 7200);

    EXPECT_EQ(openKeyboardScreen(), KeyboardStats);
    EXPECT_EQ(keyboardView.language, English); // opens on the configured language
    keyboardView.language = Russian;           // the player switched to Russian
    SetRandomSeed(7);
    EXPECT_EQ(applyKeyboardChoice(KeyboardTrain), RaceScreen);
    EXPECT_EQ(race.mode, Training);
    EXPECT_EQ(race.laps, 1);
    EXPECT_EQ(race.phase, Countdown);
    EXPECT_FALSE(race.racers[1].active); // no bots in Training
    // Copied because the restart below replaces race.text.
    const std::vector<int> first = race.text;
    EXPECT_GE((int)first.size(), 280);
    EXPECT_LE((int)first.size(), 320);
    EXPECT_GT(std::count(first.begin(), first.end(), cp("щ")), 0);
    EXPECT_TRUE(unchanged());

    std::ifstream saved(profileFile); // the launch saves the profile as it is
    std::stringstream file;
    file << saved.rdbuf();
    // The newlines on both sides match a whole line, so a longer number or another name ending in
    // "mode" cannot pass.
    EXPECT_NE(file.str().find("\nmode 2\n"), std::string::npos);
    EXPECT_NE(file.str().find("\nen 1\n"), std::string::npos);

    // "Ещё раз" on the results view: a new weak-key text, Training again.
    applyRaceScreenChoice(RestartChoice);
    EXPECT_EQ(race.mode, Training);
    EXPECT_NE(race.text, first);
    EXPECT_GE((int)race.text.size(), 280);

    // Recorded like any Training race.
    race.finalCpm = 210;
    race.accuracy = 96;
    race.elapsed = 80;
    // The result fields were filled in by hand, so the race can be recorded without typing its
    // text to the end.
    recordRaceResult();
    ASSERT_FALSE(profile.history.empty());
    EXPECT_EQ(profile.history[0].mode, Training);
    EXPECT_EQ(profile.history[0].place, 0);
    EXPECT_TRUE(unchanged());

    // Back in the menu, a race starts from the configuration again.
    applyRaceScreenChoice(MenuChoice);
    // Leaving for the menu must drop the text source, and the launch after it then follows the
    // configured Marathon.
    EXPECT_EQ(trainingTextSource, nullptr);
    EXPECT_EQ(launchRace(), RaceScreen);
    EXPECT_EQ(race.mode, Marathon);
}
