// Logic of the LAN screens: the connect screen's address field and connect
// action, the lobby's one-line preview, and the text choice dialog (choice
// ring, labels, own-text editor, preview wrap and scrolling, applying).
#include "net/text_choice.h"
#include "session_support.h"
#include "ui/ui.h"

using namespace roomtest;

namespace {

// Ten pixels per code point, whatever the size.
float tenPerCharacter(const char* text, float) {
    // Counting code points makes a two-byte Cyrillic letter as wide as a Latin one, so expected
    // cuts can be worked out by hand: 50 pixels hold five characters.
    return 10.0f * (float)toCodepoints(text).size();
}

// The count is of pieces, not bytes: 4095 times "ж" is 8190 bytes.
std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; i++) out += piece;
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// Connect screen
// ---------------------------------------------------------------------------

TEST_F(RoomTest, TheAddressFieldTakesPrintableAsciiOnlyUpTo253Bytes) {
    scripted::type(std::vector<int>{'1', ' ', U'ж', '.', 0x7F, '\t', '2', '~'});
    typeAddressChars(false);
    EXPECT_EQ(addressField, "1.2~");

    scripted::type("345");
    typeAddressChars(true); // Ctrl held: nothing is typed
    EXPECT_EQ(addressField, "1.2~");
    // Characters typed under Ctrl are still taken off the queue; left there, they would land in
    // the field on a later call.
    EXPECT_TRUE(scripted::chars.empty());

    // One byte below the limit, so "b" fits as the 253rd and "c" is dropped.
    addressField = std::string(252, 'a');
    scripted::type("bc");
    typeAddressChars(false);
    EXPECT_EQ(addressField.size(), 253u);
    EXPECT_EQ(addressField.back(), 'b');

    eraseAddressChar();
    EXPECT_EQ(addressField.size(), 252u);
    addressField.clear();
    eraseAddressChar();
    EXPECT_TRUE(addressField.empty());
}

TEST_F(RoomTest, APasteReplacesTheFieldWithAtMost253BytesOfWhateverItHolds) {
    addressField = "old";
    pasteAddress(nullptr); // unreadable or empty clipboard
    EXPECT_EQ(addressField, "old");
    // Far over the limit, with a line break and half a character at its front. A paste is cut by
    // length only and not filtered as typing is, so both odd bytes must survive.
    std::string megabyte(1 << 20, 'x');
    megabyte[0] = '\n';
    megabyte[1] = '\xC3';
    pasteAddress(megabyte.c_str());
    EXPECT_EQ(addressField.size(), addressFieldLimit);
    EXPECT_EQ(addressField.substr(0, 3), "\n\xC3x");
}

