// Result card painting: the card drawn into a texture of its own 1200x630
// pixels with the game's fonts and colours, read back upright and opaque,
// and its PNG file's bytes.
#include <cstring>

#include "race/keystats.h"
#include "race/race.h"
#include "race/race_view.h"
#include "race/result_card.h"
#include "ui/ui.h"
#include "world/track.h"

static Color rgba(int r, int g, int b, int a = 255) {
    return {(unsigned char)r, (unsigned char)g, (unsigned char)b, (unsigned char)a};
}

// The band along the top: the game's name on the title block's colours, the
// date and time, the mode and the map.
static void drawCardHeader(const ResultCardLayout& l, const ResultCardFacts& f) {
    Rectangle h = l.header;
    DrawRectangleRec(h, rgba(12, 23, 43));
    DrawRectangleGradientH((int)h.x, (int)h.y, (int)h.width, (int)h.height, rgba(225, 50, 45, 185),
                           rgba(20, 95, 210, 40));
    DrawRectangle((int)h.x, (int)(h.y + h.height - 4), (int)h.width, 4, rgba(255, 210, 65));
    drawTextShadow("Rydval", 48, h.y + 10, 64, rgba(255, 229, 110));
    // A chequered flag after the name, as on the title block.
    float fx = 48 + measureText("Rydval", 64) + 24;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            DrawRectangle((int)(fx + 12 * j), (int)(h.y + 24 + 12 * i), 12, 12,
                          (i + j) % 2 ? rgba(24, 28, 38, 210) : rgba(250, 250, 245, 210));
    float right = h.width - 48;
    drawTextRight(f.dateTime.c_str(), right, h.y + 14, 28, WHITE);
    const char* mode = raceModeLabels[f.mode];
    const char* what = TextFormat("%s%s · %s", mode, f.lanRace ? " по сети" : "", mapCatalogue[f.map].name);
    drawTextRight(what, right, h.y + 54, 24, rgba(215, 222, 238));
}

// One of the four figures: the value large, what it is under it.
static void drawCardFigure(Rectangle r, const char* value, Color color, const char* label) {
    DrawRectangleRounded(r, 0.12f, 8, rgba(32, 36, 50));
    drawTextCentered(value, r.x + r.width / 2, r.y + 12, 60, color);
    drawTextCentered(label, r.x + r.width / 2, r.y + 86, 20, rgba(180, 186, 200));
}

// The weakest keys: the key, its wrong keys and its mean key time.
static void drawCardKeys(Rectangle box, const std::vector<CardKey>& keys) {
    DrawRectangleRounded(box, 0.06f, 8, rgba(28, 32, 44));
    drawText("Слабые клавиши", box.x + 16, box.y + 6, 20, rgba(180, 186, 200));
    if (keys.empty()) {
        drawTextCentered("Без ошибок и без медленных клавиш", box.x + box.width / 2,
                         box.y + box.height / 2 - 12, 20, rgba(150, 255, 160));
        return;
    }
    for (size_t k = 0; k < keys.size(); k++) {
        const CardKey& key = keys[k];
        float y = box.y + 40 + 32.0f * (float)k;
        drawText(keyLabel(key.codepoint).c_str(), box.x + 20, y, 24, WHITE);
        if (key.misses > 0)
            drawText(TextFormat("ошибок: %d", key.misses), box.x + 132, y + 2, 20, rgba(255, 150, 140));
        if (key.meanMs >= 0)
            drawTextRight(TextFormat("%d мс", key.meanMs), box.x + box.width - 20, y + 2, 20,
                          rgba(150, 230, 255));
    }
}

static void drawCard(const ResultCardFacts& f) {
    ResultCardLayout l = resultCardLayout();
    DrawRectangleGradientV(0, 0, resultCardWidth, resultCardHeight, rgba(16, 22, 38), rgba(26, 30, 46));
    drawCardHeader(l, f);

    DrawCircleV({l.name.x + 16, l.name.y + 27}, 15, f.car);
    DrawCircleLinesV({l.name.x + 16, l.name.y + 27}, 15, rgba(255, 255, 255, 190));
    drawText(f.name.c_str(), l.name.x + 44, l.name.y, 48, WHITE);
    drawText(TextFormat("«%s», %d зн.", f.text.c_str(), f.length), l.text.x, l.text.y, 26,
             rgba(200, 206, 220));

    drawCardFigure(l.figures[0], TextFormat("%d", f.speed), rgba(150, 230, 255), "зн/мин");
    drawCardFigure(l.figures[1], TextFormat("%d%%", f.accuracy), resultAccuracyColor(f.accuracy),
                   TextFormat("точность, ошибок: %d", f.errors));
    drawCardFigure(l.figures[2], f.time.c_str(), WHITE, "время");
    std::string place = cardPlaceText(f);
    if (f.place > 0)
        drawCardFigure(l.figures[3], place.c_str(), f.place == 1 ? rgba(255, 215, 80) : WHITE,
                       TextFormat("место из %d", f.racers));
    else
        drawCardFigure(l.figures[3], place.c_str(), rgba(255, 220, 120), "лучшая серия");

    drawSpeedChart(f.chart, l.chart);
    drawCardKeys(l.keys, f.weakestKeys);
    drawText("печатай быстрее — и твоя машина победит", l.chart.x, l.chart.y + l.chart.height + 10, 18,
             rgba(120, 128, 150));
}

Image renderResultCard(const ResultCardFacts& facts) {
    RenderTexture2D target = LoadRenderTexture(resultCardWidth, resultCardHeight);
    if (target.id == 0) return Image{};
    // NOTE: a texture of its own takes the card at one pixel per pixel,
    // whatever the window's size and display scale.
    BeginTextureMode(target);
    ClearBackground(rgba(16, 22, 38));
    drawCard(facts);
    EndTextureMode();
    Image image = LoadImageFromTexture(target.texture);
    UnloadRenderTexture(target);
    if (!image.data) return image;
    // The texture's rows run bottom up; its alpha carries the blending of
    // the see-through shapes, which the card has no use for.
    ImageFlipVertical(&image);
    ImageFormat(&image, PIXELFORMAT_UNCOMPRESSED_R8G8B8);
    return image;
}

std::string paintResultCardPng(const ResultCardFacts& facts) {
    Image image = renderResultCard(facts);
    if (!image.data) return std::string();
    int size = 0;
    unsigned char* bytes = ExportImageToMemory(image, ".png", &size);
    UnloadImage(image);
    if (!bytes || size <= 0) return std::string();
    std::string png(reinterpret_cast<const char*>(bytes), (size_t)size);
    MemFree(bytes);
    return png;
}
