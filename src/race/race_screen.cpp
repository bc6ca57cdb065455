// Race screen drawing: the 3D race, the head-up display with the text
// strip, the observer display, the pause menu and the results view.
#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "base/input.h"
#include "base/profile.h"
#include "base/screens.h"
#include "base/utf8.h"
#include "race/challenge_view.h"
#include "race/ghost.h"
#include "race/keystats.h"
#include "race/race.h"
#include "race/race_view.h"
#include "race/replay_view.h"
#include "ui/ui.h"
#include "world/camera.h"
#include "world/track.h"
#include "world/world.h"

static float screenW() {
    return (float)GetScreenWidth();
}
static float screenH() {
    return (float)GetScreenHeight();
}
// The casts keep only the low eight bits, so a computed channel must already lie in 0 to 255: 256
// would turn into 0.
static Color rgba(int r, int g, int b, int a = 255) {
    return {(unsigned char)r, (unsigned char)g, (unsigned char)b, (unsigned char)a};
}

static int activeRacerCount() {
    int n = 0;
    for (const Racer& r : race.racers)
        if (r.active) n++;
    return n;
}

// The observer flag counts only during a network race; in other races the player display is drawn
// whatever the flag holds.
static bool observing() {
    return race.lanRace && lanRaceLink.observer;
}

// ---------------------------------------------------------------------------
// Player display
// ---------------------------------------------------------------------------

// One of the HUD's large translucent panels. The library's own shader
// samples its white texture for every pixel of a shape; the world's
// vertex-colour shader gives the same colour without it, which a software
// renderer feels across panels this large.
static void drawHudPanel(Rectangle r, float roundness, int segments, Color color) {
    // Read once, so that the begin and the end of the shader stay paired. Until the world's models
    // are built the panel is drawn with the current shader.
    bool plain = worldModels.built;
    if (plain) beginPlainParts(false);
    DrawRectangleRounded(r, roundness, segments, color);
    if (plain) endPlainParts();
}

// Training has no place to show, so the panel is 56 shorter and its rows start at 22 instead of
// 102. Racer 0 is the local player here and in the standings.
static void drawPlayerPanel() {
    bool training = race.mode == Training;
    float panelH = training ? 120 : 176;
    drawHudPanel({16, 16, 250, panelH}, 0.12f, 8, rgba(0, 0, 0, 145));
    float y0 = training ? 22 : 102;
    if (!training) {
        // TextFormat hands out a few static buffers in turn, so this pointer lasts for the next
        // calls but mustn't be kept beyond them.
        const char* place = TextFormat("%d", race.place);
        drawText(place, 30, 18, 70, race.place == 1 ? rgba(255, 210, 60) : WHITE);
        drawText(TextFormat("/%d  место", activeRacerCount()), 34 + measureText(place, 70), 58, 24, WHITE);
    }
    const Racer& me = race.racers[0];
    drawText(TextFormat("%d зн/мин", (int)race.currentCpm), 30, y0, 26, rgba(150, 230, 255));
    // Metres per second become kilometres per hour: 10 is shown as 36.
    drawText(TextFormat("%d км/ч", (int)(3.6f * me.speed)), 166, y0 + 2, 22, WHITE);
    // The clock freezes at the player's own finish time, while race.elapsed can run on behind it.
    float shown = me.finished ? me.finishTime : race.elapsed;
    drawText(formatRaceTime(shown).c_str(), 30, y0 + 34, 22, rgba(220, 225, 235));
    drawText(TextFormat("Ошибок: %d", race.errors), 126, y0 + 34, 22,
             race.errors > 0 ? rgba(255, 150, 140) : rgba(160, 230, 170));
    if (training)
        drawText(TextFormat("Серия: %d   Лучшая: %d", race.streak, race.bestStreak), 30, y0 + 62, 20,
                 rgba(255, 220, 120));
    else
        drawText(TextFormat("Серия: %d", race.streak), 30, y0 + 62, 20, rgba(255, 220, 120));
    if (race.playback.replay) return; // the replay viewer's panel has its own keys
    const char* help = "Esc — пауза    Tab — камера";
    // A dark copy two pixels down and to the right serves as the shadow, so it has to be drawn
    // first.
    drawText(help, 20, 16 + panelH + 10, 18, rgba(0, 0, 0, 120));
    drawText(help, 18, 16 + panelH + 8, 18, rgba(230, 235, 245, 200));
}

// The player's gap to the ghost of the record, under the help line.
static void drawGhostLine() {
    if (!ghostShown()) return;
    int sign = 0;
    std::string line = ghostDeltaText(currentGhostDelta(), &sign);
    if (ghosts.challenger) {
        // The challenger's name, cut to leave the figure its room.
        std::string figure = ghostDeltaText(currentGhostDelta(), &sign, "");
        // The figure is measured first and the name gets what is left after a margin of 10 on both
        // sides, so a long name can't push the figure out of the box.
        float room = ghostLineRect(race.mode == Training).width - 20 - measureText(figure.c_str(), 20);
        line = fitPreviewLine(ghosts.name, room, measureText, 20) + figure;
    }
    // A negative sign is green, a positive one red, and zero stays neutral.
    Color color = sign < 0 ? rgba(120, 240, 140) : (sign > 0 ? rgba(255, 120, 110) : rgba(230, 235, 245));
    Rectangle box = ghostLineRect(race.mode == Training);
    DrawRectangleRounded(box, 0.4f, 6, rgba(0, 0, 0, 120));
    drawText(line.c_str(), box.x + 10, box.y + 2, 20, color);
}

