// The LAN wire protocol: the ten messages, the two a room server adds
// for the clients that ask for them and the two of a room with a password, their little-endian writer and
// reader, the player-name rule, and the checks that host and client apply to every message before the room
// session acts on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "net/password.h"
#include "net/sockets.h"

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------

constexpr const char* protocolMagic = "Q7MLAN3"; // protocol and version in one

constexpr int roomRacerSlots = 9;    // slot 0 is the host's own racer
constexpr int roomObserverSlots = 8; // player numbers 9..16
constexpr int firstObserverNumber = 9;
constexpr int lastPlayerNumber = 16;

constexpr std::uint32_t magicTextLimit = 16;   // bytes
constexpr std::uint32_t nameTextLimit = 64;    // bytes: 16 code points of up to 4 bytes
constexpr std::uint32_t reasonTextLimit = 512; // bytes
constexpr std::uint32_t customTextByteLimit = 16384;
constexpr std::uint32_t raceTextLimit = 4096; // code points of a race text
constexpr int playerNameLimit = 16;           // code points of a cleaned name

enum MessageTag : std::uint8_t {
    HelloTag = 'H',
    WelcomeTag = 'W',
    RejectTag = 'E',
    RoomStateTag = 'L',
    RaceStartTag = 'S',
    RaceStateTag = 'T',
    ReadyTag = 'R',
    KeyTag = 'K',
    PingTag = 'P',
    PongTag = 'p',
    LeadInTag = 'C',    // host -> a client that announced LeadInFeature
    ChallengeTag = 'Q', // host -> a newcomer to a room with a password, after its Hello
    AnswerTag = 'A',    // client -> host: the answer to the Challenge
};

constexpr std::size_t challengeMessageBytes = 1 + roomSaltBytes + challengeNonceBytes; // tag, salt, nonce
constexpr std::size_t answerMessageBytes = 1 + answerBytes;                            // tag, answer

// What a client understands beyond the ten messages, announced after its
// Welcome in a Features message: a Ready with a field more, which every host
// that knows nothing of it ignores as malformed.
enum ClientFeature : std::uint32_t {
    LeadInFeature = 1, // shows LeadIn, the seconds to a room server's start
};
constexpr std::uint32_t knownClientFeatures = LeadInFeature; // what this client announces
constexpr std::uint32_t featuresMarker = 2;        // a Features message's first field: no Ready carries 2
constexpr std::uint32_t leadInSecondsLimit = 3600; // the longest lead-in a LeadIn may carry

// Reasons a host puts into a Reject.
constexpr const char* rejectVersion = "Нужна одинаковая версия игры";
constexpr const char* rejectRaceRunning = "Гонка уже идёт. Подключитесь после возвращения в комнату.";
constexpr const char* rejectRoomFull = "Комната заполнена: максимум 9 игроков";
constexpr const char* rejectServerRoomFull = "Комната заполнена: максимум 8 гонщиков"; // slot 0 empty
constexpr const char* rejectObserversFull = "Места наблюдателей заняты (8 из 8)";
constexpr const char* rejectWrongPassword = "Неверный пароль";
constexpr const char* rejectLockedOut = "Слишком много неверных паролей. Попробуйте через минуту";

// Texts with which a client leaves the room after a bad message.
constexpr const char* clientEmptyMessage = "Некорректный ответ комнаты";
constexpr const char* clientBadReject = "Ошибка подключения";
constexpr const char* clientBadWelcome = "Неверный номер игрока";
constexpr const char* clientNotAdmitted = "Не удалось войти в комнату";
constexpr const char* clientBadRoom = "Некорректные данные комнаты";
constexpr const char* clientBadRaceText = "Некорректный текст гонки";
constexpr const char* clientBadRaceStart = "Некорректный старт гонки";
constexpr const char* clientBadRaceState = "Некорректное состояние гонки";
constexpr const char* clientUnknownMessage = "Неизвестный ответ комнаты";

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

struct HelloMessage {
    std::string magic;      // protocolMagic
    std::string name;       // the client's cleaned name
    std::uint32_t role = 0; // 0 racer, 1 observer
};

struct RoomRacerRecord {
    bool occupied = false;  // the slot belongs to somebody
    bool connected = false; // the member is present
    bool ready = false;     // pressed "Готов"
    std::string name;       // cleaned name, empty for a free slot
};

