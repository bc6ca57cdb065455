// Own texts: the texts of the texts/ folder as the game offers them, the
// player's choice among them (kept in owntext.cfg, beside profile.cfg,
// whose format stays as it is), and a file the player drops on the window:
// read, and copied into the folder unchanged.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "texts/text_files.h"

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

// Which own text the player races, when any.
struct OwnTextChoice {
    bool chosen = false;  // the setup's language row stands on "Мои тексты"
    std::string fileName; // the chosen file in texts/ (UTF-8); the first file when it is gone
    int length = 0;       // index into fileTextLengths: 0 the whole text
};

struct OwnTexts {
    std::vector<FileText> files; // the folder's usable texts, as last read
    OwnTextChoice choice;        // the player's choice
    std::string savedChoice;     // owntext.cfg as last read or written, to write only a change
    std::string status;          // one line about the last dropped file, "" when all went well
};

// A file dropped on the window, read.
struct DroppedText {
    bool ok = false;     // a .txt file that was read and holds a race text
    std::string bytes;   // the file's bytes as they are on disk (ok only)
    std::string text;    // the race text made of them (ok only)
    std::string message; // why not (not ok only): one line for the player
};

constexpr std::size_t droppedFileLimit = 16u << 20; // bytes of a dropped file copied at most
constexpr int copyNameLimit = textFileLimit;        // "name (2).txt" up to "name (200).txt"

constexpr const char* unreadableFileMessage = "Не удалось прочитать файл";
constexpr const char* notTextFileMessage = "Подходят только файлы .txt";
constexpr const char* notCopiedMessage = "Не удалось скопировать файл в папку texts";
constexpr const char* folderFullMessage = "Файл скопирован, но в папке texts уже 200 текстов";

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern OwnTexts ownTexts;
extern const char* ownTextsFolder;    // "texts"
extern const char* ownTextChoiceFile; // "owntext.cfg"

// ---------------------------------------------------------------------------
// Pure rules
// ---------------------------------------------------------------------------

// The index of the file named fileName in files, or -1.
int findOwnText(const std::vector<FileText>& files, const std::string& fileName);

// The length steps (indices into fileTextLengths) worth offering for a
// text of the given characters: the whole text, and every cut shorter
// than the text.
std::vector<int> ownTextLengthSteps(int characters);

// The step a stored length index stands for: itself when it is offered,
// else the whole text.
int offeredOwnTextLength(int length, int characters);

// The length row's value: "Весь текст (1534 зн.)" or "до 300 символов".
std::string ownTextLengthLabel(int length, int characters);

// owntext.cfg as text, and read back over the defaults: "chosen 0/1",
// "file NAME" (the rest of the line), "length 0..4". Unknown keys, broken
// numbers and an out-of-range length leave the defaults; a name holding a
// line break is not written.
std::string writeOwnTextChoice(const OwnTextChoice& choice);
OwnTextChoice readOwnTextChoice(const std::string& bytes);

// The first name of name, "stem (2).txt", "stem (3).txt", ... up to
// copyNameLimit for which usable (the name is free, or already holds the
// same bytes) is true; "" when none is.
std::string copyNameFor(const std::string& name, const std::function<bool(const std::string&)>& usable);

// The name of a path without its folder ('/', and '\' on Windows).
std::string fileNameOf(const std::string& path);

// ---------------------------------------------------------------------------
// The folder and the choice (use ownTexts)
// ---------------------------------------------------------------------------

// Reads the folder again: the setup screen does this whenever it opens.
void readOwnTexts();

// Whether the texts of the folder are offered for a race mode: there is a
// usable file and the mode races a passage (Race, Marathon, Training; not
// Words, whose text is a word list).
bool ownTextsOffered(int mode);

// Whether a race of the mode takes its text from the chosen file.
bool ownTextInPlay(int mode);

// The chosen file's index in ownTexts.files (the first file when the
// chosen one is gone), or -1 when there is none.
int chosenOwnText();

// The chosen length step as offered for the chosen file.
int chosenOwnTextLength();

// Steps the file or the length ring by -1 or +1 and keeps the result.
void stepOwnTextFile(int step);
void stepOwnTextLength(int step);

// The race text of the choice: the chosen file's text cut to the chosen
// length; "" when there is no file.
std::string ownRaceText();

// The title of the chosen file (its name without ".txt"); "" when there is
// no file.
std::string ownRaceTitle();

void loadOwnTextChoice();
// Writes owntext.cfg when the choice changed since it was read or written.
void saveOwnTextChoice();

// ---------------------------------------------------------------------------
// Dropped files
// ---------------------------------------------------------------------------

// Reads a dropped file: a .txt name, readable, and a race text left after
// the clean-up; the message says which of these failed.
DroppedText readDroppedText(const std::string& path);

// Copies a dropped file's bytes unchanged into texts/ (made when missing)
// under its own name, or "name (2).txt" and on when another file has the
// name; a file there with the same bytes is taken as the copy. Returns the
// name in the folder, or "" when it could not be written.
std::string copyIntoOwnTexts(const std::string& path, const std::string& bytes);
