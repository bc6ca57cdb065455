// Port mapping: the pure decisions as tables, and the worker talking for
// real (miniupnpc, libnatpmp) to stand-in routers on loopback: an IGD
// answering HTTP/SOAP and a NAT-PMP gateway answering UDP, each keeping
// what it was asked. Renewals run on a fake clock.
#include "portmap_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/portmap.h"

using namespace netsupport;
using namespace portmapsupport;

namespace {

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

std::atomic<double> fakeSeconds{1000.0};
// Handed to the mapping code as config.clock. The value is atomic because the test moves it while
// the worker is reading it.
double fakeSecondsClock() {
    return fakeSeconds.load();
}

// Polls until done() or wallMs of real time have passed.
bool eventually(const std::function<bool()>& done, int wallMs = 8000) {
    // The deadline runs on real time, since the fake clock stands still unless a test moves it.
    // done() is checked before the deadline, so it runs at least once even with wallMs 0.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wallMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Any state but PortMapAsking counts, failures and PortMapOff included, so callers still check
// which state was reached. It is meant to be polled after startPortMapping(), and would pass too
// early if the state were still PortMapOff then.
bool settled() {
    int state = portMappingStatus().state;
    return state != PortMapAsking;
}

// ---------------------------------------------------------------------------
// Stand-in routers (the IGD is in portmap_support.h)
// ---------------------------------------------------------------------------

// One request the NAT-PMP stand-in received.
struct NatpmpCall {
    int opcode = 0;                  // 0 public address, 1 UDP, 2 TCP
    // This and the next two fields stay 0 for a public address request, because serve() fills them
    // only from a 12-byte mapping request.
    int privatePort = 0;             // mapping requests
    int publicPort = 0;              // suggested outside port
    unsigned lifetime = 0;           // seconds asked for
    std::vector<std::uint8_t> bytes; // the datagram as it came
    int fromPort = 0;                // the client's UDP port
};

// The request bytes libnatpmp sends: the public address, and a TCP mapping.
std::vector<std::uint8_t> natpmpAddressRequest() {
    // Version 0, then opcode 0. serve() answers opcode 0 only when the datagram is exactly these
    // two bytes long.
    return {0, 0};
}
// Version 0, opcode 2 (TCP), two reserved zero bytes, then the numbers with the high byte first.
// Port 7778 is 0x1E62 and goes out as 30, 98; a lifetime of 3600 is 0x0E10 and goes out as 0, 0,
// 14, 16.
std::vector<std::uint8_t> natpmpTcpRequest(int privatePort, int publicPort, unsigned lifetime) {
    return {0,
            2,
            0,
            0,
            (std::uint8_t)(privatePort >> 8),
            (std::uint8_t)privatePort,
            (std::uint8_t)(publicPort >> 8),
            (std::uint8_t)publicPort,
            (std::uint8_t)(lifetime >> 24),
            (std::uint8_t)(lifetime >> 16),
            (std::uint8_t)(lifetime >> 8),
            (std::uint8_t)lifetime};
}

// A NAT-PMP gateway on port 5351 of a loopback address. The port is fixed
// (libnatpmp knows no other), so tests running side by side take turns: on
// Linux each takes the first free one of a few addresses of 127.0.0.0/8.
// NOTE: wine binds any loopback address but 127.0.0.1 to the wildcard, and
// answers would come from 127.0.0.1, which libnatpmp drops as not the
// gateway's; the Windows build waits for 127.0.0.1's port instead.
struct NatpmpStandIn {
    std::uint8_t address[4] = {203, 0, 113, 7}; // the public address it reports
    int addressResult = 0;                      // result code of the public address answer
    int mappingResult = 0;                      // result code of mapping answers
    // Used only when the request has a nonzero lifetime, as is grantedLifetime; a removal gets its
    // own values echoed back.
    int grantedPort = 0;                        // outside port granted, 0: the one asked for
    int grantedLifetime = -1;                   // lifetime granted, -1: the one asked for
    bool silent = false;                        // never answers

    // -1 means no socket is open; the destructor closes anything else.
    int fd = -1;
    sockaddr_in bound{};
    std::atomic<bool> stopping{false};
    // Guards calls, which the serving thread appends to and the test reads. The answer settings
    // above are read without it, so they have to be set before start() creates the thread.
    std::mutex lock;
    std::vector<NatpmpCall> calls;
    std::thread worker;

    // host is in host byte order, as INADDR_LOOPBACK is. A failed bind is how a gateway address
    // already in use is noticed, so the caller can move on or wait.
    bool bindTo(std::uint32_t host) {
        fd = (int)socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (fd < 0) return false;
        bound = loopback(5351);
        bound.sin_addr.s_addr = htonl(host);
        if (bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) == 0) return true;
        // The socket is closed and fd put back to -1, so that the next attempt starts afresh and
        // the destructor does not close the same descriptor again.
        closeRaw(fd);
        fd = -1;
        return false;
    }

    bool start() {
        startSocketLibrary();
        bool ok = false;
#if defined(_WIN32)
        // Up to 300 tries 100 ms apart: about 30 seconds for another test to give the port back.
        for (int attempt = 0; attempt < 300 && !ok; attempt++) {
            ok = bindTo(INADDR_LOOPBACK);
            if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
#else
        for (std::uint32_t last = 1; last <= 30 && !ok; last++)
            ok = bindTo((127u << 24) | (53u << 16) | (52u << 8) | last);
        if (!ok) ok = bindTo(INADDR_LOOPBACK);
#endif
        // The thread starts only once fd is bound, since serve() uses it right away. After a
        // failed start there is no thread, which the destructor's joinable() check allows for.
        if (ok) worker = std::thread([this] { serve(); });
        return ok;
    }

    // Already in network byte order, as it sits in the socket address. It is meaningful only after
    // start() succeeded; before that it is 0.
    std::uint32_t gateway() const {
        return bound.sin_addr.s_addr;
    }

    // The requests of one opcode. libnatpmp sends a request again when the
    // answer is slow (250 ms, then doubling), so a loaded machine may see it
    // more than once: such a resend, the same bytes again from the same
    // client socket right after the first, counts once here.
    std::vector<NatpmpCall> callsOf(int opcode) {
        // The lock is held for the whole walk because previous points into calls, and an append by
        // serve() could move the elements. The result is a copy, so the caller can read it without
        // the lock.
        std::lock_guard<std::mutex> guard(lock);
        std::vector<NatpmpCall> found;
        const NatpmpCall* previous = nullptr;
        for (const NatpmpCall& c : calls) {
            // Compared with the datagram just before, whatever its opcode. Three equal datagrams
            // in a row count once, as previous moves on each time; the same bytes from another
            // client port count as a new request.
            bool resend = previous && previous->bytes == c.bytes && previous->fromPort == c.fromPort;
            if (c.opcode == opcode && !resend) found.push_back(c);
            previous = &c;
        }
        return found;
    }
    // Every datagram of one opcode, resends included.
    std::size_t datagramsOf(int opcode) {
        std::lock_guard<std::mutex> guard(lock);
        std::size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const NatpmpCall& c : calls) n += c.opcode == opcode;
        return n;
    }

    // Runs on the worker thread, taking one datagram at a time: decode it, record it, then answer.
    // The wait is cut into 50 ms pieces so that a set stopping flag is noticed soon even when
    // nothing arrives.
    void serve() {
        // Stands in for the gateway's seconds since start, and grows with each accepted datagram.
        // It must not fall, because in NAT-PMP a clock running backwards tells the client that the
        // gateway restarted and lost its mappings.
        std::uint32_t epoch = 100;
        while (!stopping) {
            if (!readableWithin(fd, 50)) continue;
            std::uint8_t in[64];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            long got = recvfrom(fd, reinterpret_cast<char*>(in), (int)sizeof in, 0,
                                reinterpret_cast<sockaddr*>(&from), &length);
            // Drops receive errors (-1), datagrams too short to hold a version and an opcode, and
            // versions other than 0.
            if (got < 2 || in[0] != 0) continue;
            NatpmpCall call;
            call.opcode = in[1];
            call.bytes.assign(in, in + got);
            call.fromPort = ntohs(from.sin_port);
            std::vector<std::uint8_t> out;
            epoch++;
            // NAT-PMP numbers travel with the high byte first; put32 below keeps to that by
            // sending the upper half before the lower.
            auto put16 = [&](unsigned v) {
                out.push_back((std::uint8_t)(v >> 8));
                out.push_back((std::uint8_t)v);
            };
            auto put32 = [&](unsigned v) {
                put16(v >> 16);
                put16(v & 0xFFFF);
            };
            // The answer is 12 bytes: version, opcode 128, result code, epoch, address. The
            // address is sent even with a nonzero result code, so a test picks both independently.
            if (call.opcode == 0 && got == 2) {
                out = {0, 128};
                put16((unsigned)addressResult);
                put32(epoch);
                out.insert(out.end(), address, address + 4);
            } else if ((call.opcode == 1 || call.opcode == 2) && got == 12) {
                call.privatePort = (in[4] << 8) | in[5];
                call.publicPort = (in[6] << 8) | in[7];
                // The bytes are widened to unsigned before shifting, since a top byte of 128 or
                // more shifted by 24 would not fit a signed int.
                call.lifetime =
                    ((unsigned)in[8] << 24) | ((unsigned)in[9] << 16) | ((unsigned)in[10] << 8) | in[11];
                // An answer carries the request's opcode plus 128, so 130 for TCP. The whole
                // answer is 16 bytes.
                out = {0, (std::uint8_t)(128 + call.opcode)};
                put16((unsigned)mappingResult);
                put32(epoch);
                put16((unsigned)call.privatePort);
                // With grantedPort 40000, a request for 7778 with lifetime 3600 is answered with
                // 40000, while a removal (port 0, lifetime 0) gets 0 back. The lifetime on the
                // next line follows the same rule, so a removal is confirmed with 0 even when
                // grantedLifetime is set.
                put16((unsigned)(grantedPort && call.lifetime ? grantedPort : call.publicPort));
                put32(grantedLifetime >= 0 && call.lifetime ? (unsigned)grantedLifetime : call.lifetime);
            } else {
                // Unknown opcodes and wrong lengths are neither recorded nor answered.
                continue;
            }
            {
                // Recorded before the answer goes out, so once a test sees the outcome of an
                // answer, the request behind it is already in calls. The lock is released before
                // sending.
                std::lock_guard<std::mutex> guard(lock);
                calls.push_back(call);
            }
            // A silent gateway still records what it was asked, which lets a test count the
            // resends.
            if (silent) continue;
            // Sent from the bound socket, so the answer comes from the very address the client
            // asked.
            sendto(fd, reinterpret_cast<const char*>(out.data()), (int)out.size(), 0,
                   reinterpret_cast<const sockaddr*>(&from), sizeof from);
        }
    }

    // The order matters: the thread is told to stop and joined before fd is closed, because
    // serve() may still be waiting on it.
    ~NatpmpStandIn() {
        stopping = true;
        if (worker.joinable()) worker.join();
        if (fd >= 0) closeRaw(fd);
    }
};

// Every worker test starts from no worker and leaves none behind.
class PortMapWorkerTest : public ::testing::Test {
  protected:
    // The clock is shared by all tests of the process and some leave it far ahead; the renewal
    // tests count from 1000.
    void SetUp() override { fakeSeconds = 1000.0; }
    void TearDown() override { stopPortMapping(5000); }

