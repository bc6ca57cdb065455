// The room: one LAN room's members, settings and race as this instance sees
// it, and the host's side of it: admission, every member's messages, the
// periodic traffic with its time-outs, judging keys, starting a race and
// going back to an idle room. Needs no window, no raylib and no race on
// this machine: the game's host runs it with its own racer in slot 0 and
// its race beside it (session.h), the room server with slot 0 empty.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "base/screens.h"
#include "net/password.h"
#include "net/protocol.h"
#include "net/sockets.h"
#include "texts/texts.h"

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

enum LanRole { NoRoom = 0, RoomHost = 1, RoomClient = 2 };

// appClock of a RoomState never sent: long enough ago for any limit.
constexpr float roomStateNeverSent = -std::numeric_limits<float>::infinity();

// One slot of the room. Observer slots use only occupied, connectionId, name,
// lastHeard and the host's sending records.
struct RoomMember {
    bool occupied = false;      // the slot belongs to somebody
    bool connected = false;     // racer slots: the member is present
    bool ready = false;         // racer slots: pressed "Готов" (slot 0 whenever the game's host is idle)
    bool racing = false;        // racer slots: takes part in the current race
    std::string name;           // cleaned name
    int connectionId = -1;      // host: the member's connection; -1 for none and for slot 0
    int typed = 0;              // code points typed correctly in the current race
    int errors = 0;             // wrong keystrokes in the current race
    int place = 0;              // finishing place, 0 while not finished
    float finishTime = -1.0f;   // race clock at the finish, -1 while not finished
    float lastHeard = 0;        // host: appClock of the member's last message
    std::uint32_t features = 0; // host: ClientFeature bits its client announced
    std::uint64_t roomVersionSent = 0;          // host: the room version of its last RoomState
    float roomStateSentAt = roomStateNeverSent; // host: appClock of its last RoomState
    int leadInShown = 0;                        // host: the lead-in seconds it was last sent
};

// A newcomer to a room with a password that said hello and was sent a
// Challenge: what it asked for, and what it must answer.
struct PendingChallenge {
    ChallengeNonce nonce{};   // sent in its Challenge, never reused
    std::string name;         // its Hello's name, still to be cleaned
    int role = 0;             // 0 racer, 1 observer
    bool answered = false;    // its Answer came before the room's key was ready
    ChallengeAnswer answer{}; // that Answer, checked once the key is there
};

// The room as this instance sees it. The status line and the address field
// of the game's screens are session.h's.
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
    RoomMember racerSlots[roomRacerSlots];       // slot 0: the game host's own racer, empty on a server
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
    std::uint64_t roomVersion = 0;               // host: raised by every change of the room
    std::string roomName;                        // host: the name the room is announced by
    int leadInSeconds = 0;                       // client: seconds to a room server's start, 0 for none
    bool featuresSent = false;                   // client: the Features message has gone out
    int requestedScreen = noScreenRequest;       // the screen the room asks the shell to show next

    // A room with a password
    bool passwordRoom = false;                    // host: newcomers must answer a Challenge
    RoomSalt roomSalt{};                          // host: made when the password was set
    RoomKey roomKey{};                            // host: the password's key under roomSalt
    std::shared_ptr<KeyDerivation> roomKeyJob;    // host: roomKey while still being derived
    std::map<int, PendingChallenge> challenges;   // host: connection id -> its open Challenge
    PasswordLockout lockout;                      // host: sources that answered wrong
    std::shared_ptr<KeyDerivation> keyDerivation; // client: the key being derived for the Challenge
    ChallengeNonce challengeNonce{};              // client: the nonce to answer once the key is there
    RoomSalt challengeSalt{};                     // client: the room's salt for the key
    bool answerDue = false;                       // client: the key is to be derived and the answer sent
    bool answerSent = false;                      // client: answered a Challenge, not admitted yet
};

// What the room tells the program above it; null links are skipped. The
// game leaves them null; the room server logs its events through them.
struct RoomLinks {
    void (*memberJoined)(int number, int connectionId) = nullptr;       // admitted into slot number 1..16
    void (*memberLeft)(int number, const RoomMember& member) = nullptr; // member as it was, slot 1..16
    void (*passwordRefused)(int connectionId,
                            bool lockedOut) = nullptr; // a wrong answer, or a source locked out
};

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------

