// The display scale's decisions: physical sizes that raylib turns back into
// at least the logical ones, where the window opens on monitors of several
// scales and work areas, the way the fullscreen switch goes, when fonts and
// banners are made again, and the font sizes rasterized for a scale.
#include <gtest/gtest.h>

#include <cmath>

#include "app/app.h"
#include "ui/ui.h"

namespace {

// raylib's logical screen size for a framebuffer side at a scale
// (FramebufferSizeCallback: float division, then cut to an int).
int raylibLogical(int physical, float scale) {
    return (int)((float)physical / scale);
}

TEST(DisplayScale, PhysicalPixelsGiveBackAtLeastTheLogicalSizeAtEveryDpi) {
    // Windows' scales come in steps of 1/96 (each DPI from 96 to 288), X11's
    // Xft.dpi may be any of them.
    const int lengths[] = {windowWidth, windowHeight, windowMinWidth, windowMinHeight, 1};
    for (int dpi = 96; dpi <= 288; dpi++) {
        float scale = (float)dpi / 96.0f;
        for (int logical : lengths) {
            int physical = physicalPixels(logical, scale);
            EXPECT_GE(raylibLogical(physical, scale), logical) << logical << " at " << dpi << " dpi";
            // and no more pixels than that takes
            EXPECT_LT((double)(physical - 1), (double)logical * (double)scale) << logical << " at " << dpi;
        }
    }
}

TEST(DisplayScale, PhysicalPixelsOfCommonScales) {
    const struct {
        int logical;
        float scale;
        int physical;
    } cases[] = {
        {1280, 1.0f, 1280}, {720, 1.0f, 720},   {1280, 1.25f, 1600}, {1280, 1.5f, 1920},
        {720, 1.5f, 1080},  {1024, 2.0f, 2048}, {640, 1.75f, 1120},  {640, 1.1f, 705}, // 1.1f is above 1.1
    };
    for (const auto& c : cases)
        EXPECT_EQ(physicalPixels(c.logical, c.scale), c.physical) << c.logical << " at " << c.scale;
}

bool sameArea(const ScreenArea& a, const ScreenArea& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(DisplayScale, TheWindowOpensAtItsLogicalSizeTimesTheScaleWithinTheWorkArea) {
    const WindowFrame none = {};
    const WindowFrame windows = {8, 31, 8, 8}; // borders and a title bar
    const struct {
        const char* what;
        float scale;
        ScreenArea work;
        WindowFrame frame;
        ScreenArea client;
    } cases[] = {
        {"4K at 200 %, room to spare", 2.0f, {0, 0, 3840, 2100}, windows, {640, 341, 2560, 1440}},
        {"4K at 150 %", 1.5f, {0, 0, 3840, 2100}, windows, {960, 521, 1920, 1080}},
        {"a second monitor right of the first",
         1.5f,
         {3840, 0, 2560, 1400},
         windows,
         {3840 + 8 + 312, 31 + 140, 1920, 1080}},
        {"a monitor above and left of the first",
         2.0f,
         {-2560, -1600, 3000, 1700},
         none,
         {-2560 + 220, -1600 + 130, 2560, 1440}},
        // Full HD at 150 %: 1920x1080 does not fit under the task bar, the
        // window takes what is left inside its frame.
        {"full HD at 150 %", 1.5f, {0, 0, 1920, 1040}, windows, {8, 31, 1904, 1001}},
        {"no window manager, cut on both sides", 1.5f, {0, 0, 1600, 1000}, none, {0, 0, 1600, 1000}},
        // Never below the minimum, even where it does not fit: the frame's
        // top-left corner stays in the work area.
        {"1366x768 at 125 %", 1.25f, {0, 0, 1366, 728}, windows, {8, 31, 1350, 800}},
        {"a small screen at 200 %", 2.0f, {0, 0, 1600, 900}, none, {0, 0, 2048, 1280}},
        {"a small second screen at 200 %", 2.0f, {1920, 40, 1600, 900}, windows, {1928, 71, 2048, 1280}},
        {"an odd scale", 1.1f, {0, 0, 2560, 1400}, none, {575, 303, 1409, 793}},
    };
    for (const auto& c : cases) {
        ScreenArea got = placeGameWindow(c.scale, c.work, c.frame);
        EXPECT_TRUE(sameArea(got, c.client))
            << c.what << ": got " << got.width << "x" << got.height << " at " << got.x << ", " << got.y;
        EXPECT_GE(raylibLogical(got.width, c.scale), windowMinWidth) << c.what;
        EXPECT_GE(raylibLogical(got.height, c.scale), windowMinHeight) << c.what;
    }
}

TEST(DisplayScale, TheWindowIsPlacedOnlyAwayFrom100Percent) {
    EXPECT_FALSE(windowNeedsPlacing(1.0f));
    EXPECT_TRUE(windowNeedsPlacing(97.0f / 96.0f));
    EXPECT_TRUE(windowNeedsPlacing(1.5f));
    EXPECT_TRUE(windowNeedsPlacing(2.0f));
}

TEST(DisplayScale, FullscreenGoesBackTheWayItCameAndInBorderlessAwayFrom100Percent) {
    const struct {
        float scale;
        bool exclusiveOn;
        bool borderlessOn;
        FullscreenWay way;
    } cases[] = {
        {1.0f, false, false, ExclusiveFullscreen},  // as the game always did
        {1.5f, false, false, BorderlessFullscreen}, // exclusive would draw in physical pixels
        {2.0f, false, false, BorderlessFullscreen},
        {1.0f, true, false, ExclusiveFullscreen},  // raylib reports 1 in exclusive fullscreen
        {2.0f, true, false, ExclusiveFullscreen},  // left the way it came in
        {1.0f, false, true, BorderlessFullscreen}, // the window went to a 100 % monitor meanwhile
        {2.0f, false, true, BorderlessFullscreen},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fullscreenWay(c.scale, c.exclusiveOn, c.borderlessOn), c.way)
            << c.scale << " exclusive " << c.exclusiveOn << " borderless " << c.borderlessOn;
}

TEST(DisplayScale, FontsAndBannersAreMadeAgainOnlyWhenTheScaleChanged) {
    const struct {
        float madeFor;
        float current;
        bool changed;
    } cases[] = {
        {1.0f, 1.0f, false},       {1.0f, 2.0f, true},  {2.0f, 1.0f, true},
        {2.0f, 1.5f, true},        {1.5f, 1.25f, true}, {1.0f, 97.0f / 96.0f, true}, // one DPI step
        {1.5f, 1.5000001f, false}, // the same scale through another division
    };
    for (const auto& c : cases)
        EXPECT_EQ(graphicsScaleChanged(c.madeFor, c.current), c.changed) << c.madeFor << " -> " << c.current;
}

TEST(DisplayScale, FontsAreRasterizedAtTheScaledBaseSizes) {
    const struct {
        float scale;
        int small;
        int big;
    } cases[] = {
        {1.0f, 32, 80},  {1.25f, 40, 100}, {1.5f, 48, 120}, {1.75f, 56, 140},
        {2.0f, 64, 160}, {2.5f, 80, 200},  {3.0f, 96, 240}, {4.0f, 96, 240}, // above maxFontScale: its sizes
        {0.0f, 32, 80},                                                      // no scale known
        {NAN, 32, 80},
    };
    for (const auto& c : cases) {
        UiFontSizes sizes = uiFontSizes(c.scale);
        EXPECT_EQ(sizes.small, c.small) << c.scale;
        EXPECT_EQ(sizes.big, c.big) << c.scale;
    }
}

} // namespace
