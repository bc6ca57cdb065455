// The key-value file reader: lines by their rules, words, keys and values.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "base/keyvalue.h"

using namespace std::string_literals;
using Lines = std::vector<std::string>;

// Each case pairs the bytes of a whole file with the rules to cut them by and names itself in the
// failure message. The default rules set no piece length, drop a byte order mark at the start of
// the file only, and treat NUL as an ordinary byte.
TEST(KeyValueLines, TheRulesCutBytesIntoLines) {
    const LineRules plain;
    // The length counts the line end, so "abcd\n" is already too long: "abcd" fills the first
    // piece and the "\n" left over makes an empty line of its own.
    const LineRules pieces = {4, false, false};
    const LineRules everyMark = {0, true, false};
    // The cut at the NUL comes before the return is dropped: "c\r\0d" becomes "c\r" and then "c".
    // What follows the NUL up to the "\n" is lost and does not become a line.
    const LineRules cString = {0, false, true};
    struct Case {
        const char* what;
        // A std::string and not a C string, because some cases hold a NUL in the middle that would
        // otherwise end them early.
        std::string bytes;
        LineRules rules;
        Lines lines;
    } cases[] = {
        {"nothing", "", plain, {}},
        {"one empty line", "\n", plain, {""}},
        {"a last line without its end", "a\nb", plain, {"a", "b"}},
        {"an empty line before the end", "a\n\n", plain, {"a", ""}},
        {"CRLF and a lone return", "a\r\nb\rc\r\n\r", plain, {"a", "b\rc", ""}},
        {"one return goes, not two", "a\r\r\n", plain, {"a\r"}},
        {"a mark at the start of the file only",
         "\xEF\xBB\xBF"
         "a\n\xEF\xBB\xBF"
         "b\n",
         plain,
         {"a", "\xEF\xBB\xBF"
               "b"}},
        {"one mark, not two",
         "\xEF\xBB\xBF\xEF\xBB\xBF"
         "a",
         plain,
         {"\xEF\xBB\xBF"
          "a"}},
        {"NUL is a byte like another", "a\0b\nc"s, plain, {"a\0b"s, "c"}},
        {"a mark on every line",
         "\xEF\xBB\xBF"
         "a\n\xEF\xBB\xBF"
         "b\n",
         everyMark,
         {"a", "b"}},
        {"a line ends at a NUL", "a\0b\nc\r\0d\n"s, cString, {"a", "c"}},
        // Pieces of 4 bytes, the "\n" counted: "abc\n" is one line, "abcd\n"
        // a piece and an empty line.
        {"a line that fits its piece", "abc\nx", pieces, {"abc", "x"}},
        {"a line one byte too long", "abcd\nx", pieces, {"abcd", "", "x"}},
        {"a long line in pieces", "abcdefghij\n", pieces, {"abcd", "efgh", "ij"}},
        {"a return at a piece's end goes", "abc\rdef", pieces, {"abc", "def"}},
    };
    for (const Case& c : cases) EXPECT_EQ(textLines(c.bytes, c.rules), c.lines) << c.what;
}

TEST(KeyValueLines, WordsAndKeys) {
    // Only the space and the tab part words here. "\v" and "\r" stay inside a word, so a return
    // must be taken off when the lines are cut, before this step.
    const std::pair<std::string, Lines> words[] = {
        {"", {}},
        {" \t ", {}},
        {"key 97  5\t1", {"key", "97", "5", "1"}},
        {" a\vb\r ", {"a\vb\r"}},
    };
    for (const auto& [line, expected] : words) EXPECT_EQ(lineWords(line), expected) << line;

    // A word limit: the rest of a long word is the next word.
    std::string text = "  abcdefg\n\vhi";
    // The position is carried from call to call. With a limit of 3, "abcdefg" comes out as "abc",
    // "def" and "g", each call going on where the last one stopped, even in the middle of a word.
    size_t at = 0;
    std::string_view word;
    Lines got;
    while (nextWord(text, at, word, cBlanks, 3)) got.emplace_back(word);
    EXPECT_EQ(got, (Lines{"abc", "def", "g", "hi"}));
    EXPECT_EQ(at, text.size());

    // The first space alone splits a line, and everything after it is the value, further spaces
    // included. A tab does not split, and a line with no space is no pair at all.
    struct KeyCase {
        std::string line;
        bool split;
        std::string key, value;
    } keys[] = {
        {"name Вася Пупкин", true, "name", "Вася Пупкин"},
        {"name ", true, "name", ""},
        {"name  a ", true, "name", " a "},
        {" name", true, "", "name"},
        {"name", false, "", ""},
        {"name\tВася", false, "", ""},
    };
    for (const KeyCase& c : keys) {
        std::string_view key;
        // Starting from null makes the check strict: "name " must give an empty string, since a
        // null pointer does not equal "" in EXPECT_STREQ.
        const char* value = nullptr;
        ASSERT_EQ(splitKeyValue(c.line, key, value), c.split) << c.line;
        if (!c.split) continue;
        EXPECT_EQ(key, c.key) << c.line;
        EXPECT_STREQ(value, c.value.c_str()) << c.line;
    }
    EXPECT_STREQ(valueOf("map 1 2", "map"), "1 2");
    // The whole key must match, neither a longer nor a shorter one. A key with no space after it
    // gives null, which a caller can tell from an empty value.
    EXPECT_EQ(valueOf("maps 1", "map"), nullptr);
    EXPECT_EQ(valueOf("ma p", "map"), nullptr);
    EXPECT_EQ(valueOf("map", "map"), nullptr);
}

