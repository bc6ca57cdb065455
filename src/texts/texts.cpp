// Text library: race text generators and the clean-up of a
// player's own text. The tables live in text_data.cpp, the game's
// generators on raylib's random numbers in random_texts.cpp.
#include "texts/texts.h"

#include <algorithm>

#include "base/utf8.h"

// Builds race texts from the language tables and tidies a player's own text into one line. Random
// choices go through the draw function the caller passes in, while tale and room texts follow from
// indices alone. The remembered paragraph index carries over between calls and between languages,
// so one draw affects the next.
int lastRandomParagraph = -1;

static bool isEnglish(int language) {
    return language == English;
}

std::string randomParagraph(int language, RandomFn draw) {
    const bool english = isEnglish(language);
    const int count = english ? englishParagraphCount : russianParagraphCount;
    int i = draw(0, count - 1);
    // A repeat steps to the next index and wraps: with 5 paragraphs, drawing 4 after 4 gives 0.
    if (i == lastRandomParagraph) i = (i + 1) % count;
    lastRandomParagraph = i;
    return english ? englishParagraphs[i] : russianParagraphs[i];
}

std::string generateRaceText(int mode, int language, RandomFn draw) {
    if (mode == Words) {
        const bool english = isEnglish(language);
        const char* const* words = english ? englishWords : russianWords;
        const int count = english ? englishWordCount : russianWordCount;
        int previous = draw(0, count - 1);
        std::string text = words[previous];
        for (int n = 1; n < 32; ++n) {
            int w = draw(0, count - 1);
            // Only neighbouring words are kept apart; a word may come back later in the text.
            if (w == previous) w = (previous + 1) % count;
            text += ' ';
            text += words[w];
            previous = w;
        }
        return text;
    }
    if (mode == Marathon) {
        // Neighbouring paragraphs differ, but the third may be the first again.
        std::string text = randomParagraph(language, draw);
        for (int n = 1; n < 3; ++n) {
            text += ' ';
            text += randomParagraph(language, draw);
        }
        return text;
    }
    return randomParagraph(language, draw); // Race and Training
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

std::string normalizeCustomText(const std::string& utf8) {
    std::string out;
    int kept = 0;
    size_t pos = 0;
    while (kept < customTextLimit && pos < utf8.size() && utf8[pos] != '\0') {
        int size = 0;
        int c = decodeUtf8(utf8.data() + pos, utf8.size() - pos, size);
        // Moves on before the branches, so a skipped character is not decoded again.
        pos += (size_t)size;
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
            // Leading and repeated whitespace is skipped without counting towards the limit: " a
            // \n b" becomes "a b", 3 kept.
            if (out.empty() || out.back() == ' ') continue;
            out += ' ';
        } else if (c < 32 || !isScalarValue(c)) {
            continue;
        } else {
            appendUtf8(out, c);
        }
        // A final space counts here although it is trimmed below, so a cut text can end one short
        // of the limit.
        ++kept;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}
