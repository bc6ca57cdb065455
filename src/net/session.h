// LAN room session: the one room this instance hosts or has joined, polled
// every frame on every screen; the race inside the room; and the logic of
// the lobby and connect screens.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/screens.h"
#include "base/utf8.h"
#include "net/protocol.h"
#include "net/sockets.h"
#include "raylib.h"

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

enum LanRole { NoRoom = 0, RoomHost = 1, RoomClient = 2 };

// One slot of the room. Observer slots use only occupied, connectionId, name
// and lastHeard.
struct RoomMember {
    bool occupied = false;    // the slot belongs to somebody
    bool connected = false;   // racer slots: the member is present
    bool ready = false;       // racer slots: pressed "Готов" (slot 0 whenever the room is idle)
    bool racing = false;      // racer slots: takes part in the current race
    std::string name;         // cleaned name
    int connectionId = -1;    // host: the member's connection; -1 for none and for slot 0
    int typed = 0;            // code points typed correctly in the current race
    int errors = 0;           // wrong keystrokes in the current race
    int place = 0;            // finishing place, 0 while not finished
    float finishTime = -1.0f; // race clock at the finish, -1 while not finished
    float lastHeard = 0;      // host: appClock of the member's last message
};

// The room as this instance sees it. The status line and the address field
// are the globals statusMessage and addressField below.
struct LanSession {
    int lanRole = NoRoom;                        // LanRole
    int localNumber = 0;                         // 0 host, 1..8 racer, 9..16 observer, -1 unassigned
    int requestedRole = 0;                       // what a client asks for: 0 racer, 1 observer
    int mode = 0;                                // RaceMode 0..2
    int map = 0;                                 // MapId
    int language = 0;                            // TextLanguage
    int textChoice = -3;                         // TextChoice of the next race
    std::string customText;                      // the room's own text
    int taleIndex = 0;                           // tale 0..4 for TaleText
    int taleLengthIndex = 0;                     // tale length step 0..4
    RoomMember racerSlots[roomRacerSlots];       // slot 0 is the host's own racer
    RoomMember observerSlots[roomObserverSlots]; // player numbers 9..16
    bool raceRunning = false;                    // a race of the room is in progress
    std::uint32_t raceId = 0;                    // id of the current or last race
    float raceClock = -3.0f;                     // seconds of the room race, 0 when typing opens
    int finishCounter = 0;                       // host: racers finished in the current race
    std::vector<int> raceText;                   // the current race text as code points
    bool lanRaceLoaded = false;                  // the local race was set up for this room
    std::map<int, float> pending;                // host: connection id -> appClock of connecting
    bool helloSent = false;                      // client: the Hello has gone out
    float lastHeardFromHost = 0;                 // client: appClock of the host's last message
    float keepAliveTimer = 0;                    // host: since the last RoomState; client: since Ping
    float raceStateTimer = 0;                    // host: since the last RaceState
    bool roomStateDue = false;                   // host: the room changed; a RoomState goes out this frame
    int requestedScreen = noScreenRequest;       // the screen the room asks the shell to show next
};

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------

constexpr float helloLimit = 5.0f;              // seconds a new connection has to say hello
constexpr float silenceLimit = 15.0f;           // seconds of silence that end a membership
constexpr float keepAliveInterval = 1.0f;       // RoomState (host, idle) and Ping (client)
constexpr float raceStateInterval = 0.05f;      // RaceState while a race runs
constexpr float roomCountdown = 3.0f;           // seconds from RaceStart until typing opens
constexpr std::size_t addressFieldLimit = 253;  // bytes of the connect screen's field
constexpr std::size_t customPasteLimit = 16384; // bytes of a pasted own text

constexpr const char* connectFailedMessage =
    "Не удалось подключиться. Проверьте IP, Wi-Fi и доступ в брандмауэре.";
constexpr const char* hostSilentMessage = "Комната не отвечает. Проверьте соединение.";
constexpr const char* hostGoneMessage = "Создатель закрыл комнату или соединение потеряно";
constexpr const char* notEnoughPlayersMessage = "Нужны хотя бы два игрока. Все гости должны нажать «Готов».";
constexpr const char* emptyRaceTextMessage = "Введите непустой текст для гонки";
constexpr const char* badPortMessage = "Неверный порт";
constexpr const char* missingAddressMessage = "Введите IP-адрес создателя комнаты";
constexpr const char* randomPreviewText = "Общий случайный текст будет выбран при старте";

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern LanSession lan;
extern std::string statusMessage; // the message shown on the LAN screens
extern std::string addressField;  // the address text of the connect screen

// ---------------------------------------------------------------------------
// Functions: the session (session.cpp)
// ---------------------------------------------------------------------------

// Per-frame update of the room; may ask for another screen (requestedScreen):
// the lobby when the room's settings arrive, the race when it starts, the LAN
// menu when the room is lost.
void lanUpdate(float dt);

