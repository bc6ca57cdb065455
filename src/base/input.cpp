// Input seam backed by raylib's keyboard queue, mouse, dropped files and clipboard.
#include "base/input.h"

// Routes device reads through one replaceable table of function pointers, input, which starts out
// as raylib's. The wrappers below look the pointer up at each call, so assigning another
// InputSource redirects their callers at once, and useRaylibInput switches back. The idle
// functions are the defaults of the table's fields, so a partly filled source can still be called
// without a null check. Typed characters and dropped files are consumed by reading them.
int noTypedChar() {
    return 0;
}
bool noKey(int) {
    return false;
}
bool noButton(int) {
    return false;
}
Vector2 noPointer() {
    return {-1.0e6f, -1.0e6f};
}
float noWheel() {
    return 0;
}
std::vector<std::string> noDroppedFiles() {
    return {};
}
std::string noClipboardText() {
    return std::string();
}
void noClipboardWrite(const std::string&) {}

static std::vector<std::string> raylibDroppedFiles() {
    std::vector<std::string> paths;
    if (!IsFileDropped()) return paths;
    FilePathList list = LoadDroppedFiles();
    for (unsigned int i = 0; i < list.count; i++) paths.emplace_back(list.paths[i]);
    UnloadDroppedFiles(list); // also empties raylib's list, so each drop is handed out once
    return paths;
}

static std::string raylibClipboardText() {
    // A null pointer is turned into an empty text, since building a std::string from null is
    // undefined.
    const char* text = GetClipboardText();
    return text ? std::string(text) : std::string();
}

static void raylibSetClipboardText(const std::string& text) {
    SetClipboardText(text.c_str());
}

// The order must match the fields of InputSource: several entries share a signature, so a swapped
// pair would still compile.
static const InputSource raylibInput = {GetCharPressed,     IsKeyPressed,          IsKeyPressedRepeat,
                                        IsKeyDown,          GetMousePosition,      IsMouseButtonPressed,
                                        IsMouseButtonDown,  IsMouseButtonReleased, GetMouseWheelMove,
                                        raylibDroppedFiles, raylibClipboardText,   raylibSetClipboardText};

InputSource input = raylibInput;

void useRaylibInput() {
    input = raylibInput;
}

int nextTypedChar() {
    return input.charPressed();
}

bool keyPressed(int key) {
    return input.keyPressed(key);
}

// raylib reports the first press and the auto-repeats separately, so a held key needs both.
bool keyPressedOrRepeated(int key) {
    return input.keyPressed(key) || input.keyRepeated(key);
}

bool keyDown(int key) {
    return input.keyDown(key);
}

bool ctrlDown() {
    return input.keyDown(KEY_LEFT_CONTROL) || input.keyDown(KEY_RIGHT_CONTROL);
}

// Ends only when the source returns 0 or less, so a scripted charPressed must run dry.
void drainTypedChars() {
    while (nextTypedChar() > 0) {
    }
}

Vector2 mousePosition() {
    return input.mousePosition();
}

bool mouseButtonPressed(int button) {
    return input.mousePressed(button);
}

bool mouseButtonDown(int button) {
    return input.mouseDown(button);
}

bool mouseButtonReleased(int button) {
    return input.mouseReleased(button);
}

float mouseWheelMove() {
    return input.mouseWheel();
}

// The pointer comes from the current source, so the idle one, at -1.0e6, misses any rectangle of
// ordinary window coordinates.
bool mouseOver(Rectangle rect) {
    return CheckCollisionPointRec(input.mousePosition(), rect);
}

std::vector<std::string> takeDroppedFiles() {
    return input.droppedFiles();
}

std::string clipboardText() {
    return input.clipboardText();
}

void putOnClipboard(const std::string& text) {
    input.setClipboardText(text);
}
