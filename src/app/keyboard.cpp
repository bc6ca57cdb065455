// Keyboard screen logic: layouts, per-key totals and colours, the weakest
// keys, the screen's layout and choices, and the weak-key training text.
#include "app/keyboard.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "base/input.h"
#include "base/profile.h"
#include "base/screens.h"
#include "base/utf8.h"
#include "race/race.h"
#include "texts/texts.h"
#include "ui/ui.h"

// Turns per-character typing statistics into per-key figures, a ranking of weak keys and a
// training text that leans towards them. The layout tables become lists of KeyCell, and the
// statistics, ranking and geometry functions work on those cells or on indices into them. The
// ranked keys' characters then weight the random word draw in weakKeyText. For the screen,
// keyboardScreenLayout computes the rectangles, keyboardChoice tests them for clicks, and
// applyKeyboardChoice switches the shown language or names the next screen. That language lives in
// keyboardView, which the training text reads too.
KeyboardView keyboardView;

// ---------------------------------------------------------------------------
// Layouts
// ---------------------------------------------------------------------------

// One row of a layout: the characters without and with Shift, key for key,
// and how far the row starts to the right (the Tab, Caps Lock and Shift
// keys are not drawn, only the step they give each row).
namespace {
struct LayoutRow {
    const char* lower;
    const char* upper;
    float indent;
};
} // namespace

// Indent plus key count must stay within keyboardColumns: the digit row fills all 13, the next
// ends at 0.5 + 12 = 12.5.
static const LayoutRow russianRows[4] = {
    {"ё1234567890-=", "Ё!\"№;%:?*()_+", 0.0f},
    {"йцукенгшщзхъ", "ЙЦУКЕНГШЩЗХЪ", 0.5f},
    {"фывапролджэ", "ФЫВАПРОЛДЖЭ", 0.75f},
    {"ячсмитьбю.", "ЯЧСМИТЬБЮ,", 1.25f},
};

static const LayoutRow englishRows[4] = {
    {"`1234567890-=", "~!@#$%^&*()_+", 0.0f},
    {"qwertyuiop[]", "QWERTYUIOP{}", 0.5f},
    {"asdfghjkl;'", "ASDFGHJKL:\"", 0.75f},
    {"zxcvbnm,./", "ZXCVBNM<>?", 1.25f},
};

static constexpr float spaceBarX = 3.5f;     // the space bar's left edge, key widths
static constexpr float spaceBarWidth = 6.0f; // its width

static std::vector<KeyCell> buildLayout(const LayoutRow (&rows)[4]) {
    std::vector<KeyCell> keys;
    for (int r = 0; r < 4; r++) {
        // Decoded first because a Cyrillic letter takes two bytes in UTF-8, so byte positions
        // would not match keys.
        std::vector<int> lower = toCodepoints(rows[r].lower), upper = toCodepoints(rows[r].upper);
        // Pairs by position and stops at the shorter string, so both strings of a row must list
        // the same keys in the same order. In the second English row, index 1 gives w and W at x =
        // 0.5 + 1 = 1.5.
        for (size_t i = 0; i < lower.size() && i < upper.size(); i++)
            keys.push_back({lower[i], upper[i], r, rows[r].indent + (float)i, 1.0f});
    }
    keys.push_back({' ', ' ', 4, spaceBarX, spaceBarWidth});
    return keys;
}

static bool isLetterKey(const KeyCell& key) {
    // ё needs its own test because Unicode places it outside the run from а to я.
    auto letter = [](int c) { return (c >= 'a' && c <= 'z') || (c >= 0x430 && c <= 0x44F) || c == 0x451; };
    return letter(key.lower);
}

const std::vector<KeyCell>& keyboardLayout(int language) {
    // Both lists are built on the first call and kept until the program exits, so the returned
    // reference stays valid and indices into it keep their meaning. A language other than English
    // falls back to Russian.
    static const std::vector<KeyCell> russian = buildLayout(russianRows);
    static const std::vector<KeyCell> english = buildLayout(englishRows);
    return language == English ? english : russian;
}

std::string keyLabel(const KeyCell& key) {
    // Not recursion: this passes one code point to the overload that takes an int.
    return keyLabel(isLetterKey(key) ? key.upper : key.lower);
}

// ---------------------------------------------------------------------------
// Key statistics
// ---------------------------------------------------------------------------

