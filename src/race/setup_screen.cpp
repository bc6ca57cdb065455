// New-race setup screen: mode, map, opponents, language, tale (or an own
// text's length and file) and car colour over the live preview of the
// chosen map; files dropped on it become own texts.
#include <algorithm>

#include "base/clock.h"
#include "base/input.h"
#include "base/profile.h"
#include "base/screens.h"
#include "base/sound.h"
#include "race/race.h"
#include "race/race_view.h"
#include "texts/own_texts.h"
#include "texts/texts.h"
#include "ui/ui.h"
#include "world/track.h"
#include "world/world.h"

// Draws the new-race setup screen and applies its input in the same pass, one call of setupScreen
// per frame. The rows read profile.config and the shared ownTexts and currentMap, and a step
// reported by a row goes through applySetupStep at once. A row's text is built before its step is
// known, so it shows the old value until the next frame, while rows below it already follow the
// change. The returned value names the screen to show next.
static const Color dimText = {130, 136, 150, 255};

static void changeMap(int step) {
    applySetupStep(profile.config, SetupMap, step);
    playUiClick();
}

// The selector rows: mode, map, opponents, language, and the tale rows or
// the note on where tales are offered.
static void setupSelectors(RaceConfig& c, const SetupScreenLayout& l) {
    int step = selectorRow(l.rows[0], "Режим", raceModeLabels[c.mode]);
    if (step) applySetupStep(c, SetupMode, step);
    // The name comes from currentMap, which is also what applySetupStep steps from, so the shown
    // map and the next step share one starting point.
    step = selectorRow(l.rows[1], "Карта", mapCatalogue[currentMap].name);
    if (step) applySetupStep(c, SetupMap, step);

    // Only the drawing changes in training: c.opponents keeps its level and shows again when
    // another mode is chosen.
    if (c.mode == Training) {
        Rectangle r = l.rows[2];
        DrawRectangleRounded(r, 0.25f, 6, {30, 34, 46, 150});
        drawText("Соперники", r.x + 18, r.y + 8, 24, dimText);
        // Centres the text between 42% of the row and 10 px short of its right edge; in a row 500
        // wide that is 210 + 280 / 2 = 350 from the left.
        drawTextCentered("нет — тренировка", r.x + 0.42f * r.width + (0.58f * r.width - 10) / 2,
                         r.y + (r.height - 30) / 2, 26, dimText);
    } else {
        const OpponentRange& o = opponentRanges[c.opponents];
        step = selectorRow(l.rows[2], "Соперники",
                           TextFormat("%s  (%d–%d зн/мин)", o.label, o.minCpm, o.maxCpm));
        if (step) applySetupStep(c, SetupOpponents, step);
    }
    step = selectorRow(l.rows[3], "Язык текста", setupLanguageText(c));
    if (step) applySetupStep(c, SetupLanguage, step);

    // Tested after the mode and language steps, so the last two rows switch kind in the same
    // frame.
    if (ownTextRowsShown(c)) {
        // A reference into ownTexts.files, read again for the title below, so the length step in
        // between must not rebuild that list.
        const FileText& file = ownTexts.files[(size_t)chosenOwnText()];
        std::string length = ownTextLengthLabel(chosenOwnTextLength(), leadByteCount(file.text));
        step = selectorRow(l.rows[4], "Длина текста", length.c_str());
        // Own texts and tales share the row ids; applySetupStep picks the target itself, and
        // c.taleLength stays as it was while an own text is in play.
        if (step) applySetupStep(c, SetupTaleLength, step);
        // NOTE: the title stays clear of the arrows, with room for its "…".
        SelectorLayout s = selectorLayout(l.rows[5]);
        // With a value 300 wide, arrows of 40 and an ellipsis of 20, the title gets 300 - 100 - 20
        // = 180.
        float room = s.valueWidth - 2 * (s.arrows[0].width + 10) - measureText("…", 26);
        step = selectorRow(l.rows[5], "Файл", fitPreviewLine(file.title, room, measureText, 26).c_str());
        if (step) applySetupStep(c, SetupTale, step);
    } else if (taleRowsShown(c)) {
        step = selectorRow(l.rows[4], "Длина сказки", TextFormat("%d символов", taleLengths[c.taleLength]));
        if (step) applySetupStep(c, SetupTaleLength, step);
        step = selectorRow(l.rows[5], "Сказка", taleNames[c.tale]);
        if (step) applySetupStep(c, SetupTale, step);
    } else {
        float x = l.rows[4].x, top = l.rows[4].y;
        const Color note = {170, 185, 205, 255};
        drawText("Сказки на 100–1000 знаков доступны для русского текста", x + 8, top + 18, 20, note);
        drawText("в режимах «Гонка», «Марафон» и «Тренировка».", x + 8, top + 48, 20, note);
    }
}

