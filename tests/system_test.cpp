// Files and folders with UTF-8 names: the conversions at the Windows
// boundary, and the settings and profile read, written and replaced in
// folders named in Cyrillic, Chinese, with an emoji and with spaces, as
// players name them. The Windows build runs this under wine with a Western
// code page (1252), where the ANSI file functions cannot reach such folders.
// And the heap keeping what a frame frees for the next one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <sys/resource.h>
#endif

#include "base/profile.h"
#include "base/system.h"
#include "scratch_support.h"

namespace fs = std::filesystem;

namespace {

std::string utf8Of(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path pathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

} // namespace

// ---------------------------------------------------------------------------
// UTF-8 and UTF-16
// ---------------------------------------------------------------------------

TEST(Utf, ConvertsBothWays) {
    struct Case {
        const char* utf8;
        std::wstring wide;
    } cases[] = {
        {"", L""},
        {"Rydval", L"Rydval"},
        {"Игры/Ёлка", L"\u0418\u0433\u0440\u044b/\u0401\u043b\u043a\u0430"},
        {"游戏 目录", L"\u6e38\u620f \u76ee\u5f55"},
        {"C:\\Users\\Ґ", L"C:\\Users\\\u0490"},
        // Outside the basic plane: a surrogate pair in UTF-16, one unit elsewhere.
        {"\xF0\x9F\x8E\xAE", sizeof(wchar_t) == 2 ? std::wstring{wchar_t(0xD83C), wchar_t(0xDFAE)}
                                                  : std::wstring(1, wchar_t(0x1F3AE))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wideFromUtf8(c.utf8), c.wide) << c.utf8;
        EXPECT_EQ(utf8FromWide(c.wide), c.utf8) << c.utf8;
    }
}

TEST(Utf, BrokenInputBecomesReplacementCharacters) {
    const std::wstring r(1, wchar_t(0xFFFD));
    struct Case {
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"a\xFF"
         "b",
         L"a" + r + L"b"}, // not a lead byte
        {"\xD0", r},       // cut short at the end
        {"\xD0"
         "a",
         r + L"a"},                          // continuation missing
        {"\xC0\xAF", r + r},                 // overlong '/'
        {"\xED\xA0\x80", r + r + r},         // a surrogate written as UTF-8
        {"\xF4\x90\x80\x80", r + r + r + r}, // above U+10FFFF
    };
    for (const Case& c : cases) EXPECT_EQ(wideFromUtf8(c.utf8), c.wide) << c.utf8.size();
    if (sizeof(wchar_t) == 2) {
        // A lone surrogate from the system turns into U+FFFD, not into bytes
        // that no UTF-8 reader accepts.
        EXPECT_EQ(utf8FromWide(std::wstring{wchar_t(0xD800), L'a'}), "\xEF\xBF\xBD"
                                                                     "a");
        EXPECT_EQ(utf8FromWide(std::wstring{wchar_t(0xDC00)}), "\xEF\xBF\xBD");
    }
}

// ---------------------------------------------------------------------------
// Folders
// ---------------------------------------------------------------------------

TEST(Folders, FolderOfAPath) {
    const std::pair<const char*, const char*> cases[] = {
        {"/home/игрок/Rydval/rydval", "/home/игрок/Rydval/"},
        {"rydval", ""},
        {"/rydval", "/"},
        {"a/b/", "a/b/"},
    };
    for (const auto& c : cases) EXPECT_EQ(folderOf(c.first), c.second) << c.first;
#if defined(_WIN32)
    // Windows takes either separator.
    EXPECT_EQ(folderOf("C:\\Игры\\Rydval\\rydval.exe"), "C:\\Игры\\Rydval\\");
    EXPECT_EQ(folderOf("D:/游戏\\rydval.exe"), "D:/游戏\\");
#else
    EXPECT_EQ(folderOf("a\\b"), ""); // an ordinary file name character here
#endif
}

TEST(Folders, ExecutableFolderHoldsThisProgram) {
    std::string folder = executableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
#if defined(_WIN32)
    EXPECT_EQ(folder.find('\\'), std::string::npos);
    EXPECT_TRUE(fileExists((folder + "system_test.exe").c_str())) << folder;
#else
    EXPECT_TRUE(fileExists((folder + "system_test").c_str())) << folder;
#endif
}

