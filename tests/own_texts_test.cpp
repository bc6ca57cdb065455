// Own texts in the game: the texts/ folder read from disk, the setup
// screen's rows with and without usable files, the race text and the
// record of a race on an own text, the choice kept in owntext.cfg, and
// files dropped on the setup screen and on a room's text choice.
#include <filesystem>
#include <fstream>

#include "base/keyvalue.h"
#include "base/system.h"
#include "net/session.h"
#include "net/text_choice.h"
#include "race/ghost.h"
#include "race/race_view.h"
#include "race/replay_view.h"
#include "race/result_card.h"
#include "race_support.h"
#include "texts/own_texts.h"

namespace fs = std::filesystem;

namespace {

// "Колобок катился." as Notepad saves it in Windows-1251, with a line end:
// independent of the decoder under test.
const std::string cp1251Kolobok = "\xCA\xEE\xEB\xEE\xE1\xEE\xEA\x0D\x0A\xEA\xE0\xF2\xE8\xEB\xF1\xFF\x2E";

// A Russian text of about 420 characters: words of 3 to 8 letters.
std::string longRussianText() {
    const char* words[] = {"бежал", "по", "дороге", "колобок", "а", "навстречу", "ему", "заяц"};
    std::string text;
    for (int i = 0; i < 70; i++) {
        if (!text.empty()) text += ' ';
        text += words[i % 8];
    }
    return text + ".";
}

fs::path pathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8Of(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string bytesOf(const fs::path& path) {
    std::string bytes;
    readWholeFile(utf8Of(path).c_str(), bytes);
    return bytes;
}

// A file the game writes in text mode, with its line ends as "\n" (Windows
// writes "\r\n").
std::string linesOf(const fs::path& path) {
    std::string text;
    for (const std::string& line : textLines(bytesOf(path))) text += line + "\n";
    return text;
}

// Every test starts in an empty working folder of its own (the scratch
// folder of the race tests), with no texts/ folder and no choice.
class OwnTextsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetRaceWorld();
        fs::remove_all(ownTextsFolder);
        fs::remove_all("drops");
        fs::create_directory("drops");
        std::remove(ownTextChoiceFile);
        std::remove(profileFile);
        ownTexts = OwnTexts{};
        ghosts = GhostState{};
        extras = GameExtras{};
    }

    // A file in texts/ (the folder made when missing).
    static void addText(const std::string& name, const std::string& bytes) {
        fs::create_directories(ownTextsFolder);
        writeBytes(fs::path(ownTextsFolder) / pathOf(name), bytes);
    }

    // A file outside texts/ that a player could drop.
    static std::string dropFile(const std::string& name, const std::string& bytes) {
        fs::path path = fs::path("drops") / pathOf(name);
        writeBytes(path, bytes);
        return utf8Of(path);
    }
};

} // namespace

// ---------------------------------------------------------------------------
// The folder
// ---------------------------------------------------------------------------

TEST_F(OwnTextsTest, TheFolderOnDiskGivesItsUsableTextsWithTheirTitles) {
    addText("Сказка.txt", cp1251Kolobok);
    addText("заметки.md", "не текст для гонки");
    addText("пустой.txt", " \r\n\t");
    addText("English one.TXT", "\xEF\xBB\xBFThe quick fox.\n");
    fs::create_directories(fs::path(ownTextsFolder) / pathOf("папка.txt")); // a folder is no file
    readOwnTexts();
    ASSERT_EQ(ownTexts.files.size(), 2u);
    EXPECT_EQ(ownTexts.files[0].title, "English one"); // sorted by bytes: Latin first
    EXPECT_EQ(ownTexts.files[0].text, "The quick fox.");
    EXPECT_EQ(ownTexts.files[1].fileName, "Сказка.txt");
    EXPECT_EQ(ownTexts.files[1].title, "Сказка");
    EXPECT_EQ(ownTexts.files[1].text, "Колобок катился.");
}

TEST_F(OwnTextsTest, OpeningTheSetupReadsTheFolderAgain) {
    openRaceSetup();
    EXPECT_TRUE(ownTexts.files.empty());
    addText("новый.txt", "Текст, добавленный во время игры.");
    EXPECT_TRUE(ownTexts.files.empty()); // nothing reads it until the setup opens
    ownTexts.status = unreadableFileMessage;
    openRaceSetup();
    ASSERT_EQ(ownTexts.files.size(), 1u);
    EXPECT_EQ(ownTexts.files[0].title, "новый");
    EXPECT_TRUE(ownTexts.status.empty());
}

