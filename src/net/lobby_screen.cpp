// Room lobby screen: how to reach the room, its settings and text, the
// members with their ready states, and the controls of host, guest racer
// and observer.
#include <cstdio>
#include <string>

#include "base/clock.h"
#include "base/input.h"
#include "base/screens.h"
#include "net/addresses.h"
#include "net/portmap.h"
#include "net/session.h"
#include "net/text_choice.h"
#include "race/race.h"
#include "raylib.h"
#include "texts/texts.h"
#include "ui/ui.h"
#include "world/track.h"

// Draws the room lobby and handles its input in one pass: the buttons and selectors act in the
// same call that draws them. roomLobbyScreen takes the rectangles from lobbyLayout, passes them to
// the helpers and returns the screen for the next frame, which stays RoomLobby unless a button
// changes it. All parts read the shared lan state; the host's selectors also write to it and then
// call roomSettingsChanged. The small measuring functions adapt measureText to the callbacks that
// fitPreviewLine and fitAddressLine take.
static float measureUi(const char* text, float size) {
    return measureText(text, size);
}

// The size 17 must equal the one drawAddressBlock draws the other addresses with, or the line
// would be fitted to the wrong width.
static float measureAddressLine(const std::string& text) {
    return measureText(text.c_str(), 17);
}

// The host's addresses with the copy button.
static void drawAddressBlock(const LobbyLayout& l) {
    float x = l.left, y = l.panel.y, w = l.panel.width;
    // Refreshed before the first read, so the main address, its copy button and the line of other
    // addresses use the same list.
    refreshLocalAddresses(appClock);
    std::string primary = primaryAddressText(localAddresses.list, shownHostPort());
    drawText(("Адрес для друзей: " + primary).c_str(), x, y + 65, 23, {150, 225, 255, 255});
    if (button(l.copy, "Скопировать", false)) putOnClipboard(primary);
    // With the internet option on, the second line starts with the outside
    // address and its own copy button, or with why there is none; the other
    // LAN addresses take the rest of the line.
    const Rectangle& line = l.internetLine;
    // Where the other addresses start when there is no internet text: at the left edge of the
    // block.
    float othersX = x, othersY = line.y + 3;
    PortMapLine internet = portMappingLine(shownPortMapping());
    if (!internet.text.empty()) {
        Color color = internet.failed ? Color{255, 200, 140, 255} : Color{150, 225, 255, 255};
        drawText(internet.text.c_str(), line.x, line.y + 2, 19, color);
        // A text 300 wide puts the copy button 316 right of line.x; with the button drawn, the
        // other addresses start another 156 further on.
        othersX = line.x + measureText(internet.text.c_str(), 19) + 16;
        othersY = line.y + 4;
        if (!internet.copyText.empty()) {
            if (button({othersX, line.y, 136, line.height}, "Скопировать", false))
                putOnClipboard(internet.copyText);
            othersX += 136 + 20;
        }
    }
    std::string others = otherAddressesLine(localAddresses.list);
    // The width left after what is already on the line, less 60 kept free. With w = 950 and a
    // start 300 right of x this gives 590; under 120 the addresses are left out.
    float room = w - 60 - (othersX - x);
    if (!others.empty() && room >= 120) {
        drawText(fitAddressLine(others, room, measureAddressLine).c_str(), othersX, othersY, 17,
                 {160, 170, 185, 255});
    }
}

// The host's selectors; returns the screen of the next frame (the text
// dialog once "Выбрать текст" is pressed).
static int drawHostSettings(const LobbyLayout& l) {
    // A result of 0 means no step was taken, so roomSettingsChanged runs only on a real change and
    // not every frame.
    int s = selectorRow(l.mode, "Режим", raceModeLabels[lan.mode]);
    if (s != 0) {
        lan.mode = stepWrapped(lan.mode, s, lanModeCount);
        roomSettingsChanged();
    }
    s = selectorRow(l.map, "Карта", mapCatalogue[lan.map].name);
    if (s != 0) {
        lan.map = stepWrapped(lan.map, s, mapCount);
        roomSettingsChanged();
    }
    // The label names the language in force, not the one a press switches to.
    if (button(l.language, lan.language == English ? "Язык: английский" : "Язык: русский", false)) {
        lan.language = lan.language == English ? Russian : English;
        // A text picked under the old language is not carried over to the new one.
        lan.textChoice = RandomText;
        roomSettingsChanged();
    }
    std::string label = "Выбрать текст: " + roomTextLabel();
    if (button(l.text, label.c_str(), false)) return openTextChoiceDialog();
    return RoomLobby;
}

// The read-only counterpart of drawHostSettings, for guests and for a host whose race is running.
static void drawSettingsSummary(float x, float ry, float py) {
    std::string line = std::string(raceModeLabels[lan.mode]) + "  •  " + mapCatalogue[lan.map].name +
                       "  •  " + (lan.language == English ? "Английский" : "Русский");
    drawText(line.c_str(), x, ry + 12, 24, WHITE);
    drawText(("Текст: " + roomTextLabel()).c_str(), x, py + 185, 21, {190, 225, 250, 255});
}