    // The IGD must be started first, because its root URL contains the port chosen by start().
    // NAT-PMP is switched off so that the outcome comes from the IGD alone.
    PortMapConfig upnpConfig(const IgdStandIn& igd) {
        PortMapConfig config;
        config.igdRootUrl = igd.rootUrl();
        config.useNatpmp = false;
        config.clock = fakeSecondsClock;
        return config;
    }
    // The IGD URL points at a port where nothing listens, so UPnP finds no router and the outcome
    // comes from NAT-PMP. The gateway must be started first, or its address is still 0.
    PortMapConfig natpmpConfig(const NatpmpStandIn& gateway) {
        PortMapConfig config;
        config.igdRootUrl = absentIgdUrl();
        config.natpmpGateway = gateway.gateway();
        config.natpmpMilliseconds = 1500;
        config.clock = fakeSecondsClock;
        return config;
    }
};

// ---------------------------------------------------------------------------
// Decisions
// ---------------------------------------------------------------------------

TEST(PortMapDecisionTest, PublicAddressesAreThoseTheInternetCanReach) {
    struct Case {
        const char* address;
        bool isPublic;
    };
    const Case cases[] = {
        {"198.51.100.1", true},     {"203.0.113.250", true},    {"192.0.2.1", true},
        {"8.8.8.8", true},          {"100.63.255.255", true},   {"100.128.0.0", true},
        {"172.15.255.255", true},   {"172.32.0.1", true},       {"223.255.255.255", true},
        {"100.64.0.0", false},      {"100.127.255.255", false}, {"100.100.1.2", false},
        {"10.0.0.1", false},        {"172.16.0.1", false},      {"172.31.255.254", false},
        {"192.168.1.1", false},     {"169.254.10.20", false},   {"127.0.0.1", false},
        {"0.0.0.0", false},         {"0.1.2.3", false},         {"224.0.0.1", false},
        {"239.255.255.250", false}, {"255.255.255.255", false}, {"", false},
        {"198.51.100", false},      {"198.51.100.1.5", false},  {"198.51.100.256", false},
        {"198.51.100.01x", false},  {"1.2.3.0004", false},      {" 8.8.8.8", false},
        {"8..8.8", false},          {"8.8.8.8.", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isPublicIpv4(c.address), c.isPublic) << c.address;
        // A malformed or empty address gets the same verdict as a private one.
        EXPECT_EQ(judgeExternalAddress(c.address), c.isPublic ? PortMapMapped : PortMapNoPublicAddr)
            << c.address;
    }
}

TEST(PortMapDecisionTest, AddPortMappingRepliesLeadToTheNextStep) {
    struct Case {
        const char* name;
        int code;
        int externalPort;
        bool permanent;
        UpnpAddAction action;
    };
    // The search starts at 7778 and covers ten ports, so 718 at 7786 leads on to 7787, and 718 at
    // 7787 ends it. 725 leads to a permanent lease only if one was not already asked for;
    // otherwise the two steps would repeat forever.
    const Case cases[] = {
        {"mapped", 0, 7778, false, UpnpAddDone},
        {"mapped on a later port", 0, 7783, false, UpnpAddDone},
        {"taken: the next port", 718, 7778, false, UpnpAddNextPort},
        {"taken at +8: +9 is still tried", 718, 7786, false, UpnpAddNextPort},
        {"taken at +9: no port left", 718, 7787, false, UpnpAddRefused},
        {"only permanent leases", 725, 7778, false, UpnpAddPermanent},
        {"permanent refused too", 725, 7778, true, UpnpAddRefused},
        {"not authorized", 606, 7778, false, UpnpAddRefused},
        {"action failed", 501, 7778, false, UpnpAddRefused},
        {"conflict with other mechanisms", 729, 7778, false, UpnpAddRefused},
        {"no answer (a miniupnpc error)", -3, 7778, false, UpnpAddRefused},
    };
    for (const Case& c : cases)
        EXPECT_EQ(judgeUpnpAddReply(c.code, c.externalPort, 7778, c.permanent), c.action) << c.name;
    // The last port there is ends the search too.
    EXPECT_EQ(judgeUpnpAddReply(718, 65535, 65530, false), UpnpAddRefused);
}

TEST(PortMapDecisionTest, EachStatusHasItsLobbyLine) {
    struct Case {
        int state;
        std::string address;
        int roomPort, externalPort;
        const char* text;
        const char* copy;
        bool failed;
    };
    // Only a mapped port gives text to copy, and it carries the outside port: room port 7778
    // mapped to 7781 is shown as :7781. The advice to open a port by hand names the room port
    // instead. Off and asking are not failures.
    const Case cases[] = {
        {PortMapOff, "", 7778, 0, "", "", false},
        {PortMapAsking, "", 7778, 0, "Открываем порт на роутере…", "", false},
        {PortMapMapped, "198.51.100.1", 7778, 7778, "В интернете: 198.51.100.1:7778", "198.51.100.1:7778",
         false},
        {PortMapMapped, "203.0.113.9", 7778, 7781, "В интернете: 203.0.113.9:7781", "203.0.113.9:7781",
         false},
        {PortMapNoRouter, "", 7778, 0, "Роутер не ответил: откройте порт 7778 вручную", "", true},
        {PortMapNoRouter, "", 7790, 0, "Роутер не ответил: откройте порт 7790 вручную", "", true},
        {PortMapRefused, "", 7778, 0, "Роутер отказал в пробросе порта: откройте порт 7778 вручную", "",
         true},
        {PortMapNoPublicAddr, "100.64.0.7", 7778, 0, "Провайдер не даёт внешний адрес: нужен сервер комнат",
         "", true},
    };
    for (const Case& c : cases) {
        PortMappingStatus s;
        s.state = c.state;
        s.externalAddress = c.address;
        s.roomPort = c.roomPort;
        s.externalPort = c.externalPort;
        PortMapLine line = portMappingLine(s);
        EXPECT_EQ(line.text, c.text) << c.state;
        EXPECT_EQ(line.copyText, c.copy) << c.state;
        EXPECT_EQ(line.failed, c.failed) << c.state;
    }
}

// ---------------------------------------------------------------------------
// The worker against an IGD
// ---------------------------------------------------------------------------

TEST_F(PortMapWorkerTest, UpnpMapsTheRoomPortAndRemovesItWhenTheRoomCloses) {
    IgdStandIn igd;
    ASSERT_TRUE(igd.start());
    startPortMapping(7778, upnpConfig(igd));
    ASSERT_TRUE(eventually(settled));
    PortMappingStatus s = portMappingStatus();
    EXPECT_EQ(s.state, PortMapMapped);
    EXPECT_EQ(s.method, PortMapUpnp);
    EXPECT_EQ(s.externalAddress, "198.51.100.1");
    EXPECT_EQ(s.externalPort, 7778);
    EXPECT_EQ(s.leaseSeconds, 3600);
    EXPECT_TRUE(s.holding);
    EXPECT_EQ(portMappingLine(s).copyText, "198.51.100.1:7778");

    // Exactly one call: the first port was free and the lease accepted, so nothing was retried.
    std::vector<SoapCall> adds = igd.callsOf("AddPortMapping");
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].externalPort, 7778);
    EXPECT_EQ(adds[0].internalPort, 7778);
    EXPECT_EQ(adds[0].internalClient, "127.0.0.1"); // the address the IGD was reached from
    EXPECT_EQ(adds[0].lease, "3600");
    EXPECT_EQ(adds[0].description, "Rydval");
    EXPECT_EQ(adds[0].protocol, "TCP");
    EXPECT_TRUE(igd.callsOf("DeletePortMapping").empty());

    // Does not wait for the router: the state is off at once, while holding stays true until the
    // worker is done with the removal. Waiting for holding to drop makes sure the delete call is
    // on record before it is counted.
    endPortMapping();
    EXPECT_EQ(portMappingStatus().state, PortMapOff); // the lobby line goes at once
    ASSERT_TRUE(eventually([] { return !portMappingStatus().holding; }));
    std::vector<SoapCall> deletes = igd.callsOf("DeletePortMapping");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].externalPort, 7778);
    EXPECT_EQ(deletes[0].protocol, "TCP");
}