struct RoomObserverRecord {
    bool occupied = false; // the slot belongs to somebody
    std::string name;      // cleaned name, empty for a free slot
};

struct RoomStateMessage {
    bool raceRunning = false;                        // a race is in progress
    std::uint32_t mode = 0;                          // RaceMode 0..2
    std::uint32_t map = 0;                           // MapId 0..3
    std::uint32_t language = 0;                      // TextLanguage 0..1
    RoomRacerRecord racers[roomRacerSlots];          // slots 0..8
    RoomObserverRecord observers[roomObserverSlots]; // observer slots 0..7
    std::int32_t textChoice = 0;                     // TextChoice or paragraph index
    std::string customText;                          // the room's own text, UTF-8
    std::uint32_t taleIndex = 0;                     // 0..4
    std::uint32_t taleLengthIndex = 0;               // 0..4
};

struct RaceStartMessage {
    std::uint32_t raceId = 0; // above the previous race's id
    std::vector<int> text;    // code points, 1..4096 of them
};

struct ProgressRecord {
    std::uint32_t typed = 0;  // code points typed correctly
    std::int32_t errors = 0;  // wrong keystrokes
    float finishTime = -1.0f; // race clock at the finish, -1 while racing
    std::uint32_t place = 0;  // 1..9 in order of finishing, 0 while racing
    bool connected = false;   // the racer is present
};

struct RaceStateMessage {
    std::uint32_t raceId = 0;              // the race this belongs to
    float clock = -3.0f;                   // -3 at the start signal, 0 when typing opens
    ProgressRecord racers[roomRacerSlots]; // slots 0..8
};

// ---------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------

// Reads fields from a payload that the caller owns and keeps alive for as
// long as the reader is used. Every read past the end clears ok and yields
// 0 or an empty text; nothing ever reads outside the span.
struct MessageReader {
    std::span<const std::uint8_t> payload; // tag first, then the fields
    std::size_t position = 1;              // just past the tag
    bool ok = true;                        // no read has failed
};

MessageReader startReading(std::span<const std::uint8_t> payload);
std::uint32_t readU32(MessageReader& reader);
std::int32_t readI32(MessageReader& reader);
float readF32(MessageReader& reader);
bool readFlag(MessageReader& reader); // any non-zero value is true
std::string readText(MessageReader& reader, std::uint32_t maxBytes);
bool readerComplete(const MessageReader& reader); // ok and nothing left over

// Format only: true when the message reads completely. Tags are not checked.
bool readHello(std::span<const std::uint8_t> payload, HelloMessage& message);
bool readRoomState(std::span<const std::uint8_t> payload, RoomStateMessage& message);
bool readRaceState(std::span<const std::uint8_t> payload, RaceStateMessage& message);

// ---------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------

Bytes startMessage(MessageTag tag);
void appendU32(Bytes& out, std::uint32_t value);
void appendI32(Bytes& out, std::int32_t value);
void appendF32(Bytes& out, float value);
void appendFlag(Bytes& out, bool value); // written as 0 or 1
void appendText(Bytes& out, const std::string& text);

Bytes writeHello(const std::string& name, int role); // with protocolMagic
Bytes writeWelcome(int playerNumber);
Bytes writeReject(const std::string& reason);
Bytes writeRoomState(const RoomStateMessage& message);
Bytes writeRaceStart(std::uint32_t raceId, const std::vector<int>& text);
Bytes writeRaceState(const RaceStateMessage& message);
Bytes writeReady(bool ready);
Bytes writeKey(std::uint32_t raceId, int codePoint);
Bytes writePing();
Bytes writePong();
Bytes writeFeatures(std::uint32_t features); // "R", featuresMarker, the ClientFeature bits
Bytes writeLeadIn(std::uint32_t seconds);    // 0: no lead-in runs
Bytes writeChallenge(const RoomSalt& salt, const ChallengeNonce& nonce);
Bytes writeAnswer(const ChallengeAnswer& answer);

// ---------------------------------------------------------------------------
// Names and code points
// ---------------------------------------------------------------------------

// At most 16 printable code points from the front of the name, "Гонщик" when
// none; decoding counts a malformed byte as one '?'.
std::string cleanPlayerName(const std::string& name);

