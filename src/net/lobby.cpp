// Logic behind the room lobby and the connect screen: the one-line text
// preview, editing, showing and using the typed host address, and the
// password fields of the connect screen and the LAN menu.
#include <algorithm>
#include <cstring>
#include <string>

#include "base/input.h"
#include "base/utf8.h"
#include "net/discovery.h"
#include "net/session.h"
#include "raylib.h"
#include "texts/texts.h"
#include "ui/ui.h"

std::string roomPreviewText() {
    // NOTE: roomText has nothing for RandomText, so it shows the notice too.
    std::string text =
        roomText(lan.textChoice, lan.language, lan.taleIndex, lan.taleLengthIndex, lan.customText);
    return text.empty() ? std::string(randomPreviewText) : text;
}

bool inServerRoom() {
    // A client recognises a server room by its empty first racer slot.
    return lan.lanRole == RoomClient && !lan.racerSlots[0].occupied;
}

int roomRacerCapacity() {
    // The first slot stays empty in a server room, so it is not counted as a place.
    return inServerRoom() ? roomRacerSlots - 1 : roomRacerSlots;
}

std::string serverRoomHint() {
    // The countdown comes first, so observers see it too; their own hint shows only when no start
    // is pending.
    if (lan.leadInSeconds > 0) return "Гонка начнётся через " + std::to_string(lan.leadInSeconds) + " с";
    if (lan.localNumber >= firstObserverNumber) return observerLobbyHint;
    return serverRoomWaiting;
}

void pasteAddress(const char* clipboard) {
    if (!clipboard) return;
    std::string text(clipboard);
    // A paste replaces the whole field and keeps at most addressFieldLimit bytes. Nothing else is
    // filtered here; connectAction judges the text when it parses it.
    if (text.size() > addressFieldLimit) text.resize(addressFieldLimit);
    addressField = text;
}

void typeAddressChars(bool ctrlDown) {
    // The loop empties the queue even when Ctrl is held or the field is full, so refused
    // characters do not turn up later.
    for (int c = nextTypedChar(); c > 0; c = nextTypedChar()) {
        // Codes 33 to 126 are printable ASCII without the space, so each accepted character is
        // exactly one byte.
        if (!ctrlDown && c >= 33 && c <= 126 && addressField.size() < addressFieldLimit)
            addressField += (char)c;
    }
}

void eraseAddressChar() {
    if (!addressField.empty()) addressField.pop_back();
}

void pastePassword(std::string& field, const char* clipboard) {
    if (!clipboard) return;
    std::size_t line = std::strcspn(clipboard, "\r\n"); // the first line only
    // Up to 4 bytes past the limit are copied, the longest UTF-8 sequence, so cutUtf8 can see a
    // character that crosses the limit and drop it whole.
    std::string text =
        cutUtf8(std::string(clipboard, std::min(line, roomPasswordLimit + 4)), roomPasswordLimit);
    // The old password is wiped before the assignment, which may move the string to other memory,
    // and the temporary copy is wiped after it.
    wipePassword(field);
    field = text;
    wipePassword(text);
}

void typePasswordChars(std::string& field, bool ctrlDown) {
    for (int c = nextTypedChar(); c > 0; c = nextTypedChar()) {
        if (ctrlDown || c < 32 || c == 127) continue;
        std::string bytes;
        appendUtf8(bytes, c);
        // The limit counts bytes, but a character goes in whole or not at all: a two-byte Cyrillic
        // letter is refused when one byte is left.
        if (field.size() + bytes.size() <= roomPasswordLimit) field += bytes;
    }
}

void erasePasswordChar(std::string& field) {
    dropLastCharacter(field);
}

// Besides wiping the text it resets both flags, so the password row disappears and the keys go
// back to the address field.
void forgetConnectPassword() {
    wipePassword(passwordField);
    passwordAsked = false;
    passwordFocused = false;
}

std::string maskedPassword(const std::string& password) {
    // One star per character, not per byte: three Cyrillic letters take 6 bytes and show 3 stars.
    return std::string(countDecodedCodepoints(password), '*');
}

// Cuts from the front, so the end of the field, where typing and erasing happen, stays in view.
// The result is empty when not even the last byte fits.
std::string visibleAddressTail(const std::string& field, float maxWidth, MeasureFn measure, float size) {
    std::string shown = field;
    while (!shown.empty() && measure(shown.c_str(), size) > maxWidth) shown.erase(0, 1);
    return shown;
}

