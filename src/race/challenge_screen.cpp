// The challenge's preview: who sent it with their speed, the map and the
// text, the race's figures and the text's first lines, "Принять" and "Назад";
// a code that could not be taken is told in the status line.
#include <string>
#include <vector>

#include "base/input.h"
#include "base/screens.h"
#include "race/challenge_view.h"
#include "race/race.h"
#include "race/replay_view.h"
#include "ui/ui.h"

static const Color lineColor = {255, 225, 120, 255};
static const Color detailsColor = {190, 200, 220, 255};
static const Color textColor = {220, 225, 235, 255};
static const Color hintColor = {150, 156, 170, 255};

// What to do when no challenge is shown yet.
static const char* const howToAccept =
    "Скопируйте код вызова — строку, которая начинается с RYDVAL1:, — и нажмите Ctrl+V. "
    "Или перетащите в окно файл вызова .rydrep.";

int challengeScreen() {
    float W = (float)GetScreenWidth(), H = (float)GetScreenHeight();
    // NOTE: drawn before the clicks are handled: "Принять" makes the
    // challenge's map current, and this frame's backdrop must not follow it.
    drawMenuBackdrop();
    DrawRectangle(0, 0, (int)W, (int)H, {0, 0, 0, 110});
    ChallengeScreenLayout l = challengeScreenLayout(W, H);
    Rectangle p = panel(900, 560, "Вызов");
    float centre = p.x + p.width / 2, width = p.width - 80;

    Rectangle box = l.textBox;
    DrawRectangleRounded(box, 0.06f, 8, {28, 32, 44, 255});
    std::string body;
    if (challenge.loaded) {
        std::string line = fitPreviewLine(challengePreviewLine(challenge.run), width, measureText, 24);
        drawTextCentered(line.c_str(), centre, l.lineY, 24, lineColor);
        std::string details = fitPreviewLine(challengeDetailsLine(challenge.run), width, measureText, 20);
        drawTextCentered(details.c_str(), centre, l.detailsY, 20, detailsColor);
        body = codepointsToUtf8(challenge.run.text);
    } else {
        drawTextCentered("Примите вызов друга: проедьте его текст против его заезда", centre, l.lineY, 24,
                         lineColor);
        body = howToAccept;
    }
    // The wrapped lines are kept while the text and the box stay the same:
    // wrapping splits the whole text (up to 4 096 characters) into words.
    static std::string wrappedBody;
    static float wrappedWidth = -1;
    static std::vector<std::string> lines;
    if (body != wrappedBody || box.width != wrappedWidth) {
        lines = wrappedLines(body, box.width - 36, challengePreviewSize, measureText, challengePreviewLines);
        wrappedBody = body;
        wrappedWidth = box.width;
    }
    for (size_t k = 0; k < lines.size(); k++)
        drawText(lines[k].c_str(), box.x + 18, box.y + 14 + 32.0f * (float)k, challengePreviewSize,
                 textColor);

    if (challenge.loaded) {
        const char* how =
            challenge.run.mode == Training
                ? "Заезд соперника поедет рядом бледной машиной с его именем"
                : "Заезд соперника поедет рядом бледной машиной с его именем; боты — как в гонке";
        drawTextCentered(how, centre, box.y + box.height + 22, 18, hintColor);
    }
    drawStatusMessage(challenge.status, l.statusY);
    drawButton(l.back, "Назад", false, mouseOver(l.back));
    if (challenge.loaded) drawButton(l.accept, "Принять", true, mouseOver(l.accept));
    const char* hint = challenge.loaded ? "Enter — принять    Esc — назад    Ctrl+V — другой код"
                                        : "Esc — назад    Ctrl+V — вставить код";
    drawText(hint, p.x + 40, p.y + p.height - 24, 16, hintColor);
    return updateChallengeScreen(W, H);
}
