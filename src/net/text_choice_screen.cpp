// Text choice dialog screen: the host picks the room's shared text and
// sees it word-wrapped in a scrollable preview.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/input.h"
#include "base/screens.h"
#include "base/utf8.h"
#include "net/session.h"
#include "net/text_choice.h"
#include "race/race.h"
#include "raylib.h"
#include "texts/texts.h"
#include "ui/ui.h"

// Each frame draws the dialog and handles its input in the same pass, with textDialog as the
// shared state. textChoiceScreen takes dropped files first, then runs the selector, the options
// row, the preview, the hint and the buttons. That order matters: each step reads what the earlier
// ones changed, so a new choice is previewed in the frame it is made. measureSmall measures with
// the font and spacing the preview is drawn with, which keeps wrapped lines inside the box.
static float measureSmall(const char* text, float size) {
    return MeasureTextEx(smallFont, text, size, textSpacing).x;
}

// The row under the selector: a tale's length and name, the button that
// opens the editor, or the editor's paste and clear buttons and its typing.
static void choiceOptions(TextChoiceDialogState& d, const TextChoiceLayout& layout, float x0, float w0) {
    if (d.dialogChoice == TaleText) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%d знаков", taleLengths[d.dialogTaleLength]);
        // The two selectors share the row as 0.44 and 0.54 of the width with a 0.02 gap: about
        // 392, 18 and 481 of 890.
        int s = selectorRow({x0, layout.optionsY, 0.44f * w0, 40}, "Длина", buffer);
        if (s != 0) d.dialogTaleLength = stepWrapped(d.dialogTaleLength, s, taleLengthCount);
        s = selectorRow({x0 + 0.46f * w0, layout.optionsY, 0.54f * w0, 40}, "Сказка",
                        taleNames[d.dialogTale]);
        if (s != 0) d.dialogTale = stepWrapped(d.dialogTale, s, taleCount);
        // Typed characters are thrown away while the editor is closed, so they do not appear in it
        // once it opens.
        drainTypedChars();
    } else if (d.dialogChoice != CustomText) {
        if (button({x0, layout.optionsY, 260, 40}, "Ввести свой текст", false)) {
            d.dialogChoice = CustomText;
        } else {
            drainTypedChars();
        }
    }
    // A separate test rather than an else, so that the editor is already live in the frame its
    // button is pressed.
    if (d.dialogChoice == CustomText) {
        bool ctrl = ctrlDown();
        if (ctrl && keyPressed(KEY_V)) pasteCustomText(clipboardText().c_str());
        if (button({x0 + 280, layout.optionsY, 220, 40}, "Вставить (Ctrl+V)", false))
            pasteCustomText(clipboardText().c_str());
        if (button({x0 + w0 - 180, layout.optionsY, 180, 40}, "Очистить", false)) d.customTextEdit.clear();
        // Gets the same Ctrl state as the paste check above, which keeps the V of Ctrl+V out of
        // the text.
        typeCustomTextChars(ctrl);
        if (keyPressedOrRepeated(KEY_BACKSPACE)) eraseCustomTextChar();
    }
}