void connectAction() {
    ServerAddress address = parseServerAddress(addressField);
    if (address.result == AddressBadPort) {
        statusMessage = badPortMessage;
        return;
    }
    if (address.result == AddressInvalid) {
        statusMessage = badAddressText;
        return;
    }
    // Catches every result other than success that is not handled above, so joinRoom is reached
    // only with AddressOk.
    if (address.result != AddressOk) {
        statusMessage = missingAddressMessage;
        return;
    }
    joinRoom(address.host, address.port);
}

void chooseFoundRoom(int index) {
    if (index < 0 || index >= (int)discovery.rooms.size()) return;
    const FoundRoom& found = discovery.rooms[(std::size_t)index];
    // The choice goes through the address field, so the player sees it and it takes the same
    // parsing path as a typed address.
    addressField = foundRoomAddress(found.address, found.room.port);
    connectAction();
}

float connectPanelHeight(bool passwordRow) {
    // The extra 12 pixels match the list of rooms, which connectLayout puts at 420 instead of 408
    // with the password row; its bottom stays 8 pixels above the panel's edge either way.
    return passwordRow ? 520 + connectPasswordRowHeight + 12 : 520;
}

ConnectLayout connectLayout(float screenWidth, float screenHeight, bool passwordRow) {
    ConnectLayout l;
    float extra = passwordRow ? connectPasswordRowHeight : 0;
    Rectangle p = panelRect(800, connectPanelHeight(passwordRow), screenWidth, screenHeight);
    float px = p.x, py = p.y, pw = p.width;
    l.panel = p;
    l.field = {px + 50, py + 135, pw - 100, 64};
    l.password = passwordRow ? Rectangle{px + 310, py + 250, pw - 360, 50} : Rectangle{0, 0, 0, 0};
    // Everything under the password row is placed from y, which moves down by the row's height;
    // the address box and the password box are placed from py and stay put.
    float y = py + extra;
    l.role = {px + 50, y + 260, pw - 100, 44};
    l.connect = {px + pw - 340, y + 330, 290, 58};
    l.back = {px + 50, y + 330, 230, 58};
    // NOTE: with the password row the status line goes under the buttons,
    // where a refusal of a whole line has room; the rooms heard follow it.
    l.statusY = passwordRow ? y + 396 : y + 380;
    l.rooms = {px + 50, passwordRow ? y + 420 : y + 408, 700, 104};
    return l;
}

Rectangle foundRoomRowRect(const ConnectLayout& layout, int row) {
    // The heading takes the first 26 pixels. Three rows of 24 make 72, the height of the scroll
    // bar, and the width of 686 ends 6 pixels before it. The row counts from the first visible
    // one, not from the start of the list.
    return {layout.rooms.x, layout.rooms.y + 26 + 24.0f * (float)row, 686, 24};
}

LobbyLayout lobbyLayout(float screenWidth, float screenHeight) {
    LobbyLayout l;
    Rectangle p = panelRect(950, 640, screenWidth, screenHeight);
    float px = p.x, py = p.y, pw = p.width, ph = p.height;
    float x = px + 30, cw = pw - 60, ry = py + 120;
    l.panel = p;
    l.left = x;
    l.width = cw;
    // The button ends at px + pw - 30, the same right edge as the content column.
    l.copy = {x - 30 + pw - 190, py + 58, 160, 38};
    l.internetLine = {x, py + 91, cw, 28};
    l.mode = {x, ry, 0.48f * cw, 46};
    // The map button starts at 0.51 and the mode button ends at 0.48, which leaves a gap of 3% of
    // the width, about 27 pixels of 890; the map then ends exactly at the right edge.
    l.map = {x + 0.51f * cw, ry, 0.49f * cw, 46};
    l.language = {x, ry + 55, 285, 38};
    l.text = {x + 300, ry + 55, cw - 300, 38};
    float by = py + ph - 68;
    l.leave = {x, by, 230, 48};
    l.primary = {x + cw - 280, by, 280, 48};
    // Shares its row and right edge with primary and overlaps it, so the two are alternatives, not
    // neighbours.
    l.backToRace = {x + cw - 250, by, 250, 48};
    // The hint and status lines are measured from the bottom: at a height of 640 the status is at
    // 497, the hint at 528 and the buttons at 572.
    l.hintY = py + ph - 112;
    l.statusY = py + ph - 143;
    return l;
}
