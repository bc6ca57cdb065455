// Game shell pieces that need no window: frame time, the character-queue
// rule, the screen switch, name editing, the window icon, the UI kit's layout rules and the
// decision whether the game can run in the window it got.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "base/clock.h"
#include "base/input.h"
#include "base/profile.h"
#include "net/session.h"
#include "race/race.h"
#include "ui/ui.h"
#include "world/track.h"

// A scripted keyboard: queued code points and the keys down this frame.
static std::deque<int> typed;
// Both hold a raylib key code, with 0 for no key. They stay set until a test clears them, so each
// editName call in between sees the same key down again.
static int pressedKey = 0;
static int repeatedKey = 0;
// Hands out one code point per call and 0 once the queue is empty, so a loop that reads until 0
// comes to an end.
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
    // The queue and the two keys are static and outlive a test, so leftovers of the previous one
    // are cleared here. The global input is swapped for the three scripted functions before the
    // test body runs.
    void SetUp() override {
        input = {scriptedChar, scriptedPressed, scriptedRepeated};
        typed.clear();
        pressedKey = repeatedKey = 0;
    }
    void TearDown() override { useRaylibInput(); }
};

// A frame's real time counts whole up to a second, in the fewest equal steps
// of at most 0.05 s; only a longer stall's excess is cut.
TEST(Shell, AFrameCountsItsRealTimeInStepsOfAtMostATwentiethOfASecond) {
    struct Case {
        float frameTime;
        float time;
        int count;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 1},       // the pause frame: one step of nothing
        {-0.2f, 0.0f, 1},      // a clock that ran backwards counts nothing
        {0.0069f, 0.0069f, 1}, // 144 FPS
        {0.016f, 0.016f, 1},   // 60 FPS: one step, as ever
        {0.05f, 0.05f, 1},     // the longest single step
        {0.0667f, 0.0667f, 2}, // 15 FPS: two steps of a thirtieth
        {0.1f, 0.1f, 2},       {0.3f, 0.3f, 6},  {0.9f, 0.9f, 18},
        {1.0f, 1.0f, 20},      {2.5f, 1.0f, 20}, // a stall: only its excess over a second is cut
        {3600.0f, 1.0f, 20},                     // a machine waking from sleep
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameTime);
        FrameSteps f = frameSteps(c.frameTime);
        EXPECT_FLOAT_EQ(f.time, c.time);
        EXPECT_EQ(f.count, c.count);
        EXPECT_LE(f.step, maxStepTime);
        EXPECT_NEAR(f.step * (float)f.count, f.time, 1e-6f);
    }
    FrameSteps nan = frameSteps(std::nanf(""));
    EXPECT_EQ(nan.time, 0.0f);
    EXPECT_EQ(nan.count, 1);
}

TEST(Shell, OnlyTextScreensKeepTheCharacterQueue) {
    // Indexed by screen number, with true at 0, 3, 8 and 10. A new screen needs an entry here and
    // a higher bound in the loop, and the check for 11 below has to move with it.
    const bool keeps[11] = {true, false, false, true, false, false, false, false, true, false, true};
    for (int s = 0; s <= 10; s++) EXPECT_EQ(screenReadsText(s), keeps[s]) << s;
    // Numbers just outside the range, on either side, count as screens without text.
    EXPECT_FALSE(screenReadsText(11));
    EXPECT_FALSE(screenReadsText(-1));
}

// The settings go back to where they were opened from; a screen the room
// asks for is taken once.
TEST(Shell, TheScreenSwitchRemembersTheSettingsOriginAndFollowsTheRoomOnce) {
    for (int from : {MainMenu, RaceScreen}) {
        shell = ShellState{};
        shell.currentScreen = from;
        switchScreen(Settings);
        switchScreen(Settings); // the settings' own frames change nothing
        EXPECT_EQ(shell.currentScreen, Settings);
        EXPECT_EQ(shell.settingsReturnScreen, from);
    }
    shell = ShellState{};
    shell.currentScreen = LanMenu;
    lan.requestedScreen = RoomLobby;
    followSessionScreen();
    EXPECT_EQ(shell.currentScreen, RoomLobby);
    EXPECT_EQ(lan.requestedScreen, noScreenRequest);
    shell.currentScreen = MainMenu;
    followSessionScreen();
    EXPECT_EQ(shell.currentScreen, MainMenu);
    shell = ShellState{};
}

