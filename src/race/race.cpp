// Race model: configuration tables, the one race session, the operations
// that set up a single-player or LAN race and the recording of its result.
#include "race/race.h"

#include <algorithm>
#include <cmath>

#include "base/profile.h"
#include "base/screens.h"
#include "base/sound.h"
#include "base/utf8.h"
#include "race/challenge_view.h"
#include "race/ghost.h"
#include "race/replay_view.h"
#include "texts/own_texts.h"
#include "texts/texts.h"
#include "world/camera.h"
#include "world/track.h"

RaceSession race;
std::string (*trainingTextSource)() = nullptr;

int stepWrapped(int value, int step, int count) {
    return ((value + step) % count + count) % count;
}

int stepCamera(int camera, int step) {
    return stepWrapped(camera, step, cameraModeCount);
}

float runEnd(int laps, float lapLength) {
    return (float)laps * lapLength + runOverrun;
}

float runLength(int laps, float lapLength) {
    return (float)laps * lapLength + (runOverrun - frontRowDistance);
}

float runDistance(float share, float startDistance, int laps, float lapLength) {
    return startDistance + share * (runEnd(laps, lapLength) - startDistance);
}

int textLength(const std::vector<int>& text) {
    return std::max((int)text.size(), 1);
}

const char* const raceModeLabels[modeCount] = {raceModeNames[Race], raceModeNames[Words],
                                               raceModeNames[Marathon], raceModeNames[Training]};

const char* const raceModeDescriptions[modeCount] = {
    "Один круг, один текст и три соперника. Кто первым напечатает — тот победил.",
    "Случайные частые слова без знаков препинания. Хорошо для разгона скорости.",
    "Два круга трассы. Выберите сказку и длину текста для длинного заезда.",
    "Без соперников и без спешки: просто печатайте и следите за точностью.",
};

const OpponentRange opponentRanges[levelCount] = {
    {"Лёгкие", 70, 150},
    {"Средние", 140, 260},
    {"Сложные", 230, 380},
    {"Чемпионы", 360, 560},
};

const char* const carColorLabels[carColorCount] = {"Красная",   "Синяя", "Жёлтая", "Зелёная", "Фиолетовая",
                                                   "Оранжевая", "Белая", "Чёрная", "Розовая"};

const Color carPalette[carColorCount] = {
    {225, 40, 40, 255},  {40, 110, 235, 255},  {250, 190, 30, 255}, {40, 175, 90, 255},   {150, 70, 200, 255},
    {250, 130, 30, 255}, {235, 235, 240, 255}, {40, 42, 50, 255},   {245, 120, 180, 255},
};

const char* const languageLabels[2] = {"Русский", "Английский"};

const char* const botNames[botNameCount] = {"Молния", "Турбо",  "Пуля",   "Шустрик", "Ракета", "Комета",
                                            "Вихрь",  "Гепард", "Стрела", "Метеор",  "Ураган", "Искра"};

LanRaceLink lanRaceLink;

// Lane offsets of the single-player grid, racer 0..3.
static const float soloLanes[4] = {1.75f, -5.25f, -1.75f, 5.25f};

// Lane offsets of the LAN grid by room slot 0..8 (slots 5..8 form the second row).
static const float roomLanes[maxRacers] = {0.0f, -2.8f, 2.8f, -5.6f, 5.6f, -1.4f, 1.4f, -4.2f, 4.2f};

// The race text of a single-player configuration, UTF-8.
static std::string configuredText(const RaceConfig& config, int mode) {
    if (ownTextInPlay(mode)) return ownRaceText();
    bool english = config.language == English;
    if (mode == Marathon) {
        return english ? generateRaceText(Marathon, English) : taleText(config.tale, config.taleLength);
    }
    if (english || mode == Words) return generateRaceText(mode, config.language);
    return taleText(config.tale, config.taleLength);
}

// The title of a single-player configuration's text: the own text's file
// title, the tale's name where the text is a tale, else "" (a generated text).
static std::string configuredTitle(const RaceConfig& config, int mode) {
    if (ownTextInPlay(mode)) return ownRaceTitle();
    bool tale = config.language != English && mode != Words;
    if (!tale || config.tale < 0 || config.tale >= taleCount) return std::string();
    return taleNames[config.tale];
}

// The language of a text: Russian when it has a Cyrillic letter.
static int languageOf(const std::vector<int>& text) {
    for (int c : text)
        if (c >= 0x400 && c <= 0x4FF) return Russian;
    return English;
}