// The word-wrapped preview, scrolled by the wheel, with the editor's
// blinking caret after its last character.
static void choicePreview(const TextChoiceLayout& layout, float x0, float w0, bool editor) {
    Rectangle box = {x0, layout.boxY, w0, layout.boxHeight};
    DrawRectangleRounded(box, 0.05f, 6, {25, 34, 49, 255});
    std::string preview = dialogPreviewText();
    // The 32 taken off is the 16 margin on both sides; lines are drawn from x0 + 16.
    std::vector<std::string> lines = wrapPreview(preview, w0 - 32, measureSmall, previewTextSize);
    // One wheel notch of 1.0 moves 3 lines; the cast drops fractions, so a move under a third of a
    // notch does nothing.
    int wheel = mouseOver(box) ? (int)(mouseWheelMove() * 3.0f) : 0;
    int first = previewFirstLine(preview, (int)lines.size(), editor, wheel);
    for (int i = 0; i < previewLineCount && first + i < (int)lines.size(); i++) {
        DrawTextEx(smallFont, lines[first + i].c_str(),
                   {x0 + 16, layout.firstLineY + layout.lineStep * (float)i}, previewTextSize, textSpacing,
                   WHITE);
    }
    // The caret shows during the first half of each second of appClock.
    if (editor && std::fmod(appClock, 1.0f) < 0.5f) {
        float width = measureSmall(lines.back().c_str(), previewTextSize);
        // The last line's row inside the box: with 20 lines and first at 12 it is 7, the bottom
        // row; with 3 lines and first at 0 it is 2.
        int row = std::min((int)lines.size() - 1 - first, previewLineCount - 1);
        DrawRectangle((int)(x0 + 16 + width) + 2, (int)(layout.firstLineY + layout.lineStep * (float)row), 2,
                      26, {140, 215, 255, 255});
    }
}

// The hint under the preview: the tale's exact length, the editor's count,
// or that every member gets the same text.
static void choiceHint(const TextChoiceDialogState& d, const TextChoiceLayout& layout, float x0,
                       bool editor) {
    // Sized in bytes: Cyrillic letters take two each in UTF-8, and snprintf cuts whatever does not
    // fit.
    char buffer[160];
    if (d.dialogChoice == TaleText) {
        std::snprintf(buffer, sizeof buffer,
                      "Ровно %d символов, включая пробелы и знаки. Колесо мыши — прокрутка.",
                      taleLengths[d.dialogTaleLength]);
    } else if (editor) {
        // Counts code points, the same unit typeCustomTextChars uses for its limit.
        std::snprintf(buffer, sizeof buffer, "%d / 4096 знаков. Пишите с клавиатуры или вставьте текст.",
                      (int)toCodepoints(d.customTextEdit).size());
    } else {
        std::snprintf(buffer, sizeof buffer, "Все участники получат один и тот же выбранный текст.");
    }
    drawText(buffer, x0, layout.hintY, 19, {175, 195, 215, 255});
}

int textChoiceScreen() {
    // Checked every frame, because the role or the race can change while the dialog is open; the
    // working copy is then left unapplied.
    if (lan.lanRole != RoomHost || lan.raceRunning) return RoomLobby;
    // Runs before anything reads the choice, so a dropped text shows up in this same frame.
    dropOnTextChoice(takeDroppedFiles());
    DrawRectangle(0, 0, GetScreenWidth(), GetScreenHeight(), {16, 22, 34, 255});
    Rectangle p = panel(textChoicePanelWidth, textChoicePanelHeight, "Текст для общей гонки");
    TextChoiceLayout layout = textChoiceLayout(p);
    float x0 = layout.left, w0 = layout.width;
    TextChoiceDialogState& d = textDialog;

    int step =
        selectorRow(layout.selector, "Выбор", choiceSelectorText(d.dialogChoice, lan.language).c_str());
    if (step != 0) {
        d.dialogChoice = stepTextChoice(d.dialogChoice, step, lan.language);
        // The message was about the previous choice, for example an empty own text.
        statusMessage.clear();
    }
    choiceOptions(d, layout, x0, w0);
    // Read only after choiceOptions, which may have just switched to the own text.
    bool editor = d.dialogChoice == CustomText;
    choicePreview(layout, x0, w0, editor);
    choiceHint(d, layout, x0, editor);

    // Leaves without touching the room; the edited copy is overwritten when the dialog is next
    // opened.
    if (button(layout.cancel, "Отмена", false) || keyPressed(KEY_ESCAPE)) {
        statusMessage.clear();
        return RoomLobby;
    }
    int next = TextChoiceDialog;
    if (button(layout.apply, "Применить текст", true)) next = applyTextChoice();
    // Drawn after the apply button is handled, so a refusal is explained in the frame of the
    // click.
    if (!statusMessage.empty()) drawStatusMessage(statusMessage, layout.statusY);
    return next;
}
