// UTF-8 decoding, encoding and lead-byte helpers.
#include "base/utf8.h"

#include <algorithm>
#include <iterator>

// Continuation bytes are 0x80..0xBF, with top bits 10. The decoder checks sequences with this
// test, and the counting, prefix and drop helpers find character borders with it alone, without
// decoding.
static bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

int decodeUtf8(const char* text, std::size_t available, int& size) {
    // The bytes that may be read, zero from the first zero byte on: a zero
    // is never a continuation byte, so a sequence stops there.
    unsigned char b[4] = {};
    for (std::size_t i = 0; i < 4 && i < available && text[i] != '\0'; i++) b[i] = (unsigned char)text[i];
    // Preset for the failures below: a broken sequence gives '?' and uses up one byte. With no
    // bytes available the result is 0, still with size 1, so a caller's loop has to test for the
    // end first.
    size = 1;
    if ((b[0] & 0xF8) == 0xF0) {
        if (!isContinuation(b[1]) || !isContinuation(b[2]) || !isContinuation(b[3]))
            return replacementCodepoint;
        size = 4;
        return ((b[0] & 0x07) << 18) | ((b[1] & 0x3F) << 12) | ((b[2] & 0x3F) << 6) | (b[3] & 0x3F);
    }
    if ((b[0] & 0xF0) == 0xE0) {
        if (!isContinuation(b[1]) || !isContinuation(b[2])) return replacementCodepoint;
        size = 3;
        return ((b[0] & 0x0F) << 12) | ((b[1] & 0x3F) << 6) | (b[2] & 0x3F);
    }
    if ((b[0] & 0xE0) == 0xC0) {
        if (!isContinuation(b[1])) return replacementCodepoint;
        size = 2;
        // Five bits come from the lead byte and six from the next: 0xD0 0x96 gives (0x10 << 6) |
        // 0x16 = 0x416.
        return ((b[0] & 0x1F) << 6) | (b[1] & 0x3F);
    }
    return b[0] < 0x80 ? b[0] : replacementCodepoint;
}

int decodeUtf8Strict(const char* text, std::size_t available, int& size) {
    static const int smallest[5] = {0, 0, 0x80, 0x800, 0x10000}; // by sequence length
    int codepoint = decodeUtf8(text, available, size);
    // ASCII and empty input leave here, so from the next line on a size of 1 can only mean a
    // broken sequence.
    if (available == 0 || (unsigned char)text[0] < 0x80) return codepoint;
    // 0xC0 0x80 decodes to 0 with size 2, below the 0x80 such a form must reach, and is refused as
    // overlong. Size goes back to 1 so that decoding resumes at the very next byte.
    if (size == 1 || codepoint < smallest[size] || !isScalarValue(codepoint)) {
        size = 1;
        return unicodeReplacement;
    }
    return codepoint;
}

// The bytes of the well-formed sequence at text, 0 when it is broken.
static std::size_t wellFormedSize(const char* text, std::size_t available) {
    int size = 0;
    int codepoint = decodeUtf8Strict(text, available, size);
    // NOTE: U+FFFD itself is three bytes; the strict decoder's mark for a
    // broken sequence consumes one.
    bool broken = codepoint == unicodeReplacement && size == 1;
    return broken ? 0 : (std::size_t)size;
}

