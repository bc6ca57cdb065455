// Test support: a scripted keyboard and mouse behind the input seam. A test
// sets what the current frame holds (typed characters, keys pressed this
// frame, the pointer and the left button, files dropped on the window, the
// clipboard's text) and then runs the logic under test.
#pragma once

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "base/input.h"
#include "base/utf8.h"
#include "texts/texts.h"

namespace scripted {

inline std::deque<int> chars;  // typed code points waiting to be read
inline std::set<int> keysDown; // keys pressed in the current frame
inline std::set<int> keysHeld; // keys held in the current frame
inline int reads = 0;          // characters handed out (the final 0 not counted)
inline Vector2 pointer = {-1000, -1000};
inline bool buttonWentDown = false; // the left button went down this frame
inline bool buttonHeld = false;     // the left button is down
inline bool buttonCameUp = false;   // the left button came up this frame
inline float wheel = 0;
inline std::vector<std::string> drops; // paths dropped on the window, taken once
inline std::string clipboard;          // the clipboard's text
inline int clipboardWrites = 0;        // texts put on the clipboard

inline int charPressed() {
    if (chars.empty()) return 0;
    int c = chars.front();
    chars.pop_front();
    reads++;
    return c;
}
inline bool keyPressed(int key) {
    return keysDown.count(key) > 0;
}
inline bool keyDown(int key) {
    return keysHeld.count(key) > 0 || keysDown.count(key) > 0;
}
inline Vector2 mousePosition() {
    return pointer;
}
inline bool mousePressed(int button) {
    return button == MOUSE_BUTTON_LEFT && buttonWentDown;
}
inline bool mouseDown(int button) {
    return button == MOUSE_BUTTON_LEFT && buttonHeld;
}
inline bool mouseReleased(int button) {
    return button == MOUSE_BUTTON_LEFT && buttonCameUp;
}
inline float mouseWheel() {
    return wheel;
}
inline std::vector<std::string> droppedFiles() {
    std::vector<std::string> taken;
    taken.swap(drops);
    return taken;
}

inline std::string clipboardText() {
    return clipboard;
}
inline void setClipboardText(const std::string& text) {
    clipboard = text;
    clipboardWrites++;
}

inline void install() {
    chars.clear();
    keysDown.clear();
    keysHeld.clear();
    reads = 0;
    pointer = {-1000, -1000};
    buttonWentDown = buttonHeld = buttonCameUp = false;
    wheel = 0;
    drops.clear();
    clipboard.clear();
    clipboardWrites = 0;
    input = {charPressed, keyPressed,    noKey,      keyDown,      mousePosition, mousePressed,
             mouseDown,   mouseReleased, mouseWheel, droppedFiles, clipboardText, setClipboardText};
}

inline void type(const std::vector<int>& codepoints) {
    chars.insert(chars.end(), codepoints.begin(), codepoints.end());
}
inline void type(const std::string& utf8) {
    type(toCodepoints(utf8));
}

// One frame of the pointer at p with the left button's state.
inline void mouseFrame(Vector2 p, bool wentDown, bool held, bool cameUp) {
    pointer = p;
    buttonWentDown = wentDown;
    buttonHeld = held;
    buttonCameUp = cameUp;
}
// The frames of one left click at a point: the press, a frame held, the
// release; and a frame with the button up.
inline void pressAt(Vector2 p) {
    mouseFrame(p, true, true, false);
}
inline void holdAt(Vector2 p) {
    mouseFrame(p, false, true, false);
}
inline void releaseAt(Vector2 p) {
    mouseFrame(p, false, false, true);
}
inline void restAt(Vector2 p) {
    mouseFrame(p, false, false, false);
}

} // namespace scripted
