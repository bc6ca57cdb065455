// Own texts: the folder's texts as offered, the player's choice and its
// file, and dropped files read and copied into the folder.
#include "texts/own_texts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/limits.h"
#include "base/keyvalue.h"
#include "base/system.h"
#include "base/utf8.h"

// Keeps the folder's texts and the player's choice in the shared ownTexts. The choice is held by
// file name, not index, and chosenOwnText looks it up again on each use, so a new folder scan can
// reorder or drop files safely. The step functions change the choice in memory only;
// saveOwnTextChoice puts it on disk. A dropped file goes through readDroppedText, whose bytes
// copyIntoOwnTexts takes; the copy joins ownTexts.files only at the next readOwnTexts.
OwnTexts ownTexts;
const char* ownTextsFolder = "texts";
const char* ownTextChoiceFile = "owntext.cfg";

// ---------------------------------------------------------------------------
// Pure rules
// ---------------------------------------------------------------------------

int findOwnText(const std::vector<FileText>& files, const std::string& fileName) {
    for (size_t i = 0; i < files.size(); i++)
        if (files[i].fileName == fileName) return (int)i;
    return -1;
}

// Entry 0 of the table is 0, so step 0 is in every result and the list is never empty. For 250
// characters the steps are 0, 1 and 2 (whole, 100, 200); a text of exactly 300 does not get the
// 300 cut, which would equal the whole.
std::vector<int> ownTextLengthSteps(int characters) {
    std::vector<int> steps;
    for (int i = 0; i < fileTextLengthCount; i++)
        if (fileTextLengths[i] <= 0 || fileTextLengths[i] < characters) steps.push_back(i);
    return steps;
}

int offeredOwnTextLength(int length, int characters) {
    std::vector<int> steps = ownTextLengthSteps(characters);
    return std::find(steps.begin(), steps.end(), length) != steps.end() ? length : 0;
}

std::string ownTextLengthLabel(int length, int characters) {
    int cut = fileTextLengths[std::clamp(length, 0, fileTextLengthCount - 1)];
    if (cut <= 0) return "Весь текст (" + std::to_string(characters) + " зн.)";
    return "до " + std::to_string(cut) + " символов";
}

std::string writeOwnTextChoice(const OwnTextChoice& choice) {
    std::string out = std::string("chosen ") + (choice.chosen ? "1" : "0") + "\n";
    // A line break in the name would be read back as a separate line, possibly as another key, so
    // the file line is left out.
    bool oneLine = choice.fileName.find_first_of("\r\n") == std::string::npos;
    if (!choice.fileName.empty() && oneLine) out += "file " + choice.fileName + "\n";
    out += "length " + std::to_string(choice.length) + "\n";
    return out;
}

// A whole number filling the text; false otherwise.
static bool wholeNumber(const char* text, long& value) {
    if (!*text) return false;
    char* end = nullptr;
    // strtol stops at the first character it can't use, so "12x" leaves end on the x and fails.
    // value is overwritten even then; callers must look at the result first.
    value = std::strtol(text, &end, 10);
    return *end == '\0';
}

OwnTextChoice readOwnTextChoice(const std::string& bytes) {
    OwnTextChoice choice;
    for (const std::string& line : textLines(bytes)) {
        std::string_view key;
        const char* value = nullptr;
        if (!splitKeyValue(line, key, value)) continue;
        long number = 0;
        if (key == "chosen" && wholeNumber(value, number))
            choice.chosen = number != 0;
        else if (key == "file" && *value && isValidUtf8(value, std::strlen(value)))
            choice.fileName = value;
        else if (key == "length" && wholeNumber(value, number) && number >= 0 && number < fileTextLengthCount)
            choice.length = (int)number;
    }
    return choice;
}

std::string copyNameFor(const std::string& name, const std::function<bool(const std::string&)>& usable) {
    if (usable(name)) return name;
    // The name must have at least four characters, the last four being the extension: "Notes.TXT"
    // gives "Notes (2).TXT". With a shorter one the subtraction wraps and substr throws.
    std::string stem = name.substr(0, name.size() - 4), extension = name.substr(name.size() - 4);
    for (int n = 2; n <= copyNameLimit; n++) {
        std::string candidate = stem + " (" + std::to_string(n) + ")" + extension;
        if (usable(candidate)) return candidate;
    }
    return "";
}

std::string fileNameOf(const std::string& path) {
    return path.substr(folderOf(path).size());
}

// ---------------------------------------------------------------------------
// The folder and the choice
// ---------------------------------------------------------------------------

void readOwnTexts() {
    ownTexts.files = scanTextFolder(ownTextsFolder);
}

bool ownTextsOffered(int mode) {
    return mode != Words && !ownTexts.files.empty();
}

