// Input seam backed by raylib's keyboard queue.
#include "app/input.h"

#include "raylib.h"

// Sends this module's keyboard queries through the function pointers in input, which start as
// raylib wrappers, so replacing that one struct redirects all of them.
static int raylibCharPressed() {
    return GetCharPressed();
}
static bool raylibKeyPressed(int key) {
    return IsKeyPressed(key);
}
static bool raylibKeyRepeated(int key) {
    return IsKeyPressedRepeat(key);
}

InputSource input = {raylibCharPressed, raylibKeyPressed, raylibKeyRepeated};

void useRaylibInput() {
    input = {raylibCharPressed, raylibKeyPressed, raylibKeyRepeated};
}

int nextTypedChar() {
    return input.charPressed();
}

bool keyPressed(int key) {
    return input.keyPressed(key);
}

bool keyPressedOrRepeated(int key) {
    return input.keyPressed(key) || input.keyRepeated(key);
}

void drainTypedChars() {
    // Ends at the first 0 or negative value, so a replacement charPressed must run dry.
    while (nextTypedChar() > 0) {
    }
}