constexpr float helloLimit = 5.0f;         // seconds a new connection has to say hello (and to answer)
constexpr float silenceLimit = 15.0f;      // seconds of silence that end a membership
constexpr float keepAliveInterval = 1.0f;  // RoomState (host, idle) and Ping (client)
constexpr float raceStateInterval = 0.05f; // RaceState while a race runs
constexpr float roomCountdown = 3.0f;      // seconds from RaceStart until typing opens
// A member gets a RoomState at most this often: at most 5 a second, and the
// latest room in the first frame at or after this long since its last one.
constexpr float roomStateInterval = 0.2f;
// A member with more than this yet to take (queued by the transport, and
// held by the system where it says) gets the latest room once it has caught
// up, instead of one RoomState after another piling up behind a slow link.
constexpr std::size_t roomStateBacklogLimit = 16384;

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern LanSession lan;
extern RoomLinks roomLinks;

// ---------------------------------------------------------------------------
// Functions: the room (room.cpp)
// ---------------------------------------------------------------------------

// Number of connected racer slots and of occupied observer slots.
int connectedRacerCount();
int observerCount();

// The room as RoomState carries it.
RoomStateMessage roomStateMessage();

// Every guest racer that is present, then every observer.
void broadcastToMembers(const Bytes& payload);

// Host: the room changed. However often it is called, each member gets the
// latest room once, at the end of the frame's update (sendDueRoomState).
void broadcastRoomState();

// Host: the latest room to every member whose turn it is: one that has not
// had this version, whose last RoomState is at least roomStateInterval old
// and that has at most roomStateBacklogLimit bytes queued.
void sendDueRoomState();

// Host: the latest room to every member now, whatever the limits: before a
// RaceStart, so that members always see the room say that a race runs and
// who races before its start.
void sendRoomStateNow();

void broadcastRaceState();

// Racer slots 1..8 must confirm "Готов" again; the room goes out.
void clearGuestReady();

// Opens a room on port with this instance as its host and every slot empty;
// false with the socket layer's reason in statusText when it cannot.
bool openRoom(int port, std::string& statusText);

// Host: the room's password; empty for none. A new salt each time, and the
// key derived at once (about 70 ms). False when the key cannot be derived:
// then the room has no password and must not be opened to anybody.
bool setRoomPassword(const std::string& password);

// The same with the key derived on a worker, so that the frame does not
// wait: Answers that come before it are held and checked once it is there
// (by hostRoomFrame). Should no key be had, every answer is wrong.
bool startRoomPassword(const std::string& password);

// Closes the room's connections at once and empties it, its password
// too; its settings and localNumber are kept. Nothing when there is no room.
void closeRoom();

// The host's frame: the room clock, the transport's events (admission, the
// members' messages, departures), the time-outs, the periodic RaceState and
// RoomState, and the due RoomStates. Returns how many events it handled (at
// most messagesPerPump messages of each connection, and its comings and
// goings): the frame's work.
int hostRoomFrame(float dt);

// Whether the members of an idle room are ready to race: at least two racer
// slots connected and every connected guest slot 1..8 ready.
bool roomReadyToStart();

// The code points of the next race's text: a text drawn for the mode and
// language with draw for RandomText, else the text of the room's choice.
std::vector<int> resolveRoomText(RandomFn draw);

// Host: starts a race of the room on text. The race id always moves on; an
// empty text starts nothing and returns false. Otherwise the race runs from
// the countdown, the room goes out at once, then RaceStart to every member,
// and every occupied racer slot takes part.
bool beginRoomRace(const std::vector<int>& text);

void prepareSlotsForRace(); // every occupied racer slot takes part, counters cleared
void judgeRoomKey(int slot, int codePoint);
void judgeRoomKeyAt(int slot, int codePoint, float clock); // on a clock of the caller's
void prepareRoomForNextRace();                             // host: back to an idle room

// Host: seconds to the start of the next race (0 when none is counting) to
// every member whose client shows it and was last sent another value.
void showLeadIn(int seconds);

// Every appClock reading the room keeps (when a connection came, when a
// member or the host was last heard, when a member last got the room) moves
// back by seconds. A program that runs for weeks moves appClock back with
// it now and then, so the float clock stays small enough to count frames.
void shiftRoomClock(float seconds);
