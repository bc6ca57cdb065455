// Texts from files: encodings, the clean-up into race texts, the choice of
// files in the folder and the cut at a word end.
#include "texts/text_files.h"

#include <algorithm>

#include "base/system.h"
#include "texts/texts.h"
#include "base/utf8.h"

const int fileTextLengths[fileTextLengthCount] = {0, 100, 200, 300, 600};

// ---------------------------------------------------------------------------
// Decoding
// ---------------------------------------------------------------------------

// Windows-1251 bytes 0x80..0xBF; 0 for 0x98, which the code page leaves
// unassigned. 0xC0..0xFF are А..я, U+0410..U+044F, in order.
static const int cp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, //
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0,      0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, //
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, //
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, //
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, //
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, //
};

// The first end bytes as Windows-1251.
static std::string fromCp1251(const std::string& bytes, size_t end) {
    // NOTE: every character of the code page takes at most three bytes in
    // UTF-8; they are written straight into a buffer of that size.
    std::string out(end * 3, '\0');
    char* at = out.data();
    for (size_t i = 0; i < end; i++) {
        unsigned char b = (unsigned char)bytes[i];
        if (b < 0x80) {
            *at++ = (char)b;
            continue;
        }
        int c = b < 0xC0 ? cp1251High[b - 0x80] : 0x0410 + (b - 0xC0);
        if (c == 0) continue;
        if (c < 0x800) {
            *at++ = (char)(0xC0 | (c >> 6));
        } else {
            *at++ = (char)(0xE0 | (c >> 12));
            *at++ = (char)(0x80 | ((c >> 6) & 0x3F));
        }
        *at++ = (char)(0x80 | (c & 0x3F));
    }
    out.resize((size_t)(at - out.data()));
    return out;
}

// UTF-8 from start to end with its broken bytes dropped.
static std::string fromUtf8(const std::string& bytes, size_t start, size_t end) {
    std::string out;
    out.reserve(end - start);
    for (size_t i = start; i < end;) {
        int size = 0;
        int c = decodeUtf8Strict(bytes.data() + i, end - i, size);
        if (size > 1 || c != unicodeReplacement) out.append(bytes, i, (size_t)size);
        i += (size_t)size;
    }
    return out;
}

static std::string fromUtf16(const std::string& bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](size_t i) {
        unsigned a = (unsigned char)bytes[i], b = (unsigned char)bytes[i + 1];
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    // NOTE: an odd last byte is half a code unit and is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        unsigned u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            unsigned low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, (int)(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
                i += 2;
                continue;
            }
        }
        if (u < 0xD800 || u > 0xDFFF) appendUtf8(out, (int)u);
    }
    return out;
}

// The length of a UTF-8 sequence cut by the end of the bytes, when they end
// in the start of a well-formed sequence (a lead byte and fewer
// continuation bytes than it announces); else 0.
static size_t cutSequenceLength(const std::string& bytes) {
    size_t n = bytes.size();
    for (size_t back = 1; back <= 3 && back <= n; back++) {
        unsigned char b = (unsigned char)bytes[n - back];
        if ((b & 0xC0) == 0x80) continue;
        size_t wanted = b >= 0xC2 && b <= 0xDF   ? 2
                        : b >= 0xE0 && b <= 0xEF ? 3
                        : b >= 0xF0 && b <= 0xF4 ? 4
                                                 : 0;
        return wanted > back ? back : 0;
    }
    return 0;
}

std::string decodeTextFile(const std::string& fileBytes) {
    bool cut = fileBytes.size() > textFileBytes;
    std::string bytes = cut ? fileBytes.substr(0, textFileBytes) : fileBytes;
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return fromUtf8(bytes, 3, bytes.size());
    if (bytes.compare(0, 2, "\xFF\xFE") == 0) return fromUtf16(bytes, false);
    if (bytes.compare(0, 2, "\xFE\xFF") == 0) return fromUtf16(bytes, true);
    size_t end = bytes.size() - (cut ? cutSequenceLength(bytes) : 0);

    long long multiByte = 0, broken = 0;
    for (size_t i = 0; i < end;) {
        if ((unsigned char)bytes[i] < 0x80) {
            i++;
            continue;
        }
        int size = 0;
        int c = decodeUtf8Strict(bytes.data() + i, end - i, size);
        if (size > 1)
            multiByte++;
        else if (c == unicodeReplacement)
            broken++;
        i += (size_t)size;
        // NOTE: once the bytes left could not bring the sequences up to ten
        // to one even if every two of them were one, the file is 1251.
        if ((multiByte + (long long)(end - i) / 2) < 10 * broken) return fromCp1251(bytes, end);
    }
    if (broken == 0) return bytes.substr(0, end); // well-formed: nothing to drop
    if (multiByte >= 10 * broken) return fromUtf8(bytes, 0, end);
    return fromCp1251(bytes, end);
}

// ---------------------------------------------------------------------------
// Cleaning
// ---------------------------------------------------------------------------

static const int combiningBreve = 0x0306;
static const int combiningDiaeresis = 0x0308;

