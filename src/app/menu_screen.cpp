// Menu screens: name entry, main menu, settings, how to play, LAN menu.
#include <algorithm>
#include <cmath>

#include "app/app.h"
#include "base/input.h"
#include "base/profile.h"
#include "base/sound.h"
#include "net/session.h"
#include "race/challenge_view.h"
#include "race/ghost.h"
#include "race/race.h"
#include "ui/ui.h"
#include "world/camera.h"
#include "world/track.h"
#include "world/world.h"

static float screenW() {
    return (float)GetScreenWidth();
}
static float screenH() {
    return (float)GetScreenHeight();
}

// The paused race behind the settings opened from it.
static void drawFrozenRace() {
    // Takes only the global race and passes no frame time, so the race is drawn as it stands and
    // is not stepped while the settings lie over it.
    drawWorld(pausedViewCamera(race), raceScene());
}

// Draws the title plate, its dimming and the tagline, with y as the anchor. Sizes follow the
// window width through s, held between 0.64 and 1.15: 1280 px gives 1, while 800 px would give
// 0.625 and is raised to 0.64.
void drawTitleBlock(float y) {
    float W = screenW();
    float s = std::clamp(W / 1280.0f, 0.64f, 1.15f);
    DrawRectangleGradientV(0, (int)(y - 20), (int)W, (int)(150 * s + 40), {0, 0, 0, 150}, {0, 0, 0, 0});
    // The second limit keeps 14 px free on each side of a very narrow window. At the smallest
    // scale the plate is 467 px wide, so this only bites below about 495 px.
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
    // Two 4 by 4 chequered flags, mirrored. The column index j counts inwards from both ends of
    // the plate, which is why the right flag subtracts j + 1 squares: its x is a square's left
    // edge.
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
    // NOTE: at least 72 x 0.64 px, so the title always takes the big font.
    float titleW = measureText("Rydval", titleSize);
    drawTextShadow("Rydval", W / 2 - titleW / 2, t + 13 * s, titleSize, {255, 229, 110, 255});
    // The tagline keeps size 26 at every scale, so it is placed by a scaled part plus 10 fixed
    // pixels. The plate ends at y + 94s and the tagline starts at y + 90s + 10, which leaves a 6
    // px gap at scale 1.
    const char* tagline = "печатай быстрее — и твоя машина победит";
    float tagW = measureText(tagline, 26);
    drawTextShadow(tagline, W / 2 - tagW / 2, y + 90 * s + 10, 26, {235, 240, 250, 255});
}

// Draws one frame of the name prompt and returns the screen to show next. The typed text lives in
// shell.nameEdit and reaches profile.name only on confirmation, so leaving with Escape keeps the
// old name.
int nameEntryScreen() {
    float W = screenW(), H = screenH();
    drawMenuBackdrop();
    DrawRectangle(0, 0, (int)W, (int)H, {0, 0, 0, 120});
    drawTitleBlock(0.1f * H);

    float promptW = measureText("Как вас зовут, гонщик?", 40);
    drawTextShadow("Как вас зовут, гонщик?", W / 2 - promptW / 2, 0.42f * H, 40, WHITE);

    // The edit comes before the field is drawn, so the text, the caret and the empty check below
    // all see this frame's typing.
    editName(shell.nameEdit);

    Rectangle field = {W / 2 - 280, 0.52f * H, 560, 70};
    DrawRectangleRounded(field, 0.2f, 8, {20, 24, 34, 240});
    DrawRectangleRoundedLinesEx(field, 0.2f, 8, 2, {255, 215, 90, 255});
    if (!shell.nameEdit.empty()) {
        drawTextCentered(shell.nameEdit.c_str(), W / 2, 0.52f * H + 16, 34, WHITE);
        // The caret shows for the first half of each second of appClock. The text is centred, so
        // its right end is half its width from the middle; the size measured here must stay the 34
        // it is drawn with.
        if (std::fmod(appClock, 1.0f) < 0.5f) {
            float textW = MeasureTextEx(smallFont, shell.nameEdit.c_str(), 34, textSpacing).x;
            DrawRectangle((int)(W / 2 + textW / 2 + 4), (int)(0.52f * H) + 18, 3, 36, WHITE);
        }
    } else {
        drawTextCentered("Напишите имя...", W / 2, 0.52f * H + 16, 34, {120, 125, 140, 255});
    }

    int next = NameEntry;
    bool done = button({W / 2 - 130, 0.52f * H + 100, 260, 60}, "Готово", true);
    // Enter and the button do the same, and both are ignored while the field is empty. The profile
    // is saved at once rather than at exit.
    if ((done || keyPressed(KEY_ENTER)) && !shell.nameEdit.empty()) {
        profile.name = shell.nameEdit;
        saveProfile();
        next = MainMenu;
    }
    // Escape works only when a name is already stored. On a first start the player therefore
    // cannot reach the menu without giving one.
    if (keyPressed(KEY_ESCAPE) && !profile.name.empty()) next = MainMenu;
    return next;
}

