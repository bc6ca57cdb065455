// Game shell pieces that need no window: frame time, the character-queue
// rule, name editing, the window icon and the UI kit's layout rules.
#include <gtest/gtest.h>

#include <deque>

#include "app/app.h"
#include "app/input.h"
#include "app/profile.h"
#include "ui/ui.h"
#include "world/track.h"

// A scripted keyboard: queued code points and the keys down this frame.
static std::deque<int> typed;
static int pressedKey = 0;
static int repeatedKey = 0;
static int scriptedChar() {
    if (typed.empty()) return 0;
    int c = typed.front();
    typed.pop_front();
    return c;
}
static bool scriptedPressed(int key) {
    return key == pressedKey;
}
static bool scriptedRepeated(int key) {
    return key == repeatedKey;
}

class ShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        input = {scriptedChar, scriptedPressed, scriptedRepeated};
        typed.clear();
        pressedKey = repeatedKey = 0;
    }
    void TearDown() override { useRaylibInput(); }
};

TEST(Shell, FrameTimeIsCapped) {
    EXPECT_FLOAT_EQ(cappedFrameTime(0.3f), 0.05f);
    EXPECT_FLOAT_EQ(cappedFrameTime(0.016f), 0.016f);
    EXPECT_FLOAT_EQ(cappedFrameTime(0.0f), 0.0f);
}

TEST(Shell, OnlyTextScreensKeepTheCharacterQueue) {
    const bool keeps[11] = {true, false, false, true, false, false, false, false, true, false, true};
    for (int s = 0; s <= 10; s++) EXPECT_EQ(screenReadsText(s), keeps[s]) << s;
    EXPECT_FALSE(screenReadsText(11));
    EXPECT_FALSE(screenReadsText(-1));
}

TEST_F(ShellTest, NameHoldsSixteenCharactersCountingCyrillicAsOne) {
    std::string name;
    for (int i = 0; i < 20; i++) typed.push_back(0x0416); // Ж, two bytes each
    EXPECT_EQ(editName(name), 16);
    EXPECT_EQ(name.size(), 32u);
    // Control characters are dropped; Backspace removes a whole character.
    typed = {9, 13};
    pressedKey = KEY_BACKSPACE;
    editName(name);
    EXPECT_EQ(name.size(), 30u);
    pressedKey = 0;
    typed = {'A'};
    EXPECT_EQ(editName(name), 1);
    EXPECT_EQ(name.substr(30), "A");
}

TEST_F(ShellTest, BackspaceRepeatsAndStopsAtEmpty) {
    std::string name = "аb";
    repeatedKey = KEY_BACKSPACE;
    editName(name);
    EXPECT_EQ(name, "а");
    editName(name);
    EXPECT_EQ(name, "");
    editName(name);
    EXPECT_EQ(name, "");
}

TEST(Shell, WindowIconPixels) {
    Image icon = makeWindowIcon();
    ASSERT_EQ(icon.width, 64);
    ASSERT_EQ(icon.height, 64);
    auto at = [&](int x, int y) { return GetImageColor(icon, x, y); };
    auto same = [](Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; };
    EXPECT_TRUE(same(at(0, 0), {0, 0, 0, 0}));           // transparent border
    EXPECT_TRUE(same(at(5, 5), {40, 60, 120, 255}));     // tile
    EXPECT_TRUE(same(at(9, 33), {225, 228, 236, 255}));  // keyboard body
    EXPECT_TRUE(same(at(11, 35), {80, 86, 100, 255}));   // first key
    EXPECT_TRUE(same(at(11, 47), {225, 228, 236, 255})); // the third row starts one key in
    EXPECT_TRUE(same(at(18, 47), {80, 86, 100, 255}));
    EXPECT_TRUE(same(at(20, 16), {225, 40, 40, 255}));   // car body
    EXPECT_TRUE(same(at(30, 10), {150, 200, 240, 255})); // glasshouse
    EXPECT_TRUE(same(at(22, 26), {20, 20, 24, 255}));    // wheel
    UnloadImage(icon);
}