TEST(KeyValueValues, WholeRealAndTextValues) {
    // Reading stops at the first character that cannot go on a whole number, so "2.9" is 2 and
    // "0x1F" is 0. No digits give 0, and a number too big for an int stops at the nearest limit.
    const std::pair<const char*, int> wholes[] = {
        {"5", 5},
        {" \t-5x", -5},
        {"+7", 7},
        {"2.9", 2},
        {"0x1F", 0},
        {"", 0},
        {"abc", 0},
        {"99999999999", INT_MAX},
        {"-99999999999999999999999", INT_MIN},
    };
    for (const auto& [text, value] : wholes) EXPECT_EQ(wholeValue(text), value) << text;
    EXPECT_EQ(wholeValue("12", 0, 8), 8);
    EXPECT_EQ(wholeValue("-3", 0, 8), 0);
    EXPECT_EQ(wholeValue("3", 0, 8), 3);

    struct Several {
        const char* text;
        int count;
        // True only when all the numbers asked for were found. "1.5 7" fails because ".5" cannot
        // begin the second number, while "1-2" needs no blank between its two. 4294967298 is 2^32
        // + 2 and must not wrap round to 2.
        bool read;
        std::vector<int> values;
    } several[] = {
        {"1 2", 2, true, {1, 2}},
        {"  +1\t-2 3x", 2, true, {1, -2}},
        {"1-2", 2, true, {1, -2}},
        {"1 2abc", 2, true, {1, 2}},
        {"1", 2, false, {}},
        {"1 x", 2, false, {}},
        {"1.5 7", 2, false, {}},
        {"4294967298 99999999999", 2, true, {INT_MAX, INT_MAX}},
        {"1 2 3 4 5", 5, true, {1, 2, 3, 4, 5}},
    };
    for (const Several& c : several) {
        // Five places match the largest count in the table; a case that asks for more needs a
        // longer array.
        int values[5] = {};
        ASSERT_EQ(wholeValues(c.text, values, c.count), c.read) << c.text;
        if (!c.read) continue;
        EXPECT_EQ(std::vector<int>(values, values + c.count), c.values) << c.text;
    }

    // Unlike whole values, reals accept hexadecimal. A result that is not finite becomes 0, where
    // scanReal in the next test hands on infinity and NaN.
    const std::pair<const char*, double> reals[] = {
        {"240.5", 240.5}, {" 1e3x", 1000}, {".75", 0.75}, {"-5", -5},  {"0x10", 16},
        {"abc", 0},       {"1e400", 0},    {"nan", 0},    {"-inf", 0},
    };
    for (const auto& [text, value] : reals) EXPECT_DOUBLE_EQ(realValue(text), value) << text;

    // The limit counts bytes, not characters.
    EXPECT_EQ(textValue("Вася", 60), "Вася");
    EXPECT_EQ(textValue("abc", 2), "ab");
    EXPECT_EQ(textValue("aЖ", 2), "a\xD0"); // cut inside the character
}

// The position moves past all that was taken as part of the number, even when its tail adds
// nothing: "1e+" gives 1 but ends at 3.
TEST(KeyValueValues, ScanRealTakesWhatPercentFTakes) {
    struct Case {
        std::string text;
        bool read;
        float value;
        size_t end; // where the next word begins
    } cases[] = {
        {"0.25", true, 0.25f, 4},
        {" \n\t+0.5 x", true, 0.5f, 7},
        {"2abc", true, 2, 1},
        {"1,5", true, 1, 1},
        {"1e sound", true, 1, 2},
        {"1e+", true, 1, 3},
        {"1e5.5", true, 1e5f, 3},
        {"0x.4", true, 0.25f, 4},
        {"infinity", true, INFINITY, 8},
        {"1e50", true, INFINITY, 4},
        {"nan(1)", true, NAN, 3},
        {"0.5\0x"s, true, 0.5f, 3},
        {"", false, 0, 0},
        {"   ", false, 0, 0},
        {"x", false, 0, 0},
        {"0x", false, 0, 0},
        {"infin", false, 0, 0},
        {"- 1", false, 0, 0},
        {"\0"
         "1"s,
         false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        size_t at = 0;
        // No case expects -1, so a read that reports success without storing a number is caught.
        float value = -1;
        ASSERT_EQ(scanReal(c.text, at, value), c.read);
        if (!c.read) {
            EXPECT_EQ(at, 0u); // nothing taken
            continue;
        }
        // NaN never equals itself, so it needs a check of its own.
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(value));
        } else {
            EXPECT_FLOAT_EQ(value, c.value);
        }
        EXPECT_EQ(at, c.end);
    }
}