// Rows are packed: inactive racers are skipped and take no row, so the row number and the racer's
// index can differ.
static void drawStandings() {
    float W = screenW();
    int n = activeRacerCount();
    Rectangle panel = standingsPanelRect(W, n);
    // An empty rectangle from the layout means there is no panel to draw.
    if (panel.width <= 0) return;
    float x = panel.x, width = panel.width;
    drawHudPanel(panel, 0.15f, 8, rgba(0, 0, 0, 145));
    float lapLength = track.totalLength;
    int row = 0;
    for (int i = 0; i < maxRacers; i++) {
        const Racer& r = race.racers[i];
        if (!r.active) continue;
        // The row number already moves on here, which is why the bar below asks for row - 1.
        float y = 26 + 32.0f * row++;
        DrawCircleV({x + 18, y + 12}, 8, r.color);
        // Cut to ten letters in the library's reused buffer, not a new string.
        const char* name = TextFormat("%.*s", utf8PrefixBytes(r.name, 10), r.name.c_str());
        drawText(name, x + 32, y, 22, i == 0 ? rgba(255, 230, 140) : WHITE);
        // The player's share comes from typed text, the others' from distance driven. A cursor at
        // 50 in a text of 200 gives 0.25; an empty text gives 0 and avoids the division.
        float progress = i == 0 ? (race.text.empty() ? 0 : (float)race.cursor / race.text.size())
                                : runShare(r.distance, race.laps, lapLength);
        Rectangle bar = standingsBarRect(W, row - 1);
        DrawRectangle((int)bar.x, (int)bar.y, (int)bar.width, (int)bar.height, rgba(60, 64, 78));
        // At least 12 wide, so the racer's colour can be seen at the start too.
        DrawRectangle((int)bar.x, (int)bar.y, (int)std::max(12.0f, bar.width * progress), (int)bar.height,
                      r.color);
        if (r.finished)
            drawTextRight("финиш", x + width - 12, y, 20, rgba(150, 255, 160));
        else
            drawTextRight(TextFormat("%d%%", (int)(progress * 100)), x + width - 12, y, 20, WHITE);
    }
}

// The track's bounds are scaled into the box with one factor for both axes, so its shape isn't
// stretched.
static void drawMinimap() {
    float W = screenW();
    Rectangle box = {W - 236, 16, 220, 180};
    drawHudPanel(box, 0.12f, 8, rgba(0, 0, 0, 140));
    const TrackPath& t = track;
    int n = (int)t.points.size();
    if (n == 0) return;
    float width = t.maxX - t.minX, depth = t.maxZ - t.minZ;
    // 196 and 156 are the box's 220 by 180 less 12 on each side. The smaller scale wins, so both
    // dimensions fit.
    float s = std::min(196 / width, 156 / depth);
    float ox = box.x + (box.width - width * s) / 2, oy = box.y + (box.height - depth * s) / 2;
    auto map = [&](Vector3 p) { return Vector2{ox + (p.x - t.minX) * s, oy + (p.z - t.minZ) * s}; };
    // The whole dark outline goes down before the light line; drawn piece by piece, later outlines
    // would cover light parts already laid.
    for (int pass = 0; pass < 2; pass++) {
        float thick = pass == 0 ? 7 : 3;
        Color c = pass == 0 ? rgba(20, 22, 28) : rgba(200, 205, 215);
        // Every fourth point is enough at this size. The remainder closes the loop: with 100
        // points the last piece runs from 96 back to 0.
        for (int i = 0; i < n; i += 4) DrawLineEx(map(t.points[i]), map(t.points[(i + 4) % n]), thick, c);
    }
    // The start line crosses the track at its first point, reaching 9 units along the normal to
    // either side.
    Vector3 a = {t.points[0].x - 9 * t.normals[0].x, 0, t.points[0].z - 9 * t.normals[0].z};
    Vector3 b = {t.points[0].x + 9 * t.normals[0].x, 0, t.points[0].z + 9 * t.normals[0].z};
    DrawLineEx(map(a), map(b), 2, WHITE);
    // The followed car (the player's, or the one an observer watches) is
    // drawn last and larger.
    int followed = std::clamp(followedRacer(), 0, maxRacers - 1);
    // Going down through the indices leaves the lower ones on top where dots overlap.
    for (int i = maxRacers - 1; i >= 0; i--) {
        const Racer& r = race.racers[i];
        if (r.active && i != followed) DrawCircleV(map(r.position), 4, r.color);
    }
    const Racer& own = race.racers[followed];
    if (own.active) {
        // The white disc is 1.5 larger in radius than the coloured one over it, which leaves a
        // ring.
        DrawCircleV(map(own.position), 6.5f, WHITE);
        DrawCircleV(map(own.position), 5, own.color);
    }
}

