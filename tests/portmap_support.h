// A stand-in UPnP IGD for tests of the port mapping: an HTTP server on
// 127.0.0.1 that serves a root description and answers the WANIPConnection
// SOAP calls miniupnpc makes, keeping each call it received. Used by the
// worker's own tests and by the room server's --upnp tests.
#pragma once

#include "net_support.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace portmapsupport {

using namespace netsupport;

inline bool readableWithin(int fd, int ms) {
    return waitReadable((SocketHandle)fd, ms);
}

inline std::string between(const std::string& text, const std::string& open, const std::string& close) {
    std::size_t start = text.find(open);
    if (start == std::string::npos) return "";
    start += open.size();
    std::size_t end = text.find(close, start);
    return end == std::string::npos ? "" : text.substr(start, end - start);
}

// One HTTP request from peer: the head, then as many body bytes as it
// announces, each read waiting at most waitMs; stops early when stopping is set.
inline std::string readHttpRequest(int peer, int waitMs, const std::atomic<bool>* stopping = nullptr) {
    std::string request;
    std::size_t needed = std::string::npos;
    char chunk[4096];
    while (request.size() < needed && request.size() < 65536 && !(stopping && *stopping) &&
           readableWithin(peer, waitMs)) {
        long got = recv(peer, chunk, sizeof chunk, 0);
        if (got <= 0) break;
        request.append(chunk, (std::size_t)got);
        std::size_t end = request.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        std::string head = request.substr(0, end);
        std::size_t field = head.find("Content-Length:");
        if (field == std::string::npos) field = head.find("CONTENT-LENGTH:");
        needed = field == std::string::npos ? end + 4 : end + 4 + std::stoul(head.substr(field + 15));
    }
    return request;
}

// An HTTP/1.1 answer carrying an XML body, closing the connection after it.
inline Bytes httpReply(int status, const std::string& body) {
    std::string text =
        "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Internal Server Error") +
        "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    return Bytes(text.begin(), text.end());
}

inline const char* rootDescription = R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
<specVersion><major>1</major><minor>0</minor></specVersion>
<device>
<deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>
<friendlyName>Test router</friendlyName>
<deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>
<serviceList><service>
<serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>
<serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId>
<controlURL>/ctl/CmnIfCfg</controlURL>
<eventSubURL>/evt/CmnIfCfg</eventSubURL>
<SCPDURL>/WANCfg.xml</SCPDURL>
</service></serviceList>
<deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>
<serviceList><service>
<serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>
<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>
<controlURL>/ctl/IPConn</controlURL>
<eventSubURL>/evt/IPConn</eventSubURL>
<SCPDURL>/WANIPCn.xml</SCPDURL>
</service></serviceList>
</device></deviceList>
</device></deviceList>
</device>
</root>
)";

// One SOAP call the IGD stand-in received.
struct SoapCall {
    std::string action;         // "AddPortMapping", "DeletePortMapping", ...
    int externalPort = 0;       // NewExternalPort
    int internalPort = 0;       // NewInternalPort
    std::string internalClient; // NewInternalClient
    std::string lease;          // NewLeaseDuration
    std::string description;    // NewPortMappingDescription
    std::string protocol;       // NewProtocol
};

// An IGD on 127.0.0.1: its root description and a WANIPConnection control
// URL, one request per connection, until it is destroyed.
struct IgdStandIn {
    std::string externalAddress = "198.51.100.1"; // GetExternalIPAddress answers this
    std::set<int> takenPorts;                     // AddPortMapping answers 718 for these
    std::atomic<int> refusal{0};                  // AddPortMapping answers this error when set
    bool permanentOnly = false;                   // 725 for any lease but 0
    int replyDelayMs = 0;                         // SOAP answers wait this long

    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::mutex lock;
    std::vector<SoapCall> calls;
    std::thread worker;

    bool start() {
        listener = rawSocket();
        if (listener < 0) return false;
        sockaddr_in address = loopback(0);
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 8) != 0)
            return false;
        port = localPort(listener);
        worker = std::thread([this] { serve(); });
        return true;
    }

    std::string rootUrl() const { return "http://127.0.0.1:" + std::to_string(port) + "/rootDesc.xml"; }

    std::vector<SoapCall> callsOf(const std::string& action) {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<SoapCall> found;
        for (const SoapCall& c : calls)
            if (c.action == action) found.push_back(c);
        return found;
    }

    static std::string envelope(const std::string& body) {
        return "<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
               "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>" +
               body + "</s:Body></s:Envelope>\r\n";
    }

    static std::string fault(int code) {
        return envelope("<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
                        "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" +
                        std::to_string(code) +
                        "</errorCode><errorDescription>Error</errorDescription>"
                        "</UPnPError></detail></s:Fault>");
    }

    // The status line and body for one request.
    std::pair<int, std::string> answer(const std::string& request) {
        if (request.rfind("GET /rootDesc.xml", 0) == 0) return {200, rootDescription};
        const std::string service = "urn:schemas-upnp-org:service:WANIPConnection:1";
        SoapCall call;
        call.action = between(request, service + "#", "\"");
        call.externalPort = std::atoi(between(request, "<NewExternalPort>", "</").c_str());
        call.internalPort = std::atoi(between(request, "<NewInternalPort>", "</").c_str());
        call.internalClient = between(request, "<NewInternalClient>", "</");
        call.lease = between(request, "<NewLeaseDuration>", "</");
        call.description = between(request, "<NewPortMappingDescription>", "</");
        call.protocol = between(request, "<NewProtocol>", "</");
        {
            std::lock_guard<std::mutex> guard(lock);
            calls.push_back(call);
        }
        if (replyDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(replyDelayMs));
        std::string u = "xmlns:u=\"" + service + "\"";
        if (call.action == "GetExternalIPAddress")
            return {200,
                    envelope("<u:GetExternalIPAddressResponse " + u + "><NewExternalIPAddress>" +
                             externalAddress + "</NewExternalIPAddress></u:GetExternalIPAddressResponse>")};
        if (call.action == "AddPortMapping") {
            if (refusal) return {500, fault(refusal)};
            if (takenPorts.count(call.externalPort)) return {500, fault(718)};
            if (permanentOnly && call.lease != "0") return {500, fault(725)};
            return {200, envelope("<u:AddPortMappingResponse " + u + "/>")};
        }
        if (call.action == "DeletePortMapping")
            return {200, envelope("<u:DeletePortMappingResponse " + u + "/>")};
        return {500, fault(401)};
    }

    void serve() {
        while (!stopping) {
            if (!readableWithin(listener, 50)) continue;
            int peer = (int)accept(listener, nullptr, nullptr);
            if (peer < 0) continue;
            std::pair<int, std::string> reply = answer(readHttpRequest(peer, 3000, &stopping));
            rawSend(peer, httpReply(reply.first, reply.second));
            closeRaw(peer);
        }
    }

    ~IgdStandIn() {
        stopping = true;
        if (worker.joinable()) worker.join();
        if (listener >= 0) closeRaw(listener);
    }
};

// A port on 127.0.0.1 where nothing listens: an IGD that is not there.
inline std::string absentIgdUrl() {
    int fd = rawSocket();
    sockaddr_in address = loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int port = localPort(fd);
    closeRaw(fd);
    return "http://127.0.0.1:" + std::to_string(port) + "/rootDesc.xml";
}

} // namespace portmapsupport
