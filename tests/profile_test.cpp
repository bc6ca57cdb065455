// Settings and profile files: readers, writers, clamping, bad input, and
// recording a finished race.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// What the settings reader makes of every kind of input, from the default
// settings: each key valid, out of range, empty or garbled, repeated and
// unknown keys, odd spacing, CRLF, a byte-order mark, a file that stops
// mid-pair, and numbers in the forms the C library's "%f" takes.
TEST_F(FilesTest, SettingsReaderCharacterisation) {
    const std::string k63(63, 'k');
    const SettingsCase cases[] = {
        // Every key.
        {"sound 0\nvolume 0.25\nfullscreen 1\nshowFps 1\ncamera 1\n", false, 0.25f, true, true, 1},
        {"sound 0\r\nvolume 0.25\r\nfullscreen 1\r\n", false, 0.25f, true, false, 0},
        {"sound 0", false, 0.7f, false, false, 0}, // no line end at the end of the file
        // A byte-order mark belongs to the first word: that key is unknown.
        {"\xEF\xBB\xBFsound 0\nvolume 0.25\n", true, 0.25f, false, false, 0},
        // A key with nothing after it, or a key where a number should be, stops the reader.
        {"sound", true, 0.7f, false, false, 0},
        {"volume 0.25 sound", true, 0.25f, false, false, 0},
        {"volume 0.25 sound \n", true, 0.25f, false, false, 0},
        {"sound \nvolume 0.25\n", true, 0.7f, false, false, 0},
        // Blanks of every kind, and pairs across lines.
        {"  \t sound \t\v\f 0 \r\r\n\n volume\n0.25", false, 0.25f, false, false, 0},
        // Repeated keys: the last wins; keys are case-sensitive; unknown keys are skipped.
        {"sound 0 sound 1 volume 0.5 volume 0.25", true, 0.25f, false, false, 0},
        {"Sound 0 SOUND 0 volume 0.25", true, 0.25f, false, false, 0},
        {"mystery 5 volume 0.25", true, 0.25f, false, false, 0},
        // Switches: any value but 0 is on, NaN too.
        {"fullscreen 0.001 showFps -1", true, 0.7f, true, true, 0},
        {"fullscreen nan", true, 0.7f, true, false, 0},
        {"sound -0 fullscreen 0e5", false, 0.7f, false, false, 0},
        // The camera: truncated, then held to 0..2.
        {"camera 0.999", true, 0.7f, false, false, 0},
        {"camera 1", true, 0.7f, false, false, 1},
        {"camera 2", true, 0.7f, false, false, 2},
        {"camera 2.5", true, 0.7f, false, false, 2},
        {"camera -0.5", true, 0.7f, false, false, 0},
        {"camera inf", true, 0.7f, false, false, 2},
        {"camera -inf", true, 0.7f, false, false, 0},
        // The volume: held to 0..1.
        {"volume 0", true, 0.0f, false, false, 0},
        {"volume 1", true, 1.0f, false, false, 0},
        {"volume -inf", true, 0.0f, false, false, 0},
        {"volume 0.123456789", true, 0.123456789f, false, false, 0},
        // Number forms.
        {"volume +0.5", true, 0.5f, false, false, 0},
        {"volume .25", true, 0.25f, false, false, 0},
        {"volume 25e-2", true, 0.25f, false, false, 0},
        {"volume 2.5E-1", true, 0.25f, false, false, 0},
        {"volume 00.25", true, 0.25f, false, false, 0},
        {"volume 0x.4", true, 0.25f, false, false, 0},
        {"volume infinity sound 0", false, 1.0f, false, false, 0},
        // A number ends where "%f" ends it; what follows is the next word.
        {"camera 2abc 1 sound 0", false, 0.7f, false, false, 2},
        {"camera 2abc sound 0", true, 0.7f, false, false, 2},
        {"volume 0.5x 1 sound 0", false, 0.5f, false, false, 0},
        {"volume 1,5 sound 0", true, 1.0f, false, false, 0},
        {"volume 0.25. sound 0", true, 0.25f, false, false, 0},
        {"sound 0 volume nan(1) 1 showFps 1", false, 0.7f, false, true, 0},
        // An exponent with no digits is taken and counts for nothing.
        {"volume 1e sound 0", false, 1.0f, false, false, 0},
        {"volume 1e+ sound 0", false, 1.0f, false, false, 0},
        // Beginnings of numbers that never become one stop the reader.
        {"volume 0x sound 0", true, 0.7f, false, false, 0},
        {"volume infin sound 0", true, 0.7f, false, false, 0},
        {"volume - 1 sound 0", true, 0.7f, false, false, 0},
        // A word is at most 63 bytes; the rest of it starts the number.
        {k63 + "1 sound 0", false, 0.7f, false, false, 0},
        {k63 + "k sound 0", true, 0.7f, false, false, 0},
        // Only ASCII blanks separate: a no-break space is part of a word.
        {"sound 0\xA0volume 0.25", false, 0.7f, false, false, 0},
        // A key ends at a NUL byte, as in C; a NUL after a number starts the next word.
        {"sound\0junk 0"s, false, 0.7f, false, false, 0},
        {"volume 0.25\0 sound 0"s, true, 0.25f, false, false, 0},
        // Ctrl-Z is a byte like any other.
        {"sound 0\n\x1a volume 0.25", false, 0.7f, false, false, 0},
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
    }
}

