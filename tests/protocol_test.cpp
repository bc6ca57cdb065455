// Wire protocol: every message's bytes as laid out on the wire, the reader's
// rules, the host's and the client's checks and the player-name rule.
// Expected bytes are spelled out from the layout, not produced by the writer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "net/protocol.h"
#include "base/limits.h"

namespace {

// ---------------------------------------------------------------------------
// Byte layout helpers
// ---------------------------------------------------------------------------

Bytes operator+(Bytes a, const Bytes& b) {
    // The left operand is taken by value, so appending changes a local copy and the caller's
    // buffers stay as they were. A chain such as tag + u32 + text therefore grows left to right,
    // in the order the fields have on the wire.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Lowest byte goes first, whatever the byte order of the machine running the tests, because shifts
// work on the value and not on memory. For example 0x01020304 becomes 4, 3, 2, 1.
Bytes u32(std::uint32_t v) {
    return {(std::uint8_t)(v & 0xFF), (std::uint8_t)((v >> 8) & 0xFF), (std::uint8_t)((v >> 16) & 0xFF),
            (std::uint8_t)(v >> 24)};
}

// Gives the bytes with no length in front. Tests pair it with a hand-made u32 length to build
// texts whose announced length disagrees with what follows, such as a length of 5 before "abc".
Bytes raw(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The length prefix counts bytes, not characters: "Нет" has three letters but is prefixed with 6,
// since each Cyrillic letter takes two bytes in UTF-8.
Bytes text(const std::string& s) {
    return u32((std::uint32_t)s.size()) + raw(s);
}

// The braces matter: they make one element holding the tag, while parentheses, as in Bytes(32, 7),
// take the first number as a count.
Bytes tag(char c) {
    return Bytes{(std::uint8_t)c};
}

// Fields of a RoomState as they go on the wire, so tests can break one.
struct RoomLayout {
    // Flags and choices are kept as raw 32-bit values rather than bool or enum, so a test can put
    // values on the wire that a RoomStateMessage could not hold, such as a flag of 5. The defaults
    // must stay a room the client accepts and must equal the one filled in by
    // RoomStateFollowsTheFieldOrder, because tests on both sides start from them.
    std::uint32_t raceRunning = 0;
    std::uint32_t mode = 1;
    std::uint32_t map = 3;
    std::uint32_t language = 0;
    // Each row is occupied, connected, ready, in wire order. The rows not listed are zero, so
    // slots 2 to 8 are empty. A row that is connected but not occupied is refused by the client.
    std::uint32_t racerFlags[9][3] = {{1, 1, 1}, {1, 1, 0}};
    std::string racerNames[9] = {"Хозяин", "Гость"};
    std::uint32_t observerFlags[8] = {1};
    std::string observerNames[8] = {"Зритель"};
    // A signed value stored as its two's complement bits: -3 goes out as 0xFFFFFFFD and is read as
    // TaleText, -2 as CustomText. Values from 0 up pick a paragraph, with an upper bound that
    // depends on the language.
    std::uint32_t textChoice = (std::uint32_t)-3;
    // Written even when textChoice points elsewhere; when empty it still takes the four zero bytes
    // of its length.
    std::string customText;
    std::uint32_t taleIndex = 2;
    std::uint32_t taleLengthIndex = 4;
};

// The wire carries no slot counts: nine racers and then eight observers are written whether used
// or not. An empty racer slot takes 16 bytes (three flags and a zero name length) and an empty
// observer slot takes 8, so leaving one out would shift the fields after it.
Bytes roomBytes(const RoomLayout& room) {
    Bytes out = tag('L') + u32(room.raceRunning) + u32(room.mode) + u32(room.map) + u32(room.language);
    for (int i = 0; i < 9; i++)
        out = out + u32(room.racerFlags[i][0]) + u32(room.racerFlags[i][1]) + u32(room.racerFlags[i][2]) +
              text(room.racerNames[i]);
    for (int i = 0; i < 8; i++) out = out + u32(room.observerFlags[i]) + text(room.observerNames[i]);
    return out + u32(room.textChoice) + text(room.customText) + u32(room.taleIndex) +
           u32(room.taleLengthIndex);
}

// Written out by hand so the float tests do not lean on f32. The bits of -3.0f are 0xC0400000,
// which reads 00 00 40 C0 with the lowest byte first.
const Bytes minusThree = {0x00, 0x00, 0x40, 0xC0};    // -3.0f
const Bytes minusOne = {0x00, 0x00, 0x80, 0xBF};      // -1.0f
const Bytes twelveAndHalf = {0x00, 0x00, 0x48, 0x41}; // 12.5f

// Copies the bits with memcpy because reading a float through an integer pointer is undefined
// behaviour. The copy keeps special values intact, so the tests can send NaN and infinity as well
// as ordinary numbers.
Bytes f32(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return u32(bits);
}

// One progress record per slot: typed, errors, finishTime, place, connected.
Bytes progress(std::uint32_t typed, std::uint32_t errors, const Bytes& finish, std::uint32_t place,
               std::uint32_t connected) {
    // The finish time arrives as ready-made bytes, so a caller can pass a constant such as
    // minusOne or an f32 of infinity. Five fields of four bytes make a record of 20 bytes.
    return u32(typed) + u32(errors) + finish + u32(place) + u32(connected);
}

// The caller chooses the record of slot 0 and the other eight are filled with idle ones. The order
// is tag, race id, clock, then the nine records, 189 bytes in total when firstSlot is one record.
Bytes raceStateBytes(std::uint32_t raceId, const Bytes& clock, const Bytes& firstSlot) {
    Bytes out = tag('T') + u32(raceId) + clock + firstSlot;
    // Starts at 1 because firstSlot already stands for slot 0. The filler has a finish time of -1
    // and is not connected, which a default RaceStateMessage must also produce for the writer test
    // to match.
    for (int i = 1; i < 9; i++) out = out + progress(0, 0, minusOne, 0, 0);
    return out;
}

// Repeats bytes, not characters, so the size depends on the piece: 4096 times "ж" gives 8192
// bytes. The limit cases below rely on that difference.
std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; i++) out += piece;
    return out;
}

// ---------------------------------------------------------------------------
// Writers
// ---------------------------------------------------------------------------

TEST(ProtocolWriters, SmallMessagesMatchTheLayout) {
    struct Case {
        const char* name;
        Bytes written;
        Bytes expected;
    };
    // Multi-byte numbers were picked so that a swapped byte order shows: 600 is 0x0258 and goes
    // out as 58 02, and 258 is 0x0102 and goes out as 2, 1. Features share the 'R' tag with Ready
    // but carry a 2 where Ready has 0 or 1, followed by the feature bits. Race start sends its
    // character count and then one 32-bit number per character, not UTF-8.
    const Case cases[] = {
        {"hello", writeHello("Anna", 1), {'H', 7, 0, 0, 0,   'Q', '7', 'M', 'L', 'A', 'N', '3',
                                          4,   0, 0, 0, 'A', 'n', 'n', 'a', 1,   0,   0,   0}},
        {"welcome", writeWelcome(12), {'W', 12, 0, 0, 0}},
        {"reject", writeReject("Нет"), {'E', 6, 0, 0, 0, 0xD0, 0x9D, 0xD0, 0xB5, 0xD1, 0x82}},
        {"ready", writeReady(true), {'R', 1, 0, 0, 0}},
        {"not ready", writeReady(false), {'R', 0, 0, 0, 0}},
        {"key", writeKey(0x01020304, 0x0451), {'K', 4, 3, 2, 1, 0x51, 0x04, 0, 0}},
        {"ping", writePing(), {'P'}},
        {"pong", writePong(), {'p'}},
        {"features", writeFeatures(LeadInFeature), {'R', 2, 0, 0, 0, 1, 0, 0, 0}},
        {"lead-in", writeLeadIn(600), {'C', 0x58, 0x02, 0, 0}},
        {"race start",
         writeRaceStart(258, {'a', 0x0431}),
         {'S', 2, 1, 0, 0, 2, 0, 0, 0, 'a', 0, 0, 0, 0x31, 4, 0, 0}},
    };
    for (const Case& c : cases) {
        // Adds the case name to a failure message. Without it a mismatch would show the bytes but
        // not which row they came from, as the whole table shares one EXPECT line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.written, c.expected);
    }
}

TEST(ProtocolWriters, RoomStateFollowsTheFieldOrder) {
    // Slots not assigned below must be empty by default in RoomStateMessage, because roomBytes
    // writes them as zero flags and empty names.
    RoomStateMessage room;
    room.mode = 1;
    room.map = 3;
    room.language = 0;
    room.racers[0] = {true, true, true, "Хозяин"};
    room.racers[1] = {true, true, false, "Гость"};
    room.observers[0] = {true, "Зритель"};
    room.textChoice = TaleText;
    room.taleIndex = 2;
    room.taleLengthIndex = 4;
    EXPECT_EQ(writeRoomState(room), roomBytes(RoomLayout{}));

    // The same room is reused, so the second comparison covers the fields changed here while the
    // names and tale indexes stay as they were. The tale indexes are still written although the
    // text choice is no longer a tale.
    room.raceRunning = true;
    room.language = 1;
    room.textChoice = CustomText;
    room.customText = "Мой текст";
    RoomLayout layout;
    layout.raceRunning = 1;
    layout.language = 1;
    // CustomText is expected as -2, which is 0xFFFFFFFE on the wire.
    layout.textChoice = (std::uint32_t)-2;
    layout.customText = "Мой текст";
    EXPECT_EQ(writeRoomState(room), roomBytes(layout));
}

TEST(ProtocolWriters, RaceStateCarriesFloatsAsTheirBits) {
    RaceStateMessage state;
    state.raceId = 9;
    state.clock = -3.0f;
    // The initialisers follow the record's order: typed, errors, finish time, place, connected.
    // The other eight slots keep their defaults, which must match the filler in raceStateBytes,
    // including the finish time of -1.
    state.racers[0] = {120, 4, 12.5f, 1, true};
    EXPECT_EQ(writeRaceState(state), raceStateBytes(9, minusThree, progress(120, 4, twelveAndHalf, 1, 1)));
    // One tag byte, eight for race id and clock, and nine records of 20 bytes: 189. A stray or
    // missing field is caught here by size as well as by the comparison above.
    EXPECT_EQ(writeRaceState(state).size(), 1u + 8u + 9u * 20u);
}

// ---------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------

TEST(MessageReader, ShortReadsFailWithoutMoving) {
    // Three bytes follow the tag, one fewer than a u32 needs, so the read sits right at the edge
    // of failing.
    Bytes payload = {'X', 1, 2, 3};
    MessageReader reader = startReading(payload);
    // A failed read returns 0, which is also a valid value, so a caller must look at ok or
    // readerComplete before using the result.
    EXPECT_EQ(readU32(reader), 0u);
    EXPECT_FALSE(reader.ok);
    // Reading starts after the tag, so position 1 means that none of the three bytes was consumed.
    EXPECT_EQ(reader.position, 1u);
    EXPECT_FALSE(readerComplete(reader));

    // An empty payload has no tag to step over. The reader must neither read outside the buffer
    // nor count as complete, although nothing is left in it.
    Bytes empty;
    MessageReader none = startReading(empty);
    EXPECT_EQ(readU32(none), 0u);
    EXPECT_FALSE(readerComplete(none));
}

// The limit is inclusive and counted in bytes: "abc" passes with a maximum of 3 and "abcd" does
// not. In the negative case the maximum is 0xFFFFFFFF, so the limit cannot be what refuses a
// length of 0x80000000. A refused text comes back empty rather than partly filled, even where some
// of its bytes are present.
TEST(MessageReader, TextsAreCheckedAgainstLengthLimitAndSign) {
    struct Case {
        const char* name;
        Bytes payload;
        std::uint32_t max;
        bool ok;
        std::string value;
    };
    const Case cases[] = {
        {"fits", tag('X') + text("abc"), 3, true, "abc"},
        {"empty text", tag('X') + text(""), 0, true, ""},
        {"above the maximum", tag('X') + text("abcd"), 3, false, ""},
        {"fewer bytes than said", tag('X') + u32(5) + raw("abc"), 16, false, ""},
        {"negative length", tag('X') + u32(0x80000000u) + raw("abc"), 0xFFFFFFFFu, false, ""},
        {"no length", tag('X') + Bytes{3, 0}, 16, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageReader reader = startReading(c.payload);
        EXPECT_EQ(readText(reader, c.max), c.value);
        EXPECT_EQ(reader.ok, c.ok);
        // In the accepted rows the text ends exactly at the last byte, so here a good read and a
        // complete one are the same thing. The next test has a payload where the two differ.
        EXPECT_EQ(readerComplete(reader), c.ok);
    }
}

TEST(MessageReader, FlagsTakeAnyNonZeroAndTrailingBytesSpoilCompleteness) {
    // The payload holds a flag of 7, a flag of 0 and one byte too many. Both reads succeed and ok
    // stays true; completeness additionally asks that the end was reached, which is how a message
    // with trailing bytes is told from a proper one.
    Bytes payload = tag('X') + u32(7) + u32(0) + Bytes{0};
    MessageReader reader = startReading(payload);
    EXPECT_TRUE(readFlag(reader));
    EXPECT_FALSE(readFlag(reader));
    EXPECT_TRUE(reader.ok);
    EXPECT_FALSE(readerComplete(reader));
}

TEST(MessageReader, RoomAndRaceStateReadBackWhatWasWritten) {
    RoomLayout layout;
    layout.racerFlags[4][0] = 5; // any non-zero flag is true
    layout.racerNames[4] = "Пятый";
    // The choice stays a tale here, so this shows that the custom text is read back whatever the
    // choice is, and that the tale indexes after it still land in place.
    layout.customText = "текст";
    RoomStateMessage room;
    // ASSERT stops the test on failure, since the field checks below would mean nothing on a room
    // that was not read.
    ASSERT_TRUE(readRoomState(roomBytes(layout), room));
    EXPECT_EQ(room.mode, 1u);
    EXPECT_EQ(room.map, 3u);
    EXPECT_TRUE(room.racers[0].ready);
    EXPECT_FALSE(room.racers[1].ready);
    EXPECT_TRUE(room.racers[4].occupied);
    EXPECT_EQ(room.racers[4].name, "Пятый");
    EXPECT_EQ(room.observers[0].name, "Зритель");
    EXPECT_EQ(room.textChoice, TaleText);
    EXPECT_EQ(room.customText, "текст");
    EXPECT_EQ(room.taleIndex, 2u);
    EXPECT_EQ(room.taleLengthIndex, 4u);

    RaceStateMessage state;
    // The float comparisons below are exact on purpose: -3, 12.5 and -1 have exact binary forms,
    // so no tolerance is needed.
    ASSERT_TRUE(readRaceState(raceStateBytes(3, minusThree, progress(7, 2, twelveAndHalf, 2, 1)), state));
    EXPECT_EQ(state.raceId, 3u);
    EXPECT_EQ(state.clock, -3.0f);
    EXPECT_EQ(state.racers[0].typed, 7u);
    EXPECT_EQ(state.racers[0].errors, 2);
    EXPECT_EQ(state.racers[0].finishTime, 12.5f);
    EXPECT_EQ(state.racers[0].place, 2u);
    EXPECT_TRUE(state.racers[0].connected);
    // The last slot comes from the filler, so a correct value here shows that the reader stepped
    // over the eight records before it by the right size.
    EXPECT_EQ(state.racers[8].finishTime, -1.0f);
}

// ---------------------------------------------------------------------------
// Host side
// ---------------------------------------------------------------------------

Bytes hello(const std::string& magic, const std::string& name, std::uint32_t role) {
    // Magic, name and role are free arguments, so the same helper builds good hellos and ones with
    // a wrong version, an overlong name or a role out of range.
    return tag('H') + text(magic) + text(name) + u32(role);
}

TEST(HostChecks, EveryMessageKindFromEverySender) {
    struct Case {
        const char* name;
        SenderKind sender;
        bool raceRunning;
        Bytes payload;
        HostReaction reaction;
    };
    // The key cases measure against this id: race is judged, while race - 1 is a late key from the
    // previous race and is ignored.
    const std::uint32_t race = 4; // the host's current race id
    // The reaction depends on the sender as much as on the bytes. A pending sender's broken hello
    // is refused with a message, and other tags from it just close. For a racer, a broken or
    // untimely Ready or Key is ignored, while a ping with extra bytes, an unknown tag or an empty
    // payload closes. The key rows sit on the edges of the accepted ranges: 31 and 32, D800 and
    // DFFF, E000, 10FFFF and 110000.
    const Case cases[] = {
        {"hello admitted", PendingSender, false, hello("Q7MLAN3", "Вася", 0), HostAdmit},
        {"observer hello during a race", PendingSender, true, hello("Q7MLAN3", "Вася", 1), HostAdmit},
        {"hello with a byte after the role", PendingSender, false, hello("Q7MLAN3", "Вася", 0) + Bytes{0},
         HostRefuse},
        {"magic followed by more", PendingSender, false, hello("Q7MLAN3x", "Вася", 0), HostRefuse},
        {"older magic", PendingSender, false, hello("Q7MLAN2", "Вася", 0), HostRefuse},
        {"role above 1", PendingSender, false, hello("Q7MLAN3", "Вася", 2), HostRefuse},
        {"name above 64 bytes", PendingSender, false, hello("Q7MLAN3", std::string(65, 'a'), 0), HostRefuse},
        {"magic above 16 bytes", PendingSender, false, hello(std::string(17, 'Q'), "Вася", 0), HostRefuse},
        {"hello cut short", PendingSender, false, tag('H') + text("Q7MLAN3"), HostRefuse},
        {"pending ping", PendingSender, false, tag('P'), HostClose},
        {"pending empty", PendingSender, false, {}, HostClose},
        {"racer ping", RacerSender, false, tag('P'), HostAnswerPong},
        {"racer two-byte ping", RacerSender, false, tag('P') + Bytes{0}, HostClose},
        {"racer ready", RacerSender, false, tag('R') + u32(1), HostSetReady},
        {"racer not ready", RacerSender, false, tag('R') + u32(0), HostSetReady},
        {"ready during a race", RacerSender, true, tag('R') + u32(1), HostIgnore},
        {"ready 2", RacerSender, false, tag('R') + u32(2), HostIgnore},
        {"ready with trailing byte", RacerSender, false, tag('R') + u32(1) + Bytes{0}, HostIgnore},
        {"ready cut short", RacerSender, false, tag('R') + Bytes{1}, HostIgnore},
        {"key", RacerSender, true, tag('K') + u32(race) + u32(0x0444), HostJudgeKey},
        {"key space", RacerSender, true, tag('K') + u32(race) + u32(32), HostJudgeKey},
        {"key last scalar", RacerSender, true, tag('K') + u32(race) + u32(0x10FFFF), HostJudgeKey},
        {"key after surrogates", RacerSender, true, tag('K') + u32(race) + u32(0xE000), HostJudgeKey},
        // DEL and C1 are no keys a player types, but the wire has always let
        // them through: a host judges them as every earlier host did.
        {"key DEL", RacerSender, true, tag('K') + u32(race) + u32(0x7F), HostJudgeKey},
        {"key C1", RacerSender, true, tag('K') + u32(race) + u32(0x85), HostJudgeKey},
        {"key of the previous race", RacerSender, true, tag('K') + u32(race - 1) + u32('a'), HostIgnore},
        {"key 31", RacerSender, true, tag('K') + u32(race) + u32(31), HostIgnore},
        {"key D800", RacerSender, true, tag('K') + u32(race) + u32(0xD800), HostIgnore},
        {"key DFFF", RacerSender, true, tag('K') + u32(race) + u32(0xDFFF), HostIgnore},
        {"key 110000", RacerSender, true, tag('K') + u32(race) + u32(0x110000), HostIgnore},
        {"key with trailing byte", RacerSender, true, tag('K') + u32(race) + u32('a') + Bytes{0}, HostIgnore},
        {"racer second hello", RacerSender, false, hello("Q7MLAN3", "Вася", 0), HostClose},
        {"racer unknown tag", RacerSender, false, tag('Z'), HostClose},
        {"racer empty", RacerSender, false, {}, HostClose},
        {"racer pong", RacerSender, false, tag('p'), HostClose},
        {"observer ping", ObserverSender, false, tag('P'), HostAnswerPong},
        {"observer ping and more", ObserverSender, false, tag('P') + Bytes{'P'}, HostClose},
        {"observer key", ObserverSender, true, tag('K') + u32(race) + u32('a'), HostIgnore},
        {"observer broken key", ObserverSender, true, tag('K'), HostIgnore},
        {"observer ready", ObserverSender, false, tag('R') + u32(1), HostIgnore},
        {"observer hello", ObserverSender, false, hello("Q7MLAN3", "Вася", 1), HostClose},
        {"observer empty", ObserverSender, false, {}, HostClose},
        // Features: a Ready with a field more, which hosts before them ignored.
        {"racer features", RacerSender, false, tag('R') + u32(2) + u32(1), HostSetFeatures},
        {"racer features during a race", RacerSender, true, tag('R') + u32(2) + u32(1), HostSetFeatures},
        {"features of unknown bits", RacerSender, false, tag('R') + u32(2) + u32(0xFFFFFFFF),
         HostSetFeatures},
        {"observer features", ObserverSender, true, tag('R') + u32(2) + u32(1), HostSetFeatures},
        {"features with another marker", RacerSender, false, tag('R') + u32(1) + u32(1), HostIgnore},
        {"features with trailing byte", RacerSender, false, tag('R') + u32(2) + u32(1) + Bytes{0},
         HostIgnore},
        {"observer features with another marker", ObserverSender, false, tag('R') + u32(3) + u32(1),
         HostIgnore},
        {"pending features", PendingSender, false, tag('R') + u32(2) + u32(1), HostClose},
        {"unknown sender features", UnknownSender, false, tag('R') + u32(2) + u32(1), HostClose},
        {"unknown sender ping", UnknownSender, false, tag('P'), HostClose},
        {"unknown sender hello", UnknownSender, false, hello("Q7MLAN3", "Вася", 0), HostClose},
        // A newcomer sent a Challenge: its Answer of exactly 32 bytes, or a
        // Ping while it derives the key; anything else closes.
        {"challenged answer", ChallengedSender, false, tag('A') + Bytes(32, 7), HostCheckAnswer},
        {"challenged answer during a race", ChallengedSender, true, tag('A') + Bytes(32, 7), HostCheckAnswer},
        {"challenged answer cut short", ChallengedSender, false, tag('A') + Bytes(31, 7), HostClose},
        {"challenged answer too long", ChallengedSender, false, tag('A') + Bytes(33, 7), HostClose},
        {"challenged bare answer", ChallengedSender, false, tag('A'), HostClose},
        {"challenged ping", ChallengedSender, false, tag('P'), HostAnswerPong},
        {"challenged second hello", ChallengedSender, false, hello("Q7MLAN3", "Вася", 0), HostClose},
        {"challenged ready", ChallengedSender, false, tag('R') + u32(1), HostClose},
        {"challenged key", ChallengedSender, true, tag('K') + u32(race) + u32('a'), HostClose},
        {"challenged empty", ChallengedSender, false, {}, HostClose},
        {"pending answer", PendingSender, false, tag('A') + Bytes(32, 7), HostClose},
        {"racer answer", RacerSender, false, tag('A') + Bytes(32, 7), HostClose},
        {"observer answer", ObserverSender, false, tag('A') + Bytes(32, 7), HostClose},
        {"unknown sender answer", UnknownSender, false, tag('A') + Bytes(32, 7), HostClose},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The race id is passed for each row, though it matters just for keys. The check gets the
        // sender kind and race flag as arguments, so rows do not influence one another.
        HostCheck check = checkHostMessage(c.sender, c.raceRunning, race, c.payload);
        EXPECT_EQ(check.reaction, c.reaction);
        // The refusal text is the same whichever part of the hello was wrong, and it is compared
        // for refusals alone. EXPECT_STREQ compares the characters; EXPECT_EQ on C strings would
        // compare pointers.
        if (c.reaction == HostRefuse) {
            EXPECT_STREQ(check.refusal, "Нужна одинаковая версия игры");
        }
    }
}

// The writers of the two password messages, and what the checks take from
// them: the answer, the salt and the nonce, byte for byte.
TEST(PasswordMessages, ChallengeAndAnswerCarryTheirBytes) {
    RoomSalt salt;
    ChallengeNonce nonce;
    ChallengeAnswer answer;
    // The three fills use separate ranges: the salt runs 0x01 to 0x10, the nonce 0x80 to 0x9F and
    // the answer 0xF0 down to 0xD1. Swapped fields or an offset wrong by one byte would therefore
    // change the comparison.
    for (std::size_t i = 0; i < salt.size(); i++) salt[i] = (std::uint8_t)(i + 1);
    for (std::size_t i = 0; i < nonce.size(); i++) nonce[i] = (std::uint8_t)(0x80 + i);
    for (std::size_t i = 0; i < answer.size(); i++) answer[i] = (std::uint8_t)(0xF0 - i);

    Bytes challenge = writeChallenge(salt, nonce);
    // One tag byte, 16 of salt and 32 of nonce. The sizes are fixed, so no length is sent and the
    // receiver tells a good Challenge by its total size.
    ASSERT_EQ(challenge.size(), 49u);
    EXPECT_EQ(challenge, tag('Q') + Bytes(salt.begin(), salt.end()) + Bytes(nonce.begin(), nonce.end()));
    // A default view has no player number yet, which is needed here: a client already in the room
    // treats a Challenge as an unknown message and leaves.
    ClientView view;
    ClientCheck asked = checkClientMessage(view, challenge);
    ASSERT_EQ(asked.reaction, ClientAnswer);
    EXPECT_EQ(asked.salt, salt);
    EXPECT_EQ(asked.nonce, nonce);

    Bytes sent = writeAnswer(answer);
    ASSERT_EQ(sent.size(), 33u);
    EXPECT_EQ(sent, tag('A') + Bytes(answer.begin(), answer.end()));
    // The writer's output goes straight into the host's check, so both ends are held to one
    // layout. The sender must be ChallengedSender, as the other kinds get their connection closed
    // for an Answer.
    HostCheck check = checkHostMessage(ChallengedSender, false, 0, sent);
    ASSERT_EQ(check.reaction, HostCheckAnswer);
    EXPECT_EQ(check.answer, answer);
}

// The table above compares reactions; this test looks at the values that come along with them.
TEST(HostChecks, AcceptedMessagesCarryTheirValues) {
    HostCheck admitted = checkHostMessage(PendingSender, false, 0, hello("Q7MLAN3", "Вася\tx", 1));
    EXPECT_EQ(admitted.name, "Вася\tx"); // cleaning is the admitter's step
    EXPECT_EQ(admitted.role, 1);
    // Ready and not ready give the same reaction, so the ready field is what tells them apart.
    EXPECT_FALSE(checkHostMessage(RacerSender, false, 0, tag('R') + u32(0)).ready);
    EXPECT_TRUE(checkHostMessage(RacerSender, false, 0, tag('R') + u32(1)).ready);
    // The id in the key has to equal the current race, here 2, or the message would be ignored and
    // carry no judged key.
    EXPECT_EQ(checkHostMessage(RacerSender, true, 2, tag('K') + u32(2) + u32(0x0451)).codePoint, 0x0451u);
    // 5 sets a bit beyond the 1 that writeFeatures sends for LeadInFeature. It comes through
    // unchanged, so bits the host does not know are passed on rather than refused or masked.
    EXPECT_EQ(checkHostMessage(ObserverSender, false, 0, writeFeatures(5)).features, 5u);
}

// ---------------------------------------------------------------------------
// Client side
// ---------------------------------------------------------------------------

ClientView racerView() {
    // A member in the middle of race 5. The local number doubles as the index into racerConnected,
    // so slot 3 must be connected for this client to accept a race start.
    ClientView view;
    view.localNumber = 3;
    view.racerConnected[0] = true;
    view.racerConnected[3] = true;
    // Race states for id 5 apply and those for 4 are ignored, while a race start has to bring a
    // higher id, such as 6.
    view.raceId = 5;
    view.raceRunning = true;
    // Upper bound for the typed count in a race state: 100 is accepted and 101 makes the client
    // leave.
    view.raceTextLength = 100;
    return view;
}

// A client that has not had its Welcome. In this state Welcome, Challenge, Reject and pong are
// understood, and other messages mean that joining failed.
ClientView unassigned() {
    return ClientView{};
}

// Racer slots are 0 to 8, so 9 is the first observer number. Slot 3 is cleared to show that an
// observer needs no connected slot of its own to follow a race start.
ClientView observerView() {
    ClientView view = racerView();
    view.localNumber = 9;
    view.racerConnected[3] = false;
    return view;
}

// Still numbered 3 while slot 3 is marked as not connected: a race start is then refused, since
// this client would be a racer that the room does not count.
ClientView racerGone() {
    ClientView view = racerView();
    view.racerConnected[3] = false;
    return view;
}

// The race id stays at 5 after the race has stopped. That is why a start with id 5 or 4 is refused
// even when no race runs.
ClientView idleView() {
    ClientView view = racerView();
    view.raceRunning = false;
    return view;
}

// Starts from the valid default and applies one change, so a refusal can be put down to that
// change. It takes a plain function pointer, which is enough for the lambdas below because they
// capture nothing.
RoomLayout roomWith(void (*change)(RoomLayout&)) {
    RoomLayout layout;
    change(layout);
    return layout;
}

// Fits racerView exactly: race id 5 and a typed count of 100, right at the text length. Under
// idleView the same bytes are ignored, because no race runs there.
Bytes validState() {
    return raceStateBytes(5, minusThree, progress(100, 3, twelveAndHalf, 1, 1));
}

TEST(ClientChecks, EveryCauseGivesItsMessage) {
    struct Case {
        const char* name;
        ClientView view;
        Bytes payload;
        ClientReaction reaction;
        std::string leaveMessage; // for ClientLeave
    };
    const std::string cyrillic4096 = repeat("ж", 4096);
    // The own-text rows separate two limits. 4096 "ж" are 8192 bytes and pass; 4097 are 8194
    // bytes, well under 16384, so the character count refuses them; 8193 are 16386 bytes and
    // exceed the byte limit too. A race state is checked before its id is compared: a sound one
    // for race 4 is ignored, but one with 101 typed makes the client leave. An unknown message
    // gives a different text before and after the Welcome.
    const Case cases[] = {
        {"empty payload", racerView(), {}, ClientLeave, "Некорректный ответ комнаты"},
        {"empty before welcome", unassigned(), {}, ClientLeave, "Некорректный ответ комнаты"},
        {"pong", racerView(), tag('p'), ClientIgnore, ""},
        {"pong before welcome", unassigned(), tag('p'), ClientIgnore, ""},
        {"long pong before welcome", unassigned(), tag('p') + Bytes{0}, ClientLeave, "Не удалось войти в комнату"},
        {"long pong after welcome", racerView(), tag('p') + Bytes{0}, ClientLeave, "Неизвестный ответ комнаты"},
        {"reject", unassigned(), tag('E') + text("Комната заполнена: максимум 9 игроков"), ClientLeave,
         "Комната заполнена: максимум 9 игроков"},
        {"reject after welcome", racerView(), tag('E') + text("Причина"), ClientLeave, "Причина"},
        {"reject cut short", unassigned(), tag('E') + u32(10) + raw("abc"), ClientLeave, "Ошибка подключения"},
        {"reject with trailing byte", unassigned(), tag('E') + text("abc") + Bytes{0}, ClientLeave,
         "Ошибка подключения"},
        {"reject above 512 bytes", unassigned(), tag('E') + text(std::string(513, 'a')), ClientLeave,
         "Ошибка подключения"},
        {"welcome", unassigned(), tag('W') + u32(3), ClientAssign, ""},
        // A room with a password: 16 bytes of salt, 32 of nonce, nothing else.
        {"challenge", unassigned(), tag('Q') + Bytes(48, 9), ClientAnswer, ""},
        {"challenge cut short", unassigned(), tag('Q') + Bytes(47, 9), ClientLeave, "Не удалось войти в комнату"},
        {"challenge too long", unassigned(), tag('Q') + Bytes(49, 9), ClientLeave, "Не удалось войти в комнату"},
        {"bare challenge", unassigned(), tag('Q'), ClientLeave, "Не удалось войти в комнату"},
        {"challenge to a member", racerView(), tag('Q') + Bytes(48, 9), ClientLeave, "Неизвестный ответ комнаты"},
        {"answer from the host", unassigned(), tag('A') + Bytes(32, 9), ClientLeave,
         "Не удалось войти в комнату"},
        {"welcome observer 16", unassigned(), tag('W') + u32(16), ClientAssign, ""},
        {"welcome 0", unassigned(), tag('W') + u32(0), ClientLeave, "Неверный номер игрока"},
        {"welcome 17", unassigned(), tag('W') + u32(17), ClientLeave, "Неверный номер игрока"},
        {"welcome with trailing byte", unassigned(), tag('W') + u32(3) + Bytes{0}, ClientLeave,
         "Неверный номер игрока"},
        {"second welcome", racerView(), tag('W') + u32(3), ClientLeave, "Неверный номер игрока"},
        {"room before welcome", unassigned(), roomBytes(RoomLayout{}), ClientLeave, "Не удалось войти в комнату"},
        {"ping from the host before welcome", unassigned(), tag('P'), ClientLeave, "Не удалось войти в комнату"},
        {"room", racerView(), roomBytes(RoomLayout{}), ClientReplaceRoom, ""},
        {"room with paragraph 19 in Russian", racerView(),
         roomBytes(roomWith([](RoomLayout& r) { r.textChoice = 19; })), ClientReplaceRoom, ""},
        {"room with paragraph 7 in English", racerView(), roomBytes(roomWith([](RoomLayout& r) {
             // Both fields change because the default text is a tale, which is refused in English.
             // 7 is the highest paragraph accepted for English; Russian goes up to 19.
             r.language = 1;
             r.textChoice = 7;
         })),
         ClientReplaceRoom, ""},
        {"room with own text in English", racerView(), roomBytes(roomWith([](RoomLayout& r) {
             // Own text is accepted in either language, unlike a tale. customText stays empty
             // here, and the room is still accepted.
             r.language = 1;
             r.textChoice = (std::uint32_t)-2;
         })),
         ClientReplaceRoom, ""},
        {"room with 4096 characters of own text", racerView(),
         roomBytes(roomWith([](RoomLayout& r) { r.customText = repeat("ж", 4096); })), ClientReplaceRoom, ""},
        {"unoccupied racer marked connected", racerView(),
         roomBytes(roomWith([](RoomLayout& r) { r.racerFlags[6][1] = 1; })), ClientLeave,
         "Некорректные данные комнаты"},
        {"tale in English", racerView(), roomBytes(roomWith([](RoomLayout& r) { r.language = 1; })), ClientLeave,
         "Некорректные данные комнаты"},
        {"paragraph 8 in English", racerView(), roomBytes(roomWith([](RoomLayout& r) {
             // One past the English bound of 7. The same choice would be within range in Russian,
             // so the limit has to be picked by language.
             r.language = 1;
             r.textChoice = 8;
         })),
         ClientLeave, "Некорректные данные комнаты"},
        {"paragraph 20 in Russian", racerView(), roomBytes(roomWith([](RoomLayout& r) { r.textChoice = 20; })),
         ClientLeave, "Некорректные данные комнаты"},
        {"text choice -4", racerView(),
         roomBytes(roomWith([](RoomLayout& r) { r.textChoice = (std::uint32_t)-4; })), ClientLeave,
         "Некорректные данные комнаты"},
        {"own text of 4097 characters", racerView(),
         roomBytes(roomWith([](RoomLayout& r) { r.customText = repeat("ж", 4097); })), ClientLeave,
         "Некорректные данные комнаты"},
        {"own text above 16384 bytes", racerView(),
         roomBytes(roomWith([](RoomLayout& r) { r.customText = repeat("ж", 8193); })), ClientLeave,
         "Некорректные данные комнаты"},
        {"mode 3", racerView(), roomBytes(roomWith([](RoomLayout& r) { r.mode = 3; })), ClientLeave,
         "Некорректные данные комнаты"},
        {"map 4", racerView(), roomBytes(roomWith([](RoomLayout& r) { r.map = 4; })), ClientLeave,
         "Некорректные данные комнаты"},
        {"language 2", racerView(), roomBytes(roomWith([](RoomLayout& r) { r.language = 2; })), ClientLeave,
         "Некорректные данные комнаты"},
        {"tale 5", racerView(), roomBytes(roomWith([](RoomLayout& r) { r.taleIndex = 5; })), ClientLeave,
         "Некорректные данные комнаты"},
        {"tale length 5", racerView(), roomBytes(roomWith([](RoomLayout& r) { r.taleLengthIndex = 5; })),
         ClientLeave, "Некорректные данные комнаты"},
        {"name above 64 bytes", racerView(),
         roomBytes(roomWith([](RoomLayout& r) { r.observerNames[7] = std::string(65, 'a'); })), ClientLeave,
         "Некорректные данные комнаты"},
        {"room with trailing byte", racerView(), roomBytes(RoomLayout{}) + Bytes{0}, ClientLeave,
         "Некорректные данные комнаты"},
        {"room cut short", racerView(), tag('L') + u32(0) + u32(0), ClientLeave, "Некорректные данные комнаты"},
        {"race start", idleView(), tag('S') + u32(6) + u32(2) + u32('a') + u32(0x0431), ClientStartRace, ""},
        {"race start for an observer", observerView(), tag('S') + u32(6) + u32(1) + u32('a'), ClientStartRace, ""},
        {"race start of 4096 characters", idleView(), [] {
             // Built by a lambda called on the spot, as a loop cannot stand inside an initialiser.
             // 4096 is the largest count accepted, and at four bytes per character the payload is
             // 16393 bytes with its nine-byte head.
             Bytes out = tag('S') + u32(6) + u32(4096);
             for (int i = 0; i < 4096; i++) out = out + u32('z');
             return out;
         }(),
         ClientStartRace, ""},
        {"race start count 0", idleView(), tag('S') + u32(6) + u32(0), ClientLeave, "Некорректный текст гонки"},
        {"race start count 4097", idleView(), tag('S') + u32(6) + u32(4097), ClientLeave,
         "Некорректный текст гонки"},
        {"race start without count", idleView(), tag('S') + u32(6), ClientLeave, "Некорректный текст гонки"},
        {"race start with the current id", idleView(), tag('S') + u32(5) + u32(1) + u32('a'), ClientLeave,
         "Некорректный старт гонки"},
        {"race start with an older id", idleView(), tag('S') + u32(4) + u32(1) + u32('a'), ClientLeave,
         "Некорректный старт гонки"},
        {"race start with a control character", idleView(), tag('S') + u32(6) + u32(1) + u32(10), ClientLeave,
         "Некорректный старт гонки"},
        // A pasted room text may hold DEL and C1 controls: an older host sends them.
        {"race start with DEL and C1", idleView(), tag('S') + u32(6) + u32(2) + u32(0x7F) + u32(0x9F),
         ClientStartRace, ""},
        {"race start with a surrogate", idleView(), tag('S') + u32(6) + u32(1) + u32(0xDC00), ClientLeave,
         "Некорректный старт гонки"},
        {"race start missing a character", idleView(), tag('S') + u32(6) + u32(2) + u32('a'), ClientLeave,
         "Некорректный старт гонки"},
        {"race start with trailing byte", idleView(), tag('S') + u32(6) + u32(1) + u32('a') + Bytes{0},
         ClientLeave, "Некорректный старт гонки"},
        {"race start for a racer marked gone", racerGone(), tag('S') + u32(6) + u32(1) + u32('a'), ClientLeave,
         "Некорректный старт гонки"},
        {"race state", racerView(), validState(), ClientApplyRaceState, ""},
        {"race state at the lowest clock", racerView(),
         raceStateBytes(5, f32(-3.1f), progress(0, 0, minusOne, 0, 1)), ClientApplyRaceState, ""},
        {"race state of another race", racerView(), raceStateBytes(4, minusThree, progress(0, 0, minusOne, 0, 1)),
         ClientIgnore, ""},
        {"race state while no race runs", idleView(), validState(), ClientIgnore, ""},
        {"race state clock -3.2", racerView(), raceStateBytes(5, f32(-3.2f), progress(0, 0, minusOne, 0, 1)),
         ClientLeave, "Некорректное состояние гонки"},
        {"race state clock not a number", racerView(),
         raceStateBytes(5, f32(std::numeric_limits<float>::quiet_NaN()), progress(0, 0, minusOne, 0, 1)),
         ClientLeave, "Некорректное состояние гонки"},
        {"race state place 10", racerView(), raceStateBytes(5, minusThree, progress(0, 0, minusOne, 10, 1)),
         ClientLeave, "Некорректное состояние гонки"},
        {"race state typed past the text", racerView(),
         raceStateBytes(5, minusThree, progress(101, 0, minusOne, 0, 1)), ClientLeave,
         "Некорректное состояние гонки"},
        {"race state of another race typed past the text", racerView(),
         raceStateBytes(4, minusThree, progress(101, 0, minusOne, 0, 1)), ClientLeave,
         "Некорректное состояние гонки"},
        {"race state negative errors", racerView(),
         raceStateBytes(5, minusThree, progress(0, 0xFFFFFFFFu, minusOne, 0, 1)), ClientLeave,
         "Некорректное состояние гонки"},
        {"race state infinite finish", racerView(),
         raceStateBytes(5, minusThree, progress(0, 0, f32(std::numeric_limits<float>::infinity()), 0, 1)),
         ClientLeave, "Некорректное состояние гонки"},
        {"race state with trailing byte", racerView(), validState() + Bytes{0}, ClientLeave,
         "Некорректное состояние гонки"},
        {"lead-in", idleView(), tag('C') + u32(10), ClientShowLeadIn, ""},
        {"lead-in stopped", observerView(), tag('C') + u32(0), ClientShowLeadIn, ""},
        {"lead-in of an hour", idleView(), tag('C') + u32(3600), ClientShowLeadIn, ""},
        {"lead-in above an hour", idleView(), tag('C') + u32(3601), ClientLeave, "Некорректные данные комнаты"},
        {"lead-in cut short", idleView(), tag('C') + Bytes{1, 0}, ClientLeave, "Некорректные данные комнаты"},
        {"lead-in with trailing byte", idleView(), tag('C') + u32(1) + Bytes{0}, ClientLeave,
         "Некорректные данные комнаты"},
        {"lead-in before welcome", unassigned(), tag('C') + u32(10), ClientLeave, "Не удалось войти в комнату"},
        {"ready from the host", racerView(), tag('R') + u32(1), ClientLeave, "Неизвестный ответ комнаты"},
        {"unknown tag", observerView(), tag('Z'), ClientLeave, "Неизвестный ответ комнаты"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row carries its own view, so the expected reaction comes from the state and the
        // bytes together; the same race start succeeds under idleView and fails under racerGone.
        ClientCheck check = checkClientMessage(c.view, c.payload);
        EXPECT_EQ(check.reaction, c.reaction);
        // The message is compared for leaving alone; in the other rows the empty string is just a
        // filler.
        if (c.reaction == ClientLeave) {
            EXPECT_EQ(check.leaveMessage, c.leaveMessage);
        }
    }
}

TEST(ClientChecks, AcceptedMessagesCarryTheirValues) {
    // 11 lies in the accepted range of 1 to 16 and past the racer slots, so an observer's number
    // comes through unchanged as well.
    EXPECT_EQ(checkClientMessage(unassigned(), tag('W') + u32(11)).playerNumber, 11);

    ClientCheck room = checkClientMessage(racerView(), roomBytes(RoomLayout{}));
    EXPECT_EQ(room.room.racers[1].name, "Гость");
    EXPECT_EQ(room.room.textChoice, TaleText);

    ClientCheck start = checkClientMessage(idleView(), tag('S') + u32(6) + u32(2) + u32('a') + u32(0x0431));
    EXPECT_EQ(start.start.raceId, 6u);
    // The text arrives as one int per character, not as UTF-8, so 0x0431 is a single element.
    EXPECT_EQ(start.start.text, (std::vector<int>{'a', 0x0431}));

    EXPECT_EQ(checkClientMessage(idleView(), tag('C') + u32(7)).leadInSeconds, 7);

    // The state carries the full record, including the typed count at its upper bound and a finish
    // time that is exact in binary.
    ClientCheck state = checkClientMessage(racerView(), validState());
    EXPECT_EQ(state.state.racers[0].typed, 100u);
    EXPECT_EQ(state.state.racers[0].finishTime, 12.5f);
}

// ---------------------------------------------------------------------------
// Player names
// ---------------------------------------------------------------------------

TEST(CleanPlayerName, Cases) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    // The limit is 16 characters, not bytes, and a control character ends the name instead of
    // being skipped. A name that ends before its first character gets the default "Гонщик", as
    // with the leading tab. C1 81 is an overlong form: 1 shifted left by 6, plus 1, is 0x41, the
    // letter A. Some literals are split in two because a \x escape swallows the hex digits after
    // it, so "\x7Fcd" would not mean DEL and then cd.
    const Case cases[] = {
        {"plain", "Вася", "Вася"},
        {"20 Cyrillic letters keep 16", repeat("Щ", 20), repeat("Щ", 16)},
        {"16 ASCII letters", repeat("a", 16), repeat("a", 16)},
        {"17 ASCII letters", repeat("a", 17), repeat("a", 16)},
        {"leading tab", "\tВася", "Гонщик"},
        {"line feed ends the name", "Ann\nmore", "Ann"},
        {"delete ends the name",
         "ab\x7F"
         "cd",
         "ab"},
        {"zero byte ends the name", std::string("ab\0cd", 5), "ab"},
        {"empty", "", "Гонщик"},
        {"space is kept", " a b", " a b"},
        {"malformed byte counts as one question mark",
         "a\xFF"
         "b",
         "a?b"},
        {"cut multi-byte sequence", "ab\xD0", "ab?"},
        {"four-byte characters", repeat("\xF0\x9F\x9A\x97", 20), repeat("\xF0\x9F\x9A\x97", 16)},
        {"overlong form decodes to its letter", "\xC1\x81", "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string cleaned = cleanPlayerName(c.input);
        EXPECT_EQ(cleaned, c.expected);
        // 16 characters of at most 4 bytes each give 64, the longest name the host and the client
        // accept on the wire. The four-byte row reaches exactly that size.
        EXPECT_LE(cleaned.size(), 64u);
    }
}

TEST(CountDecodedCodepoints, MalformedBytesCountOneEach) {
    EXPECT_EQ(countDecodedCodepoints(""), 0u);
    // Three bytes but two characters, so the count follows decoding and not the size.
    EXPECT_EQ(countDecodedCodepoints("жa"), 2u);
    // FF and FE cannot start a UTF-8 sequence, so each is counted by itself.
    EXPECT_EQ(countDecodedCodepoints("\xFF\xFE"), 2u);
    // E0 announces three bytes but two are there. The broken sequence counts byte by byte, giving
    // 2, and is not folded into one character.
    EXPECT_EQ(countDecodedCodepoints("\xE0\x80"), 2u);
    // The explicit length keeps the zero byte in the string; built from the literal alone it would
    // end after "a". The zero counts as a character here, although cleanPlayerName stops at it.
    EXPECT_EQ(countDecodedCodepoints(std::string("a\0b", 3)), 3u);
}

} // namespace