// ---------------------------------------------------------------------------
// The setup rows
// ---------------------------------------------------------------------------

TEST_F(OwnTextsTest, TheLanguageRowOffersOwnTextsOnlyWithAFileAndAPassageMode) {
    struct Case {
        bool files;
        int mode;
        std::vector<std::string> right; // the row's values stepping right from Russian
    } cases[] = {
        {false, Race, {"Английский", "Русский"}},
        {false, Training, {"Английский", "Русский"}},
        {true, Race, {"Английский", "Мои тексты", "Русский"}},
        {true, Marathon, {"Английский", "Мои тексты", "Русский"}},
        {true, Training, {"Английский", "Мои тексты", "Русский"}},
        {true, Words, {"Английский", "Русский"}}, // a word list, never a file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(raceModeLabels[c.mode]) + (c.files ? " with files" : " without"));
        SetUp();
        if (c.files) addText("мой.txt", "Мой текст.");
        openRaceSetup();
        RaceConfig config;
        config.mode = c.mode;
        EXPECT_STREQ(setupLanguageText(config), "Русский");
        for (const std::string& expected : c.right) {
            applySetupStep(config, SetupLanguage, +1);
            EXPECT_EQ(setupLanguageText(config), expected);
            EXPECT_LE(config.language, 1) << "the profile's language stays 0 or 1";
        }
        // And back to the left, the other way round the same ring.
        applySetupStep(config, SetupLanguage, -1);
        EXPECT_EQ(setupLanguageText(config), c.right[c.right.size() - 2]);
    }
}

TEST_F(OwnTextsTest, WithAnOwnTextTheTaleRowsBecomeItsLengthAndFileRows) {
    addText("a.txt", longRussianText()); // about 420 characters
    addText("b.txt", "Короткий текст."); // 15
    openRaceSetup();
    RaceConfig config;
    config.tale = 3;
    config.taleLength = 2;
    applySetupStep(config, SetupLanguage, -1); // Russian, left: "Мои тексты"
    ASSERT_TRUE(ownTextRowsShown(config));
    EXPECT_FALSE(taleRowsShown(config));
    EXPECT_EQ(chosenOwnText(), 0);

    // The length row: the whole text and the cuts shorter than the text.
    int characters = leadByteCount(ownTexts.files[0].text);
    std::vector<std::string> lengths;
    for (int i = 0; i < 5; i++) {
        lengths.push_back(ownTextLengthLabel(chosenOwnTextLength(), characters));
        applySetupStep(config, SetupTaleLength, +1);
    }
    std::string whole = "Весь текст (" + std::to_string(characters) + " зн.)";
    EXPECT_EQ(lengths, (std::vector<std::string>{whole, "до 100 символов", "до 200 символов",
                                                 "до 300 символов", whole}));
    EXPECT_EQ(chosenOwnTextLength(), 1);         // the fifth step went on to 100
    applySetupStep(config, SetupTaleLength, -1); // back to the whole text
    applySetupStep(config, SetupTaleLength, -1); // and round to 300
    EXPECT_EQ(chosenOwnTextLength(), 3);

    // The file row; a short text offers only itself whole, the length kept for later.
    applySetupStep(config, SetupTale, +1);
    EXPECT_EQ(chosenOwnText(), 1);
    EXPECT_EQ(ownTexts.choice.fileName, "b.txt");
    EXPECT_EQ(chosenOwnTextLength(), 0);
    applySetupStep(config, SetupTaleLength, +1);
    EXPECT_EQ(chosenOwnTextLength(), 0);
    applySetupStep(config, SetupTale, -1);
    EXPECT_EQ(chosenOwnText(), 0);

    // The tale's own choice is untouched, and comes back with Russian.
    EXPECT_EQ(config.tale, 3);
    EXPECT_EQ(config.taleLength, 2);
    applySetupStep(config, SetupLanguage, +1);
    EXPECT_TRUE(taleRowsShown(config));
    EXPECT_FALSE(ownTextRowsShown(config));

    // Words hides the own texts without forgetting them.
    applySetupStep(config, SetupLanguage, -1);
    config.mode = Words;
    EXPECT_FALSE(ownTextRowsShown(config));
    config.mode = Training;
    EXPECT_TRUE(ownTextRowsShown(config));
}

