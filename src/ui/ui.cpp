// UI kit: glyph set, font choice and layout rules shared by the widgets,
// and the widgets' behaviour: hit test, press, toggle, selector steps and
// the status message's wrapping.
#include "base/utf8.h"
#include "ui/ui.h"

#include <cmath>

#include "base/input.h"
#include "base/sound.h"

// Holds the two shared fonts and the window-free half of the widgets: font lookup, sizes, layout,
// mouse behaviour and line breaking. Behaviour is layered: the plain press test reports hover and
// press, the button adds the sound, and the toggle adds the flip. The selector builds on the plain
// press test instead and plays its own sound. Text width comes from a measure function passed in,
// so line breaking does not touch the fonts itself.
Font bigFont = {};
Font smallFont = {};

// Windows' own fonts, in order of preference, inside its fonts folder.
static const char* const windowsUiFonts[] = {"segoeui.ttf", "arial.ttf", "tahoma.ttf"};
// Systems without the Windows fonts folder: DejaVu Sans covers the whole set.
static const char* const otherUiFonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
};

std::vector<std::string> uiFontCandidates(const std::string& windowsFonts) {
    std::vector<std::string> files;
    // The name is appended directly, so the folder must already end with a separator.
    if (!windowsFonts.empty())
        for (const char* name : windowsUiFonts) files.push_back(windowsFonts + name);
    for (const char* path : otherUiFonts) files.push_back(path);
    return files;
}

std::vector<int> uiGlyphSet() {
    return fontGlyphSet();
}

std::string findUiFontFile(const std::string& windowsFonts, bool (*exists)(const char* path)) {
    for (const std::string& file : uiFontCandidates(windowsFonts))
        if (exists(file.c_str())) return file;
    return std::string();
}

Font& fontFor(float size) {
    return size > bigFontThreshold ? bigFont : smallFont;
}

UiFontSizes uiFontSizes(float scale) {
    float s = scale > 0 ? scale : 1.0f; // also when it is not a number
    if (s > maxFontScale) s = maxFontScale;
    // A scale of 1.25 gives 40 and 100; the cap of 3 gives 96 and 240.
    return {(int)std::lround(32 * s), (int)std::lround(80 * s)};
}

float buttonLabelSize(float height) {
    float s = height * 0.5f;
    return s < 30 ? s : 30;
}

Rectangle panelRect(float wantedWidth, float wantedHeight, float screenWidth, float screenHeight) {
    // In an 800 x 600 window a wanted 900 x 400 becomes 768 x 400 at (16, 100).
    float w = wantedWidth < screenWidth - 32 ? wantedWidth : screenWidth - 32;
    float h = wantedHeight < screenHeight - 32 ? wantedHeight : screenHeight - 32;
    return {(screenWidth - w) / 2, (screenHeight - h) / 2, w, h};
}

float panelSqueeze(float wantedHeight, Rectangle panel) {
    // A panel cut from 600 to 450 gives 0.75.
    return panel.height < wantedHeight ? panel.height / wantedHeight : 1.0f;
}

bool pressBehaviour(Rectangle rect, bool* hovered) {
    bool over = mouseOver(rect);
    // Written on every call, pressed or not, so the caller can draw the highlight from it.
    if (hovered) *hovered = over;
    return over && mouseButtonPressed(MOUSE_BUTTON_LEFT);
}

bool buttonBehaviour(Rectangle rect, bool* hovered) {
    if (!pressBehaviour(rect, hovered)) return false;
    playUiClick();
    return true;
}

bool toggleBehaviour(Rectangle rect, bool* value, bool* hovered) {
    if (!buttonBehaviour(rect, hovered)) return false;
    *value = !*value;
    return true;
}

SelectorLayout selectorLayout(Rectangle rect) {
    SelectorLayout l;
    // A row 400 wide and 56 high at x = 0 has its value area from 168 to 390 and arrows of side 44
    // at 168 and 346, leaving 10 free at the right end.
    l.valueX = rect.x + 0.42f * rect.width;
    l.valueWidth = 0.58f * rect.width - 10;
    float s = rect.height - 12;
    l.arrows[0] = {l.valueX, rect.y + 6, s, s};
    l.arrows[1] = {l.valueX + l.valueWidth - s, rect.y + 6, s, s};
    return l;
}

int selectorBehaviour(Rectangle rect, bool* hovered) {
    SelectorLayout l = selectorLayout(rect);
    int step = 0;
    for (int i = 0; i < 2; i++) {
        bool over = false;
        // No early exit on a press, because both hover flags must be filled in.
        if (pressBehaviour(l.arrows[i], &over)) step = i == 0 ? -1 : 1;
        if (hovered) hovered[i] = over;
    }
    if (step != 0) playUiClick();
    return step;
}

std::string fitPreviewLine(const std::string& text, float maxWidth, MeasureFn measure, float size) {
    std::string line;
    for (int c : toCodepoints(text)) {
        // Grows by whole code points, so a UTF-8 sequence is never split.
        std::string candidate = line + codepointsToUtf8({c});
        if (measure(candidate.c_str(), size) > maxWidth) return line + "…";
        line = candidate;
    }
    return line;
}

std::vector<std::string> wrapPerCharacter(const std::string& text, float limit, float size,
                                          MeasureFn measure) {
    std::vector<std::string> lines;
    std::string line;
    for (int c : toCodepoints(text)) {
        std::string glyph = codepointsToUtf8({c});
        // Measures the joined line rather than adding up glyph widths, so spacing between
        // characters counts too.
        if (measure((line + glyph).c_str(), size) > limit) {
            lines.push_back(line);
            line.clear();
        }
        line += glyph;
    }
    // The last line is added even when empty, so an empty text still gives one line.
    lines.push_back(line);
    return lines;
}
