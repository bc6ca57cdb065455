// UI kit drawing: fonts, text, banners and the immediate-mode widgets.
#include "ui/ui.h"

#include <cmath>

#include "base/input.h"
#include "base/system.h"
#include "rlgl.h" // after raylib.h, which it must not redefine

// Both sizes of one font file, read through the UTF-8 file helpers.
static void loadUiFontsFrom(const std::string& file, UiFontSizes sizes) {
    // Holds the file's data, which must stay alive until both fonts have been built from it.
    std::string bytes;
    // On a failed or empty read the fonts set by loadUiFonts stay in place.
    if (!readWholeFile(file.c_str(), bytes) || bytes.empty()) return;
    TraceLog(LOG_INFO, "FONT: UI font file %s", file.c_str());
    std::vector<int> glyphs = uiGlyphSet();
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
    int size = (int)bytes.size(), count = (int)glyphs.size();
    // Data in memory has no file name, so the extension tells raylib which format to parse.
    smallFont = LoadFontFromMemory(".ttf", data, size, sizes.small, glyphs.data(), count);
    bigFont = LoadFontFromMemory(".ttf", data, size, sizes.big, glyphs.data(), count);
    // Texts are drawn at many sizes from one base size, and bilinear filtering smooths the scaled
    // glyphs.
    SetTextureFilter(smallFont.texture, TEXTURE_FILTER_BILINEAR);
    SetTextureFilter(bigFont.texture, TEXTURE_FILTER_BILINEAR);
}

// raylib's UnloadFont leaves its default font alone; a font never loaded
// has no texture.
static void releaseUiFont(Font& font) {
    if (font.texture.id != 0) UnloadFont(font);
    // Clears the texture id, so a second release does nothing.
    font = {};
}

void loadUiFonts(float scale) {
    // Must come before the assignments below, which would otherwise drop the only handles to the
    // old textures.
    releaseUiFont(smallFont);
    releaseUiFont(bigFont);
    // The default font is set first, so text can still be drawn when no candidate file exists or
    // it cannot be read.
    bigFont = GetFontDefault();
    smallFont = GetFontDefault();
    std::string file = findUiFontFile(windowsFontsFolder(), fileExists);
    if (!file.empty()) loadUiFontsFrom(file, uiFontSizes(scale));
}

void drawText(const char* text, float x, float y, float size, Color color) {
    DrawTextEx(fontFor(size), text, {x, y}, size, textSpacing, color);
}

float measureText(const char* text, float size) {
    // Uses the same font choice and spacing as drawText; if they differed, centred and
    // right-aligned text would be off.
    return MeasureTextEx(fontFor(size), text, size, textSpacing).x;
}

void drawTextCentered(const char* text, float centerX, float y, float size, Color color) {
    drawText(text, centerX - measureText(text, size) / 2, y, size, color);
}

void drawTextRight(const char* text, float right, float y, float size, Color color) {
    drawText(text, right - measureText(text, size), y, size, color);
}

static Color shadowOf(Color color) {
    // The shadow fades with its text: alpha 255 gives 153.
    return {0, 0, 0, (unsigned char)(0.6f * color.a)};
}

void drawTextShadow(const char* text, float x, float y, float size, Color color) {
    // Drawn first, so that the text lies over its shadow.
    drawText(text, x + 2, y + 2, size, shadowOf(color));
    drawText(text, x, y, size, color);
}

void drawTextCenteredShadow(const char* text, float centerX, float y, float size, Color color) {
    drawTextCentered(text, centerX + 2, y + 2, size, shadowOf(color));
    drawTextCentered(text, centerX, y, size, color);
}

RenderTexture2D makeBanner(const char* text, int width, int height, Color background, Color textColor,
                           float fontSize, float scale) {
    bool scaled = scale != 1.0f;
    int pixelsWide = scaled ? (int)std::lround(width * scale) : width;
    int pixelsHigh = scaled ? (int)std::lround(height * scale) : height;
    RenderTexture2D target = LoadRenderTexture(pixelsWide, pixelsHigh);
    SetTextureFilter(target.texture, TEXTURE_FILTER_BILINEAR);
    // raylib's texture modes do not nest, so a banner has to be made outside any other one.
    BeginTextureMode(target);
    ClearBackground(background);
    // The texture's pixels at the display scale, the text laid out in the
    // banner's own as at 100 %.
    if (scaled) {
        rlPushMatrix();
        // Scaled after BeginTextureMode, which resets the matrix. At scale 1.5 a 400 x 100 banner
        // has 600 x 150 pixels, and text centred at 200 lands on pixel 300.
        rlScalef(scale, scale, 1);
    }
    // Centres the line's height, not only the font size: height 100 with size 40 makes a line of
    // 46, starting at y = 27.
    drawTextCentered(text, width / 2.0f, (height - lineHeightFactor * fontSize) / 2, fontSize, textColor);
    if (scaled) rlPopMatrix();
    EndTextureMode();
    // The caller owns the texture and must unload it. As with raylib's other render textures its
    // rows run bottom up, so drawing it upright takes a negative source height.
    return target;
}