// Code points of a UTF-8 text the way raylib's GetCodepointNext walks it.
std::size_t countDecodedCodepoints(const std::string& utf8);

// ---------------------------------------------------------------------------
// Host-side checks
// ---------------------------------------------------------------------------

// What the sending connection is to the host.
enum SenderKind {
    PendingSender = 0,    // connected, not admitted yet
    RacerSender = 1,      // holds a racer slot 1..8
    ObserverSender = 2,   // holds an observer slot
    UnknownSender = 3,    // none of these
    ChallengedSender = 4, // said hello to a room with a password and was sent a Challenge
};

enum HostReaction {
    HostIgnore = 0,      // drop the message, keep the member
    HostClose = 1,       // closeConnection on the sender
    HostAnswerPong = 2,  // send Pong back
    HostSetReady = 3,    // set the slot's ready flag and broadcast the room
    HostJudgeKey = 4,    // judge codePoint for the sender's slot
    HostAdmit = 5,       // a good Hello: look for a slot for name and role
    HostRefuse = 6,      // a bad Hello: Reject with refusal, then close
    HostSetFeatures = 7, // a member's Features: keep what its client understands
    HostCheckAnswer = 8, // a challenged newcomer's Answer: admit it when answer is right
};

struct HostCheck {
    HostReaction reaction = HostClose; // what to do
    bool ready = false;                // HostSetReady: the new flag
    std::uint32_t codePoint = 0;       // HostJudgeKey: the typed code point
    std::string name;                  // HostAdmit: the name as sent, still to be cleaned
    int role = 0;                      // HostAdmit: 0 racer, 1 observer
    const char* refusal = nullptr;     // HostRefuse: the Reject reason
    std::uint32_t features = 0;        // HostSetFeatures: the ClientFeature bits
    ChallengeAnswer answer{};          // HostCheckAnswer: the answer as sent
};

// The slot holder's last-heard time is the caller's to update first.
HostCheck checkHostMessage(SenderKind sender, bool raceRunning, std::uint32_t raceId,
                           std::span<const std::uint8_t> payload);

// ---------------------------------------------------------------------------
// Client-side checks
// ---------------------------------------------------------------------------

// What the client holds when a message arrives.
struct ClientView {
    int localNumber = -1;                     // -1 unassigned, 1..8 racer, 9..16 observer
    bool racerConnected[roomRacerSlots] = {}; // connected flags of the room it holds
    std::uint32_t raceId = 0;                 // the current race's id
    bool raceRunning = false;                 // a race runs on the client
    std::size_t raceTextLength = 0;           // code points of the current race text
};

enum ClientReaction {
    ClientIgnore = 0,         // a Pong, or a state for another race
    ClientLeave = 1,          // leave the room showing leaveMessage
    ClientAssign = 2,         // the Welcome's playerNumber is ours
    ClientReplaceRoom = 3,    // room replaces the held room as a whole
    ClientStartRace = 4,      // start holds the race
    ClientApplyRaceState = 5, // state holds the standing of the current race
    ClientShowLeadIn = 6,     // leadInSeconds to a room server's start
    ClientAnswer = 7,         // the room asks for its password: salt and nonce
};

struct ClientCheck {
    ClientReaction reaction = ClientLeave; // what to do
    std::string leaveMessage;              // ClientLeave: the text shown on the LAN menu
    int playerNumber = -1;                 // ClientAssign: 1..16
    RoomStateMessage room;                 // ClientReplaceRoom
    RaceStartMessage start;                // ClientStartRace
    RaceStateMessage state;                // ClientApplyRaceState
    int leadInSeconds = 0;                 // ClientShowLeadIn: 0..leadInSecondsLimit
    RoomSalt salt{};                       // ClientAnswer: the room's salt
    ChallengeNonce nonce{};                // ClientAnswer: what to answer
};

ClientCheck checkClientMessage(const ClientView& view, std::span<const std::uint8_t> payload);

// The settings a room can race with: mode 0..2 (never Training), map 0..3,
// language 0..1. RoomState and the room announcement are both read by it.
bool roomSettingsValid(std::uint32_t mode, std::uint32_t map, std::uint32_t language);

// The whole-room rules apart from completeness.
bool roomStateValid(const RoomStateMessage& message);
bool raceStateValid(const RaceStateMessage& message, std::size_t raceTextLength);