// The driver in a helmet, in the colours of the player's car.
static void drawAvatar(float U, float V, Color C) {
    // U and V are the centre, and the parts are painted back to front, so their order matters.
    // Nothing is clipped: the shoulder circle ends 56.24 px below the centre, past the 40 px disc,
    // so a caller must draw whatever lies there afterwards.
    Color L = avatarLight(C), D = avatarDark(C);
    const Color gold = {255, 215, 90, 255};
    DrawCircleV({U + 3, V + 4}, 41, {0, 0, 0, 130});
    DrawCircleV({U, V}, 40, gold);
    DrawCircleV({U, V}, 36, {16, 23, 38, 255});
    DrawCircleV({U, V + 28.88f}, 27.36f, D);
    DrawRectangleRounded({U - 27.36f, V + 10.26f, 54.72f, 23.94f}, 0.2f, 8, C);
    // raylib wants triangle corners counter-clockwise on the screen: left, bottom, right. In the
    // opposite order the collar would be culled and not appear.
    DrawTriangle({U - 15.96f, V + 10.64f}, {U, V + 25.08f}, {U + 15.96f, V + 10.64f}, {235, 238, 240, 255});
    DrawTriangle({U - 10.64f, V + 10.64f}, {U, V + 21.66f}, {U + 10.64f, V + 10.64f}, {22, 28, 42, 255});
    DrawLineEx({U, V + 20.9f}, {U, V + 35.72f}, 2, gold);
    DrawLineEx({U - 23.56f, V + 19}, {U - 10.64f, V + 31.92f}, 3, L);
    DrawLineEx({U + 23.56f, V + 19}, {U + 10.64f, V + 31.92f}, 3, L);
    DrawCircleV({U, V - 5.32f}, 25.84f, D);
    DrawCircleV({U, V - 6.46f}, 23.56f, C);
    DrawRectangleRounded({U - 3.8f, V - 29.26f, 7.6f, 22.04f}, 0.4f, 6, gold);
    DrawCircleV({U, V - 4.56f}, 16.34f, {231, 174, 128, 255});
    DrawCircleV({U - 6.08f, V - 5.7f}, 2.09f, {35, 45, 62, 255});
    DrawCircleV({U + 6.08f, V - 5.7f}, 2.09f, {35, 45, 62, 255});
    DrawLineEx({U - 4.94f, V + 4.56f}, {U + 4.94f, V + 4.56f}, 1.5f, {150, 76, 72, 255});
    // The visor is translucent, so it has to follow the face and eyes, which show through it.
    Rectangle visor = {U - 22.04f, V - 12.54f, 44.08f, 14.44f};
    DrawRectangleRounded(visor, 0.45f, 8, {8, 18, 34, 165});
    DrawRectangleRoundedLinesEx(visor, 0.45f, 8, 2, {190, 230, 255, 230});
    DrawLineEx({U - 15.96f, V - 8.74f}, {U + 15.2f, V - 8.74f}, 2, {255, 255, 255, 175});
    DrawRectangleRounded({U - 15.96f, V + 8.36f, 31.92f, 7.6f}, 0.45f, 6, D);
    DrawCircleV({U - 23.56f, V - 1.52f}, 4.56f, L);
    DrawCircleV({U + 23.56f, V - 1.52f}, 4.56f, L);
    DrawCircleLinesV({U, V}, 38, {255, 255, 255, 190});
}

