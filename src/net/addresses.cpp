// Local address discovery and the texts of the lobby's address block.
#include "net/addresses.h"

#include <algorithm>

#include "net/platform.h"
#include "net/sockets.h"

// Discovered IPv4 texts are filtered, ordered and kept in localAddresses, which is rebuilt only
// when refreshLocalAddresses finds it old enough. The text functions work on the list they are
// given and rely on its order: the front entry is the primary address, the rest go on the second
// line.
LocalAddresses localAddresses;
int (*shownHostPort)() = hostPort;

static bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

std::vector<std::string> orderLocalAddresses(const std::vector<std::string>& discovered) {
    std::vector<std::string> list;
    for (const std::string& address : discovered) {
        if (startsWith(address, "127.")) continue;
        if (std::find(list.begin(), list.end(), address) != list.end()) continue;
        list.push_back(address);
    }
    std::stable_sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
        return startsWith(a, "192.168.") && !startsWith(b, "192.168.");
    });
    return list;
}

std::vector<std::string> listLocalAddresses() {
    if (!ensureWinsock()) return {};
    return orderLocalAddresses(discoverIpv4Addresses());
}

bool refreshLocalAddresses(float clock) {
    // With lastRefresh starting at -100, a first call at clock 0 already sees 100 seconds and
    // runs.
    if (clock - localAddresses.lastRefresh <= addressRefreshSeconds) return false;
    localAddresses.list = listLocalAddresses();
    localAddresses.lastRefresh = clock;
    return true;
}

std::string primaryAddressText(const std::vector<std::string>& list, int port) {
    if (list.empty()) return "Адрес не найден";
    return list.front() + ":" + std::to_string(port);
}

std::string otherAddressesLine(const std::vector<std::string>& list) {
    if (list.size() < 2) return {};
    std::string line = "Другие IP: ";
    for (std::size_t i = 1; i < list.size(); i++) {
        if (i > 1) line += ", ";
        line += list[i];
    }
    return line;
}

std::string fitAddressLine(const std::string& line, float maxWidth,
                           float (*measure)(const std::string& text)) {
    std::string fitted = line;
    // Four bytes go and three dots come, so each pass is one byte shorter: "abcd..." becomes
    // "abc...".
    while (measure(fitted) > maxWidth && fitted.size() >= 4)
        fitted = fitted.substr(0, fitted.size() - 4) + "...";
    return fitted;
}
