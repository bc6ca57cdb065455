// Local address discovery: filtering and order, the lobby's address texts
// and the refresh timing. Nothing here sends traffic to any address.
#include <gtest/gtest.h>

#if defined(_WIN32)
#ifndef _WIN32_WINNT
// Has to stand before the Winsock headers: ws2tcpip.h declares inet_pton, used further down, only
// for targets from Windows Vista on. 0x0601 is Windows 7.
#define _WIN32_WINNT 0x0601
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <algorithm>
#include <set>

#include "net/addresses.h"
#include "net/sockets.h"

namespace {

using List = std::vector<std::string>;

// The rows pin four rules at once: 127.* is dropped, repeats keep their first place, addresses
// starting with "192.168." move to the front, and both groups otherwise stay in the order of
// discovery.
TEST(OrderLocalAddresses, Cases) {
    struct Case {
        const char* name;
        List discovered;
        List expected;
    };
    const Case cases[] = {
        {"home network first", {"10.0.0.5", "192.168.0.7"}, {"192.168.0.7", "10.0.0.5"}},
        {"loopback only", {"127.0.0.1", "127.0.1.1"}, {}},
        {"two home addresses keep their order",
         {"192.168.5.2", "10.1.1.1", "192.168.0.9"},
         {"192.168.5.2", "192.168.0.9", "10.1.1.1"}},
        {"repeats listed once",
         {"10.0.0.5", "192.168.0.7", "10.0.0.5", "192.168.0.7"},
         {"192.168.0.7", "10.0.0.5"}},
        {"other private ranges are not preferred",
         {"203.0.113.4", "172.16.0.2", "10.0.0.1"},
         {"203.0.113.4", "172.16.0.2", "10.0.0.1"}},
        {"only the exact prefix counts",
         {"192.169.0.1", "1192.168.0.1", "192.168.1.1"},
         {"192.168.1.1", "192.169.0.1", "1192.168.0.1"}},
        {"loopback among others", {"127.0.0.1", "10.0.0.2"}, {"10.0.0.2"}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(orderLocalAddresses(c.discovered), c.expected);
    }
}

TEST(AddressTexts, PrimaryAndOtherLines) {
    List two = {"192.168.0.7", "10.0.0.5"};
    EXPECT_EQ(primaryAddressText(two, lanPort), "192.168.0.7:7778");
    EXPECT_EQ(otherAddressesLine(two), "Другие IP: 10.0.0.5");
    EXPECT_EQ(otherAddressesLine({"192.168.0.7", "10.0.0.5", "172.16.0.1"}),
              "Другие IP: 10.0.0.5, 172.16.0.1");
    EXPECT_EQ(otherAddressesLine({"192.168.0.7"}), "");
    EXPECT_EQ(primaryAddressText({}, lanPort), "Адрес не найден");
    EXPECT_EQ(otherAddressesLine({}), "");
}

float tenPixelsPerByte(const std::string& text) {
    return 10.0f * (float)text.size();
}

// The line is 17 bytes of heading, twelve addresses of 10 bytes and eleven separators of 2: 159
// bytes, or 1590 pixels by the fake measure, so all three widths force a cut. At 255 pixels 25
// bytes fit, which leaves 22 bytes of the line and the three dots.
TEST(AddressTexts, LongLineIsCutToTheWidthAndEndsInDots) {
    List many = {"192.168.0.2"};
    for (int i = 0; i < 12; i++) many.push_back("10.0.0." + std::to_string(100 + i));
    std::string line = otherAddressesLine(many);
    for (float width : {400.0f, 255.0f, 80.0f}) {
        SCOPED_TRACE(width);
        std::string fitted = fitAddressLine(line, width, tenPixelsPerByte);
        EXPECT_LE(tenPixelsPerByte(fitted), width);
        EXPECT_GT(tenPixelsPerByte(fitted) + 10.0f, width); // one byte shorter per step, no more
        EXPECT_EQ(fitted.substr(fitted.size() - 3), "...");
        std::string kept = fitted.substr(0, fitted.size() - 3);
        // What stands before the dots must be an untouched beginning of the line.
        EXPECT_EQ(line.compare(0, kept.size(), kept), 0);
    }
    EXPECT_EQ(fitAddressLine(line, 10000.0f, tenPixelsPerByte), line);
    EXPECT_EQ(fitAddressLine("abc", 0.0f, tenPixelsPerByte), "abc"); // under 4 bytes it stays
}

// The addresses differ from machine to machine, so the rules are checked instead of values. An
// empty list passes.
TEST(ListLocalAddresses, ThisMachinesListKeepsTheRules) {
    List list = listLocalAddresses();
    std::set<std::string> seen;
    bool otherSeen = false;
    for (const std::string& address : list) {
        SCOPED_TRACE(address);
        in_addr parsed;
        EXPECT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1);
        EXPECT_NE(address.rfind("127.", 0), 0u);
        // insert reports false in second when the address was already in the set.
        EXPECT_TRUE(seen.insert(address).second);
        bool home = address.rfind("192.168.", 0) == 0;
        // Fails as soon as a 192.168.* address follows one of another kind.
        EXPECT_FALSE(home && otherSeen);
        otherSeen = otherSeen || !home;
    }
}

TEST(RefreshLocalAddresses, FirstFrameAndThenEveryFiveSeconds) {
    // The state is global, so it is reset to make the call below the first one.
    localAddresses = LocalAddresses{};
    EXPECT_TRUE(refreshLocalAddresses(0.0f));
    EXPECT_EQ(localAddresses.lastRefresh, 0.0f);
    // Compares with a second query of the machine, so its interfaces must not change between the
    // two.
    EXPECT_EQ(localAddresses.list, listLocalAddresses());
    // Exactly five seconds is not enough, the age has to exceed it. 5.25 is exact in binary, so
    // the time stored can be compared for equality.
    EXPECT_FALSE(refreshLocalAddresses(5.0f));
    EXPECT_TRUE(refreshLocalAddresses(5.25f));
    EXPECT_EQ(localAddresses.lastRefresh, 5.25f);
}

} // namespace