// A password field (the connect screen's or the LAN menu's): printable
// characters of any script and the space, at most 64 bytes, never half a
// character; shown as one star a character.
TEST_F(RoomTest, APasswordFieldTakesPrintableCharactersUpTo64BytesAndShowsStars) {
    std::string field;
    scripted::type(std::vector<int>{'a', ' ', U'ж', '\t', 0x7F, U'Ё', '7'});
    typePasswordChars(field, false);
    EXPECT_EQ(field, "a жЁ7");
    // Five characters in seven bytes give five stars; counting bytes would show seven.
    EXPECT_EQ(maskedPassword(field), "*****");
    scripted::type("xyz");
    typePasswordChars(field, true); // Ctrl held: nothing is typed
    EXPECT_EQ(field, "a жЁ7");
    EXPECT_TRUE(scripted::chars.empty());

    field = std::string(63, 'a');
    scripted::type(std::vector<int>{U'ж', 'b', 'c'}); // two bytes do not fit, one does
    typePasswordChars(field, false);
    EXPECT_EQ(field, std::string(63, 'a') + "b");
    // Two erasures take the "b" and one "a", leaving 62 of the 64 bytes.
    erasePasswordChar(field);
    erasePasswordChar(field);
    EXPECT_EQ(field, std::string(62, 'a'));

    struct Case {
        const char* name;
        std::string clipboard;
        std::string field;
    };
    // The limit is in bytes but the cut falls between characters: after 63 "x" the first "ж" would
    // end at byte 65, so it is left out whole. An empty clipboard string clears the field, while a
    // null one, checked below, leaves it alone.
    const Case cases[] = {
        {"a word", "тайна", "тайна"},
        {"the first line only", "тайна\r\nвторая", "тайна"},
        {"cut at 64 bytes", std::string(70, 'x'), std::string(64, 'x')},
        {"never half a letter", std::string(63, 'x') + "жж", std::string(63, 'x')},
        {"nothing", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string pasted = "old";
        pastePassword(pasted, c.clipboard.c_str());
        EXPECT_EQ(pasted, c.field);
        EXPECT_TRUE(isValidUtf8(pasted.data(), pasted.size()));
    }
    std::string kept = "old";
    pastePassword(kept, nullptr);
    EXPECT_EQ(kept, "old");
}

TEST_F(RoomTest, TheFieldShowsTheEndOfALongAddress) {
    EXPECT_EQ(visibleAddressTail("192.168.1.15", 200, tenPerCharacter, 29), "192.168.1.15");
    // 100 pixels hold ten of the 43 characters, and they are taken from the end: seven "a" and
    // "END".
    EXPECT_EQ(visibleAddressTail(std::string(40, 'a') + "END", 100, tenPerCharacter, 29), "aaaaaaaEND");
    EXPECT_EQ(visibleAddressTail("", 100, tenPerCharacter, 29), "");
}

TEST_F(RoomTest, TheConnectActionReportsAddressMistakesAndStaysPut) {
    struct Case {
        const char* field;
        const char* message;
    };
    // A port that is not a number and a port out of range get different messages: "abc" is
    // reported as a bad port, while 0 and 70000 get the same message as an empty field.
    const Case cases[] = {
        {"", missingAddressMessage},
        {"   ", missingAddressMessage},
        {"127.0.0.1:abc", badPortMessage},
        {"127.0.0.1:70000", missingAddressMessage},
        {"127.0.0.1:0", missingAddressMessage},
        {"[::1]:x", badPortMessage},
        {"[::1]:0", missingAddressMessage},
        {"[2001:db8::1", badAddressText},
        {"комната.рф", badAddressText},
        {"192.168.1.256", badAddressText}, // parsed, then refused by the socket layer at once
        {"[zz::1]", badAddressText},
    };
    for (const Case& c : cases) {
        addressField = c.field;
        // An earlier message is put in place first, so each mistake must replace it and not just
        // leave the line as it was.
        statusMessage = "прежнее";
        connectAction();
        EXPECT_EQ(statusMessage, c.message) << c.field;
        // A failed attempt must open no session and store no address. The cases rely on this too,
        // since they run one after another on the same state.
        EXPECT_EQ(lan.lanRole, NoRoom);
        EXPECT_EQ(profile.ip, "");
    }
}

// ---------------------------------------------------------------------------
// Lobby preview
// ---------------------------------------------------------------------------

TEST_F(RoomTest, TheLobbyPreviewEndsInAnEllipsisWhenTooLong) {
    EXPECT_EQ(fitPreviewLine("кот", 100, tenPerCharacter, 18), "кот");
    // The letters are cut to the width and the ellipsis is added after them: five letters fill the
    // 50 pixels.
    EXPECT_EQ(fitPreviewLine("абвгдежзик", 50, tenPerCharacter, 18), "абвгд…");
    lan.textChoice = RandomText;
    EXPECT_EQ(roomPreviewText(), randomPreviewText);
    lan.textChoice = CustomText;
    // An own text that is empty shows the same line as a random choice, so the lobby never has a
    // blank preview for it.
    lan.customText.clear();
    EXPECT_EQ(roomPreviewText(), randomPreviewText);
    lan.customText = "свой";
    EXPECT_EQ(roomPreviewText(), "свой");
    lan.textChoice = TaleText;
    // The two indexes differ, so passing them to taleText in the wrong order would show.
    lan.taleIndex = 1;
    lan.taleLengthIndex = 2;
    EXPECT_EQ(roomPreviewText(), taleText(1, 2));
}

// ---------------------------------------------------------------------------
// Text choice dialog
// ---------------------------------------------------------------------------

TEST(TextChoice, TheRingHasAPlaceForEveryChoiceOfTheLanguage) {
    // Going forward, the ring runs through the paragraphs from 0, then the tales, the own text and
    // the random text, and back to 0. Only the number of paragraphs depends on the language: the
    // last is 19 in Russian and 7 in English.
    struct Case {
        int language, choice, step, expected;
    };
    const Case cases[] = {
        {Russian, RandomText, -1, CustomText},
        {Russian, 19, +1, TaleText},
        {Russian, TaleText, +1, CustomText},
        {Russian, CustomText, +1, RandomText},
        {Russian, RandomText, +1, 0},
        {English, 7, +1, TaleText},
        {English, RandomText, -1, CustomText},
        {English, TaleText, -1, 7},
        {Russian, 5, -1, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stepTextChoice(c.choice, c.step, c.language), c.expected) << c.language << " " << c.choice;
    for (int language : {Russian, English}) {
        int choice = RandomText, steps = 0;
        // Walks the ring once round and counts the steps: 20 paragraphs and the three other
        // choices make 23 in Russian, 8 and three make 11 in English. The cap of 100 turns a ring
        // that never comes back to the random text into a failed check instead of an endless loop.
        do {
            choice = stepTextChoice(choice, 1, language);
            steps++;
        } while (choice != RandomText && steps < 100);
        EXPECT_EQ(steps, paragraphCount(language) + 3);
    }
    // Choices count from 0 and labels from 1. The language sets the total in the label, not the
    // language the label is written in.
    EXPECT_EQ(choiceSelectorText(19, Russian), "Текст 20 / 20");
    EXPECT_EQ(choiceSelectorText(RandomText, English), "Случайный");
    EXPECT_EQ(choiceSelectorText(TaleText, Russian), "Сказки");
    EXPECT_EQ(choiceSelectorText(CustomText, Russian), "Свой текст");
}

TEST(TextChoice, LabelsDescribeTheRoomsChoice) {
    EXPECT_EQ(textChoiceLabel(RandomText, Russian, 0, 0), "Случайный текст");
    EXPECT_EQ(textChoiceLabel(CustomText, English, 0, 0), "Свой текст");
    EXPECT_EQ(textChoiceLabel(TaleText, Russian, 0, 2), "Колобок · 300 знаков");
    EXPECT_EQ(textChoiceLabel(2, Russian, 0, 0), "Текст 3 / 20");
    EXPECT_EQ(textChoiceLabel(0, English, 0, 0), "Текст 1 / 8");
}

TEST_F(RoomTest, TheEditorTakesTypedCharactersUpTo4096AndErasesWholeLetters) {
    // The dialog's state is shared by the tests, so each one that relies on it starts from a fresh
    // one.
    textDialog = TextChoiceDialogState{};
    scripted::type(std::vector<int>{'a', '\n', '\t', U'ё', 0x1F600});
    typeCustomTextChars(false);
    EXPECT_EQ(textDialog.customTextEdit, "aё\xF0\x9F\x98\x80");
    eraseCustomTextChar();
    EXPECT_EQ(textDialog.customTextEdit, "aё");
    eraseCustomTextChar();
    EXPECT_EQ(textDialog.customTextEdit, "a");
    scripted::type("bc");
    typeCustomTextChars(true);
    EXPECT_EQ(textDialog.customTextEdit, "a");

    // This limit counts code points, unlike the password's, which counts bytes: 4095 letters are
    // 8190 bytes and still leave room for one more.
    textDialog.customTextEdit = repeat("ж", 4095);
    scripted::type("юя");
    typeCustomTextChars(false);
    EXPECT_EQ(toCodepoints(textDialog.customTextEdit).size(), 4096u);
    // The last two bytes are one Cyrillic letter, which shows that "ю" got in and "я" was the one
    // refused.
    EXPECT_EQ(textDialog.customTextEdit.substr(textDialog.customTextEdit.size() - 2), "ю");

    // Backspace never steps before the start, even over stray continuation bytes.
    textDialog.customTextEdit = "\x80\x80";
    // Erasing steps back over continuation bytes to the byte that begins the character. Here there
    // is none, so one press must stop at the start and remove both bytes.
    eraseCustomTextChar();
    EXPECT_TRUE(textDialog.customTextEdit.empty());
}

TEST_F(RoomTest, APasteIsCleanedAndCutWhateverTheClipboardHolds) {
    textDialog = TextChoiceDialogState{};
    textDialog.customTextEdit = "было";
    pasteCustomText(nullptr);
    EXPECT_EQ(textDialog.customTextEdit, "было");

    // 1365 whole pieces are 4095 characters, so the cut at 4096 falls on an "a" and not on a
    // blank.
    pasteCustomText(repeat("ab ", 2000).c_str()); // 6000 characters
    EXPECT_EQ(toCodepoints(textDialog.customTextEdit).size(), 4096u);

    std::string messy = "  раз\r\nдва\x01\ttри \xFF\xFE" + std::string(1 << 20, 'z');
    pasteCustomText(messy.c_str());
    std::vector<int> cps = toCodepoints(textDialog.customTextEdit);
    EXPECT_LE(cps.size(), 4096u);
    // rfind from position 0 tests for a prefix: the leading blanks are gone and the CRLF has
    // become one space.
    EXPECT_EQ(textDialog.customTextEdit.rfind("раз два", 0), 0u);
    // Code points below 32 are control characters; none may get past the cleaning.
    for (int c : cps) EXPECT_GE(c, 32);
}

TEST(TextChoice, PreviewWrapBreaksLinesAtWordsAndLongWordsAtCodePoints) {
    struct Case {
        std::string text;
        float width;
        std::vector<std::string> lines;
    };
    // Line breaks and tabs count as blanks between words, and a text of blanks still gives one
    // empty line. At 70 pixels "раз два" fits exactly with its seven characters. At 40, a word of
    // ten letters is cut 4, 4 and 2, and "cd" starts a new line because "ик cd" would need five
    // characters.
    const std::vector<Case> cases = {
        {"", 100, {""}},
        {"  \n\t ", 100, {""}},
        {"раз два три", 70, {"раз два", "три"}},
        {"a\nb\tc", 100, {"a b c"}},
        {"ab абвгдежзик cd", 40, {"ab", "абвг", "дежз", "ик", "cd"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wrapPreview(c.text, c.width, tenPerCharacter, 24), c.lines) << c.text;
}

TEST(TextChoice, ThePreviewScrollsWithinItsLinesAndANewTextStartsAtTheTop) {
    // The first line shown is kept in the dialog's state between calls, so the order of the checks
    // below matters: each one goes on from where the last one left the preview.
    textDialog = TextChoiceDialogState{};
    EXPECT_EQ(previewFirstLine("двенадцать строк", 12, false, 0), 0);
    // A negative wheel step moves down. Of twelve lines eight are shown, so the first can be at
    // most 4: the second step of three goes from 3 to 4, not 6, and the step back of six stops at
    // 0.
    EXPECT_EQ(previewFirstLine("двенадцать строк", 12, false, -3), 3);
    EXPECT_EQ(previewFirstLine("двенадцать строк", 12, false, -3), 4); // lines 5..12 at most
    EXPECT_EQ(previewFirstLine("двенадцать строк", 12, false, 6), 0);
    EXPECT_EQ(previewFirstLine("двенадцать строк", 12, false, -9), 4);
    EXPECT_EQ(previewFirstLine("другой абзац", 12, false, 0), 0);
    EXPECT_EQ(previewFirstLine("короткий", 5, false, -3), 0);
    // The editor always shows its last eight lines.
    EXPECT_EQ(previewFirstLine("свой текст", 20, true, 3), 12);
    // Fewer lines than the box holds give 0 and not a negative first line.
    EXPECT_EQ(previewFirstLine("свой текст", 3, true, 0), 0);
}

TEST(TextChoice, RowsStayApartAndClearOfTheButtonsAtBothWindowSizes) {
    // Heights of what is drawn at the layout's positions. The layout gives only the tops of these
    // rows, so the checks add the heights themselves.
    const float hintSize = 19, statusLine = 25, optionsHeight = 40;
    for (Vector2 window : {Vector2{1280, 720}, Vector2{1024, 640}}) {
        SCOPED_TRACE(testing::Message() << window.x << "x" << window.y);
        Rectangle p = panelRect(textChoicePanelWidth, textChoicePanelHeight, window.x, window.y);
        TextChoiceLayout l = textChoiceLayout(p);
        EXPECT_LE(l.optionsY + optionsHeight, l.boxY);
        // The bottom of the last preview line is one step less than the number of lines, plus the
        // height of the text; it must stay inside the box.
        EXPECT_LE(l.firstLineY + l.lineStep * (previewLineCount - 1) + previewTextSize, l.boxY + l.boxHeight);
        EXPECT_LE(l.boxY + l.boxHeight, l.hintY);
        EXPECT_LE(l.hintY + hintSize, l.statusY);
        EXPECT_LE(l.statusY + statusLine, l.buttonsY);
        EXPECT_LE(l.buttonsY + 45, p.y + p.height);
    }
    // A whole panel keeps its rows where they always stood.
    Rectangle whole = panelRect(textChoicePanelWidth, textChoicePanelHeight, 1280, 720);
    // At 1280x720 the panel has its full height, so these offsets from its top are fixed. A change
    // that closes up the rows for a smaller window must not move them here.
    EXPECT_FLOAT_EQ(textChoiceLayout(whole).statusY, whole.y + 544);
    EXPECT_FLOAT_EQ(textChoiceLayout(whole).boxY, whole.y + 200);
}

TEST_F(RoomTest, ApplyingWritesTheRoomAndTakesBackTheGuestsReady) {
    ASSERT_TRUE(createRoom(0));
    lan.language = English;
    // A guest who has already pressed ready; the host is in slot 0.
    lan.racerSlots[3].occupied = lan.racerSlots[3].connected = lan.racerSlots[3].ready = true;
    EXPECT_EQ(openTextChoiceDialog(), TextChoiceDialog);
    EXPECT_EQ(textDialog.dialogChoice, lan.textChoice);
    // Changed after the dialog was opened, so that the room's choice differs from what the dialog
    // holds and a refused apply that wrote anything would be seen.
    lan.textChoice = 2;

    // An empty own text keeps the dialog open and the room as it was.
    textDialog.dialogChoice = CustomText;
    // Blanks alone count as empty, because the text is cleaned before it is judged.
    textDialog.customTextEdit = "   ";
    EXPECT_EQ(applyTextChoice(), TextChoiceDialog);
    EXPECT_EQ(statusMessage, emptyOwnTextMessage);
    EXPECT_EQ(lan.textChoice, 2);
    EXPECT_TRUE(lan.racerSlots[3].ready);

    // A tale switches an English room to Russian; the own text is kept clean.
    textDialog.dialogChoice = TaleText;
    textDialog.dialogTale = 3;
    textDialog.dialogTaleLength = 4;
    // The own text is stored even though a tale is chosen, with its outer blanks removed and inner
    // runs made single.
    textDialog.customTextEdit = "  свой   текст ";
    EXPECT_EQ(applyTextChoice(), RoomLobby);
    EXPECT_EQ(lan.textChoice, TaleText);
    EXPECT_EQ(lan.language, Russian);
    EXPECT_EQ(lan.taleIndex, 3);
    EXPECT_EQ(lan.taleLengthIndex, 4);
    EXPECT_EQ(lan.customText, "свой текст");
    // The guest agreed to the earlier text and has to confirm again, while the host in slot 0
    // stays ready.
    EXPECT_FALSE(lan.racerSlots[3].ready);
    EXPECT_TRUE(lan.racerSlots[0].ready);
    // The message left by the refused attempt goes away once an apply succeeds.
    EXPECT_TRUE(statusMessage.empty());
    EXPECT_EQ(roomTextLabel(), "Золотая рыбка · 1000 знаков");
}

// The lobby's line above the buttons in a room server's room.
TEST_F(RoomTest, ARoomServersLobbySaysTheRaceStartsByItself) {
    struct Case {
        int localNumber;
        int leadIn;
        std::string hint;
    };
    // A running countdown comes before everything else, even for an observer, as number 16 shows.
    // Without one, a racer and an observer get different lines.
    const Case cases[] = {
        {2, 0, serverRoomWaiting},
        {2, 7, "Гонка начнётся через 7 с"},
        {9, 0, observerLobbyHint},
        {16, 1, "Гонка начнётся через 1 с"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.localNumber);
        lan = LanSession{};
        lan.lanRole = RoomClient;
        lan.localNumber = c.localNumber;
        lan.leadInSeconds = c.leadIn;
        // Slot 0 stays empty, unlike in a room made by the game itself. The session is built anew
        // for each case, so nothing carries over from the one before.
        lan.racerSlots[2].occupied = lan.racerSlots[2].connected = true;
        EXPECT_TRUE(inServerRoom());
        EXPECT_EQ(roomRacerCapacity(), 8);
        EXPECT_EQ(serverRoomHint(), c.hint);
    }
    ASSERT_TRUE(createRoom(0)); // the game's own room: its host is in slot 0
    EXPECT_FALSE(inServerRoom());
    // One place more than in a room server's room, where the capacity is 8.
    EXPECT_EQ(roomRacerCapacity(), 9);
}