TEST_F(ShellTest, NameHoldsSixteenCharactersCountingCyrillicAsOne) {
    std::string name;
    for (int i = 0; i < 20; i++) typed.push_back(0x0416); // Ж, two bytes each
    // The result is the number of characters this call added, not the length of the name: further
    // down it is 1 for a name that already holds fifteen.
    EXPECT_EQ(editName(name), 16);
    EXPECT_EQ(name.size(), 32u);
    // Control characters are dropped; Backspace removes a whole character.
    typed = {9, 13};
    // 9 and 13 are tab and carriage return and must not reach the name. The one erasure takes it
    // from 32 bytes to 30, both bytes of the last Ж; taking a single byte would leave broken
    // UTF-8.
    pressedKey = KEY_BACKSPACE;
    editName(name);
    EXPECT_EQ(name.size(), 30u);
    // Released before typing again, otherwise the next call would see Backspace down as well as
    // the new letter.
    pressedKey = 0;
    typed = {'A'};
    EXPECT_EQ(editName(name), 1);
    // Offset 30 is the end of the fifteen two-byte letters left, so the new letter was appended
    // and nothing before it moved.
    EXPECT_EQ(name.substr(30), "A");
}

TEST_F(ShellTest, BackspaceRepeatsAndStopsAtEmpty) {
    std::string name = "аb";
    // pressedKey stays 0, so the erasing here comes from the key repeat alone. The name mixes a
    // two-byte Cyrillic letter with a one-byte Latin one, and each call must remove exactly one of
    // them.
    repeatedKey = KEY_BACKSPACE;
    editName(name);
    EXPECT_EQ(name, "а");
    editName(name);
    EXPECT_EQ(name, "");
    // On an empty name there is no last character to look for, and the call must leave the name as
    // it is.
    editName(name);
    EXPECT_EQ(name, "");
}

TEST(Shell, WindowIconPixels) {
    Image icon = makeWindowIcon();
    ASSERT_EQ(icon.width, 64);
    ASSERT_EQ(icon.height, 64);
    // Reads single pixels from the image in main memory, which is why no window or graphics
    // context is needed.
    auto at = [&](int x, int y) { return GetImageColor(icon, x, y); };
    // Compares alpha too, so a transparent black pixel is not taken for an opaque one.
    auto same = [](Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; };
    EXPECT_TRUE(same(at(0, 0), {0, 0, 0, 0}));           // transparent border
    EXPECT_TRUE(same(at(5, 5), {40, 60, 120, 255}));     // tile
    EXPECT_TRUE(same(at(9, 33), {225, 228, 236, 255}));  // keyboard body
    EXPECT_TRUE(same(at(11, 35), {80, 86, 100, 255}));   // first key
    // x 11 is a key at y 35 but keyboard body at y 47, while x 18 is a key in that lower row. The
    // two probes together pin the indent.
    EXPECT_TRUE(same(at(11, 47), {225, 228, 236, 255})); // the third row starts one key in
    EXPECT_TRUE(same(at(18, 47), {80, 86, 100, 255}));
    EXPECT_TRUE(same(at(20, 16), {225, 40, 40, 255}));   // car body
    EXPECT_TRUE(same(at(30, 10), {150, 200, 240, 255})); // glasshouse
    EXPECT_TRUE(same(at(22, 26), {20, 20, 24, 255}));    // wheel
    UnloadImage(icon);
}

TEST(UiKit, GlyphSetHasTheFixedCodePoints) {
    std::vector<int> set = uiGlyphSet();
    // Stops the test on a wrong size, because the lookups below would otherwise read past the end
    // of the vector.
    ASSERT_EQ((int)set.size(), uiGlyphCount);
    EXPECT_EQ(set[0], 32);
    // The positions follow from the lengths of the ranges: 32 to 126 fills 0 to 94, the 96 places
    // from 95 to 190 start at 160, and 1024 to 1119 fills 191 to 286. Adding a code point in the
    // middle shifts all later positions.
    EXPECT_EQ(set[94], 126);
    EXPECT_EQ(set[95], 160);
    EXPECT_EQ(set[191], 1024);
    EXPECT_EQ(set[286], 1119);
    EXPECT_EQ(set[287], 0x2013);
    EXPECT_EQ(set[297], 0x25C0);
}