TEST_F(OwnTextsTest, AGoneFileGivesTheFirstOneAndNoFilesGiveTheTaleAgain) {
    addText("a.txt", "Первый текст.");
    addText("b.txt", "Второй текст.");
    openRaceSetup();
    ownTexts.choice = {true, "удалён.txt", 4};
    EXPECT_EQ(chosenOwnText(), 0);
    EXPECT_EQ(ownRaceText(), "Первый текст.");
    fs::remove_all(ownTextsFolder);
    openRaceSetup();
    profile.config.mode = Race;
    profile.config.tale = 1;
    profile.config.taleLength = 0;
    EXPECT_FALSE(ownTextRowsShown(profile.config));
    EXPECT_STREQ(setupLanguageText(profile.config), "Русский");
    startRace(true);
    EXPECT_EQ(race.text, toCodepoints(taleText(1, 0)));
}

// ---------------------------------------------------------------------------
// The race
// ---------------------------------------------------------------------------

TEST_F(OwnTextsTest, TheRaceTypesTheChosenTextAtTheChosenLength) {
    addText("a.txt", longRussianText());
    openRaceSetup();
    std::string text = ownTexts.files[0].text;
    struct Case {
        int mode, length, laps;
        std::string expected;
    } cases[] = {
        {Race, 0, 1, text},
        {Race, 1, 1, textPrefixAtWordEnd(text, 100)},
        {Training, 2, 1, textPrefixAtWordEnd(text, 200)},
        {Marathon, 3, 2, textPrefixAtWordEnd(text, 300)}, // two laps, as a tale's marathon
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(raceModeLabels[c.mode]);
        profile.config.mode = c.mode;
        ownTexts.choice = {true, "a.txt", c.length};
        startRace(true);
        EXPECT_EQ(race.text, toCodepoints(c.expected));
        EXPECT_EQ(race.laps, c.laps);
        EXPECT_NE(race.text.back(), ' ');
    }
    // Words keeps its word list, in the profile's language.
    profile.config.mode = Words;
    startRace(true);
    EXPECT_NE(race.text, toCodepoints(text));
    EXPECT_NE(race.text, toCodepoints(textPrefixAtWordEnd(text, 300)));
}

TEST_F(OwnTextsTest, ARaceOnAnOwnTextCountsLikeAnyRaceOfItsMode) {
    addText("мой.txt", cp1251Kolobok);
    openRaceSetup();
    ownTexts.choice = {true, "мой.txt", 0};
    profile.config.mode = Race;
    profile.config.map = GreenValley;
    startRacingOn(ownRaceText()); // "Колобок катился."
    ASSERT_EQ(race.text, toCodepoints("Колобок катился."));
    for (int frame = 0; frame < 400 && !race.racers[0].finished; frame++) {
        if (race.cursor < (int)race.text.size()) scripted::type(std::vector<int>{race.text[race.cursor]});
        updateRace(0.1f);
    }
    ASSERT_TRUE(race.racers[0].finished);
    EXPECT_TRUE(race.resultRecorded);
    EXPECT_EQ(profile.races, 1);
    EXPECT_EQ(profile.chars, 16);
    ASSERT_EQ(profile.history.size(), 1u);
    EXPECT_EQ(profile.history[0].mode, Race);
    EXPECT_EQ(profile.history[0].map, GreenValley);
    EXPECT_EQ(profile.bestByMode[Race], race.finalCpm);
    EXPECT_EQ(profile.bestByMap[GreenValley], race.finalCpm);
    // The map's ghost replays by share of the text, so the run becomes it.
    EXPECT_TRUE(ghosts.maps[GreenValley].present);
    EXPECT_EQ(ghosts.maps[GreenValley].length, 16);

    // profile.cfg keeps its keys and its language 0: nothing of the own text.
    std::string saved = linesOf(profileFile);
    EXPECT_NE(saved.find("\nen 0\n"), std::string::npos);
    EXPECT_EQ(saved.find("мой"), std::string::npos);
    EXPECT_EQ(saved.find("own"), std::string::npos);
}

