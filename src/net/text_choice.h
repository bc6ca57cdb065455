// Text choice dialog of a LAN room's host: the working copy of the room's
// text settings, the choice ring, the own-text editor, the word-wrapped
// preview with its scrolling, and the label the lobby shows for a choice.
#pragma once

#include <string>
#include <vector>

#include "ui/ui.h"

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

struct TextChoiceDialogState {
    int dialogChoice = -3;      // TextChoice being edited
    int dialogTale = 0;         // tale being edited, 0..4
    int dialogTaleLength = 0;   // tale length step being edited, 0..4
    std::string customTextEdit; // the own text being edited, UTF-8
    int previewScroll = 0;      // first preview line shown
    std::string previewSource;  // the text the preview showed last
};

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------

constexpr int previewLineCount = 8;   // lines the preview box shows
constexpr float previewTextSize = 24; // size of the preview lines
constexpr const char* randomChoiceHint =
    "Игра выберет общий текст при старте. Можно выбрать готовый текст стрелками выше или вставить свой.";
constexpr const char* emptyOwnTextMessage = "Введите текст, который игроки будут печатать";

// Where the dialog's rows stand inside its panel.
struct TextChoiceLayout {
    float selectorY;    // the choice selector, 52 high
    float optionsY;     // the tale selectors or the editor's buttons, 40 high
    float boxY;         // the preview box
    float boxHeight;    // its height
    float firstLineY;   // the first preview line
    float lineStep;     // from one preview line to the next
    float hintY;        // the hint under the box, size 19
    float statusY;      // the status message, 25 a line
    float buttonsY;     // "Отмена" and "Применить текст", 45 high
    float left;         // the content's left edge
    float width;        // the content's width
    Rectangle selector; // the choice selector
    Rectangle cancel;   // "Отмена"
    Rectangle apply;    // "Применить текст"
};

constexpr float textChoicePanelWidth = 950;
constexpr float textChoicePanelHeight = 640;

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern TextChoiceDialogState textDialog;

// ---------------------------------------------------------------------------
// Functions (text_choice.cpp)
// ---------------------------------------------------------------------------

// The rows of a dialog panel. A window too short for the whole panel cuts
// it, and the rows above the buttons close up in proportion, so that the
// status message stays clear of the buttons.
TextChoiceLayout textChoiceLayout(Rectangle panel);

// The choice one step (d = -1 or +1) around the ring Random, paragraphs,
// Tale, Custom of a language.
int stepTextChoice(int choice, int step, int language);

// The selector's value: "Случайный", "Текст k / N", "Сказки", "Свой текст".
std::string choiceSelectorText(int choice, int language);

// The one-line description of a choice, as the lobby's text button shows it.
std::string textChoiceLabel(int choice, int language, int tale, int taleLength);
std::string roomTextLabel(); // for the room's current choice

// The lobby's "Выбрать текст" (host, idle room): copies the room's text
// settings into the dialog; returns the dialog's screen.
int openTextChoiceDialog();

// Ctrl+V or the paste button; a null clipboard changes nothing.
void pasteCustomText(const char* clipboard);

// Takes the queued characters into the editor while Ctrl is up.
void typeCustomTextChars(bool ctrlDown);

// Backspace: the whole last UTF-8 character.
void eraseCustomTextChar();

// Files dropped on the dialog: the first one, when it is a readable .txt
// file, fills the own-text editor with its text (cleaned like a text file,
// so at most 4096 characters) and opens the editor; otherwise the status
// line says why and nothing else changes. The room changes only on
// "Применить текст".
void dropOnTextChoice(const std::vector<std::string>& paths);

// The text the preview shows for the dialog's current choice.
std::string dialogPreviewText();

// Word wrap of the preview: words split at whitespace, a word wider than a
// line broken between code points; always at least one line.
std::vector<std::string> wrapPreview(const std::string& text, float maxWidth, MeasureFn measure, float size);

// First line shown this frame: follows the end in the editor, else the
// wheel-scrolled position (wheelSteps whole lines, positive scrolls up).
// A new preview text scrolls back to the top.
int previewFirstLine(const std::string& text, int lineCount, bool editor, int wheelSteps);

// "Применить текст": writes the dialog into the room and returns the lobby's
// screen; an empty own text leaves the room as it was, sets the message and
// keeps the dialog's screen.
int applyTextChoice();

// ---------------------------------------------------------------------------
// Screen
// ---------------------------------------------------------------------------

// One frame of the dialog; returns the screen of the next frame.
int textChoiceScreen();
