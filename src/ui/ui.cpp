// UI kit: glyph set, font choice and layout rules shared by the widgets.
#include "ui/ui.h"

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
    if (!windowsFonts.empty())
        for (const char* name : windowsUiFonts) files.push_back(windowsFonts + name);
    for (const char* path : otherUiFonts) files.push_back(path);
    return files;
}

std::vector<int> uiGlyphSet() {
    std::vector<int> set;
    set.reserve(uiGlyphCount);
    for (int c = 32; c <= 126; c++) set.push_back(c);
    for (int c = 160; c <= 255; c++) set.push_back(c);
    for (int c = 0x400; c <= 0x45F; c++) set.push_back(c);
    const int extra[] = {0x2013, 0x2014, 0x2026, 0x2022, 0x2116, 0x2190,
                         0x2191, 0x2192, 0x2193, 0x25B6, 0x25C0};
    for (int c : extra) set.push_back(c);
    return set;
}

std::string findUiFontFile(const std::string& windowsFonts, bool (*exists)(const char* path)) {
    for (const std::string& file : uiFontCandidates(windowsFonts))
        if (exists(file.c_str())) return file;
    return std::string();
}

Font& fontFor(float size) {
    return size > bigFontThreshold ? bigFont : smallFont;
}

float buttonLabelSize(float height) {
    float s = height * 0.5f;
    return s < 30 ? s : 30;
}

Rectangle panelRect(float wantedWidth, float wantedHeight, float screenWidth, float screenHeight) {
    float w = wantedWidth < screenWidth - 32 ? wantedWidth : screenWidth - 32;
    float h = wantedHeight < screenHeight - 32 ? wantedHeight : screenHeight - 32;
    return {(screenWidth - w) / 2, (screenHeight - h) / 2, w, h};
}

float panelSqueeze(float wantedHeight, Rectangle panel) {
    return panel.height < wantedHeight ? panel.height / wantedHeight : 1.0f;
}
