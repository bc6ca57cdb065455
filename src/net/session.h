// LAN room session: the one room this instance hosts or has joined, polled
// every frame on every screen.
#pragma once

#include <string>

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern std::string statusMessage; // the message shown on the LAN screens
extern std::string addressField;  // the address text of the connect screen

// ---------------------------------------------------------------------------
// Functions
// ---------------------------------------------------------------------------

// Per-frame update of the room; may change the current screen.
void lanUpdate(float dt);

// Opens a room on this machine as its host; false with the reason in
// statusMessage when it cannot.
bool createRoom();

// Leaves any room and closes its connections.
void leaveRoom();