bool isValidUtf8(const char* text, std::size_t size) {
    std::size_t i = 0;
    while (i < size) {
        std::size_t length = wellFormedSize(text + i, size - i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string cutUtf8(const std::string& text, std::size_t limit) {
    std::size_t end = 0;
    while (end < text.size()) {
        std::size_t length = wellFormedSize(text.data() + end, text.size() - end);
        // The limit may fall inside a character: two 2-byte characters with a limit of 3 leave 2
        // bytes.
        if (length == 0 || end + length > limit) break;
        end += length;
    }
    return text.substr(0, end);
}

void appendUtf8(std::string& out, int codepoint) {
    if (codepoint < 0 || codepoint > 0x1FFFFF) return;
    if (codepoint < 0x80) {
        out += (char)codepoint;
    } else if (codepoint < 0x800) {
        out += (char)(0xC0 | (codepoint >> 6));
        out += (char)(0x80 | (codepoint & 0x3F));
    } else if (codepoint < 0x10000) {
        out += (char)(0xE0 | (codepoint >> 12));
        out += (char)(0x80 | ((codepoint >> 6) & 0x3F));
        out += (char)(0x80 | (codepoint & 0x3F));
    } else {
        // U+1F600 becomes F0 9F 98 80: three bits in the lead byte, then six in each of the rest.
        out += (char)(0xF0 | (codepoint >> 18));
        out += (char)(0x80 | ((codepoint >> 12) & 0x3F));
        out += (char)(0x80 | ((codepoint >> 6) & 0x3F));
        out += (char)(0x80 | (codepoint & 0x3F));
    }
}

bool isScalarValue(int codepoint) {
    return codepoint >= 0 && codepoint <= maxCodepoint && (codepoint < 0xD800 || codepoint > 0xDFFF);
}

bool isTypableCodepoint(long long codepoint) {
    if (codepoint < 0x20 || codepoint > maxCodepoint) return false;
    if (codepoint >= 0x7F && codepoint <= 0x9F) return false; // DEL and the C1 controls
    // The range test above has run on the wide value, so this cast cannot change it.
    return isScalarValue((int)codepoint);
}

bool isWireCodepoint(std::uint32_t codePoint) {
    return codePoint >= 32 && codePoint <= (std::uint32_t)maxCodepoint && isScalarValue((int)codePoint);
}

std::vector<int> toCodepoints(const std::string& utf8) {
    std::vector<int> codepoints;
    codepoints.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size() && utf8[pos] != '\0') {
        int size = 0;
        codepoints.push_back(decodeUtf8(utf8.data() + pos, utf8.size() - pos, size));
        pos += (std::size_t)size;
    }
    return codepoints;
}

std::string codepointsToUtf8(const std::vector<int>& codepoints) {
    std::string out;
    out.reserve(codepoints.size() * 2);
    for (int c : codepoints) {
        // appendUtf8 would also take 0x110000..0x1FFFFF, which decodeUtf8 can give, so those are
        // dropped here.
        if (c >= 0 && c <= maxCodepoint) appendUtf8(out, c);
    }
    return out;
}

int leadByteCount(const std::string& utf8) {
    int n = 0;
    for (char c : utf8) {
        if (!isContinuation((unsigned char)c)) n++;
    }
    return n;
}

std::string utf8Prefix(const std::string& utf8, int n) {
    return utf8.substr(0, (std::size_t)utf8PrefixBytes(utf8, n));
}

int utf8PrefixBytes(const std::string& utf8, int n) {
    int seen = 0;
    for (std::size_t i = 0; i < utf8.size(); i++) {
        // seen holds the number of lead bytes before this one: for a 2-byte character followed by
        // "a" and n = 1, the lead byte at index 2 ends the prefix. When n is at least the number
        // of characters, the loop runs out and the whole length is returned.
        if (!isContinuation((unsigned char)utf8[i]) && seen++ == n) return (int)i;
    }
    return (int)utf8.size();
}

void dropLastCharacter(std::string& utf8) {
    while (!utf8.empty() && isContinuation((unsigned char)utf8.back())) utf8.pop_back();
    // Tested again because a string of continuation bytes alone is already empty by now.
    if (!utf8.empty()) utf8.pop_back();
}

// The glyphs after the three ranges, in the fonts' order.
static const int extraGlyphs[] = {0x2013, 0x2014, 0x2026, 0x2022, 0x2116, 0x2190,
                                  0x2191, 0x2192, 0x2193, 0x25B6, 0x25C0};

// The ranges give 95 + 96 + 96 code points and extraGlyphs 11 more, 298 in all.
std::vector<int> fontGlyphSet() {
    std::vector<int> set;
    for (int c = 32; c <= 126; c++) set.push_back(c);
    for (int c = 160; c <= 255; c++) set.push_back(c);
    for (int c = 0x400; c <= 0x45F; c++) set.push_back(c);
    for (int c : extraGlyphs) set.push_back(c);
    return set;
}

// The ranges are written out a second time here, so a change to fontGlyphSet's loops needs the
// same change in this test; only extraGlyphs is shared.
bool isFontGlyph(int c) {
    if ((c >= 32 && c <= 126) || (c >= 160 && c <= 255) || (c >= 0x400 && c <= 0x45F)) return true;
    return std::find(std::begin(extraGlyphs), std::end(extraGlyphs), c) != std::end(extraGlyphs);
}