TEST(Folders, WindowsFontsFolderComesFromTheSystem) {
    std::string fonts = windowsFontsFolder();
#if defined(_WIN32)
    ASSERT_GT(fonts.size(), 9u) << fonts;
    EXPECT_EQ(fonts.substr(1, 2), ":/") << fonts; // a drive, whichever it is
    EXPECT_EQ(fonts.substr(fonts.size() - 7), "/Fonts/") << fonts;
#else
    EXPECT_EQ(fonts, "");
#endif
}

// ---------------------------------------------------------------------------
// Files in folders with any name
// ---------------------------------------------------------------------------

class OddFolders : public ::testing::Test {
  protected:
    fs::path old;
    fs::path root;
    void SetUp() override {
        old = fs::current_path();
        root = makeScratchFolder("rydval-folders-");
        ASSERT_FALSE(root.empty());
        profile = PlayerProfile();
        settings = GameSettings();
    }
    void TearDown() override {
        fs::current_path(old);
        fs::remove_all(root);
    }
};

const char* const oddFolderNames[] = {
    "Игры/Rydval",
    "游戏",
    "Program Files/My Games",
    "Ґра ☃ \xF0\x9F\x8E\xAE",
};

TEST_F(OddFolders, ProfileAndSettingsLiveThere) {
    for (const char* name : oddFolderNames) {
        SCOPED_TRACE(name);
        fs::path dir = root / pathOf(name);
        fs::create_directories(dir);
        std::string folder = utf8Of(dir);
        ASSERT_TRUE(changeDirectory(folder.c_str()));

        profile = PlayerProfile();
        profile.name = "Тест";
        profile.races = 3;
        saveProfile();
        settings.volume = 0.25f;
        saveSettings();
        ASSERT_TRUE(fs::exists(dir / "profile.cfg"));
        ASSERT_TRUE(fs::exists(dir / "settings.cfg"));
        EXPECT_FALSE(fs::exists(dir / "profile.cfg.tmp"));

        // Saving again replaces the old file in one step.
        profile.races = 4;
        saveProfile();
        profile = PlayerProfile();
        settings = GameSettings();
        loadProfile();
        loadSettings();
        EXPECT_EQ(profile.name, "Тест");
        EXPECT_EQ(profile.races, 4);
        EXPECT_FLOAT_EQ(settings.volume, 0.25f);
        ASSERT_TRUE(changeDirectory(utf8Of(old).c_str()));
    }
}

TEST_F(OddFolders, FilesByFullPath) {
    for (const char* name : oddFolderNames) {
        SCOPED_TRACE(name);
        fs::path dir = root / pathOf(name);
        fs::create_directories(dir);
        std::string file = utf8Of(dir / pathOf("запись.cfg"));
        EXPECT_FALSE(fileExists(file.c_str()));
        ASSERT_TRUE(writeFileAtomically(file.c_str(), "name Ёж\n"));
        EXPECT_TRUE(fileExists(file.c_str()));
        EXPECT_FALSE(fileExists(utf8Of(dir).c_str())) << "a folder is not a file";

        std::string bytes;
        ASSERT_TRUE(readWholeFile(file.c_str(), bytes));
#if defined(_WIN32)
        EXPECT_EQ(bytes, "name Ёж\r\n"); // written in text mode, as always
#else
        EXPECT_EQ(bytes, "name Ёж\n");
#endif
        std::string other = utf8Of(dir / pathOf("другой.cfg"));
        ASSERT_TRUE(writeFileAtomically(other.c_str(), "x\n"));
        ASSERT_TRUE(replaceFile(other.c_str(), file.c_str()));
        EXPECT_FALSE(fileExists(other.c_str()));
        ASSERT_TRUE(readWholeFile(file.c_str(), bytes));
        EXPECT_EQ(bytes.substr(0, 1), "x");

        EXPECT_TRUE(removeFile(file.c_str()));
        EXPECT_FALSE(fileExists(file.c_str()));
        EXPECT_FALSE(readWholeFile(file.c_str(), bytes));
        EXPECT_TRUE(bytes.empty());
    }
}

