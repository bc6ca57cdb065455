// Settings and profile files: readers, writers, clamping, bad input, and
// recording a finished race.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/profile.h"
#include "base/system.h"
#include "race/race.h"
#include "scratch_support.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

// Runs each test in its own empty folder, on default records.
class FilesTest : public ::testing::Test {
  protected:
    fs::path old;
    fs::path dir;
    void SetUp() override {
        old = fs::current_path();
        dir = makeScratchFolder("rydval-files-");
        ASSERT_FALSE(dir.empty());
        fs::current_path(dir);
        settings = GameSettings();
        profile = PlayerProfile();
        race = RaceSession();
    }
    void TearDown() override {
        fs::current_path(old);
        fs::remove_all(dir);
    }
    static void write(const char* name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    // The files are written in text mode, as they always were: on Windows
    // every line ends in CRLF, elsewhere in LF. Both readers take either.
    static std::string asWritten(const std::string& lines) {
#if defined(_WIN32)
        std::string crlf;
        for (char c : lines) {
            if (c == '\n') crlf += '\r';
            crlf += c;
        }
        return crlf;
#else
        return lines;
#endif
    }
    static std::string read(const char* name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(FilesTest, SettingsWrittenInTheFixedFormat) {
    settings.sound = false;
    settings.volume = 0.7f;
    settings.fullscreen = true;
    settings.camera = 2;
    saveSettings();
    EXPECT_EQ(read("settings.cfg"),
              asWritten("sound 0\nvolume 0.700000\nfullscreen 1\nshowFps 0\ncamera 2\n"));
    EXPECT_FALSE(fs::exists("settings.cfg.tmp"));
}

struct SettingsCase {
    std::string file;
    bool sound;
    float volume;
    bool fullscreen;
    bool showFps;
    int camera;
};

TEST_F(FilesTest, SettingsReaderClampsAndStopsAtTheFirstBadPair) {
    const SettingsCase cases[] = {
        {"camera 7\n", true, 0.7f, false, false, 2},
        {"camera -1\n", true, 0.7f, false, false, 0},
        {"camera 1.9\n", true, 0.7f, false, false, 1},
        {"volume 1.5\n", true, 1.0f, false, false, 0},
        {"volume -3\n", true, 0.0f, false, false, 0},
        // A value that is not a number stops the reader; later keys keep their values.
        {"fullscreen 1\nsound on\nshowFps 1\n", true, 0.7f, true, false, 0},
        // Token-based: pairs need not stand on lines of their own.
        {"sound 0 volume 0.25 showFps 1", false, 0.25f, false, true, 0},
        {"unknown 5\nshowFps 2\n", true, 0.7f, false, true, 0},
        {"", true, 0.7f, false, false, 0},
        // Binary keys, one of them a lone NUL, are unknown keys like any
        // other, and the pair after them is still read.
        {"\x01\xff\xfe 0.5 \x00 1 showFps 1"s, true, 0.7f, false, true, 0},
        // A binary value stops the reader: the pair before it stays applied.
        {"volume 0.25 sound \xff\x00 showFps 1"s, true, 0.25f, false, false, 0},
        // Values no number should have.
        {"volume nan\n", true, 0.7f, false, false, 0},
        {"volume inf\n", true, 1.0f, false, false, 0},
        {"camera 1e30\n", true, 0.7f, false, false, 2},
        {"camera -1e30\n", true, 0.7f, false, false, 0},
        {"camera nan\n", true, 0.7f, false, false, 0},
    };
    for (const SettingsCase& c : cases) {
        settings = GameSettings();
        write("settings.cfg", c.file);
        loadSettings();
        SCOPED_TRACE(testing::PrintToString(c.file));
        EXPECT_EQ(settings.sound, c.sound);
        EXPECT_FLOAT_EQ(settings.volume, c.volume);
        EXPECT_EQ(settings.fullscreen, c.fullscreen);
        EXPECT_EQ(settings.showFps, c.showFps);
        EXPECT_EQ(settings.camera, c.camera);
        // What was read is what is written back.
        saveSettings();
        GameSettings read = settings;
        settings = GameSettings();
        loadSettings();
        EXPECT_FLOAT_EQ(settings.volume, read.volume);
        EXPECT_EQ(settings.camera, read.camera);
    }
}

TEST_F(FilesTest, MissingFilesKeepTheDefaults) {
    loadSettings();
    loadProfile();
    EXPECT_TRUE(settings.sound);
    EXPECT_FLOAT_EQ(settings.volume, 0.7f);
    EXPECT_TRUE(profile.name.empty());
    EXPECT_EQ(profile.config.opponents, 1);
    EXPECT_TRUE(profile.history.empty());
}

TEST_F(FilesTest, ProfileRoundTripsByteForByte) {
    const std::string file = "name Алиса Б\nraces 3\nwins 1\nbest 412\nchars 1200\ntime 240.50\n"
                             "mode 2\nmap 1\ndiff 3\ncar 8\nen 1\nfairy 4\ntextLength 2\nip 192.168.1.5\n"
                             "bestmap 0 0\nbestmap 1 412\nbestmap 2 0\nbestmap 3 0\n"
                             "bestmode 0 0\nbestmode 1 0\nbestmode 2 412\nbestmode 3 0\n"
                             "hist 412 97 1 1 2\nhist 300 90 0 1 3\n";
    write("profile.cfg", file);
    loadProfile();
    EXPECT_EQ(profile.name, "Алиса Б");
    EXPECT_EQ(profile.config.mode, 2);
    EXPECT_EQ(profile.config.language, English);
    ASSERT_EQ(profile.history.size(), 2u);
    EXPECT_EQ(profile.history[1].place, 0);
    saveProfile();
    EXPECT_EQ(read("profile.cfg"), asWritten(file));
}

TEST_F(FilesTest, ProfileReaderToleratesBomCrlfAndClampsValues) {
    write("profile.cfg",
          "\xEF\xBB\xBFname  two  spaces \r\ncar 12\r\ndiff -2\r\nen 5\r\nfairy 9\r\n"
          "textLength -1\r\nmode 4\r\nmap x\r\nbestmap 4 100\r\nbestmap 2 77\r\n"
          "bestmode 1\r\nhist 1 2 3\r\nhist 5 6 7 9 -4\r\nnokeyhere\r\nraces 2\r\nraces 5\r\n");
    loadProfile();
    EXPECT_EQ(profile.name, " two  spaces ");
    EXPECT_EQ(profile.config.carColor, 8);
    EXPECT_EQ(profile.config.opponents, 0);
    EXPECT_EQ(profile.config.language, English);
    EXPECT_EQ(profile.config.tale, 4);
    EXPECT_EQ(profile.config.taleLength, 0);
    EXPECT_EQ(profile.config.mode, 3);
    EXPECT_EQ(profile.config.map, 0);
    EXPECT_EQ(profile.bestByMap[2], 77);
    EXPECT_EQ(profile.bestByMap[0], 0);
    EXPECT_EQ(profile.bestByMode[1], 0);
    ASSERT_EQ(profile.history.size(), 1u);
    EXPECT_EQ(profile.history[0].map, 3);
    EXPECT_EQ(profile.history[0].mode, 0);
    EXPECT_EQ(profile.races, 5); // the last of two lines wins
}

TEST_F(FilesTest, HandEditedTotalsBeyondAnyRangeAreReadSafelyAndWrittenAsWholeLines) {
    struct Case {
        const char* line;
        int races;
        double chars, time;
    };
    const Case cases[] = {
        {"chars 1e300\n", 0, 1e300, 0},          {"time 1e300\n", 0, 0, 1e300},
        {"chars nan\ntime inf\n", 0, 0, 0},      {"races 99999999999\n", INT_MAX, 0, 0},
        {"races -99999999999\n", INT_MIN, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        profile = PlayerProfile();
        write("profile.cfg", std::string(c.line) + "mode 2\nhist 5 6 1 1 2\n");
        loadProfile();
        EXPECT_EQ(profile.races, c.races);
        EXPECT_DOUBLE_EQ(profile.chars, c.chars);
        EXPECT_DOUBLE_EQ(profile.time, c.time);
        EXPECT_GE(averageSpeed(profile), 0);
        // Written back, every line is whole and reads as before.
        saveProfile();
        std::string file = read("profile.cfg");
        EXPECT_NE(file.find(asWritten("\nmode 2\n")), std::string::npos);
        EXPECT_NE(file.find(asWritten("\nhist 5 6 1 1 2\n")), std::string::npos);
        PlayerProfile written = profile;
        profile = PlayerProfile();
        loadProfile();
        EXPECT_EQ(profile.races, written.races);
        EXPECT_DOUBLE_EQ(profile.chars, written.chars);
        EXPECT_DOUBLE_EQ(profile.time, written.time);
        EXPECT_EQ(profile.config.mode, 2);
        EXPECT_EQ(profile.history.size(), 1u);
    }
}

TEST_F(FilesTest, ProfileKeepsTheFirstFifteenHistoryLines) {
    std::string file;
    for (int i = 0; i < 20; i++) file += "hist " + std::to_string(100 + i) + " 95 1 0 0\n";
    write("profile.cfg", file);
    loadProfile();
    ASSERT_EQ(profile.history.size(), 15u);
    EXPECT_EQ(profile.history.front().speed, 100);
    EXPECT_EQ(profile.history.back().speed, 114);
}

TEST_F(FilesTest, LongLinesAndGarbageNeverCrashTheReader) {
    // A 2000-byte name line: the name is cut at 60 bytes, and the rest of the
    // line arrives as 511-byte pieces that carry no key of their own. The
    // garbage holds every byte value, Ctrl-Z too (the end of a file read in
    // Windows' text mode), and the line after it is still read.
    std::string longName(2000, 'a');
    std::string garbage;
    for (int i = 0; i < 4096; i++) garbage += (char)((i * 37 + 11) & 0xFF);
    write("profile.cfg", "name " + longName + "\n" + garbage + "\nbest 90\n");
    loadProfile();
    EXPECT_EQ(profile.name, std::string(60, 'a'));
    EXPECT_EQ(profile.best, 90);
}

TEST_F(FilesTest, NameIsCutAtSixtyBytesEvenInsideACharacter) {
    std::string name;
    for (int i = 0; i < 40; i++) name += "Ж"; // 80 bytes
    write("profile.cfg", "name " + name + "\nip " + std::string(70, '1') + "\n");
    loadProfile();
    EXPECT_EQ(profile.name.size(), 60u);
    EXPECT_EQ(profile.ip, std::string(60, '1'));
}

TEST_F(FilesTest, LineBreaksInsideValuesCannotInjectKeys) {
    profile.name = "Вася\nbest 9999";
    profile.ip = "10.0.0.1\r\nwins 500";
    saveProfile();
    PlayerProfile written = profile;
    profile = PlayerProfile();
    loadProfile();
    EXPECT_EQ(profile.best, 0);
    EXPECT_EQ(profile.wins, 0);
    EXPECT_EQ(profile.name, "Вася best 9999");
    EXPECT_EQ(profile.ip, "10.0.0.1  wins 500");
    (void)written;
}

TEST_F(FilesTest, AFailedWriteLeavesTheOldFileWhole) {
    profile.name = "Первый";
    saveProfile();
    std::string before = read("profile.cfg");
    // The temporary file cannot be created where a folder of that name stands.
    fs::create_directory("profile.cfg.tmp");
    profile.name = "Второй";
    saveProfile();
    EXPECT_EQ(read("profile.cfg"), before);
    EXPECT_FALSE(writeFileAtomically("profile.cfg", "x"));
}

TEST_F(FilesTest, RecordingARaceUpdatesStatisticsAndSaves) {
    race.map = Desert;
    race.mode = Race;
    race.place = 1;
    race.finalCpm = 320;
    race.accuracy = 97;
    race.finishedAt = 30;
    race.elapsed = 30.4f; // a room confirms a finish a little later: the time is the race's to its finish
    race.text.assign(160, 'a');
    profile.bestByMap[Desert] = 300;
    recordRaceResult();
    EXPECT_TRUE(race.resultRecorded);
    EXPECT_EQ(race.previousRecord, 300);
    EXPECT_TRUE(race.newRecord);
    EXPECT_EQ(profile.races, 1);
    EXPECT_EQ(profile.wins, 1);
    EXPECT_DOUBLE_EQ(profile.chars, 160);
    EXPECT_DOUBLE_EQ(profile.time, 30);
    EXPECT_EQ(profile.best, 320);
    EXPECT_EQ(profile.bestByMap[Desert], 320);
    EXPECT_EQ(profile.bestByMode[Race], 320);
    ASSERT_EQ(profile.history.size(), 1u);
    EXPECT_EQ(profile.history[0].speed, 320);
    EXPECT_EQ(profile.history[0].place, 1);
    EXPECT_NE(read("profile.cfg").find(asWritten("hist 320 97 1 1 0\n")), std::string::npos);
}

TEST_F(FilesTest, TrainingNeverWinsButKeepsItsBests) {
    race.map = City;
    race.mode = Training;
    race.place = 1;
    race.finalCpm = 250;
    race.accuracy = 100;
    race.elapsed = 10;
    recordRaceResult();
    EXPECT_EQ(profile.wins, 0);
    EXPECT_EQ(profile.history[0].place, 0);
    EXPECT_EQ(profile.best, 250);
    EXPECT_EQ(profile.bestByMap[City], 250);
    EXPECT_EQ(profile.bestByMode[Training], 250);
    EXPECT_DOUBLE_EQ(profile.chars, 1); // an empty text counts as one character
}

TEST_F(FilesTest, TheSixteenthRacePushesTheOldestOut) {
    for (int i = 0; i < 16; i++) {
        race = RaceSession();
        race.finalCpm = 100 + i;
        race.place = 2;
        recordRaceResult();
    }
    ASSERT_EQ(profile.history.size(), 15u);
    EXPECT_EQ(profile.history.front().speed, 115);
    EXPECT_EQ(profile.history.back().speed, 101);
    EXPECT_EQ(profile.wins, 0);
}

TEST(Ranks, ThresholdsAndAverage) {
    const int cases[][2] = {{0, 0},   {99, 0},  {100, 1}, {499, 4},  {500, 5}, {649, 5},
                            {650, 6}, {799, 6}, {800, 7}, {5000, 7}, {-5, 0}};
    for (auto& c : cases) EXPECT_EQ(rankIndex(c[0]), c[1]) << c[0];
    PlayerProfile p;
    p.races = 3;
    p.chars = 1200;
    p.time = 240;
    EXPECT_EQ(averageSpeed(p), 300);
    p.time = 0.5;
    EXPECT_EQ(averageSpeed(p), 0);
    // Totals no race gives: the largest speed, or none, never an undefined one.
    p.chars = 1e300;
    p.time = 2;
    EXPECT_EQ(averageSpeed(p), INT_MAX);
    p.chars = NAN;
    EXPECT_EQ(averageSpeed(p), 0);
}
