// Files, folders and the start-up error box: the wide Windows API on
// Windows, POSIX calls elsewhere. Paths arrive and leave as UTF-8.
#include "base/system.h"

#include <algorithm>
#include <cstring>

#include "base/utf8.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// ---------------------------------------------------------------------------
// UTF-8 and UTF-16
// ---------------------------------------------------------------------------

std::wstring wideFromUtf8(const std::string& utf8) {
    std::wstring wide;
    wide.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        int size = 0;
        // Broken input comes back as U+FFFD with size 1, so the loop moves on by at least one byte
        // each time.
        unsigned c = (unsigned)decodeUtf8Strict(utf8.data() + i, utf8.size() - i, size);
        i += (size_t)size;
        // With a 16-bit wchar_t, a code point past U+FFFF becomes a surrogate pair: U+1F600 leaves
        // 0xF600, whose upper bits give 0xD83D and whose lower ten give 0xDE00. A wider wchar_t
        // takes it whole.
        if (sizeof(wchar_t) == 2 && c >= 0x10000) {
            c -= 0x10000;
            wide.push_back((wchar_t)(0xD800 + (c >> 10)));
            wide.push_back((wchar_t)(0xDC00 + (c & 0x3FF)));
        } else {
            wide.push_back((wchar_t)c);
        }
    }
    return wide;
}