// Car colour: the label and nine swatches.
static void setupCarColour(RaceConfig& c, const SetupScreenLayout& l) {
    Rectangle row = l.carRow;
    DrawRectangleRounded(row, 0.2f, 8, {30, 34, 46, 220});
    drawText("Машина", row.x + 18, row.y + 8, 24, {200, 206, 220, 255});
    Color chosen = carPalette[c.carColor];
    // Colours with red and green both at most 59 are written in light grey, as they would vanish
    // on the dark row; the swatch keeps the true colour.
    drawText(carColorLabels[c.carColor], row.x + 18, row.y + 40, 22, carLabelColor(chosen));
    for (int i = 0; i < carColorCount; i++) {
        Rectangle sw = l.swatches[i];
        bool hovered = false;
        bool pressed = pressBehaviour(sw, &hovered);
        DrawRectangleRounded(sw, 0.3f, 6, carPalette[i]);
        Rectangle around = {sw.x - 3, sw.y - 3, sw.width + 6, sw.height + 6};
        if (i == c.carColor)
            DrawRectangleRoundedLinesEx(around, 0.3f, 6, 3, WHITE);
        else if (hovered)
            DrawRectangleRoundedLinesEx(around, 0.3f, 6, 2, {200, 200, 210, 255});
        if (pressed) {
            // Set after this swatch is drawn, so the thick ring appears on it in the next frame.
            c.carColor = i;
            playUiClick();
        }
    }
}

// Mode description and the map record, or in its place what went wrong
// with a file dropped on the screen.
static void setupDescription(const RaceConfig& c, const SetupScreenLayout& l) {
    Rectangle d = l.description;
    DrawRectangleRounded(d, 0.15f, 8, {40, 60, 100, 160});
    drawTextCentered(raceModeDescriptions[c.mode], d.x + d.width / 2, d.y + 8, 18, WHITE);
    // The message stays until a selector step or another drop clears it; choosing a car colour
    // leaves it.
    if (!ownTexts.status.empty()) {
        drawTextCentered(ownTexts.status.c_str(), d.x + d.width / 2, d.y + 42, 21, {255, 160, 145, 255});
        return;
    }
    int best = profile.bestByMap[currentMap];
    drawTextCentered(best > 0 ? TextFormat("Ваш рекорд на этой карте: %d зн/мин", best)
                              : "На этой карте вы ещё не ездили",
                     d.x + d.width / 2, d.y + 42, 21, {255, 225, 120, 255});
}

int setupScreen() {
    RaceConfig& c = profile.config;
    // Runs before any drawing, so an accepted file already appears in this frame's rows.
    dropOnSetup(c, takeDroppedFiles());
    drawMenuBackdrop();
    DrawRectangle(0, 0, GetScreenWidth(), GetScreenHeight(), {0, 0, 0, 60});
    panel(820, 640, "Новая гонка");
    SetupScreenLayout l = setupScreenLayout((float)GetScreenWidth(), (float)GetScreenHeight());

    setupSelectors(c, l);
    setupCarColour(c, l);
    setupDescription(c, l);

    bool back = button(l.back, "Назад", false);
    bool start = button(l.start, "СТАРТ  (Enter)", true);
    if (keyPressed(KEY_LEFT)) changeMap(-1);
    if (keyPressed(KEY_RIGHT)) changeMap(+1);
    // Checked before the start, so Escape wins when both keys arrive in one frame.
    if (back || keyPressed(KEY_ESCAPE)) {
        leaveRaceSetup();
        return MainMenu;
    }
    if (start || keyPressed(KEY_ENTER)) return launchRace();
    return RaceSetup;
}
