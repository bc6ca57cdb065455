// Screen check: every screen of the game drawn in a fixed state (clock,
// seeds, profile, room and race) at 1280x720 and 1024x640, read back and
// compared with the reference images in tests/screens/ref. Each state is
// drawn three times (twice in a row, then once more from a fresh set-up);
// the three must be identical, or the check fails before comparing.
// Needs a display: scripts/test.sh runs it under its own Xvfb.
//
// At a display scale (--scale, with the X server's Xft.dpi set to match by
// check.sh) a few states are drawn the same way at both logical sizes, in a
// window of as many more physical pixels, and compared with references of
// their own (name-1280x720@2x.png).
//
// With --layout it draws nothing and needs no display: it prints where the
// screens put what the end-to-end runs click and look at (see printLayout).
//
// Usage: screen_check [--update] [--only TEXT] [--refs DIR] [--out DIR]
//                     [--world] [--msaa] [--share LIMIT] [--crowd LIMIT] [--scale S [--all]]
//        screen_check --layout WIDTHxHEIGHT
//   --update       write the references instead of comparing with them
//   --only TEXT    only the states whose name contains TEXT
//   --refs DIR     references (default: tests/screens/ref of the source tree)
//   --out DIR      where a failure writes its actual and diff images
//                  (default: the screens folder of the build tree)
//   --world        instead of the screens: every map's race (grid and
//                  midway, each camera) and its menu backdrop, the shots
//                  that show a change in how the world is drawn
//   --msaa         keep 4x MSAA even on a software renderer
//   --share LIMIT  share of pixels allowed to differ (default 0.0002)
//   --crowd LIMIT  pixels allowed to differ by more than 64 in any 16 x 16
//                  square (default 12)
//   --scale S      the display scale the window must have (default 1)
//   --all          with --scale: every state at that scale, not only those
//                  with scaled references (for a look with --update --refs)
//   --layout WxH   print the click points of a window of W x H logical pixels
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <set>
#include <string>
#include <random>
#include <vector>

#include "app/app.h"
#include "app/keyboard.h"
#include "base/input.h"
#include "base/profile.h"
#include "base/sound.h"
#include "base/system.h"
#include "base/utf8.h"
#include "net/addresses.h"
#include "net/discovery.h"
#include "net/portmap.h"
#include "net/session.h"
#include "net/text_choice.h"
#include "race/challenge_view.h"
#include "race/ghost.h"
#include "race/keystats.h"
#include "race/race.h"
#include "race/race_view.h"
#include "race/replay_view.h"
#include "race/result_card.h"
#include "texts/own_texts.h"
#include "texts/texts.h"
#include "ui/ui.h"
#include "world/track.h"
#include "world/world.h"

#include "../replay_support.h"
#include "rlgl.h" // after raylib.h, which it must not redefine