// A race of a single lap needs no counter. The lap is worked out from the player's distance, not
// from the typed text.
static void drawLapCounter() {
    if (race.laps <= 1) return;
    int lap = displayedLap(race.racers[0].distance, race.laps, track.totalLength);
    drawTextCenteredShadow(TextFormat("Круг %d/%d", lap, race.laps), screenW() - 126, 200, 24, WHITE);
}

// Reused every frame so the strip allocates nothing once it has grown.
static std::vector<StripGlyph> stripGlyphs;
// Holds the drawable form of the characters, indexed like stripGlyphs by position in race.text.
// The strip and the review share both vectors, so each calls layoutStrip before it reads them.
static std::vector<std::string> stripUtf8;

// Given to layoutStrip as its measure: line breaks and glyph positions rest on this width, so it
// has to agree with the font and spacing the text is drawn with.
static float measureStripText(const char* text, float size) {
    return MeasureTextEx(fontFor(size), text, size, textSpacing).x;
}

// Returns the strip's top edge (where the hint and banners stand above).
static float drawTextStrip() {
    TextStripLayout l = textStripLayout(screenW(), screenH());
    // Over a replay the strip stands above the viewer's panel.
    if (race.playback.replay) {
        l.panel.y -= replayStripLift;
        l.origin.y -= replayStripLift;
    }
    float x = l.panel.x, top = l.panel.y, S = l.panel.width;
    // Leaves before the division by the text's length below; the caller still gets a usable top
    // edge.
    if (race.text.empty()) return top;
    drawHudPanel(l.panel, 0.08f, 8, rgba(250, 250, 245, 240));
    int length = (int)race.text.size();
    // The green progress bar: at 50 of 200 characters, with 1000 pixels between the margins, it is
    // 250 long.
    DrawRectangle((int)(x + 8), (int)(top + 142), (int)(race.cursor * (S - 16) / length), 5,
                  rgba(60, 180, 90));

    layoutStrip(race.text, S - 36, measureStripText, stripGlyphs, stripUtf8);
    // The lines shown follow the cursor. Line numbers below are taken relative to this one, and
    // those outside the visible count are skipped.
    int first = firstVisibleLine(stripGlyphs, race.cursor);
    bool racing = race.phase == Racing;
    for (int k = 0; k < length; k++) {
        const StripGlyph& g = stripGlyphs[k];
        int v = g.line - first;
        if (v < 0 || v >= stripVisibleLines) continue;
        float gx = l.origin.x + g.x, gy = l.origin.y + l.lineStep * v;
        // The mark goes under the letter, so it is drawn before it. It turns red while errorFlash
        // is running, and there is no mark before the start or after the finish.
        if (racing && k == race.cursor) {
            bool error = race.errorFlash > 0;
            DrawRectangle((int)(gx - 1), (int)gy, (int)(g.width + 2), 36,
                          error ? rgba(255, 120, 110) : rgba(255, 225, 110));
            DrawRectangle((int)(gx - 1), (int)(gy + 34), (int)(g.width + 2), 3,
                          error ? rgba(200, 40, 30) : rgba(40, 40, 50));
        }
        // Spaces are skipped only after the mark, so a cursor waiting on a space can still be
        // seen.
        if (race.text[k] == ' ') continue;
        drawText(stripUtf8[k].c_str(), gx, gy, stripTextSize,
                 k < race.cursor ? rgba(40, 150, 60) : rgba(45, 45, 55));
    }
    return top;
}

// Takes the strip's top edge because the hint and the streak banner stand above the strip and have
// to rise with it during a replay.
static void drawHintAndBanners(float stripTop) {
    float W = screenW(), H = screenH();
    if (const char* hint = layoutHint()) {
        DrawRectangleRounded({W / 2 - 260, stripTop - 52, 520, 42}, 0.3f, 8, rgba(200, 40, 30, 230));
        drawTextCentered(hint, W / 2, stripTop - 47, 24, WHITE);
    }
    if (race.streakBannerTimer > 0) {
        // The timer runs down and drives both effects. At 1.6 the banner is opaque and at its
        // lowest; at 0.6 it has risen by 30 and its alpha is 153.
        float t = race.streakBannerTimer;
        unsigned char alpha = (unsigned char)(std::min(t, 1.0f) * 255);
        drawTextCenteredShadow(TextFormat("Серия %d без ошибок!", race.streakMilestone), W / 2,
                               stripTop - 110 - (1.6f - t) * 30, 40, rgba(255, 220, 90, alpha));
    }
    bool counting = race.phase == Countdown;
    if (counting || race.goBannerTimer > 0) {
        // A height of 1080 puts the lamps at about 281; on low windows the limit of 190 holds.
        float y = std::max(190.0f, 0.26f * H);
        DrawRectangleRounded({W / 2 - 96, y, 192, 62}, 0.3f, 8, rgba(20, 20, 24, 230));
        // A lamp lights for each second passed: 2.4 left rounds up to 3 and lights one, 0.5 left
        // lights all three. After the start all three are lit and turn green.
        int lit = counting ? 4 - (int)std::ceil(race.countdown) : 3;
        for (int k = 0; k < 3; k++) {
            Color c = k < lit ? (counting ? rgba(240, 50, 40) : rgba(60, 230, 90)) : rgba(60, 30, 30);
            DrawCircleV({W / 2 - 56 + 56.0f * k, y + 31}, 21, c);
        }
        const char* big = counting ? TextFormat("%d", (int)std::ceil(race.countdown)) : "ПЕЧАТАЙТЕ!";
        Color color = counting ? WHITE : rgba(120, 255, 140);
        // Centred by hand since this text uses bigFont and must be measured with that same font.
        float w = MeasureTextEx(bigFont, big, 60, textSpacing).x;
        DrawTextEx(bigFont, big, {W / 2 - w / 2 + 2, y + 72}, 60, textSpacing, rgba(0, 0, 0, 153));
        DrawTextEx(bigFont, big, {W / 2 - w / 2, y + 70}, 60, textSpacing, color);
        if (counting)
            drawTextCenteredShadow("Приготовьтесь: печатайте текст внизу", W / 2, y + 140, 26, WHITE);
    }
}

