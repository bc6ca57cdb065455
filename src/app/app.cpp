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
#include "race/race_view.h"
#include "ui/ui.h"
#include "world/track.h"

ShellState shell;

void switchScreen(int next) {
    int from = shell.currentScreen;
    // Without the second test, choosing Settings while already there would make the settings their
    // own return screen.
    if (next == Settings && from != Settings) shell.settingsReturnScreen = from;
    if (from == RaceScreen && next == MainMenu) leaveRoom();
    // The test on the old screen keeps the texts folder from being read again when the setup
    // screen merely chooses itself.
    if (next == RaceSetup && from != RaceSetup) openRaceSetup();
    shell.currentScreen = next;
}

void followSessionScreen() {
    if (lan.requestedScreen == noScreenRequest) return;
    int next = lan.requestedScreen;
    // Cleared before the switch, which may leave the room: a request raised during it then waits
    // for the next call and is not wiped.
    lan.requestedScreen = noScreenRequest;
    switchScreen(next);
}

// Can be called over and over, because mappedRoomPort remembers the last request and only a change
// acts. Hosting on port 40000 goes from 0 to 40000 and starts the mapping; closing the room goes
// back to 0 and ends it. A change from one port to another calls startPortMapping alone.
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
    if (screen == LanMenu) return extras.internetRoom; // its password field
    return screen == NameEntry || screen == RaceScreen || screen == Connect || screen == TextChoiceDialog;
}

int editName(std::string& name) {
    int appended = 0;
    // Empties the whole queue even when the name is full, so surplus characters are dropped now
    // and do not turn up in a later frame.
    for (int c = nextTypedChar(); c > 0; c = nextTypedChar()) {
        if (c < 32) continue;
        // At most 16 characters: one more is taken while 15 or fewer are held.
        if (leadByteCount(name) > 15) continue;
        name += codepointsToUtf8({c});
        appended++;
        playKeyClick();
    }
    // Runs after the typed characters, so a Backspace in the same frame removes the newest one.
    // The returned count does not go down for it.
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
    // The sum is made as an int, so it cannot wrap before the test: 220 + 48 = 268 becomes 255.
    auto up = [](unsigned char v) { return (unsigned char)(v + 48 > 255 ? 255 : v + 48); };
    return {up(c.r), up(c.g), up(c.b), 255};
}

Color avatarDark(Color c) {
    // The casts cut the fraction: 255 x 0.55 = 140.25 gives 140.
    return {(unsigned char)(c.r * 0.55f), (unsigned char)(c.g * 0.55f), (unsigned char)(c.b * 0.55f), 255};
}

std::string mainMenuMapLine() {
    return std::string("Карта: ") + mapCatalogue[std::clamp(currentMap, 0, mapCount - 1)].name;
}

std::string bestSpeedText(int best) {
    // TextFormat returns a buffer that raylib reuses; returning a std::string copies the text out
    // of it.
    return best > 0 ? TextFormat("%d зн/мин", best) : "—";
}

Color historyAccuracyColor(int accuracy) {
    return accuracy > 96 ? Color{150, 255, 160, 255} : Color{255, 210, 150, 255};
}

MainMenuLayout mainMenuLayout(float screenWidth, float screenHeight) {
    MainMenuLayout l;
    float bx = std::max(0.08f * screenWidth, 40.0f);
    float top = 0.31f * screenHeight;
    float cx = screenWidth - 400 - std::max(0.04f * screenWidth, 24.0f);
    float cy = top;
    // A pitch of 66 with a height of 62 leaves 4 between buttons. In a 720 high window they start
    // at 223.2 and the sixth ends at 615.2.
    for (int k = 0; k < mainMenuButtonCount; k++) l.buttons[k] = {bx, top + 66.0f * k, 340, 62};
    l.profileCard = {cx, cy, 400, 236};
    l.challenge = {cx, cy + 246, 236, 40};
    l.rename = {cx + 250, cy + 246, 150, 40};
    // NOTE: the logo card gives way to the bottom edge in a short window.
    float y0 = cy + 298;
    // The card ends at least 58 above the window's bottom, clear of the map line. At a height of
    // 720 the room is 140.8, so it gets its full 112; at 640 it shrinks to 85.6.
    l.logoCard = {cx, y0, 400, std::min(screenHeight - cy - 356, 112.0f)};
    l.mapLine = {bx, screenHeight - 34};
    return l;
}

SettingsLayout settingsLayout(float screenWidth, float screenHeight) {
    SettingsLayout l;
    Rectangle p = panelRect(700, 560, screenWidth, screenHeight);
    l.panel = p;
    float x = p.x + 40, rw = p.width - 80, y1 = p.y + 90;
    // Fills the rows from SoundRow to FpsRow. GhostRow is set apart below, yet on the same pitch:
    // 90 + 5 x 66 = 420.
    for (int i = 0; i < FpsRow + 1; i++) l.rows[i] = {x, y1 + 66.0f * i, rw, 56};
    l.rows[GhostRow] = {x, p.y + 420, rw, 56};
    // The offset of 24 centres the track of 8 in its row of 56. With rw at 620 the track is 261
    // wide and stops 80 short of the row's right edge.
    l.slider = {x + 0.45f * rw, l.rows[VolumeRow].y + 24, 0.55f * rw - 80, 8};
    l.back = {p.x + p.width / 2 - 110, p.y + p.height - 76, 220, 56};
    return l;
}

RecordsLayout recordsLayout(float screenWidth, float screenHeight) {
    Rectangle p = panelRect(980, 680, screenWidth, screenHeight);
    return {p,
            {p.x + p.width / 2 - 110, p.y + p.height - 76, 220, 56},
            {p.x + p.width - 256, p.y + p.height - 76, 220, 56},
            {p.x + 36, p.y + p.height - 76, 220, 56}};
}

LanMenuLayout lanMenuLayout(float screenWidth, float screenHeight, bool passwordRow) {
    // NOTE: the password row makes the panel 50 taller about the same
    // centre; every control stays where it was, so a click aimed at a
    // button finds it whether the internet option is on or not.
    Rectangle p = panelRect(800, 550, screenWidth, screenHeight);
    // Only the drawn panel uses this rectangle; the controls below are all measured from p.
    Rectangle shown = passwordRow ? panelRect(800, 600, screenWidth, screenHeight) : p;
    // The values follow the field order of LanMenuLayout. The internet row ends at 471; the
    // password row then takes 479 to 525 and pushes the status line from 483 down to 533.
    return {shown,
            {p.x + 150, p.y + 185, 500, 60},
            {p.x + 150, p.y + 265, 500, 60},
            {p.x + 150, p.y + 345, 500, 60},
            {p.x + 150, p.y + 415, 500, 56},
            passwordRow ? p.y + 533 : p.y + 483,
            passwordRow ? Rectangle{p.x + 330, p.y + 479, 320, 46} : Rectangle{0, 0, 0, 0}};
}