bool ownTextInPlay(int mode) {
    return ownTexts.choice.chosen && ownTextsOffered(mode);
}

int chosenOwnText() {
    if (ownTexts.files.empty()) return -1;
    // A missing name gives -1, raised here to 0. The stored name is left alone, so the file is
    // chosen again if it comes back before the player steps to another.
    return std::max(findOwnText(ownTexts.files, ownTexts.choice.fileName), 0);
}

int chosenOwnTextLength() {
    int file = chosenOwnText();
    if (file < 0) return 0;
    // The stored length also stays: 600 reads as the whole text on a short file and applies again
    // on a longer one.
    return offeredOwnTextLength(ownTexts.choice.length, leadByteCount(ownTexts.files[(size_t)file].text));
}

static int stepInRing(int value, int step, int count) {
    // In C++ the remainder of a negative number is not positive, hence the second addition: value
    // 0, step -1, count 3 gives -1, then 2. count must be above zero.
    return ((value + step) % count + count) % count;
}

void stepOwnTextFile(int step) {
    int file = chosenOwnText();
    if (file < 0) return;
    int next = stepInRing(file, step, (int)ownTexts.files.size());
    ownTexts.choice.fileName = ownTexts.files[(size_t)next].fileName;
}

void stepOwnTextLength(int step) {
    int file = chosenOwnText();
    if (file < 0) return;
    std::vector<int> steps = ownTextLengthSteps(leadByteCount(ownTexts.files[(size_t)file].text));
    // The ring runs over positions in steps, not over the whole table. The search always succeeds,
    // because chosenOwnTextLength returns a member of this same list.
    int at = (int)(std::find(steps.begin(), steps.end(), chosenOwnTextLength()) - steps.begin());
    ownTexts.choice.length = steps[(size_t)stepInRing(at, step, (int)steps.size())];
}

std::string ownRaceText() {
    int file = chosenOwnText();
    if (file < 0) return "";
    return textPrefixAtWordEnd(ownTexts.files[(size_t)file].text, fileTextLengths[chosenOwnTextLength()]);
}

std::string ownRaceTitle() {
    int file = chosenOwnText();
    return file < 0 ? std::string() : ownTexts.files[(size_t)file].title;
}

void loadOwnTextChoice() {
    std::string bytes;
    readWholeFile(ownTextChoiceFile, bytes, 4096);
    ownTexts.choice = readOwnTextChoice(bytes);
    // Holds the choice rewritten in standard form, not the raw bytes, so unknown keys or broken
    // lines alone do not cause a write.
    ownTexts.savedChoice = writeOwnTextChoice(ownTexts.choice);
}

void saveOwnTextChoice() {
    std::string out = writeOwnTextChoice(ownTexts.choice);
    if (out == ownTexts.savedChoice) return;
    // A failed write leaves savedChoice as it was, so the next call tries again.
    if (writeFileAtomically(ownTextChoiceFile, out)) ownTexts.savedChoice = out;
}

// ---------------------------------------------------------------------------
// Dropped files
// ---------------------------------------------------------------------------

DroppedText readDroppedText(const std::string& path) {
    DroppedText dropped;
    if (!isTextFileName(fileNameOf(path))) {
        dropped.message = notTextFileMessage;
        return dropped;
    }
    std::string bytes;
    // Asking for one byte beyond the limit tells a file of exactly the limit from a larger one.
    if (!readWholeFile(path.c_str(), bytes, droppedFileLimit + 1) || bytes.size() > droppedFileLimit) {
        dropped.message = unreadableFileMessage;
        return dropped;
    }
    dropped.text = textFromFile(bytes);
    if (dropped.text.empty()) {
        dropped.message = unreadableFileMessage;
        return dropped;
    }
    dropped.ok = true;
    dropped.bytes = std::move(bytes);
    return dropped;
}

std::string copyIntoOwnTexts(const std::string& path, const std::string& bytes) {
    if (!makeFolder(ownTextsFolder)) return "";
    std::string prefix = std::string(ownTextsFolder) + "/";
    bool alreadyThere = false;
    std::string name = copyNameFor(fileNameOf(path), [&](const std::string& candidate) {
        std::string there = prefix + candidate, held;
        if (!fileExists(there.c_str())) return true;
        // Each occupied candidate resets the flag, and copyNameFor stops at the first accepted
        // name, so the flag describes the name returned.
        alreadyThere = readWholeFile(there.c_str(), held, droppedFileLimit + 1) && held == bytes;
        return alreadyThere;
    });
    if (name.empty()) return "";
    // NOTE: the same bytes are there already (the file came from the folder,
    // or was dropped before): nothing is written.
    if (alreadyThere) return name;
    std::string target = prefix + name;
    return writeFileAtomically(target.c_str(), bytes, BinaryFile) ? name : "";
}