TEST_F(PortMapWorkerTest, UpnpOutcomesOfTheRouter) {
    struct Case {
        const char* name;
        std::string address;
        std::set<int> taken;
        int refusal;
        bool permanentOnly;
        int state;
        int externalPort;
        std::vector<int> portsTried;
        std::vector<std::string> leases;
    };
    // The ten ports the search may try, 7778 to 7787.
    std::set<int> all;
    std::vector<int> allPorts;
    for (int p = 7778; p <= 7787; p++) {
        all.insert(p);
        allPorts.push_back(p);
    }
    // portsTried and leases list the AddPortMapping calls in order. With only permanent leases
    // allowed, 7778 is asked for twice, first with 3600 and then with 0. Where the outside address
    // is unusable both lists are empty, because the address is judged before any mapping is asked
    // for.
    const Case cases[] = {
        {"the first three ports taken",
         "198.51.100.1",
         {7778, 7779, 7780},
         0,
         false,
         PortMapMapped,
         7781,
         {7778, 7779, 7780, 7781},
         {"3600", "3600", "3600", "3600"}},
        {"every port up to +9 taken", "198.51.100.1", all, 0, false, PortMapRefused, 0, allPorts,
         std::vector<std::string>(10, "3600")},
        {"not authorized", "198.51.100.1", {}, 606, false, PortMapRefused, 0, {7778}, {"3600"}},
        {"only permanent leases",
         "198.51.100.1",
         {},
         0,
         true,
         PortMapMapped,
         7778,
         {7778, 7778},
         {"3600", "0"}},
        {"a private outside address", "192.168.0.2", {}, 0, false, PortMapNoPublicAddr, 0, {}, {}},
        {"a carrier-grade outside address", "100.64.12.34", {}, 0, false, PortMapNoPublicAddr, 0, {}, {}},
        {"no outside address", "", {}, 0, false, PortMapNoPublicAddr, 0, {}, {}},
    };
    for (const Case& c : cases) {
        // A fresh IGD for each case, so its recorded calls hold nothing from the case before.
        IgdStandIn igd;
        igd.externalAddress = c.address;
        igd.takenPorts = c.taken;
        igd.refusal = c.refusal;
        igd.permanentOnly = c.permanentOnly;
        ASSERT_TRUE(igd.start()) << c.name;
        startPortMapping(7778, upnpConfig(igd));
        ASSERT_TRUE(eventually(settled)) << c.name;
        PortMappingStatus s = portMappingStatus();
        EXPECT_EQ(s.state, c.state) << c.name;
        EXPECT_EQ(s.externalPort, c.externalPort) << c.name;
        if (c.refusal) {
            EXPECT_EQ(s.errorCode, c.refusal) << c.name;
        }
        std::vector<int> tried;
        std::vector<std::string> leases;
        for (const SoapCall& add : igd.callsOf("AddPortMapping")) {
            tried.push_back(add.externalPort);
            leases.push_back(add.lease);
            // Only the outside port moves along the search; the inside port stays the one the room
            // listens on.
            EXPECT_EQ(add.internalPort, 7778) << c.name;
        }
        EXPECT_EQ(tried, c.portsTried) << c.name;
        EXPECT_EQ(leases, c.leases) << c.name;
        if (c.state == PortMapMapped) {
            EXPECT_EQ(portMappingLine(s).text, "В интернете: 198.51.100.1:" + std::to_string(c.externalPort));
        }
        // Has to finish while this IGD is still alive and before the delete calls are counted.
        EXPECT_TRUE(stopPortMapping(5000)) << c.name;
        // Only a mapping that was made is removed, and it is the one made.
        std::vector<SoapCall> deletes = igd.callsOf("DeletePortMapping");
        ASSERT_EQ(deletes.size(), c.state == PortMapMapped ? 1u : 0u) << c.name;
        if (!deletes.empty()) {
            EXPECT_EQ(deletes[0].externalPort, c.externalPort) << c.name;
        }
    }
}

