// The libraries the internet rooms and shared runs build on, called for real
// in both builds: libsodium's password hash and message tags against known
// answers, zlib's round trip and an inflate held to a size cap, miniupnpc
// reading a router's description and asking it over HTTP on loopback, and
// libnatpmp talking to a stand-in gateway on a loopback address.
#include "net_support.h"
#include "portmap_support.h"

#include <gtest/gtest.h>

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <natpmp.h>
#include <sodium.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace netsupport;
using portmapsupport::httpReply;
using portmapsupport::readableWithin;
using portmapsupport::readHttpRequest;

namespace {

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

std::vector<std::uint8_t> fromHex(const char* hex) {
    std::vector<std::uint8_t> bytes(std::strlen(hex) / 2);
    std::size_t length = 0;
    EXPECT_EQ(sodium_hex2bin(bytes.data(), bytes.size(), hex, std::strlen(hex), nullptr, &length, nullptr),
              0);
    bytes.resize(length);
    return bytes;
}

std::string toHex(const std::vector<std::uint8_t>& bytes) {
    std::string hex(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    hex.pop_back();
    return hex;
}

// ---------------------------------------------------------------------------
// libsodium
// ---------------------------------------------------------------------------

class SodiumTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_GE(sodium_init(), 0); }
};

// Argon2id with a small cost: one of libsodium's own test vectors
// (test/default/pwhash_argon2id), so both builds must give these bytes.
TEST_F(SodiumTest, PasswordHashGivesTheKnownArgon2idKey) {
    std::vector<std::uint8_t> password =
        fromHex("b540beb016a5366524d4605156493f9874514a5aa58818cd0c6dfffaa9e90205f17b");
    // The vector's salt field is longer; its test reads the first 16 bytes.
    std::vector<std::uint8_t> salt = fromHex("44071f6d181561670bda728d43fb79b4");
    ASSERT_EQ(salt.size(), crypto_pwhash_SALTBYTES);
    std::vector<std::uint8_t> key(231);
    ASSERT_EQ(crypto_pwhash(key.data(), key.size(), reinterpret_cast<const char*>(password.data()),
                            password.size(), salt.data(), 1, 1631659, crypto_pwhash_ALG_ARGON2ID13),
              0);
    EXPECT_EQ(toHex(key),
              "7fb72409b0987f8190c3729710e98c3f80c5a8727d425fdcde7f3644d467fe973f5b5fee683bd3fce812cb"
              "9ae5e9921a2d06c2f1905e4e839692f2b934b682f11a2fe2b90482ea5dd234863516dba6f52dc0702d324e"
              "c77d860c2e181f84472bd7104fedce071ffa93c5309494ad51623d214447a7b2b1462dc7d5d55a1f6fd5b5"
              "4ce024118d86f0c6489d16545aaa87b6689dad9f2fb47fda9894f8e12b87d978b483ccd4cc5fd9595cdc7a"
              "818452f915ce2f7df95ec12b1c72e3788d473441d884f9748eb14703c21b45d82fd667b85f5b2d98c13303"
              "b3fe76285531a826b6fc0fe8e3dddecf");
}

// The same password under another salt, or another password under the same
// salt, gives another key; the same inputs give the same key again.
TEST_F(SodiumTest, PasswordHashDependsOnPasswordAndSalt) {
    auto derive = [](const char* password, std::uint8_t saltByte) {
        std::vector<std::uint8_t> salt(crypto_pwhash_SALTBYTES, saltByte);
        std::vector<std::uint8_t> key(crypto_auth_KEYBYTES);
        EXPECT_EQ(crypto_pwhash(key.data(), key.size(), password, std::strlen(password), salt.data(),
                                crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN,
                                crypto_pwhash_ALG_ARGON2ID13),
                  0);
        return key;
    };
    std::vector<std::uint8_t> key = derive("пароль", 7);
    EXPECT_EQ(derive("пароль", 7), key);
    EXPECT_NE(derive("пароль", 8), key);
    EXPECT_NE(derive("пароли", 7), key);
}