TEST(UiKit, FontChoiceAndLayoutRules) {
    // The addresses are compared, so this checks which of the two font objects is chosen and needs
    // neither to be loaded. The switch lies between 34 and 35.
    EXPECT_EQ(&fontFor(34), &smallFont);
    EXPECT_EQ(&fontFor(35), &bigFont);
    // A label is half as high as its button but at most 30: 40 gives 20, 60 just reaches 30, and
    // 90 would give 45 and is cut.
    EXPECT_FLOAT_EQ(buttonLabelSize(40), 20);
    EXPECT_FLOAT_EQ(buttonLabelSize(60), 30);
    EXPECT_FLOAT_EQ(buttonLabelSize(90), 30);
    // The height is cut to the window less 16 above and below, 640 - 32 = 608, and the width of
    // 900 fits. Centring then gives x = (1024 - 900) / 2 = 62 and y = 16.
    Rectangle p = panelRect(900, 660, 1024, 640);
    EXPECT_FLOAT_EQ(p.width, 900);
    EXPECT_FLOAT_EQ(p.height, 608);
    EXPECT_FLOAT_EQ(p.x, 62);
    EXPECT_FLOAT_EQ(p.y, 16);
    // A panel cut by a short window closes its rows up; a whole one keeps them.
    EXPECT_FLOAT_EQ(panelSqueeze(680, panelRect(980, 680, 1024, 640)), 608.0f / 680.0f);
    // A window 720 high leaves 720 - 32 = 688, enough for all 680, so the factor is exactly 1.
    EXPECT_FLOAT_EQ(panelSqueeze(680, panelRect(980, 680, 1280, 720)), 1.0f);
}