namespace {

// ---------------------------------------------------------------------------
// Comparison rules
// ---------------------------------------------------------------------------

constexpr int channelTolerance = 16;           // a channel this close to the reference is the same
constexpr double differingShareLimit = 2e-4;   // share of pixels allowed to differ (0.02 %), by default
constexpr float stateClock = 12.25f;           // appClock of every state unless it sets its own
constexpr unsigned int stateSeed = 20240611;   // the random seed every state starts from
constexpr float simulationStep = 1.0f / 30.0f; // frame time of the simulated races

// A small mark moved by 1 px (a dot, a thin line, a border) changes a few
// dozen pixels, far below the share, but they crowd together and differ by
// much: its colour against the background. Rendering noise (a depth tie or
// a rounding at an edge of the 3D world) scatters and mostly differs by
// less. Measured on the current references: noise puts at most 7 such
// pixels in a square, a dot or line 1 px off 16 to 46.
constexpr int strongDifference = 64;   // a channel this far off the reference differs strongly
constexpr int crowdSide = 16;          // the side of the square strongly differing pixels are counted in
constexpr int crowdedSquareLimit = 12; // strongly differing pixels allowed in any such square, by default

// ---------------------------------------------------------------------------
// A scripted keyboard and mouse behind the input seam
// ---------------------------------------------------------------------------

std::deque<int> typedQueue;
std::set<int> keysPressed;
Vector2 pointer = {-1000, -1000};

int scriptedChar() {
    if (typedQueue.empty()) return 0;
    int c = typedQueue.front();
    typedQueue.pop_front();
    return c;
}

bool scriptedKey(int key) {
    return keysPressed.count(key) > 0;
}

Vector2 scriptedPointer() {
    return pointer;
}

void useScriptedInput() {
    typedQueue.clear();
    keysPressed.clear();
    input = InputSource{};
    input.charPressed = scriptedChar;
    input.keyPressed = scriptedKey;
    input.mousePosition = scriptedPointer;
    pointer = {-1000, -1000}; // outside the window: nothing hovered
}

float screenWidth() {
    return (float)GetScreenWidth();
}
float screenHeight() {
    return (float)GetScreenHeight();
}

int fixedPort() {
    return lanPort;
}

// Port mapping as the lobby shows it: none, mapped, refused.
PortMappingStatus noPortMapping() {
    return PortMappingStatus{};
}
PortMappingStatus mappedPort() {
    PortMappingStatus s;
    s.state = PortMapMapped;
    s.method = PortMapUpnp;
    s.roomPort = lanPort;
    s.externalPort = lanPort;
    s.externalAddress = "198.51.100.1";
    return s;
}
PortMappingStatus portMappingIn(int state) {
    PortMappingStatus s;
    s.state = state;
    s.roomPort = lanPort;
    return s;
}
PortMappingStatus askingRouter() {
    return portMappingIn(PortMapAsking);
}
PortMappingStatus refusedPort() {
    return portMappingIn(PortMapRefused);
}
PortMappingStatus noRouter() {
    return portMappingIn(PortMapNoRouter);
}
PortMappingStatus carrierGradeAddress() {
    PortMappingStatus s = portMappingIn(PortMapNoPublicAddr);
    s.externalAddress = "100.64.0.7";
    return s;
}

// ---------------------------------------------------------------------------
// Fixed profile and the baseline every state starts from
// ---------------------------------------------------------------------------

PlayerProfile experiencedProfile() {
    PlayerProfile p;
    p.name = "Марина";
    p.races = 42;
    p.wins = 17;
    p.best = 287;
    p.chars = 9450;
    p.time = 2520;
    const int byMap[mapCount] = {287, 241, 260, 0};
    const int byMode[modeCount] = {287, 265, 230, 212};
    for (int i = 0; i < mapCount; i++) p.bestByMap[i] = byMap[i];
    for (int i = 0; i < modeCount; i++) p.bestByMode[i] = byMode[i];
    const RaceHistoryEntry history[historyLimit] = {
        {274, 98, 1, GreenValley, Race},
        {212, 100, 0, City, Training},
        {287, 97, 1, GreenValley, Race},
        {241, 95, 2, Desert, Race},
        {265, 99, 1, Desert, Words},
        {198, 93, 4, SnowyMountains, Race},
        {230, 96, 2, SnowyMountains, Marathon},
        {251, 98, 1, City, Race},
        {180, 91, 3, GreenValley, Race},
        {205, 100, 0, GreenValley, Training},
        {222, 97, 2, Desert, Words},
        {260, 99, 1, SnowyMountains, Race},
        {176, 90, 4, City, Race},
        {199, 96, 3, Desert, Marathon},
        {150, 94, 3, GreenValley, Race},
    };
    p.history.assign(history, history + historyLimit);
    p.config.carColor = 1;
    return p;
}

// Resets everything a screen reads to one fixed start: the clock, the
// seed, the settings and profile, the room, the dialog and the race on the
// given map (idle, as the menus' backdrop shows it).
void baseline(int map, const PlayerProfile& who = experiencedProfile()) {
    useScriptedInput();
    audioReady = false;
    appClock = stateClock;
    shell.quitRequested = false;
    shell.nameEdit.clear();
    shell.volumeDrag = -1;
    settings = GameSettings{};
    extras = GameExtras{};
    ghosts = GhostState{};
    profile = who;
    profile.config.map = map;
    lan = LanSession{};
    statusMessage.clear();
    addressField.clear();
    forgetConnectPassword();
    roomPassword.clear();
    textDialog = TextChoiceDialogState{};
    lanRaceLink = LanRaceLink{};
    lastRandomParagraph = -1;
    discovery = RoomDiscovery{};
    localAddresses.list = {"192.168.1.15", "10.0.0.7"};
    localAddresses.lastRefresh = stateClock;
    shownHostPort = fixedPort;
    shownPortMapping = noPortMapping;
    shell.settingsReturnScreen = MainMenu;
    shell.currentScreen = MainMenu;
    keyStats.clear();
    keyboardView = KeyboardView{};
    replayViewer = ReplayViewerState{};
    replayList = ReplayListState{};
    lastRaceReplay = Replay{};
    std::filesystem::remove_all(replayFolder);
    std::filesystem::remove_all(cardFolder);
    challenge = ChallengeState{};
    trainingTextSource = nullptr;
    ownTexts = OwnTexts{};
    std::filesystem::remove_all(ownTextsFolder);
    SetRandomSeed(stateSeed);
    selectMap(map);
    startRace(false);
}

// ---------------------------------------------------------------------------
// Simulated races
// ---------------------------------------------------------------------------

// A single-player race from its countdown on the state's map, with the
// profile's configuration.
void startSoloRace(int mode, int opponents, int taleLength) {
    profile.config.mode = mode;
    profile.config.opponents = opponents;
    profile.config.taleLength = taleLength;
    SetRandomSeed(stateSeed);
    startRace(true);
}

// Runs the race for some seconds of frames while the player types at about
// cpm characters per minute (a slow swing of 30 % around it); a Latin 'z'
// goes in once when the race time first passes each of wrongAt. Stops
// early seconds after the player's finish when afterFinish is not negative.
void typeRace(float seconds, float cpm, std::vector<float> wrongAt = {}, float afterFinish = -1) {
    int frames = (int)std::lround(seconds / simulationStep);
    float due = (float)race.cursor;
    for (int f = 0; f < frames; f++) {
        if (race.phase == Racing) {
            for (float& t : wrongAt) {
                if (t >= 0 && race.elapsed >= t) {
                    typedQueue.push_back('z');
                    t = -1;
                }
            }
            due += cpm / 60.0f * (1.0f + 0.3f * std::sin(0.9f * race.elapsed)) * simulationStep;
            int last = std::min((int)due, (int)race.text.size());
            for (int k = race.cursor; k < last; k++) typedQueue.push_back(race.text[k]);
        }
        runRaceFrame(simulationStep);
        typedQueue.clear();
        if (afterFinish >= 0 && race.phase == Finished && race.elapsed - race.finishedAt >= afterFinish)
            return;
    }
}

// ---------------------------------------------------------------------------
// The states: each starts from the baseline on its map, prepares what its
// screen shows, and opens its screen
// ---------------------------------------------------------------------------

// A first start: no profile yet, a name half typed.
void typingAName() {
    baseline(GreenValley, PlayerProfile{});
    shell.nameEdit = "Мари";
}

// The pointer rests on the main menu's "Рекорды".
void pointAtRecords() {
    Rectangle b = mainMenuLayout(screenWidth(), screenHeight()).buttons[2];
    pointer = {b.x + b.width / 2, b.y + b.height / 2};
}

// Volume 55 %, the top camera, and the pointer on the label of the
// "Полный экран" row.
void changedSettings() {
    settings.volume = 0.55f;
    settings.showFps = false;
    settings.camera = Top;
    Rectangle row = settingsLayout(screenWidth(), screenHeight()).rows[FullscreenRow];
    pointer = {row.x + 80, row.y + row.height / 2};
}

// A named profile that has not raced yet.
void noRacesYet() {
    PlayerProfile fresh;
    fresh.name = "Марина";
    baseline(GreenValley, fresh);
}

void connectionFailed() {
    statusMessage = connectFailedMessage;
}

void connecting() {
    addressField = "192.168.1.15";
    lan.lanRole = RoomClient;
}

void badPort() {
    addressField = "192.168.1.15:77o8";
    lan.requestedRole = 1;
    connectAction(); // a letter in the port: the message, and no connection
}

// A host name being looked up: longer than the field, so its end shows.
void lookingUpAName() {
    addressField = "race-for-the-whole-class.typing-club.dyndns.example.org:7779";
    lan.lanRole = RoomClient;
}

// A bracketed IPv6 address whose lookup found nothing.
void nameNotFound() {
    addressField = "[2001:db8:85a3::8a2e:370:7334]:7778";
    statusMessage = hostNotFoundText;
}

// The connect screen listening with nothing heard yet.
void searchingRooms() {
    discovery.listening = true;
}

// Five rooms heard on the LAN, scrolled down by one, the pointer on a row:
// a long name, a port of its own, a running race, a full room.
void roomsFound() {
    discovery.listening = true;
    auto heard = [](const char* name, std::uint32_t address, int port, int racers, int observers,
                    bool running) {
        RoomAnnouncement room;
        room.name = name;
        room.port = port;
        room.racers = racers;
        room.observers = observers;
        room.raceRunning = running;
        hearRoom(discovery.rooms, address, room, 1000, {});
    };
    heard("Андрей", ipv4Address(192, 168, 1, 23), 7778, 2, 0, false);
    heard("Барсик_и_его_очень_длинное_имя", ipv4Address(192, 168, 1, 104), 7778, 9, 8, true);
    heard("Вера", ipv4Address(192, 168, 100, 200), 40123, 3, 1, false);
    heard("Марина", ipv4Address(127, 0, 0, 1), 7790, 1, 0, false);
    heard("Ян", ipv4Address(10, 0, 0, 7), 7778, 5, 2, true);
    discovery.firstRow = 1;
    Rectangle row = foundRoomRowRect(connectLayout(screenWidth(), screenHeight()), 1);
    pointer = {row.x + 250, row.y + row.height / 2};
}

// Fills a racer slot of the room.
void seat(int slot, const char* name, bool ready) {
    RoomMember& m = lan.racerSlots[slot];
    m.occupied = true;
    m.connected = true;
    m.ready = ready;
    m.name = name;
}

void seatObserver(int slot, const char* name) {
    RoomMember& m = lan.observerSlots[slot];
    m.occupied = true;
    m.name = name;
}

const char* const guestNames[] = {"Марина", "Олег", "Катя",  "Dmitry", "Саша",  "Вера",
                                  "Тимур",  "Ника", "Павел", "Ира",    "Гоша",  "Лена",
                                  "Артём",  "Соня", "Игорь", "Юля",    "Максим"};

// The host's room: two guests, one not ready yet, and an observer.
void hostRoom() {
    lan.lanRole = RoomHost;
    lan.localNumber = 0;
    lan.mode = Race;
    lan.map = Desert;
    lan.textChoice = TaleText;
    lan.taleIndex = 2;
    lan.taleLengthIndex = 1;
    seat(0, guestNames[0], true);
    seat(1, guestNames[1], true);
    seat(2, guestNames[2], false);
    seatObserver(0, guestNames[3]);
}

// The host's room opened to the internet: the router is being asked, it
// forwarded the port, refused, did not answer, or has no public address.
void internetRoomAsking() {
    hostRoom();
    shownPortMapping = askingRouter;
}
void internetRoomMapped() {
    hostRoom();
    shownPortMapping = mappedPort;
}
void internetRoomRefused() {
    hostRoom();
    shownPortMapping = refusedPort;
}
void internetRoomNoRouter() {
    hostRoom();
    shownPortMapping = noRouter;
}
void internetRoomCarrierGrade() {
    hostRoom();
    shownPortMapping = carrierGradeAddress;
}

void internetOptionOn() {
    extras.internetRoom = true;
}

// The internet option on with a room password typed (shown as stars).
void internetRoomPassword() {
    extras.internetRoom = true;
    roomPassword = "ёлка2027";
}

// A room asked for a password: the field under the address, focused.
void passwordAskedState() {
    addressField = "203.0.113.7:7778";
    passwordAsked = true;
    passwordFocused = true;
    statusMessage = passwordNeededMessage;
}

// The password typed (as stars) and being checked.
void passwordCheckingState() {
    passwordAskedState();
    statusMessage.clear();
    passwordField = "тайна";
    lan.lanRole = RoomClient;
    lan.answerSent = true;
}

// The room said the password was wrong: the field emptied for another try.
void wrongPasswordState() {
    passwordAskedState();
    statusMessage = rejectWrongPassword;
}

// A guest racer's view of a room, not ready yet.
void guestRoom() {
    lan.lanRole = RoomClient;
    lan.localNumber = 3;
    lan.mode = Marathon;
    lan.map = SnowyMountains;
    lan.textChoice = 4;
    addressField = "192.168.1.15";
    seat(0, "Ведущий", true);
    seat(1, guestNames[1], true);
    seat(2, guestNames[2], true);
    seat(3, guestNames[0], false);
}

// A guest racer in a room server's room (slot 0 empty), ready, waiting for
// the others.
void serverRoomGuest() {
    lan.lanRole = RoomClient;
    lan.localNumber = 2;
    lan.mode = Race;
    lan.map = City;
    lan.textChoice = RandomText;
    addressField = "203.0.113.7";
    seat(1, guestNames[1], false);
    seat(2, guestNames[0], true);
    seat(3, guestNames[2], true);
    seatObserver(0, guestNames[3]);
}

// The same room counting down to its start.
void serverRoomLeadIn() {
    serverRoomGuest();
    lan.racerSlots[1].ready = true;
    lan.leadInSeconds = 7;
}

// Nine racers, all ready, and eight observers.
void fullRoom() {
    lan.lanRole = RoomHost;
    lan.localNumber = 0;
    lan.mode = Words;
    lan.map = City;
    for (int i = 0; i < roomRacerSlots; i++) seat(i, guestNames[i], true);
    for (int j = 0; j < roomObserverSlots; j++) seatObserver(j, guestNames[roomRacerSlots + j]);
}

void choosingAParagraph() {
    hostRoom();
    openTextChoiceDialog();
    textDialog.dialogChoice = 6;
}

void writingOwnText() {
    hostRoom();
    openTextChoiceDialog();
    textDialog.dialogChoice = CustomText;
    textDialog.customTextEdit = "Сегодня мы печатаем свой текст: быстро, ровно и без ошибок. "
                                "Кто первым доберётся до точки, тот и победил";
}

// The host drops the screens' Windows-1251 text on the room's text
// choice: the own-text editor opens with it.
void droppedOwnText() {
    hostRoom();
    openTextChoiceDialog();
    dropOnTextChoice({RYDVAL_SCREENS_DIR "/texts/Зимнее утро.txt"});
}

void setupFor(int mode) {
    profile.config.mode = mode;
    profile.config.opponents = Hard;
    profile.config.taleLength = 3;
    profile.config.tale = 1;
}

Vector2 centreOf(Rectangle r) {
    return {r.x + r.width / 2, r.y + r.height / 2};
}

// The pointer rests on the right arrow of the map row.
void setupRace() {
    setupFor(Race);
    pointer =
        centreOf(selectorLayout(setupScreenLayout(screenWidth(), screenHeight()).rows[SetupMap]).arrows[1]);
}
// The pointer rests on the fifth colour swatch.
void setupWords() {
    setupFor(Words);
    pointer = centreOf(setupScreenLayout(screenWidth(), screenHeight()).swatches[4]);
}
void setupMarathon() {
    setupFor(Marathon);
}
// The texts/ folder holds the two fixture texts (one saved in
// Windows-1251), read as the setup opens: the second, with a title too long
// for its row, is chosen through the rows and cut to 200 characters; the
// pointer rests on the file row's right arrow.
void setupOwnTexts() {
    setupFor(Race);
    std::filesystem::copy(RYDVAL_SCREENS_DIR "/texts", ownTextsFolder);
    openRaceSetup();
    RaceConfig& c = profile.config;
    applySetupStep(c, SetupLanguage, -1); // Russian, to the left: "Мои тексты"
    applySetupStep(c, SetupTale, +1);
    applySetupStep(c, SetupTaleLength, +1);
    applySetupStep(c, SetupTaleLength, +1);
    Rectangle row = setupScreenLayout(screenWidth(), screenHeight()).rows[5];
    pointer = {row.x + row.width - 10 - (row.height - 12) / 2, row.y + row.height / 2};
}
// A file dropped on Training's setup that holds no text: the status line
// under the description, and no own texts.
void setupDropFailed() {
    setupFor(Training);
    writeFileAtomically("пусто.txt", " \r\n\t \r\n", BinaryFile);
    dropOnSetup(profile.config, {"пусто.txt"});
}
void setupTraining() {
    setupFor(Training);
}

void raceCountdown() {
    startSoloRace(Race, Medium, 0);
    typeRace(1.4f, 0);
}

void raceMidway() {
    startSoloRace(Race, Medium, 2);
    typeRace(3.0f + 30.0f, 260, {29.8f});
}

void raceFinish() {
    startSoloRace(Race, Easy, 0);
    typeRace(60, 320, {}, 0.6f);
}

// Midway with the ghost of an earlier run a little ahead: the pale car and
// a red delta line.
void raceGhost() {
    GhostRun& run = ghosts.maps[currentMap];
    run.present = true;
    run.length = 300;
    run.speed = 270;
    run.points = {{0, 0}, {2, 0.02f}, {30, 0.442f}, {66.7f, 1.0f}};
    startSoloRace(Race, Medium, 2);
    typeRace(3.0f + 30.0f, 260);
}

// The pointer rests on the pause menu's "Заново".
void racePaused() {
    startSoloRace(Race, Medium, 1);
    typeRace(3.0f + 12.0f, 220);
    race.paused = true;
    pointer = centreOf(pauseMenuLayout(screenWidth(), screenHeight()).buttons[1]);
}

void settingsOverRace() {
    racePaused();
    pointer = {-1000, -1000};
    shell.settingsReturnScreen = RaceScreen;
}

// An observer of six racers, 15 s into the room's race.
void raceObserver() {
    LanRaceSetup setup;
    setup.mode = Race;
    setup.map = currentMap;
    setup.text = toCodepoints(taleText(0, 1));
    setup.localNumber = firstObserverNumber;
    for (int i = 0; i < 6; i++) {
        setup.slots[i].occupied = true;
        setup.slots[i].name = guestNames[i + 1];
    }
    startLanRace(setup);
    lanRaceLink.watchedRacer = 2;
    const float cpm[6] = {310, 240, 275, 190, 350, 220};
    int length = (int)race.text.size();
    int frames = (int)std::lround(18.0f / simulationStep);
    for (int f = 0; f < frames; f++) {
        lanRaceLink.raceClock += simulationStep;
        float racing = std::max(lanRaceLink.raceClock, 0.0f);
        for (int i = 0; i < 6; i++) {
            Racer& r = race.racers[i];
            r.remoteTyped = std::min((int)(cpm[i] / 60.0f * racing), length);
            if (r.remoteTyped == length && !r.finished) {
                r.finished = true;
                r.finishTime = racing;
                r.remotePlace = 1;
            }
        }
        runRaceFrame(simulationStep);
    }
}

// An observer of a room server's race: slot 0 holds nobody, so the camera
// and the list start at slot 1.
void raceObserverServer() {
    LanRaceSetup setup;
    setup.mode = Race;
    setup.map = currentMap;
    setup.text = toCodepoints(taleText(0, 1));
    setup.localNumber = firstObserverNumber;
    for (int i = 1; i < 5; i++) {
        setup.slots[i].occupied = true;
        setup.slots[i].name = guestNames[i + 1];
    }
    startLanRace(setup);
    const float cpm[5] = {0, 310, 240, 275, 190};
    int length = (int)race.text.size();
    int frames = (int)std::lround(12.0f / simulationStep);
    for (int f = 0; f < frames; f++) {
        lanRaceLink.raceClock += simulationStep;
        float racing = std::max(lanRaceLink.raceClock, 0.0f);
        for (int i = 1; i < 5; i++)
            race.racers[i].remoteTyped = std::min((int)(cpm[i] / 60.0f * racing), length);
        runRaceFrame(simulationStep);
    }
}

void resultsWin() {
    startSoloRace(Race, Easy, 0);
    typeRace(60, 300, {5.0f}, 2.5f);
}

void resultsLost() {
    startSoloRace(Race, Champions, 1);
    typeRace(90, 240, {8.0f, 21.0f}, 2.5f);
    appClock = 31.5f;
}

void resultsTraining() {
    startSoloRace(Training, Medium, 0);
    typeRace(60, 200, {12.0f}, 2.5f);
    appClock = 9.0f;
}

// ---------------------------------------------------------------------------
// The keyboard screen
// ---------------------------------------------------------------------------

// Key statistics of a few hundred races in both languages: every letter
// with its own speed and error rate (green, yellow and red ones), some
// capitals, a little-used key (grey), and the space bar.
void fillKeyStatistics() {
    const int permille[7] = {4, 12, 22, 35, 52, 75, 110}; // errors per 1000 keys
    auto fill = [&](const char* letters, int salt) {
        std::vector<int> keys = toCodepoints(letters);
        for (int i = 0; i < (int)keys.size(); i++) {
            long long presses = 60 + (i * 37 + salt) % 420;
            KeyStat& s = keyStats[keys[i]];
            s.presses = presses;
            s.misses = presses * permille[(i * 3 + salt) % 7] / 1000;
            s.timed = presses - 1;
            s.totalMs = s.timed * (170 + (i * 53 + salt) % 230);
        }
    };
    fill("йцукенгшщзхфывапролджэячсмитьбю", 0);
    fill("qwertyuiopasdfghjklzxcvbnm", 5);
    fill("ВКНПМТЯ", 3);
    keyStats[toCodepoints("ъ")[0]] = {6, 1, 6, 2100};
    keyStats[toCodepoints("ё")[0]] = {14, 0, 14, 4200};
    keyStats['.'] = {120, 2, 119, 35700};
    keyStats[','] = {95, 6, 95, 30400};
    keyStats[' '] = {2400, 11, 2390, 382400};
}

// The pointer on a key of the layout shown.
void pointAtKey(int codepoint) {
    KeyboardScreenLayout l = keyboardScreenLayout(screenWidth(), screenHeight());
    for (const KeyCell& k : keyboardLayout(keyboardView.language)) {
        if (k.lower != codepoint) continue;
        Rectangle r = keyRect(l, k);
        pointer = {r.x + r.width / 2, r.y + r.height / 2};
    }
}

void keyboardRussian() {
    fillKeyStatistics();
    openKeyboardScreen();
    pointAtKey(toCodepoints("ж")[0]);
}

void keyboardEnglish() {
    fillKeyStatistics();
    profile.config.language = English;
    openKeyboardScreen();
    pointAtKey('p');
}

// No races and no key statistics yet.
void keyboardEmpty() {
    noRacesYet();
    openKeyboardScreen();
}

// The mistakes review over a lost race: a 300-character tale with wrong
// keys every few seconds.
void reviewErrors() {
    startSoloRace(Race, Medium, 2);
    typeRace(120, 260, {4.0f, 9.0f, 9.05f, 17.0f, 26.0f, 33.0f, 41.0f, 52.0f, 60.0f}, 2.5f);
    race.reviewOpen = true;
}

// A Marathon text scrolled down by four lines.
void reviewScrolled() {
    startSoloRace(Marathon, Easy, 3);
    typeRace(240, 330, {10.0f, 30.0f, 31.0f, 70.0f, 95.0f}, 2.5f);
    race.reviewOpen = true;
    race.reviewScroll = 4 * reviewLineHeight;
}

// A Training race without a wrong key.
void reviewClean() {
    startSoloRace(Training, Medium, 0);
    typeRace(60, 200, {}, 2.5f);
    race.reviewOpen = true;
}

// ---------------------------------------------------------------------------
// The replay viewer and the list
// ---------------------------------------------------------------------------

// The replay of a race with wrong keys here and there, opened from its
// results and paused 21 s into the race: the strip above the viewer's panel,
// the timeline with its red marks.
void replayPaused() {
    startSoloRace(Race, Medium, 2);
    typeRace(120, 260, {4.0f, 9.0f, 13.0f, 17.0f, 26.0f, 33.0f, 41.0f, 52.0f}, 2.5f);
    openRaceReplay();
    seekReplay(21000);
    replayViewer.paused = true;
}

// The same replay played to its end at four times the speed: its results
// with the viewer's buttons.
void replayEnd() {
    startSoloRace(Race, Medium, 2);
    typeRace(120, 260, {4.0f, 9.0f, 13.0f, 17.0f, 26.0f, 33.0f, 41.0f, 52.0f}, 2.5f);
    openRaceReplay();
    replayViewer.speed = 4;
    seekReplay(replayViewer.endMs);
}

// Fourteen replays of every mode and map in the folder (and one damaged
// file), at fixed times in UTC (main sets the zone).
void fillReplayFolder() {
    const char* const titles[] = {"Колобок", "", "Репка", "", "Теремок", "Гуси-лебеди", ""};
    for (int k = 0; k < 14; k++) {
        std::vector<int> text =
            k % 3 == 1 ? toCodepoints(std::string("Мама мыла раму, а папа читал газету и пил чай "
                                                  "с лимоном на веранде."))
                       : replays::russianText(80 + 10 * k);
        Replay r = replays::makeReplay(k % modeCount, text,
                                       replays::typist(text, 150 + 11 * k, 7 + k, (std::uint32_t)k),
                                       k % modeCount == Training ? 0 : 3);
        r.when = 1798200000 - 86400 * k - 3600 * (k % 5);
        r.map = (k * 3) % mapCount;
        r.title = titles[k % 7];
        r.lanRace = k == 5;
        saveReplay(r);
    }
    writeFileAtomically("replays/2026-12-20_18-30-00_01.rydr", "RYDR: no replay at all", BinaryFile);
}

// The list with the pointer on its second row.
void replayListed() {
    fillReplayFolder();
    openReplayList();
    Rectangle row = replayRowRect(replayListLayout(screenWidth(), screenHeight()), 1);
    pointer = {row.x + 200, row.y + 12};
}

// The list scrolled to its end, after a click on the damaged file.
void replayListDamaged() {
    fillReplayFolder();
    openReplayList();
    ReplayListLayout l = replayListLayout(screenWidth(), screenHeight());
    replayList.firstRow = scrolledReplayRow(0, -100, (int)replayList.rows.size(), l.visibleRows);
    openListedReplay((int)replayList.rows.size() - 1);
}

// "Поделиться" on the second row: the status line names the file.
void replayListShared() {
    fillReplayFolder();
    openReplayList();
    shareListedReplay(1);
    Rectangle share = replayRowShareRect(replayListLayout(screenWidth(), screenHeight()), 1);
    pointer = {share.x + share.width / 2, share.y + share.height / 2};
}

// No replays yet.
void replayListEmpty() {
    openReplayList();
}

// ---------------------------------------------------------------------------
// Challenges, result cards and a full room's results
// ---------------------------------------------------------------------------

constexpr std::int64_t fixedRaceTime = 1797000000; // 2026-12-11 14:40 UTC: the time of the races shared here

// Катя's run of the second tale's 300 characters on the desert at some
// 270 a minute, through a code the way a friend's reaches the game.
Replay katyaRun() {
    std::vector<int> text = toCodepoints(taleText(1, 2));
    Replay run = replays::makeReplay(Race, text, replays::typist(text, 222, 40, 8), 0);
    run.map = Desert;
    run.title = taleNames[1];
    run.when = fixedRaceTime;
    run.racers[0].name = "Катя";
    run.racers[0].color = {40, 175, 90, 255};
    return run;
}

void loadKatyasChallenge() {
    takeChallengeCode(writeChallengeCode(katyaRun()));
}

// Her challenge as the preview shows it.
void challengePreview() {
    loadKatyasChallenge();
}

// A code cut short in a chat: the status line, no "Принять".
void challengeDamaged() {
    std::string code = writeChallengeCode(katyaRun());
    takeChallengeCode(code.substr(0, code.size() / 2));
}

// Accepted, half-way: her pale green car ahead with her name over it, the
// delta line to her.
void raceChallenge() {
    loadKatyasChallenge();
    profile.config.opponents = Medium;
    SetRandomSeed(stateSeed);
    acceptChallenge();
    typeRace(3.0f + 30.0f, 250);
}

// Beaten by her at 240 a minute; "Поделиться" pressed on the results: the
// outcome's line and the status line.
void resultsChallenge() {
    loadKatyasChallenge();
    profile.config.opponents = Easy;
    SetRandomSeed(stateSeed);
    acceptChallenge();
    typeRace(120, 240, {6.0f}, 2.5f);
    lastRaceReplay.when = fixedRaceTime;
    shareRaceRun();
}

// A room's race of nine: the host types, the eight guests drive at their
// speeds, three of them finish before the host; the host's finish is
// confirmed as the room does it.
void roomResults() {
    LanRaceSetup setup;
    setup.mode = Race;
    setup.map = currentMap;
    setup.text = toCodepoints(taleText(0, 1));
    setup.localNumber = 0;
    for (int i = 0; i < maxRacers; i++) {
        setup.slots[i].occupied = true;
        setup.slots[i].name = guestNames[i];
    }
    startLanRace(setup);
    const float cpm[maxRacers] = {0, 380, 240, 410, 180, 330, 150, 270, 360};
    int length = (int)race.text.size();
    float due = 0;
    int frames = (int)std::lround(80.0f / simulationStep);
    for (int f = 0; f < frames; f++) {
        lanRaceLink.raceClock += simulationStep;
        float racing = std::max(lanRaceLink.raceClock, 0.0f);
        for (int i = 1; i < maxRacers; i++) {
            Racer& r = race.racers[i];
            r.remoteTyped = std::min((int)(cpm[i] / 60.0f * racing), length);
            r.charsPerMinute = (int)cpm[i];
            if (r.remoteTyped == length && !r.finished) {
                r.finished = true;
                r.finishTime = racing;
            }
        }
        if (race.phase == Racing) {
            due += 300.0f / 60.0f * simulationStep;
            for (int k = race.cursor; k < std::min((int)due, length); k++) typedQueue.push_back(race.text[k]);
        }
        runRaceFrame(simulationStep);
        typedQueue.clear();
        if (race.racers[0].finished && !race.resultRecorded) {
            int ahead = 0;
            for (int i = 1; i < maxRacers; i++) ahead += race.racers[i].finished;
            race.place = ahead + 1;
            recordRaceResult();
        }
        if (race.phase == Finished && race.elapsed - race.finishedAt >= 2.5f) return;
    }
}

// The card of a race with a few wrong keys, third of four.
void resultCard() {
    startSoloRace(Race, Hard, 2);
    typeRace(120, 270, {5.0f, 12.0f, 12.1f, 20.0f, 33.0f, 41.0f}, 2.5f);
}

struct ScreenState {
    const char* name;
    int screen;        // the screen drawn
    int map;           // the current map (the menus' backdrop, the race's track)
    void (*prepare)(); // what the state changes after the baseline, may be null
    int camera = -1;   // the race camera set before prepare, or -1 for the settings' default
    bool card = false; // the race's result card is the image, not the window (one reference for both sizes)
};

const ScreenState states[] = {
    {"name-entry", NameEntry, GreenValley, typingAName},
    {"main-menu", MainMenu, GreenValley, pointAtRecords},
    {"settings", Settings, Desert, changedSettings},
    {"settings-over-race", Settings, SnowyMountains, settingsOverRace},
    {"how-to-play", HowToPlay, City, nullptr},
    {"records-empty", Records, GreenValley, noRacesYet},
    {"records-full", Records, Desert, nullptr},
    {"keyboard-russian", KeyboardStats, Desert, keyboardRussian},
    {"keyboard-english", KeyboardStats, City, keyboardEnglish},
    {"keyboard-empty", KeyboardStats, GreenValley, keyboardEmpty},
    {"lan-menu", LanMenu, SnowyMountains, nullptr},
    {"lan-menu-failed", LanMenu, SnowyMountains, connectionFailed},
    {"lan-menu-internet", LanMenu, SnowyMountains, internetOptionOn},
    {"lan-menu-password", LanMenu, SnowyMountains, internetRoomPassword},
    {"connect-idle", Connect, City, nullptr},
    {"connect-connecting", Connect, City, connecting},
    {"connect-failed", Connect, City, badPort},
    {"connect-looking-up", Connect, City, lookingUpAName},
    {"connect-not-found", Connect, City, nameNotFound},
    {"connect-searching", Connect, City, searchingRooms},
    {"connect-rooms", Connect, City, roomsFound},
    {"connect-password", Connect, City, passwordAskedState},
    {"connect-password-checking", Connect, City, passwordCheckingState},
    {"connect-wrong-password", Connect, City, wrongPasswordState},
    {"lobby-host", RoomLobby, GreenValley, hostRoom},
    {"lobby-guest", RoomLobby, GreenValley, guestRoom},
    {"lobby-full", RoomLobby, GreenValley, fullRoom},
    {"lobby-server", RoomLobby, GreenValley, serverRoomGuest},
    {"lobby-server-lead-in", RoomLobby, GreenValley, serverRoomLeadIn},
    {"lobby-internet", RoomLobby, GreenValley, internetRoomMapped},
    {"lobby-internet-asking", RoomLobby, GreenValley, internetRoomAsking},
    {"lobby-internet-refused", RoomLobby, GreenValley, internetRoomRefused},
    {"lobby-internet-no-router", RoomLobby, GreenValley, internetRoomNoRouter},
    {"lobby-internet-carrier-grade", RoomLobby, GreenValley, internetRoomCarrierGrade},
    {"text-choice-list", TextChoiceDialog, GreenValley, choosingAParagraph},
    {"text-choice-editor", TextChoiceDialog, GreenValley, writingOwnText},
    {"text-choice-dropped", TextChoiceDialog, GreenValley, droppedOwnText},
    {"setup-race", RaceSetup, GreenValley, setupRace},
    {"setup-words", RaceSetup, Desert, setupWords},
    {"setup-marathon", RaceSetup, SnowyMountains, setupMarathon},
    {"setup-training", RaceSetup, City, setupTraining},
    {"setup-owntexts", RaceSetup, GreenValley, setupOwnTexts},
    {"setup-drop-failed", RaceSetup, Desert, setupDropFailed},
    {"race-countdown", RaceScreen, Desert, raceCountdown},
    {"race-midway", RaceScreen, GreenValley, raceMidway},
    {"race-ghost", RaceScreen, Desert, raceGhost},
    {"race-finish", RaceScreen, City, raceFinish},
    {"race-pause", RaceScreen, SnowyMountains, racePaused},
    {"race-observer", RaceScreen, Desert, raceObserver},
    {"race-observer-server", RaceScreen, City, raceObserverServer},
    {"results-win", RaceScreen, GreenValley, resultsWin},
    {"results-lost", RaceScreen, SnowyMountains, resultsLost},
    {"results-training", RaceScreen, City, resultsTraining},
    {"review-errors", RaceScreen, Desert, reviewErrors},
    {"review-scrolled", RaceScreen, GreenValley, reviewScrolled},
    {"review-clean", RaceScreen, City, reviewClean},
    {"replay-viewer", ReplayViewer, Desert, replayPaused},
    {"replay-end", ReplayViewer, SnowyMountains, replayEnd},
    {"replay-list", ReplayList, GreenValley, replayListed},
    {"replay-list-damaged", ReplayList, City, replayListDamaged},
    {"replay-list-empty", ReplayList, Desert, replayListEmpty},
    {"replay-list-shared", ReplayList, GreenValley, replayListShared},
    {"challenge-preview", ChallengePreview, City, challengePreview},
    {"challenge-damaged", ChallengePreview, City, challengeDamaged},
    {"race-challenge", RaceScreen, Desert, raceChallenge},
    {"results-challenge", RaceScreen, Desert, resultsChallenge},
    {"results-room", RaceScreen, City, roomResults},
    {"card", RaceScreen, SnowyMountains, resultCard, -1, true},
};

// The states also drawn at display scales: the main menu, the setup, the
// race and the results.
const char* const scaledStateNames[] = {"main-menu", "setup-race", "race-midway", "results-win"};

bool drawnAtScales(const ScreenState& state) {
    for (const char* name : scaledStateNames)
        if (std::strcmp(state.name, name) == 0) return true;
    return false;
}

// The world shots: per map its menu backdrop, and its race on the grid and
// midway through each camera.
std::vector<ScreenState> worldStates() {
    static std::deque<std::string> names; // the states point into it
    static const char* const mapNames[mapCount] = {"green-valley", "desert", "snowy-mountains", "city"};
    static const char* const cameraNames[3] = {"behind", "top", "hood"};
    std::vector<ScreenState> list;
    for (int map = 0; map < mapCount; map++) {
        names.push_back(std::string("world-") + mapNames[map] + "-backdrop");
        list.push_back({names.back().c_str(), MainMenu, map, nullptr});
        for (int camera = 0; camera < 3; camera++) {
            std::string base = std::string("world-") + mapNames[map] + "-" + cameraNames[camera];
            names.push_back(base + "-grid");
            list.push_back({names.back().c_str(), RaceScreen, map, raceCountdown, camera});
            names.push_back(base + "-midway");
            list.push_back({names.back().c_str(), RaceScreen, map, raceMidway, camera});
        }
    }
    return list;
}

void setUpState(const ScreenState& state) {
    baseline(state.map);
    if (state.camera >= 0) settings.camera = state.camera;
    if (state.prepare) state.prepare();
    shell.currentScreen = state.screen;
}

// ---------------------------------------------------------------------------
// Drawing, reading back and comparing
// ---------------------------------------------------------------------------

// One frame of the current screen as the game draws it, read back as RGB.
Image renderFrame() {
    BeginDrawing();
    drawScreen(0);
    rlDrawRenderBatchActive();
    Image shot = LoadImageFromScreen();
    EndDrawing();
    ImageFormat(&shot, PIXELFORMAT_UNCOMPRESSED_R8G8B8);
    return shot;
}

struct Difference {
    long differing = 0; // pixels with a channel beyond the tolerance
    int largest = 0;    // largest channel difference
    int crowd = 0;      // strongly differing pixels in the crowdSide square that holds the most
    int crowdX = 0;     // that square's top left corner
    int crowdY = 0;
    bool sizeDiffers = false;
};

// The most strongly differing pixels in any crowdSide x crowdSide square
// of the image (at any position), from a table of running sums.
void findCrowd(const unsigned char* a, const unsigned char* b, int width, int height, Difference& d) {
    size_t stride = (size_t)width + 1;
    std::vector<int> sums(stride * (size_t)(height + 1), 0); // strong pixels above and left of each corner
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            long i = (long)y * width + x;
            int worst = 0;
            for (int c = 0; c < 3; c++) worst = std::max(worst, std::abs(a[3 * i + c] - b[3 * i + c]));
            size_t at = (size_t)(y + 1) * stride + (size_t)x + 1;
            sums[at] = (worst > strongDifference) + sums[at - stride] + sums[at - 1] - sums[at - stride - 1];
        }
    }
    for (int y = crowdSide; y <= height; y++) {
        for (int x = crowdSide; x <= width; x++) {
            size_t bottom = (size_t)y * stride + (size_t)x, top = bottom - stride * crowdSide;
            int n = sums[bottom] - sums[top] - sums[bottom - crowdSide] + sums[top - crowdSide];
            if (n > d.crowd) {
                d.crowd = n;
                d.crowdX = x - crowdSide;
                d.crowdY = y - crowdSide;
            }
        }
    }
}