// Draws the 400 by 236 card with its top left corner at cx, cy. The avatar goes first, because the
// lines of text below it overlap its lower edge.
static void drawProfileCard(float cx, float cy) {
    DrawRectangleRounded({cx, cy, 400, 236}, 0.08f, 6, {18, 21, 30, 220});
    drawAvatar(cx + 58, cy + 60, carPalette[std::clamp(profile.config.carColor, 0, carColorCount - 1)]);
    // The rank index counts from 0 and is used on rankTiers directly; the badge shows it plus one.
    int r = rankIndex(profile.best);
    const RankTier& rank = rankTiers[r];

    DrawCircleV({cx + 88, cy + 91}, 15, rank.color);
    DrawCircleLinesV({cx + 88, cy + 91}, 15, WHITE);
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
    // The highest rank has no next tier, so the bar and its caption are left out. The check also
    // keeps r + 1 inside rankTiers.
    if (r < rankCount - 1) {
        const RankTier& next = rankTiers[r + 1];
        // Progress is measured from the current threshold to the next. With thresholds of 100 and
        // 200, a best of 150 gives 0.5 and a 176 px bar. Neighbouring thresholds must differ, or
        // this divides by zero.
        float p = (float)(profile.best - rank.threshold) / (float)(next.threshold - rank.threshold);
        p = std::clamp(p, 0.0f, 1.0f);
        DrawRectangleRounded({cx + 24, cy + 202, 352, 10}, 1.0f, 4, {60, 64, 78, 255});
        // The bar is never narrower than its height of 10 px, so its rounded ends keep their shape
        // even with no progress.
        DrawRectangleRounded({cx + 24, cy + 202, std::max(352 * p, 10.0f), 10}, 1.0f, 4, next.color);
        drawTextCentered(TextFormat("до звания «%s» — %d зн/мин", next.name, next.threshold), cx + 200,
                         cy + 216, 18, {190, 196, 210, 255});
    }
}

// Draws the menu and handles its input in one pass. Each handler may overwrite next, so when
// several fire in one frame the last one in the code wins, a dropped challenge file over
// everything else.
int mainMenuScreen() {
    float W = screenW(), H = screenH();
    MainMenuLayout l = mainMenuLayout(W, H);

    drawMenuBackdrop();
    DrawRectangleGradientH(0, 0, (int)W, (int)H, {0, 0, 0, 150}, {0, 0, 0, 20});
    drawTitleBlock(0.06f * H);

    int next = MainMenu;
    // The position of a label is its meaning: it must match both the case numbers below and the
    // order of the buttons in mainMenuLayout.
    const char* labels[mainMenuButtonCount] = {"Играть одному", "По локальной сети", "Рекорды",
                                               "Настройки",     "Как играть",        "Выход"};
    for (int k = 0; k < mainMenuButtonCount; k++) {
        if (!button(l.buttons[k], labels[k], k == 0)) continue;
        switch (k) {
        case 0: next = RaceSetup; break;
        case 1:
            // The LAN menu draws statusMessage, so an old message is cleared before entering it.
            statusMessage.clear();
            next = LanMenu;
            break;
        case 2: next = Records; break;
        case 3: next = Settings; break;
        case 4: next = HowToPlay; break;
        case 5: shell.quitRequested = true; break;
        }
    }
    if (keyPressed(KEY_ENTER)) next = RaceSetup;
    // This only raises a flag. The frame is still finished, and the loop in main tests the flag
    // before the next one.
    if (keyPressed(KEY_ESCAPE)) shell.quitRequested = true;

    drawProfileCard(l.profileCard.x, l.profileCard.y);
    if (button(l.rename, "Сменить имя", false)) {
        // The editor starts from the present name, so the player can correct it instead of typing
        // it anew.
        shell.nameEdit = profile.name;
        next = NameEntry;
    }
    if (button(l.challenge, "Принять вызов", false)) next = openChallengePreview();
    // A challenge's file dropped on the menu opens its preview.
    for (const std::string& path : takeDroppedFiles()) {
        // Files of other kinds are passed over, and the first challenge file ends the search. The
        // rest of the drop is discarded with the list.
        if (!isChallengeFileName(path)) continue;
        next = openChallengeFile(path);
        break;
    }

    Rectangle logo = l.logoCard;
    DrawRectangleRounded({logo.x + 3, logo.y + 4, logo.width, logo.height}, 0.12f, 8, {0, 0, 0, 100});
    DrawRectangleRounded(logo, 0.12f, 8, {248, 250, 251, 255});
    // Without a loaded texture the id is 0 and the pale card stays empty.
    if (shell.logoTexture.id != 0) {
        float tw = (float)shell.logoTexture.width, th = (float)shell.logoTexture.height;
        // One factor for both directions keeps the proportions: the logo gets 12 px above and
        // below and at most 360 px of width. A 400 by 200 texture in a card 124 px high gives
        // min(0.5, 0.9), so it is drawn 200 by 100.
        float k = std::min((logo.height - 24) / th, 360 / tw);
        DrawTexturePro(
            shell.logoTexture, {0, 0, tw, th},
            {logo.x + (logo.width - k * tw) / 2, logo.y + (logo.height - k * th) / 2, k * tw, k * th}, {0, 0},
            0, WHITE);
    }

    std::string mapLine = mainMenuMapLine();
    drawTextShadow(mapLine.c_str(), l.mapLine.x, l.mapLine.y, 20, {235, 240, 250, 220});
    return next;
}

