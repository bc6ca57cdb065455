// Challenges without drawing: sharing a run as a code and a .rydrep file,
// reading a code for the preview, the preview's keys and clicks, and the
// race against the challenger's run as the ghost car.
#include "race/challenge_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>

#include "base/input.h"
#include "base/screens.h"
#include "base/system.h"
#include "base/utf8.h"
#include "race/figures.h"
#include "race/race_view.h"
#include "race/replay_view.h"
#include "world/track.h"

const char* const damagedChallengeMessage = "Код вызова повреждён";
const char* const noChallengeMessage = "В буфере обмена нет кода вызова";
const char* const challengeCopiedMessage = "Код вызова скопирован";

// Shared by the preview and the race: takeChallengeCode fills run, ghost and status, the screen
// draws them, and racing is set by acceptChallenge and reset by leaveChallenge.
ChallengeState challenge;

// ---------------------------------------------------------------------------
// Pure rules
// ---------------------------------------------------------------------------

std::string challengerName(const Replay& run) {
    if (run.racers.empty() || run.racers[0].name.empty()) return "Соперник";
    return run.racers[0].name;
}

std::string challengePreviewLine(const Replay& run) {
    // The map number comes from someone else's replay, so it is held within the catalogue before
    // it is used as an index.
    const char* map = mapCatalogue[std::clamp(run.map, 0, mapCount - 1)].name;
    char speed[32];
    std::snprintf(speed, sizeof speed, "%d зн/мин", run.result.speed);
    return "Вызов от " + challengerName(run) + ": " + speed + ", " + map + ", " +
           replayTextLabel(run, challengeTextLabelLimit);
}

std::string challengeDetailsLine(const Replay& run) {
    std::time_t when = (std::time_t)run.when;
    const std::tm* local = std::localtime(&when);
    // localtime returns null for a time it cannot represent; a dash then stands in for the date.
    std::string date = local ? replayDateText(*local).substr(0, 10) : "—";
    char figures[96];
    std::snprintf(figures, sizeof figures, " · %d зн. · точность %d %% · время ", (int)run.text.size(),
                  run.result.accuracy);
    return std::string(raceModeLabels[std::clamp(run.mode, 0, modeCount - 1)]) + figures +
           formatRaceTime((float)run.result.timeMs / 1000.0f) + " · " + date;
}

// Turns the run's keys into points of time in seconds and share of the text typed. An empty text,
// which would divide by zero, or a time of 0 returns the ghost as constructed.
GhostRun challengeGhostRun(const Replay& run) {
    GhostRun ghost;
    int length = (int)run.text.size();
    if (length <= 0 || run.result.timeMs == 0) return ghost;
    ghost.present = true;
    ghost.length = length;
    ghost.speed = runSpeed(length, (float)run.result.timeMs / 1000.0f);
    std::vector<GhostPoint> points(1, GhostPoint{});
    int cursor = 0;
    for (const ReplayKey& key : run.keys) {
        if (cursor >= length) break;
        // Only a key that matches the next expected character moves the car. For a text of four
        // characters with right, wrong and right keys at 200, 400 and 600 ms, the points added are
        // (0.2, 0.25) and (0.6, 0.5).
        if (!keysMatch(key.codepoint, run.text[(size_t)cursor])) continue;
        cursor++;
        points.push_back({(float)key.ms / 1000.0f, (float)cursor / (float)length});
    }
    ghost.points = thinGhostPoints(points, maxGhostPoints);
    return ghost;
}

ChallengeOutcome challengeOutcome(const std::string& name, std::uint32_t playerMs,
                                  std::uint32_t challengerMs) {
    ChallengeOutcome outcome;
    // Converted to double first, since an unsigned difference would wrap when the player is
    // faster. The verdict uses rounded tenths, the same figure that is shown: 61240 against 61900
    // ms gives -7 and "0.7", while a gap of 40 ms gives 0 and is a tie.
    long long tenths = std::llround(((double)playerMs - (double)challengerMs) / 100.0);
    char gap[32];
    std::snprintf(gap, sizeof gap, "%lld.%lld с", std::llabs(tenths) / 10, std::llabs(tenths) % 10);
    if (tenths < 0) {
        outcome.sign = -1;
        outcome.line = "Вызов выигран: " + name + " отстаёт на " + gap;
    } else if (tenths > 0) {
        outcome.sign = 1;
        outcome.line = "Вызов проигран: " + name + " быстрее на " + gap;
    } else {
        outcome.line = "Ничья: " + name + " — то же время";
    }
    return outcome;
}