// Compares two RGB images; fills diff (owned by the caller) with the
// actual image dimmed and every differing pixel in magenta.
Difference compareImages(const Image& actual, const Image& reference, int tolerance, Image* diff) {
    Difference d;
    if (actual.width != reference.width || actual.height != reference.height) {
        d.sizeDiffers = true;
        return d;
    }
    const unsigned char* a = static_cast<const unsigned char*>(actual.data);
    const unsigned char* b = static_cast<const unsigned char*>(reference.data);
    long pixels = (long)actual.width * actual.height;
    unsigned char* out = nullptr;
    if (diff) {
        *diff = ImageCopy(actual);
        out = static_cast<unsigned char*>(diff->data);
    }
    for (long i = 0; i < pixels; i++) {
        int worst = 0;
        for (int c = 0; c < 3; c++) worst = std::max(worst, std::abs(a[3 * i + c] - b[3 * i + c]));
        d.largest = std::max(d.largest, worst);
        bool differs = worst > tolerance;
        if (differs) d.differing++;
        if (!out) continue;
        for (int c = 0; c < 3; c++) {
            unsigned char dimmed = (unsigned char)(a[3 * i + c] / 4);
            out[3 * i + c] = differs ? (c == 1 ? 0 : 255) : dimmed;
        }
    }
    findCrowd(a, b, actual.width, actual.height, d);
    return d;
}

