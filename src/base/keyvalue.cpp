// Key-value text files: lines, words, keys and typed values over bytes.
#include "base/keyvalue.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Cuts a file's bytes into lines, words and keys and reads numbers and texts from them without
// failing on damaged input. A file can be taken line by line, with textLines and then
// splitKeyValue, or as a running stream in which nextWord and scanReal advance one shared
// position. The value readers take NUL-terminated text, and the integer ones all narrow through
// nearestInt.
static const std::string_view byteOrderMark = "\xEF\xBB\xBF";

// ---------------------------------------------------------------------------
// Lines and words
// ---------------------------------------------------------------------------

std::vector<std::string> textLines(const std::string& bytes, const LineRules& rules) {
    std::vector<std::string> lines;
    // With markOnEveryLine the mark is left in place here, as the loop removes it from each line,
    // the first included.
    size_t start = !rules.markOnEveryLine && bytes.starts_with(byteOrderMark) ? byteOrderMark.size() : 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        size_t next = end == std::string::npos ? bytes.size() : end + 1;
        if (end == std::string::npos) end = bytes.size();
        // The cut piece holds no line break, so end and next coincide: with pieceBytes 511, a
        // 600-byte line gives 511 bytes, then the other 89.
        if (rules.pieceBytes > 0 && next - start > rules.pieceBytes) end = next = start + rules.pieceBytes;
        std::string line = bytes.substr(start, end - start);
        // Cut at the NUL before looking for "\r", so that "a\r\0b" becomes "a".
        if (rules.endAtNul) line.resize(std::strlen(line.c_str()));
        if (rules.markOnEveryLine && line.starts_with(byteOrderMark)) line.erase(0, byteOrderMark.size());
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = next;
    }
    return lines;
}

void trimEnd(std::string& line, std::string_view chars) {
    while (!line.empty() && chars.find(line.back()) != std::string_view::npos) line.pop_back();
}

// at must not lie beyond text.size(), or substr throws. word is a view into text and lives no
// longer than its bytes.
bool nextWord(std::string_view text, size_t& at, std::string_view& word, std::string_view blanks,
              size_t limit) {
    while (at < text.size() && blanks.find(text[at]) != std::string_view::npos) at++;
    size_t start = at;
    while (at < text.size() && at - start < limit && blanks.find(text[at]) == std::string_view::npos) at++;
    word = text.substr(start, at - start);
    return at > start;
}

std::vector<std::string> lineWords(std::string_view line) {
    std::vector<std::string> words;
    size_t at = 0;
    std::string_view word;
    while (nextWord(line, at, word)) words.emplace_back(word);
    return words;
}

// key and value point into line's own buffer, so they hold only while line lives unchanged.
bool splitKeyValue(const std::string& line, std::string_view& key, const char*& value) {
    size_t space = line.find(' ');
    if (space == std::string::npos) return false;
    key = std::string_view(line).substr(0, space);
    value = line.c_str() + space + 1;
    return true;
}

const char* valueOf(const std::string& line, std::string_view key) {
    std::string_view found;
    const char* value = nullptr;
    return splitKeyValue(line, found, value) && found == key ? value : nullptr;
}

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

static int nearestInt(long long v) {
    // strtoll itself stops at the ends of long long, so even a number too long for that type lands
    // on the nearest end of int.
    return v < INT_MIN ? INT_MIN : (v > INT_MAX ? INT_MAX : (int)v);
}

int wholeValue(const char* text) {
    return nearestInt(std::strtoll(text, nullptr, 10));
}

int wholeValue(const char* text, int lo, int hi) {
    int v = wholeValue(text);
    return v < lo ? lo : (v > hi ? hi : v);
}

// Numbers read before a missing one are already stored: "12 x" with count 2 sets values[0] to 12,
// then returns false.
bool wholeValues(const char* text, int* values, int count) {
    for (int i = 0; i < count; i++) {
        char* end = nullptr;
        long long v = std::strtoll(text, &end, 10);
        // strtoll leaves end at text when it finds no digits.
        if (end == text) return false;
        values[i] = nearestInt(v);
        text = end;
    }
    return true;
}

double realValue(const char* text) {
    // NOTE: text that is no number gives 0 whatever strtod returns for it
    // (MinGW's gives -0 for a lone minus sign).
    char* end = nullptr;
    double v = std::strtod(text, &end);
    return end != text && std::isfinite(v) ? v : 0.0;
}

// strnlen stops at a NUL or at limit, so nothing past limit is read.
std::string textValue(const char* text, size_t limit) {
    return std::string(text, strnlen(text, limit));
}

bool scanReal(std::string_view text, size_t& at, float& value) {
    size_t start = at;
    while (start < text.size() && cBlanks.find(text[start]) != std::string_view::npos) start++;
    // NOTE: "%f" never reads past a blank or a NUL byte, so scanning the run
    // of bytes up to one takes what scanning the whole rest would, in time
    // for the run alone.
    size_t end = start;
    while (end < text.size() && text[end] != '\0' && cBlanks.find(text[end]) == std::string_view::npos) end++;
    // The copy gives sscanf the closing NUL that a string_view need not have.
    std::string run(text.substr(start, end - start));
    int taken = 0;
    // "%n" stores the bytes taken and does not add to the result, so 1 means a number was read:
    // "1.5abc" gives 1.5 and leaves at on "abc". On failure at stays where it was, before the
    // blanks.
    if (std::sscanf(run.c_str(), "%f%n", &value, &taken) != 1) return false;
    at = start + (size_t)taken;
    return true;
}
