// Race screen logic without a window: the text strip layout with a stand-in
// measure, and the numbers the HUD and the results show.
#include <gtest/gtest.h>

#include "base/utf8.h"
#include "race/race_view.h"
#include "texts/texts.h"
#include "world/track.h"

// Every character is 10 px wide at any size; a word is 10 px per character.
static float tenPerChar(const char* utf8, float size) {
    float n = 0;
    for (const char* p = utf8; *p; p++)
        if (((unsigned char)*p & 0xC0) != 0x80) n += 10;
    return n;
}

struct Laid {
    std::vector<StripGlyph> glyphs;
    std::vector<std::string> utf8;
};

static Laid lay(const std::string& text, float width) {
    Laid l;
    layoutStrip(toCodepoints(text), width, tenPerChar, l.glyphs, l.utf8);
    return l;
}

TEST(Strip, WordsWrapWholeAndSpacesAreNarrow) {
    // "ab cd": a=0, b=10, space=20 (9 wide), c=29, d=39; fits in 50.
    Laid l = lay("ab cd", 50);
    ASSERT_EQ(l.glyphs.size(), 5u);
    EXPECT_FLOAT_EQ(l.glyphs[2].width, 9);
    EXPECT_FLOAT_EQ(l.glyphs[3].x, 29);
    EXPECT_EQ(l.glyphs[4].line, 0);
    // With 45 px the word "cd" (20 px) no longer fits after x = 29: it moves whole.
    l = lay("ab cd", 45);
    EXPECT_EQ(l.glyphs[2].line, 0);
    EXPECT_EQ(l.glyphs[3].line, 1);
    EXPECT_FLOAT_EQ(l.glyphs[3].x, 0);
    EXPECT_EQ(l.glyphs[4].line, 1);
}

TEST(Strip, AWordLongerThanALineBreaksBetweenCharacters) {
    Laid l = lay("abcdefg", 30);
    const int lines[7] = {0, 0, 0, 1, 1, 1, 2};
    for (int k = 0; k < 7; k++) EXPECT_EQ(l.glyphs[k].line, lines[k]) << k;
    EXPECT_FLOAT_EQ(l.glyphs[3].x, 0);
    // A long word after a short one starts on a new line, then breaks.
    l = lay("a bcdef", 30);
    EXPECT_EQ(l.glyphs[2].line, 1);
    EXPECT_EQ(l.glyphs[5].line, 2);
}

TEST(Strip, CyrillicCharactersAreOneGlyphEach) {
    Laid l = lay("ёлка ель", 1000);
    ASSERT_EQ(l.glyphs.size(), 8u);
    EXPECT_EQ(l.utf8[0], "ё");
    EXPECT_FLOAT_EQ(l.glyphs[4].x, 40);
    EXPECT_FLOAT_EQ(l.glyphs[5].x, 49);
}

TEST(Strip, ThreeLineWindowScrollsByWholeLines) {
    // Ten words of 2 chars on lines of 30 px: one word (and its space) per line.
    Laid l = lay("aa bb cc dd ee ff gg hh ii jj", 30);
    EXPECT_EQ(firstVisibleLine(l.glyphs, 0), 0);  // line 0: first line shown
    EXPECT_EQ(firstVisibleLine(l.glyphs, 3), 0);  // line 1 is the middle line
    EXPECT_EQ(firstVisibleLine(l.glyphs, 6), 1);  // line 2 -> lines 1..3
    EXPECT_EQ(firstVisibleLine(l.glyphs, 29), 8); // past the end: the last character's line
    std::vector<StripGlyph> none;
    EXPECT_EQ(firstVisibleLine(none, 0), 0);
}

TEST(Strip, FourThousandCharactersLayOut) {
    std::string text;
    while (text.size() < 4096) text += "слово ";
    std::vector<int> cps = toCodepoints(text);
    cps.resize(4096);
    std::vector<StripGlyph> g;
    std::vector<std::string> u;
    layoutStrip(cps, 1144, tenPerChar, g, u);
    ASSERT_EQ(g.size(), 4096u);
    for (const StripGlyph& s : g) ASSERT_LE(s.x + s.width, 1144 + 0.01f);
}