std::string utf8FromWide(const std::wstring& wide) {
    std::string out;
    out.reserve(wide.size() * 2);
    for (size_t i = 0; i < wide.size(); i++) {
        unsigned c = (unsigned)wide[i];
        // Joins a high surrogate with the low one after it, 0xD83D 0xDE00 giving back 0x1F600. The
        // length test comes first, so a high half at the end looks at nothing beyond it.
        if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() &&
            (unsigned)wide[i + 1] >= 0xDC00 && (unsigned)wide[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + ((unsigned)wide[i + 1] - 0xDC00);
            i++;
        } else if (!isScalarValue((int)c)) {
            // A surrogate without its partner would be encoded into bytes that the strict decoder
            // rejects.
            c = unicodeReplacement;
        }
        appendUtf8(out, (int)c);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Files and folders
// ---------------------------------------------------------------------------

std::string folderOf(const std::string& path) {
#if defined(_WIN32)
    size_t slash = path.find_last_of("/\\");
#else
    size_t slash = path.rfind('/');
#endif
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool readWholeFile(const char* path, std::string& bytes, size_t limit) {
    bytes.clear();
    std::FILE* f = openFile(path, "rb");
    if (!f) return false;
    char chunk[65536];
    size_t n;
    // The limit is tested before reading, and the last chunk is cut to fit: with a limit of 100000
    // the second pass appends at most 34464 bytes.
    while (bytes.size() < limit && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.append(chunk, std::min(n, limit - bytes.size()));
    // fread also returns 0 on an error, so the stream has to be asked before it is closed; a
    // partial read is not passed on.
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) bytes.clear();
    return ok;
}

bool writeFileAtomically(const char* path, const std::string& contents, FileMode mode) {
    std::string temp = std::string(path) + ".tmp";
    FILE* f = openFile(temp.c_str(), mode == BinaryFile ? "wb" : "w");
    if (!f) return false;
    bool ok = std::fwrite(contents.data(), 1, contents.size(), f) == contents.size();
    // The call stands left of && so that it runs even after a failed write, and so does fclose
    // below. Both come before the rename, so the old file is replaced only once the new contents
    // are written out.
    ok = flushToDisk(f) && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok) ok = replaceFile(temp.c_str(), path);
    if (!ok) removeFile(temp.c_str());
    return ok;
}

#if defined(_WIN32)

std::FILE* openFile(const char* path, const char* mode) {
    return _wfopen(wideFromUtf8(path).c_str(), wideFromUtf8(mode).c_str());
}

bool flushToDisk(std::FILE* file) {
    return std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
}

bool fileExists(const char* path) {
    DWORD attributes = GetFileAttributesW(wideFromUtf8(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool removeFile(const char* path) {
    return DeleteFileW(wideFromUtf8(path).c_str()) != 0;
}

bool replaceFile(const char* from, const char* to) {
    return MoveFileExW(wideFromUtf8(from).c_str(), wideFromUtf8(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool changeDirectory(const char* path) {
    return SetCurrentDirectoryW(wideFromUtf8(path).c_str()) != 0;
}

bool makeFolder(const char* path) {
    std::wstring wide = wideFromUtf8(path);
    if (CreateDirectoryW(wide.c_str(), nullptr)) return true;
    DWORD attributes = GetFileAttributesW(wide.c_str());
    // Creation also fails when the folder exists already. INVALID_FILE_ATTRIBUTES has every bit
    // set, the directory bit included, so it must be ruled out before that bit is tested.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> listFolder(const char* path) {
    std::vector<std::string> names;
    std::wstring pattern = wideFromUtf8(path);
    // "replays" becomes "replays\*"; an empty path gets no separator and lists the current folder,
    // where a leading one would mean the drive's root.
    if (!pattern.empty() && pattern.back() != L'/' && pattern.back() != L'\\') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    // FindFirstFileW has already filled in the first entry, so it is handled before asking for the
    // next. The directory test also drops "." and "..".
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(utf8FromWide(found.cFileName));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

static std::string withForwardSlashes(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

std::string executableFolder() {
    // NOTE: the buffer grows until the whole path fits; a path may be longer
    // than MAX_PATH on systems with long paths enabled.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), (DWORD)buffer.size());
        if (n == 0) return std::string();
        // A path that did not fit is cut and n equals the buffer size, so only a smaller n is a
        // whole path. The buffer doubles from 260 up to 33280 characters before giving up.
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        if (buffer.size() >= 32768) return std::string();
        buffer.resize(buffer.size() * 2);
    }
    return withForwardSlashes(folderOf(utf8FromWide(buffer)));
}

std::string windowsFontsFolder() {
    wchar_t buffer[MAX_PATH + 1] = {};
    UINT n = GetWindowsDirectoryW(buffer, MAX_PATH);
    // When the buffer is too small the call returns the size it needs, so a result above MAX_PATH
    // means that no usable path was written.
    if (n == 0 || n > MAX_PATH) return std::string();
    std::string folder = withForwardSlashes(utf8FromWide(std::wstring(buffer, n)));
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder + "Fonts/";
}

void showStartupError(const std::string& title, const std::string& text) {
    // Printed before the box opens, because MessageBoxW does not return until it is closed.
    std::fprintf(stderr, "%s\n%s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
    MessageBoxW(nullptr, wideFromUtf8(text).c_str(), wideFromUtf8(title).c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
}

#else

std::FILE* openFile(const char* path, const char* mode) {
    return std::fopen(path, mode);
}

bool flushToDisk(std::FILE* file) {
    return std::fflush(file) == 0 && fsync(fileno(file)) == 0;
}

bool fileExists(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool removeFile(const char* path) {
    return std::remove(path) == 0;
}

bool replaceFile(const char* from, const char* to) {
    // POSIX rename replaces an existing file in one step, but only within one file system.
    return std::rename(from, to) == 0;
}

bool changeDirectory(const char* path) {
    return chdir(path) == 0;
}

bool makeFolder(const char* path) {
    // The umask still narrows 0777. A failure may just mean the name is taken, so stat then
    // decides whether a folder holds it.
    if (mkdir(path, 0777) == 0) return true;
    struct stat info;
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> listFolder(const char* path) {
    std::vector<std::string> names;
    // An empty path means the current folder, as in the Windows branch.
    DIR* folder = opendir(*path ? path : ".");
    if (!folder) return names;
    while (dirent* entry = readdir(folder)) {
        struct stat info;
        // NOTE: stat through the open folder follows links and works where
        // the entry's type is not reported (DT_UNKNOWN on some file systems).
        if (fstatat(dirfd(folder), entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode))
            names.push_back(entry->d_name);
    }
    closedir(folder);
    return names;
}

std::string executableFolder() {
    std::string buffer(4096, '\0');
    // readlink writes no terminating zero and returns the length, which the resize below applies.
    // Where /proc is absent it returns -1 and the result is empty.
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return std::string();
    buffer.resize((size_t)n);
    return folderOf(buffer);
}

std::string windowsFontsFolder() {
    return std::string();
}

void showStartupError(const std::string& title, const std::string& text) {
    std::fprintf(stderr, "%s\n%s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
}

#endif

// NOTE: Mesa's software renderer frees most of a frame's blocks (a megabyte
// or two of 64 KB blocks) when the frame is drawn and allocates them again
// for the next one; glibc trims the free top of the heap beyond 128 KB, so
// every frame faulted those pages in anew. 256 MB is more than the game ever
// frees at once. Setting it also fixes the size above which blocks are
// mapped on their own: 32 MB, the largest glibc would move it to by itself.
bool keepFreedHeapMemory() {
#if defined(__GLIBC__)
    // mallopt returns 1 on success; the second setting is tried only if the first was accepted,
    // and true means both were.
    return mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024) == 1 &&
           mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024) == 1;
#else
    return false;
#endif
}