void drawButton(Rectangle rect, const char* label, bool primary, bool hovered) {
    Color fill = primary ? (hovered ? Color{70, 190, 100, 255} : Color{50, 150, 80, 245})
                         : (hovered ? Color{70, 110, 190, 255} : Color{40, 44, 56, 235});
    DrawRectangleRounded(rect, 0.25f, 8, fill);
    DrawRectangleRoundedLinesEx(rect, 0.25f, 8, 2,
                                hovered ? Color{170, 200, 255, 255} : Color{90, 96, 110, 255});
    float s = buttonLabelSize(rect.height);
    drawTextCentered(label, rect.x + rect.width / 2, rect.y + (rect.height - lineHeightFactor * s) / 2, s,
                     WHITE);
}

bool button(Rectangle rect, const char* label, bool primary) {
    bool hovered = false;
    // Runs before the drawing, so the hover colour shows on the same frame.
    bool pressed = buttonBehaviour(rect, &hovered);
    drawButton(rect, label, primary, hovered);
    return pressed;
}

Rectangle panel(float width, float height, const char* title) {
    float sw = (float)GetScreenWidth(), sh = (float)GetScreenHeight();
    Rectangle p = panelRect(width, height, sw, sh);
    DrawRectangleRounded(p, 0.04f, 8, {18, 21, 30, 238});
    DrawRectangleRoundedLinesEx(p, 0.04f, 8, 2, {80, 90, 125, 255});
    if (title) drawTextCentered(title, sw / 2, p.y + 16, 44, WHITE);
    // Can be smaller than the size asked for, so contents should be placed from this rectangle.
    return p;
}

bool toggleRow(Rectangle rect, const char* label, bool* value) {
    // Tested here on its own because the row is drawn before toggleBehaviour runs.
    bool hovered = mouseOver(rect);
    DrawRectangleRounded(rect, 0.25f, 6, hovered ? Color{40, 46, 62, 230} : Color{30, 34, 46, 220});
    DrawTextEx(smallFont, label, {rect.x + 18, rect.y + 14}, 24, textSpacing, {220, 225, 235, 255});
    Rectangle track = {rect.x + rect.width - 74, rect.y + 14, 58, 28};
    DrawRectangleRounded(track, 1.0f, 8, *value ? Color{70, 170, 90, 255} : Color{70, 74, 88, 255});
    // The knob sits at 14 or 44 in a track 58 wide, that is 14 from either end, and its radius of
    // 11 leaves a rim of 3.
    DrawCircleV({track.x + (*value ? 44.0f : 14.0f), track.y + 14}, 11, WHITE);
    // NOTE: the press flips the value after the row is drawn, so the switch
    // moves on the next frame.
    return toggleBehaviour(rect, value, nullptr);
}

int selectorRow(Rectangle rect, const char* label, const char* valueText) {
    bool hovered[2] = {false, false};
    // valueText was passed in before the press is known, so this frame still shows the value from
    // before the step.
    int step = selectorBehaviour(rect, hovered);
    // The same layout the hit test uses, which keeps the drawn arrows and their clickable boxes
    // together.
    SelectorLayout l = selectorLayout(rect);
    DrawRectangleRounded(rect, 0.25f, 6, {30, 34, 46, 220});
    DrawTextEx(smallFont, label, {rect.x + 18, rect.y + (rect.height - 28) / 2}, 24, textSpacing,
               {200, 206, 220, 255});
    const char* glyphs[2] = {"<", ">"};
    for (int i = 0; i < 2; i++) {
        const Rectangle& box = l.arrows[i];
        DrawRectangleRounded(box, 0.3f, 6, hovered[i] ? Color{70, 110, 190, 255} : Color{50, 56, 72, 255});
        drawTextCentered(glyphs[i], box.x + box.width / 2, rect.y + 6 + (box.height - 32) / 2, 28, WHITE);
    }
    // Centred over the whole value area; the arrows take equal widths at both ends, so this is
    // also the middle of the gap between them.
    drawTextCentered(valueText, l.valueX + l.valueWidth / 2, rect.y + (rect.height - 30) / 2, 26,
                     {255, 225, 120, 255});
    return step;
}

void drawStatusMessage(const std::string& message, float y, Color color) {
    // Wrapping an empty message would still give one empty line to draw.
    if (message.empty()) return;
    float centerX = GetScreenWidth() / 2.0f;
    // Leaves 50 px free on each side. The size must match the one drawn below, or lines would
    // break at the wrong width.
    std::vector<std::string> lines = wrapPerCharacter(message, GetScreenWidth() - 100.0f, 19, measureText);
    for (size_t n = 0; n < lines.size(); n++)
        drawTextCentered(lines[n].c_str(), centerX, y + 25.0f * n, 19, color);
}
