// Input seam: the typed-character queue, the keys, the mouse, dropped files
// and the clipboard as logic and widgets read them. The game backs it with raylib; tests and the screen
// check swap in a scripted source. A field left out reads as an idle device.
#pragma once

#include <string>
#include <vector>

#include "raylib.h"

// An idle device: nothing typed, no key or button, the pointer outside any window.
int noTypedChar();
bool noKey(int key);
bool noButton(int button);
Vector2 noPointer();
float noWheel();
std::vector<std::string> noDroppedFiles();
std::string noClipboardText();
void noClipboardWrite(const std::string& text);

struct InputSource {
    int (*charPressed)() = noTypedChar;           // next typed code point, 0 when the queue is empty
    bool (*keyPressed)(int key) = noKey;          // key went down this frame
    bool (*keyRepeated)(int key) = noKey;         // key auto-repeat fired this frame
    bool (*keyDown)(int key) = noKey;             // key is held
    Vector2 (*mousePosition)() = noPointer;       // pointer in window pixels
    bool (*mousePressed)(int button) = noButton;  // button went down this frame
    bool (*mouseDown)(int button) = noButton;     // button is held
    bool (*mouseReleased)(int button) = noButton; // button came up this frame
    float (*mouseWheel)() = noWheel;              // wheel steps this frame, positive away from the user
    std::vector<std::string> (*droppedFiles)() = noDroppedFiles; // files dropped on the window, once each
    std::string (*clipboardText)() = noClipboardText;            // the system clipboard's text, UTF-8
    void (*setClipboardText)(const std::string& text) = noClipboardWrite; // puts text on the clipboard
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
bool keyDown(int key);
bool ctrlDown();        // either Ctrl key held
void drainTypedChars(); // empties the character queue

Vector2 mousePosition();
bool mouseButtonPressed(int button);
bool mouseButtonDown(int button);
bool mouseButtonReleased(int button);
float mouseWheelMove();
bool mouseOver(Rectangle rect); // the pointer lies inside rect

// The files dropped on the window since they were last taken (UTF-8 paths,
// in the order the system gave them); the next call returns none until
// more are dropped. The shell takes what a screen left at the end of each
// frame, so a drop never waits for a later screen.
std::vector<std::string> takeDroppedFiles();

// The clipboard's text ("" when it holds none), and text put on it.
std::string clipboardText();
void putOnClipboard(const std::string& text);

void useRaylibInput();