// The rows change settings and extras directly, so a change takes effect without confirmation.
// settingsReturnScreen must be set before coming here: it picks the background and is where the
// screen returns to.
int settingsScreen() {
    float W = screenW(), H = screenH();
    if (shell.settingsReturnScreen == MainMenu)
        drawMenuBackdrop();
    else
        drawFrozenRace();
    DrawRectangle(0, 0, (int)W, (int)H, {0, 0, 0, 90});
    panel(700, 560, "Настройки");
    SettingsLayout l = settingsLayout(W, H);

    toggleRow(l.rows[SoundRow], "Звук", &settings.sound);

    Rectangle row = l.rows[VolumeRow];
    DrawRectangleRounded(row, 0.25f, 6, {30, 34, 46, 220});
    DrawTextEx(smallFont, "Громкость", {row.x + 18, row.y + 14}, 24, textSpacing, {220, 225, 235, 255});
    const char* percent = TextFormat("%d%%", volumePercent(settings.volume));
    drawTextRight(percent, row.x + row.width - 16, row.y + 14, 24, {255, 225, 120, 255});
    float sx = l.slider.x, sw = l.slider.width;
    Vector2 mouse = mousePosition();
    // A press starts a drag anywhere in the row's height and up to 10 px beyond either end of the
    // slider, so the ends are easy to hit. volumeDrag is 0 during a drag and -1 otherwise.
    if (pressBehaviour({sx - 10, row.y, sw + 20, row.height}, nullptr)) shell.volumeDrag = 0;
    if (shell.volumeDrag == 0) {
        // While the button is held the volume follows the mouse even outside the row, hence the
        // clamp. With a slider 200 px wide, 50 px from its left end gives 0.25. The click sounds
        // on release, once the volume is final.
        if (mouseButtonDown(MOUSE_BUTTON_LEFT)) {
            settings.volume = std::clamp((mouse.x - sx) / sw, 0.0f, 1.0f);
        } else {
            shell.volumeDrag = -1;
            playUiClick();
        }
    }
    DrawRectangleRounded(l.slider, 1.0f, 6, {60, 64, 78, 255});
    DrawRectangleRounded({sx, l.slider.y, settings.volume * sw, l.slider.height}, 1.0f, 6,
                         {90, 150, 255, 255});
    DrawCircleV({sx + settings.volume * sw, row.y + 28}, 11, WHITE);

    int step = selectorRow(l.rows[CameraRow], "Камера",
                           cameraLabels[std::clamp(settings.camera, 0, cameraModeCount - 1)]);
    // The clamp above protects only the label lookup; the setting itself changes only when the
    // selector reports a step.
    if (step != 0) settings.camera = stepCamera(settings.camera, step);

    // toggleGameFullscreen switches to the other state, so it must run once per change of the
    // setting, as it does for F11 in main.
    if (toggleRow(l.rows[FullscreenRow], "Полный экран", &settings.fullscreen)) toggleGameFullscreen();
    toggleRow(l.rows[FpsRow], "Показывать FPS", &settings.showFps);
    toggleRow(l.rows[GhostRow], "Призрак рекорда", &extras.ghost);

    // Both files are written because the ghost switch is kept in extras and the other rows in
    // settings. If the window is closed from this screen, shutDown saves them instead.
    if (button(l.back, "Назад", false) || keyPressed(KEY_ESCAPE)) {
        saveSettings();
        saveExtras();
        return shell.settingsReturnScreen;
    }
    return Settings;
}

