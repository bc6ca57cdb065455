// The room server's logic: its command line, its rules (the lead-in, the
// end of a race, the map after a race), the lines of its event log, and
// the frame that runs the room. Everything here runs on the room alone: no
// window, no race on this machine, no raylib.
#include "server/server.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <thread>

#include "base/clock.h"
#include "base/system.h"
#include "base/utf8.h"
#include "net/discovery.h"
#include "race/figures.h"
#include "texts/text_files.h"
#include "texts/texts.h"

// Parses the command line into ServerOptions, opens one room with them, and drives it frame by
// frame until it is stopped. startServer fills the shared lan session and sets server.running;
// serverFrame then handles the network, counts the lead-in or watches the running race, and writes
// events through logEvent; stopServer closes everything. The rule functions (leadInStep,
// raceIsOver, nextServerMap) and the line builders work from their arguments, so they can be
// called without an open room. State between frames lives in server and lan. serverFrame and
// stopServer do nothing unless startServer has succeeded.
ServerState server;
// Null until the program sets it; logEvent then drops its lines, so set it before startServer or
// the opening line is lost.
void (*serverLogLine)(const std::string& line) = nullptr;
// May stay null: the lines are then written without a time in front.
std::string (*serverLogTime)() = nullptr;
// startServer hands this to the port-mapping worker, so a change has to be made before that call.
PortMapConfig serverPortMapConfig;

// ---------------------------------------------------------------------------
// The command line
// ---------------------------------------------------------------------------