// crypto_auth is HMAC-SHA-512 cut to 32 bytes; the answer was computed
// apart from libsodium (Python's hmac module).
TEST_F(SodiumTest, AuthTagMatchesHmacSha512256AndVerifies) {
    std::vector<std::uint8_t> key(crypto_auth_KEYBYTES);
    for (std::size_t i = 0; i < key.size(); i++) key[i] = (std::uint8_t)i;
    const char* text = "Rydval: a race of keys";
    const auto* message = reinterpret_cast<const unsigned char*>(text);
    std::size_t length = std::strlen(text);
    std::vector<std::uint8_t> tag(crypto_auth_BYTES);
    ASSERT_EQ(crypto_auth(tag.data(), message, length, key.data()), 0);
    EXPECT_EQ(toHex(tag), "2cea9685d8019f66fd8dc4a0b86395a0d8729891857b42c71ac232743f7c3fb7");

    EXPECT_EQ(crypto_auth_verify(tag.data(), message, length, key.data()), 0);
    EXPECT_EQ(crypto_auth_verify(tag.data(), message, length - 1, key.data()), -1);
    std::vector<std::uint8_t> bent = tag;
    bent[31] ^= 0x01;
    EXPECT_EQ(crypto_auth_verify(bent.data(), message, length, key.data()), -1);
    EXPECT_EQ(sodium_memcmp(bent.data(), tag.data(), tag.size()), -1);
    EXPECT_EQ(sodium_memcmp(tag.data(), tag.data(), tag.size()), 0);
}

TEST_F(SodiumTest, RandomBytesDifferBetweenCalls) {
    std::vector<std::uint8_t> first(32), second(32), zero(32);
    randombytes_buf(first.data(), first.size());
    randombytes_buf(second.data(), second.size());
    EXPECT_NE(first, second);
    EXPECT_NE(first, zero);
}

// ---------------------------------------------------------------------------
// zlib
// ---------------------------------------------------------------------------

// Inflates a zlib stream, giving up once more than limit bytes would come
// out; false for a stream that is too large, damaged or cut short.
bool inflateAtMost(const std::vector<std::uint8_t>& input, std::size_t limit,
                   std::vector<std::uint8_t>& output) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    output.assign(limit + 1, 0); // one byte more shows a stream that goes on
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = (uInt)input.size();
    stream.next_out = output.data();
    stream.avail_out = (uInt)output.size();
    int status = inflate(&stream, Z_FINISH);
    std::size_t produced = stream.total_out;
    inflateEnd(&stream);
    if (status != Z_STREAM_END || produced > limit) return false;
    output.resize(produced);
    return true;
}

std::vector<std::uint8_t> deflated(const std::vector<std::uint8_t>& input) {
    std::vector<std::uint8_t> output(compressBound((uLong)input.size()));
    uLongf length = (uLongf)output.size();
    EXPECT_EQ(compress2(output.data(), &length, input.data(), (uLong)input.size(), Z_BEST_COMPRESSION), Z_OK);
    output.resize(length);
    return output;
}

TEST(ZlibTest, Crc32OfTheCheckStringIsTheStandardValue) {
    const char* check = "123456789";
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(check), 9), 0xCBF43926u);
}

TEST(ZlibTest, CompressAndUncompressGiveTheTextBack) {
    std::string text;
    for (int i = 0; i < 200; i++) text += "Съешь же ещё этих мягких французских булок. ";
    std::vector<std::uint8_t> plain(text.begin(), text.end());
    std::vector<std::uint8_t> packed = deflated(plain);
    EXPECT_LT(packed.size(), plain.size() / 10);
    std::vector<std::uint8_t> back(plain.size());
    uLongf length = (uLongf)back.size();
    ASSERT_EQ(uncompress(back.data(), &length, packed.data(), (uLong)packed.size()), Z_OK);
    back.resize(length);
    EXPECT_EQ(back, plain);
}

