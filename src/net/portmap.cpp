// Port mapping: the pure decisions, the worker thread that talks to the
// router through miniupnpc and libnatpmp, and the requests the frame makes.
#include "net/portmap.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>
#include <natpmp.h>

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <arpa/inet.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "net/platform.h"

PortMapping portMapping;
PortMappingStatus (*shownPortMapping)() = portMappingStatus;

// ---------------------------------------------------------------------------
// Decisions
// ---------------------------------------------------------------------------

// Parses exactly four dot-separated decimal numbers of 0..255.
static bool parseDotted(const std::string& dotted, std::uint32_t& address) {
    std::uint32_t value = 0;
    int parts = 0;
    std::size_t i = 0;
    while (parts < 4) {
        int digits = 0, number = 0;
        while (i < dotted.size() && dotted[i] >= '0' && dotted[i] <= '9' && digits < 4) {
            number = number * 10 + (dotted[i] - '0');
            digits++;
            i++;
        }
        if (digits == 0 || digits > 3 || number > 255) return false;
        value = (value << 8) | (std::uint32_t)number;
        parts++;
        if (parts < 4) {
            if (i >= dotted.size() || dotted[i] != '.') return false;
            i++;
        }
    }
    if (i != dotted.size()) return false;
    address = value;
    return true;
}

bool isPublicIpv4(const std::string& dotted) {
    std::uint32_t a = 0;
    if (!parseDotted(dotted, a)) return false;
    struct Range {
        std::uint32_t base, mask;
    };
    static const Range notPublic[] = {
        {0x00000000u, 0xFF000000u}, // 0.0.0.0/8: "this network"
        {0x0A000000u, 0xFF000000u}, // 10/8
        {0x64400000u, 0xFFC00000u}, // 100.64/10: carrier-grade NAT
        {0x7F000000u, 0xFF000000u}, // 127/8: loopback
        {0xA9FE0000u, 0xFFFF0000u}, // 169.254/16: link-local
        {0xAC100000u, 0xFFF00000u}, // 172.16/12
        {0xC0A80000u, 0xFFFF0000u}, // 192.168/16
        {0xE0000000u, 0xE0000000u}, // 224/4 multicast and 240/4 reserved, broadcast
    };
    for (const Range& r : notPublic) {
        if ((a & r.mask) == r.base) return false;
    }
    return true;
}

UpnpAddAction judgeUpnpAddReply(int code, int externalPort, int roomPort, bool permanent) {
    if (code == UPNPCOMMAND_SUCCESS) return UpnpAddDone;
    if (code == upnpConflictInMappingEntry)
        return externalPort < roomPort + portMapExtraPorts && externalPort < 65535 ? UpnpAddNextPort
                                                                                   : UpnpAddRefused;
    if (code == upnpOnlyPermanentLeases && !permanent) return UpnpAddPermanent;
    return UpnpAddRefused;
}

PortMapState judgeExternalAddress(const std::string& dotted) {
    return isPublicIpv4(dotted) ? PortMapMapped : PortMapNoPublicAddr;
}

PortMapLine portMappingLine(const PortMappingStatus& s) {
    PortMapLine line;
    char text[160];
    switch (s.state) {
    case PortMapAsking: line.text = "Открываем порт на роутере…"; break;
    case PortMapMapped:
        line.copyText = s.externalAddress + ":" + std::to_string(s.externalPort);
        line.text = "В интернете: " + line.copyText;
        break;
    case PortMapNoRouter:
        std::snprintf(text, sizeof text, "Роутер не ответил: откройте порт %d вручную", s.roomPort);
        line.text = text;
        line.failed = true;
        break;
    case PortMapRefused:
        std::snprintf(text, sizeof text, "Роутер отказал в пробросе порта: откройте порт %d вручную",
                      s.roomPort);
        line.text = text;
        line.failed = true;
        break;
    case PortMapNoPublicAddr:
        line.text = "Провайдер не даёт внешний адрес: нужен сервер комнат";
        line.failed = true;
        break;
    default: break;
    }
    return line;
}

// ---------------------------------------------------------------------------
// The worker: one mapping at a time
// ---------------------------------------------------------------------------