bool sameImage(const Image& a, const Image& b) {
    Difference d = compareImages(a, b, 0, nullptr);
    return !d.sizeDiffers && d.differing == 0;
}

bool savePng(const Image& image, const std::string& path) {
    return ExportImage(image, path.c_str());
}

// ---------------------------------------------------------------------------
// Click points for the end-to-end runs (--layout)
// ---------------------------------------------------------------------------

// Lines of the layout print, each checked to lie inside the window:
//   NAME X Y          a point: the centre of what is clicked there, or the
//                     place a name says (text_start: the first character's
//                     top left corner)
//   NAME.box X Y W H  the rectangle of a click target or of something looked at
// in whole logical pixels, rounded down; one grep finds a line.
struct LayoutPrint {
    float width = 0;
    float height = 0;
    std::set<std::string> names;
    int faults = 0;

    void fault(const std::string& name, const char* what) {
        std::fprintf(stderr, "screen_check --layout: %s %s\n", name.c_str(), what);
        faults++;
    }
    void named(const std::string& name) {
        if (!names.insert(name).second) fault(name, "is printed twice");
    }
    void point(const std::string& name, Vector2 p) {
        named(name);
        if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height) fault(name, "lies outside the window");
        std::printf("%s %d %d\n", name.c_str(), (int)std::floor(p.x), (int)std::floor(p.y));
    }
    void box(const std::string& name, Rectangle r) {
        named(name + ".box");
        if (r.x < 0 || r.y < 0 || r.x + r.width > width || r.y + r.height > height || r.width <= 0 ||
            r.height <= 0)
            fault(name + ".box", "lies outside the window");
        std::printf("%s.box %d %d %d %d\n", name.c_str(), (int)std::floor(r.x), (int)std::floor(r.y),
                    (int)std::floor(r.width), (int)std::floor(r.height));
    }
    void target(const std::string& name, Rectangle r) {
        point(name, centreOf(r));
        box(name, r);
    }
    void selector(const std::string& name, Rectangle row) {
        SelectorLayout s = selectorLayout(row);
        target(name + ".left", s.arrows[0]);
        target(name + ".right", s.arrows[1]);
    }
};

