// Key-value text files (settings.cfg, profile.cfg, keys.cfg, ghosts.cfg,
// extras.cfg): a file's bytes cut into lines and words, a line's key and
// value, and values read as numbers and texts. Pure functions of bytes;
// needs no window and no raylib.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

// How a file's bytes fall into lines. A line ends at "\n"; the "\n" goes, and
// so does one "\r" at the end of the line. A UTF-8 byte-order mark at the
// start of the file goes too.
struct LineRules {
    size_t pieceBytes = 0; // a longer line, its "\n" counted, goes on as lines of this many bytes (0: none)
    bool markOnEveryLine = false; // the byte-order mark goes at the start of every line, not only the file's
    bool endAtNul = false;        // a line ends at its first NUL byte, as a C string does
};

constexpr std::string_view lineBlanks = " \t";      // what separates the words of a line
constexpr std::string_view cBlanks = " \t\n\v\f\r"; // the C library's blanks (isspace)

// ---------------------------------------------------------------------------
// Lines and words
// ---------------------------------------------------------------------------

// The lines of a file's bytes by the rules; a last line without "\n" counts,
// an empty file has none.
std::vector<std::string> textLines(const std::string& bytes, const LineRules& rules = {});

// Drops every byte of chars from the end of line.
void trimEnd(std::string& line, std::string_view chars);

// The next word of text from at: blanks skipped, then the bytes up to the
// next blank, at most limit of them (a longer word goes on as the next).
// Moves at past the word; false, with at at the end, when only blanks remain.
bool nextWord(std::string_view text, size_t& at, std::string_view& word, std::string_view blanks = lineBlanks,
              size_t limit = SIZE_MAX);

// The words of a line: the runs of bytes between spaces and tabs.
std::vector<std::string> lineWords(std::string_view line);

// A line "key value": the key is the text before the first space, the value
// everything after it (further spaces included). False when there is no space.
bool splitKeyValue(const std::string& line, std::string_view& key, const char*& value);

// The value of a line "key value" with this key; null for a line with
// another key or none.
const char* valueOf(const std::string& line, std::string_view key);

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

// An integer at the start of text as atoi reads it (blanks, then a sign and
// decimal digits; what follows is ignored): 0 when there is none, and a
// number beyond the range of int reads as its nearest end.
int wholeValue(const char* text);

// The same, then held to lo..hi.
int wholeValue(const char* text, int lo, int hi);

// count integers one after another, each as wholeValue reads it (blanks
// before each, what follows the last ignored); false when one is missing.
bool wholeValues(const char* text, int* values, int count);

// A real number at the start of text as strtod reads it, 0 when there is
// none; NaN and the infinities read as 0.
double realValue(const char* text);

// The first limit bytes of text, cut even inside a character.
std::string textValue(const char* text, size_t limit);

// A number as the C library's scanf "%f" reads one from text at at (blanks
// skipped first): true and at moved past what it took, or false when no
// number starts there. Beyond the range of float it reads as an infinity.
bool scanReal(std::string_view text, size_t& at, float& value);