TEST(UiKit, GlyphSetHasTheFixedCodePoints) {
    std::vector<int> set = uiGlyphSet();
    ASSERT_EQ((int)set.size(), uiGlyphCount);
    EXPECT_EQ(set[0], 32);
    EXPECT_EQ(set[94], 126);
    EXPECT_EQ(set[95], 160);
    EXPECT_EQ(set[191], 1024);
    EXPECT_EQ(set[286], 1119);
    EXPECT_EQ(set[287], 0x2013);
    EXPECT_EQ(set[297], 0x25C0);
}

TEST(UiKit, FontChoiceAndLayoutRules) {
    EXPECT_EQ(&fontFor(34), &smallFont);
    EXPECT_EQ(&fontFor(35), &bigFont);
    EXPECT_FLOAT_EQ(buttonLabelSize(40), 20);
    EXPECT_FLOAT_EQ(buttonLabelSize(60), 30);
    EXPECT_FLOAT_EQ(buttonLabelSize(90), 30);
    Rectangle p = panelRect(900, 660, 1024, 640);
    EXPECT_FLOAT_EQ(p.width, 900);
    EXPECT_FLOAT_EQ(p.height, 608);
    EXPECT_FLOAT_EQ(p.x, 62);
    EXPECT_FLOAT_EQ(p.y, 16);
    // A panel cut by a short window closes its rows up; a whole one keeps them.
    EXPECT_FLOAT_EQ(panelSqueeze(680, panelRect(980, 680, 1024, 640)), 608.0f / 680.0f);
    EXPECT_FLOAT_EQ(panelSqueeze(680, panelRect(980, 680, 1280, 720)), 1.0f);
}

TEST(UiKit, FontSearchTakesTheFirstExistingFile) {
    static std::string present;
    auto exists = [](const char* path) { return present == path; };
    present = "C:/Windows/Fonts/arial.ttf";
    EXPECT_STREQ(findUiFontFile(exists), "C:/Windows/Fonts/arial.ttf");
    present = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    EXPECT_STREQ(findUiFontFile(exists), "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    present = "";
    EXPECT_EQ(findUiFontFile(exists), nullptr);
}

TEST(Menus, VolumePercentRoundsHalfAwayFromZero) {
    const std::pair<float, int> cases[] = {{0.7f, 70},   {0.0f, 0},   {1.0f, 100},
                                           {0.125f, 13}, {0.004f, 0}, {0.995f, 100}};
    for (auto& c : cases) EXPECT_EQ(volumePercent(c.first), c.second) << c.first;
}

TEST(Menus, CameraSelectorWrapsAround) {
    EXPECT_EQ(stepCamera(0, -1), 2); // left from Behind gives Hood
    EXPECT_EQ(stepCamera(2, +1), 0); // right from Hood gives Behind
    EXPECT_EQ(stepCamera(1, +1), 2);
    EXPECT_STREQ(cameraLabels[2], "С капота");
}

TEST(Menus, AvatarShadesOfTheCarColour) {
    Color light = avatarLight({225, 40, 40, 255});
    EXPECT_EQ(light.r, 255); // capped
    EXPECT_EQ(light.g, 88);
    EXPECT_EQ(light.b, 88);
    Color dark = avatarDark({225, 40, 40, 200});
    EXPECT_EQ(dark.r, 123); // 225 x 0.55 = 123.75, truncated
    EXPECT_EQ(dark.g, 22);
    EXPECT_EQ(dark.a, 255);
}

TEST(Menus, MapLineNamesTheMapOnScreenNotTheProfiles) {
    // After a room race on the city the profile still says the green valley.
    int kept = currentMap;
    profile.config.map = GreenValley;
    currentMap = City;
    EXPECT_EQ(mainMenuMapLine(), std::string("Карта: ") + mapCatalogue[City].name);
    currentMap = kept;
}

TEST(Menus, RecordsFormatting) {
    EXPECT_EQ(bestSpeedText(0), "—");
    EXPECT_EQ(bestSpeedText(412), "412 зн/мин");
    Color orange = historyAccuracyColor(96), green = historyAccuracyColor(97);
    EXPECT_EQ(orange.g, 210);
    EXPECT_EQ(green.g, 255);
    EXPECT_EQ(recordsHistoryRows, 12);
}
