// Game shell records and the start-up pieces that need no window.
#include "app/app.h"

#include <algorithm>
#include <cmath>

#include "base/input.h"
#include "base/sound.h"
#include "base/utf8.h"
#include "net/portmap.h"
#include "net/session.h"
#include "net/sockets.h"
#include "race/ghost.h"
#include "world/track.h"

ShellState shell;

void switchScreen(int next) {
    int from = shell.currentScreen;
    if (next == Settings && from != Settings) shell.settingsReturnScreen = from;
    if (from == RaceScreen && next == MainMenu) leaveRoom();
    shell.currentScreen = next;
}

void followSessionScreen() {
    if (lan.requestedScreen == noScreenRequest) return;
    int next = lan.requestedScreen;
    lan.requestedScreen = noScreenRequest;
    switchScreen(next);
}

void followRoomPortMapping() {
    int wanted = lan.lanRole == RoomHost && extras.internetRoom ? hostPort() : 0;
    if (wanted == shell.mappedRoomPort) return;
    shell.mappedRoomPort = wanted;
    if (wanted != 0)
        startPortMapping(wanted);
    else
        endPortMapping();
}

bool screenReadsText(int screen) {
    return screen == NameEntry || screen == RaceScreen || screen == Connect || screen == TextChoiceDialog;
}

int editName(std::string& name) {
    int appended = 0;
    for (int c = nextTypedChar(); c > 0; c = nextTypedChar()) {
        if (c < 32) continue;
        // At most 16 characters: one more is taken while 15 or fewer are held.
        if (leadByteCount(name) > 15) continue;
        name += codepointsToUtf8({c});
        appended++;
        playKeyClick();
    }
    if (keyPressedOrRepeated(KEY_BACKSPACE) && !name.empty()) {
        dropLastCharacter(name);
    }
    return appended;
}

const char* const cameraLabels[cameraModeCount] = {"Сзади", "Сверху", "С капота"};

int volumePercent(float volume) {
    return (int)std::lround(volume * 100.0f);
}

Color avatarLight(Color c) {
    auto up = [](unsigned char v) { return (unsigned char)(v + 48 > 255 ? 255 : v + 48); };
    return {up(c.r), up(c.g), up(c.b), 255};
}

Color avatarDark(Color c) {
    return {(unsigned char)(c.r * 0.55f), (unsigned char)(c.g * 0.55f), (unsigned char)(c.b * 0.55f), 255};
}

std::string mainMenuMapLine() {
    return std::string("Карта: ") + mapCatalogue[std::clamp(currentMap, 0, mapCount - 1)].name;
}

std::string bestSpeedText(int best) {
    return best > 0 ? TextFormat("%d зн/мин", best) : "—";
}

Color historyAccuracyColor(int accuracy) {
    return accuracy > 96 ? Color{150, 255, 160, 255} : Color{255, 210, 150, 255};
}
