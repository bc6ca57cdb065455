// Logic behind the room lobby and the connect screen: the one-line text
// preview, and editing, showing and using the typed host address.
#include <string>

#include "base/input.h"
#include "base/utf8.h"
#include "net/session.h"
#include "raylib.h"
#include "texts/texts.h"

std::string roomPreviewText() {
    // NOTE: roomText has nothing for RandomText, so it shows the notice too.
    std::string text =
        roomText(lan.textChoice, lan.language, lan.taleIndex, lan.taleLengthIndex, lan.customText);
    return text.empty() ? std::string(randomPreviewText) : text;
}

void pasteAddress(const char* clipboard) {
    if (!clipboard) return;
    std::string text(clipboard);
    if (text.size() > addressFieldLimit) text.resize(addressFieldLimit);
    addressField = text;
}

void typeAddressChars(bool ctrlDown) {
    for (int c = nextTypedChar(); c > 0; c = nextTypedChar()) {
        if (!ctrlDown && c >= 33 && c <= 126 && addressField.size() < addressFieldLimit)
            addressField += (char)c;
    }
}

void eraseAddressChar() {
    if (!addressField.empty()) addressField.pop_back();
}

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
    if (address.result != AddressOk) {
        statusMessage = missingAddressMessage;
        return;
    }
    joinRoom(address.host, address.port);
}