// The challenger's name over their ghost car, where the car is in view.
static void drawGhostName() {
    if (!ghosts.challenger || !ghostShown()) return;
    // Built from the same arguments as the camera raceScreen gives to drawWorld, so the tag lines
    // up with the car as drawn.
    Camera3D camera = raceViewCamera(race, settings.camera, appClock);
    Vector3 above = {ghosts.car.position.x, ghosts.car.position.y + 2.6f, ghosts.car.position.z};
    // Its length doesn't matter: only the sign of the product with toCar is used. A point behind
    // the camera has to be dropped, as projecting it would still give a place on the screen.
    Vector3 forward = {camera.target.x - camera.position.x, camera.target.y - camera.position.y,
                       camera.target.z - camera.position.z};
    Vector3 toCar = {above.x - camera.position.x, above.y - camera.position.y, above.z - camera.position.z};
    if (forward.x * toCar.x + forward.y * toCar.y + forward.z * toCar.z <= 0) return; // behind the camera
    Vector2 at = GetWorldToScreenEx(above, camera, GetScreenWidth(), GetScreenHeight());
    std::string name = fitPreviewLine(ghosts.name, 180, measureText, 18);
    float w = measureText(name.c_str(), 18) + 16;
    Rectangle tag = {at.x - w / 2, at.y - 26, w, 24};
    // A tag that would cross the window's edge is left out whole instead of being cut.
    if (tag.x < 0 || tag.y < 0 || tag.x + tag.width > screenW() || tag.y + tag.height > screenH()) return;
    DrawRectangleRounded(tag, 0.4f, 6, rgba(0, 0, 0, 110));
    drawText(name.c_str(), tag.x + 8, tag.y + 2, 18, rgba(255, 255, 255, 210));
}

// The ghost's name comes first, so panels cover it where they meet. The strip must be drawn before
// the hints, which need the top edge it returns.
void drawPlayerDisplay() {
    drawGhostName();
    drawPlayerPanel();
    drawGhostLine();
    drawStandings();
    drawMinimap();
    drawLapCounter();
    float stripTop = drawTextStrip();
    drawHintAndBanners(stripTop);
}

// ---------------------------------------------------------------------------
// Observer display
// ---------------------------------------------------------------------------

static void watchRacer(int index) {
    lanRaceLink.watchedRacer = index;
    // Without the restart the camera would go on smoothing from the previous car's heading.
    restartYawSmoothing();
}

// Lists the active racers as clickable rows and shows the minimap, but none of the typing display.
// The arrow keys named in the help line aren't read here.
static void drawObserverDisplay() {
    float W = screenW(), H = screenH();
    // Taken once for the frame, so a click on a row moves the highlight in the next frame.
    int watched = lanRaceLink.watchedRacer;
    DrawRectangleRounded({16, 16, 400, 100}, 0.1f, 8, rgba(15, 22, 34, 225));
    drawText("НАБЛЮДАТЕЛЬ", 32, 25, 26, rgba(150, 220, 255));
    // The watched index can lie outside the racers, and then no name is shown.
    if (watched >= 0 && watched < maxRacers) drawText(race.racers[watched].name.c_str(), 32, 62, 27, WHITE);
    // Below zero before the start: the corner then shows zero and the middle counts down, with
    // -2.3 shown as 3.
    float clock = lanRaceLink.raceClock;
    drawTextRight(formatRaceTime(std::max(clock, 0.0f)).c_str(), W - 260, 24, 24, WHITE);
    int row = 0;
    int length = textLength(race.text);
    for (int i = 0; i < maxRacers; i++) {
        const Racer& r = race.racers[i];
        if (!r.active) continue;
        Rectangle box = observerRowRect(row);
        float y = box.y;
        DrawRectangleRounded(box, 0.15f, 8, i == watched ? rgba(45, 65, 88, 230) : rgba(15, 22, 34, 200));
        if (pressBehaviour(box, nullptr)) watchRacer(i);
        // The row moves on here, after its rectangle and dot have been placed.
        DrawCircleV(observerRowDot(row++), 7, r.color);
        drawText(r.name.c_str(), 48, y + 1, 20, WHITE);
        const char* right = r.finished ? TextFormat("%d-е место", r.remotePlace)
                                       : TextFormat("%d%%", r.remoteTyped * 100 / length);
        drawTextRight(right, 404, y, 19, rgba(170, 225, 245));
    }
    drawMinimap();
    const char* help = "← / → — выбрать машину    Tab — камера    Esc — меню";
    drawTextCentered(help, W / 2 + 2, H - 40, 22, rgba(0, 0, 0, 153));
    drawTextCentered(help, W / 2, H - 42, 22, WHITE);
    if (clock < 0)
        drawTextCenteredShadow(TextFormat("Старт через %d", (int)std::ceil(-clock)), W / 2, 0.35f * H, 48,
                               rgba(255, 225, 130));
}

