// New-race setup logic: the cycling rules of the selector rows, the own
// texts of the texts/ folder among the text choices, and files dropped on
// the screen.
#include <algorithm>

#include "base/profile.h"
#include "race/race.h"
#include "race/race_view.h"
#include "texts/own_texts.h"
#include "world/track.h"

// The language row: Russian and English, and the own texts where offered.
static void stepTextSource(RaceConfig& config, int step) {
    OwnTextChoice& own = ownTexts.choice;
    if (!ownTextsOffered(config.mode)) {
        own.chosen = false;
        config.language = config.language == Russian ? English : Russian;
        return;
    }
    int at = own.chosen ? 2 : (config.language == English ? 1 : 0);
    int next = stepWrapped(at, step, 3);
    own.chosen = next == 2;
    if (next < 2) config.language = (unsigned char)next;
    // NOTE: the file shown is named in the choice, so that a file added
    // later that sorts before it does not take its place.
    if (own.chosen) own.fileName = ownTexts.files[(size_t)chosenOwnText()].fileName;
}

void applySetupStep(RaceConfig& config, int row, int step) {
    ownTexts.status.clear();
    bool own = ownTextInPlay(config.mode);
    switch (row) {
    case SetupMode: config.mode = stepWrapped(config.mode, step, modeCount); break;
    case SetupMap:
        config.map = stepWrapped(currentMap, step, mapCount);
        selectMap(config.map);
        break;
    case SetupOpponents: config.opponents = stepWrapped(config.opponents, step, levelCount); break;
    case SetupLanguage: stepTextSource(config, step); break;
    case SetupTaleLength:
        if (own)
            stepOwnTextLength(step);
        else
            config.taleLength = stepWrapped(config.taleLength, step, taleLengthCount);
        break;
    case SetupTale:
        if (own)
            stepOwnTextFile(step);
        else
            config.tale = stepWrapped(config.tale, step, taleCount);
        break;
    default: break;
    }
}

const char* setupLanguageText(const RaceConfig& config) {
    return ownTextInPlay(config.mode) ? ownTextsLabel : languageLabels[config.language ? 1 : 0];
}

bool taleRowsShown(const RaceConfig& config) {
    return config.language == Russian && config.mode != Words && !ownTextInPlay(config.mode);
}

bool ownTextRowsShown(const RaceConfig& config) {
    return ownTextInPlay(config.mode);
}

void openRaceSetup() {
    readOwnTexts();
    ownTexts.status.clear();
}

void leaveRaceSetup() {
    saveProfile();
    saveOwnTextChoice();
}

void dropOnSetup(RaceConfig& config, const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    ownTexts.status.clear();
    std::string first;
    for (const std::string& path : paths) {
        DroppedText dropped = readDroppedText(path);
        if (!dropped.ok) {
            ownTexts.status = dropped.message;
            continue;
        }
        std::string name = copyIntoOwnTexts(path, dropped.bytes);
        if (name.empty())
            ownTexts.status = notCopiedMessage;
        else if (first.empty())
            first = name;
    }
    if (first.empty()) return;
    readOwnTexts();
    if (findOwnText(ownTexts.files, first) < 0) {
        ownTexts.status = folderFullMessage;
        return;
    }
    ownTexts.choice.chosen = true;
    ownTexts.choice.fileName = first;
    if (!ownTextsOffered(config.mode)) config.mode = Race;
}

Color carLabelColor(Color color) {
    return color.r <= 59 && color.g <= 59 ? Color{200, 200, 210, 255} : color;
}