bool insideRect(Vector2 p, Rectangle r) {
    return p.x >= r.x && p.y >= r.y && p.x < r.x + r.width && p.y < r.y + r.height;
}

// Prints the click points of a window of width x height logical pixels from
// the layout functions the screens draw with; returns whether every one of
// them lies inside the window.
bool printLayout(float width, float height) {
    LayoutPrint out;
    out.width = width;
    out.height = height;

    MainMenuLayout menu = mainMenuLayout(width, height);
    const char* const menuNames[mainMenuButtonCount] = {"solo",     "lan",   "records",
                                                        "settings", "howto", "quit"};
    for (int k = 0; k < mainMenuButtonCount; k++)
        out.target(std::string("main.") + menuNames[k], menu.buttons[k]);
    out.target("main.rename", menu.rename);
    out.target("main.challenge", menu.challenge);
    out.box("main.logo", menu.logoCard);

    SetupScreenLayout setup = setupScreenLayout(width, height);
    const char* const rowNames[6] = {"mode", "map", "opponents", "language", "tale_length", "tale"};
    for (int i = 0; i < 6; i++) out.selector(std::string("setup.") + rowNames[i], setup.rows[i]);
    for (int i = 0; i < carColorCount; i++) out.target("setup.car." + std::to_string(i), setup.swatches[i]);
    out.target("setup.back", setup.back);
    out.target("setup.start", setup.start);

    // Toggle rows take a click anywhere: .label is on the first letters of
    // the row's label.
    SettingsLayout settingsView = settingsLayout(width, height);
    const char* const settingNames[settingsRowCount] = {"sound",      "volume", "camera",
                                                        "fullscreen", "fps",    "ghost"};
    for (int i = 0; i < settingsRowCount; i++) {
        std::string name = std::string("settings.") + settingNames[i];
        Rectangle row = settingsView.rows[i];
        if (i == CameraRow) {
            out.selector(name, row);
            continue;
        }
        out.target(name, i == VolumeRow ? settingsView.slider : row);
        if (i != VolumeRow) out.point(name + ".label", {row.x + 30, row.y + row.height / 2});
    }
    out.target("settings.back", settingsView.back);

    RecordsLayout records = recordsLayout(width, height);
    out.target("records.back", records.back);
    out.target("records.keyboard", records.keyboard);
    out.target("records.replays", records.replays);

    // The list's rows and their "Поделиться", its status line.
    ReplayListLayout list = replayListLayout(width, height);
    for (int k = 0; k < list.visibleRows; k++) {
        out.target("list.row." + std::to_string(k), replayRowRect(list, k));
        out.target("list.row." + std::to_string(k) + ".share", replayRowShareRect(list, k));
    }
    out.target("list.back", list.back);
    // The middle of a status line's first line: the text covers it.
    out.box("list.status", {width / 2 - 60, list.statusY + 6, 120, 10});

    // The viewer: its panel, the timeline's bar, and the text strip raised above them.
    out.box("viewer.panel", replayPanelRect(width, height));
    out.target("viewer.timeline", replayTimelineBar(width, height));
    TextStripLayout viewerStrip = textStripLayout(width, height);
    viewerStrip.panel.y -= replayStripLift;
    out.box("viewer.strip", viewerStrip.panel);

    // The challenge's preview.
    ChallengeScreenLayout challengeView = challengeScreenLayout(width, height);
    out.target("challenge.back", challengeView.back);
    out.target("challenge.accept", challengeView.accept);
    out.box("challenge.text", challengeView.textBox);
    out.box("challenge.status", {width / 2 - 60, challengeView.statusY + 6, 120, 10});

    KeyboardScreenLayout keyboard = keyboardScreenLayout(width, height);
    out.target("keyboard.russian", keyboard.languageSwitch[0]);
    out.target("keyboard.english", keyboard.languageSwitch[1]);
    out.target("keyboard.train", keyboard.train);
    out.target("keyboard.back", keyboard.back);
    const char* const languageNames[2] = {"ru", "en"};
    for (int language : {Russian, English})
        for (const KeyCell& key : keyboardLayout(language))
            out.target(std::string("keyboard.") + languageNames[language] + "." + std::to_string(key.lower),
                       keyRect(keyboard, key));

    PauseMenuLayout pause = pauseMenuLayout(width, height);
    const char* const pauseNames[4] = {"resume", "restart", "settings", "menu"};
    for (int k = 0; k < 4; k++) out.target(std::string("pause.") + pauseNames[k], pause.buttons[k]);

    ResultsButtons results = resultsButtons(width, height);
    out.target("results.again", results.again);
    out.target("results.menu", results.menu);
    out.target("results.review", results.review);
    out.target("results.replay", results.replay);
    out.target("results.share", results.share);
    out.target("results.card", results.card);
    // The value areas of the four cards (speed, accuracy, time, streak), the
    // challenge's line under them and the status line at the bottom right.
    Rectangle resultsPanel = panelRect(900, 690, width, height);
    ResultsBodyLayout body = resultsBodyLayout(width, height, 4, true, resultsBlocksBottom(resultsPanel));
    float pitch = (resultsPanel.width - 60) / 4;
    for (int k = 0; k < 4; k++)
        out.box("results.figure." + std::to_string(k),
                {resultsPanel.x + 36 + pitch * (float)k + 8, body.cardsTop + 8, pitch - 28, 76});
    out.box("results.challenge_line", body.challenge);
    // The car dots down the final standings of a race of three.
    ResultsBodyLayout three = resultsBodyLayout(width, height, 3, false, resultsBlocksBottom(resultsPanel));
    for (int k = 0; k < 3; k++)
        out.point("results.three.dot." + std::to_string(k), standingsDotCenter(three, k));
    out.box("results.status", {body.status.x - 200, body.status.y + 4, 200, 10});
    out.target("review.back", results.review);
    out.point("review.text_start", reviewLayout(width, height).origin);

    // The strip's foot: below its third line, above the progress bar.
    TextStripLayout strip = textStripLayout(width, height);
    out.box("race.strip", strip.panel);
    out.point("race.strip.foot",
              {strip.panel.x + strip.panel.width / 2, strip.panel.y + strip.panel.height - 14});
    out.point("race.text_start", strip.origin);
    out.box("race.ghost_line", ghostLineRect(false));
    out.box("training.ghost_line", ghostLineRect(true));
    // The standings' bars at the top (the first is the player's own), and an
    // observer's list of racers on the left with its car dots.
    for (int k = 0; k < 4; k++) {
        Rectangle bar = standingsBarRect(width, k);
        if (bar.width > 0) out.box("race.standings.bar." + std::to_string(k), bar);
        out.target("race.observer.row." + std::to_string(k), observerRowRect(k));
        out.point("race.observer.row." + std::to_string(k) + ".dot", observerRowDot(k));
    }
    FinishBannerLayout finish = finishBannerLayout(width, height);
    out.point("race.record_line", {finish.centerX, finish.recordY});

    LanMenuLayout lanMenu = lanMenuLayout(width, height);
    out.target("lan.create", lanMenu.create);
    out.target("lan.connect", lanMenu.connect);
    out.target("lan.back", lanMenu.back);
    out.target("lan.internet", lanMenu.internet);
    out.target("lan.password", lanMenuLayout(width, height, true).password);

    ConnectLayout connect = connectLayout(width, height);
    out.target("connect.role", connect.role);
    out.target("connect.connect", connect.connect);
    out.target("connect.back", connect.back);
    for (int row = 0; row < foundRoomRows; row++)
        out.target("connect.room." + std::to_string(row), foundRoomRowRect(connect, row));
    // Once a room asked for a password: its field, and the controls moved down.
    ConnectLayout asked = connectLayout(width, height, true);
    out.target("connect.password", asked.password);
    out.target("connect.address", asked.field);
    out.target("connect_pw.role", asked.role);
    out.target("connect_pw.connect", asked.connect);
    out.target("connect_pw.back", asked.back);

    LobbyLayout lobby = lobbyLayout(width, height);
    out.target("lobby.copy", lobby.copy);
    out.box("lobby.internet_line", lobby.internetLine);
    out.selector("lobby.mode", lobby.mode);
    out.selector("lobby.map", lobby.map);
    out.target("lobby.language", lobby.language);
    out.target("lobby.text", lobby.text);
    out.target("lobby.leave", lobby.leave);
    out.target("lobby.primary", lobby.primary);
    out.target("lobby.return", lobby.backToRace);

    // The dialog's preview foot: below its last line of text.
    Rectangle dialogPanel = panelRect(textChoicePanelWidth, textChoicePanelHeight, width, height);
    TextChoiceLayout dialog = textChoiceLayout(dialogPanel);
    Rectangle preview = {dialog.left, dialog.boxY, dialog.width, dialog.boxHeight};
    out.selector("dialog.choice", dialog.selector);
    out.target("dialog.cancel", dialog.cancel);
    out.target("dialog.apply", dialog.apply);
    out.box("dialog.preview", preview);
    out.point("dialog.preview.foot", {preview.x + preview.width / 2, preview.y + preview.height - 12});

    // A spot of the flat background the lobby and the dialog draw, left of
    // and below both panels (a menu shows its 3D backdrop there).
    Vector2 backdrop = {20, height - 20};
    if (insideRect(backdrop, lobby.panel) || insideRect(backdrop, dialogPanel))
        out.fault("lobby.backdrop", "lies on a panel");
    out.point("lobby.backdrop", backdrop);
    return out.faults == 0;
}