TEST(UiKit, FontSearchTakesTheFirstExistingFile) {
    // Static, so that the lambda can read it without a capture and still convert to a plain
    // function pointer.
    static std::string present;
    auto exists = [](const char* path) { return present == path; };
    // The Windows fonts come from the folder the system names, on any drive.
    present = "D:/WINNT/Fonts/arial.ttf";
    // The folder is used as given, with its closing slash. segoeui.ttf does not exist here, so the
    // search has to go on to arial.ttf.
    EXPECT_EQ(findUiFontFile("D:/WINNT/Fonts/", exists), "D:/WINNT/Fonts/arial.ttf");
    // The same file exists, but in a folder that was not named, so nothing is found.
    EXPECT_EQ(findUiFontFile("C:/Windows/Fonts/", exists), "");
    present = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    EXPECT_EQ(findUiFontFile("C:/Windows/Fonts/", exists), "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    EXPECT_EQ(findUiFontFile("", exists), "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    present = "";
    EXPECT_EQ(findUiFontFile("C:/Windows/Fonts/", exists), "");
    // The order is a preference: with several fonts installed, the earliest entry wins.
    const std::vector<std::string> order = {"C:/Windows/Fonts/segoeui.ttf", "C:/Windows/Fonts/arial.ttf",
                                            "C:/Windows/Fonts/tahoma.ttf"};
    std::vector<std::string> candidates = uiFontCandidates("C:/Windows/Fonts/");
    // Guards the begin() + 3 below and also demands at least one candidate after the three Windows
    // fonts.
    ASSERT_GE(candidates.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(candidates.begin(), candidates.begin() + 3), order);
    // Without a folder the Windows names are left out altogether instead of becoming bare file
    // names looked up in the working directory.
    EXPECT_EQ(uiFontCandidates("").front(), "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
}

TEST(Menus, VolumePercentRoundsHalfAwayFromZero) {
    // 0.125 is exact in binary, so 12.5 is a true tie: it must give 13, where rounding half to
    // even would give 12. 0.004 is 0.4 percent and falls to 0.
    const std::pair<float, int> cases[] = {{0.7f, 70},   {0.0f, 0},   {1.0f, 100},
                                           {0.125f, 13}, {0.004f, 0}, {0.995f, 100}};
    for (auto& c : cases) EXPECT_EQ(volumePercent(c.first), c.second) << c.first;
}

TEST(Menus, CameraSelectorWrapsAround) {
    // In C++ -1 % 3 is -1, so a plain remainder would index before the start of cameraLabels; the
    // step has to wrap to 2.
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
    // The alpha of 200 is there to show that the result is opaque whatever comes in. The other
    // channels follow the factor of 0.55: 40 x 0.55 = 22.
    Color dark = avatarDark({225, 40, 40, 200});
    EXPECT_EQ(dark.r, 123); // 225 x 0.55 = 123.75, truncated
    EXPECT_EQ(dark.g, 22);
    EXPECT_EQ(dark.a, 255);
}

TEST(Menus, MapLineNamesTheMapOnScreenNotTheProfiles) {
    // After a room race on the city the profile still says the green valley.
    int kept = currentMap;
    // The profile and the current map are set to differ, so a line built from the profile would
    // fail.
    profile.config.map = GreenValley;
    currentMap = City;
    EXPECT_EQ(mainMenuMapLine(), std::string("Карта: ") + mapCatalogue[City].name);
    currentMap = kept;
}

TEST(Menus, RecordsFormatting) {
    EXPECT_EQ(bestSpeedText(0), "—");
    EXPECT_EQ(bestSpeedText(412), "412 зн/мин");
    // 96 and 97 lie on either side of the threshold, and the green channel alone, 210 against 255,
    // tells the two colours apart.
    Color orange = historyAccuracyColor(96), green = historyAccuracyColor(97);
    EXPECT_EQ(orange.g, 210);
    EXPECT_EQ(green.g, 255);
    EXPECT_EQ(recordsHistoryRows, 12);
}

// ---------------------------------------------------------------------------
// Opening the window
// ---------------------------------------------------------------------------

TEST(WindowStart, WhatTheWindowReportedDecidesWhetherTheGameRuns) {
    // The values of LOG_INFO, LOG_WARNING and LOG_FATAL in raylib.
    const int info = 3, warning = 4, fatal = 6;
    // Where several errors are logged, the expected reason is the first one, since the later lines
    // only report its consequences. An open window is not enough either: version 2.1 is refused,
    // 3.3 is just accepted, and an unreadable version gets the benefit of the doubt.
    struct Case {
        const char* name;
        std::vector<std::pair<int, const char*>> log; // level and line, as raylib logs them
        bool ready;                                   // IsWindowReady() afterwards
        WindowStartKind kind;
        const char* reason; // part of the log line; "" when the game runs
    } cases[] = {
        {"Mesa under X without 3.3",
         {{warning, "GLFW: Error: 65543 Description: GLX: Failed to create context: GLXBadFBConfig"},
          {warning, "GLFW: Failed to initialize Window"},
          {warning, "SYSTEM: Failed to initialize platform"}},
         false,
         NoOpenGl,
         "GLX: Failed to create context: GLXBadFBConfig"},
        {"wine without 3.3",
         {{warning, "GLFW: Error: 65543 Description: WGL: Failed to create OpenGL context"},
          {warning, "GLFW: Failed to initialize Window"}},
         false,
         NoOpenGl,
         "WGL: Failed to create OpenGL context"},
        {"Windows with GDI Generic only",
         {{warning, "GLFW: Error: 65543 Description: WGL: Driver does not support OpenGL version 3.3"},
          {warning, "GLFW: Error: 65537 Description: The GLFW library is not initialized"}},
         false,
         NoOpenGl,
         "WGL: Driver does not support OpenGL version 3.3"},
        {"a context that cannot be made current",
         {{fatal, "PLATFORM: Failed to initialize graphics device"}},
         false,
         NoOpenGl,
         "PLATFORM: Failed to initialize graphics device"},
        {"nothing said at all", {}, false, NoOpenGl, "the window did not open"},
        {"no display",
         {{warning, "GLFW: Error: 65550 Description: X11: Failed to open display :99"}},
         false,
         NoDisplay,
         "X11: Failed to open display :99"},
        {"an old context that still opened",
         {{info, "    > Version:  2.1 Mesa 22.3.6"}},
         true,
         NoOpenGl,
         "OpenGL 2.1 Mesa 22.3.6 is older"},
        {"llvmpipe", {{info, "    > Version:  4.5 (Core Profile) Mesa 22.3.6"}}, true, WindowUsable, ""},
        {"exactly 3.3", {{info, "    > Version:  3.3.0 NVIDIA 535.54"}}, true, WindowUsable, ""},
        {"a version nobody can read", {{info, "    > Version:  (null)"}}, true, WindowUsable, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowStartReport report;
        // The lines go in one by one and in order before windowReady is set, as in a real start,
        // where readiness is known only after InitWindow has done its logging.
        for (const auto& [level, line] : c.log) noteWindowStartLog(report, level, line);
        report.windowReady = c.ready;
        WindowStartVerdict verdict = judgeWindowStart(report);
        EXPECT_EQ(verdict.kind, c.kind);
        // An empty reason is found in any string, so for usable windows this line proves nothing
        // and the two comparisons with "" do the work.
        EXPECT_NE(verdict.logLine.find(c.reason), std::string::npos) << verdict.logLine;
        if (c.kind == WindowUsable) {
            EXPECT_EQ(verdict.message, "");
            EXPECT_EQ(verdict.logLine, "");
        } else {
            EXPECT_EQ(verdict.title, "Rydval — игра не запустилась");
            EXPECT_EQ(verdict.logLine.find('\n'), std::string::npos);
        }
    }
}

TEST(WindowStart, SoftwareRenderersAreToldFromGpus) {
    struct Case {
        const char* renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa X11 swrast", true},
        {"GDI Generic", true},
        {"D3D12 (Microsoft Basic Render Driver)", true},
        {"LLVMPIPE (LLVM 13)", true},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"AMD Radeon RX 580 Series (radeonsi, polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"virgl (NVIDIA GeForce GTX 1080)", false},
        {"D3D12 (NVIDIA GeForce RTX 2070)", false},
        {"", false},
    };
    // The radeonsi entry contains LLVM and is still a GPU, so the match must be on llvmpipe. D3D12
    // stands in both groups, so the adapter in the brackets decides. Upper case matches too, and
    // an empty name counts as no software renderer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.renderer);
        EXPECT_EQ(isSoftwareRenderer(c.renderer), c.software);
    }
    // The renderer comes from the log InitWindow writes.
    WindowStartReport report;
    // The vendor line is fed in as well and must end up in neither field. The other two lose their
    // label and the blanks around it.
    noteWindowStartLog(report, 3, "    > Vendor:   Mesa");
    noteWindowStartLog(report, 3, "    > Renderer: llvmpipe (LLVM 15.0.6, 256 bits)");
    noteWindowStartLog(report, 3, "    > Version:  4.5 (Core Profile) Mesa 22.3.6");
    EXPECT_EQ(report.glRenderer, "llvmpipe (LLVM 15.0.6, 256 bits)");
    EXPECT_EQ(report.glVersion, "4.5 (Core Profile) Mesa 22.3.6");
    EXPECT_TRUE(isSoftwareRenderer(report.glRenderer));
}

TEST(WindowStart, TheMessageSaysWhatIsMissingAndWhatToDo) {
    // windowReady is left untouched, so the test leans on its initial value leading to a failed
    // start.
    WindowStartReport noGl;
    noteWindowStartLog(noGl, 4, "GLFW: Error: 65543 Description: WGL: Failed to create OpenGL context");
    std::string text = judgeWindowStart(noGl).message;
    for (const char* part :
         {"OpenGL 3.3", "Установите или обновите драйвер видеокарты", "запустите игру снова"})
        EXPECT_NE(text.find(part), std::string::npos) << part;

    WindowStartReport noScreen;
    noteWindowStartLog(noScreen, 4, "GLFW: Error: 65550 Description: X11: Failed to open display");
    EXPECT_NE(judgeWindowStart(noScreen).message.find("нет доступного экрана"), std::string::npos);
    // Advice about drivers would mislead a player who has no display, so the word must not appear
    // at all.
    EXPECT_EQ(judgeWindowStart(noScreen).message.find("драйвер"), std::string::npos);
}
