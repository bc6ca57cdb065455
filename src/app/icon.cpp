// The program's icon: a keyboard and a red car on a blue tile. The window
// icon is drawn from it at start-up, and tools/make_icon.cpp draws the
// Windows icon and the Linux desktop icon from it at build time, so every
// icon shows the same picture.
#include "app/app.h"

Image makeIconArt(int scale) {
    const int s = scale < 1 ? 1 : scale;
    Image icon = GenImageColor(64 * s, 64 * s, {0, 0, 0, 0});
    auto rect = [&](int x, int y, int w, int h, Color c) {
        ImageDrawRectangle(&icon, x * s, y * s, w * s, h * s, c);
    };
    // A circle keeps its centre on the middle of its scaled pixel.
    auto circle = [&](int x, int y, int r, Color c) {
        ImageDrawCircle(&icon, x * s + s / 2, y * s + s / 2, r * s, c);
    };
    rect(4, 4, 56, 56, {40, 60, 120, 255});    // blue tile
    rect(8, 32, 48, 22, {225, 228, 236, 255}); // keyboard body
    const Color key = {80, 86, 100, 255};
    const int rowX[6] = {11, 18, 25, 32, 39, 46};
    for (int x : rowX) rect(x, 35, 5, 4, key);
    for (int x : rowX) rect(x, 41, 5, 4, key);
    for (int i = 1; i <= 4; i++) rect(rowX[i], 47, 5, 4, key);
    rect(16, 14, 32, 12, {225, 40, 40, 255}); // car body
    rect(24, 9, 16, 6, {150, 200, 240, 255}); // glasshouse
    circle(22, 26, 4, {20, 20, 24, 255});     // wheels
    circle(42, 26, 4, {20, 20, 24, 255});
    return icon;
}

Image makeWindowIcon() {
    return makeIconArt(1);
}