// Racers take the left 0.64 of the width and observers the right 0.32. With cw = 900 the racer
// rows are 576 wide and the observers start at 612.
static void drawMembers(float x, float py, float cw) {
    char counter[64];
    std::snprintf(counter, sizeof counter, "Гонщики: %d / %d", connectedRacerCount(), roomRacerCapacity());
    drawText(counter, x, py + 253, 22, {180, 200, 225, 255});
    std::snprintf(counter, sizeof counter, "Наблюдатели: %d / 8", observerCount());
    drawText(counter, x + 0.68f * cw, py + 253, 22, {180, 200, 225, 255});

    int k = 0;
    // i is the slot and k the row, so empty slots leave no gap: slots 0 and 3 land at py + 285 and
    // py + 309, while the second still gets the colour of slot 3.
    for (int i = 0; i < roomRacerSlots; i++) {
        const RoomMember& s = lan.racerSlots[i];
        if (!s.occupied) continue;
        float yk = py + 285 + 24.0f * (float)k++;
        bool own = i == lan.localNumber;
        DrawRectangleRounded({x, yk, 0.64f * cw, 22}, 0.2f, 4,
                             own ? Color{38, 58, 82, 255} : Color{26, 34, 48, 255});
        DrawCircle((int)(x + 14), (int)(yk + 11), 7, carPalette[i]);
        drawText((own ? s.name + " (вы)" : s.name).c_str(), x + 30, yk, 18, WHITE);
        // Slot 0 is labelled as the host whatever its ready flag; the connection test comes after,
        // so it overrides either label.
        const char* status = i == 0 ? "Админ" : s.ready ? "Готов" : "Не готов";
        if (!s.connected) status = "Вышел";
        drawTextRight(status, x + 0.64f * cw - 10, yk, 18,
                      s.ready ? Color{150, 245, 170, 255} : Color{210, 210, 220, 255});
    }
    k = 0;
    for (int j = 0; j < roomObserverSlots; j++) {
        const RoomMember& s = lan.observerSlots[j];
        if (!s.occupied) continue;
        float yk = py + 285 + 24.0f * (float)k++;
        float ox = x + 0.68f * cw;
        DrawRectangleRounded({ox, yk, 0.32f * cw, 22}, 0.2f, 4, {26, 34, 48, 255});
        // Observers are numbered from firstObserverNumber on, so the slot index alone would not
        // match localNumber.
        bool own = firstObserverNumber + j == lan.localNumber;
        drawText((own ? s.name + " (вы)" : s.name).c_str(), ox + 8, yk, 18, {185, 215, 245, 255});
    }
}

int roomLobbyScreen() {
    DrawRectangle(0, 0, GetScreenWidth(), GetScreenHeight(), {16, 22, 34, 255});
    bool host = lan.lanRole == RoomHost;
    bool server = inServerRoom();
    Rectangle p = panel(950, 640,
                        host     ? "Ваша комната"
                        : server ? serverRoomTitle
                                 : "Комната локальной сети");
    LobbyLayout l = lobbyLayout((float)GetScreenWidth(), (float)GetScreenHeight());
    float px = p.x, py = p.y, pw = p.width;
    float x = l.left, cw = l.width;

    if (host) {
        drawAddressBlock(l);
    } else {
        drawText(("Вы подключены: " + addressField).c_str(), x, py + 67, 22, {150, 225, 255, 255});
    }

    int next = RoomLobby;
    float ry = py + 120;
    // Settings can be changed here only between races; during one the host sees the same summary
    // as the guests.
    if (host && !lan.raceRunning) {
        next = drawHostSettings(l);
    } else {
        drawSettingsSummary(x, ry, py);
    }
    drawText(fitPreviewLine(roomPreviewText(), cw - 25, measureUi, 18).c_str(), x, py + 220, 18,
             {175, 190, 210, 255});
    drawMembers(x, py, cw);

    float by = l.leave.y, ty = l.hintY;
    // Returns at once, so nothing below draws or acts on a room just left; the status message is
    // cleared so that it does not follow the player to LanMenu.
    if (button(l.leave, host ? "Закрыть комнату" : "Отключиться", false) || keyPressed(KEY_ESCAPE)) {
        leaveRoom();
        statusMessage.clear();
        return LanMenu;
    }
    // A running race comes before the roles: host and guests alike get the notice, and the way
    // back only if the race is loaded on this machine.
    if (lan.raceRunning) {
        drawTextCentered("Гонка ещё идёт", px + pw / 2, ty, 22, {255, 220, 145, 255});
        if (lan.lanRaceLoaded && button(l.backToRace, "Вернуться в гонку", true)) next = RaceScreen;
    } else if (host) {
        drawText("Гости нажимают «Готов», затем вы запускаете гонку", x, ty, 19, {175, 195, 215, 255});
        // The start button exists only while the race may start; otherwise the waiting text stands
        // in its place.
        if (canStartRoomRace()) {
            if (button(l.primary, "Начать гонку", true)) startRoomRace();
        } else {
            drawTextRight("Ожидаем готовность игроков", x + cw, by + 12, 20, {180, 190, 205, 255});
        }
    } else {
        // A client: the line above the buttons, then a guest racer's button.
        const Color hint = {175, 195, 215, 255};
        // The server cases come first, so an observer in a server room reads the server's hint
        // rather than the observer one.
        if (server && lan.leadInSeconds > 0) {
            drawText(serverRoomHint().c_str(), x, ty - 3, 22, {255, 220, 145, 255});
        } else if (server) {
            drawText(serverRoomHint().c_str(), x, ty, 19, hint);
        } else if (lan.localNumber > 8) {
            drawText(observerLobbyHint, x, ty, 19, hint);
        } else {
            drawText("Создатель выбирает настройки и запускает гонку", x, ty, 19, hint);
        }
        if (lan.localNumber <= 8) {
            // The range test runs before the array access; a number outside the guest slots, such
            // as 0, counts as not ready. The button then sends the opposite of the state shown.
            bool ready = lan.localNumber >= 1 && lan.localNumber < roomRacerSlots &&
                         lan.racerSlots[lan.localNumber].ready;
            if (button(l.primary, ready ? "Отменить готовность" : "Готов", true)) sendReady(!ready);
        }
    }
    if (!statusMessage.empty()) drawStatusMessage(statusMessage, l.statusY);
    return next;
}
