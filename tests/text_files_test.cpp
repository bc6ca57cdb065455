// Tests of texts from files: each encoding a player's file may be saved in,
// the 64 KiB cut, the clean-up into a race text, the choice of files in a
// folder (from a listing, and from a real folder on disk) and the cut of a
// text at a word end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "scratch_support.h"
#include "texts/text_files.h"
#include "texts/texts.h"
#include "base/utf8.h"

namespace fs = std::filesystem;

namespace {

// Independent of the code under test: UTF-16 code units of ASCII and BMP
// text given as code points, in either byte order, behind a mark.
std::string utf16(const std::vector<unsigned>& units, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (unsigned u : units) {
        char hi = (char)(u >> 8), lo = (char)(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

std::string repeat(const std::string& piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; i++) out += piece;
    return out;
}

// "t1000.txt" and on. NOTE: built with += rather than "t" + ..., which
// mingw-w64's GCC 12 at -O3 takes for an overlapping copy (-Wrestrict).
std::string numberedName(int i) {
    std::string name = "t";
    name += std::to_string(1000 + i);
    name += ".txt";
    return name;
}

int characters(const std::string& utf8) {
    return leadByteCount(utf8);
}

} // namespace

// ---------------------------------------------------------------------------
// The fonts' glyph set
// ---------------------------------------------------------------------------

TEST(FontGlyphs, MembershipAgreesWithTheList) {
    std::vector<int> set = fontGlyphSet();
    ASSERT_EQ(set.size(), 298u);
    std::vector<bool> in(0x2600, false);
    for (int c : set) in[(size_t)c] = true;
    int members = 0;
    for (int c = 0; c < 0x2600; c++) {
        EXPECT_EQ(isFontGlyph(c), in[(size_t)c]) << c;
        members += isFontGlyph(c);
    }
    EXPECT_EQ(members, 298);
    EXPECT_FALSE(isFontGlyph(0x1F600));
    EXPECT_FALSE(isFontGlyph(-1));
}

// ---------------------------------------------------------------------------
// Decoding
// ---------------------------------------------------------------------------

TEST(TextFileDecoding, EachEncoding) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string utf8;
    };
    const std::vector<Case> cases = {
        {"ASCII", "Hello, world", "Hello, world"},
        {"UTF-8", "Привет, мир! Ёж", "Привет, мир! Ёж"},
        {"UTF-8 with a mark", "\xEF\xBB\xBFПривет", "Привет"},
        {"UTF-8 with a mark, a broken byte dropped",
         "\xEF\xBB\xBF"
         "a\xFF"
         "b",
         "ab"},
        {"UTF-16 LE", utf16({0x041F, 0x0440, 'u', ' ', 0x0451}, false), "Прu ё"},
        {"UTF-16 BE", utf16({0x041F, 0x0440, 'u', ' ', 0x0451}, true), "Прu ё"},
        {"UTF-16 LE surrogate pair", utf16({'a', 0xD834, 0xDD1E, 'b'}, false), "a\U0001D11Eb"},
        {"UTF-16 BE surrogate pair", utf16({'a', 0xD834, 0xDD1E, 'b'}, true), "a\U0001D11Eb"},
        {"UTF-16 lone high surrogate", utf16({'a', 0xD834, 'b'}, false), "ab"},
        {"UTF-16 lone low surrogate", utf16({'a', 0xDD1E, 'b'}, true), "ab"},
        {"UTF-16 high surrogate at the end", utf16({'a', 0xD834}, false), "a"},
        {"UTF-16 odd last byte", utf16({'a', 'b'}, false) + "c", "ab"},
        {"UTF-16 mark alone", "\xFF\xFE", ""},
        {"Windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0!", "Привет, мир!"},
        {"Windows-1251 punctuation",
         "\xD1\xFA\xE5\xF8\xFC\x20\xE5\xF9\xB8\x20\xFD\xF2\xE8\xF5\x20\xAB\xEC\xFF\xE3\xEA\xE8\xF5\xBB\x20"
         "\xE1"
         "\xF3\xEB\xEE\xEA\x20\x97\x20\xB9\x35\x20\x93\xE4\xE0\x94\x20\xA8\xE6",
         "Съешь ещё этих «мягких» булок — №5 “да” Ёж"},
        {"Windows-1251 unassigned 0x98 dropped", "a\x98z", "az"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeTextFile(c.bytes), c.utf8) << c.what;
}

TEST(TextFileDecoding, EveryUpperWindows1251Byte) {
    std::string bytes;
    for (int b = 0x80; b <= 0xFF; b++) bytes += (char)b;
    // The code page's own table (0x98 is unassigned and gives nothing).
    EXPECT_EQ(
        decodeTextFile(bytes),
        "ЂЃ‚ѓ„…†‡€‰Љ‹ЊЌЋЏђ‘’“”•–—™љ›њќћџ\u00A0ЎўЈ¤Ґ¦§Ё©Є«¬\u00AD®Ї°±Ііґµ¶·ё№є»јЅѕїАБВГДЕЖЗИЙКЛМНОПРСТУФХ"
        "ЦЧШЩЪЫЬЭЮЯабвгдежзийклмнопрстуфхцчшщъыьэюя");
}

// A UTF-8 file with a broken byte stays UTF-8 while its letters outnumber
// the damage ten to one; fewer letters and it reads as Windows-1251.
TEST(TextFileDecoding, DamagedUtf8AgainstWindows1251) {
    std::string tenLetters = repeat("я", 10);
    EXPECT_EQ(decodeTextFile(tenLetters + "\xFF" + "!"), tenLetters + "!");
    std::string nine = repeat("я", 9);
    // 9 letters against one broken byte: every byte read as 1251 (я is D1 8F: "СЏ").
    EXPECT_EQ(decodeTextFile(nine + "\xFF"), repeat("СЏ", 9) + "я");
    // A real Windows-1251 text with a chance UTF-8 sequence (Т then ё is D2 B8).
    EXPECT_EQ(decodeTextFile("\xD2\xB8\xEC\xED\xFB\xE9 \xEB\xE5\xF1"), "Тёмный лес");
}

TEST(TextFileDecoding, OnlyTheFirst64KiBCount) {
    const size_t limit = textFileBytes;
    ASSERT_EQ(limit, 65536u);
    struct Case {
        const char* what;
        std::string bytes;
        std::string utf8;
    };
    const std::vector<Case> cases = {
        {"ASCII beyond the limit", std::string(limit, 'a') + "bbb", std::string(limit, 'a')},
        // The cut lands inside я (D1 8F): a cut UTF-8 file is still UTF-8.
        {"two-byte character cut", std::string(limit - 1, 'a') + "яблоко", std::string(limit - 1, 'a')},
        {"three-byte character cut", std::string(limit - 2, 'a') + "€uro", std::string(limit - 2, 'a')},
        {"four-byte character cut", std::string(limit - 3, 'a') + "\U0001F600", std::string(limit - 3, 'a')},
        {"character ending at the limit", std::string(limit - 2, 'a') + "яz",
         std::string(limit - 2, 'a') + "я"},
        // Not cut: a last byte that starts a sequence is Windows-1251 (D1 is С).
        {"file ending in a lead byte", "abc\xD1", "abcС"},
        {"UTF-16 pair cut", utf16(std::vector<unsigned>(limit / 2 - 2, 'a'), false) + "\x34\xD8\x1E\xDD",
         std::string(limit / 2 - 2, 'a')},
        // Read as 1251 all the same; only its last byte, which looks like a
        // cut sequence, is lost with the rest beyond the limit.
        {"Windows-1251 beyond the limit", repeat("\xEF\xF0\xE8", limit / 3) + "\xE2\xE5\xF2",
         repeat("при", limit / 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeTextFile(c.bytes), c.utf8) << c.what;
}

// ---------------------------------------------------------------------------
// Cleaning
// ---------------------------------------------------------------------------

TEST(TextFileCleaning, MakesARaceText) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"line breaks", "один\r\nдва\rтри\nчетыре\tпять", "один два три четыре пять"},
        {"page and line separators", "a\fb\vc\u2028d\u2029e\u0085f", "a b c d e f"},
        {"runs of spaces, ends trimmed", "   a    b  \r\n\r\n  c   ", "a b c"},
        {"whitespace only", " \r\n\t \u00A0 ", ""},
        {"nothing", "", ""},
        {"typographic quotes", "“Да”, ‘нет’, „ну“ ‹›", "\"Да\", 'нет', \"ну\" «»"},
        {"dashes", "a‐b‑c‒d−e―f–g—h", "a-b-c-d-e—f–g—h"},
        {"special spaces", "a\u00A0b\u2009c\u202Fd\u3000e", "a b c d e"},
        {"kept from the set", "«ёлка» № 5 • … ← → ▶ é ß ÿ", "«ёлка» № 5 • … ← → ▶ é ß ÿ"},
        {"soft hyphen", "при\u00ADмер", "пример"},
        {"decomposed й and ё", "и\u0306од, е\u0308ж, И\u0306, Е\u0308", "йод, ёж, Й, Ё"},
        {"other combining marks dropped", "a\u0301\u0306", "a"},
        {"Ukrainian ґ", "Ґанок ґава", "Ганок гава"},
        {"outside the set dropped", "€5 ™ 😀 x\U0001D11E", "5 x"},
        {"controls and a zero byte", std::string("a\x01\x7F") + '\0' + "b", "ab"},
        {"broken UTF-8 dropped", "a\xC3(b", "a(b"},
    };
    for (const Case& c : cases) EXPECT_EQ(cleanFileText(c.in), c.out) << c.what;
}