KeyStat keyTotals(const KeyCell& key, const std::map<int, KeyStat>& stats) {
    KeyStat sum;
    auto add = [&](int codepoint) {
        auto found = stats.find(codepoint);
        // A character without an entry adds nothing and must not end the sum, as the key's other
        // character may have one.
        if (found == stats.end()) return;
        sum.presses += found->second.presses;
        sum.misses += found->second.misses;
        sum.timed += found->second.timed;
        sum.totalMs += found->second.totalMs;
    };
    add(key.lower);
    // The space bar has the same character in both slots; adding it twice would double its totals.
    if (key.upper != key.lower) add(key.upper);
    return sum;
}

double keyErrorRate(const KeyStat& s) {
    // Presses do not include misses, so the sum is how often the key was due: 95 presses and 5
    // misses give 100 and a rate of 0.05.
    double due = (double)s.presses + (double)s.misses;
    return due > 0 ? (double)s.misses / due : 0.0;
}

KeyShade keyShade(const KeyStat& s) {
    if (s.presses < weakKeyPresses) return KeyGrey;
    // NOTE: compared as products, so a key at exactly 3 % or 8 % falls on
    // the worse side whatever the division would round to.
    double misses = (double)s.misses * 100.0, due = (double)s.presses + (double)s.misses;
    // With 97 presses and 3 misses both sides are 300, so the key is already yellow; 92 and 8 give
    // 800 on both sides below and turn red.
    if (misses < 3.0 * due) return KeyGreen;
    if (misses < 8.0 * due) return KeyYellow;
    return KeyRed;
}

int keyAccuracy(const KeyStat& s) {
    double due = (double)s.presses + (double)s.misses;
    if (!(due > 0)) return -1;
    // 199 presses and 1 miss make 99.5, shown as 99; rounding to nearest would give 100.
    return (int)std::floor((double)s.presses * 100.0 / due);
}

int keyMeanMs(const KeyStat& s) {
    // Returning early avoids a division by zero, and -1 cannot be mistaken for a real mean.
    if (s.timed <= 0) return -1;
    return (int)std::lround((double)s.totalMs / (double)s.timed);
}

std::string keyHoverText(const KeyStat& s) {
    int mean = keyMeanMs(s);
    std::string meanText = mean < 0 ? "—" : std::to_string(mean);
    return "нажатий " + std::to_string(s.presses) + ", ошибок " + std::to_string(s.misses) + ", в среднем " +
           meanText + " мс";
}

std::vector<int> weakestKeys(const std::vector<KeyCell>& keys, const std::map<int, KeyStat>& stats) {
    struct Candidate {
        int index;
        double rate;
        double mean;
    };
    std::vector<Candidate> candidates;
    for (int i = 0; i < (int)keys.size(); i++) {
        KeyStat s = keyTotals(keys[i], stats);
        // Applied to the whole key, so 12 presses of the small letter and 8 of the capital
        // together reach the threshold of 20.
        if (s.presses < weakKeyPresses || s.misses <= 0) continue;
        // NOTE: equal fractions divide to the same double, so equal rates and
        // equal means compare as ties.
        double mean = s.timed > 0 ? (double)s.totalMs / (double)s.timed : 0.0;
        candidates.push_back({i, keyErrorRate(s), mean});
    }
    // Candidates were added in index order, so stability is what keeps full ties in layout order;
    // std::sort could reorder them.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        // 20 presses with 5 misses and 40 with 10 both give 0.2, so the mean decides. A key with
        // no timed press carries a mean of 0 and ranks after a timed one.
        if (a.rate != b.rate) return a.rate > b.rate;
        return a.mean > b.mean;
    });
    std::vector<int> weakest;
    for (int k = 0; k < (int)candidates.size() && k < weakKeyCount; k++)
        weakest.push_back(candidates[k].index);
    return weakest;
}

std::vector<std::string> weakListNote(const std::vector<KeyCell>& keys, const std::map<int, KeyStat>& stats) {
    if (!weakestKeys(keys, stats).empty()) return {};
    // The ranking is empty either because no key reached the threshold or because those that did
    // have no misses; one key at the threshold settles which.
    bool pressedEnough = std::any_of(keys.begin(), keys.end(), [&](const KeyCell& key) {
        return keyTotals(key, stats).presses >= weakKeyPresses;
    });
    if (!pressedEnough) return {"Пока ни одна клавиша", "не нажата 20 раз"};
    return {"Ошибок почти нет:", "тренировка — по всем словам"};
}

