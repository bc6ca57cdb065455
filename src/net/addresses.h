// The machine's own IPv4 addresses for the host's lobby: discovery, the
// order that puts a home-network address first, and the texts of the
// lobby's address block.
#pragma once

#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

struct LocalAddresses {
    std::vector<std::string> list; // dotted IPv4, "192.168." first, no 127.x, no repeats
    float lastRefresh = -100.0f;   // appClock of the last discovery run
};

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------

constexpr float addressRefreshSeconds = 5.0f; // rediscover this often while the lobby shows

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern LocalAddresses localAddresses;

// The port the lobby shows after the address: the listening port. The
// screen check, which opens no socket, puts a fixed one here.
extern int (*shownHostPort)();

// ---------------------------------------------------------------------------
// Functions
// ---------------------------------------------------------------------------

// One discovery run; never fails, may return an empty list.
std::vector<std::string> listLocalAddresses();

// Drops 127.x and repeated entries, then moves every "192.168." address in
// front of the others; both groups keep the given order.
std::vector<std::string> orderLocalAddresses(const std::vector<std::string>& discovered);

// Rebuilds localAddresses.list when more than 5 s of clock have passed since
// the last run; returns whether it did.
bool refreshLocalAddresses(float clock);

// "a.b.c.d:port" for the first address, or "Адрес не найден"; this is also
// what the copy button puts on the clipboard.
std::string primaryAddressText(const std::vector<std::string>& list, int port);

// "Другие IP: " and the second and later addresses joined by ", "; empty
// when there is at most one address.
std::string otherAddressesLine(const std::vector<std::string>& list);

// Shortens line one byte at a time, ending it in "...", while measure says it
// is wider than maxWidth and it is at least 4 bytes long.
std::string fitAddressLine(const std::string& line, float maxWidth,
                           float (*measure)(const std::string& text));
