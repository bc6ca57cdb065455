// UI kit behaviour through the input seam: a press (not a release) clicks,
// the selector steps only on the frame an arrow goes down, the whole toggle
// row is its hit area, and the status message wraps per character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/sound.h"
#include "input_support.h"
#include "ui/ui.h"

namespace {

class Widgets : public ::testing::Test {
  protected:
    void SetUp() override {
        scripted::install();
        audioReady = false;
    }
    void TearDown() override { useRaylibInput(); }
};

const Rectangle buttonRect = {100, 200, 220, 56};

TEST_F(Widgets, AButtonClicksOnThePressNotOnTheHoldOrTheRelease) {
    const Vector2 inside = {210, 228};
    bool hovered = false;
    scripted::pressAt(inside);
    EXPECT_TRUE(buttonBehaviour(buttonRect, &hovered));
    EXPECT_TRUE(hovered);
    scripted::holdAt(inside);
    EXPECT_FALSE(buttonBehaviour(buttonRect, &hovered));
    scripted::releaseAt(inside);
    EXPECT_FALSE(buttonBehaviour(buttonRect, &hovered));
    EXPECT_TRUE(hovered);
}

TEST_F(Widgets, APressOutsideDraggedInsideDoesNotClick) {
    bool hovered = true;
    scripted::pressAt({99, 228});
    EXPECT_FALSE(pressBehaviour(buttonRect, &hovered));
    EXPECT_FALSE(hovered);
    scripted::holdAt({210, 228});
    EXPECT_FALSE(pressBehaviour(buttonRect, &hovered));
    scripted::releaseAt({210, 228});
    EXPECT_FALSE(pressBehaviour(buttonRect, &hovered));
    EXPECT_TRUE(hovered);
}

TEST_F(Widgets, TheHitAreaIncludesTheTopLeftEdgeAndStopsBeforeTheBottomRight) {
    const struct {
        Vector2 at;
        bool hit;
    } cases[] = {
        {{100, 200}, true},  {{319.9f, 255.9f}, true}, {{320, 228}, false},
        {{210, 256}, false}, {{99.9f, 228}, false},    {{210, 199.9f}, false},
    };
    for (const auto& c : cases) {
        scripted::pressAt(c.at);
        EXPECT_EQ(pressBehaviour(buttonRect, nullptr), c.hit) << c.at.x << ", " << c.at.y;
    }
}

TEST_F(Widgets, TheWholeToggleRowFlipsTheValue) {
    const Rectangle row = {40, 100, 600, 56};
    // The label, the gap, the switch and the far corner all belong to the row.
    for (Vector2 at : {Vector2{45, 110}, Vector2{300, 128}, Vector2{600, 128}, Vector2{639, 155}}) {
        bool value = false;
        scripted::pressAt(at);
        EXPECT_TRUE(toggleBehaviour(row, &value, nullptr)) << at.x;
        EXPECT_TRUE(value) << at.x;
        scripted::holdAt(at);
        EXPECT_FALSE(toggleBehaviour(row, &value, nullptr)) << at.x;
        EXPECT_TRUE(value) << at.x;
    }
    for (Vector2 at : {Vector2{640, 128}, Vector2{39, 128}, Vector2{300, 156}}) {
        bool value = true;
        scripted::pressAt(at);
        EXPECT_FALSE(toggleBehaviour(row, &value, nullptr)) << at.x;
        EXPECT_TRUE(value) << at.x;
    }
}

TEST_F(Widgets, TheSelectorStepsOnlyOnThePressFrameOfAnArrow) {
    // A 500 x 44 row at (100, 200): the value area starts at 42 % of the
    // width, the arrows are 32 px squares at its two ends.
    const Rectangle row = {100, 200, 500, 44};
    const struct {
        Vector2 at;
        int step;
    } cases[] = {
        {{326, 222}, -1}, {{310, 206}, -1}, {{574, 222}, +1}, {{589.9f, 237.9f}, +1}, {{450, 222}, 0},
        {{309, 222}, 0},  {{150, 222}, 0},  {{590, 222}, 0},  {{326, 238}, 0},
    };
    for (const auto& c : cases) {
        scripted::pressAt(c.at);
        EXPECT_EQ(selectorBehaviour(row, nullptr), c.step) << c.at.x << ", " << c.at.y;
        scripted::holdAt(c.at);
        EXPECT_EQ(selectorBehaviour(row, nullptr), 0) << "held at " << c.at.x;
        scripted::releaseAt(c.at);
        EXPECT_EQ(selectorBehaviour(row, nullptr), 0) << "released at " << c.at.x;
    }
}

TEST_F(Widgets, TheSelectorReportsWhichArrowIsHovered) {
    const Rectangle row = {100, 200, 500, 44};
    bool hovered[2] = {false, false};
    scripted::restAt({574, 222});
    EXPECT_EQ(selectorBehaviour(row, hovered), 0);
    EXPECT_FALSE(hovered[0]);
    EXPECT_TRUE(hovered[1]);
}

// Ten pixels per code point, so widths count characters.
float tenPerCharacter(const char* text, float) {
    return 10.0f * (float)toCodepoints(text).size();
}

TEST(StatusMessage, WrapsPerCharacterNotPerWord) {
    const struct {
        const char* text;
        float limit;
        std::vector<std::string> lines;
    } cases[] = {
        {"Не удалось подключиться", 100, {"Не удалось", " подключит", "ься"}},
        {"Неверный порт", 130, {"Неверный порт"}},     // exactly the limit still fits
        {"Неверный порт", 129, {"Неверный пор", "т"}}, // one pixel less does not
        {"ab", 5, {"", "a", "b"}},                     // nothing fits: each starts a line
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wrapPerCharacter(c.text, c.limit, 19, tenPerCharacter), c.lines) << c.text;
    }
}

} // namespace
