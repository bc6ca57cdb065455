// Text library: race text generators, UTF-8 decoding and the clean-up of a
// player's own text. The tables live in text_data.cpp.
#include "texts/texts.h"

#include <algorithm>

#include "race/race.h"
#include "raylib.h"

int lastRandomParagraph = -1;

namespace {

// Decodes the code point at pos exactly as raylib's GetCodepointNext would on
// the C string utf8.c_str() + pos, and returns the number of bytes consumed
// (at least 1). The bytes are first copied into a zero-padded buffer that
// stops at the first zero byte, so nothing past the end of the string (or
// past an embedded zero) is ever read, whatever GetCodepointNext looks at.
size_t decodeAt(const std::string& utf8, size_t pos, int& codepoint) {
    char buffer[8] = {};
    const size_t available = std::min<size_t>(4, utf8.size() - pos);
    for (size_t i = 0; i < available && utf8[pos + i] != '\0'; ++i) buffer[i] = utf8[pos + i];
    int size = 0;
    codepoint = GetCodepointNext(buffer, &size);
    if (size < 1) size = 1;
    return std::min<size_t>(static_cast<size_t>(size), utf8.size() - pos);
}

// Appends the UTF-8 encoding of one code point, as raylib's CodepointToUTF8
// does for 0..0x10FFFF; anything outside that range is skipped.
void appendUtf8(std::string& out, int c) {
    if (c < 0 || c > 0x10FFFF) return;
    if (c <= 0x7F) {
        out += static_cast<char>(c);
    } else if (c <= 0x7FF) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0xFFFF) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isEnglish(int language) {
    return language == English;
}

} // namespace

std::string randomParagraph(int language) {
    const bool english = isEnglish(language);
    const int count = english ? englishParagraphCount : russianParagraphCount;
    int i = GetRandomValue(0, count - 1);
    if (i == lastRandomParagraph) i = (i + 1) % count;
    lastRandomParagraph = i;
    return english ? englishParagraphs[i] : russianParagraphs[i];
}

std::string generateRaceText(int mode, int language) {
    if (mode == Words) {
        const bool english = isEnglish(language);
        const char* const* words = english ? englishWords : russianWords;
        const int count = english ? englishWordCount : russianWordCount;
        int previous = GetRandomValue(0, count - 1);
        std::string text = words[previous];
        for (int n = 1; n < 32; ++n) {
            int w = GetRandomValue(0, count - 1);
            if (w == previous) w = (previous + 1) % count;
            text += ' ';
            text += words[w];
            previous = w;
        }
        return text;
    }
    if (mode == Marathon) {
        std::string text = randomParagraph(language);
        for (int n = 1; n < 3; ++n) {
            text += ' ';
            text += randomParagraph(language);
        }
        return text;
    }
    return randomParagraph(language); // Race and Training
}

std::string taleText(int tale, int lengthIndex) {
    if (tale < 0 || tale >= taleCount || lengthIndex < 0 || lengthIndex >= taleLengthCount) return {};
    return taleTexts[tale][lengthIndex];
}

std::string roomText(int choice, int language, int tale, int taleLength, const std::string& customText) {
    if (choice == TaleText) return taleText(tale, taleLength);
    if (choice == CustomText) return customText;
    if (choice >= 0) {
        if (isEnglish(language)) {
            if (choice < englishParagraphCount) return englishParagraphs[choice];
        } else if (choice < russianParagraphCount) {
            return russianParagraphs[choice];
        }
    }
    return {};
}

std::vector<int> toCodepoints(const std::string& utf8) {
    std::vector<int> codepoints;
    codepoints.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size() && utf8[pos] != '\0') {
        int c = 0;
        pos += decodeAt(utf8, pos, c);
        codepoints.push_back(c);
    }
    return codepoints;
}

std::string normalizeCustomText(const std::string& utf8) {
    std::string out;
    int kept = 0;
    size_t pos = 0;
    while (kept < customTextLimit && pos < utf8.size() && utf8[pos] != '\0') {
        int c = 0;
        pos += decodeAt(utf8, pos, c);
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
            if (out.empty() || out.back() == ' ') continue;
            out += ' ';
        } else if (c < 32 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            continue;
        } else {
            appendUtf8(out, c);
        }
        ++kept;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string codepointsToUtf8(const std::vector<int>& codepoints) {
    std::string out;
    out.reserve(codepoints.size() * 2);
    for (int c : codepoints) appendUtf8(out, c);
    return out;
}