TEST(RaceNumbers, TimeFormat) {
    const std::pair<float, const char*> cases[] = {{0, "0:00.0"},      {65.3f, "1:05.3"}, {9.96f, "0:10.0"},
                                                   {59.96f, "1:00.0"}, {600, "10:00.0"},  {-2, "0:00.0"}};
    for (auto& c : cases) EXPECT_EQ(formatRaceTime(c.first), c.second) << c.first;
}

TEST(RaceNumbers, SharesLapsChartAndRows) {
    EXPECT_FLOAT_EQ(runShare(-6, 1, 100), 0);
    EXPECT_FLOAT_EQ(runShare(103, 1, 100), 1);
    EXPECT_FLOAT_EQ(runShare(200, 1, 100), 1);
    EXPECT_FLOAT_EQ(runShare(48.5f, 1, 100), 0.5f);
    EXPECT_EQ(displayedLap(-6, 2, 100), 1);
    EXPECT_EQ(displayedLap(93, 2, 100), 1);
    EXPECT_EQ(displayedLap(94, 2, 100), 2);
    EXPECT_EQ(displayedLap(500, 2, 100), 2);
    EXPECT_EQ(chartScale({}), 100);
    EXPECT_EQ(chartScale({40, 99.5f}), 100);
    EXPECT_EQ(chartScale({40, 100}), 100);
    EXPECT_EQ(chartScale({40, 100.5f, 12}), 200);
    EXPECT_EQ(chartScale({361}), 400);
    EXPECT_FLOAT_EQ(standingsRowHeight(5), 38);
    EXPECT_FLOAT_EQ(standingsRowHeight(6), 29);
    EXPECT_EQ(utf8Prefix("Шустрик-Молния", 10), "Шустрик-Мо");
    EXPECT_EQ(utf8Prefix("Вы", 10), "Вы");
}

TEST(Setup, CyclingRulesAndRowVisibility) {
    RaceConfig c;
    c.mode = Race;
    applySetupStep(c, SetupMode, -1);
    EXPECT_EQ(c.mode, Training);
    applySetupStep(c, SetupMode, +1);
    EXPECT_EQ(c.mode, Race);
    c.opponents = Champions;
    applySetupStep(c, SetupOpponents, +1);
    EXPECT_EQ(c.opponents, Easy);
    c.taleLength = 0;
    applySetupStep(c, SetupTaleLength, -1);
    EXPECT_EQ(c.taleLength, 4);
    c.tale = 4;
    applySetupStep(c, SetupTale, +1);
    EXPECT_EQ(c.tale, 0);
    // Either arrow toggles the language; the tale choice survives the switch.
    c.tale = 2;
    applySetupStep(c, SetupLanguage, -1);
    EXPECT_EQ(c.language, English);
    EXPECT_FALSE(taleRowsShown(c));
    applySetupStep(c, SetupLanguage, -1);
    EXPECT_EQ(c.language, Russian);
    EXPECT_TRUE(taleRowsShown(c));
    EXPECT_EQ(c.tale, 2);
    c.mode = Words;
    EXPECT_FALSE(taleRowsShown(c));
    c.mode = Training;
    EXPECT_TRUE(taleRowsShown(c));
    c.mode = Marathon;
    EXPECT_TRUE(taleRowsShown(c));
}

TEST(Setup, MapRowMovesTheCurrentMapAndWraps) {
    RaceConfig c;
    selectMap(GreenValley);
    applySetupStep(c, SetupMap, -1);
    EXPECT_EQ(c.map, City);
    EXPECT_EQ(currentMap, City);
    EXPECT_GT(track.totalLength, 0);
    applySetupStep(c, SetupMap, +1);
    EXPECT_EQ(c.map, GreenValley);
    EXPECT_EQ(currentMap, GreenValley);
}

TEST(Setup, DarkCarLabelsStayReadable) {
    Color black = carLabelColor(carPalette[7]);
    EXPECT_EQ(black.r, 200);
    Color red = carLabelColor(carPalette[0]);
    EXPECT_EQ(red.r, 225);
}