// ---------------------------------------------------------------------------
// Pause menu and finish banner
// ---------------------------------------------------------------------------

void drawFinishBanner() {
    bool won = raceShownAsWon();
    FinishBannerLayout l = finishBannerLayout(screenW(), screenH());
    drawTextCenteredShadow(won ? "ПОБЕДА!" : "ФИНИШ!", l.centerX, l.titleY, 80, rgba(255, 215, 80));
    // In a challenge its outcome takes the line, and the record text isn't considered. A tie
    // counts as green here, unlike in the results band, where it is neutral.
    if (race.challenge) {
        ChallengeOutcome outcome = raceChallengeOutcome();
        std::string line = fitPreviewLine(outcome.line, screenW() - 40, measureText, 36);
        drawTextCenteredShadow(line.c_str(), l.centerX, l.recordY, 36,
                               outcome.sign <= 0 ? rgba(120, 240, 140) : rgba(255, 140, 120));
    } else if (ghostShown() && ghosts.beaten) {
        drawTextCenteredShadow("Рекорд побит!", l.centerX, l.recordY, 36, rgba(120, 240, 140));
    }
}

// The choice is read before the buttons are drawn but applied last, so this frame's menu is
// complete before the race or the screen changes.
static int drawPauseMenu(bool openedThisFrame) {
    DrawRectangle(0, 0, GetScreenWidth(), GetScreenHeight(), rgba(0, 0, 0, 140));
    panel(460, 430, "Пауза");
    // Both sizes must stay equal to the panel drawn above, or the buttons would leave it.
    PauseMenuLayout layout = pauseMenuLayout(screenW(), screenH());
    int choice = pauseMenuChoice(layout, openedThisFrame);
    const char* labels[4] = {"Продолжить", "Заново", "Настройки", "В меню"};
    // The labels follow the order in which pauseMenuChoice tests the buttons; the first one is
    // drawn as the main button.
    for (int k = 0; k < 4; k++)
        drawButton(layout.buttons[k], labels[k], k == 0, mouseOver(layout.buttons[k]));
    return applyRaceScreenChoice(choice);
}

// ---------------------------------------------------------------------------
// Mistakes review
// ---------------------------------------------------------------------------

static const Color reviewRed = {255, 110, 100, 255};

// A column of the review under its heading: name on the left, figure on the
// right, as many rows as the list has up to rows.
static void drawReviewColumn(const char* heading,
                             const std::vector<std::pair<std::string, std::string>>& list, float x, float y,
                             float width, int rows) {
    drawText(heading, x, y, 22, WHITE);
    for (int k = 0; k < (int)list.size() && k < rows; k++) {
        // The 32 for the heading and 26 per row are also counted in reviewLayout, which sizes the
        // text box by them.
        float ry = y + 32 + 26.0f * k;
        drawText(list[k].first.c_str(), x + 8, ry, 20, rgba(220, 225, 235));
        drawTextRight(list[k].second.c_str(), x + width, ry, 20, rgba(150, 230, 255));
    }
}