TEST_F(PortMapWorkerTest, UpnpLeaseIsRenewedOnTheClockAndAPermanentOneIsNot) {
    IgdStandIn igd;
    ASSERT_TRUE(igd.start());
    startPortMapping(7778, upnpConfig(igd));
    ASSERT_TRUE(eventually(settled));
    ASSERT_EQ(igd.callsOf("AddPortMapping").size(), 1u);

    // Renewal is due at half the lease, 1800 of 3600 seconds; this is one second short of it.
    fakeSeconds = 1000.0 + 1799;
    std::this_thread::sleep_for(std::chrono::milliseconds(700)); // the worker looks four times a second
    EXPECT_EQ(igd.callsOf("AddPortMapping").size(), 1u) << "renewed before the half hour";

    fakeSeconds = 1000.0 + 1800;
    ASSERT_TRUE(eventually([&] { return igd.callsOf("AddPortMapping").size() == 2; }));
    // A separate wait, because the IGD records the call before it answers and the worker counts
    // the renewal only afterwards.
    ASSERT_TRUE(eventually([] { return portMappingStatus().renewals == 1; }));
    SoapCall renewal = igd.callsOf("AddPortMapping")[1];
    EXPECT_EQ(renewal.externalPort, 7778);
    EXPECT_EQ(renewal.lease, "3600");
    EXPECT_EQ(portMappingStatus().state, PortMapMapped);

    // The first renewal happened at 2800 on the fake clock, so the next is due 1800 seconds later,
    // at 4600.
    fakeSeconds = 1000.0 + 3600;
    ASSERT_TRUE(eventually([&] { return igd.callsOf("AddPortMapping").size() == 3; }));
    ASSERT_TRUE(stopPortMapping(5000));
    // Three add calls were for one and the same mapping, so a single delete removes it.
    EXPECT_EQ(igd.callsOf("DeletePortMapping").size(), 1u);

    IgdStandIn permanent;
    permanent.permanentOnly = true;
    ASSERT_TRUE(permanent.start());
    startPortMapping(7778, upnpConfig(permanent));
    ASSERT_TRUE(eventually(settled));
    ASSERT_EQ(permanent.callsOf("AddPortMapping").size(), 2u); // 3600 refused, then 0
    // The clock stood at 4600 when the permanent mapping was made; this jump is far past any half
    // lease, yet no third add may follow.
    fakeSeconds = 1000.0 + 100000;
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(permanent.callsOf("AddPortMapping").size(), 2u);
    EXPECT_EQ(portMappingStatus().leaseSeconds, 0);
}