// What a code point becomes in a race text: itself, a stand-in, ' ' for
// anything that separates words or lines, or 0 when it is dropped. Tab, line
// feed and carriage return pass through for normalizeCustomText.
static int standIn(int c) {
    switch (c) {
    case '\t':
    case '\n':
    case '\r': return c;
    case 0x0B:   // vertical tab
    case 0x0C:   // form feed, a page break
    case 0x85:   // next line
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
    case 0x00A0: // no-break space: in the fonts, but no key types it
    case 0x202F:
    case 0x205F:
    case 0x3000: return ' ';
    case 0x00AD: return 0; // soft hyphen: invisible, and no key types it
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x201B:
    case 0x2032: return '\'';
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x201F:
    case 0x2033: return '"';
    case 0x2039: return 0x00AB; // ‹ as «
    case 0x203A: return 0x00BB; // › as »
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2212: return '-';
    case 0x2015: return 0x2014; // horizontal bar as em dash
    case 0x0490: return 0x0413; // Ґ as Г
    case 0x0491: return 0x0433; // ґ as г
    default: break;
    }
    if (c >= 0x2000 && c <= 0x200A) return ' '; // the typographic spaces
    return isFontGlyph(c) ? c : 0;
}

// Counts the characters normalizeCustomText keeps, by its rules: a blank
// after a kept character other than a blank, and any other character from
// U+0020 on that is no surrogate.
struct NormalizedCount {
    int kept = 0;
    bool started = false;    // a character other than a blank was kept
    bool afterBlank = false; // the last kept one was a blank
    void add(int c) {
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
            if (!started || afterBlank) return;
            afterBlank = true;
        } else if (c < 32 || !isScalarValue(c)) {
            return;
        } else {
            started = true;
            afterBlank = false;
        }
        kept++;
    }
};

std::string cleanFileText(const std::string& utf8) {
    std::vector<int> kept;
    kept.reserve(std::min(utf8.size(), (size_t)customTextLimit * 2));
    // NOTE: the clean-up keeps customTextLimit characters at most, so the
    // reading stops once one more is in (a 64 KiB file holds ten times
    // that); the extra one lets a combining mark after the last still join it.
    NormalizedCount counted;
    for (size_t i = 0; i < utf8.size() && counted.kept <= customTextLimit;) {
        int size = 0;
        int c = decodeUtf8Strict(utf8.data() + i, utf8.size() - i, size);
        i += (size_t)size;
        // NOTE: a file saved in decomposed form writes й and ё as и and е
        // followed by a combining mark; those two are put back together.
        if (!kept.empty() && (c == combiningBreve || c == combiningDiaeresis)) {
            int& last = kept.back();
            if (c == combiningBreve && last == 0x0438)
                last = 0x0439; // и → й
            else if (c == combiningBreve && last == 0x0418)
                last = 0x0419; // И → Й
            else if (c == combiningDiaeresis && last == 0x0435)
                last = 0x0451; // е → ё
            else if (c == combiningDiaeresis && last == 0x0415)
                last = 0x0401; // Е → Ё
            continue;
        }
        int s = standIn(c);
        if (s == 0) continue;
        counted.add(s);
        kept.push_back(s);
    }
    return normalizeCustomText(codepointsToUtf8(kept));
}

std::string textFromFile(const std::string& bytes) {
    return cleanFileText(decodeTextFile(bytes));
}

// ---------------------------------------------------------------------------
// Choosing the files
// ---------------------------------------------------------------------------

bool isTextFileName(const std::string& name) {
    if (name.size() <= 4) return false;
    std::string end = name.substr(name.size() - 4);
    for (char& c : end)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return end == ".txt";
}

std::vector<std::string> chooseTextFiles(const std::vector<std::string>& names) {
    std::vector<std::string> chosen;
    for (const std::string& name : names)
        if (isTextFileName(name)) chosen.push_back(name);
    // NOTE: std::string compares its chars as unsigned bytes, so UTF-8 names
    // sort in code point order whatever the locale.
    std::sort(chosen.begin(), chosen.end());
    if (chosen.size() > (size_t)textFileLimit) chosen.resize((size_t)textFileLimit);
    return chosen;
}

std::vector<FileText>
scanTextFiles(const std::vector<std::string>& names,
              const std::function<bool(const std::string& name, std::string& bytes)>& read) {
    std::vector<FileText> texts;
    for (const std::string& name : chooseTextFiles(names)) {
        std::string bytes;
        if (!read(name, bytes)) continue;
        FileText file;
        file.text = textFromFile(bytes);
        if (file.text.empty()) continue;
        file.fileName = name;
        file.title = textFromFile(name.substr(0, name.size() - 4));
        if (file.title.empty()) file.title = "Без названия";
        texts.push_back(std::move(file));
    }
    return texts;
}

std::vector<FileText> scanTextFolder(const std::string& folder) {
    std::string prefix = folder;
    if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\') prefix += '/';
    return scanTextFiles(listFolder(folder.c_str()), [&](const std::string& name, std::string& bytes) {
        return readWholeFile((prefix + name).c_str(), bytes, textFileBytes + 1);
    });
}

// ---------------------------------------------------------------------------
// Length choice
// ---------------------------------------------------------------------------

std::string textPrefixAtWordEnd(const std::string& utf8, int n) {
    if (n <= 0 || leadByteCount(utf8) <= n) return utf8;
    size_t end = (size_t)utf8PrefixBytes(utf8, n);
    // NOTE: character n is a space, so the first n end a word; otherwise the
    // cut goes back to the last space among them.
    if (utf8[end] != ' ') {
        size_t space = utf8.rfind(' ', end);
        if (space != std::string::npos && space > 0) end = space;
    }
    std::string prefix = utf8.substr(0, end);
    while (!prefix.empty() && prefix.back() == ' ') prefix.pop_back();
    return prefix;
}