struct Options {
    bool update = false;
    bool world = false;
    bool msaa = false;
    float scale = 1;        // the window's display scale
    bool allStates = false; // every state at the scale
    double shareLimit = differingShareLimit;
    int crowdLimit = crowdedSquareLimit;
    std::string only;
    std::string refs = RYDVAL_SCREENS_DIR "/ref";
    std::string out = RYDVAL_SCREENS_OUT;
    int layoutWidth = 0; // --layout: the window to print the click points of
    int layoutHeight = 0;
};

bool parseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool hasValue = i + 1 < argc;
        if (a == "--update")
            o.update = true;
        else if (a == "--only" && hasValue)
            o.only = argv[++i];
        else if (a == "--refs" && hasValue)
            o.refs = argv[++i];
        else if (a == "--out" && hasValue)
            o.out = argv[++i];
        else if (a == "--world")
            o.world = true;
        else if (a == "--msaa")
            o.msaa = true;
        else if (a == "--share" && hasValue)
            o.shareLimit = std::atof(argv[++i]);
        else if (a == "--crowd" && hasValue)
            o.crowdLimit = std::atoi(argv[++i]);
        else if (a == "--scale" && hasValue)
            o.scale = (float)std::atof(argv[++i]);
        else if (a == "--all")
            o.allStates = true;
        else if (a == "--layout" && hasValue) {
            if (std::sscanf(argv[++i], "%dx%d", &o.layoutWidth, &o.layoutHeight) != 2 || o.layoutWidth <= 0 ||
                o.layoutHeight <= 0)
                return false;
        } else
            return false;
    }
    return o.scale > 0 && (o.scale == 1 || !o.world);
}