TEST_F(PortMapWorkerTest, ANewRequestReplacesTheOldMapping) {
    IgdStandIn igd;
    ASSERT_TRUE(igd.start());
    startPortMapping(7778, upnpConfig(igd));
    ASSERT_TRUE(eventually(settled));
    // Started with no stop in between, so replacing the first mapping is left to the worker.
    startPortMapping(7790, upnpConfig(igd));
    // settled() alone would not tell the two mappings apart, so the room port is checked too. The
    // delete of 7778 is counted right after this wait, so the old mapping has to be removed before
    // the new one is reported.
    ASSERT_TRUE(eventually([] {
        PortMappingStatus s = portMappingStatus();
        return s.state == PortMapMapped && s.roomPort == 7790;
    }));
    std::vector<SoapCall> deletes = igd.callsOf("DeletePortMapping");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].externalPort, 7778);
    EXPECT_EQ(portMappingStatus().externalPort, 7790);
}

TEST_F(PortMapWorkerTest, StopWaitsOnlySoLongForARouterThatDoesNotAnswer) {
    IgdStandIn igd;
    igd.replyDelayMs = 2500; // every SOAP answer comes late
    ASSERT_TRUE(igd.start());
    startPortMapping(7778, upnpConfig(igd));
    // The IGD records a call before it sleeps, so from here on the worker is stuck waiting for a
    // late reply.
    ASSERT_TRUE(eventually([&] { return !igd.callsOf("GetExternalIPAddress").empty(); }));
    auto before = std::chrono::steady_clock::now();
    // False says that the worker had not finished within the 300 ms.
    EXPECT_FALSE(stopPortMapping(300));
    auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
    // The limit lies below the 2500 ms reply delay, so passing shows that the stop did not sit out
    // the reply; the rest is slack for a slow machine.
    EXPECT_LT(waited.count(), 2000);
    EXPECT_EQ(portMappingStatus().state, PortMapOff);
    // The abandoned worker finishes on its own once the router answers (the
    // stand-in outlives it: its destructor waits for the answers it owes).
}

