// The room server: one room with every player a guest, for a rented server
// or an always-on PC, with no window, GPU or sound device. It is the room
// of the game (net/room.h) with slot 0 empty and no race of its own: its
// options, its start rule (the lead-in), when its race is over, its choice
// of map and text, and the lines of its event log. The program around it
// (the loop, the signals, the console) is server_main.cpp and console.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/limits.h"
#include "net/portmap.h"
#include "net/room.h"

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

// Where the room's texts come from.
enum ServerTextSource {
    ServerRandomText = 0, // drawn for the mode and language at every start
    ServerTaleText = 1,   // a tale in one of its lengths (Russian)
    ServerFileText = 2,   // the server's own text from a file
};

constexpr int rotateMaps = -1; // ServerOptions::map: the next map every race

struct ServerOptions {
    int port = lanPort;                 // TCP port of the room, 1..65535
    std::string name = "Сервер Rydval"; // the room's name in the LAN list, valid UTF-8
    std::string password;               // empty: anybody may join
    int mode = Race;                    // RaceMode 0..2
    int map = rotateMaps;               // MapId, or rotateMaps
    int language = Russian;             // TextLanguage
    int textSource = ServerRandomText;  // ServerTextSource
    int tale = 0;                       // ServerTaleText: tale 0..4
    int taleLength = 0;                 // ServerTaleText: length step 0..4
    std::string textFile;               // ServerFileText: the file's path as given
    bool upnp = false;                  // ask the router to forward the port
    float leadIn = 10.0f;               // seconds from "all ready" to the start
    bool help = false;                  // --help: print the usage and exit
    bool version = false;               // --version: print the version and exit
};

// What the command line says: the options, or why they cannot be used.
struct OptionsParse {
    bool ok = false;       // options holds what was asked for
    ServerOptions options; // defaults for everything not given
    std::string error;     // the Russian message when not ok
};

// The lead-in before a race: it counts down while at least two racers are
// connected and all of them are ready.
struct LeadIn {
    bool counting = false; // the start is coming
    float left = 0;        // seconds until the start, while counting
    bool start = false;    // it ran out in this step: the race starts now
};

// What the server keeps between frames.
struct ServerState {
    ServerOptions options;      // as started
    bool running = false;       // the room is open
    LeadIn leadIn;              // the lead-in of the next race
    int typedTotal = 0;         // correct keys of the running race, all racers together
    float lastProgressAt = 0;   // race clock when typedTotal last grew
    bool raceOver = false;      // the running race is decided; its results are showing
    float resultsLeft = 0;      // seconds of the results before the room goes back to its lobby
    std::uint64_t racesRun = 0; // races started since the server started
    std::string customText;     // ServerFileText: the cleaned text of the file
    PortMappingStatus mapping;  // --upnp: the worker's status the log last told
};

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------

constexpr float leadInLimit = 600.0f;       // --lead-in at most, seconds
constexpr float raceIdleLimit = 60.0f;      // a race where nobody types a correct key this long is over
constexpr float finishGraceMinimum = 60.0f; // after the first finish the others have at least this long
constexpr float finishGraceShare = 0.5f;    // ...or this share of the winner's time, when longer
constexpr float resultsPause = 8.0f;        // the results show this long before the lobby
constexpr float serverTick = 0.01f;         // seconds the loop sleeps between frames
constexpr float clockRebaseAt = 1024.0f;    // appClock is moved back once it passes this
constexpr float clockRebaseBy = 512.0f;     // ...by this much
constexpr std::size_t roomNameLimit = 64;   // bytes of --name, as the announcement carries it

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern ServerState server;

// Where the event log goes: one line, without its end, per call (stdout in
// the program, a list in the tests).
extern void (*serverLogLine)(const std::string& line);

// The time in front of every log line ("2027-01-02 14:03:05", local time).
extern std::string (*serverLogTime)();