// A folder made inside an odd one, and binary bytes written into it come
// back byte for byte: line ends, a zero and a lone CR stay as they were.
TEST_F(OddFolders, BinaryFilesInAFolderMadeThere) {
    const std::string bytes("RYDR\n\r\n\0\r\x1A\xFF", 11);
    for (const char* name : oddFolderNames) {
        SCOPED_TRACE(name);
        fs::path dir = root / pathOf(name);
        fs::create_directories(dir);
        std::string folder = utf8Of(dir / pathOf("повторы"));
        EXPECT_TRUE(makeFolder(folder.c_str()));
        EXPECT_TRUE(makeFolder(folder.c_str())) << "a folder that is there already";
        std::string file = folder + "/запись.rydr";
        ASSERT_TRUE(writeFileAtomically(file.c_str(), bytes, BinaryFile));
        std::string read;
        ASSERT_TRUE(readWholeFile(file.c_str(), read));
        EXPECT_EQ(read, bytes);
        EXPECT_EQ(listFolder(folder.c_str()), std::vector<std::string>{"запись.rydr"})
            << "no temporary file left";
        EXPECT_FALSE(makeFolder(file.c_str())) << "a file is no folder";
        EXPECT_FALSE(makeFolder(utf8Of(dir / pathOf("нет/такой")).c_str())) << "its parent is missing";
    }
}

TEST_F(OddFolders, ListsTheFilesOfAFolder) {
    for (const char* name : oddFolderNames) {
        SCOPED_TRACE(name);
        fs::path dir = root / pathOf(name);
        fs::create_directories(dir / "вложенная папка");
        const std::vector<std::string> files = {"Колобок.txt", "a.TXT", "\xF0\x9F\x8E\xAE игра.txt",
                                                "без точки"};
        for (const std::string& file : files)
            ASSERT_TRUE(writeFileAtomically(utf8Of(dir / pathOf(file)).c_str(), "x"));

        std::string folder = utf8Of(dir);
        for (const std::string& path : {folder, folder + "/"}) {
            std::vector<std::string> listed = listFolder(path.c_str());
            std::sort(listed.begin(), listed.end());
            std::vector<std::string> expected = files;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(listed, expected) << "files only, no subfolder, no . or ..";
        }
        EXPECT_TRUE(listFolder(utf8Of(dir / "нет такой").c_str()).empty());
        EXPECT_TRUE(listFolder(utf8Of(dir / pathOf(files[0])).c_str()).empty()) << "a file is no folder";
    }
}

// ---------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
#define RYDVAL_OWN_ALLOCATOR 1 // the sanitizer's allocator has no trim setting
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RYDVAL_OWN_ALLOCATOR 1
#endif
#endif

// A renderer's frame: many 64 KB blocks allocated, written and freed. 96 MB
// of them is more than glibc would ever leave at the top of the heap by
// itself (its own limit grows to 64 MB at most), so without the setting each
// round gives the pages back and the next faults them all in again.
TEST(Memory, WhatAFrameFreesIsKeptForTheNext) {
#if !defined(__GLIBC__) || defined(RYDVAL_OWN_ALLOCATOR)
    GTEST_SKIP() << "glibc's allocator only";
#else
    ASSERT_TRUE(keepFreedHeapMemory());
    auto frame = [] {
        const size_t block = 64 * 1024;
        std::vector<char*> blocks;
        for (int i = 0; i < 1536; i++) {
            char* p = static_cast<char*>(std::malloc(block));
            ASSERT_NE(p, nullptr);
            std::memset(p, i & 0xFF, block);
            blocks.push_back(p);
        }
        for (char* p : blocks) std::free(p);
    };
    auto minorFaults = [] {
        rusage usage = {};
        getrusage(RUSAGE_SELF, &usage);
        return (long)usage.ru_minflt;
    };
    frame(); // the heap grows to hold it
    long before = minorFaults();
    frame();
    frame();
    // Trimmed, each frame would fault its 24 576 pages in again.
    EXPECT_LT(minorFaults() - before, 1000);
#endif
}