namespace {

// One row of a table that turns a word of the command line into the number stored in
// ServerOptions.
struct NamedValue {
    const char* name; // as typed on the command line
    int value;        // what it stands for
};

// These words are repeated by hand in the refusal messages of parseServerOptions and in
// serverHelpText; a new row has to be added there too.
const NamedValue modeNames[] = {{"race", Race}, {"words", Words}, {"marathon", Marathon}};
// "rotate" stands for rotateMaps, which is -1 and no index of a map. startServer replaces it with
// a real map before it reaches lan.map.
const NamedValue mapOptionNames[] = {{"green-valley", GreenValley},
                                     {"desert", Desert},
                                     {"snowy-mountains", SnowyMountains},
                                     {"city", City},
                                     {"rotate", rotateMaps}};
const NamedValue languageNames[] = {{"ru", Russian}, {"en", English}};

// Exact, case-sensitive search; N is deduced from the table, so rows can be added without keeping
// a count. When nothing matches, value keeps what it held.
template <std::size_t N> bool lookUp(const NamedValue (&table)[N], const std::string& text, int& value) {
    for (const NamedValue& entry : table) {
        if (text == entry.name) {
            value = entry.value;
            return true;
        }
    }
    return false;
}

// A whole number of decimal digits only, within low..high.
bool parseWhole(const std::string& text, long low, long high, long& value) {
    // Nine digits at most keep the number within a 32-bit long, so strtol cannot overflow: the
    // largest is 999999999.
    if (text.empty() || text.size() > 9) return false;
    // strtol alone would accept leading blanks, a sign, or trailing letters ("80x" as 80);
    // checking each character first refuses them.
    for (char c : text)
        if (c < '0' || c > '9') return false;
    value = std::strtol(text.c_str(), nullptr, 10);
    // value is already written when the range check fails, so callers must not use it after false.
    return value >= low && value <= high;
}

// Seconds as digits with at most one decimal point: "10", "2.5", "0".
bool parseSeconds(const std::string& text, float& value) {
    // The length limit and the character check below leave strtod no exponent, sign, "inf" or
    // "nan" to interpret.
    if (text.empty() || text.size() > 12) return false;
    int points = 0;
    for (char c : text) {
        if (c == '.') {
            points++;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    // A lone point has no digit to read. ".5" and "5." both pass.
    if (points > 1 || text == ".") return false;
    double seconds = std::strtod(text.c_str(), nullptr);
    // The range is tested on the double, before narrowing to float. value is written only on
    // success, so a refused text leaves the caller's number as it was.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > leadInLimit) return false;
    value = (float)seconds;
    return true;
}

// tale:N:LEN with N 1..5 and LEN one of the tale lengths.
bool parseTale(const std::string& text, int& tale, int& lengthIndex) {
    // The caller has already cut off "tale:", so text is "3:300" here: number becomes 3, length
    // 300, and the result is tale 2 with the position of 300 in taleLengths.
    std::size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    long number = 0, length = 0;
    if (!parseWhole(text.substr(0, colon), 1, taleCount, number)) return false;
    if (!parseWhole(text.substr(colon + 1), 1, 100000, length)) return false;
    for (int k = 0; k < taleLengthCount; k++) {
        // Only a length found in the table counts; 250 passes parseWhole but is refused here. The
        // index is returned, not the length, because the room and textDescription look it up by
        // index.
        if (taleLengths[k] == length) {
            // The command line counts tales from 1, the tables from 0.
            tale = (int)number - 1;
            lengthIndex = k;
            return true;
        }
    }
    return false;
}

// The limit is in bytes, not letters: a name in Cyrillic, with two bytes a letter, has room for 32
// letters.
bool validRoomName(const std::string& name) {
    if (name.empty() || name.size() > roomNameLimit || !isValidUtf8(name.data(), name.size())) return false;
    // Read as unsigned char, so that the bytes of multi-byte UTF-8 characters, 128 and above, do
    // not turn negative and look like control characters.
    for (unsigned char c : name)
        if (c < 32 || c == 127) return false;
    // A name of spaces alone would show as blank in the room list.
    return name.find_first_not_of(' ') != std::string::npos;
}

// Builds the failed result; its options are the defaults, so nothing parsed before the error leaks
// out to the caller.
OptionsParse refused(const std::string& error) {
    OptionsParse parse;
    parse.ok = false;
    parse.error = error;
    return parse;
}

} // namespace

// Walks the arguments once from left to right, so an option given twice keeps its last value. The
// first error ends the parsing. Values are accepted as "--port 7778" and as "--port=7778".
OptionsParse parseServerOptions(const std::vector<std::string>& args) {
    OptionsParse parse;
    ServerOptions& o = parse.options;
    // --help is answered whatever else the line holds.
    for (const std::string& arg : args) {
        // This looks at every argument, including one that stands as another option's value:
        // "--name --help" prints the help.
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            parse.ok = true;
            return parse;
        }
    }
    for (std::size_t i = 0; i < args.size(); i++) {
        std::string option = args[i];
        std::string value;
        bool inline_value = false;
        std::size_t equals = option.find('=');
        // Split at the first equals sign only, so "--password=a=b" gives the value "a=b".
        // Arguments without the leading dashes are left whole and are refused below as unknown.
        if (option.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = option.substr(equals + 1);
            option = option.substr(0, equals);
            inline_value = true;
        }
        if (option == "--version") {
            o.version = true;
            continue;
        }
        if (option == "--upnp") {
            if (inline_value) return refused("--upnp: значение не нужно");
            o.upnp = true;
            continue;
        }
        const char* const valued[] = {"--port", "--name", "--password", "--mode",
                                      "--map",  "--lang", "--text",     "--lead-in"};
        // The name is checked before a value is fetched, so a mistyped last option is reported as
        // unknown and not as lacking a value. An option added to the chain below must also be in
        // this list.
        if (std::find_if(std::begin(valued), std::end(valued), [&](const char* v) { return option == v; }) ==
            std::end(valued))
            return refused("неизвестный параметр " + option);
        if (!inline_value) {
            if (i + 1 >= args.size()) return refused(option + ": нужно значение");
            // The next argument is taken whatever it looks like, so a password may begin with
            // dashes. The increment keeps the loop from reading the value as an option.
            value = args[++i];
        }
        if (option == "--port") {
            long port = 0;
            if (!parseWhole(value, 1, 65535, port)) return refused("--port: нужен номер от 1 до 65535");
            o.port = (int)port;
        } else if (option == "--name") {
            if (!validRoomName(value))
                return refused("--name: нужно имя до 64 байт в UTF-8, без управляющих символов");
            o.name = value;
        } else if (option == "--password") {
            if (value.empty()) return refused("--password: пароль не может быть пустым");
            if (value.size() > roomPasswordLimit)
                return refused("--password: пароль длиннее " + std::to_string(roomPasswordLimit) +
                               " байт (столько можно ввести в игре)");
            o.password = value;
        } else if (option == "--mode") {
            if (!lookUp(modeNames, value, o.mode)) return refused("--mode: race, words или marathon");
        } else if (option == "--map") {
            if (!lookUp(mapOptionNames, value, o.map))
                return refused("--map: green-valley, desert, snowy-mountains, city или rotate");
        } else if (option == "--lang") {
            if (!lookUp(languageNames, value, o.language)) return refused("--lang: ru или en");
        } else if (option == "--text") {
            if (value == "random") {
                o.textSource = ServerRandomText;
            } else if (value.rfind("tale:", 0) == 0) {
                if (!parseTale(value.substr(5), o.tale, o.taleLength))
                    return refused("--text: tale:N:ДЛИНА, N от 1 до 5, ДЛИНА 100, 200, 300, 600 или 1000");
                o.textSource = ServerTaleText;
            } else if (value.rfind("file:", 0) == 0 && value.size() > 5) {
                // The file is not opened here; startServer reads it and reports a bad path.
                o.textSource = ServerFileText;
                o.textFile = value.substr(5);
            } else {
                return refused("--text: random, tale:N:ДЛИНА или file:ПУТЬ");
            }
        } else if (option == "--lead-in") {
            if (!parseSeconds(value, o.leadIn)) return refused("--lead-in: нужно число секунд от 0 до 600");
        }
    }
    // Checked after the loop because --lang may follow --text on the line; testing inside it would
    // make the result depend on their order.
    if (o.textSource == ServerTaleText && o.language != Russian)
        return refused("--text tale: сказки есть только на русском (--lang ru)");
    parse.ok = true;
    return parse;
}

// The defaults and limits in this text are typed by hand; they have to follow ServerOptions,
// leadInLimit and the option tables when those change.
std::string serverHelpText() {
    return "Использование: rydval-server [параметры]\n"
           "\n"
           "Сервер одной комнаты Rydval: без окна, видеокарты и звука. Все игроки в\n"
           "комнате гости. Гонка начинается через --lead-in секунд после того, как\n"
           "хотя бы два гонщика нажали «Готов»; после гонки комната возвращается в\n"
           "лобби.\n"
           "\n"
           "  --port N            TCP-порт комнаты (7778)\n"
           "  --name ТЕКСТ        имя комнаты в списке «Комнаты в сети» (Сервер Rydval)\n"
           "  --password ТЕКСТ    пароль комнаты\n"
           "  --mode РЕЖИМ        race, words или marathon (race)\n"
           "  --map КАРТА         green-valley, desert, snowy-mountains, city или\n"
           "                      rotate: карты по кругу, гонка за гонкой (rotate)\n"
           "  --lang ЯЗЫК         ru или en: язык текстов (ru)\n"
           "  --text ТЕКСТ        random: случайный текст для режима и языка;\n"
           "                      tale:N:ДЛИНА: сказка N (1-5) длиной 100, 200, 300,\n"
           "                      600 или 1000 знаков; file:ПУТЬ: свой текст из файла\n"
           "                      (UTF-8, UTF-16 или Windows-1251) (random)\n"
           "  --upnp              попросить роутер открыть порт (UPnP или NAT-PMP)\n"
           "  --lead-in СЕКУНДЫ   отсчёт до старта, от 0 до 600 (10)\n"
           "  --version           версия\n"
           "  --help              эта справка\n"
           "\n"
           "Порты: TCP 7778 (или --port) для игроков, UDP 7779 для списка комнат в\n"
           "локальной сети. Каждое событие пишется одной строкой в стандартный вывод.\n"
           "Остановка: Ctrl+C или SIGTERM; участники увидят, что комната закрыта.\n";
}

// ---------------------------------------------------------------------------
// The rules
// ---------------------------------------------------------------------------

LeadIn leadInStep(LeadIn before, int connectedRacers, int readyRacers, float leadIn, float dt) {
    // after starts out idle, so returning it when somebody is not ready discards the time already
    // counted. The next lead-in begins at its full length.
    LeadIn after;
    // The second comparison makes one unready racer enough to hold the start, and a racer who
    // joins unready during the count stops it.
    bool ready = connectedRacers >= 2 && readyRacers == connectedRacers;
    if (!ready) return after;
    after.counting = true;
    // The first step sets the full length without subtracting dt: with leadIn 10 and dt 0.01 the
    // steps give 10, 9.99, 9.98. With leadIn 0 the first step is already at zero and starts the
    // race.
    after.left = before.counting ? before.left - dt : leadIn;
    if (after.left <= 0.0f) {
        after.counting = false;
        after.left = 0;
        after.start = true;
    }
    return after;
}

int leadInSeconds(const LeadIn& leadIn) {
    if (!leadIn.counting) return 0;
    // The small subtraction keeps rounding noise from showing a second too many: 9.00005 shows 9,
    // not 10, while 9.2 shows 10. The minimum of 1 keeps the last instant from showing 0, which
    // stands for no lead-in.
    return std::max(1, (int)std::ceil(leadIn.left - 1e-4f));
}

// Tries three endings in turn: nobody present is still typing, the grace after the first finish
// has run out, or there was no progress for too long. serverFrame supplies lastProgressAt on the
// same race clock.
bool raceIsOver(const LanSession& room, float lastProgressAt) {
    if (!room.raceRunning) return false;
    int present = 0, presentFinished = 0;
    float firstFinish = std::numeric_limits<float>::infinity();
    for (const RoomMember& s : room.racerSlots) {
        if (!s.racing) continue;
        bool finished = s.finishTime >= 0.0f;
        // Taken before the connection is checked, so a racer who finished and then left still
        // starts the grace period for the others.
        if (finished) firstFinish = std::min(firstFinish, s.finishTime);
        if (s.connected) {
            present++;
            presentFinished += finished ? 1 : 0;
        }
    }
    // With everybody gone both counts are 0 and the race ends as well.
    if (presentFinished == present) return true;
    float clock = room.raceClock;
    // A first finish at 100 s gives the others max(60, 50) = 60 s, until 160; one at 200 s gives
    // them 100 s, until 300.
    if (std::isfinite(firstFinish) &&
        clock >= firstFinish + std::max(finishGraceMinimum, finishGraceShare * firstFinish))
        return true;
    // A negative lastProgressAt is raised to 0, so the idle limit is measured from the race's
    // start at the earliest. With no progress at all the race ends at clock 60.
    return clock - std::max(lastProgressAt, 0.0f) >= raceIdleLimit;
}

int nextServerMap(int map, bool rotating) {
    // The remainder brings the last map back to map 0. map must be a real map here, not
    // rotateMaps.
    return rotating ? (map + 1) % mapCount : map;
}

// ---------------------------------------------------------------------------
// The log's lines
// ---------------------------------------------------------------------------

static std::string memberText(int number) {
    // Observers share one number range with racers, starting at firstObserverNumber, and are shown
    // from 1. Racer numbers are printed as they are.
    if (number >= firstObserverNumber) return "observer " + std::to_string(number - firstObserverNumber + 1);
    return "racer " + std::to_string(number);
}

static std::string quoted(const std::string& name) {
    return "\"" + name + "\"";
}

std::string joinedLine(int number, const std::string& name, const std::string& from) {
    std::string line = "joined: " + memberText(number) + " " + quoted(name);
    if (!from.empty()) line += " from " + from;
    return line;
}

// raceDuring 0 means that no race was running, and the note in brackets is left out.
std::string leftLine(int number, const std::string& name, std::uint32_t raceDuring) {
    std::string line = "left: " + memberText(number) + " " + quoted(name);
    if (raceDuring > 0) line += " (during race " + std::to_string(raceDuring) + ")";
    return line;
}

static int racingCount(const LanSession& room) {
    int n = 0;
    for (const RoomMember& s : room.racerSlots) n += s.racing ? 1 : 0;
    return n;
}

std::string raceStartedLine(const LanSession& room) {
    // Both values index tables of names, so they are clamped first; one out of range would read
    // past the table.
    int map = std::clamp(room.map, 0, mapCount - 1);
    int mode = std::clamp(room.mode, 0, lanModeCount - 1);
    return "race " + std::to_string(room.raceId) + " started: " + mapNames[map] + ", " + raceModeNames[mode] +
           ", " + std::to_string(room.raceText.size()) + " characters, " + std::to_string(racingCount(room)) +
           " racers";
}

// Splits those who raced by whether they hold a place, orders each group, and joins them into one
// line, such as "race 3 finished: nobody finished; not finished: A 120/300, B 90/300 (left)". The
// lists hold pointers into room, which must not change meanwhile.
std::string raceFinishedLine(const LanSession& room) {
    std::vector<const RoomMember*> finished, unfinished;
    for (const RoomMember& s : room.racerSlots) {
        if (!s.racing) continue;
        (s.place > 0 ? finished : unfinished).push_back(&s);
    }
    std::sort(finished.begin(), finished.end(),
              [](const RoomMember* a, const RoomMember* b) { return a->place < b->place; });
    // Furthest first; the stable sort leaves racers with equal counts in slot order.
    std::stable_sort(unfinished.begin(), unfinished.end(),
                     [](const RoomMember* a, const RoomMember* b) { return a->typed > b->typed; });
    std::string line = "race " + std::to_string(room.raceId) + " finished: ";
    if (finished.empty()) line += "nobody finished";
    for (std::size_t k = 0; k < finished.size(); k++) {
        const RoomMember& s = *finished[k];
        int speed = (int)std::lround(runSpeed(s.typed, s.finishTime));
        if (k > 0) line += ", ";
        line += std::to_string(s.place) + ". " + s.name + " " + std::to_string(speed) + " зн/мин";
        if (!s.connected) line += " (left)";
    }
    if (!unfinished.empty()) {
        line += "; not finished: ";
        for (std::size_t k = 0; k < unfinished.size(); k++) {
            const RoomMember& s = *unfinished[k];
            if (k > 0) line += ", ";
            line += s.name + " " + std::to_string(s.typed) + "/" + std::to_string(room.raceText.size());
            if (!s.connected) line += " (left)";
        }
    }
    return line;
}

// The mapped state returns its own line. The failures only fill reason, which the end of the
// function wraps according to whether an earlier mapping is still held.
std::string portMappingLogLine(const PortMappingStatus& s) {
    const std::string byHand = "; open TCP port " + std::to_string(s.roomPort) + " on the router by hand";
    const char* method = s.method == PortMapNatpmp ? "NAT-PMP" : "UPnP";
    std::string reason;
    switch (s.state) {
    case PortMapMapped: {
        // The bracket opened here is closed in the return below, after the optional note on the
        // port.
        std::string line = "upnp: reachable from the internet at " + s.externalAddress + ":" +
                           std::to_string(s.externalPort) + " (" +
                           (s.method == PortMapNatpmp ? "NAT-PMP" : "UPnP IGD") + ", " +
                           (s.leaseSeconds > 0 ? "lease " + std::to_string(s.leaseSeconds) + " s"
                                               : std::string("permanent lease"));
        // The router may give another outside port than the room's own: with 7778 asked for and
        // 7779 granted, the line names both.
        if (s.externalPort != s.roomPort) line += "; port " + std::to_string(s.roomPort) + " was taken";
        return line + ")";
    }
    case PortMapNoRouter: reason = "no router answered (UPnP IGD, NAT-PMP)" + byHand; break;
    case PortMapRefused:
        reason = "the router refused to forward the port";
        // Error code 0 means there is no number to show.
        if (s.errorCode != 0)
            reason += std::string(" (") + method + " error " + std::to_string(s.errorCode) + ")";
        reason += byHand;
        break;
    case PortMapNoPublicAddr:
        reason = s.externalAddress.empty()
                     ? "the router reports no outside address"
                     : "the router's outside address " + s.externalAddress + " is not public";
        reason += ": the provider gives no outside address; host the server on a machine that has one";
        break;
    // States without an outcome give an empty line, which logPortMappingNews takes as nothing to
    // log.
    default: return "";
    }
    // A mapping still held is one whose renewal failed; the worker tries
    // again on its own.
    if (s.holding)
        return "upnp: renewing the lease failed: " + reason + "; tried again in " +
               std::to_string(portMapRetrySeconds) + " s";
    return "upnp: " + reason;
}

// ---------------------------------------------------------------------------
// The server
// ---------------------------------------------------------------------------

static void logEvent(const std::string& text) {
    // The time is asked for only when there is somewhere to write.
    if (!serverLogLine) return;
    std::string time = serverLogTime ? serverLogTime() : std::string();
    serverLogLine(time.empty() ? text : time + " " + text);
}

// Seeded once when the program starts and shared by all draws, so successive races continue one
// sequence.
static std::mt19937 randomEngine{std::random_device{}()};

// The server's draws for random texts.
static int serverRandom(int min, int max) {
    // Both ends are included, and min must not exceed max.
    std::uniform_int_distribution<int> pick(min, max);
    return pick(randomEngine);
}

// Called by the room through roomLinks. It reads the name from the slot, so the slot must be
// filled before the call.
static void logJoined(int number, int connectionId) {
    std::string from = connectionPeerText(connectionId);
    const RoomMember& s = number >= firstObserverNumber ? lan.observerSlots[number - firstObserverNumber]
                                                        : lan.racerSlots[number];
    logEvent(joinedLine(number, s.name, from));
}

static void logPasswordRefused(int connectionId, bool lockedOut) {
    std::string from = connectionPeerText(connectionId);
    logEvent(lockedOut ? "refused: " + from + " is locked out after too many wrong passwords"
                       : "refused: wrong password from " + from);
}

// Takes the member as passed by the room instead of looking up the slot. The race is named only
// while one is running.
static void logLeft(int number, const RoomMember& member) {
    logEvent(leftLine(number, member.name, lan.raceRunning ? lan.raceId : 0));
}

// Indexes the tale tables directly, relying on parseTale to have kept tale and taleLength within
// them.
static std::string textDescription(const ServerOptions& o) {
    switch (o.textSource) {
    case ServerTaleText:
        return std::string("tale ") + taleNames[o.tale] + ", " + std::to_string(taleLengths[o.taleLength]);
    case ServerFileText: return "file " + o.textFile;
    default: return "random";
    }
}

// Order matters: the text is read before the port is opened, so a bad file fails without opening a
// room, and server.running is set only after the last step that can fail. After false, serverFrame
// and stopServer return at once.
bool startServer(const ServerOptions& options, std::string& error) {
    server = ServerState{};
    server.options = options;
    if (options.textSource == ServerFileText) {
        std::string bytes;
        if (!readWholeFile(options.textFile.c_str(), bytes, textFileBytes + 1)) {
            error = "--text: не удалось прочитать файл " + options.textFile;
            return false;
        }
        server.customText = textFromFile(bytes);
        // A file can be readable and still leave nothing to type once textFromFile has processed
        // it.
        if (server.customText.empty()) {
            error = "--text: в файле " + options.textFile + " нет текста для гонки";
            return false;
        }
    }

    closeRoom();
    // Clears the previous session before the room opens; the settings from the options are written
    // to it further down.
    lan = LanSession{};
    if (!openRoom(options.port, error)) return false;
    // The key is derived once here; every join then costs the server one tag.
    if (!setRoomPassword(options.password)) {
        // The port is already open at this point, so the room has to be closed again before
        // reporting the failure.
        closeRoom();
        error = "--password: не хватает памяти для ключа пароля";
        return false;
    }
    lan.mode = options.mode;
    // Rotation begins with GreenValley. That it rotates is remembered in server.options.map, since
    // lan.map holds a real map.
    lan.map = options.map == rotateMaps ? GreenValley : options.map;
    lan.language = options.language;
    lan.taleIndex = options.tale;
    lan.taleLengthIndex = options.taleLength;
    lan.textChoice = RandomText;
    if (options.textSource == ServerTaleText) lan.textChoice = TaleText;
    if (options.textSource == ServerFileText) {
        lan.textChoice = CustomText;
        lan.customText = server.customText;
    }
    lan.roomName = options.name;
    // From here on the room reports joins, leaves and refused passwords to the log; stopServer
    // clears these links.
    roomLinks.memberJoined = logJoined;
    roomLinks.memberLeft = logLeft;
    roomLinks.passwordRefused = logPasswordRefused;
    server.running = true;

    // The port comes from hostPort, not from the options. The lead-in is rounded for the log
    // alone: 2.5 is logged as 3 while the count still uses 2.5.
    logEvent("room " + quoted(options.name) + " open on port " + std::to_string(hostPort()) + ": " +
             raceModeNames[lan.mode] + ", " +
             (options.map == rotateMaps ? "maps in turn" : mapNames[lan.map]) + ", " +
             (lan.language == English ? "en" : "ru") + ", text " + textDescription(options) + ", lead-in " +
             std::to_string((int)std::lround(options.leadIn)) + " s");
    if (lan.passwordRoom) logEvent("password: every newcomer must give it");
    // The worker asks the router in the background; its outcome is logged
    // by the frame that first sees it.
    if (options.upnp) startPortMapping(hostPort(), serverPortMapConfig);
    return true;
}

static void startServerRace() {
    // On failure the lead-in step has already stopped counting, so racers who stay ready get a
    // full new lead-in and then another attempt.
    if (!beginRoomRace(resolveRoomText(serverRandom))) {
        logEvent("race " + std::to_string(lan.raceId) + " not started: its text is empty");
        return;
    }
    server.racesRun++;
    // The old total must go: if the last race reached 900 keys, a new one would show no progress
    // until key 901 and could be ended as idle.
    server.typedTotal = 0;
    server.lastProgressAt = 0;
    server.raceOver = false;
    server.leadIn = LeadIn{};
    logEvent(raceStartedLine(lan));
}

static void endServerRace() {
    // Asks the options whether to rotate, because lan.map no longer tells. The new map is in place
    // before the room is prepared.
    lan.map = nextServerMap(lan.map, server.options.map == rotateMaps);
    prepareRoomForNextRace();
    server.raceOver = false;
}

// One line when the worker's outcome changes: the mapping made, its
// failure, a renewal that failed or came through again. A renewal that
// keeps everything as it was is no news.
static void logPortMappingNews() {
    // Works on a copy of the worker's status, so the comparison, the stored value and the line all
    // describe the same moment.
    PortMappingStatus now = portMappingStatus();
    const PortMappingStatus& told = server.mapping;
    if (now.state == told.state && now.externalAddress == told.externalAddress &&
        now.externalPort == told.externalPort && now.holding == told.holding)
        return;
    // Stored even when the line turns out empty, so the next change is measured against the latest
    // state and not the last one logged.
    server.mapping = now;
    std::string line = portMappingLogLine(now);
    if (!line.empty()) logEvent(line);
}

// Must be called regularly, as the room's network is handled here. While no race runs it steps the
// lead-in; during a race it tracks progress, then the end, then the results pause.
int serverFrame(float dt) {
    if (!server.running) return 0;
    // The network comes first, so the counts below already include this frame's joins, leaves and
    // ready marks.
    int handled = hostRoomFrame(dt);
    if (!lan.raceRunning) {
        int connected = 0, ready = 0;
        for (const RoomMember& s : lan.racerSlots) {
            connected += s.connected ? 1 : 0;
            ready += s.connected && s.ready ? 1 : 0;
        }
        server.leadIn = leadInStep(server.leadIn, connected, ready, server.options.leadIn, dt);
        if (server.leadIn.start) {
            startServerRace();
        } else {
            // Also called with 0 when nothing is counting, which takes back a count the members
            // were shown before.
            showLeadIn(leadInSeconds(server.leadIn));
        }
    } else {
        int typed = 0;
        // One sum for all racers is enough, because the idle rule asks whether anybody typed, not
        // who.
        for (const RoomMember& s : lan.racerSlots) typed += s.racing ? s.typed : 0;
        if (typed > server.typedTotal) {
            server.typedTotal = typed;
            server.lastProgressAt = lan.raceClock;
        }
        if (!server.raceOver) {
            if (raceIsOver(lan, server.lastProgressAt)) {
                // Marks the race as decided, so its result is logged once and raceIsOver is not
                // asked again. The pause starts to run down in the next frame.
                server.raceOver = true;
                server.resultsLeft = resultsPause;
                logEvent(raceFinishedLine(lan));
            }
        } else {
            server.resultsLeft -= dt;
            if (server.resultsLeft <= 0.0f) endServerRace();
        }
    }
    if (server.options.upnp) logPortMappingNews();
    announceRoom();
    if (appClock > clockRebaseAt) {
        // Both moves belong together: the room's times are shifted by the same amount as the
        // clock, or they would seem 512 s off. A clock at 1025 goes on from 513.
        appClock -= clockRebaseBy;
        shiftRoomClock(clockRebaseBy);
    }
    return handled;
}

// Blocks while it waits for the members and the router, within the limits below. A second call
// returns at once, since running is cleared at the end.
void stopServer(const char* why) {
    if (!server.running) return;
    logEvent(std::string("stopping: ") + why);
    std::uint64_t started = monotonicMilliseconds();
    // The router is asked to remove the mapping in the background while the
    // members are told: both wait on the network.
    PortMappingStatus mapping = portMappingStatus();
    if (server.options.upnp) endPortMapping();
    // Every connection is closed gracefully, so every member sees the room
    // close; what has not gone within a second is cut.
    for (auto& [id, connection] : transport.connections) closeConnection(id);
    std::uint64_t deadline = started + 1000;
    // The closings progress only while the network is polled. The wait ends when no connection is
    // left, after 400 rounds, or at the deadline, whichever comes first.
    for (int i = 0; i < 400 && !transport.connections.empty() && monotonicMilliseconds() < deadline; i++) {
        pollNetwork();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (server.options.upnp) {
        // The whole stop stays within about 1.8 s, however slow the router.
        std::uint64_t spent = monotonicMilliseconds() - started;
        // The router gets what the members left of 1800 ms, but at least 300: after 200 ms it has
        // 1600, after 1000 ms it has 800.
        int left = spent < 1500 ? (int)(1800 - spent) : 300;
        bool ended = stopPortMapping(left);
        if (mapping.holding)
            logEvent(ended ? "upnp: the router was asked to remove the mapping"
                           : "upnp: the router did not answer in time; the mapping ends with its lease");
        else if (mapping.state == PortMapAsking && !ended)
            logEvent("upnp: the router is still being asked; a mapping it makes now ends with its lease");
    }
    stopAnnouncing();
    closeRoom();
    // Cleared after closeRoom, so the logging links stay in place while the room closes.
    roomLinks = RoomLinks{};
    server.running = false;
    logEvent("stopped after " + std::to_string(server.racesRun) + " races");
}