// The race text laid out like the strip in a scrolled box: every position
// that drew a wrong key in red with what was typed there small beneath it.
static void drawReviewText(const ReviewLayout& l) {
    Rectangle box = l.text;
    // 36 is twice the inset of 18 that reviewLayout gives the text, so lines end as far from the
    // right edge as they start from the left.
    layoutStrip(race.text, box.width - 36, measureStripText, stripGlyphs, stripUtf8);
    // One entry per position of the text, empty where no wrong key was typed.
    std::vector<std::string> wrong = wrongKeysByPosition(race.keyRecord, (int)race.text.size());
    // Glyphs are in text order, so the last one carries the highest line number.
    int lines = stripGlyphs.empty() ? 0 : stripGlyphs.back().line + 1;
    float content = lines * reviewLineHeight + 12;
    // The clamped value is stored back, so turning the wheel past an end doesn't build up scroll
    // that would have to be undone.
    race.reviewScroll = scrolledReview(race.reviewScroll, mouseWheelMove(), content, box.height);
    float scroll = race.reviewScroll;

    // Lines partly outside the box are cut by the scissor; those wholly outside are skipped in the
    // loop to save the drawing.
    BeginScissorMode((int)box.x, (int)box.y, (int)box.width, (int)box.height);
    for (size_t k = 0; k < race.text.size(); k++) {
        const StripGlyph& g = stripGlyphs[k];
        float gx = l.origin.x + g.x, gy = l.origin.y + reviewLineHeight * g.line - scroll;
        if (gy + reviewLineHeight < box.y || gy > box.y + box.height) continue;
        bool missed = !wrong[k].empty();
        if (missed) {
            DrawRectangle((int)(gx - 1), (int)gy, (int)(g.width + 2), 36, rgba(200, 40, 30, 110));
            // Up to four wrong letters are shown whole; five or more become the first three and an
            // ellipsis, to stay near the width of one glyph.
            std::string shown = leadByteCount(wrong[k]) > 4 ? utf8Prefix(wrong[k], 3) + "…" : wrong[k];
            drawTextCentered(shown.c_str(), gx + g.width / 2, gy + 37, 17, rgba(255, 170, 160));
        }
        // A missed space has no letter to draw, but its red patch and the typed keys are already
        // there.
        if (race.text[k] != ' ')
            drawText(stripUtf8[k].c_str(), gx, gy, stripTextSize, missed ? reviewRed : rgba(220, 225, 235));
    }
    EndScissorMode();
    // A bar is needed only when the content overflows, which also keeps the divisor above zero. A
    // box of 300 with content of 600 gets a bar of 150, and a scroll of 150 puts it 75 down.
    if (content > box.height) {
        float bar = box.height * box.height / content;
        float top = box.y + (box.height - bar) * scroll / (content - box.height);
        DrawRectangleRounded({box.x + box.width - 8, top, 4, bar}, 1.0f, 4, rgba(120, 128, 150));
    }
}

// With no wrong keys the text is replaced by a large message and the slow keys stand alone in the
// middle; otherwise the text is drawn with two lists under it.
static void drawReview(const ResultsButtons& buttons) {
    Rectangle p = panel(900, 690, "Разбор ошибок");
    ReviewLayout l = reviewLayout(screenW(), screenH());
    float x = p.x, y = p.y, w = p.width, h = p.height;
    const int rows = slowKeysShown;
    Rectangle box = l.text;
    float listsTop = l.listsTop;
    DrawRectangleRounded(box, 0.04f, 8, rgba(28, 32, 44));

    float column = l.listWidth;
    std::vector<std::pair<std::string, std::string>> slow;
    for (const SlowKey& k : slowestKeys(race.keyRecord, race.text))
        slow.push_back({keyLabel(k.codepoint), TextFormat("%d мс", k.meanMs)});
    // A placeholder row keeps the column from standing empty under its heading.
    if (slow.empty()) slow.push_back({"мало нажатий", "—"});

    if (race.keyRecord.wrongKeys.empty()) {
        drawTextCentered("Без ошибок!", box.x + box.width / 2, box.y + box.height / 2 - 30, 52,
                         rgba(150, 255, 160));
        drawReviewColumn("Медленные клавиши", slow, x + w / 2 - column / 2, listsTop, column, rows);
    } else {
        drawReviewText(l);
        std::vector<WordMisses> words = wordsWithErrors(race.keyRecord, race.text);
        std::vector<std::pair<std::string, std::string>> missed;
        for (const WordMisses& m : words) {
            // Words over 24 letters keep 23 and an ellipsis, which again makes 24.
            std::string word = leadByteCount(m.word) > 24 ? utf8Prefix(m.word, 23) + "…" : m.word;
            missed.push_back({word, TextFormat("%d", m.count)});
        }
        // The last visible row becomes a count of the rest. With 5 rows and 8 words, four words
        // are shown and the fifth row says 4 more; drawReviewColumn leaves out the entries after
        // it.
        if ((int)missed.size() > rows)
            missed[rows - 1] = {TextFormat("и ещё %d", (int)missed.size() - (rows - 1)), ""};
        drawReviewColumn("Слова с ошибками", missed, x + 36, listsTop, column, rows);
        drawReviewColumn("Медленные клавиши", slow, x + w - 36 - column, listsTop, column, rows);
    }

    // Drawn in the rectangle that reviewChoice listens to.
    drawButton(buttons.review, "Назад", false, mouseOver(buttons.review));
    drawText("Esc — назад", x + 36, y + h - 24, 16, rgba(150, 156, 170));
}

// ---------------------------------------------------------------------------
// Results view
// ---------------------------------------------------------------------------

// The title and, after a new map record, the pulsing line under it.
static void drawResultsTitle(float x, float y, float w) {
    // Training is tested first, as it has neither a win nor a place to announce.
    if (race.mode == Training)
        drawTextCentered("ТРЕНИРОВКА ОКОНЧЕНА", x + w / 2, y + 16, 54, WHITE);
    else if (raceShownAsWon())
        drawTextCentered("ПОБЕДА!", x + w / 2, y + 16, 54, rgba(255, 215, 80));
    else
        drawTextCentered(TextFormat("ФИНИШ! %d-е место", race.place), x + w / 2, y + 16, 54, WHITE);

    if (race.newRecord) {
        // The sine swings the green channel between 213 and 240, about once a second, and so stays
        // within a byte.
        int g = (int)(150 + 90 * (0.85f + 0.15f * std::sin(6 * appClock)));
        drawTextCentered(TextFormat("НОВЫЙ РЕКОРД НА КАРТЕ!  (был %d)", race.previousRecord), x + w / 2,
                         y + 82, 26, rgba(255, g, 80));
    }
}