// Shuffles from the last element down to the second, one draw per step.
static void shuffle(std::vector<int>& list) {
    for (int i = (int)list.size() - 1; i >= 1; i--) {
        int j = GetRandomValue(0, i);
        std::swap(list[i], list[j]);
    }
}

static int gridTrackIndex() {
    if (!trackBuilt()) return 0;
    return nearestTrackPoint(track.points[0], 0, trackSampleCount() / 2);
}

void startRace(bool withCountdown) {
    if (!trackBuilt()) buildTrack();
    race = RaceSession{};
    lanRaceLink.observer = false;
    const RaceConfig& config = profile.config;
    // A challenge races its own text in its own mode; the profile's
    // configuration only gives the car and the opponents.
    const Replay* challenged = challenge.racing ? &challenge.run : nullptr;
    int mode = challenged ? std::clamp(challenged->mode, 0, modeCount - 1)
                          : (trainingTextSource ? Training : std::clamp(config.mode, 0, modeCount - 1));
    int carColor = std::clamp(config.carColor, 0, carColorCount - 1);
    int level = std::clamp(config.opponents, 0, levelCount - 1);
    race.mode = mode;
    race.map = currentMap;
    race.laps = mode == Marathon ? 2 : 1;
    if (challenged) {
        race.challenge = true;
        race.text = challenged->text;
        race.language = std::clamp(challenged->language, 0, languageCount - 1);
        race.title = challenged->title;
    } else {
        race.text = toCodepoints(trainingTextSource ? trainingTextSource() : configuredText(config, mode));
        race.language = std::clamp((int)config.language, 0, languageCount - 1);
        // NOTE: an own text is in whatever language its file is, whichever
        // the profile's language row last stood on.
        if (!trainingTextSource && ownTextInPlay(mode)) race.language = languageOf(race.text);
        if (!trainingTextSource) race.title = configuredTitle(config, mode);
    }

    // NOTE: the colour list is shuffled before the name list, and the bot
    // speeds are drawn after both, so one seed always gives one grid.
    std::vector<int> colors;
    for (int c = 0; c < carColorCount; c++) {
        if (c != carColor && c != 7) colors.push_back(c); // never black, never the player's colour
    }
    shuffle(colors);
    std::vector<int> names;
    for (int n = 0; n < botNameCount; n++) names.push_back(n);
    shuffle(names);

    int gridIndex = gridTrackIndex();
    for (int k = 0; k < 4; k++) {
        Racer& r = race.racers[k];
        r.distance = frontRowDistance;
        r.startDistance = frontRowDistance;
        r.active = true;
        r.laneOffset = soloLanes[k];
        r.trackIndex = gridIndex;
        if (k == 0) {
            r.color = carPalette[carColor];
            r.name = profile.name.empty() ? "Вы" : profile.name;
            continue;
        }
        r.color = carPalette[colors[k - 1]];
        r.name = botNames[names[k - 1]];
        r.active = mode != Training;
        r.charsPerMinute = botSpeed(level, k, GetRandomValue(0, 16));
    }

    placeCars(0);
    startGhostRace();
    if (challenged) raceChallengeGhost();
    if (withCountdown) {
        race.phase = Countdown;
        race.countdown = 3.0f;
    }
}

// Bot 1 is centred on the level's minimum, bot 2 on its middle, bot 3 on its
// maximum, each varied by -8 % .. +8 %.
// NOTE: in double: in single precision 0.92 + 0.13 is 1.0499999, and four of
// the 204 speeds would come out one below the formula.
int botSpeed(int level, int bot, int draw) {
    const OpponentRange& range = opponentRanges[level];
    double centre = range.minCpm + (bot - 1) * (double)(range.maxCpm - range.minCpm) / 2.0;
    double variation = 0.92 + draw / 100.0;
    return (int)(variation * centre);
}

int racerIndexForSlot(int slot, int localNumber) {
    if (localNumber > 8) return slot; // an observer has no racer of its own
    if (slot == localNumber) return 0;
    return slot < localNumber ? slot + 1 : slot;
}