// ---------------------------------------------------------------------------
// The worker against a NAT-PMP gateway
// ---------------------------------------------------------------------------

TEST_F(PortMapWorkerTest, WithoutAnIgdNatpmpMapsAndUnmaps) {
    NatpmpStandIn gateway;
    // Differs from the requested 7778, so the port in the status can only have come from the
    // answer.
    gateway.grantedPort = 40000;
    ASSERT_TRUE(gateway.start());
    startPortMapping(7778, natpmpConfig(gateway));
    ASSERT_TRUE(eventually(settled));
    PortMappingStatus s = portMappingStatus();
    EXPECT_EQ(s.state, PortMapMapped);
    EXPECT_EQ(s.method, PortMapNatpmp);
    EXPECT_EQ(s.externalAddress, "203.0.113.7");
    EXPECT_EQ(s.externalPort, 40000); // the gateway's choice is what the lobby shows
    EXPECT_EQ(s.leaseSeconds, 3600);
    EXPECT_EQ(portMappingLine(s).text, "В интернете: 203.0.113.7:40000");
    std::vector<NatpmpCall> asks = gateway.callsOf(0);
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].bytes, natpmpAddressRequest());
    std::vector<NatpmpCall> maps = gateway.callsOf(2);
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].bytes, natpmpTcpRequest(7778, 7778, 3600));

    ASSERT_TRUE(stopPortMapping(5000));
    maps = gateway.callsOf(2);
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[1].bytes, natpmpTcpRequest(7778, 0, 0)); // lifetime 0 removes it
    // The removal did not ask for the public address again.
    EXPECT_EQ(gateway.callsOf(0).size(), 1u);
}