// The four cards: speed, accuracy, time and best streak.
static void drawResultCards(float x, float top, float w) {
    // A width of 900 gives a pitch of 210 and cards of 198, so the last card ends 36 before the
    // panel's edge, as the first begins 36 after it.
    float pitch = (w - 60) / 4;
    struct Card {
        std::string value;
        Color color;
        std::string label;
    } cards[4] = {
        {TextFormat("%d", race.finalCpm), rgba(150, 230, 255), "зн/мин"},
        {TextFormat("%d%%", race.accuracy), resultAccuracyColor(race.accuracy),
         TextFormat("точность, ошибок: %d", race.errors)},
        {formatRaceTime((float)race.finalTimeMs / 1000.0f), WHITE, "время"},
        {TextFormat("%d", race.bestStreak), rgba(255, 220, 120), "лучшая серия"},
    };
    for (int k = 0; k < 4; k++) {
        float cx = x + 36 + k * pitch, cw = pitch - 12;
        DrawRectangleRounded({cx, top, cw, 92}, 0.15f, 8, rgba(32, 36, 50));
        drawTextCentered(cards[k].value.c_str(), cx + cw / 2, top + 6, 44, cards[k].color);
        drawTextCentered(cards[k].label.c_str(), cx + cw / 2, top + 60, 17, rgba(180, 186, 200));
    }
}

// The final standings, one row per racer, in the layout's rows: full width
// under the cards, or narrower beside the chart with the name cut to fit.
static void drawFinalStandings(const ResultsBodyLayout& l) {
    // rankRacers fills this with racer indices in finishing order and returns how many are valid.
    int order[maxRacers];
    int count = rankRacers(order);
    const Rectangle& box = l.standings;
    float rowH = l.rowHeight;
    // Squeezed rows shrink the text with them: a row of 20 gets a size of 14.
    float size = l.beside ? std::min(20.0f, rowH - 6) : 23.0f;
    float speedX = l.beside ? box.x + 0.38f * box.width : l.panel.x + 0.52f * l.panel.width;
    float right = box.x + box.width - 16;
    for (int k = 0; k < count; k++) {
        const Racer& r = race.racers[order[k]];
        float rowTop = box.y + rowH * k;
        // Narrow rows centre the line in the band, which is 4 shorter than the row to leave a gap
        // between the bands.
        float textY = l.beside ? rowTop + (rowH - 4 - lineHeightFactor * size) / 2 : rowTop + 4;
        bool mine = order[k] == 0;
        DrawRectangleRounded({box.x, rowTop, box.width, rowH - 4}, 0.3f, 8,
                             mine ? rgba(90, 70, 20, 220) : rgba(30, 34, 46, 220));
        DrawCircleV(standingsDotCenter(l, k), l.beside ? 8.0f : 9.0f, r.color);
        std::string name = TextFormat("%d.  %s", (int)k + 1, r.name.c_str());
        // The name ends 12 before the speed column. Full-width rows draw it uncut.
        if (l.beside) name = fitPreviewLine(name, speedX - 12 - (box.x + 46), measureText, size);
        drawText(name.c_str(), box.x + 46, textY, size, WHITE);
        // The player's speed is the race's final figure; the other racers carry their own.
        drawText(TextFormat("%d зн/мин", mine ? race.finalCpm : r.charsPerMinute), speedX, textY, size,
                 rgba(150, 230, 255));
        // Results can show while others are still typing; they get their share of the distance
        // instead of a time.
        if (r.finished)
            drawTextRight(formatRaceTime(r.finishTime).c_str(), right, textY, size, WHITE);
        else
            drawTextRight(
                TextFormat("печатает… %d%%", (int)(runShare(r.distance, race.laps, track.totalLength) * 100)),
                right, textY, size, rgba(170, 175, 185));
    }
}

// Draws the samples as a line over three grid lines. It takes its samples and its box from the
// caller and reads no race state.
void drawSpeedChart(const std::vector<float>& samples, Rectangle box) {
    // One sample makes no segment and would divide by zero in the step below; a box this low has
    // too little height left for the curve.
    if (samples.size() < 2 || box.height <= 60) return;
    DrawRectangleRounded(box, 0.06f, 8, rgba(28, 32, 44));
    drawText("Скорость по ходу гонки", box.x + 14, box.y + 4, 18, rgba(180, 186, 200));
    int M = chartScale(samples);
    float left = box.x + 56, width = box.width - 76;
    // Zero lies 14 above the bottom of the box and the top of the scale 36 below its top, under
    // the caption. In a box of 150 that is 136 and 36 from the top.
    auto lineY = [&](float v) { return box.y + 36 + (1 - v / M) * (box.height - 50); };
    for (int v : {0, M / 2, M}) {
        float ly = lineY((float)v);
        DrawLine((int)left, (int)ly, (int)(left + width), (int)ly, rgba(60, 66, 82));
        drawTextRight(TextFormat("%d", v), box.x + 48, ly - 10, 16, rgba(150, 156, 170));
    }
    // Samples are spread evenly with one segment fewer than samples: 5 of them over 400 stand 100
    // apart.
    float step = width / (samples.size() - 1);
    for (size_t i = 0; i + 1 < samples.size(); i++)
        DrawLineEx({left + i * step, lineY(samples[i])}, {left + (i + 1) * step, lineY(samples[i + 1])}, 3,
                   rgba(90, 180, 255));
}