TEST(ZlibTest, BoundedInflateRefusesWhatExceedsItsCap) {
    std::vector<std::uint8_t> small(4096, 'a');
    std::vector<std::uint8_t> bomb(1 << 20, 'a'); // a megabyte in about a kilobyte
    std::vector<std::uint8_t> packedSmall = deflated(small);
    std::vector<std::uint8_t> packedBomb = deflated(bomb);
    ASSERT_LT(packedBomb.size(), 2048u);
    std::vector<std::uint8_t> damaged = packedSmall;
    damaged[damaged.size() / 2] ^= 0xFF;
    std::vector<std::uint8_t> cut(packedSmall.begin(), packedSmall.end() - 4);
    std::vector<std::uint8_t> notZlib = {'R', 'y', 'd', 'v', 'a', 'l'};
    struct Case {
        const char* name;
        const std::vector<std::uint8_t>* input;
        std::size_t limit;
        bool accepted;
    };
    const Case cases[] = {
        {"within the cap", &packedSmall, 65536, true},
        {"exactly the cap", &packedSmall, 4096, true},
        {"one byte over the cap", &packedSmall, 4095, false},
        {"a megabyte against a 64 KiB cap", &packedBomb, 65536, false},
        {"a damaged byte", &damaged, 65536, false},
        {"the checksum cut off", &cut, 65536, false},
        {"no zlib header", &notZlib, 65536, false},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> output;
        bool accepted = inflateAtMost(*c.input, c.limit, output);
        EXPECT_EQ(accepted, c.accepted) << c.name;
        if (accepted) {
            EXPECT_EQ(output, small) << c.name;
        }
        EXPECT_LE(output.size(), c.limit + 1) << c.name;
    }
}

// ---------------------------------------------------------------------------
// miniupnpc
// ---------------------------------------------------------------------------

// A router's root description, cut to what an IGD v1 with one WAN IP
// connection announces.
const char* routerDescription = portmapsupport::rootDescription;

const char* wanIpConnection = "urn:schemas-upnp-org:service:WANIPConnection:1";

TEST(MiniupnpcTest, RootDescriptionGivesTheWanIpConnectionAndItsUrls) {
    IGDdatas data{};
    parserootdesc(routerDescription, (int)std::strlen(routerDescription), &data);
    EXPECT_STREQ(data.first.servicetype, wanIpConnection);
    EXPECT_STREQ(data.first.controlurl, "/ctl/IPConn");
    EXPECT_STREQ(data.CIF.controlurl, "/ctl/CmnIfCfg");

    UPNPUrls urls{};
    GetUPNPUrls(&urls, &data, "http://192.0.2.1:5000/rootDesc.xml", 0);
    ASSERT_NE(urls.controlURL, nullptr);
    EXPECT_STREQ(urls.controlURL, "http://192.0.2.1:5000/ctl/IPConn");
    EXPECT_STREQ(urls.controlURL_CIF, "http://192.0.2.1:5000/ctl/CmnIfCfg");
    EXPECT_STREQ(urls.ipcondescURL, "http://192.0.2.1:5000/WANIPCn.xml");
    FreeUPNPUrls(&urls);
}

TEST(MiniupnpcTest, NoDevicesMeansNoGateway) {
    UPNPUrls urls{};
    IGDdatas data{};
    char lanAddress[64] = "";
    EXPECT_EQ(UPNP_GetValidIGD(nullptr, &urls, &data, lanAddress, sizeof lanAddress), 0);
    FreeUPNPUrls(&urls);
}

// A one-request HTTP server on 127.0.0.1 that answers a SOAP call with a
// fixed body and keeps what it was asked.
struct SoapStandIn {
    int listener = -1;
    int port = 0;
    std::string request; // head and body as received
    std::thread worker;

