// Text choice dialog logic: the ring of choices, the own-text editor, the
// preview's word wrap and scrolling, and applying the choice to the room.
#include "net/text_choice.h"

#include <algorithm>
#include <cstring>

#include "base/input.h"
#include "base/screens.h"
#include "base/utf8.h"
#include "net/session.h"
#include "race/race.h"
#include "raylib.h"
#include "texts/own_texts.h"
#include "texts/texts.h"
#include "ui/ui.h"

// The dialog works on a copy of the room's text settings held in textDialog, and the room sees
// nothing until applyTextChoice writes the copy into lan. openTextChoiceDialog fills the copy and
// has to run first, or the dialog shows leftovers of its last use. Stepping, pasting, typing,
// erasing and dropping files then change the copy. For the preview, dialogPreviewText turns the
// copy into text, wrapPreview cuts that into lines and previewFirstLine picks where to start.
TextChoiceDialogState textDialog;

TextChoiceLayout textChoiceLayout(Rectangle panel) {
    float k = panelSqueeze(textChoicePanelHeight, panel);
    TextChoiceLayout l;
    l.selectorY = panel.y + 80 * k;
    l.optionsY = panel.y + 145 * k;
    l.boxY = panel.y + 200 * k;
    l.boxHeight = 300 * k;
    l.firstLineY = panel.y + 216 * k;
    l.lineStep = 32 * k;
    l.hintY = panel.y + 514 * k;
    l.statusY = panel.y + 544 * k;
    // Tied to the panel's bottom and not scaled by k. In a 640 high panel with k at 1 the buttons
    // start at 575, 31 below the status line at 544, which is room for one 25 high line.
    l.buttonsY = panel.y + panel.height - 65;
    l.left = panel.x + 30;
    l.width = panel.width - 60;
    l.selector = {l.left, l.selectorY, l.width, 52};
    l.cancel = {l.left, l.buttonsY, 220, 45};
    l.apply = {l.left + l.width - 300, l.buttonsY, 300, 45};
    return l;
}

// Ring positions: 0 Random, 1..N paragraphs, N + 1 Tale, N + 2 Custom.
static int ringPosition(int choice, int n) {
    if (choice == CustomText) return n + 2;
    if (choice == TaleText) return n + 1;
    if (choice >= 0 && choice < n) return choice + 1;
    // A paragraph number the language does not have counts as Random, so stepping from it still
    // lands on a valid choice.
    return 0;
}

// Inverse of ringPosition; position must already be within 0..n + 2, as nothing is checked here.
static int choiceAt(int position, int n) {
    if (position == 0) return RandomText;
    if (position == n + 1) return TaleText;
    if (position == n + 2) return CustomText;
    return position - 1;
}

int stepTextChoice(int choice, int step, int language) {
    int n = paragraphCount(language);
    int ring = n + 3;
    // The remainder of a negative number is negative in C++, hence the added ring and the second
    // remainder. With 5 paragraphs the ring is 8: from Random, step -1 gives -1, then 7, which is
    // Custom.
    return choiceAt(((ringPosition(choice, n) + step) % ring + ring) % ring, n);
}

std::string choiceSelectorText(int choice, int language) {
    int n = paragraphCount(language);
    if (choice == TaleText) return "Сказки";
    if (choice == CustomText) return "Свой текст";
    if (choice >= 0 && choice < n) return "Текст " + std::to_string(choice + 1) + " / " + std::to_string(n);
    return "Случайный";
}

std::string textChoiceLabel(int choice, int language, int tale, int taleLength) {
    if (choice == RandomText) return "Случайный текст";
    if (choice == CustomText) return "Свой текст";
    if (choice == TaleText) {
        // Both numbers index fixed arrays below, so they are clamped to stay inside them.
        int t = std::clamp(tale, 0, taleCount - 1);
        int l = std::clamp(taleLength, 0, taleLengthCount - 1);
        return std::string(taleNames[t]) + " · " + std::to_string(taleLengths[l]) + " знаков";
    }
    return "Текст " + std::to_string(choice + 1) + " / " + std::to_string(paragraphCount(language));
}

std::string roomTextLabel() {
    return textChoiceLabel(lan.textChoice, lan.language, lan.taleIndex, lan.taleLengthIndex);
}

// The scroll position and previewSource are not reset, so reopening on the same text keeps the
// place.
int openTextChoiceDialog() {
    textDialog.dialogChoice = lan.textChoice;
    textDialog.customTextEdit = lan.customText;
    textDialog.dialogTale = lan.taleIndex;
    textDialog.dialogTaleLength = lan.taleLengthIndex;
    statusMessage.clear();
    return TextChoiceDialog;
}

// ---------------------------------------------------------------------------
// The own-text editor
// ---------------------------------------------------------------------------

void pasteCustomText(const char* clipboard) {
    if (!clipboard) return;
    // The limit counts bytes, not characters, and bounds the scan of a huge clipboard too.
    std::string text(clipboard, strnlen(clipboard, customPasteLimit));
    // Pasting replaces the whole own text; it does not insert.
    textDialog.customTextEdit = normalizeCustomText(text);
}