// Greedy wrapping: words are added to a line while it still fits. Splitting at spaces drops empty
// words, so a run of spaces counts as one.
std::vector<std::string> wrappedLines(const std::string& text, float width, float size, MeasureFn measure,
                                      int maxLines) {
    std::vector<std::string> lines;
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == ' ') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    std::string line;
    size_t next = 0;
    while (next < words.size() && (int)lines.size() < maxLines) {
        std::string longer = line.empty() ? words[next] : line + " " + words[next];
        // An empty line takes its word whatever the width, so a word wider than the box gets a
        // line of its own and the loop still moves on. Otherwise the full line is stored and the
        // same word is tried again on a new one.
        if (line.empty() || measure(longer.c_str(), size) <= width) {
            line = longer;
            next++;
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    if (!line.empty() && (int)lines.size() < maxLines) lines.push_back(line);
    if (next < words.size() && !lines.empty()) {
        // Words are left over: the last line ends in "…", cut to fit.
        std::string& last = lines.back();
        std::string shown = last + "…";
        // The ellipsis is measured together with the line, which is shortened from its end until
        // both fit. If nothing is left of the line, the ellipsis stands alone.
        while (measure(shown.c_str(), size) > width && !last.empty()) {
            dropLastCharacter(last);
            shown = last + "…";
        }
        last = shown;
    }
    return lines;
}

bool isChallengeFileName(const std::string& path) {
    std::string extension = challengeExtension;
    // A name that is nothing but the extension is refused. The comparison lowers only the path's
    // ASCII letters, so challengeExtension must stay in lower case.
    if (path.size() <= extension.size()) return false;
    for (size_t i = 0; i < extension.size(); i++) {
        char c = path[path.size() - extension.size() + i];
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (c != extension[i]) return false;
    }
    return true;
}

// Drawing and clicks both take their rectangles from here, so a button is hit where it is seen.
// The 900 by 560 must match the panel that challengeScreen draws.
ChallengeScreenLayout challengeScreenLayout(float screenWidth, float screenHeight) {
    ChallengeScreenLayout l;
    l.panel = panelRect(900, 560, screenWidth, screenHeight);
    const Rectangle& p = l.panel;
    l.lineY = p.y + 84;
    l.detailsY = p.y + 126;
    // Each line takes 32 pixels, the step used when the lines are drawn, with 28 more for the
    // margins.
    l.textBox = {p.x + 40, p.y + 170, p.width - 80, 28 + 32.0f * challengePreviewLines};
    l.statusY = p.y + p.height - 128;
    l.back = {p.x + 40, p.y + p.height - 90, 220, 58};
    l.accept = {p.x + p.width - 300, p.y + p.height - 90, 260, 58};
    return l;
}

// ---------------------------------------------------------------------------
// Sharing
// ---------------------------------------------------------------------------

std::string shareRun(const Replay& replay, bool& failed) {
    // failed is set only when no code could be made. The code is on the clipboard before the file
    // is saved, so a file that cannot be written changes just the message.
    failed = false;
    std::string code = writeChallengeCode(replay);
    if (code.empty()) {
        failed = true;
        return "Код вызова не получился";
    }
    putOnClipboard(code);
    // The added line end does no harm on reading, because readChallengeCode skips whitespace.
    std::string file = saveDatedFile(replayFolder, replay.when, challengeExtension, code + "\n", TextFile);
    TraceLog(LOG_INFO, "CHALLENGE: a code of %d characters copied, file %s", (int)code.size(),
             file.empty() ? "not written" : file.c_str());
    if (file.empty()) return std::string(challengeCopiedMessage) + " (файл не записан)";
    return std::string(challengeCopiedMessage) + " · " + replayFolder + "/" + file;
}

void shareRaceRun() {
    if (!race.replayReady) return;
    race.resultsStatus = shareRun(lastRaceReplay, race.resultsStatusFailed);
}

// ---------------------------------------------------------------------------
// Accepting
// ---------------------------------------------------------------------------

static bool onlyWhitespace(const std::string& text) {
    return text.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
}

// Takes a code into the preview. A refused code changes only the status, so a challenge loaded
// earlier stays on show and can still be accepted.
void takeChallengeCode(const std::string& code) {
    if (onlyWhitespace(code)) {
        challenge.status = noChallengeMessage;
        return;
    }
    Replay run;
    ChallengeVerdict verdict = readChallengeCode(code, run);
    if (verdict != ChallengeOk) {
        TraceLog(LOG_INFO, "CHALLENGE: a code was refused (reason %d)", (int)verdict);
        challenge.status = damagedChallengeMessage;
        return;
    }
    challenge.run = std::move(run);
    challenge.loaded = true;
    // Built from the stored run, so it must follow the move above; raceChallengeGhost later copies
    // this ghost instead of working it out again.
    challenge.ghost = challengeGhostRun(challenge.run);
    challenge.status.clear();
    TraceLog(LOG_INFO, "CHALLENGE: %s", challengePreviewLine(challenge.run).c_str());
}

void takeChallengeFile(const std::string& path) {
    std::string bytes;
    // One byte over the longest code is read, so a file too long is told apart.
    if (!readWholeFile(path.c_str(), bytes, challengeCodeLimit + 1)) {
        TraceLog(LOG_INFO, "CHALLENGE: %s could not be read", path.c_str());
        challenge.status = damagedChallengeMessage;
        return;
    }
    // Checked here because takeChallengeCode would answer a blank text with the clipboard's
    // message, which does not suit a file.
    if (onlyWhitespace(bytes)) {
        challenge.status = damagedChallengeMessage;
        return;
    }
    takeChallengeCode(bytes);
}

// The preview opens with nothing shown from an earlier visit.
static void clearPreview() {
    challenge.run = Replay{};
    challenge.ghost = GhostRun{};
    challenge.loaded = false;
    challenge.status.clear();
}

int openChallengePreview() {
    // Cleared before the code is taken, as clearing afterwards would wipe both the new challenge
    // and the status.
    clearPreview();
    takeChallengeCode(clipboardText());
    return ChallengePreview;
}

int openChallengeFile(const std::string& path) {
    clearPreview();
    takeChallengeFile(path);
    return ChallengePreview;
}

int acceptChallenge() {
    // Returning ChallengePreview keeps the player on this screen while nothing is loaded.
    if (!challenge.loaded) return ChallengePreview;
    trainingTextSource = nullptr;
    // The flag and the map are both set before launchRace is called. The flag then stays on until
    // leaveChallenge.
    challenge.racing = true;
    selectMap(std::clamp(challenge.run.map, 0, mapCount - 1));
    return launchRace();
}

void leaveChallenge() {
    challenge.racing = false;
}

int updateChallengeScreen(float screenWidth, float screenHeight) {
    ChallengeScreenLayout l = challengeScreenLayout(screenWidth, screenHeight);
    std::vector<std::string> dropped = takeDroppedFiles();
    // Only the first of several dropped files is read.
    if (!dropped.empty()) takeChallengeFile(dropped.front());
    if (ctrlDown() && keyPressed(KEY_V)) takeChallengeCode(clipboardText());
    // Dropped and pasted codes were taken first, so accepting below applies to the newest one.
    // Going back is tested before accepting and wins if both come in one frame.
    if (buttonBehaviour(l.back, nullptr) || keyPressed(KEY_ESCAPE)) return MainMenu;
    if (challenge.loaded) {
        bool accept = buttonBehaviour(l.accept, nullptr);
        if (accept || keyPressed(KEY_ENTER)) return acceptChallenge();
    }
    return ChallengePreview;
}

// ---------------------------------------------------------------------------
// The challenge's race
// ---------------------------------------------------------------------------

void raceChallengeGhost() {
    // Hands the challenger's ghost, name and colour to the shared ghosts state. The alpha is set
    // to 255 because only red, green and blue are taken from the replay; without a racer the car
    // keeps its colour.
    const Replay& run = challenge.run;
    ghosts.replay = challenge.ghost;
    ghosts.challenger = true;
    ghosts.name = challengerName(run);
    if (!run.racers.empty()) {
        const ReplayColor& c = run.racers[0].color;
        ghosts.car.color = {c.r, c.g, c.b, 255};
    }
}

ChallengeOutcome raceChallengeOutcome() {
    // The player's time goes first, which makes a negative sign mean that the player was faster.
    return challengeOutcome(challengerName(challenge.run), race.finalTimeMs, challenge.run.result.timeMs);
}

// In a challenge, first place is not enough: the challenger's time must not be better either. A
// tie has sign 0 and counts as won. Training is never shown as won.
bool raceShownAsWon() {
    if (race.mode == Training || race.place != 1) return false;
    return !race.challenge || raceChallengeOutcome().sign <= 0;
}

void noteChallengeOutcome() {
    TraceLog(LOG_INFO, "CHALLENGE: %s", raceChallengeOutcome().line.c_str());
}