// The race, its replay and everything made of it (the card, a challenge's
// preview, the list of replays) name an own text by its file, not by the
// tale the profile last chose, and know its language by its letters.
TEST_F(OwnTextsTest, ARaceOnAnOwnTextIsNamedByItsFile) {
    addText("Лето в деревне.txt", cp1251Kolobok);
    addText("fox.txt", "The fox ran home.");
    openRaceSetup();
    profile.config.language = Russian;
    profile.config.tale = 2;
    struct Case {
        std::string file;
        int mode;
        std::string title;
        int language;
    } cases[] = {
        {"Лето в деревне.txt", Race, "Лето в деревне", Russian},
        {"fox.txt", Training, "fox", English},
        {"fox.txt", Marathon, "fox", English},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + ", " + raceModeLabels[c.mode]);
        profile.config.mode = c.mode;
        ownTexts.choice = {true, c.file, 0};
        startRace(true);
        EXPECT_EQ(race.title, c.title);
        EXPECT_EQ(race.language, c.language);
        typeThroughFrames(1.0f / 60.0f, 150, 0, 2.0f);
        ASSERT_TRUE(race.replayReady);
        EXPECT_EQ(lastRaceReplay.title, c.title);
        EXPECT_EQ(lastRaceReplay.language, c.language);
        EXPECT_EQ(replayTextLabel(lastRaceReplay), c.title);
        EXPECT_EQ(resultCardFacts(race, lastRaceReplay.when).text.rfind(c.title, 0), 0u)
            << resultCardFacts(race, lastRaceReplay.when).text;
        fs::remove_all(replayFolder);
    }
    // The tale's title again once the own texts are left.
    ownTexts.choice.chosen = false;
    profile.config.mode = Race;
    startRace(true);
    EXPECT_EQ(race.title, taleNames[2]);
}

// A title longer than a replay holds (a long file name on Windows) is cut at
// a whole character, and the race keeps its replay.
TEST_F(OwnTextsTest, ALongTitleIsCutAndTheReplayKept) {
    std::string title;
    while (title.size() < 2 * replayTitleLimit) title += "ж";
    title += "z";
    profile.config.mode = Race;
    startRace(true);
    race.title = title;
    typeThroughFrames(1.0f / 60.0f, 150, 0, 2.0f);
    ASSERT_TRUE(race.replayReady);
    EXPECT_LE(lastRaceReplay.title.size(), replayTitleLimit);
    EXPECT_EQ(lastRaceReplay.title, title.substr(0, lastRaceReplay.title.size()));
    EXPECT_EQ(lastRaceReplay.title.size() % 2, 0u) << "whole letters only";
    EXPECT_GE(lastRaceReplay.title.size(), replayTitleLimit - 1);
    fs::remove_all(replayFolder);
}

// ---------------------------------------------------------------------------
// owntext.cfg
// ---------------------------------------------------------------------------

TEST(OwnTextChoiceFile, ReadsTolerantlyAndWritesOnlyWhatItReadsBack) {
    struct Case {
        const char* bytes;
        bool chosen;
        const char* fileName;
        int length;
    } cases[] = {
        {"", false, "", 0},
        {"chosen 1\nfile Мой рассказ.txt\nlength 3\n", true, "Мой рассказ.txt", 3},
        {"chosen 1\r\nfile a b.txt\r\nlength 2\r\n", true, "a b.txt", 2}, // Windows line ends
        {"\xEF\xBB\xBF"
         "chosen 1\n",
         true, "", 0},
        {"chosen x\nlength 9\nlength -1\nfile \n", false, "", 0},   // broken values keep the defaults
        {"length 1\nlength 4\nchosen 1\nchosen 0\n", false, "", 4}, // the last wins
        {"file \xD0\n", false, "", 0},                              // a broken name is no name
        {"colour 3\nchosen\n1\n", false, "", 0},
    };
    for (const Case& c : cases) {
        OwnTextChoice choice = readOwnTextChoice(c.bytes);
        EXPECT_EQ(choice.chosen, c.chosen) << c.bytes;
        EXPECT_EQ(choice.fileName, c.fileName) << c.bytes;
        EXPECT_EQ(choice.length, c.length) << c.bytes;
    }
    OwnTextChoice choice = {true, "Зимнее утро.txt", 2};
    EXPECT_EQ(writeOwnTextChoice(choice), "chosen 1\nfile Зимнее утро.txt\nlength 2\n");
    OwnTextChoice back = readOwnTextChoice(writeOwnTextChoice(choice));
    EXPECT_TRUE(back.chosen);
    EXPECT_EQ(back.fileName, choice.fileName);
    EXPECT_EQ(back.length, 2);
    // A name with a line break would read back as another key: not written.
    EXPECT_EQ(writeOwnTextChoice({true, "a\nlength 4.txt", 1}), "chosen 1\nlength 1\n");
}

