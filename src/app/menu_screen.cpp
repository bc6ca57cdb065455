// Menu screens: name entry, main menu, settings, how to play, LAN menu.
#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "app/input.h"
#include "app/profile.h"
#include "app/sound.h"
#include "net/session.h"
#include "race/race.h"
#include "ui/ui.h"
#include "world/track.h"

static float screenW() {
    return (float)GetScreenWidth();
}
static float screenH() {
    return (float)GetScreenHeight();
}

// Until the 3D backdrop is drawn behind the menus, a plain sky gradient.
static void menuBackground() {
    DrawRectangleGradientV(0, 0, GetScreenWidth(), GetScreenHeight(), {70, 120, 190, 255}, {20, 30, 50, 255});
}

void drawTitleBlock(float y) {
    float W = screenW();
    float s = std::clamp(W / 1280.0f, 0.64f, 1.15f);
    DrawRectangleGradientV(0, (int)(y - 20), (int)W, (int)(150 * s + 40), {0, 0, 0, 150}, {0, 0, 0, 0});
    float pw = std::min(730 * s, W - 28);
    float ph = 104 * s;
    float x = (W - pw) / 2;
    float t = y - 10 * s;
    DrawRectangleRounded({x + 5, t + 7, pw, ph}, 0.18f, 10, {0, 0, 0, 155});
    Rectangle body = {x, t, pw, ph};
    DrawRectangleRounded(body, 0.18f, 10, {12, 23, 43, 240});
    DrawRectangleRoundedLinesEx(body, 0.18f, 10, 3 * s, {255, 210, 65, 255});
    DrawRectangleGradientH((int)(x + 4), (int)(t + 4), (int)(pw - 8), (int)(ph - 8), {225, 50, 45, 185},
                           {20, 95, 210, 40});
    int q = (int)(12 * s);
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            Color c = (i + j) % 2 ? Color{24, 28, 38, 210} : Color{250, 250, 245, 210};
            int sy = (int)(t + 24 * s + 12 * s * i);
            DrawRectangle((int)(x + 18 * s + 12 * s * j), sy, q, q, c);
            DrawRectangle((int)(x + pw - 18 * s - 12 * s * (j + 1)), sy, q, q, c);
        }
    }
    DrawCircleV({x + pw / 2, t + 52 * s}, 44 * s, {4, 10, 22, 115});
    float titleSize = 72 * s;
    float titleW = MeasureTextEx(bigFont, "Rydval", titleSize, textSpacing).x;
    Vector2 titlePos = {W / 2 - titleW / 2, t + 13 * s};
    DrawTextEx(bigFont, "Rydval", {titlePos.x + 2, titlePos.y + 2}, titleSize, textSpacing, {0, 0, 0, 153});
    DrawTextEx(bigFont, "Rydval", titlePos, titleSize, textSpacing, {255, 229, 110, 255});
    const char* tagline = "печатай быстрее — и твоя машина победит";
    float tagW = MeasureTextEx(smallFont, tagline, 26, textSpacing).x;
    Vector2 tagPos = {W / 2 - tagW / 2, y + 90 * s + 10};
    DrawTextEx(smallFont, tagline, {tagPos.x + 2, tagPos.y + 2}, 26, textSpacing, {0, 0, 0, 153});
    DrawTextEx(smallFont, tagline, tagPos, 26, textSpacing, {235, 240, 250, 255});
}

void nameEntryScreen() {
    float W = screenW(), H = screenH();
    menuBackground();
    DrawRectangle(0, 0, (int)W, (int)H, {0, 0, 0, 120});
    drawTitleBlock(0.1f * H);

    float promptW = MeasureTextEx(bigFont, "Как вас зовут, гонщик?", 40, textSpacing).x;
    DrawTextEx(bigFont, "Как вас зовут, гонщик?", {W / 2 - promptW / 2 + 2, 0.42f * H + 2}, 40, textSpacing,
               {0, 0, 0, 153});
    DrawTextEx(bigFont, "Как вас зовут, гонщик?", {W / 2 - promptW / 2, 0.42f * H}, 40, textSpacing, WHITE);

    editName(nameEdit);

    Rectangle field = {W / 2 - 280, 0.52f * H, 560, 70};
    DrawRectangleRounded(field, 0.2f, 8, {20, 24, 34, 240});
    DrawRectangleRoundedLinesEx(field, 0.2f, 8, 2, {255, 215, 90, 255});
    if (!nameEdit.empty()) {
        drawTextCentered(nameEdit.c_str(), W / 2, 0.52f * H + 16, 34, WHITE);
        if (std::fmod(appClock, 1.0f) < 0.5f) {
            float textW = MeasureTextEx(smallFont, nameEdit.c_str(), 34, textSpacing).x;
            DrawRectangle((int)(W / 2 + textW / 2 + 4), (int)(0.52f * H) + 18, 3, 36, WHITE);
        }
    } else {
        drawTextCentered("Напишите имя...", W / 2, 0.52f * H + 16, 34, {120, 125, 140, 255});
    }

    bool done = button({W / 2 - 130, 0.52f * H + 100, 260, 60}, "Готово", true);
    if ((done || keyPressed(KEY_ENTER)) && !nameEdit.empty()) {
        profile.name = nameEdit;
        saveProfile();
        currentScreen = MainMenu;
    }
    if (keyPressed(KEY_ESCAPE) && !profile.name.empty()) currentScreen = MainMenu;
}

