// UTF-8 module: the decoder against raylib's own GetCodepointNext on the
// edge cases that matter, the strict decoder with its check and cut, the
// encoder and the lead-byte helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/utf8.h"
#include "raylib.h"

namespace {

struct DecodeCase {
    std::string bytes; // the text from the decoder's position on
    int codepoint;     // what decodeUtf8 gives
    int size;          // bytes it consumes
    int strict;        // what decodeUtf8Strict gives
    int strictSize;    // bytes it consumes
};

const DecodeCase decodeCases[] = {
    {"A", 'A', 1, 'A', 1},
    {"\xD0\x96", 0x416, 2, 0x416, 2},
    {"\xE2\x82\xAC", 0x20AC, 3, 0x20AC, 3},
    {"\xF0\x9F\x98\x80", 0x1F600, 4, 0x1F600, 4},
    {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, 0x10FFFF, 4},
    // overlong forms are taken as they stand, the strict decoder refuses them
    {"\xC0\x80", 0, 2, unicodeReplacement, 1},
    {"\xC1\xBF", 0x7F, 2, unicodeReplacement, 1},
    {"\xE0\x81\x80", 0x40, 3, unicodeReplacement, 1},
    {"\xF0\x80\x80\xAF", 0x2F, 4, unicodeReplacement, 1},
    // surrogates
    {"\xED\xA0\x80", 0xD800, 3, unicodeReplacement, 1},
    {"\xED\xBF\xBF", 0xDFFF, 3, unicodeReplacement, 1},
    // above U+10FFFF: the four-byte form carries 21 bits
    {"\xF4\x90\x80\x80", 0x110000, 4, unicodeReplacement, 1},
    {"\xF7\xBF\xBF\xBF", 0x1FFFFF, 4, unicodeReplacement, 1},
    // truncated at the end or by a zero byte: one byte, '?'
    {"\xD0", '?', 1, unicodeReplacement, 1},
    {"\xE2\x82", '?', 1, unicodeReplacement, 1},
    {"\xF0\x9F\x98", '?', 1, unicodeReplacement, 1},
    {std::string("\xE2\0\xAC", 3), '?', 1, unicodeReplacement, 1},
    // bytes that start no sequence
    {"\x80", '?', 1, unicodeReplacement, 1},
    {"\xBF\x80", '?', 1, unicodeReplacement, 1},
    {"\xD0"
     "A",
     '?', 1, unicodeReplacement, 1},
    {"\xF8\x88\x80\x80\x80", '?', 1, unicodeReplacement, 1},
    {"\xFF", '?', 1, unicodeReplacement, 1},
    {std::string("\0A", 2), 0, 1, 0, 1},
    {"?", '?', 1, '?', 1},
};

std::string hex(const std::string& bytes) {
    std::string out;
    char buffer[4];
    for (unsigned char b : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X ", b);
        out += buffer;
    }
    return out;
}

} // namespace

TEST(Utf8Decode, TableMatchesGetCodepointNext) {
    for (const DecodeCase& c : decodeCases) {
        int size = 0;
        EXPECT_EQ(decodeUtf8(c.bytes.data(), c.bytes.size(), size), c.codepoint) << hex(c.bytes);
        EXPECT_EQ(size, c.size) << hex(c.bytes);
        // raylib reads a zero-terminated string and may look three bytes ahead.
        const std::string padded = c.bytes + std::string(4, '\0');
        int raylibSize = 0;
        EXPECT_EQ(GetCodepointNext(padded.c_str(), &raylibSize), c.codepoint) << hex(c.bytes);
        EXPECT_EQ(raylibSize, c.size) << hex(c.bytes);
    }
}

TEST(Utf8Decode, StrictTable) {
    for (const DecodeCase& c : decodeCases) {
        int size = 0;
        EXPECT_EQ(decodeUtf8Strict(c.bytes.data(), c.bytes.size(), size), c.strict) << hex(c.bytes);
        EXPECT_EQ(size, c.strictSize) << hex(c.bytes);
    }
}

// The strict check walks the whole span: a zero byte is U+0000, and only a
// sequence it cuts short is broken.
TEST(Utf8Strict, ValidTable) {
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"Оля", true},
        {"\xEF\xBF\xBD", true}, // U+FFFD itself, not the decoder's mark
        {"\xF0\x9F\x8F\x81\xF4\x8F\xBF\xBF", true},
        {std::string("a\0b", 3), true},
        {std::string("a\0\x80", 3), false}, // the check goes on past a zero byte
        {std::string("\xD0\0", 2), false},
        {"a\x80", false},
        {"\xC0\xAF", false},
        {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false},
        {"\xF0\x9F\x98", false},
        {"\xFF", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidUtf8(c.bytes.data(), c.bytes.size()), c.valid) << hex(c.bytes);
}