    bool start(const std::string& body) {
        listener = rawSocket();
        if (listener < 0) return false;
        sockaddr_in address = loopback(0);
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 1) != 0)
            return false;
        port = localPort(listener);
        worker = std::thread([this, body] { serve(body); });
        return true;
    }

    void serve(const std::string& body) {
        if (!readableWithin(listener, 5000)) return;
        int peer = (int)accept(listener, nullptr, nullptr);
        if (peer < 0) return;
        request = readHttpRequest(peer, 5000);
        rawSend(peer, httpReply(200, body));
        closeRaw(peer);
    }

    ~SoapStandIn() {
        if (worker.joinable()) worker.join();
        if (listener >= 0) closeRaw(listener);
    }
};

TEST(MiniupnpcTest, ExternalAddressComesFromTheRoutersSoapReply) {
    SoapStandIn router;
    ASSERT_TRUE(router.start(R"(<?xml version="1.0"?>
<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">
<s:Body><u:GetExternalIPAddressResponse xmlns:u="urn:schemas-upnp-org:service:WANIPConnection:1">
<NewExternalIPAddress>203.0.113.9</NewExternalIPAddress>
</u:GetExternalIPAddressResponse></s:Body></s:Envelope>)"));
    std::string control = "http://127.0.0.1:" + std::to_string(router.port) + "/ctl/IPConn";
    char external[40] = "";
    EXPECT_EQ(UPNP_GetExternalIPAddress(control.c_str(), wanIpConnection, external), UPNPCOMMAND_SUCCESS);
    EXPECT_STREQ(external, "203.0.113.9");
    router.worker.join();
    EXPECT_EQ(router.request.rfind("POST /ctl/IPConn HTTP/1.1\r\n", 0), 0u) << router.request;
    EXPECT_NE(router.request.find("#GetExternalIPAddress"), std::string::npos) << router.request;
}

// ---------------------------------------------------------------------------
// libnatpmp
// ---------------------------------------------------------------------------

// A UDP socket on port 5351 of a loopback address standing in for the
// gateway. The port is fixed (libnatpmp knows no other), so tests running
// side by side take turns: on Linux each takes the first free one of a few
// addresses of 127.0.0.0/8, leaving 127.0.0.1 to the last.
// NOTE: wine binds any loopback address but 127.0.0.1 to the wildcard
// address, so the socket would listen beyond loopback and answer from
// 127.0.0.1, which libnatpmp drops as not the gateway's. The Windows build
// therefore waits, up to five seconds, for 127.0.0.1's port to be free.
struct GatewayStandIn {
    int fd = -1;
    sockaddr_in address{};

    bool bindTo(std::uint32_t host) {
        fd = (int)socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (fd < 0) return false;
        address = loopback(NATPMP_PORT);
        address.sin_addr.s_addr = htonl(host);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
        closeRaw(fd);
        fd = -1;
        return false;
    }

    bool open() {
        startSocketLibrary();
#if defined(_WIN32)
        for (int attempt = 0; attempt < 50; attempt++) {
            if (bindTo(INADDR_LOOPBACK)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
#else
        for (std::uint32_t last = 1; last <= 15; last++) {
            if (bindTo((127u << 24) | (53u << 16) | (51u << 8) | last)) return true;
        }
        return bindTo(INADDR_LOOPBACK);
#endif
    }

    // One request from the game, or empty after a second of silence.
    std::vector<std::uint8_t> receive(sockaddr_in& from) {
        std::vector<std::uint8_t> bytes(64);
        if (!readableWithin(fd, 1000)) return {};
        socklen_t length = sizeof from;
        long got = recvfrom(fd, reinterpret_cast<char*>(bytes.data()), (int)bytes.size(), 0,
                            reinterpret_cast<sockaddr*>(&from), &length);
        bytes.resize(got > 0 ? (std::size_t)got : 0);
        return bytes;
    }

    void reply(const sockaddr_in& to, const std::vector<std::uint8_t>& bytes) {
        sendto(fd, reinterpret_cast<const char*>(bytes.data()), (int)bytes.size(), 0,
               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    ~GatewayStandIn() {
        if (fd >= 0) closeRaw(fd);
    }
};

// Reads the gateway's answer the way a worker thread would: wait on the
// socket for the library's own retry time-out, then read or resend; at most
// about three seconds.
int awaitNatpmpResponse(natpmp_t& client, natpmpresp_t& response) {
    int status = NATPMP_TRYAGAIN;
    for (int round = 0; round < 30 && status == NATPMP_TRYAGAIN; round++) {
        readableWithin(client.s, 100);
        status = readnatpmpresponseorretry(&client, &response);
    }
    return status;
}

class NatpmpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gateway.open());
        ASSERT_EQ(initnatpmp(&client, 1, gateway.address.sin_addr.s_addr), 0);
        opened = true;
    }
    void TearDown() override {
        if (opened) {
            EXPECT_EQ(closenatpmp(&client), 0);
        }
    }

    GatewayStandIn gateway;
    natpmp_t client{};
    bool opened = false;
};

TEST_F(NatpmpTest, PublicAddressRequestReachesTheGatewayAndItsAnswerIsRead) {
    ASSERT_EQ(sendpublicaddressrequest(&client), 2);
    natpmpresp_t response{};
    // Nothing has come back yet: the library says so rather than failing.
    EXPECT_EQ(readnatpmpresponseorretry(&client, &response), NATPMP_TRYAGAIN);

    sockaddr_in from{};
    std::vector<std::uint8_t> request = gateway.receive(from);
    EXPECT_EQ(request, (std::vector<std::uint8_t>{0, 0})); // version 0, opcode 0
    // Version, opcode 128, result 0, seconds since start 1000, 203.0.113.7.
    gateway.reply(from, {0, 128, 0, 0, 0, 0, 0x03, 0xE8, 203, 0, 113, 7});

    ASSERT_EQ(awaitNatpmpResponse(client, response), 0);
    EXPECT_EQ(response.type, NATPMP_RESPTYPE_PUBLICADDRESS);
    EXPECT_EQ(response.epoch, 1000u);
    EXPECT_EQ(ntohl(response.pnu.publicaddress.addr.s_addr), (203u << 24) | (113u << 8) | 7u);
}

TEST_F(NatpmpTest, PortMappingRequestCarriesPortsAndLifetimeAndTheAnswerIsRead) {
    struct Case {
        const char* name;
        std::uint8_t resultCode;
        int status;
    };
    const Case cases[] = {
        {"mapped", 0, 0},
        {"refused", 2, NATPMP_ERR_NOTAUTHORIZED},
        {"no network", 3, NATPMP_ERR_NETWORKFAILURE},
        {"out of ports", 4, NATPMP_ERR_OUTOFRESOURCES},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(sendnewportmappingrequest(&client, NATPMP_PROTOCOL_TCP, 7778, 7778, 3600), 12) << c.name;
        sockaddr_in from{};
        std::vector<std::uint8_t> request = gateway.receive(from);
        // Version 0, opcode 2 (TCP), reserved, inside port, outside port, lifetime.
        EXPECT_EQ(request, (std::vector<std::uint8_t>{0, 2, 0, 0, 0x1E, 0x62, 0x1E, 0x62, 0, 0, 0x0E, 0x10}))
            << c.name;
        // The gateway maps outside port 40000 for 7200 seconds.
        gateway.reply(from, {0, 130, 0, c.resultCode, 0, 0, 0, 5, 0x1E, 0x62, 0x9C, 0x40, 0, 0, 0x1C, 0x20});

        natpmpresp_t response{};
        ASSERT_EQ(awaitNatpmpResponse(client, response), c.status) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(response.type, NATPMP_RESPTYPE_TCPPORTMAPPING);
            EXPECT_EQ(response.pnu.newportmapping.privateport, 7778);
            EXPECT_EQ(response.pnu.newportmapping.mappedpublicport, 40000);
            EXPECT_EQ(response.pnu.newportmapping.lifetime, 7200u);
        }
    }
}

} // namespace