TEST(TextFileCleaning, AtMost4096CharactersAfterDropping) {
    // 5000 letters with an emoji before each: the emoji do not count.
    std::string text;
    for (int i = 0; i < 5000; i++) text += "😀ж";
    std::string clean = cleanFileText(text);
    EXPECT_EQ(characters(clean), customTextLimit);
    EXPECT_EQ(clean, repeat("ж", 4096));

    // A long Windows-1251 file: its first 4096 characters, read as 1251.
    std::string file = textFromFile(repeat("\xEF\xF0\xE8\xE2\xE5\xF2 ", 2000));
    EXPECT_EQ(characters(file), 4096);
    EXPECT_EQ(file.substr(0, 26), "привет привет ");
}

TEST(TextFileCleaning, TheLimitCountsWhatTheFoldingKeeps) {
    // The clean-up stops reading once it has the characters it keeps; runs
    // of blanks, leading blanks and dropped controls must not count, and a
    // mark after the last character still joins it.
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"blank runs count once", "  \r\n" + repeat("аб \r\n\t  ", 3000),
         utf8Prefix(repeat("аб ", 1366), 4096)},
        {"controls between blanks", repeat("x \x01 \x02 ", 5000), repeat("x ", 2048).substr(0, 4095)},
        {"a mark on the last one", repeat("и", 4095) + "и\u0306" + "z", repeat("и", 4095) + "й"},
        {"a blank at the limit is trimmed", repeat("ab", 2047) + "c d", repeat("ab", 2047) + "c"},
    };
    for (const Case& c : cases) {
        std::string clean = cleanFileText(c.in);
        // NOTE: compared as a flag: a failure would print 4096 characters twice.
        EXPECT_TRUE(clean == c.out) << c.what << ": " << characters(clean) << " characters, ending "
                                    << clean.substr(clean.size() - std::min<size_t>(clean.size(), 12));
        EXPECT_LE(characters(clean), customTextLimit) << c.what;
    }
}