// The cut keeps whole well-formed sequences within the limit and stops at
// the first broken one, so what it leaves is always valid.
TEST(Utf8Strict, CutTable) {
    const struct {
        std::string text;
        std::size_t limit;
        std::string cut;
    } cases[] = {
        {"", 0, ""},
        {"жжж", 6, "жжж"},
        {"жжж", 5, "жж"},
        {"aж", 2, "a"},
        {"\xEF\xBF\xBDx", 3, "\xEF\xBF\xBD"},
        {std::string("a\0ж", 4), 4, std::string("a\0ж", 4)},
        {"a\xED\xA0\x80"
         "b",
         10, "a"},
        {"ab\xC0\xAF", 10, "ab"},
        {"a\xD0", 10, "a"},
    };
    for (const auto& c : cases) {
        std::string cut = cutUtf8(c.text, c.limit);
        EXPECT_EQ(cut, c.cut) << hex(c.text) << " at " << c.limit;
        EXPECT_TRUE(isValidUtf8(cut.data(), cut.size())) << hex(c.text);
    }
}

// The decoder reads no byte past the count it is given.
TEST(Utf8Decode, StopsAtTheAvailableBytes) {
    const char text[] = "\xD0\x96\xE2\x82\xAC";
    int size = 0;
    EXPECT_EQ(decodeUtf8(text, 1, size), '?');
    EXPECT_EQ(size, 1);
    EXPECT_EQ(decodeUtf8(text + 2, 2, size), '?');
    EXPECT_EQ(size, 1);
    EXPECT_EQ(decodeUtf8(text + 2, 3, size), 0x20AC);
    EXPECT_EQ(size, 3);
}

// Every value the decoder gives encodes back to bytes that decode to it;
// up to U+10FFFF the bytes are raylib's CodepointToUTF8.
TEST(Utf8Encode, RoundTripAndRaylibForm) {
    for (int c : {0, 0x41, 0x7F, 0x80, 0x7FF, 0x800, 0xD800, 0xFFFF, 0x10000, 0x10FFFF, 0x110000, 0x1FFFFF}) {
        std::string bytes;
        appendUtf8(bytes, c);
        int size = 0;
        EXPECT_EQ(decodeUtf8(bytes.data(), bytes.size(), size), c) << c;
        EXPECT_EQ(size, (int)bytes.size()) << c;
        if (c <= maxCodepoint) {
            int raylibSize = 0;
            const char* raylib = CodepointToUTF8(c, &raylibSize);
            EXPECT_EQ(bytes, std::string(raylib, raylibSize)) << c;
        }
    }
    std::string none;
    appendUtf8(none, -1);
    appendUtf8(none, 0x200000);
    EXPECT_EQ(none, "");
}

// What a player can type: printable scalar values only, judged on the whole
// wide value (a number that would wrap to a letter in 32 bits is none).
TEST(Typable, PrintableScalarValuesOnly) {
    const struct {
        long long codepoint;
        bool typable;
    } cases[] = {
        {-1, false},
        {0, false},
        {0x1F, false},
        {' ', true},
        {'~', true},
        {0x7F, false},
        {0x80, false},
        {0x85, false},
        {0x9F, false},
        {0xA0, true},
        {0x451, true},
        {0xD7FF, true},
        {0xD800, false},
        {0xDFFF, false},
        {0xE000, true},
        {0x10FFFF, true},
        {0x110000, false},
        {0x1FFFFF, false},
        {-4294967199, false}, // 97 in 32 bits
        {4294967296 + 'a', false},
    };
    for (const auto& c : cases) EXPECT_EQ(isTypableCodepoint(c.codepoint), c.typable) << c.codepoint;
}

TEST(Utf8LeadBytes, CountPrefixAndDrop) {
    const struct {
        std::string text;
        int count;           // leadByteCount
        std::string first2;  // utf8Prefix(text, 2)
        std::string dropped; // after dropLastCharacter
    } cases[] = {
        {"", 0, "", ""},
        {"ab", 2, "ab", "a"},
        {"Жук", 3, "Жу", "Жу"},
        {"a\xF0\x9F\x98\x80z", 3, "a\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x80"},
        {"\x80\x80", 0, "\x80\x80", ""}, // continuation bytes alone count for nothing
        {"a\xD0", 2, "a\xD0", "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(leadByteCount(c.text), c.count) << hex(c.text);
        EXPECT_EQ(utf8Prefix(c.text, 2), c.first2) << hex(c.text);
        EXPECT_EQ(utf8PrefixBytes(c.text, 2), (int)c.first2.size()) << hex(c.text);
        std::string dropped = c.text;
        dropLastCharacter(dropped);
        EXPECT_EQ(dropped, c.dropped) << hex(c.text);
    }
}