TEST_F(OwnTextsTest, TheChoiceIsSavedWhenItChangedAndReadAtStart) {
    loadOwnTextChoice();
    saveOwnTextChoice();
    EXPECT_FALSE(fileExists(ownTextChoiceFile)) << "a player who never chose one gets no file";
    addText("a.txt", "Текст.");
    openRaceSetup();
    RaceConfig& config = profile.config;
    applySetupStep(config, SetupLanguage, -1);
    EXPECT_EQ(launchRace(), RaceScreen); // the start saves it, with the profile
    EXPECT_EQ(linesOf(ownTextChoiceFile), "chosen 1\nfile a.txt\nlength 0\n");
    applySetupStep(config, SetupLanguage, +1); // back to Russian
    leaveRaceSetup();
    EXPECT_EQ(linesOf(ownTextChoiceFile), "chosen 0\nfile a.txt\nlength 0\n");
    applySetupStep(config, SetupLanguage, -1);
    leaveRaceSetup();
    std::remove(ownTextChoiceFile);
    leaveRaceSetup(); // unchanged since it was written: not written again
    EXPECT_FALSE(fileExists(ownTextChoiceFile));
    writeBytes(ownTextChoiceFile, "chosen 1\nfile a.txt\nlength 0\n");
    ownTexts = OwnTexts{};
    loadOwnTextChoice();
    EXPECT_TRUE(ownTexts.choice.chosen);
    EXPECT_EQ(ownTexts.choice.fileName, "a.txt");
}

// ---------------------------------------------------------------------------
// Dropped files
// ---------------------------------------------------------------------------

TEST(OwnTextCopies, ANameClashKeepsBoth) {
    struct Case {
        std::vector<std::string> taken; // names holding other bytes
        const char* name;
        const char* expected;
    } cases[] = {
        {{}, "рассказ.txt", "рассказ.txt"},
        {{"рассказ.txt"}, "рассказ.txt", "рассказ (2).txt"},
        {{"a.TXT", "a (2).TXT"}, "a.TXT", "a (3).TXT"},
        {{"b.txt", "b (2).txt"}, "b (2).txt", "b (2) (2).txt"},
    };
    for (const Case& c : cases) {
        auto free = [&](const std::string& n) {
            return std::find(c.taken.begin(), c.taken.end(), n) == c.taken.end();
        };
        EXPECT_EQ(copyNameFor(c.name, free), c.expected);
    }
    EXPECT_EQ(copyNameFor("c.txt", [](const std::string&) { return false; }), "");
    EXPECT_EQ(fileNameOf("/home/оля/Тексты/стих.txt"), "стих.txt");
    EXPECT_EQ(fileNameOf("стих.txt"), "стих.txt");
}

TEST_F(OwnTextsTest, ADroppedFileIsCopiedUnchangedChosenAndRacedOnTheSetup) {
    std::string bytes = cp1251Kolobok + "\x0D\x0A"; // CRLF line ends stay as they are
    std::string path = dropFile("Колобок.txt", bytes);
    profile.config.mode = Words;
    scripted::drops = {path};
    dropOnSetup(profile.config, takeDroppedFiles());
    EXPECT_TRUE(takeDroppedFiles().empty()) << "a drop is handed out once";
    EXPECT_TRUE(ownTexts.status.empty());
    EXPECT_EQ(bytesOf(fs::path(ownTextsFolder) / pathOf("Колобок.txt")), bytes);
    ASSERT_EQ(ownTexts.files.size(), 1u);
    EXPECT_TRUE(ownTexts.choice.chosen);
    EXPECT_EQ(ownTexts.choice.fileName, "Колобок.txt");
    EXPECT_EQ(profile.config.mode, Race) << "Words races no file: the drop switches to Race";
    EXPECT_STREQ(setupLanguageText(profile.config), "Мои тексты");
    startRace(true);
    EXPECT_EQ(race.text, toCodepoints("Колобок катился."));

    // The same file again: no second copy. Another file of the same name:
    // both kept, the new one chosen.
    dropOnSetup(profile.config, {path});
    EXPECT_EQ(ownTexts.files.size(), 1u);
    fs::create_directory(pathOf("drops/другая папка"));
    std::string other = dropFile("другая папка/Колобок.txt", "Другой колобок.");
    dropOnSetup(profile.config, {other});
    ASSERT_EQ(ownTexts.files.size(), 2u);
    EXPECT_EQ(ownTexts.choice.fileName, "Колобок (2).txt");
    EXPECT_EQ(bytesOf(fs::path(ownTextsFolder) / pathOf("Колобок (2).txt")), "Другой колобок.");
    EXPECT_EQ(bytesOf(fs::path(ownTextsFolder) / pathOf("Колобок.txt")), bytes);
    // A file dragged from the folder itself is already there.
    dropOnSetup(profile.config, {std::string(ownTextsFolder) + "/Колобок.txt"});
    EXPECT_EQ(ownTexts.files.size(), 2u);
    EXPECT_EQ(ownTexts.choice.fileName, "Колобок.txt");
}

