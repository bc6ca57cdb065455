// LAN room session.
#include "net/session.h"

std::string statusMessage;
std::string addressField;

// There is no room to poll until one is created or joined.
void lanUpdate(float dt) {}

void leaveRoom() {}

bool createRoom() {
    statusMessage = "Игра по сети пока недоступна в этой версии";
    return false;
}