TEST_F(PortMapWorkerTest, NatpmpRenewsWithinHalfOfTheGrantedLifetime) {
    NatpmpStandIn gateway;
    // Shorter than the 3600 asked for, so the renewal has to follow the granted lease: due after
    // 600 seconds, not 1800.
    gateway.grantedLifetime = 1200;
    ASSERT_TRUE(gateway.start());
    startPortMapping(7778, natpmpConfig(gateway));
    ASSERT_TRUE(eventually(settled));
    EXPECT_EQ(portMappingStatus().leaseSeconds, 1200);
    ASSERT_EQ(gateway.callsOf(2).size(), 1u);
    fakeSeconds = 1000.0 + 599;
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(gateway.callsOf(2).size(), 1u);
    fakeSeconds = 1000.0 + 600;
    ASSERT_TRUE(eventually([&] { return gateway.callsOf(2).size() == 2; }));
    NatpmpCall renewal = gateway.callsOf(2)[1];
    EXPECT_EQ(renewal.bytes, natpmpTcpRequest(7778, 7778, 3600)); // the port it holds, the full lease
    ASSERT_TRUE(eventually([] { return portMappingStatus().renewals == 1; }));
    // Removed while this gateway still listens: a removal sent after it
    // closed would reach the gateway of a test running beside this one.
    ASSERT_TRUE(stopPortMapping(5000));
    // The mapping, its renewal and the removal.
    ASSERT_EQ(gateway.callsOf(2).size(), 3u);
    EXPECT_EQ(gateway.callsOf(2)[2].bytes, natpmpTcpRequest(7778, 0, 0));
}

