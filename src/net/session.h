// LAN room session: the one room this instance hosts or has joined, polled
// every frame on every screen, as the game plays it: the host's own racer in
// slot 0 and its race on this machine, the client's mirror of the room, the
// race inside the room, and the logic of the lobby and connect screens. The
// room itself, and the host's side of it, is room.h's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/screens.h"
#include "base/utf8.h"
#include "net/protocol.h"
#include "net/room.h"
#include "net/sockets.h"
#include "raylib.h"

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------

constexpr std::size_t addressFieldLimit = 253;  // bytes of the connect screen's field
constexpr std::size_t customPasteLimit = 16384; // bytes of a pasted own text
constexpr float connectPasswordRowHeight = 64;  // the connect screen grows by this for the password

constexpr const char* connectFailedMessage =
    "Не удалось подключиться. Проверьте IP, Wi-Fi и доступ в брандмауэре.";
constexpr const char* hostSilentMessage = "Комната не отвечает. Проверьте соединение.";
constexpr const char* hostGoneMessage = "Создатель закрыл комнату или соединение потеряно";
constexpr const char* notEnoughPlayersMessage = "Нужны хотя бы два игрока. Все гости должны нажать «Готов».";
constexpr const char* emptyRaceTextMessage = "Введите непустой текст для гонки";
constexpr const char* badPortMessage = "Неверный порт";
constexpr const char* missingAddressMessage = "Введите IP-адрес создателя комнаты";
constexpr const char* randomPreviewText = "Общий случайный текст будет выбран при старте";
constexpr const char* serverRoomTitle = "Комната сервера";
constexpr const char* observerLobbyHint = "Вы наблюдатель. Готовность не требуется — ожидайте старта.";
constexpr const char* passwordRoomTitle = "Комната с паролем"; // the connect screen's password field
constexpr const char* passwordNeededMessage = "Введите пароль комнаты";
constexpr const char* passwordCheckFailedMessage = "Не удалось проверить пароль: мало памяти";
constexpr const char* serverRoomWaiting =
    "Гонка начнётся, когда все гонщики нажмут «Готов» (нужны хотя бы двое)";

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern std::string statusMessage; // the message shown on the LAN screens
extern std::string addressField;  // the address text of the connect screen
extern std::string passwordField; // the connect screen's password, sent as a key's answer only
extern bool passwordAsked;        // the room asked for a password: the connect screen shows its field
extern bool passwordFocused;      // the connect screen types into the password, not the address
extern std::string roomPassword;  // the LAN menu's password for a room opened to the internet; not saved

// ---------------------------------------------------------------------------
// Functions: the session (session.cpp)
// ---------------------------------------------------------------------------

// Per-frame update of the room; may ask for another screen (requestedScreen):
// the lobby when the room's settings arrive, the race when it starts, the LAN
// menu when the room is lost.
void lanUpdate(float dt);

// Opens a room on this machine as its host and asks for the lobby; false
// with the socket layer's reason in statusMessage when it cannot. A room
// with a password asks every newcomer for it.
bool createRoom(int port = lanPort, const std::string& password = "");

// Starts joining the room at host:port; false with the reason in
// statusMessage when the attempt cannot even start.
bool joinRoom(const std::string& host, int port);

// Leaves any room and closes its connections, and drops the screen it asked
// for; statusMessage is kept.
void leaveRoom();

// leaveRoom, then shows message on the LAN menu (asks for it).
void leaveRoomWithMessage(const std::string& message);

// After the host changed mode, map, language or text: guests must confirm
// "Готов" again, the status line is cleared, and everybody gets the new room.
void roomSettingsChanged();

// A guest racer's ready button.
void sendReady(bool flag);

// ---------------------------------------------------------------------------
// Functions: the race of the room (room_race.cpp)
// ---------------------------------------------------------------------------

bool canStartRoomRace();            // this instance hosts and roomReadyToStart
void startRoomRace();               // the host's "Начать гонку"; asks for the race screen
void forwardRoomKey(int codePoint); // the typing engine's key in a room race (lanRaceLink.forwardKey)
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

// A client in a room whose slot 0 holds nobody: a room server's room, where
// every player is a guest and the race starts by itself.
bool inServerRoom();

// The racer slots of the room a client sees: 8 in a room server's, else 9.
int roomRacerCapacity();

// The lobby's line above the buttons in a room server's room: the lead-in's
// "Гонка начнётся через N с" while it counts; else serverRoomWaiting for a
// guest racer, and for an observer the observer's usual line.
std::string serverRoomHint();

// Ctrl+V on the connect screen: the clipboard (may be null) replaces the
// field, cut to its first 253 bytes.
void pasteAddress(const char* clipboard);

// Takes the queued characters into the address field: printable ASCII
// without space, while Ctrl is up and the field has room.
void typeAddressChars(bool ctrlDown);

// Backspace on the address field.
void eraseAddressChar();

// The same for a password field (the connect screen's or the LAN menu's):
// any printable character, the space too, at most roomPasswordLimit bytes;
// a paste takes its first line, never a character cut in two.
void pastePassword(std::string& field, const char* clipboard);
void typePasswordChars(std::string& field, bool ctrlDown);
void erasePasswordChar(std::string& field);

// The connect screen as it opens: no password asked, none typed.
void forgetConnectPassword();

// One '*' for every character of a password.
std::string maskedPassword(const std::string& password);

// The end of the field that fits maxWidth.
std::string visibleAddressTail(const std::string& field, float maxWidth, MeasureFn measure, float size);

// The connect button: parses the field and starts joining.
void connectAction();

// A click on row index of the connect screen's list of rooms: its address
// into the field, then the connect button's action, exactly as if the
// address had been typed.
void chooseFoundRoom(int index);

// Where the connect screen puts its field and buttons, and the rooms heard
// on the LAN under the status line.
struct ConnectLayout {
    Rectangle panel;
    Rectangle field;    // the address field
    Rectangle password; // "Комната с паролем": only while the room asked for one (else empty)
    Rectangle role;     // "Роль: …": racer or observer
    Rectangle connect;  // "Подключиться"
    Rectangle back;     // "Назад", "Отмена" while connecting
    float statusY;      // the status message
    Rectangle rooms;    // "Комнаты в сети": the heading at its top left, the rows under it
};
// With the password row, the panel grows and everything under the address
// hint moves down to make room for it.
ConnectLayout connectLayout(float screenWidth, float screenHeight, bool passwordRow = false);
float connectPanelHeight(bool passwordRow); // the panel's height the layout uses

// Row r (0 .. foundRoomRows - 1, from the top of what is scrolled into view)
// of the rooms heard on the LAN.
Rectangle foundRoomRowRect(const ConnectLayout& layout, int row);

// Where the room lobby puts its controls. The host's settings stand in the
// same place as the summary a guest sees.
struct LobbyLayout {
    Rectangle panel;
    float left;             // the content's left edge
    float width;            // the content's width
    Rectangle copy;         // host: "Скопировать" after the address
    Rectangle internetLine; // host: the line under it: the outside address with its own "Скопировать"
                            // (just after the address), or why there is none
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