int startLanRace(const LanRaceSetup& setup) {
    challenge.racing = false; // a room's race ends a challenge
    selectMap(setup.map);
    startRace(false);
    race.lanRace = true;
    race.mode = std::clamp(setup.mode, 0, modeCount - 1);
    race.map = currentMap;
    race.laps = race.mode == Marathon ? 2 : 1;
    race.text = setup.text;
    race.language = languageOf(setup.text);
    race.title.clear();
    race.elapsed = 0.0f;
    race.countdown = 3.0f;
    race.phase = Countdown;
    lanRaceLink.observer = setup.localNumber > 8;
    lanRaceLink.raceClock = -3.0f;

    for (Racer& r : race.racers) r = Racer{}; // removes the bots of the solo grid
    int gridIndex = gridTrackIndex();
    for (int i = 0; i < maxRacers; i++) {
        if (!setup.slots[i].occupied) continue;
        Racer& r = race.racers[racerIndexForSlot(i, setup.localNumber)];
        r.active = true;
        r.remote = i != setup.localNumber;
        r.slot = i;
        r.color = carPalette[i];
        r.name = setup.slots[i].name;
        r.startDistance = i <= 4 ? frontRowDistance : secondRowDistance;
        r.distance = r.startDistance;
        r.laneOffset = roomLanes[i];
        r.trackIndex = gridIndex;
    }

    placeCars(0);
    if (lanRaceLink.observer) lanRaceLink.watchedRacer = watchableRacer(lanRaceLink.watchedRacer);
    updateRaceCamera(followedRacer(), 0.0f);
    return RaceScreen;
}

void startPlayback(const Replay& replay) {
    selectMap(replay.map);
    if (!trackBuilt()) buildTrack();
    race = RaceSession{};
    race.mode = std::clamp(replay.mode, 0, modeCount - 1);
    race.map = currentMap;
    race.laps = replay.laps;
    race.language = replay.language;
    race.title = replay.title;
    race.text = replay.text;
    RacePlayback& p = race.playback;
    p.replay = &replay;
    for (int& car : p.carOf) car = -1;

    int gridIndex = gridTrackIndex();
    int next = 1;
    for (size_t j = 0; j < replay.racers.size(); j++) {
        const ReplayRacer& car = replay.racers[j];
        int index = car.player ? 0 : next++;
        if (index >= maxRacers) continue;
        Racer& r = race.racers[index];
        r.active = true;
        r.name = car.name;
        r.color = {car.color.r, car.color.g, car.color.b, 255};
        r.laneOffset = car.laneOffset;
        r.startDistance = car.startDistance;
        r.distance = car.startDistance;
        r.trackIndex = gridIndex;
        p.carOf[index] = (int)j;
    }

    placeCars(0);
    race.phase = Countdown;
    race.countdown = 3.0f;
    p.atMs = playbackStartMs;
    updateRaceCamera(0, 0.0f);
}

int launchRace() {
    if (lanRaceLink.relaunch) {
        race.paused = false;
        return lanRaceLink.relaunch();
    }
    saveProfile();
    saveOwnTextChoice();
    startRace(true);
    return RaceScreen;
}

// ---------------------------------------------------------------------------
// Recording a race
// ---------------------------------------------------------------------------

void recordRaceResult() {
    RaceSession& r = race;
    PlayerProfile& p = profile;
    r.resultRecorded = true;
    int map = std::clamp(r.map, 0, mapCount - 1);
    int mode = std::clamp(r.mode, 0, modeCount - 1);
    r.previousRecord = p.bestByMap[map];
    r.newRecord = r.previousRecord < r.finalCpm;

    bool training = mode == Training;
    p.races += 1;
    if (r.place == 1 && !training) p.wins += 1;
    p.chars += r.text.empty() ? 1 : (double)r.text.size();
    p.time += r.finishedAt;

    if (r.finalCpm > p.best) p.best = r.finalCpm;
    if (r.finalCpm > p.bestByMap[map]) p.bestByMap[map] = r.finalCpm;
    if (r.finalCpm > p.bestByMode[mode]) p.bestByMode[mode] = r.finalCpm;

    RaceHistoryEntry entry;
    entry.speed = r.finalCpm;
    entry.accuracy = r.accuracy;
    entry.place = training ? 0 : r.place;
    entry.map = map;
    entry.mode = mode;
    p.history.insert(p.history.begin(), entry);
    if ((int)p.history.size() > historyLimit) p.history.resize(historyLimit);

    saveProfile();
    recordRaceKeys();
    keepRaceReplay();
    if (r.challenge) noteChallengeOutcome();
    playSound(r.place == 1 && !training ? sounds.winSound : sounds.finishSound, 1.0f);
}