// ---------------------------------------------------------------------------
// Choosing the files
// ---------------------------------------------------------------------------

TEST(TextFileChoice, NamesKeptSortedAndLimited) {
    struct Case {
        const char* name;
        bool text;
    };
    const Case cases[] = {
        {"a.txt", true},   {"A.TXT", true},      {"сказка.Txt", true}, {".txt", false},
        {"txt", false},    {"a.txt.bak", false}, {"a.text", false},    {"notes.md", false},
        {"a. txt", false}, {"ТЕКСТ.ТХТ", false}, // Cyrillic letters are no extension
    };
    for (const Case& c : cases) EXPECT_EQ(isTextFileName(c.name), c.text) << c.name;

    EXPECT_EQ(chooseTextFiles({"b.txt", "сказка.txt", "A.TXT", "readme.md", "a.txt", "Б.txt"}),
              (std::vector<std::string>{"A.TXT", "a.txt", "b.txt", "Б.txt", "сказка.txt"}));

    std::vector<std::string> many;
    for (int i = 249; i >= 0; i--) many.push_back(numberedName(i));
    std::vector<std::string> chosen = chooseTextFiles(many);
    ASSERT_EQ(chosen.size(), 200u);
    EXPECT_EQ(chosen.front(), "t1000.txt");
    EXPECT_EQ(chosen.back(), "t1199.txt");
}

TEST(TextFileChoice, UsableTextsFromAListing) {
    const std::map<std::string, std::string> files = {
        {"b.txt", "Второй текст."},
        {"a.TXT", "\xEF\xBB\xBF  Первый\r\nтекст.  "},
        {"empty.txt", ""},
        {"blank.txt", " \r\n\t\r\n"},
        {"emoji.txt", "😀😀"},
        {"\xCF\xF0\xE8\xE2\xE5\xF2.txt", "\xD2\xE5\xEA\xF1\xF2"}, // a name and text in Windows-1251
        {"\xF0\x9F\x98\x80.txt", "Без имени"},
        {"notes.md", "не текст"},
    };
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) names.push_back(name);
    names.push_back("gone.txt"); // listed, then unreadable
    std::vector<std::string> asked;
    std::vector<FileText> texts = scanTextFiles(names, [&](const std::string& name, std::string& bytes) {
        asked.push_back(name);
        auto found = files.find(name);
        if (found == files.end()) return false;
        bytes = found->second;
        return true;
    });
    EXPECT_EQ(asked.size(), 8u) << "every *.txt is read once, nothing else";
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0].fileName, "a.TXT");
    EXPECT_EQ(texts[0].title, "a");
    EXPECT_EQ(texts[0].text, "Первый текст.");
    EXPECT_EQ(texts[1].title, "b");
    EXPECT_EQ(texts[2].title, "Привет");
    EXPECT_EQ(texts[2].text, "Текст");
    EXPECT_EQ(texts[3].fileName, "\xF0\x9F\x98\x80.txt");
    EXPECT_EQ(texts[3].title, "Без названия");
}

