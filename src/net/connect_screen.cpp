// Connect screen: the host's address typed or pasted, the racer or
// observer choice, and the connection attempt.
#include <algorithm>
#include <string>

#include "base/clock.h"
#include "base/input.h"
#include "base/screens.h"
#include "net/discovery.h"
#include "net/session.h"
#include "race/race.h"
#include "raylib.h"
#include "ui/ui.h"
#include "world/world.h"

static float measureUi(const char* text, float size) {
    return measureText(text, size);
}

// The rooms heard on the LAN in the free band under the status line: a
// heading, three rows, the wheel for the rest. Nothing at all while the
// listening socket is closed, so the screen is then as it always was.
static void foundRoomsView(const ConnectLayout& l, bool clickable) {
    if (!discovery.listening) return;
    Rectangle band = l.rooms;
    float x = band.x, y = band.y;
    const Color dim = {170, 185, 205, 255};
    drawText("Комнаты в сети", x, y, 20, {150, 225, 255, 255});
    int count = (int)discovery.rooms.size();
    if (count == 0) {
        drawText("Ищем комнаты…", x, y + 28, 18, dim);
        return;
    }
    // The wheel counts only over the band, and the result is already clamped to the current number
    // of rooms.
    if (mouseOver(band)) discovery.firstRow = scrolledFirstRow(discovery.firstRow, mouseWheelMove(), count);
    // firstRow is a valid start here because receiveAnnouncements clamps it again whenever it has
    // expired rooms.
    int last = std::min(count, discovery.firstRow + foundRoomRows);
    for (int i = discovery.firstRow; i < last; i++) {
        const FoundRoom& found = discovery.rooms[(std::size_t)i];
        const RoomAnnouncement& room = found.room;
        Rectangle row = foundRoomRowRect(l, i - discovery.firstRow);
        bool hovered = false;
        // While a connection attempt runs, buttonBehaviour is not called at all, so hovered stays
        // false and the row neither lights up nor reacts.
        bool chosen = clickable && buttonBehaviour(row, &hovered);
        if (hovered && clickable) DrawRectangleRec(row, {40, 48, 66, 255});
        float ty = row.y + 3;
        // The name comes from another machine, so it is cleaned before drawing. It starts at x + 6
        // and may take 134 pixels, which ends it at x + 140, before the address column at x + 154.
        drawText(fitPreviewLine(cleanPlayerName(room.name), 134, measureUi, 18).c_str(), x + 6, ty, 18,
                 WHITE);
        std::string address = foundRoomAddress(found.address, room.port);
        drawText(fitPreviewLine(address, 196, measureUi, 18).c_str(), x + 154, ty, 18, dim);
        std::string racers =
            "гонщики " + std::to_string(room.racers) + "/" + std::to_string(room.racerCapacity);
        std::string observers =
            "зрители " + std::to_string(room.observers) + "/" + std::to_string(room.observerCapacity);
        drawText(racers.c_str(), x + 360, ty, 18, WHITE);
        drawText(observers.c_str(), x + 474, ty, 18, WHITE);
        if (room.raceRunning) drawText("идёт гонка", x + 584, ty, 18, {255, 200, 110, 255});
        // Choosing a row starts a connection attempt, so the function leaves at once and no longer
        // uses found and room, which refer into discovery.rooms.
        if (chosen) {
            chooseFoundRoom(i);
            return;
        }
    }
    // The test also keeps the divisor below above zero. With 6 rooms the thumb is 72 * 3 / 6 = 36
    // pixels high, and firstRow 3 moves it down by the remaining 36, to the end of the bar.
    if (count > foundRoomRows) {
        float bar = 72, thumb = bar * foundRoomRows / (float)count;
        float top = y + 26 + (bar - thumb) * discovery.firstRow / (float)(count - foundRoomRows);
        DrawRectangleRec({x + 692, y + 26, 4, bar}, {50, 58, 78, 255});
        DrawRectangleRec({x + 692, top, 4, thumb}, {100, 190, 255, 255});
    }
}

