// UTF-8: decoding with the same rules as the text drawing (raylib's
// GetCodepointNext), a strict decoder with its check and cut for file names
// and the wire, the one encoder and the small helpers that work on lead
// bytes. Needs no window and no raylib, so the network code can use it on
// its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int maxCodepoint = 0x10FFFF;     // the largest Unicode code point
constexpr int replacementCodepoint = '?';  // what a byte that starts no sequence decodes to
constexpr int unicodeReplacement = 0xFFFD; // the strict decoder's mark for a broken sequence

// Decodes the code point at text, reading at most `available` bytes and
// never past a zero byte, by raylib's rules: a 2-, 3- or 4-byte form is
// taken as it stands when its continuation bytes are there (overlong forms,
// surrogates and values up to 0x1FFFFF included); any other byte of 0x80 or
// above is '?' and consumed alone. size receives the bytes consumed (1..4).
int decodeUtf8(const char* text, std::size_t available, int& size);

// Decodes well-formed UTF-8 only: an overlong form, a surrogate, a value
// above 0x10FFFF or a broken sequence gives U+FFFD and consumes one byte.
int decodeUtf8Strict(const char* text, std::size_t available, int& size);

// Whether the bytes are well-formed UTF-8: every sequence one that
// decodeUtf8Strict accepts. A zero byte is the character U+0000 like any
// other; a sequence it cuts short is broken.
bool isValidUtf8(const char* text, std::size_t size);

// The longest front of text, at most limit bytes, made of whole well-formed
// sequences: it ends where the next character would pass the limit or at the
// first broken sequence, so it is always valid UTF-8.
std::string cutUtf8(const std::string& text, std::size_t limit);

// Appends the UTF-8 form of any value decodeUtf8 gives (0..0x1FFFFF), so a
// decoded text encodes back to the same code points; other values add nothing.
void appendUtf8(std::string& out, int codepoint);

// A Unicode scalar value: 0..0x10FFFF without the surrogates.
bool isScalarValue(int codepoint);

// A code point a player can type into a race text, the one rule for it: a
// scalar value that is no control character (C0 below 32, DEL 0x7F, C1
// 0x80..0x9F). Takes a wide integer so that a number read from a file or a
// u32 off the wire is judged as it stands, never wrapped into range first.
bool isTypableCodepoint(long long codepoint);

// A code point a race text may hold as the room's protocol carries it (the
// code point fields of Key and RaceStart, and every race text a replay
// keeps): 32..0x10FFFF outside the surrogates. Wider than isTypableCodepoint
// by DEL and the C1 controls, which every release of the room has accepted:
// a room's own text may hold them (a pasted text keeps them), so a client
// that refused them would leave an older host's race, and a host keeps
// judging such a key as every host before it did.
bool isWireCodepoint(std::uint32_t codePoint);

// UTF-8 to code points with decodeUtf8; stops at the end or at the first zero byte.
std::vector<int> toCodepoints(const std::string& utf8);

// Code points back to UTF-8; values outside 0..0x10FFFF are skipped.
std::string codepointsToUtf8(const std::vector<int>& codepoints);

// Measures UTF-8 text at a size (the UI's fonts in the game, a fixed width
// in tests), for the rules that lay text out without drawing it.
using MeasureFn = float (*)(const char* utf8, float size);

// Characters counted by their lead bytes (every byte that is no continuation byte).
int leadByteCount(const std::string& utf8);

// The first n characters of a UTF-8 string, cut before the lead byte of character n.
std::string utf8Prefix(const std::string& utf8, int n);
// The length in bytes of that prefix.
int utf8PrefixBytes(const std::string& utf8, int n);

// Removes the last character: its continuation bytes, then its lead byte.
void dropLastCharacter(std::string& utf8);

// ---------------------------------------------------------------------------
// The fonts' glyph set
// ---------------------------------------------------------------------------

// The 298 code points both UI fonts are built with, in their fixed order:
// 32..126, 160..255, U+0400..U+045F, then – — … • № ← ↑ → ↓ ▶ ◀.
std::vector<int> fontGlyphSet();

// Whether the fonts draw a code point (it is in fontGlyphSet).
bool isFontGlyph(int codepoint);