// Resizes the window to a logical size at the display scale and waits (a
// bounded number of frames) until the screen and the framebuffer have it.
bool useWindowSize(int width, int height, float scale) {
    int pixelsWide = physicalPixels(width, scale), pixelsHigh = physicalPixels(height, scale);
    // NOTE: at a display scale raylib takes the size asked for as the logical
    // one until the resize comes back, and a window that has the size
    // already sends none back.
    if (GetRenderWidth() != pixelsWide || GetRenderHeight() != pixelsHigh)
        SetWindowSize(pixelsWide, pixelsHigh);
    for (int frame = 0; frame < 200; frame++) {
        BeginDrawing();
        ClearBackground(BLACK);
        EndDrawing();
        if (GetScreenWidth() == width && GetScreenHeight() == height && GetRenderWidth() == pixelsWide &&
            GetRenderHeight() == pixelsHigh && frame >= 2)
            return true;
    }
    return false;
}

struct Tally {
    int passed = 0;
    int failed = 0;
};

// The state's result card, as "Карточка" paints it, at a fixed race time.
Image renderCard() {
    BeginDrawing();
    Image card = renderResultCard(resultCardFacts(race, fixedRaceTime));
    EndDrawing();
    return card;
}

// Draws one state three times, then compares it with (or writes) its reference.
void checkState(const ScreenState& state, const std::string& size, const Options& o, Tally& tally) {
    // A card has its own size whatever the window's: both windows' passes
    // compare with the one reference.
    std::string scaled = size.find('@') == std::string::npos ? "" : size.substr(size.find('@'));
    std::string name =
        std::string(state.name) + "-" +
        (state.card ? TextFormat("%dx%d%s", resultCardWidth, resultCardHeight, scaled.c_str()) : size);
    auto draw = [&state]() { return state.card ? renderCard() : renderFrame(); };
    std::string reference = o.refs + "/" + name + ".png";
    std::string actualPath = o.out + "/" + name + ".actual.png";
    std::string diffPath = o.out + "/" + name + ".diff.png";

    setUpState(state);
    Image first = draw();
    Image again = draw();
    setUpState(state);
    Image fresh = draw();
    bool steady = sameImage(first, again);
    bool repeatable = sameImage(first, fresh);
    if (!steady || !repeatable) {
        std::filesystem::create_directories(o.out);
        savePng(first, actualPath);
        savePng(steady ? fresh : again, o.out + "/" + name + ".second.png");
        std::printf("FAIL %s: the same state drew differently %s; first: %s, second: %s\n", name.c_str(),
                    steady ? "after a fresh set-up" : "on the next frame", actualPath.c_str(),
                    (o.out + "/" + name + ".second.png").c_str());
        tally.failed++;
    } else if (o.update) {
        std::filesystem::create_directories(o.refs);
        if (savePng(first, reference)) {
            std::printf("wrote %s\n", reference.c_str());
            tally.passed++;
        } else {
            std::printf("FAIL %s: could not write %s\n", name.c_str(), reference.c_str());
            tally.failed++;
        }
    } else if (!std::filesystem::exists(reference)) {
        std::filesystem::create_directories(o.out);
        savePng(first, actualPath);
        std::printf("FAIL %s: no reference %s (scripts/update-screens.sh writes it); actual: %s\n",
                    name.c_str(), reference.c_str(), actualPath.c_str());
        tally.failed++;
    } else {
        Image expected = LoadImage(reference.c_str());
        ImageFormat(&expected, PIXELFORMAT_UNCOMPRESSED_R8G8B8);
        Image diff = {};
        Difference d = compareImages(first, expected, channelTolerance, &diff);
        long pixels = (long)first.width * first.height;
        double share = pixels > 0 ? (double)d.differing / (double)pixels : 1.0;
        if (d.sizeDiffers || share > o.shareLimit || d.crowd > o.crowdLimit) {
            std::filesystem::create_directories(o.out);
            savePng(first, actualPath);
            if (d.sizeDiffers)
                std::printf("FAIL %s: %dx%d drawn, reference is %dx%d; actual: %s\n", name.c_str(),
                            first.width, first.height, expected.width, expected.height, actualPath.c_str());
            else {
                savePng(diff, diffPath);
                std::printf(
                    "FAIL %s: %ld pixels (%.3f %%) differ by more than %d (largest %d); %d differ by "
                    "more than %d in the %dx%d square at %d,%d; reference: %s, actual: %s, diff: %s\n",
                    name.c_str(), d.differing, 100.0 * share, channelTolerance, d.largest, d.crowd,
                    strongDifference, crowdSide, crowdSide, d.crowdX, d.crowdY, reference.c_str(),
                    actualPath.c_str(), diffPath.c_str());
            }
            tally.failed++;
        } else {
            std::printf(
                "ok   %s (%ld pixels, %.3f %%, differ; largest %d; at most %d strongly in a square)\n",
                name.c_str(), d.differing, 100.0 * share, d.largest, d.crowd);
            tally.passed++;
        }
        if (diff.data) UnloadImage(diff);
        UnloadImage(expected);
    }
    UnloadImage(first);
    UnloadImage(again);
    UnloadImage(fresh);
}

