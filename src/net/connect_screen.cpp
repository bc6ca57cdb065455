// Connect screen: the host's address typed or pasted, the racer or
// observer choice, and the connection attempt.
#include "app/app.h"
#include "app/input.h"
#include "net/session.h"
#include "raylib.h"
#include "ui/ui.h"
#include "world/world.h"

static float measureUi(const char* text, float size) {
    return measureText(text, size);
}

void connectScreen() {
    drawMenuBackdrop();
    DrawRectangle(0, 0, GetScreenWidth(), GetScreenHeight(), {0, 0, 0, 115});
    Rectangle p = panel(800, 520, "Подключение к комнате");
    float px = p.x, py = p.y, pw = p.width;
    bool connecting = lan.lanRole == RoomClient;

    drawText("IP-адрес создателя комнаты", px + 50, py + 90, 26, WHITE);

    if (connecting) {
        drainTypedChars();
    } else {
        bool ctrl = ctrlDown();
        if (ctrl && keyPressed(KEY_V)) pasteAddress(GetClipboardText());
        typeAddressChars(ctrl);
        if (keyPressedOrRepeated(KEY_BACKSPACE)) eraseAddressChar();
    }

    Rectangle field = {px + 50, py + 135, pw - 100, 64};
    DrawRectangleRounded(field, 0.15f, 6, {24, 30, 44, 255});
    DrawRectangleRoundedLinesEx(field, 0.15f, 6, 2, {100, 190, 255, 255});
    if (addressField.empty()) {
        drawText("Например 192.168.1.15", px + 66, py + 149, 29, {140, 150, 170, 255});
    } else {
        drawText(visibleAddressTail(addressField, pw - 132, measureUi, 29).c_str(), px + 66, py + 149, 29,
                 WHITE);
    }
    drawText("Ctrl+V — вставить адрес. Порт по умолчанию: 7778", px + 50, py + 218, 20, {170, 185, 205, 255});

    if (connecting) {
        drawTextCentered("Подключаемся…", px + pw / 2, py + 275, 28, {150, 225, 255, 255});
    } else {
        const char* role = lan.requestedRole == 1 ? "Роль: наблюдатель (нажмите, чтобы сменить)"
                                                  : "Роль: гонщик (нажмите, чтобы сменить)";
        if (button({px + 50, py + 260, pw - 100, 44}, role, false)) lan.requestedRole = 1 - lan.requestedRole;
        if (button({px + pw - 340, py + 330, 290, 58}, "Подключиться", true) || keyPressed(KEY_ENTER))
            connectAction();
    }

    if (button({px + 50, py + 330, 230, 58}, connecting ? "Отмена" : "Назад", false) ||
        keyPressed(KEY_ESCAPE)) {
        leaveRoom();
        statusMessage.clear();
        currentScreen = LanMenu;
        return;
    }
    drawStatusMessage(statusMessage, py + 380);
}
