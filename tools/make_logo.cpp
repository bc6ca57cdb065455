// Draws the game's logo (1744x350, 8-bit RGBA) with raylib's image
// functions and writes it as a PNG: make_logo assets/logo.png
// The picture: speed lines and a red race car on the left, the name in
// blocky letters built from a 5x7 grid, and a chequered strip below.
#include <cstdio>

#include "raylib.h"

static const int width = 1744;
static const int height = 350;

// 5x7 letter shapes, one string of five cells per row.
struct Glyph {
    char letter;
    const char* rows[7];
};

static const Glyph glyphs[] = {
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
};

static const Glyph* findGlyph(char c) {
    for (const Glyph& g : glyphs)
        if (g.letter == c) return &g;
    return nullptr;
}

// One letter: every filled cell is a rounded block with a darker shadow,
// slanted to the right so the word looks fast.
static void drawLetter(Image* img, const Glyph& g, int x, int y, int cell) {
    const Color shadow = {120, 20, 20, 255};
    const Color face = {225, 40, 40, 255};
    const Color shine = {255, 120, 100, 255};
    for (int row = 0; row < 7; row++) {
        int slant = (6 - row) * cell / 5;
        for (int col = 0; col < 5; col++) {
            if (g.rows[row][col] != '#') continue;
            int cx = x + col * cell + slant;
            int cy = y + row * cell;
            ImageDrawRectangle(img, cx + 6, cy + 6, cell - 2, cell - 2, shadow);
            ImageDrawRectangle(img, cx, cy, cell - 2, cell - 2, face);
            ImageDrawRectangle(img, cx + 3, cy + 3, cell - 8, cell / 5, shine);
        }
    }
}

static void drawCar(Image* img, int x, int y) {
    const Color body = {225, 40, 40, 255};
    const Color dark = {150, 20, 20, 255};
    const Color glass = {150, 200, 240, 255};
    const Color tyre = {20, 20, 24, 255};
    const Color rim = {200, 200, 210, 255};
    ImageDrawRectangle(img, x, y + 60, 300, 70, body);            // body
    ImageDrawRectangle(img, x + 70, y + 10, 150, 55, body);       // cabin
    ImageDrawRectangle(img, x + 85, y + 20, 55, 40, glass);       // rear window
    ImageDrawRectangle(img, x + 150, y + 20, 55, 40, glass);      // front window
    ImageDrawRectangle(img, x, y + 110, 300, 20, dark);           // sill
    ImageDrawRectangle(img, x + 280, y + 70, 20, 18, {255, 230, 120, 255}); // headlight
    ImageDrawRectangle(img, x, y + 70, 14, 18, {255, 80, 60, 255});          // tail light
    ImageDrawCircle(img, x + 65, y + 132, 34, tyre);
    ImageDrawCircle(img, x + 235, y + 132, 34, tyre);
    ImageDrawCircle(img, x + 65, y + 132, 14, rim);
    ImageDrawCircle(img, x + 235, y + 132, 14, rim);
}

static void drawKeys(Image* img, int x, int y) {
    const Color keyBody = {225, 228, 236, 255};
    const Color keyEdge = {80, 86, 100, 255};
    for (int i = 0; i < 6; i++) {
        int kx = x + i * 62;
        ImageDrawRectangle(img, kx, y, 54, 44, keyEdge);
        ImageDrawRectangle(img, kx + 3, y + 3, 48, 34, keyBody);
    }
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_logo OUTPUT.png\n");
        return 2;
    }
    Image img = GenImageColor(width, height, {0, 0, 0, 0});

    // Speed lines behind the car.
    for (int i = 0; i < 5; i++) {
        int y = 95 + i * 28;
        ImageDrawRectangle(&img, 20 + i * 18, y, 150 - i * 20, 8, {40, 110, 235, 255});
    }
    drawCar(&img, 150, 60);

    // The name.
    const char* name = "RYDVAL";
    int cell = 30;
    int x = 520;
    for (const char* p = name; *p; p++) {
        const Glyph* g = findGlyph(*p);
        if (g) drawLetter(&img, *g, x, 30, cell);
        x += cell * 6 + 14;
    }

    // A row of keys under the car and a chequered finish strip under the name.
    drawKeys(&img, 130, 262);
    for (int col = 0; col < 58; col++) {
        for (int row = 0; row < 2; row++) {
            Color c = ((col + row) % 2 == 0) ? Color{20, 20, 24, 255} : Color{245, 245, 240, 255};
            ImageDrawRectangle(&img, 520 + col * 20, 272 + row * 20, 20, 20, c);
        }
    }

    ImageFormat(&img, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    bool ok = ExportImage(img, argv[1]);
    UnloadImage(img);
    return ok ? 0 : 1;
}