std::vector<int> weakKeyCodepoints(int language, const std::map<int, KeyStat>& stats) {
    const std::vector<KeyCell>& keys = keyboardLayout(language);
    std::vector<int> codepoints;
    for (int i : weakestKeys(keys, stats)) {
        codepoints.push_back(keys[i].lower);
        if (keys[i].upper != keys[i].lower) codepoints.push_back(keys[i].upper);
    }
    return codepoints;
}

// ---------------------------------------------------------------------------
// Weak-key training
// ---------------------------------------------------------------------------

// A word of the pool and how often it is drawn.
namespace {
struct PoolWord {
    std::vector<int> codepoints;
    int weight;
};
} // namespace

static constexpr int weakWordWeight = 6;  // extra weight per weak character of a word
static constexpr int weakHitsCounted = 3; // weak characters of a word that add weight

// Every distinct space-separated word of the language's texts, in the
// order they first appear.
static const std::vector<std::vector<int>>& languageWords(int language) {
    static std::vector<std::vector<int>> pools[2];
    // Slot 0 serves every language but English, the same fallback as in keyboardLayout.
    std::vector<std::vector<int>>& pool = pools[language == English ? 1 : 0];
    // The texts are split only on the first request for a language; later calls return the stored
    // pool.
    if (!pool.empty()) return pool;
    std::vector<const char*> sources;
    if (language == English) {
        sources.assign(englishWords, englishWords + englishWordCount);
        sources.insert(sources.end(), englishParagraphs, englishParagraphs + englishParagraphCount);
    } else {
        sources.assign(russianWords, russianWords + russianWordCount);
        sources.insert(sources.end(), russianParagraphs, russianParagraphs + russianParagraphCount);
        for (int t = 0; t < taleCount; t++)
            for (int l = 0; l < taleLengthCount; l++) sources.push_back(taleTexts[t][l]);
    }
    std::set<std::vector<int>> seen;
    for (const char* source : sources) {
        std::vector<int> word;
        // A word is stored only when a space follows it, so the added space keeps the last word of
        // each source from being lost.
        for (int c : toCodepoints(std::string(source) + " ")) {
            if (c != ' ') {
                word.push_back(c);
                continue;
            }
            // Empty words come from leading or doubled spaces. The set only detects repeats, while
            // the vector keeps the order of first appearance. Splitting at spaces alone leaves
            // punctuation attached, so a word with a comma is a separate entry.
            if (!word.empty() && seen.insert(word).second) pool.push_back(word);
            word.clear();
        }
    }
    return pool;
}

std::string weakKeyText(int language, const std::vector<int>& weakCodepoints) {
    const std::vector<std::vector<int>>& words = languageWords(language);
    std::set<int> weak(weakCodepoints.begin(), weakCodepoints.end());
    std::vector<PoolWord> pool;
    long long total = 0;
    for (const std::vector<int>& w : words) {
        // Counts occurrences, not distinct characters: a weak letter that appears twice in a word
        // gives two hits.
        int hits = (int)std::count_if(w.begin(), w.end(), [&](int c) { return weak.count(c) > 0; });
        // NOTE: no word holds a space; a short one stands for it as strongly
        // as a word full of weak letters, as the space after it comes that
        // much sooner.
        if (weak.count(' ') > 0 && (int)w.size() <= shortWordLength) hits += weakHitsCounted;
        // Weights run 1, 7, 13, 19 for 0, 1, 2 and 3 or more hits. The base of 1 keeps every word
        // drawable, so an empty weak list simply makes all words equally likely.
        int weight = 1 + weakWordWeight * std::min(hits, weakHitsCounted);
        pool.push_back({w, weight});
        total += weight;
    }
    std::vector<int> text;
    // Drawing stops once the text reaches 300 code points and no word may take it past this limit
    // of 320, which together give the promised range.
    const int limit = weakTextLength + weakTextSlack;
    int previous = -1;
    // NOTE: bounded: the pool has words of one or two letters, so a word that
    // fits is found long before the draws run out.
    for (int draws = 0; (int)text.size() < weakTextLength && draws < 10000; draws++) {
        // Weighted draw: each word owns as many numbers as its weight. With weights 1, 7, 1 the
        // pick is 0 to 8: 0 takes the first word, 1 to 7 the second, 8 the third. As the pick is
        // below the total, the walk stops inside the pool.
        long long pick = GetRandomValue(0, (int)total - 1);
        int index = 0;
        while (pick >= pool[index].weight) pick -= pool[index++].weight;
        const std::vector<int>& word = pool[index].codepoints;
        // Every word but the first also needs a separating space.
        int needed = (int)word.size() + (text.empty() ? 0 : 1);
        // A rejected draw leaves the text as it was and only uses up an attempt. At 299 code
        // points a word of 20 plus its space lands on 320 and fits; one of 21 does not. Comparing
        // indices is enough to spot a repeat because pool words are distinct.
        if (index == previous || (int)text.size() + needed > limit) continue;
        if (!text.empty()) text.push_back(' ');
        text.insert(text.end(), word.begin(), word.end());
        previous = index;
    }
    return codepointsToUtf8(text);
}