// A scratch working folder: the race results write profile.cfg into it.
struct ScratchFolder {
    std::filesystem::path path;
    std::filesystem::path previous = std::filesystem::current_path();
    ScratchFolder() {
        std::error_code error;
        auto base = std::filesystem::temp_directory_path(error);
        if (error) return;
        for (unsigned attempt = 0; attempt < 100 && path.empty(); ++attempt) {
            auto candidate = base / ("rydval-screens-" + std::to_string(std::random_device{}()));
            if (std::filesystem::create_directory(candidate, error)) path = candidate;
        }
        if (!path.empty()) std::filesystem::current_path(path);
    }
    ~ScratchFolder() {
        std::filesystem::current_path(previous);
        if (!path.empty()) std::filesystem::remove_all(path);
    }
};

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parseOptions(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: screen_check [--update] [--only TEXT] [--refs DIR] [--out DIR] [--world] "
                     "[--share LIMIT] [--crowd LIMIT] [--scale S [--all]]\n"
                     "       screen_check --layout WIDTHxHEIGHT\n");
        return 2;
    }
    if (o.layoutWidth > 0) return printLayout((float)o.layoutWidth, (float)o.layoutHeight) ? 0 : 1;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "screen_check: no display; run it under Xvfb (tests/screens/check.sh)\n");
        return 2;
    }
    // The replay list shows local times: the same in every run.
#if defined(_WIN32)
    _putenv_s("TZ", "UTC");
    _tzset();
#else
    setenv("TZ", "UTC", 1);
    tzset();
#endif
    o.refs = std::filesystem::absolute(o.refs).string();
    o.out = std::filesystem::absolute(o.out).string();
    ScratchFolder scratch;
    if (scratch.path.empty()) {
        std::fprintf(stderr, "screen_check: no scratch folder\n");
        return 2;
    }

    SetTraceLogLevel(LOG_WARNING);
    openGameWindow(1280, 720, "Rydval screen check", windowFlags, o.msaa);
    SetExitKey(0);
    // The scale comes from the X server, as the game's does: a scaled pass
    // in a server without it would draw at 100 % under scaled names.
    if (graphicsScaleChanged(o.scale, displayScale())) {
        std::printf("FAIL the window's display scale is %g, not %g (check.sh sets Xft.dpi for it)\n",
                    displayScale(), o.scale);
        CloseWindow();
        return 1;
    }
    loadGraphics();
    initWorld();

    const int sizes[2][2] = {{1280, 720}, {1024, 640}};
    std::vector<ScreenState> list(std::begin(states), std::end(states));
    if (o.world) list = worldStates();
    if (o.scale != 1 && !o.allStates)
        std::erase_if(list, [](const ScreenState& s) { return !drawnAtScales(s); });
    std::string scaleSuffix = o.scale != 1 ? TextFormat("@%gx", o.scale) : "";
    Tally tally;
    for (const auto& s : sizes) {
        std::string size = std::to_string(s[0]) + "x" + std::to_string(s[1]) + scaleSuffix;
        if (!useWindowSize(s[0], s[1], o.scale)) {
            std::printf("FAIL the window did not take the size %s\n", size.c_str());
            tally.failed++;
            continue;
        }
        for (const ScreenState& state : list) {
            if (!o.only.empty() && !std::strstr(state.name, o.only.c_str())) continue;
            checkState(state, size, o, tally);
        }
    }
    releaseWorldModels();
    CloseWindow();
    std::printf("screen check: %d passed, %d failed\n", tally.passed, tally.failed);
    return tally.failed == 0 ? 0 : 1;
}
