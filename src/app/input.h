// Input seam: the typed-character queue and the few keys that logic reads.
// The game backs it with raylib; tests swap in a scripted source.
#pragma once

struct InputSource {
    int (*charPressed)();         // next typed code point, 0 when the queue is empty
    bool (*keyPressed)(int key);  // key went down this frame
    bool (*keyRepeated)(int key); // key auto-repeat fired this frame
};

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern InputSource input; // raylib by default

// ---------------------------------------------------------------------------
// Functions
// ---------------------------------------------------------------------------

int nextTypedChar();
bool keyPressed(int key);
bool keyPressedOrRepeated(int key);
void drainTypedChars(); // empties the character queue
void useRaylibInput();
