// UI kit: the two UI fonts with their Cyrillic glyph set, text drawing,
// text banners and the immediate-mode widgets every 2D screen is built from.
#pragma once

#include <string>
#include <vector>

#include "base/utf8.h"
#include "raylib.h"

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------

constexpr float textSpacing = 0.5f;       // letter spacing of every text
constexpr float lineHeightFactor = 1.15f; // a line of size s is 1.15 s high
constexpr int uiGlyphCount = 298;
constexpr float bigFontThreshold = 34; // sizes above use bigFont
constexpr float maxFontScale = 3;      // fonts are rasterized for display scales up to this

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern Font bigFont;   // base size 80 (times the display scale), for texts above 34 px
extern Font smallFont; // base size 32 (times the display scale), for texts of 34 px or less

// ---------------------------------------------------------------------------
// Logic (no window needed)
// ---------------------------------------------------------------------------

// The 298 code points both fonts are built with, in their fixed order.
std::vector<int> uiGlyphSet();

// Font files tried in order: segoeui.ttf, arial.ttf and tahoma.ttf in the
// Windows fonts folder (skipped when windowsFonts is ""), then TrueType
// fonts that cover the same glyphs on other systems.
std::vector<std::string> uiFontCandidates(const std::string& windowsFonts);

// First candidate for which exists() is true, or "".
std::string findUiFontFile(const std::string& windowsFonts, bool (*exists)(const char* path));

Font& fontFor(float size);

// The base sizes the two fonts are rasterized at for a display scale: 32 and
// 80 times the scale, rounded, so that at any scale a text of size s is
// drawn from glyphs made for s times the scale physical pixels, as at 100 %
// (never magnified). Scales above maxFontScale get its sizes.
struct UiFontSizes {
    int small; // smallFont's base size
    int big;   // bigFont's base size
};
UiFontSizes uiFontSizes(float scale);

// Label size of a button of the given height: half the height, at most 30.
float buttonLabelSize(float height);

// A panel of the wanted size, shrunk to leave 16 px around it and centred.
Rectangle panelRect(float wantedWidth, float wantedHeight, float screenWidth, float screenHeight);

// How much a panel's vertical layout closes up when the window cut it
// shorter than wanted: 1 when it has its full height.
float panelSqueeze(float wantedHeight, Rectangle panel);

// ---------------------------------------------------------------------------
// Widget behaviour (no window needed; the mouse comes through the input seam)
// ---------------------------------------------------------------------------

// The one hit test and press rule of everything clickable: hovered while the
// pointer is inside rect; pressed on the frame the left button goes down
// inside it (the press clicks, the release does nothing). hovered may be null.
bool pressBehaviour(Rectangle rect, bool* hovered);

// A button: pressBehaviour, and the UI click on the press.
bool buttonBehaviour(Rectangle rect, bool* hovered);

// A toggle row: the whole row is the hit area; a press flips *value and
// clicks. Returns whether it flipped.
bool toggleBehaviour(Rectangle rect, bool* value, bool* hovered);

// Where a selector row puts its value and its two arrow boxes.
struct SelectorLayout {
    Rectangle arrows[2]; // "<" and ">", squares of the row height less 12
    float valueX;        // left edge of the value area
    float valueWidth;    // width of the value area, arrows included
};
SelectorLayout selectorLayout(Rectangle rect);

// A selector row: -1 or +1 on the frame its left or right arrow is pressed
// (with one click), else 0. hovered (two entries) may be null.
int selectorBehaviour(Rectangle rect, bool* hovered);

// A one-line text that fits maxWidth: code points while the line fits,
// then "…" at the first one that does not (the lobby's preview, a file's
// title on the setup screen).
std::string fitPreviewLine(const std::string& text, float maxWidth, MeasureFn measure, float size);

// The status message cut into lines no wider than limit at size: per
// character, not per word; a character that does not fit starts a line.
std::vector<std::string> wrapPerCharacter(const std::string& text, float limit, float size,
                                          MeasureFn measure);

// ---------------------------------------------------------------------------
// Drawing (inside BeginDrawing / BeginTextureMode)
// ---------------------------------------------------------------------------

// Loads both fonts for a display scale (uiFontSizes), releasing fonts
// loaded before.
void loadUiFonts(float scale = 1);
void drawText(const char* text, float x, float y, float size, Color color);
void drawTextCentered(const char* text, float centerX, float y, float size, Color color);
void drawTextRight(const char* text, float right, float y, float size, Color color); // ends at right
// With a drop shadow: black at 0.6 of the colour's alpha, 2 px right and down.
void drawTextShadow(const char* text, float x, float y, float size, Color color);
void drawTextCenteredShadow(const char* text, float centerX, float y, float size, Color color);
float measureText(const char* text, float size);
// A text banner of width x height logical pixels; its texture holds as many
// times more pixels per side as the display scale, so that it stays as sharp
// on the screen as at 100 %.
RenderTexture2D makeBanner(const char* text, int width, int height, Color background, Color textColor,
                           float fontSize, float scale = 1);

// Widgets: drawn and hit-tested in one call; a click plays the UI click.
bool button(Rectangle rect, const char* label, bool primary);
void drawButton(Rectangle rect, const char* label, bool primary, bool hovered); // the face alone
Rectangle panel(float width, float height, const char* title);
bool toggleRow(Rectangle rect, const char* label, bool* value);
int selectorRow(Rectangle rect, const char* label, const char* valueText);
constexpr Color statusFaultColor = {255, 160, 145, 255}; // a status that tells of a fault
constexpr Color statusDoneColor = {150, 235, 160, 255};  // a status that tells what was done
// Wrapped per character, centred; red unless another colour is given.
void drawStatusMessage(const std::string& message, float y, Color color = statusFaultColor);