// The 200-file bound is on the files read: an empty one among the first
// 200 leaves 199 texts even when more files follow.
TEST(TextFileChoice, TheFirst200FilesAreRead) {
    std::vector<std::string> names;
    for (int i = 0; i < 230; i++) names.push_back(numberedName(i));
    int reads = 0;
    std::vector<FileText> texts = scanTextFiles(names, [&](const std::string& name, std::string& bytes) {
        reads++;
        bytes = name == "t1000.txt" ? "" : "текст " + name;
        return true;
    });
    EXPECT_EQ(reads, 200);
    ASSERT_EQ(texts.size(), 199u);
    EXPECT_EQ(texts.front().title, "t1001");
    EXPECT_EQ(texts.back().title, "t1199");
}

TEST(TextFileChoice, ARealFolder) {
    fs::path root = makeScratchFolder("rydval-texts-");
    ASSERT_FALSE(root.empty());
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(root / fs::path(std::u8string(name.begin(), name.end())), std::ios::binary) << bytes;
    };
    write("Колобок.txt", "\xCA\xEE\xEB\xEE\xE1\xEE\xEA \xEA\xE0\xF2\xE8\xEB\xF1\xFF."); // Windows-1251
    write("b.TXT", utf16({'H', 'i', 0x0021}, true));
    write("big.txt", std::string(100000, 'x') + " tail");
    write("empty.txt", "");
    write("readme.md", "не текст");
    fs::create_directory(root / "folder.txt");
    std::u8string folder8 = root.u8string();
    std::string folder(folder8.begin(), folder8.end());

    for (const std::string& path : {folder, folder + "/"}) {
        std::vector<FileText> texts = scanTextFolder(path);
        ASSERT_EQ(texts.size(), 3u) << path;
        EXPECT_EQ(texts[0].title, "b");
        EXPECT_EQ(texts[0].text, "Hi!");
        EXPECT_EQ(texts[1].title, "big");
        EXPECT_EQ(texts[1].text, std::string(4096, 'x'));
        EXPECT_EQ(texts[2].title, "Колобок");
        EXPECT_EQ(texts[2].text, "Колобок катился.");
    }
    EXPECT_TRUE(scanTextFolder(folder + "/missing").empty());
    fs::remove_all(root);
}

// ---------------------------------------------------------------------------
// Length choice
// ---------------------------------------------------------------------------

TEST(TextFileLength, PrefixAtAWordEnd) {
    struct Case {
        std::string text;
        int n;
        std::string prefix;
    };
    const std::vector<Case> cases = {
        {"Жили-были дед и баба.", 0, "Жили-были дед и баба."},   // the whole text
        {"Жили-были дед и баба.", 100, "Жили-были дед и баба."}, // shorter than n
        {"Жили-были дед и баба.", 21, "Жили-были дед и баба."},  // exactly n
        {"Жили-были дед и баба.", 20, "Жили-были дед и"},
        {"Жили-были дед и баба.", 15, "Жили-были дед и"}, // character 15 is a space
        {"Жили-были дед и баба.", 14, "Жили-были дед"},
        {"Жили-были дед и баба.", 13, "Жили-были дед"},
        {"Жили-были дед и баба.", 12, "Жили-были"},
        {"Жили-были дед и баба.", 5, "Жили-"}, // the first word alone is longer
        {"абвгд ежз", 3, "абв"},
        {"ab cd", 1, "a"},
    };
    for (const Case& c : cases) EXPECT_EQ(textPrefixAtWordEnd(c.text, c.n), c.prefix) << c.text << " " << c.n;

    // Every choice of the length row on a long text: a prefix of at most n
    // characters that ends where a word ends.
    std::string text;
    for (int i = 0; text.size() < 3000; i++) {
        if (i > 0) text += ' ';
        text += repeat("слово", 1 + i % 4);
        text += ',';
    }
    for (int n : fileTextLengths) {
        if (n == 0) continue;
        std::string prefix = textPrefixAtWordEnd(text, n);
        EXPECT_LE(characters(prefix), n);
        EXPECT_GT(characters(prefix), n - 22) << "no more than a word is lost";
        EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0);
        EXPECT_EQ(text[prefix.size()], ' ');
    }
}