// Handles input and draws in the same pass, once per frame, and returns the screen to show next:
// Connect to stay, LanMenu after leaving.
int connectScreen() {
    drawMenuBackdrop();
    DrawRectangle(0, 0, GetScreenWidth(), GetScreenHeight(), {0, 0, 0, 115});
    // Read once, so the panel, the layout and the input handling agree on the password row for the
    // whole frame even if the flag changes during it.
    bool passwordRow = passwordAsked;
    Rectangle p = panel(800, connectPanelHeight(passwordRow), "Подключение к комнате");
    // connectLayout works out the panel rectangle again for itself; its width of 800 and its
    // height must stay equal to those passed to panel, or the boxes shift against the background.
    ConnectLayout l = connectLayout((float)GetScreenWidth(), (float)GetScreenHeight(), passwordRow);
    float px = p.x, py = p.y, pw = p.width;
    bool connecting = lan.lanRole == RoomClient;

    drawText("IP-адрес создателя комнаты", px + 50, py + 90, 26, WHITE);

    if (connecting) {
        // Characters typed during an attempt are taken and dropped, so they do not land in a
        // field.
        drainTypedChars();
    } else {
        // Focus moves only on a click inside one of the two boxes; a click elsewhere leaves it
        // where it was.
        if (passwordRow && mouseButtonPressed(MOUSE_BUTTON_LEFT)) {
            if (mouseOver(l.field)) passwordFocused = false;
            if (mouseOver(l.password)) passwordFocused = true;
        }
        bool ctrl = ctrlDown();
        if (passwordRow && passwordFocused) {
            // A paste replaces the field. The typing call after it gets ctrl as well, so
            // characters that arrive with the shortcut are discarded instead of appended.
            if (ctrl && keyPressed(KEY_V)) pastePassword(passwordField, clipboardText().c_str());
            typePasswordChars(passwordField, ctrl);
            if (keyPressedOrRepeated(KEY_BACKSPACE)) erasePasswordChar(passwordField);
        } else {
            if (ctrl && keyPressed(KEY_V)) pasteAddress(clipboardText().c_str());
            typeAddressChars(ctrl);
            if (keyPressedOrRepeated(KEY_BACKSPACE)) eraseAddressChar();
        }
    }

    Rectangle field = l.field;
    DrawRectangleRounded(field, 0.15f, 6, {24, 30, 44, 255});
    const Color focused = {100, 190, 255, 255}, unfocused = {70, 90, 120, 255};
    // Without the password row the address box is drawn focused whatever passwordFocused says,
    // matching where the keys go above.
    DrawRectangleRoundedLinesEx(field, 0.15f, 6, 2, passwordRow && passwordFocused ? unfocused : focused);
    if (addressField.empty()) {
        drawText("Например 192.168.1.15", px + 66, py + 149, 29, {140, 150, 170, 255});
    } else {
        // The text starts 16 pixels inside the box, and pw - 132 leaves the same 16 on the right:
        // the box is pw - 100 wide.
        drawText(visibleAddressTail(addressField, pw - 132, measureUi, 29).c_str(), px + 66, py + 149, 29,
                 WHITE);
    }
    drawText("Ctrl+V — вставить адрес. Порт по умолчанию: 7778", px + 50, py + 218, 20, {170, 185, 205, 255});
    if (passwordRow) {
        Rectangle box = l.password;
        drawText(passwordRoomTitle, px + 50, box.y + 12, 24, {255, 215, 120, 255});
        DrawRectangleRounded(box, 0.15f, 6, {24, 30, 44, 255});
        DrawRectangleRoundedLinesEx(box, 0.15f, 6, 2, passwordFocused ? focused : unfocused);
        if (passwordField.empty()) {
            drawText("Пароль", box.x + 16, box.y + 11, 26, {140, 150, 170, 255});
        } else {
            // The width is measured on the stars, not on the password, so the visible tail matches
            // what is drawn.
            std::string stars = maskedPassword(passwordField);
            drawText(visibleAddressTail(stars, box.width - 32, measureUi, 26).c_str(), box.x + 16, box.y + 13,
                     26, WHITE);
        }
    }

    if (connecting) {
        const char* what = lan.answerSent ? "Проверяем пароль…" : "Подключаемся…";
        drawTextCentered(what, px + pw / 2, l.role.y + 15, 28, {150, 225, 255, 255});
    } else {
        const char* role = lan.requestedRole == 1 ? "Роль: наблюдатель (нажмите, чтобы сменить)"
                                                  : "Роль: гонщик (нажмите, чтобы сменить)";
        // The role is 0 or 1, so subtracting it from 1 switches between racer and observer.
        if (button(l.role, role, false)) lan.requestedRole = 1 - lan.requestedRole;
        // Enter is tested only in this branch, so it cannot start a second attempt while one is
        // running.
        if (button(l.connect, "Подключиться", true) || keyPressed(KEY_ENTER)) connectAction();
    }

    // Stays available during an attempt, where it serves as cancel. The early return skips the
    // status line and the room list for this frame.
    if (button(l.back, connecting ? "Отмена" : "Назад", false) || keyPressed(KEY_ESCAPE)) {
        leaveRoom();
        statusMessage.clear();
        forgetConnectPassword();
        return LanMenu;
    }
    drawStatusMessage(statusMessage, l.statusY);
    // The list stays visible while connecting, but its rows cannot be chosen.
    foundRoomsView(l, !connecting);
    return Connect;
}