// The challenge's outcome in a band under the cards: green for a win, red
// for a loss.
static void drawChallengeLine(Rectangle box) {
    ChallengeOutcome outcome = raceChallengeOutcome();
    // A negative sign is a win and a positive one a loss; a tie gets the neutral fill.
    Color fill = outcome.sign < 0 ? rgba(40, 110, 60, 220)
                                  : (outcome.sign > 0 ? rgba(120, 40, 36, 220) : rgba(44, 50, 66, 220));
    DrawRectangleRounded(box, 0.3f, 8, fill);
    std::string line = fitPreviewLine(outcome.line, box.width - 24, measureText, 22);
    drawTextCentered(line.c_str(), box.x + box.width / 2, box.y + (box.height - lineHeightFactor * 22) / 2,
                     22, WHITE);
}

// The screen darkening over a third of a second as the results come.
static void darkenForResults() {
    // Counted from the moment the results may show. A tenth of a second in, the alpha is about 36;
    // from a third on it stays at 120.
    float since = race.elapsed - race.finishedAt - resultsDelay;
    DrawRectangle(0, 0, GetScreenWidth(), GetScreenHeight(),
                  rgba(0, 0, 0, (int)(std::min(since * 3, 1.0f) * 120)));
}

// The caller says how far down the blocks may reach, so it can keep room for its own buttons, and
// gets the layout back to place what it adds around them.
ResultsBodyLayout drawResultsBody(float blocksBottom) {
    darkenForResults();
    // Zero makes the layout drop the standings and give their room to the chart.
    int racers = race.mode == Training ? 0 : activeRacerCount();
    ResultsBodyLayout l = resultsBodyLayout(screenW(), screenH(), racers, race.challenge, blocksBottom);
    Rectangle p = panel(900, 690, nullptr);
    float x = p.x, y = p.y, w = p.width;

    drawResultsTitle(x, y, w);
    drawResultCards(x, l.cardsTop, w);
    if (race.challenge) drawChallengeLine(l.challenge);
    if (racers > 0) drawFinalStandings(l);
    drawSpeedChart(race.speedHistory, l.chart);
    return l;
}

// The click is read at the start and applied at the end, so race.reviewOpen can't change in
// between and the view drawn is the one whose buttons were tested.
int drawResults() {
    float W = screenW(), H = screenH();
    ResultsButtons buttons = resultsButtons(W, H);
    int choice = resultsPanelChoice(W, H);
    if (race.reviewOpen) {
        darkenForResults();
        drawReview(buttons);
        return applyRaceScreenChoice(choice);
    }
    ResultsBodyLayout l = drawResultsBody(resultsBlocksBottom(panelRect(900, 690, W, H)));
    Rectangle p = l.panel;

    drawButton(buttons.again, race.lanRace ? "В комнату" : "Ещё раз", true, mouseOver(buttons.again));
    drawButton(buttons.menu, "В меню", false, mouseOver(buttons.menu));
    drawButton(buttons.review, "Разбор ошибок", false, mouseOver(buttons.review));
    // The same flag guards these two in resultsChoice, so what is hidden is also dead to clicks.
    if (race.replayReady) {
        drawButton(buttons.replay, "Повтор", false, mouseOver(buttons.replay));
        drawButton(buttons.share, "Поделиться", false, mouseOver(buttons.share));
    }
    drawButton(buttons.card, "Карточка", false, mouseOver(buttons.card));
    const char* hint = "Enter — ещё раз";
    drawText(hint, p.x + 36, l.status.y, 16, rgba(150, 156, 170));
    if (!race.resultsStatus.empty()) {
        // The status grows leftwards from the right edge and is cut to stop 24 short of the hint.
        float room = l.status.x - (p.x + 36 + measureText(hint, 16) + 24);
        std::string status = fitPreviewLine(race.resultsStatus, room, measureText, 17);
        drawTextRight(status.c_str(), l.status.x, l.status.y - 1, 17,
                      race.resultsStatusFailed ? statusFaultColor : statusDoneColor);
    }
    return applyRaceScreenChoice(choice);
}

// ---------------------------------------------------------------------------
// The screen
// ---------------------------------------------------------------------------

int raceScreen(float dt) {
    bool openedPause = updateRaceScreen(dt);
    // Asked after the update, so results that come due in this frame are drawn in it.
    bool results = resultsShowing();
    drawWorld(raceViewCamera(race, settings.camera, appClock), raceScene());

    int next = RaceScreen;
    if (results)
        next = drawResults();
    else if (observing())
        drawObserverDisplay();
    else {
        drawPlayerDisplay();
        if (race.phase == Finished) drawFinishBanner();
    }
    // The menu goes over everything else. It is skipped once another screen has been chosen, as
    // its own result would overwrite that choice.
    if (race.paused && next == RaceScreen) next = drawPauseMenu(openedPause);
    return next;
}