int howToPlayScreen() {
    float W = screenW(), H = screenH();
    drawMenuBackdrop();
    DrawRectangle(0, 0, (int)W, (int)H, {0, 0, 0, 90});
    Rectangle p = panel(900, 660, "Как играть");
    static const char* const lines[13] = {
        "Внизу экрана — текст. Печатайте его, и ваша машина поедет по трассе.",
        "Чем быстрее печатаете, тем быстрее едет машина. Финиш — когда напечатан весь текст.",
        "Ошибка: буква краснеет, а машина не едет дальше, пока не нажмёте верную клавишу.",
        "Букву «ё» можно печатать как «е». Заглавные буквы — с Shift.",
        "Не та раскладка? Переключите её: Alt+Shift или Win+Пробел.",
        "",
        "Скорость считается в знаках в минуту (зн/мин). За лучшую скорость дают звания:",
        "от «Новичка» до «Кибергонщика». Рекорды хранятся в профиле.",
        "",
        "Совет: держите пальцы на средней строке (ФЫВА — ОЛДЖ) и смотрите на текст,",
        "а не на клавиатуру. Ровно и без ошибок — быстрее, чем быстро с ошибками.",
        "",
        "Во время гонки:  Esc — пауза,  Tab — сменить камеру.  F11 — полный экран.",
    };
    // An empty string is a paragraph gap of 18 px, a text line takes 34. Ten lines and three gaps
    // use 394 px, so the text ends 486 px down the panel; at full height the button starts at 584,
    // which leaves room for two more lines.
    float y = p.y + 92;
    for (const char* line : lines) {
        if (line[0]) {
            DrawTextEx(smallFont, line, {p.x + 40, y}, 20, textSpacing, {225, 230, 240, 255});
            y += 34;
        } else {
            y += 18;
        }
    }
    if (button({p.x + p.width / 2 - 110, p.y + p.height - 76, 220, 56}, "Понятно", false) ||
        keyPressed(KEY_ESCAPE) || keyPressed(KEY_ENTER))
        return MainMenu;
    return HowToPlay;
}

int lanMenuScreen() {
    float W = screenW(), H = screenH();
    drawMenuBackdrop();
    DrawRectangle(0, 0, (int)W, (int)H, {0, 0, 0, 115});
    // The option is read once, so panel, layout, typing and drawing agree for the whole frame.
    // Switching it further down shows from the next frame.
    bool passwordRow = extras.internetRoom;
    panel(800, passwordRow ? 600 : 550, "Игра по локальной сети");
    Rectangle p = panelRect(800, 550, W, H); // the controls keep their places with the password row
    LanMenuLayout l = lanMenuLayout(W, H, passwordRow);
    float c = p.x + p.width / 2;
    drawTextCentered("До 9 игроков в одной сети Wi-Fi или по кабелю", c, p.y + 80, 24, {170, 220, 255, 255});
    drawTextCentered("Один создаёт комнату, остальные подключаются по его IP", c, p.y + 120, 21, WHITE);
    int next = LanMenu;
    if (passwordRow) {
        // The only text on this screen: typing always goes to it.
        bool ctrl = ctrlDown();
        if (ctrl && keyPressed(KEY_V)) pastePassword(roomPassword, clipboardText().c_str());
        typePasswordChars(roomPassword, ctrl);
        if (keyPressedOrRepeated(KEY_BACKSPACE)) erasePasswordChar(roomPassword);
    }
    if (button(l.create, "Создать комнату", true)) {
        // A password typed earlier stays in roomPassword when the internet option is off, but the
        // room is then created without one. If createRoom fails, the player stays on this screen.
        if (createRoom(lanPort, passwordRow ? roomPassword : std::string())) next = RoomLobby;
    }
    if (button(l.connect, "Подключиться", false)) {
        statusMessage.clear();
        // The connect screen starts with the address kept in the profile and with no password or
        // message left from an earlier attempt.
        addressField = profile.ip;
        forgetConnectPassword();
        next = Connect;
    }
    if (button(l.back, "Назад", false) || keyPressed(KEY_ESCAPE)) next = MainMenu;
    // The band under the buttons: the internet option, then the status.
    if (toggleRow(l.internet, "Открыть для интернета", &extras.internetRoom)) saveExtras();
    // Tests the copy taken at the top, not extras.internetRoom, which the switch above may just
    // have changed; the layout in l was made for the copy.
    if (passwordRow) {
        Rectangle box = l.password;
        drawText("Пароль", l.internet.x + 18, box.y + 10, 24, {220, 225, 235, 255});
        DrawRectangleRounded(box, 0.15f, 6, {24, 30, 44, 255});
        DrawRectangleRoundedLinesEx(box, 0.15f, 6, 2, {100, 190, 255, 255});
        if (roomPassword.empty()) {
            drawText("нет — входят все", box.x + 14, box.y + 12, 22, {140, 150, 170, 255});
        } else {
            // Only the masked text is drawn. If it is too long, its end stays visible, so new
            // characters still show; the 28 px are the 14 px margins on both sides.
            std::string stars = maskedPassword(roomPassword);
            drawText(visibleAddressTail(stars, box.width - 28, measureText, 26).c_str(), box.x + 14,
                     box.y + 13, 26, WHITE);
        }
    }
    drawStatusMessage(statusMessage, l.statusY);
    return next;
}