// How --upnp asks the router: the port-mapping worker's defaults (SSDP
// search, then NAT-PMP to the default gateway). Tests point it at stand-in
// routers on loopback.
extern PortMapConfig serverPortMapConfig;

// ---------------------------------------------------------------------------
// Functions: the command line
// ---------------------------------------------------------------------------

// The options of a command line (without the program's name). Every option
// takes its value as the next argument; unknown options, missing or bad
// values are refused with a message naming the option.
OptionsParse parseServerOptions(const std::vector<std::string>& args);

// What --help prints.
std::string serverHelpText();

// ---------------------------------------------------------------------------
// Functions: the rules
// ---------------------------------------------------------------------------

// One step of dt seconds of the lead-in of leadIn seconds, with so many
// racers connected and so many of those ready: it starts (at its full
// length) once at least two are connected and all of them are ready, stops
// as soon as that no longer holds, and in the step in which it runs out
// says start (and counts no more). A lead-in of 0 starts at once.
LeadIn leadInStep(LeadIn before, int connectedRacers, int readyRacers, float leadIn, float dt);

// The whole seconds a client shows: left rounded up while counting, else 0.
int leadInSeconds(const LeadIn& leadIn);

// Whether the running race of room is over at its race clock: every racer
// still present has finished, or none is left; or the first finished at t
// and the clock has passed t plus the longer of finishGraceMinimum and
// finishGraceShare x t; or nobody typed a correct key since lastProgressAt
// for raceIdleLimit (the countdown counts as no time).
bool raceIsOver(const LanSession& room, float lastProgressAt);

// The map of the race after one on map: the next of the four when rotating.
int nextServerMap(int map, bool rotating);

// ---------------------------------------------------------------------------
// Functions: the event log's lines (without their time)
// ---------------------------------------------------------------------------

// joined: racer 2 "Оля" from 203.0.113.7 / joined: observer 1 "Петя" from …
std::string joinedLine(int number, const std::string& name, const std::string& from);
// left: racer 2 "Оля" (during race 3)
std::string leftLine(int number, const std::string& name, std::uint32_t raceDuring);
// race 3 started: Город, Гонка, 300 characters, 4 racers
std::string raceStartedLine(const LanSession& room);
// race 3 finished: 1. Оля 312 зн/мин, 2. Петя 280 зн/мин; not finished: Вася (left)
std::string raceFinishedLine(const LanSession& room);
// The port mapping's line for a status of the worker, "" while it asks or
// no mapping is wanted; one per outcome, as the lobby has its lines:
//   upnp: reachable from the internet at 203.0.113.1:7779 (UPnP IGD, lease 3600 s; port 7778 was taken)
//   upnp: no router answered (UPnP IGD, NAT-PMP); open TCP port 7778 on the router by hand
//   upnp: the router refused to forward the port (UPnP error 606); open TCP port 7778 on the router by hand
//   upnp: the router's outside address 100.64.0.7 is not public: the provider gives no outside
//         address; host the server on a machine that has one
// A mapping whose renewal failed has "renewing the lease failed: " before
// its reason, and "; tried again in 60 s" after it.
std::string portMappingLogLine(const PortMappingStatus& status);

// ---------------------------------------------------------------------------
// Functions: the server
// ---------------------------------------------------------------------------

// Opens the room with the options: settings, text, name, port; logs the
// start. False with the reason in error when the room cannot open (the port
// is taken, the text file is unusable, no memory for the password's key).
bool startServer(const ServerOptions& options, std::string& error);

// One frame of dt seconds: the room, the lead-in, the race's end, the
// results pause, the LAN announcement, the port mapping's news (polled,
// never waited for), and the clock kept small. Returns the
// events the room handled (hostRoomFrame).
int serverFrame(float dt);

// Ends the room: every member's connection closed gracefully (each sees the
// room closed), the port mapping removed; returns within about a second.
void stopServer(const char* why);
