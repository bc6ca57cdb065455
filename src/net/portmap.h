// Port mapping for a room hosted at home: the router is asked to forward the
// room's TCP port from its outside address, through UPnP IGD (miniupnpc) or,
// when no IGD answers, NAT-PMP (libnatpmp). The lease is renewed while the
// room is open and removed when it closes. Both libraries block on the
// network, so one worker thread does all the asking and hands back a status
// record that the frame polls; only stopPortMapping waits, and it is
// bounded. Plain C++ without a window, so a console program can use it too.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

enum PortMapState {
    PortMapOff = 0,         // no mapping wanted
    PortMapAsking = 1,      // the worker is talking to the router
    PortMapMapped = 2,      // externalAddress:externalPort reaches the room
    PortMapNoRouter = 3,    // neither an IGD nor a NAT-PMP gateway answered
    PortMapRefused = 4,     // the router said no, or every port up to +9 was taken
    PortMapNoPublicAddr = 5 // the router's outside address is private, carrier-grade or unknown
};

enum PortMapMethod { PortMapNoMethod = 0, PortMapUpnp = 1, PortMapNatpmp = 2 };

// What the worker last found out; a copy is handed to whoever asks.
struct PortMappingStatus {
    int state = PortMapOff;       // PortMapState
    int method = PortMapNoMethod; // PortMapMethod of the router that answered
    int roomPort = 0;             // the room's TCP port on this machine
    int externalPort = 0;         // outside port of the mapping, 0 while there is none
    std::string externalAddress;  // dotted IPv4 the router reported, "" when unknown
    int leaseSeconds = 0;         // lease the router granted, 0 for a permanent one
    int errorCode = 0;            // the last refusal: UPnP error code or libnatpmp status, 0 for none
    int renewals = 0;             // leases renewed since the mapping was made
    bool holding = false;         // a mapping of ours is on the router (removal still to come)
};

// How the worker asks. The defaults are the game's; tests point it at
// stand-ins on loopback and give it a clock of their own.
struct PortMapConfig {
    int discoveryMilliseconds = 2000; // SSDP search time for an IGD
    int natpmpMilliseconds = 3000;    // wait for a NAT-PMP answer, per request
    int leaseSeconds = 3600;          // lease asked for
    int renewSeconds = 1800;          // the lease is renewed this long after it was granted
    std::string igdRootUrl;           // when set: this root description, and no SSDP search
    std::uint32_t natpmpGateway = 0;  // network byte order; 0: the default route's gateway
    bool useUpnp = true;              // ask an IGD first
    bool useNatpmp = true;            // then a NAT-PMP gateway
    double (*clock)() = nullptr;      // seconds for renewals; null: the monotonic clock
};

// The pure decision after an AddPortMapping reply.
enum UpnpAddAction {
    UpnpAddDone = 0,      // mapped
    UpnpAddNextPort = 1,  // taken by another mapping: try the next external port
    UpnpAddPermanent = 2, // the router takes only permanent leases: ask again with lease 0
    UpnpAddRefused = 3    // give up
};

// One of the lobby's lines for the mapping, and what its copy button copies.
struct PortMapLine {
    std::string text;     // "" when nothing is shown (no mapping wanted)
    std::string copyText; // "<address>:<port>" when mapped, else ""
    bool failed = false;  // a failure line (drawn in the warning colour)
};

// The worker and what it shares with the frame.
struct PortMapShared {
    std::mutex lock;                 // guards everything below
    std::condition_variable wake;    // the worker waits on it for requests
    std::condition_variable changed; // stopPortMapping waits on it for the worker's end
    int wantedPort = 0;              // the room's port, 0 for no mapping
    std::uint64_t generation = 0;    // counts requests; a new one replaces the old
    PortMapConfig config;            // of the latest request
    bool quit = false;               // the worker ends once no mapping is held
    bool finished = false;           // the worker has ended
    PortMappingStatus status;        // the latest result
};

struct PortMapping {
    std::shared_ptr<PortMapShared> shared; // null while no worker runs; the worker holds it too
    std::thread worker;                    // the one worker thread
};

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------

constexpr int portMapExtraPorts = 9;                 // external ports tried above the room's
constexpr int upnpConflictInMappingEntry = 718;      // UPnP error: port mapped to another client
constexpr int upnpOnlyPermanentLeases = 725;         // UPnP error: leases must be 0
constexpr const char* portMapDescription = "Rydval"; // the mapping's name on the router
constexpr int portMapStopMilliseconds = 2000;        // the removal at exit waits this long at most
constexpr int portMapRetrySeconds = 60;              // a failed renewal is tried again after this

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern PortMapping portMapping;

// The status the lobby shows: the worker's (portMappingStatus). The screen
// check, which runs no worker, puts fixed ones here.
extern PortMappingStatus (*shownPortMapping)();

// ---------------------------------------------------------------------------
// Functions: decisions (pure)
// ---------------------------------------------------------------------------

// True for a dotted IPv4 address that can be reached from the internet: not
// 0.0.0.0/8, 10/8, 100.64.0.0/10 (carrier-grade NAT), 127/8, 169.254/16,
// 172.16/12, 192.168/16, multicast or 240/4, and well formed. The
// documentation ranges count as public: they stand for public addresses in
// tests.
bool isPublicIpv4(const std::string& dotted);

// What to do after AddPortMapping answered code (0 for success) for
// externalPort, the room being on roomPort; permanent tells whether the
// request already asked for a permanent lease.
UpnpAddAction judgeUpnpAddReply(int code, int externalPort, int roomPort, bool permanent);

// The state a router's outside address leads to: PortMapMapped (go on and
// map) for a public one, PortMapNoPublicAddr otherwise ("" included).
PortMapState judgeExternalAddress(const std::string& dotted);

// The lobby's line for a status:
//   asking:        "Открываем порт на роутере…"
//   mapped:        "В интернете: 198.51.100.1:7778", copying "198.51.100.1:7778"
//   no router:     "Роутер не ответил: откройте порт 7778 вручную"
//   refused:       "Роутер отказал в пробросе порта: откройте порт 7778 вручную"
//   no public one: "Провайдер не даёт внешний адрес: нужен сервер комнат"
// and no line while no mapping is wanted.
PortMapLine portMappingLine(const PortMappingStatus& status);

// ---------------------------------------------------------------------------
// Functions: the worker (never block the caller, but stopPortMapping)
// ---------------------------------------------------------------------------

// Asks for the room's port to be forwarded; replaces any earlier request
// (its mapping is removed first). Starts the worker when none runs.
void startPortMapping(int port, const PortMapConfig& config = PortMapConfig{});

// The room closed: the worker removes the mapping in the background, and
// the status is PortMapOff at once.
void endPortMapping();

// A copy of the worker's latest status (PortMapOff when no worker runs).
PortMappingStatus portMappingStatus();

// Removes the mapping and ends the worker, waiting at most timeoutMs for
// both; true when it ended in time. A worker still talking to a router that
// does not answer is left to end with the program.
bool stopPortMapping(int timeoutMs = portMapStopMilliseconds);