TEST_F(OwnTextsTest, AFileThatCannotBeTakenSaysSoAndChangesNothingElse) {
    addText("есть.txt", "Уже в папке.");
    openRaceSetup();
    RaceConfig before;
    before.mode = Training;
    before.language = English;
    ownTexts.choice = {false, "есть.txt", 1};
    struct Case {
        std::string path;
        const char* message;
    } cases[] = {
        {"drops/нет такого.txt", unreadableFileMessage},
        {dropFile("пустой.txt", " \r\n\t\r\n"), unreadableFileMessage}, // nothing left to race
        {dropFile("мусор.txt", std::string("\x01\x02\x7F\x1B", 4)), unreadableFileMessage},
        {dropFile("картинка.png", "\x89PNG"), notTextFileMessage},
        {"drops", notTextFileMessage}, // a folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RaceConfig config = before;
        dropOnSetup(config, {c.path});
        EXPECT_EQ(ownTexts.status, c.message);
        EXPECT_EQ(config.mode, before.mode);
        EXPECT_EQ(config.language, before.language);
        EXPECT_FALSE(ownTexts.choice.chosen);
        EXPECT_EQ(ownTexts.choice.fileName, "есть.txt");
        ASSERT_EQ(ownTexts.files.size(), 1u);
        EXPECT_EQ(utf8Of(fs::directory_iterator(ownTextsFolder)->path().filename()), "есть.txt");
        // Any step of a row takes the line away.
        applySetupStep(config, SetupMode, 0);
        EXPECT_TRUE(ownTexts.status.empty());
    }
    // With no texts/ folder, a failed drop does not make one.
    fs::remove_all(ownTextsFolder);
    RaceConfig config;
    dropOnSetup(config, {"drops/нет такого.txt"});
    EXPECT_FALSE(fs::exists(ownTextsFolder));
}

TEST_F(OwnTextsTest, ADroppedFileFillsTheRoomsOwnTextEditor) {
    lan = LanSession{};
    lan.lanRole = RoomHost;
    lan.textChoice = 3;
    lan.customText = "старый текст";
    openTextChoiceDialog();
    ASSERT_EQ(textDialog.dialogChoice, 3);

    // A bad file: the status line, and the dialog as it was.
    dropOnTextChoice({dropFile("пустой.txt", "\r\n")});
    EXPECT_EQ(statusMessage, unreadableFileMessage);
    EXPECT_EQ(textDialog.dialogChoice, 3);
    EXPECT_EQ(textDialog.customTextEdit, "старый текст");
    dropOnTextChoice({dropFile("текст.doc", "Колобок")});
    EXPECT_EQ(statusMessage, notTextFileMessage);
    EXPECT_EQ(textDialog.customTextEdit, "старый текст");

    // A good one: the editor with the cleaned text, cut to 4096 characters;
    // the room keeps its text until it is applied, and nothing is copied.
    dropOnTextChoice({dropFile("Колобок.txt", cp1251Kolobok)});
    EXPECT_TRUE(statusMessage.empty());
    EXPECT_EQ(textDialog.dialogChoice, CustomText);
    EXPECT_EQ(textDialog.customTextEdit, "Колобок катился.");
    EXPECT_EQ(lan.customText, "старый текст");
    EXPECT_FALSE(fs::exists(ownTextsFolder));
    std::string huge;
    for (int i = 0; i < 3000; i++) huge += "ab\r\n";
    dropOnTextChoice({dropFile("длинный.txt", huge)});
    EXPECT_EQ(leadByteCount(textDialog.customTextEdit), customTextLimit);
    EXPECT_EQ(textDialog.customTextEdit.substr(0, 9), "ab ab ab ");
}