void typeCustomTextChars(bool ctrlDown) {
    std::string& edit = textDialog.customTextEdit;
    std::size_t count = toCodepoints(edit).size();
    // Rejected characters are skipped without leaving the loop, so the queue is emptied and
    // nothing typed past the limit turns up in a later frame.
    for (int c = nextTypedChar(); c > 0; c = nextTypedChar()) {
        if (ctrlDown || c < 32 || count >= (std::size_t)customTextLimit) continue;
        std::string utf8 = codepointsToUtf8({c});
        if (utf8.empty()) continue;
        edit += utf8;
        count++;
    }
}

void eraseCustomTextChar() {
    std::string& edit = textDialog.customTextEdit;
    if (edit.empty()) return;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte. For "й", bytes D0 B9,
    // it starts on B9, moves to D0 and erases both.
    std::size_t end = edit.size() - 1;
    while (end > 0 && ((unsigned char)edit[end] & 0xC0) == 0x80) end--;
    edit.erase(end);
}

void dropOnTextChoice(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    DroppedText dropped = readDroppedText(paths.front());
    if (!dropped.ok) {
        statusMessage = dropped.message;
        return;
    }
    textDialog.dialogChoice = CustomText;
    textDialog.customTextEdit = dropped.text;
    statusMessage.clear();
}

// ---------------------------------------------------------------------------
// Preview
// ---------------------------------------------------------------------------

std::string dialogPreviewText() {
    int choice = textDialog.dialogChoice;
    if (choice == TaleText) return taleText(textDialog.dialogTale, textDialog.dialogTaleLength);
    if (choice == CustomText) return textDialog.customTextEdit;
    // The language comes from the room because the dialog keeps no copy of it; the tale and
    // own-text arguments are placeholders for a paragraph.
    if (choice >= 0) return roomText(choice, lan.language, 0, 0, "");
    return randomChoiceHint;
}

// These are all ASCII, so no byte inside a multi-byte UTF-8 character can match and words are
// never split within one.
static bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Fills lines greedily; any run of blanks, line breaks included, becomes one space. If 4 equal
// characters fit, "ab cdefgh i" gives "ab", "cdef", "gh i": the tail of a broken word stays open
// for the next word.
std::vector<std::string> wrapPreview(const std::string& text, float maxWidth, MeasureFn measure, float size) {
    std::vector<std::string> lines;
    std::string line;
    auto wider = [&](const std::string& s) { return measure(s.c_str(), size) > maxWidth; };
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i])) i++;
        std::size_t start = i;
        while (i < text.size() && !isBlank(text[i])) i++;
        if (i == start) break;
        std::string word = text.substr(start, i - start);
        if (!line.empty() && wider(line + " " + word)) {
            lines.push_back(line);
            line.clear();
        }
        if (wider(word)) {
            for (int c : toCodepoints(word)) {
                std::string piece = codepointsToUtf8({c});
                // The empty check lets a character wider than the whole line still take a line of
                // its own, without an empty line before it.
                if (!line.empty() && wider(line + piece)) {
                    lines.push_back(line);
                    line.clear();
                }
                line += piece;
            }
        } else {
            if (!line.empty()) line += " ";
            line += word;
        }
    }
    // Pushed even when empty, so callers may use back() on the result.
    lines.push_back(line);
    return lines;
}

int previewFirstLine(const std::string& text, int lineCount, bool editor, int wheelSteps) {
    if (text != textDialog.previewSource) {
        textDialog.previewSource = text;
        textDialog.previewScroll = 0;
    }
    if (editor) return std::max(0, lineCount - previewLineCount);
    int last = std::max(0, lineCount - previewLineCount);
    // Clamped on each call, since the number of lines can change. With 20 lines the last start is
    // 12; from there 3 wheel steps up give 9.
    textDialog.previewScroll = std::clamp(textDialog.previewScroll - wheelSteps, 0, last);
    return textDialog.previewScroll;
}

// ---------------------------------------------------------------------------
// Applying
// ---------------------------------------------------------------------------

int applyTextChoice() {
    std::string own = normalizeCustomText(textDialog.customTextEdit);
    // Tested after normalizing, so a text that cleans down to nothing is refused too. With another
    // choice selected an empty own text is fine.
    if (textDialog.dialogChoice == CustomText && own.empty()) {
        statusMessage = emptyOwnTextMessage;
        return TextChoiceDialog;
    }
    lan.textChoice = textDialog.dialogChoice;
    // Stored whatever the choice is, so the own text is there when the dialog opens again.
    lan.customText = own;
    lan.taleIndex = textDialog.dialogTale;
    lan.taleLengthIndex = textDialog.dialogTaleLength;
    if (lan.textChoice == TaleText) lan.language = Russian;
    // Comes after all the writes, so that it works from the complete new settings.
    roomSettingsChanged();
    return RoomLobby;
}