static void drawProfileCard(float cx, float cy) {
    DrawRectangleRounded({cx, cy, 400, 236}, 0.08f, 6, {18, 21, 30, 220});
    int r = rankIndex(profile.best);
    const RankTier& rank = rankTiers[r];

    DrawCircle((int)(cx + 88), (int)(cy + 91), 15, rank.color);
    DrawCircleLines((int)(cx + 88), (int)(cy + 91), 15, WHITE);
    drawTextCentered(TextFormat("%d", r + 1), cx + 88, cy + 91 - 9.3f, 18, {20, 22, 30, 255});
    drawText(profile.name.c_str(), cx + 118, cy + 18, 32, WHITE);
    DrawTextEx(smallFont, rank.name, {cx + 118, cy + 56}, 24, textSpacing, rank.color);

    const Color line = {220, 225, 235, 255};
    DrawTextEx(smallFont, TextFormat("Лучшая скорость: %d зн/мин", profile.best), {cx + 24, cy + 104}, 22,
               textSpacing, line);
    DrawTextEx(smallFont, TextFormat("Средняя скорость: %d зн/мин", averageSpeed(profile)),
               {cx + 24, cy + 134}, 22, textSpacing, line);
    DrawTextEx(smallFont, TextFormat("Заездов: %d    Побед: %d", profile.races, profile.wins),
               {cx + 24, cy + 164}, 22, textSpacing, line);
    if (r < rankCount - 1) {
        const RankTier& next = rankTiers[r + 1];
        float p = (float)(profile.best - rank.threshold) / (float)(next.threshold - rank.threshold);
        p = std::clamp(p, 0.0f, 1.0f);
        DrawRectangleRounded({cx + 24, cy + 202, 352, 10}, 1.0f, 4, {60, 64, 78, 255});
        DrawRectangleRounded({cx + 24, cy + 202, std::max(352 * p, 10.0f), 10}, 1.0f, 4, next.color);
        drawTextCentered(TextFormat("до звания «%s» — %d зн/мин", next.name, next.threshold), cx + 200,
                         cy + 216, 18, {190, 196, 210, 255});
    }
}

void mainMenuScreen() {
    float W = screenW(), H = screenH();
    float bx = std::max(0.08f * W, 40.0f);
    float top = 0.31f * H;
    float cx = W - 400 - std::max(0.04f * W, 24.0f);
    float cy = top;

    menuBackground();
    DrawRectangleGradientH(0, 0, (int)W, (int)H, {0, 0, 0, 150}, {0, 0, 0, 20});
    drawTitleBlock(0.06f * H);

    const char* labels[6] = {"Играть одному", "По локальной сети", "Рекорды",
                             "Настройки",     "Как играть",        "Выход"};
    for (int k = 0; k < 6; k++) {
        if (!button({bx, top + 66.0f * k, 340, 62}, labels[k], k == 0)) continue;
        switch (k) {
        case 0: currentScreen = RaceSetup; break;
        case 1:
            statusMessage.clear();
            currentScreen = LanMenu;
            break;
        case 2: currentScreen = Records; break;
        case 3:
            settingsReturnScreen = MainMenu;
            currentScreen = Settings;
            break;
        case 4: currentScreen = HowToPlay; break;
        case 5: quitRequested = true; break;
        }
    }
    if (keyPressed(KEY_ENTER)) currentScreen = RaceSetup;
    if (keyPressed(KEY_ESCAPE)) quitRequested = true;

    drawProfileCard(cx, cy);
    if (button({cx + 250, cy + 246, 150, 40}, "Сменить имя", false)) {
        nameEdit = profile.name;
        currentScreen = NameEntry;
    }

    float y0 = cy + 298;
    float h0 = std::min(H - cy - 356, 112.0f);
    DrawRectangleRounded({cx + 3, y0 + 4, 400, h0}, 0.12f, 8, {0, 0, 0, 100});
    DrawRectangleRounded({cx, y0, 400, h0}, 0.12f, 8, {248, 250, 251, 255});
    if (logoTexture.id != 0) {
        float tw = (float)logoTexture.width, th = (float)logoTexture.height;
        float k = std::min((h0 - 24) / th, 360 / tw);
        DrawTexturePro(logoTexture, {0, 0, tw, th},
                       {cx + (400 - k * tw) / 2, y0 + (h0 - k * th) / 2, k * tw, k * th}, {0, 0}, 0, WHITE);
    }

    const char* mapLine = TextFormat("Карта: %s", mapCatalogue[std::clamp(profile.config.map, 0, 3)].name);
    DrawTextEx(smallFont, mapLine, {bx + 2, H - 34 + 2}, 20, textSpacing, {0, 0, 0, 132});
    DrawTextEx(smallFont, mapLine, {bx, H - 34}, 20, textSpacing, {235, 240, 250, 220});
}

// Screens that are not built yet show their name and return on Esc.
void placeholderScreen(const char* title) {
    menuBackground();
    Rectangle p = panel(700, 400, title);
    if (button({p.x + p.width / 2 - 110, p.y + p.height - 76, 220, 56}, "Назад", false) ||
        keyPressed(KEY_ESCAPE))
        currentScreen = MainMenu;
}