TEST_F(PortMapWorkerTest, NatpmpOutcomesOfTheGateway) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> address;
        int addressResult, mappingResult;
        int state;
        std::size_t mappingRequests;
    };
    // An unusable address ends the attempt before any mapping request, hence 0; a refused mapping
    // is asked for once and not retried.
    const Case cases[] = {
        {"a carrier-grade public address", {100, 64, 0, 7}, 0, 0, PortMapNoPublicAddr, 0},
        {"a private public address", {10, 1, 2, 3}, 0, 0, PortMapNoPublicAddr, 0},
        {"no outside address (network failure)", {0, 0, 0, 0}, 3, 0, PortMapNoPublicAddr, 0},
        {"mapping not authorized", {203, 0, 113, 7}, 0, 2, PortMapRefused, 1},
        {"out of resources", {203, 0, 113, 7}, 0, 4, PortMapRefused, 1},
    };
    for (const Case& c : cases) {
        NatpmpStandIn gateway;
        // Copies exactly four bytes, so each row needs a full address. Like the result codes, it
        // is set before start(), as the serving thread reads it without the lock.
        std::memcpy(gateway.address, c.address.data(), 4);
        gateway.addressResult = c.addressResult;
        gateway.mappingResult = c.mappingResult;
        ASSERT_TRUE(gateway.start()) << c.name;
        startPortMapping(7778, natpmpConfig(gateway));
        ASSERT_TRUE(eventually(settled)) << c.name;
        PortMappingStatus s = portMappingStatus();
        EXPECT_EQ(s.state, c.state) << c.name;
        EXPECT_EQ(s.method, PortMapNatpmp) << c.name;
        EXPECT_FALSE(s.holding) << c.name;
        EXPECT_EQ(gateway.callsOf(2).size(), c.mappingRequests) << c.name;
        ASSERT_TRUE(stopPortMapping(5000)) << c.name;
        // The count has not moved: with no mapping granted, stopping sends no removal.
        EXPECT_EQ(gateway.callsOf(2).size(), c.mappingRequests) << c.name << ": nothing to remove";
    }
}

TEST_F(PortMapWorkerTest, NoRouterAnsweringIsToldApartAndBounded) {
    NatpmpStandIn gateway;
    gateway.silent = true;
    ASSERT_TRUE(gateway.start());
    PortMapConfig config = natpmpConfig(gateway);
    // With resends after 250 ms and then 500 ms more, this leaves room for sends at 0, 250 and 750
    // ms, enough for the two datagrams expected below.
    config.natpmpMilliseconds = 800;
    auto before = std::chrono::steady_clock::now();
    startPortMapping(7778, config);
    ASSERT_TRUE(eventually(settled));
    auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
    PortMappingStatus s = portMappingStatus();
    EXPECT_EQ(s.state, PortMapNoRouter);
    EXPECT_FALSE(s.holding);
    EXPECT_EQ(portMappingLine(s).text, "Роутер не ответил: откройте порт 7778 вручную");
    // Counts raw datagrams, while callsOf() on the next line folds the resends into one request.
    EXPECT_GE(gateway.datagramsOf(0), 2u);    // libnatpmp asked again before giving up
    ASSERT_EQ(gateway.callsOf(0).size(), 1u); // the same request every time
    EXPECT_EQ(gateway.callsOf(0)[0].bytes, natpmpAddressRequest());
    // Covers the failed UPnP attempt as well as the NAT-PMP wait. It is tighter than the 8000 ms
    // eventually() allows, so a slow give-up fails here.
    EXPECT_LT(took.count(), 5000);
}

} // namespace
