// Texts from files: the player's own *.txt files in the texts/ folder,
// decoded from whichever encoding they were saved in (UTF-8, UTF-16 with a
// byte-order mark, Windows-1251), cleaned into race texts the fonts can
// draw and a keyboard can type, and cut to a chosen length at a word end.
// Also the one list of the characters the game's fonts are built with.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Types and limits
// ---------------------------------------------------------------------------

constexpr int textFileLimit = 200;               // *.txt files read from the folder at most
constexpr std::size_t textFileBytes = 64 * 1024; // bytes read of each file
constexpr int fileTextLengthCount = 5;           // the choices of the length row

// The lengths a file's text can be raced at: 0 is the whole text, the
// others are the first that many characters cut at a word end.
extern const int fileTextLengths[fileTextLengthCount]; // 0, 100, 200, 300, 600

// One usable text file.
struct FileText {
    std::string fileName; // the name in the folder, as listed (UTF-8)
    std::string title;    // the name without ".txt", cleaned like the text
    std::string text;     // the race text, cleaned UTF-8, 1..4096 characters
};

// ---------------------------------------------------------------------------
// Decoding and cleaning
// ---------------------------------------------------------------------------

// The characters of a text file's bytes as UTF-8. Only the first
// textFileBytes bytes count; when there were more, a character cut by that
// limit is dropped. By the start of the bytes:
//   EF BB BF  UTF-8 (the mark dropped; broken sequences dropped);
//   FF FE     UTF-16 little-endian; FE FF  UTF-16 big-endian (surrogate
//             pairs decoded; a lone surrogate and an odd last byte dropped);
//   otherwise UTF-8 when the bytes are valid UTF-8, or when their valid
//             multi-byte sequences outnumber the broken ones at least ten to
//             one (a UTF-8 file damaged in a few places; those are dropped);
//             else Windows-1251, every byte mapped (0x98, unassigned, dropped).
// NOTE: a Windows-1251 Russian text breaks UTF-8 at nearly every letter, so
// it never reaches the ten to one; reading a damaged UTF-8 file as 1251
// instead would turn each of its letters into two wrong ones.
std::string decodeTextFile(const std::string& bytes);

// A decoded file text made a race text: characters the fonts lack or a
// keyboard cannot type become close stand-ins or are dropped (typographic
// quotes to ' and ", other dashes to - or —, special spaces and line or page
// separators to spaces, и/е with a combining breve/diaeresis to й/ё, Ґ ґ to
// Г г; the soft hyphen and everything else outside the set dropped), then
// the clean-up of a pasted own text (normalizeCustomText: whitespace folded,
// trimmed, at most customTextLimit characters). Empty when nothing is left.
std::string cleanFileText(const std::string& utf8);

// decodeTextFile, then cleanFileText: a file's bytes as a race text.
std::string textFromFile(const std::string& bytes);

// ---------------------------------------------------------------------------
// Choosing the files
// ---------------------------------------------------------------------------

// Whether a file name is a text file: it ends in ".txt" in any case of
// ASCII letters and has something before it.
bool isTextFileName(const std::string& name);

// The text files among a folder's names, sorted by their bytes (the same
// order on every system and in every locale), at most textFileLimit.
std::vector<std::string> chooseTextFiles(const std::vector<std::string>& names);

// The usable texts of a folder listing: the names chooseTextFiles keeps, in
// that order, each read through read (the first textFileBytes + 1 bytes are
// enough) and made a race text; a file that cannot be read or leaves an
// empty text is skipped. A title that cleans to nothing is "Без названия".
std::vector<FileText>
scanTextFiles(const std::vector<std::string>& names,
              const std::function<bool(const std::string& name, std::string& bytes)>& read);

// scanTextFiles over a real folder ("texts/" or any path, with or without
// a trailing '/'); empty when the folder is missing or unreadable.
std::vector<FileText> scanTextFolder(const std::string& folder);

// ---------------------------------------------------------------------------
// Length choice
// ---------------------------------------------------------------------------

// The longest prefix of at most n characters that ends at the end of a word
// (before a space, or at the text's end); the first n characters when the
// first word alone is longer; the whole text when it has n characters or
// fewer, or when n is 0 or less. The result never ends in a space.
std::string textPrefixAtWordEnd(const std::string& utf8, int n);