TEST_F(FilesTest, SettingsKeysAbsentFromTheFileKeepTheirValues) {
    settings = {false, 0.3f, true, true, Top};
    write("settings.cfg", "volume 0.9\n");
    loadSettings();
    EXPECT_FALSE(settings.sound);
    EXPECT_FLOAT_EQ(settings.volume, 0.9f);
    EXPECT_TRUE(settings.fullscreen);
    EXPECT_TRUE(settings.showFps);
    EXPECT_EQ(settings.camera, Top);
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

// A profile or settings file is read up to configFileReadLimit bytes: what
// lies beyond never counts, and a damaged giant is not taken in whole.
TEST_F(FilesTest, OnlyTheFirstMebibyteOfTheFilesIsRead) {
    std::string padding(configFileReadLimit, '#');
    write("profile.cfg", "name Оля\nraces 3\n" + padding + "\nraces 9\n");
    write("settings.cfg", "camera 1\n" + padding + "\ncamera 2\n");
    loadProfile();
    loadSettings();
    EXPECT_EQ(profile.name, "Оля");
    EXPECT_EQ(profile.races, 3);
    EXPECT_EQ(settings.camera, Top);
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

// The lines profile.cfg has for the profile now that it has not for a
// default profile, in file order, joined by "\n": what a file read onto the
// defaults changed, in the file's own notation.
static std::string changedProfileLines() {
    auto linesOf = [](const PlayerProfile& p) {
        PlayerProfile kept = profile;
        profile = p;
        saveProfile();
        profile = kept;
        std::ifstream in("profile.cfg", std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    };
    static const std::vector<std::string> base = linesOf(PlayerProfile());
    std::string changed;
    for (const std::string& line : linesOf(profile)) {
        if (std::find(base.begin(), base.end(), line) != base.end()) continue;
        changed += (changed.empty() ? "" : "\n") + line;
    }
    return changed;
}

// What the profile reader makes of every kind of line, from the default
// profile: each key valid, out of range, empty or garbled, repeated and
// unknown keys, odd spacing, CRLF, byte-order marks, NUL bytes, long lines
// and a file that stops mid-line.
TEST_F(FilesTest, ProfileReaderCharacterisation) {
    const std::string a505(505, 'a'), a60(60, 'a');
    std::string zh30;
    for (int i = 0; i < 30; i++) zh30 += "Ж";
    struct Case {
        std::string file;
        std::string changed;
    };
    const Case cases[] = {
        // Texts: everything after the first space, the first 60 bytes of it.
        {"name Вася Пупкин\n", "name Вася Пупкин"},
        {"name  a b \n", "name  a b "},
        {"name\n", ""},
        {"name\tВася\n", ""},
        {" name Вася\n", ""},
        {"NAME Вася\n", ""},
        {"name Вася\nname \n", ""},
        {"name a" + zh30 + "\n", "name a" + zh30.substr(0, 59)},
        {"ip 10.0.0.1\n", "ip 10.0.0.1"},
        {"ip \n", ""},
        {"ip " + std::string(61, '1') + "\n", "ip " + std::string(60, '1')},
        // Whole numbers, read as atoi reads them.
        {"races 5\nwins 2\nbest 412\n", "races 5\nwins 2\nbest 412"},
        {"races -5\n", "races -5"},
        {"races +5\n", "races 5"},
        {"races   5\n", "races 5"},
        {"races \t\v5\n", "races 5"},
        {"races 5abc\n", "races 5"},
        {"races 5 6\n", "races 5"},
        {"races 2.9\n", "races 2"},
        {"races 0x1F\n", ""},
        {"races abc\n", ""},
        {"races 9\nraces \n", ""},
        {"races\t5\n", ""},
        {"races 99999999999\n", "races 2147483647"},
        {"wins 5\nwins 3\n", "wins 3"},
        // Real numbers.
        {"chars 1200\ntime 240.5\n", "chars 1200\ntime 240.50"},
        {"chars 1e3\n", "chars 1000"},
        {"chars -5\n", "chars -5"},
        {"time 2.5abc\n", "time 2.50"},
        {"time .75\n", "time 0.75"},
        {"chars 1e400\n", ""},
        {"chars abc\n", ""},
        {"time -\nchars - 5\n", ""},
        // The race configuration, held to its ranges.
        {"mode 2\nmap 3\ndiff 0\ncar 5\nen 1\nfairy 2\ntextLength 4\n",
         "mode 2\nmap 3\ndiff 0\ncar 5\nen 1\nfairy 2\ntextLength 4"},
        {"mode 9\nmap 9\ndiff 9\ncar 99\nfairy 9\ntextLength 9\n",
         "mode 3\nmap 3\ndiff 3\ncar 8\nfairy 4\ntextLength 4"},
        {"mode -1\nmap -9\ndiff -2\ncar -1\nfairy -1\ntextLength -1\n", "diff 0"},
        {"diff x\n", "diff 0"},
        {"diff 99999999999\n", "diff 3"},
        {"mode 2.9\n", "mode 2"},
        {"en 5\n", "en 1"},
        {"en -1\n", "en 1"},
        {"en 0x1\n", ""},
        {"en 1\nen 0\n", ""},
        // Bests per map and mode: an index 0..3 and a value.
        {"bestmap 1 412\nbestmode 3 99\n", "bestmap 1 412\nbestmode 3 99"},
        {"bestmap 4 100\nbestmap -1 100\nbestmode 4 1\nbestmode -1 1\n", ""},
        {"bestmap 3 -7\n", "bestmap 3 -7"},
        {"bestmap 1\nbestmap 1 x\nbestmap x 1\nbestmap\nbestmap 1.5 7\n", ""},
        {"bestmap 1-2\n", "bestmap 1 -2"},
        {"bestmap 1 2 3\n", "bestmap 1 2"},
        {"bestmap 1 2abc\n", "bestmap 1 2"},
        {"bestmap  +1\t+2\n", "bestmap 1 2"},
        {"bestmap 2 5\nbestmap 2 6\n", "bestmap 2 6"},
        // History: five numbers, the map and the mode held to 0..3.
        {"hist 412 97 1 1 2\nhist 300 90 0 1 3\n", "hist 412 97 1 1 2\nhist 300 90 0 1 3"},
        {"hist 1 2 3 9 9\n", "hist 1 2 3 3 3"},
        {"hist 1 2 3 -1 -1\n", "hist 1 2 3 0 0"},
        {"hist -5 -6 -7 1 1\n", "hist -5 -6 -7 1 1"},
        {"hist 1 2 3 1\nhist 1 2 3 1 x\nhist\nhist \n", ""},
        {"hist 1 2 3 1 2 9\n", "hist 1 2 3 1 2"},
        {"hist 1 2 3 1 2x\n", "hist 1 2 3 1 2"},
        {"hist 1-2-3-1-2\n", "hist 1 -2 -3 0 0"},
        // Unknown keys.
        {"speed 500\nraces 2\n", "races 2"},
        // Line ends, byte-order marks (on any line, one each) and NUL bytes.
        {"races 5\r\nwins 2\r\n", "races 5\nwins 2"},
        {"name Вася\r\r\n", "name Вася"},
        {"races 5\rwins 6\n", "races 5"},
        {"\xEF\xBB\xBFraces 5\n", "races 5"},
        {"races 1\n\xEF\xBB\xBFwins 2\n", "races 1\nwins 2"},
        {"\xEF\xBB\xBF\xEF\xBB\xBFraces 5\n", ""},
        {"races 5", "races 5"},
        {"", ""},
        {"\n\n \n", ""},
        {"races 5\0\nwins 2\n"s, "races 5\nwins 2"},
        {"races 5\0wins 2\n"s, "races 5"},
        {"name Ва\0ся\n"s, "name Ва"},
        {"name Вася\r\0ся\n"s, "name Вася"},
        // A line of more than 511 bytes, its "\n" counted, goes on as lines of
        // 511 bytes each.
        {"name " + a505 + "\nwins 7\n", "name " + a60 + "\nwins 7"},
        {"name " + a505 + "wwins 7\n", "name " + a60 + "\nwins 7"},
        {"name " + a505 + "wins 7\n", "name " + a60},
        {"name " + a505 + "w\xEF\xBB\xBFwins 7\n", "name " + a60 + "\nwins 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.file));
        profile = PlayerProfile();
        write("profile.cfg", c.file);
        loadProfile();
        EXPECT_EQ(changedProfileLines(), c.changed);
    }
}

TEST_F(FilesTest, ProfileReadsOntoTheRecordItIsGiven) {
    profile.name = "Аня";
    profile.races = 9;
    for (int i = 0; i < 14; i++) profile.history.push_back({100 + i, 90, 1, 0, 0});
    write("profile.cfg", "races 3\nhist 1 1 1 1 1\nhist 2 2 2 2 2\n");
    loadProfile();
    EXPECT_EQ(profile.name, "Аня");
    EXPECT_EQ(profile.races, 3);
    ASSERT_EQ(profile.history.size(), 15u); // appended while there was room
    EXPECT_EQ(profile.history[13].speed, 113);
    EXPECT_EQ(profile.history[14].speed, 1);
}

TEST(ProfileFile, NumbersBeyondTheRangeOfIntReadAsItsNearestEnd) {
    // Every whole number of the file reads the same way, on every system:
    // an index beyond any range is no index, a value its nearest end; a
    // real is read as C's strtod reads it.
    PlayerProfile p = readProfileFile("bestmap 4294967298 5\nbestmap 2 99999999999\nbestmode 1 -99999999999\n"
                                      "hist 99999999999 -99999999999 1 4294967296 -4294967296\nchars 0x10\n");
    EXPECT_EQ(p.bestByMap[0] + p.bestByMap[1] + p.bestByMap[3], 0);
    EXPECT_EQ(p.bestByMap[2], INT_MAX);
    EXPECT_EQ(p.bestByMode[1], INT_MIN);
    ASSERT_EQ(p.history.size(), 1u);
    EXPECT_EQ(p.history[0].speed, INT_MAX);
    EXPECT_EQ(p.history[0].accuracy, INT_MIN);
    EXPECT_EQ(p.history[0].map, mapCount - 1);
    EXPECT_EQ(p.history[0].mode, 0);
    EXPECT_DOUBLE_EQ(p.chars, 16);
}

TEST(ProfileFile, ReadersStartFromTheRecordTheyAreGiven) {
    GameSettings s = readSettingsFile("volume 0.9 camera 1", {false, 0.3f, true, true, Behind});
    EXPECT_FALSE(s.sound);
    EXPECT_FLOAT_EQ(s.volume, 0.9f);
    EXPECT_TRUE(s.fullscreen && s.showFps);
    EXPECT_EQ(s.camera, Top);

    PlayerProfile start;
    start.name = "Аня";
    start.history.assign(historyLimit, RaceHistoryEntry{});
    PlayerProfile p = readProfileFile("wins 4\nhist 1 1 1 1 1\n", start);
    EXPECT_EQ(p.name, "Аня");
    EXPECT_EQ(p.wins, 4);
    EXPECT_EQ(p.history.size(), (size_t)historyLimit); // no room for the line
}

TEST(ProfileFile, WhatIsWrittenReadsBackAndIsWrittenTheSame) {
    GameSettings settingsCases[] = {
        GameSettings(),
        {false, 0.0f, true, true, Hood},
        {true, 1.0f, false, true, Top},
        {true, 0.123456f, true, false, Behind},
    };
    for (const GameSettings& s : settingsCases) {
        std::string text = writeSettingsFile(s);
        SCOPED_TRACE(text);
        GameSettings back = readSettingsFile(text, {false, 0.5f, false, false, Top});
        EXPECT_EQ(back.sound, s.sound);
        EXPECT_FLOAT_EQ(back.volume, s.volume);
        EXPECT_EQ(back.fullscreen, s.fullscreen);
        EXPECT_EQ(back.showFps, s.showFps);
        EXPECT_EQ(back.camera, s.camera);
        EXPECT_EQ(writeSettingsFile(back), text);
    }

    PlayerProfile full;
    full.name = "Алиса Б. \"Ракета\" 42";
    full.races = 1234;
    full.wins = 567;
    full.best = 801;
    full.chars = 987654;
    full.time = 12345.75;
    for (int i = 0; i < mapCount; i++) full.bestByMap[i] = 100 * i + 1;
    for (int i = 0; i < modeCount; i++) full.bestByMode[i] = 50 * i + 2;
    for (int i = 0; i < historyLimit; i++)
        full.history.push_back({300 + i, 90 + i % 10, i % 6, i % 4, (i + 1) % 4});
    full.config = {Marathon, City, Champions, carColorCount - 1, English, taleCount - 1, taleLengthCount - 1};
    full.ip = "192.168.100.200";
    PlayerProfile extremes;
    extremes.races = INT_MAX;
    extremes.wins = INT_MIN;
    extremes.best = -1;
    extremes.chars = 1e300;
    extremes.time = -0.25;
    extremes.bestByMap[3] = INT_MIN;
    extremes.history = {{INT_MAX, INT_MIN, -1, 0, 3}};
    extremes.name = std::string(storedTextLimit, 'x');
    const PlayerProfile profiles[] = {PlayerProfile(), full, extremes};
    for (const PlayerProfile& p : profiles) {
        std::string text = writeProfileFile(p);
        SCOPED_TRACE(text);
        PlayerProfile back = readProfileFile(text);
        EXPECT_EQ(writeProfileFile(back), text);
        EXPECT_EQ(back.name, p.name);
        EXPECT_EQ(back.ip, p.ip);
        EXPECT_EQ(back.races, p.races);
        EXPECT_EQ(back.wins, p.wins);
        EXPECT_EQ(back.best, p.best);
        EXPECT_DOUBLE_EQ(back.chars, p.chars);
        EXPECT_DOUBLE_EQ(back.time, p.time);
        EXPECT_EQ(back.config.mode, p.config.mode);
        EXPECT_EQ(back.config.map, p.config.map);
        EXPECT_EQ(back.config.opponents, p.config.opponents);
        EXPECT_EQ(back.config.carColor, p.config.carColor);
        EXPECT_EQ(back.config.language, p.config.language);
        EXPECT_EQ(back.config.tale, p.config.tale);
        EXPECT_EQ(back.config.taleLength, p.config.taleLength);
        for (int i = 0; i < mapCount; i++) EXPECT_EQ(back.bestByMap[i], p.bestByMap[i]);
        for (int i = 0; i < modeCount; i++) EXPECT_EQ(back.bestByMode[i], p.bestByMode[i]);
        ASSERT_EQ(back.history.size(), p.history.size());
        for (size_t i = 0; i < p.history.size(); i++) {
            EXPECT_EQ(back.history[i].speed, p.history[i].speed);
            EXPECT_EQ(back.history[i].accuracy, p.history[i].accuracy);
            EXPECT_EQ(back.history[i].place, p.history[i].place);
            EXPECT_EQ(back.history[i].map, p.history[i].map);
            EXPECT_EQ(back.history[i].mode, p.history[i].mode);
        }
    }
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