static std::string nextWeakKeyText() {
    return weakKeyText(keyboardView.language, weakKeyCodepoints(keyboardView.language, keyStats));
}

int startWeakKeyTraining() {
    // Stores the generator, not a finished text, so each call to it uses the key statistics and
    // shown language of that moment.
    trainingTextSource = nextWeakKeyText;
    return launchRace();
}

// ---------------------------------------------------------------------------
// The screen
// ---------------------------------------------------------------------------

int openKeyboardScreen() {
    keyboardView.language = profile.config.language == English ? English : Russian;
    return KeyboardStats;
}

KeyboardScreenLayout keyboardScreenLayout(float screenWidth, float screenHeight) {
    KeyboardScreenLayout l;
    Rectangle p = panelRect(1200, 680, screenWidth, screenHeight);
    float k = panelSqueeze(680, p);
    l.panel = p;
    // The halves touch, and the right one ends 296 - 2 * 130 = 36 pixels from the panel's edge,
    // the same margin as the rest.
    for (int i = 0; i < 2; i++) l.languageSwitch[i] = {p.x + p.width - 296 + 130.0f * i, p.y + 22, 130, 44};
    float inner = p.width - 72;
    // Rounded down to whole pixels so the keys stay on an even grid. A panel 1200 wide gives 1128
    // * 0.66 / 13 = 57.27, so 57, and a keyboard of 741 by 285; the weak list takes the width left
    // over.
    l.keyUnit = std::floor(inner * 0.66f / keyboardColumns);
    l.keyboard = {p.x + 36, p.y + 84 * k, l.keyUnit * keyboardColumns, l.keyUnit * keyboardRows};
    float listX = l.keyboard.x + l.keyboard.width + 32;
    l.weakList = {listX, l.keyboard.y, p.x + p.width - 36 - listX, l.keyboard.height};
    float chartY = l.keyboard.y + l.keyboard.height + 24 * k;
    // Takes the height that remains and stops 20 pixels above the buttons.
    l.chart = {p.x + 36, chartY, inner, p.y + p.height - 96 - chartY};
    l.train = {p.x + 36, p.y + p.height - 76, 440, 56};
    l.back = {p.x + p.width - 256, p.y + p.height - 76, 220, 56};
    return l;
}

Rectangle keyRect(const KeyboardScreenLayout& layout, const KeyCell& key) {
    // The gap comes off the right and bottom only, so left and top edges stay on the grid. A unit
    // of 57 gives a gap of 5 and a square key of 52.
    float u = layout.keyUnit, gap = std::max(3.0f, std::round(u * 0.08f));
    return {layout.keyboard.x + key.x * u, layout.keyboard.y + key.row * u, key.width * u - gap, u - gap};
}

int keyUnderPointer(const KeyboardScreenLayout& layout, const std::vector<KeyCell>& keys) {
    for (int i = 0; i < (int)keys.size(); i++)
        if (mouseOver(keyRect(layout, keys[i]))) return i;
    // Also the result when the pointer is in a gap between keys.
    return -1;
}

int keyboardChoice(const KeyboardScreenLayout& layout) {
    // The first match returns, so a frame yields at most one choice, and Escape counts only when
    // no earlier button was taken.
    if (buttonBehaviour(layout.languageSwitch[0], nullptr)) return KeyboardShowRussian;
    if (buttonBehaviour(layout.languageSwitch[1], nullptr)) return KeyboardShowEnglish;
    if (buttonBehaviour(layout.train, nullptr)) return KeyboardTrain;
    if (buttonBehaviour(layout.back, nullptr) || keyPressed(KEY_ESCAPE)) return KeyboardBack;
    return KeyboardNoChoice;
}

int applyKeyboardChoice(int choice) {
    switch (choice) {
    case KeyboardShowRussian: keyboardView.language = Russian; break;
    case KeyboardShowEnglish: keyboardView.language = English; break;
    case KeyboardTrain: return startWeakKeyTraining();
    case KeyboardBack: return Records;
    default: break;
    }
    // Reached after a language switch or no choice, and keeps this screen open.
    return KeyboardStats;
}