namespace {

// The mapping the worker holds on the router, and how to reach it again.
struct HeldMapping {
    bool held = false;            // a mapping of ours is on the router
    std::uint64_t generation = 0; // the request it was made for
    int method = PortMapNoMethod; // PortMapMethod
    int roomPort = 0;             // inside port
    int externalPort = 0;         // outside port
    bool permanent = false;       // UPnP: lease 0
    double renewAt = 0;           // clock reading of the next renewal
    UPNPUrls urls{};              // UPnP: the IGD's control URLs (freed with the mapping)
    IGDdatas data{};              // UPnP: its service types
    bool haveUrls = false;        // urls must be freed
    std::string lanAddress;       // UPnP: this machine's address towards the IGD
    std::uint32_t gateway = 0;    // NAT-PMP: the gateway, network byte order
    bool forceGateway = false;    // NAT-PMP: gateway given by the config
};

double clockNow(const PortMapConfig& config) {
    if (config.clock) return config.clock();
    return (double)monotonicMilliseconds() / 1000.0;
}

void freeUrls(HeldMapping& m) {
    if (m.haveUrls) FreeUPNPUrls(&m.urls);
    m.urls = {};
    m.haveUrls = false;
}

// libnatpmp's answer to the pending request, resending on its own schedule,
// within ms; NATPMP_TRYAGAIN when nothing came in time.
int awaitNatpmp(natpmp_t& client, natpmpresp_t& response, int ms) {
    std::uint64_t deadline = monotonicMilliseconds() + (std::uint64_t)(ms > 0 ? ms : 0);
    int status = NATPMP_TRYAGAIN;
    while (true) {
        status = readnatpmpresponseorretry(&client, &response);
        if (status != NATPMP_TRYAGAIN) return status;
        std::uint64_t now = monotonicMilliseconds();
        if (now >= deadline) return NATPMP_TRYAGAIN;
        timeval retry{};
        int wait = 100;
        if (getnatpmprequesttimeout(&client, &retry) == 0)
            wait = (int)(retry.tv_sec * 1000 + retry.tv_usec / 1000) + 1;
        wait = std::min<int>(wait, (int)(deadline - now));
        waitReadable((SocketHandle)client.s, std::max(wait, 1));
    }
}

// One NAT-PMP exchange on a fresh client: the public address (mapping
// false) or a TCP mapping of roomPort to externalPort for lifetime seconds.
int natpmpExchange(const HeldMapping& m, const PortMapConfig& config, bool mapping, int externalPort,
                   int lifetime, natpmpresp_t& response) {
    natpmp_t client{};
    int status = initnatpmp(&client, m.forceGateway ? 1 : 0, m.gateway);
    if (status < 0) return status;
    status = mapping ? sendnewportmappingrequest(&client, NATPMP_PROTOCOL_TCP, (std::uint16_t)m.roomPort,
                                                 (std::uint16_t)externalPort, (std::uint32_t)lifetime)
                     : sendpublicaddressrequest(&client);
    if (status >= 0) status = awaitNatpmp(client, response, config.natpmpMilliseconds);
    closenatpmp(&client);
    return status;
}

// Whether a libnatpmp status is the gateway's own result code (it answered,
// and said no) rather than silence or a local failure.
bool natpmpAnswered(int status) {
    return status == NATPMP_ERR_UNSUPPORTEDVERSION || status == NATPMP_ERR_UNSUPPORTEDOPCODE ||
           status == NATPMP_ERR_UNDEFINEDERROR || status == NATPMP_ERR_NOTAUTHORIZED ||
           status == NATPMP_ERR_NETWORKFAILURE || status == NATPMP_ERR_OUTOFRESOURCES;
}

std::string dottedFromNetwork(std::uint32_t address) {
    const auto* b = reinterpret_cast<const unsigned char*>(&address);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

// Finds an IGD (or the configured one); false when none answers.
bool findIgd(HeldMapping& m, const PortMapConfig& config) {
    char lanAddress[64] = "";
    int found = 0;
    if (!config.igdRootUrl.empty()) {
        found =
            UPNP_GetIGDFromUrl(config.igdRootUrl.c_str(), &m.urls, &m.data, lanAddress, sizeof lanAddress);
    } else {
        int error = 0;
        UPNPDev* devices =
            upnpDiscover(config.discoveryMilliseconds, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error);
        if (devices) {
            found = UPNP_GetValidIGD(devices, &m.urls, &m.data, lanAddress, sizeof lanAddress);
            freeUPNPDevlist(devices);
        }
        // 3 is a UPnP device that is no IGD; its URLs are set all the same.
        if (found == 3) {
            FreeUPNPUrls(&m.urls);
            m.urls = {};
            found = 0;
        }
    }
    if (found == 0) return false;
    m.haveUrls = true;
    m.lanAddress = lanAddress;
    return true;
}

int upnpAdd(const HeldMapping& m, int externalPort, int lease) {
    std::string ext = std::to_string(externalPort), in = std::to_string(m.roomPort),
                duration = std::to_string(lease);
    return UPNP_AddPortMapping(m.urls.controlURL, m.data.first.servicetype, ext.c_str(), in.c_str(),
                               m.lanAddress.c_str(), portMapDescription, "TCP", nullptr, duration.c_str());
}

// UPnP: the outside address, then the mapping, moving up on conflicts.
PortMappingStatus openUpnp(HeldMapping& m, const PortMapConfig& config, PortMappingStatus s) {
    s.method = PortMapUpnp;
    char external[40] = "";
    int code = UPNP_GetExternalIPAddress(m.urls.controlURL, m.data.first.servicetype, external);
    s.externalAddress = code == UPNPCOMMAND_SUCCESS ? external : "";
    if (judgeExternalAddress(s.externalAddress) != PortMapMapped) {
        s.state = PortMapNoPublicAddr;
        s.errorCode = code;
        return s;
    }
    int port = m.roomPort;
    bool permanent = false;
    while (true) {
        code = upnpAdd(m, port, permanent ? 0 : config.leaseSeconds);
        UpnpAddAction action = judgeUpnpAddReply(code, port, m.roomPort, permanent);
        if (action == UpnpAddDone) break;
        if (action == UpnpAddNextPort) {
            port++;
        } else if (action == UpnpAddPermanent) {
            permanent = true;
        } else {
            s.state = PortMapRefused;
            s.errorCode = code;
            return s;
        }
    }
    m.held = true;
    m.method = PortMapUpnp;
    m.externalPort = port;
    m.permanent = permanent;
    s.state = PortMapMapped;
    s.externalPort = port;
    s.leaseSeconds = permanent ? 0 : config.leaseSeconds;
    s.holding = true;
    return s;
}

// NAT-PMP: the public address, then the mapping (the gateway picks the
// outside port, preferring the room's).
PortMappingStatus openNatpmp(HeldMapping& m, const PortMapConfig& config, PortMappingStatus s) {
    m.gateway = config.natpmpGateway;
    m.forceGateway = config.natpmpGateway != 0;
    natpmpresp_t response{};
    int status = natpmpExchange(m, config, false, 0, 0, response);
    if (status != 0 && !natpmpAnswered(status)) return s; // silence, or no gateway to ask
    s.method = PortMapNatpmp;
    if (status != 0) {
        // The gateway answered with a result code: it has no outside address.
        s.state = PortMapNoPublicAddr;
        s.errorCode = status;
        return s;
    }
    s.externalAddress = dottedFromNetwork(response.pnu.publicaddress.addr.s_addr);
    if (judgeExternalAddress(s.externalAddress) != PortMapMapped) {
        s.state = PortMapNoPublicAddr;
        return s;
    }
    status = natpmpExchange(m, config, true, m.roomPort, config.leaseSeconds, response);
    if (status != 0) {
        s.state = natpmpAnswered(status) ? PortMapRefused : PortMapNoRouter;
        s.errorCode = status;
        return s;
    }
    m.held = true;
    m.method = PortMapNatpmp;
    m.externalPort = response.pnu.newportmapping.mappedpublicport;
    s.state = PortMapMapped;
    s.externalPort = m.externalPort;
    s.leaseSeconds = (int)response.pnu.newportmapping.lifetime;
    s.holding = true;
    return s;
}

// The next renewal: the configured interval, but within half of what the
// router granted; none for a permanent lease.
double renewalTime(const PortMapConfig& config, double now, int granted, bool permanent) {
    if (permanent || granted == 0) return 1e300;
    double wait = config.renewSeconds;
    if (granted / 2.0 < wait) wait = granted / 2.0;
    if (wait < 1) wait = 1;
    return now + wait;
}

PortMappingStatus openMapping(HeldMapping& m, int port, const PortMapConfig& config) {
    freeUrls(m);
    m = HeldMapping{};
    m.roomPort = port;
    PortMappingStatus s;
    s.roomPort = port;
    s.state = PortMapNoRouter;
    if (config.useUpnp && findIgd(m, config)) {
        s = openUpnp(m, config, s);
    } else if (config.useNatpmp) {
        s = openNatpmp(m, config, s);
    }
    if (m.held) m.renewAt = renewalTime(config, clockNow(config), s.leaseSeconds, m.permanent);
    return s;
}

// Asks for the same mapping again before its lease runs out.
void renewMapping(HeldMapping& m, const PortMapConfig& config, PortMappingStatus& s) {
    int granted = 0;
    bool ok = false;
    if (m.method == PortMapUpnp) {
        int code = upnpAdd(m, m.externalPort, m.permanent ? 0 : config.leaseSeconds);
        ok = code == UPNPCOMMAND_SUCCESS;
        granted = m.permanent ? 0 : config.leaseSeconds;
        s.errorCode = ok ? 0 : code;
        if (!ok) s.state = code < 0 ? PortMapNoRouter : PortMapRefused;
    } else {
        natpmpresp_t response{};
        int status = natpmpExchange(m, config, true, m.externalPort, config.leaseSeconds, response);
        ok = status == 0 && response.pnu.newportmapping.mappedpublicport == m.externalPort;
        granted = ok ? (int)response.pnu.newportmapping.lifetime : 0;
        s.errorCode = ok ? 0 : status;
        if (!ok) s.state = status == 0 || natpmpAnswered(status) ? PortMapRefused : PortMapNoRouter;
    }
    double now = clockNow(config);
    if (ok) {
        s.state = PortMapMapped;
        s.leaseSeconds = granted;
        s.renewals++;
        m.renewAt = renewalTime(config, now, granted, m.permanent);
    } else {
        m.renewAt = now + portMapRetrySeconds;
    }
}

void removeMapping(HeldMapping& m, const PortMapConfig& config) {
    if (m.held && m.method == PortMapUpnp) {
        std::string ext = std::to_string(m.externalPort);
        UPNP_DeletePortMapping(m.urls.controlURL, m.data.first.servicetype, ext.c_str(), "TCP", nullptr);
    } else if (m.held && m.method == PortMapNatpmp) {
        // A lifetime of 0 deletes the mapping of the inside port.
        natpmpresp_t response{};
        natpmpExchange(m, config, true, 0, 0, response);
    }
    freeUrls(m);
    m = HeldMapping{};
}

void workerMain(std::shared_ptr<PortMapShared> shared) {
    startSocketLibrary();
    HeldMapping m;
    std::uint64_t attempted = 0; // the generation last asked for
    std::unique_lock<std::mutex> lock(shared->lock);
    while (true) {
        std::uint64_t generation = shared->generation;
        PortMapConfig config = shared->config;
        int wanted = shared->wantedPort;
        if (m.held && m.generation != generation) {
            lock.unlock();
            removeMapping(m, config);
            lock.lock();
            shared->status.holding = false;
            continue;
        }
        if (shared->quit && !m.held) break;
        if (wanted != 0 && attempted != generation) {
            attempted = generation;
            lock.unlock();
            PortMappingStatus s = openMapping(m, wanted, config);
            m.generation = generation;
            lock.lock();
            // A request that came meanwhile replaces this one's result.
            if (shared->generation == generation) shared->status = s;
            continue;
        }
        if (m.held && clockNow(config) >= m.renewAt) {
            PortMappingStatus s = shared->status;
            lock.unlock();
            renewMapping(m, config, s);
            lock.lock();
            if (shared->generation == generation) shared->status = s;
            continue;
        }
        // NOTE: a fake clock moves without waking anybody, so the renewal
        // time is looked at again four times a second.
        shared->wake.wait_for(lock, std::chrono::milliseconds(250));
    }
    freeUrls(m);
    shared->finished = true;
    shared->changed.notify_all();
}

} // namespace

// ---------------------------------------------------------------------------
// Requests
// ---------------------------------------------------------------------------

void startPortMapping(int port, const PortMapConfig& config) {
    if (!portMapping.shared) {
        portMapping.shared = std::make_shared<PortMapShared>();
        portMapping.worker = std::thread(workerMain, portMapping.shared);
    }
    PortMapShared& shared = *portMapping.shared;
    std::lock_guard<std::mutex> guard(shared.lock);
    shared.wantedPort = port;
    shared.config = config;
    shared.generation++;
    bool holding = shared.status.holding;
    shared.status = PortMappingStatus{};
    shared.status.state = port ? PortMapAsking : PortMapOff;
    shared.status.roomPort = port;
    shared.status.holding = holding;
    shared.wake.notify_all();
}

void endPortMapping() {
    if (!portMapping.shared) return;
    PortMapShared& shared = *portMapping.shared;
    std::lock_guard<std::mutex> guard(shared.lock);
    if (shared.wantedPort == 0) return;
    shared.wantedPort = 0;
    shared.generation++;
    bool holding = shared.status.holding;
    shared.status = PortMappingStatus{};
    shared.status.holding = holding;
    shared.wake.notify_all();
}

PortMappingStatus portMappingStatus() {
    if (!portMapping.shared) return PortMappingStatus{};
    std::lock_guard<std::mutex> guard(portMapping.shared->lock);
    return portMapping.shared->status;
}

bool stopPortMapping(int timeoutMs) {
    if (!portMapping.shared) return true;
    std::shared_ptr<PortMapShared> shared = portMapping.shared;
    bool ended = false;
    {
        std::unique_lock<std::mutex> lock(shared->lock);
        shared->wantedPort = 0;
        shared->generation++;
        shared->quit = true;
        shared->wake.notify_all();
        ended = shared->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0),
                                         [&] { return shared->finished; });
    }
    if (ended)
        portMapping.worker.join();
    else
        portMapping.worker.detach(); // it keeps its own reference to shared
    portMapping.shared.reset();
    return ended;
}
