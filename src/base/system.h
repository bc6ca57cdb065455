// The operating system at the program's edge: files and folders named by
// UTF-8 paths, the executable's folder, the Windows fonts folder and the box
// that reports an error before the game can run. On Windows every call goes
// through the wide (UTF-16) API, so a folder name outside the system's ANSI
// code page works; the rest of the program only ever sees UTF-8.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Files and folders (UTF-8 paths, '/' or '\' separators on Windows)
// ---------------------------------------------------------------------------

// std::fopen with a UTF-8 path and the same modes ("r", "w", "rb", ...);
// text mode keeps CRLF line ends on Windows. Null on failure.
std::FILE* openFile(const char* path, const char* mode);

// Flushes the stream and asks the system to put it on disk (fsync, _commit).
bool flushToDisk(std::FILE* file);

// True when path names an existing regular file.
bool fileExists(const char* path);

// Reads a whole file, or its first limit bytes; false (and bytes emptied)
// when it cannot be read.
bool readWholeFile(const char* path, std::string& bytes, size_t limit = SIZE_MAX);

bool removeFile(const char* path);

// How a file's bytes are written: text (CRLF line ends on Windows, as the
// game's .cfg files have always been) or byte for byte.
enum FileMode { TextFile, BinaryFile };

// Writes a whole file so that a crash mid-write never loses the old one:
// a temporary file (path plus ".tmp") in the same folder, flushed, then
// renamed over it. Returns false (and leaves the old file) when anything fails.
bool writeFileAtomically(const char* path, const std::string& contents, FileMode mode = TextFile);

// Puts from in the place of to in one step, replacing an existing to
// (MoveFileExW with write-through on Windows, rename elsewhere).
bool replaceFile(const char* from, const char* to);

bool changeDirectory(const char* path);

// Creates a folder (its parent must exist); true when it is there
// afterwards, made now or before.
bool makeFolder(const char* path);

// The names of the regular files in a folder (UTF-8, without the folder;
// no subfolders, no "." or ".."), in no particular order; empty when the
// folder is missing or cannot be read. Links to files count as files.
std::vector<std::string> listFolder(const char* path);

// The running executable's folder with '/' separators and a trailing '/',
// or "" when the system does not say.
std::string executableFolder();

// The folder part of a path: everything up to and including its last '/'
// (or '\' on Windows); "" when there is none.
std::string folderOf(const std::string& path);

// Windows' fonts folder as "C:/Windows/Fonts/" (from the system, so a
// Windows on another drive works), or "" on other systems.
std::string windowsFontsFolder();

// ---------------------------------------------------------------------------
// UTF-8 and UTF-16 (Windows strings); invalid input becomes U+FFFD
// ---------------------------------------------------------------------------

std::wstring wideFromUtf8(const std::string& utf8);
std::string utf8FromWide(const std::wstring& wide);

// ---------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------

// Keeps memory freed at the top of the heap for the next frame instead of
// handing it back to the system (glibc): a renderer that frees and allocates
// its frame's blocks every frame would otherwise fault every page of them in
// again, frame after frame. False where the allocator has no such setting.
bool keepFreedHeapMemory();

// ---------------------------------------------------------------------------
// Errors before the first frame
// ---------------------------------------------------------------------------

// A message box with an error icon on Windows; on every system the title
// and text also go to stderr. Returns when the player has closed the box.
void showStartupError(const std::string& title, const std::string& text);