// Opens a room on this machine as its host and asks for the lobby; false
// with the socket layer's reason in statusMessage when it cannot.
bool createRoom(int port = lanPort);

// Starts joining the room at host:port; false with the reason in
// statusMessage when the attempt cannot even start.
bool joinRoom(const std::string& host, int port);

// Leaves any room and closes its connections, and drops the screen it asked
// for; statusMessage is kept.
void leaveRoom();

// leaveRoom, then shows message on the LAN menu (asks for it).
void leaveRoomWithMessage(const std::string& message);

// Every guest racer that is present, then every observer.
void broadcastToMembers(const Bytes& payload);

// Host: the room changed. However often it is called, one RoomState goes to
// every member at the end of the frame's update, or earlier by
// sendDueRoomState.
void broadcastRoomState();

// Host: sends the due RoomState now. Called before a RaceStart goes out, so
// that members always see the room say that a race runs before its start.
void sendDueRoomState();

void broadcastRaceState();

// After the host changed mode, map, language or text: guests must confirm
// "Готов" again, and everybody gets the new room.
void roomSettingsChanged();

// A guest racer's ready button.
void sendReady(bool flag);

// The room as RoomState carries it.
RoomStateMessage roomStateMessage();

// Number of connected racer slots and of occupied observer slots.
int connectedRacerCount();
int observerCount();

// ---------------------------------------------------------------------------
// Functions: the race of the room (room_race.cpp)
// ---------------------------------------------------------------------------

bool canStartRoomRace();
void startRoomRace();               // the host's "Начать гонку"; asks for the race screen
void prepareSlotsForRace();         // every occupied racer slot takes part, counters cleared
void forwardRoomKey(int codePoint); // the typing engine's key in a room race (lanRaceLink.forwardKey)
void judgeRoomKey(int slot, int codePoint);
void prepareRoomForNextRace();                      // host: back to an idle room
void applyRaceStart(const RaceStartMessage& start); // client
void applyRaceState(const RaceStateMessage& state); // client

// The room's standing into the local race: the remote racers' progress, an
// observer's phase, the countdown, and the local player's confirmed finish,
// recorded with the figures of its own keys once it has typed the whole
// text itself (its place is the host's).
void syncRaceSession();

// ---------------------------------------------------------------------------
// Functions: lobby and connect screen logic (lobby.cpp)
// ---------------------------------------------------------------------------

// The text of the room's current choice, or the random-text notice.
std::string roomPreviewText();

// Ctrl+V on the connect screen: the clipboard (may be null) replaces the
// field, cut to its first 253 bytes.
void pasteAddress(const char* clipboard);

// Takes the queued characters into the address field: printable ASCII
// without space, while Ctrl is up and the field has room.
void typeAddressChars(bool ctrlDown);

// Backspace on the address field.
void eraseAddressChar();

// The end of the field that fits maxWidth.
std::string visibleAddressTail(const std::string& field, float maxWidth, MeasureFn measure, float size);

// The connect button: parses the field and starts joining.
void connectAction();

// Where the connect screen puts its field and buttons, and the rooms heard
// on the LAN under the status line.
struct ConnectLayout {
    Rectangle panel;
    Rectangle field;   // the address field
    Rectangle role;    // "Роль: …": racer or observer
    Rectangle connect; // "Подключиться"
    Rectangle back;    // "Назад", "Отмена" while connecting
    float statusY;     // the status message
    Rectangle rooms;   // "Комнаты в сети": the heading at its top left, the rows under it
};
ConnectLayout connectLayout(float screenWidth, float screenHeight);

// Row r (0 .. foundRoomRows - 1, from the top of what is scrolled into view)
// of the rooms heard on the LAN.
Rectangle foundRoomRowRect(const ConnectLayout& layout, int row);

// Where the room lobby puts its controls. The host's settings stand in the
// same place as the summary a guest sees.
struct LobbyLayout {
    Rectangle panel;
    float left;         // the content's left edge
    float width;        // the content's width
    Rectangle copy;     // host: "Скопировать" after the address
    Rectangle mode;     // host: the mode selector
    Rectangle map;      // host: the map selector
    Rectangle language; // host: "Язык: …"
    Rectangle text;     // host: "Выбрать текст: …"
    Rectangle leave;    // "Закрыть комнату" / "Отключиться"
    Rectangle primary;  // "Начать гонку" / "Готов" / "Отменить готовность"
    Rectangle backToRace; // "Вернуться в гонку" while the room's race runs
    float hintY;          // the line over the buttons
    float statusY;        // the status message
};
LobbyLayout lobbyLayout(float screenWidth, float screenHeight);

// ---------------------------------------------------------------------------
// Screens
// ---------------------------------------------------------------------------

// Each returns the screen of the next frame.
int roomLobbyScreen();
int connectScreen();
