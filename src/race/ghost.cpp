// Ghost of the record: recording the player's progress, replaying the
// map's best run as a car that is no racer, the delta line's figure, and
// the files ghosts.cfg and extras.cfg.
#include "race/ghost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/keyvalue.h"
#include "base/system.h"
#include "world/track.h"

GhostState ghosts;
GameExtras extras;
const char* ghostsFile = "ghosts.cfg";
const char* extrasFile = "extras.cfg";

// ---------------------------------------------------------------------------
// Replay
// ---------------------------------------------------------------------------

float ghostFractionAt(const std::vector<GhostPoint>& points, float t) {
    // The negated test also sends a NaN time to 0. Past it the first point is not later than t, so
    // the point before the one found below exists.
    if (points.empty() || !(t >= points.front().time)) return 0.0f;
    // The first point later than t closes the segment t lies in.
    auto later = std::upper_bound(points.begin(), points.end(), t,
                                  [](float time, const GhostPoint& p) { return time < p.time; });
    if (later == points.end()) return points.back().fraction;
    const GhostPoint& b = *later;
    const GhostPoint& a = *(later - 1);
    float s = (t - a.time) / (b.time - a.time); // b.time > t >= a.time, so no division by zero
    // Example: between (2 s, 0.1) and (4 s, 0.3), t = 3 gives s = 0.5 and a fraction of 0.2.
    return a.fraction + s * (b.fraction - a.fraction);
}

float ghostTimeAt(const std::vector<GhostPoint>& points, float fraction) {
    if (points.empty()) return 0.0f;
    // Past this test the first point lies below the fraction, so the search cannot return it and
    // the point before its result exists.
    if (!(fraction > points.front().fraction)) return points.front().time; // NaN too
    // The first point that reaches the fraction closes the segment.
    auto reached = std::lower_bound(points.begin(), points.end(), fraction,
                                    [](const GhostPoint& p, float f) { return p.fraction < f; });
    if (reached == points.end()) return points.back().time;
    const GhostPoint& b = *reached;
    const GhostPoint& a = *(reached - 1);
    // The search takes the first point at or above the fraction, so where the fraction stands
    // still the earliest time is returned. Example: 0.2 between (2 s, 0.1) and (4 s, 0.3) gives 3
    // s.
    float s = (fraction - a.fraction) / (b.fraction - a.fraction); // b.fraction >= fraction > a.fraction
    return a.time + s * (b.time - a.time);
}

float ghostReplayFraction(const GhostRun& run, float t, int currentLength) {
    if (run.length <= 0 || currentLength <= 0) return 0.0f;
    // Example: a run of 200 code points that took 60 s, raced on a text of 400, is looked up at 30
    // s when the race is at 60 s. It ends at 120 s, at the same characters per minute.
    return ghostFractionAt(run.points, t * (float)run.length / (float)currentLength);
}

float ghostDelta(const GhostRun& run, float t, int cursor, int currentLength) {
    if (run.length <= 0 || currentLength <= 0) return 0.0f;
    float ghostTime = ghostTimeAt(run.points, (float)cursor / (float)currentLength);
    // The ghost's time is stretched by the inverse of the ratio in ghostReplayFraction. Example:
    // run length 200, text 400, cursor 200: if the run reached half at 30 s, the ghost gets there
    // at 60 s, and a player at 58 s has a delta of -2.
    return t - (float)currentLength / (float)run.length * ghostTime;
}

std::string ghostDeltaText(float delta, int* sign, const std::string& label) {
    // Everything after this works on whole tenths, so sign and text agree: -1.44 becomes -14 and
    // prints "-1.4", while -0.04 becomes 0 and prints "+0.0" with sign 0. The clamp bounds the
    // digits, and a delta that is not finite counts as level.
    long tenths = std::isfinite(delta) ? std::lround(std::clamp(delta, -9999.0f, 9999.0f) * 10.0f) : 0;
    *sign = tenths < 0 ? -1 : (tenths > 0 ? 1 : 0);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, ": %c%ld.%ld с", tenths < 0 ? '-' : '+', std::labs(tenths) / 10,
                  std::labs(tenths) % 10);
    return label + buffer;
}

bool ghostWorthSaving(int mode, bool lanRace, float speed, const GhostRun& stored) {
    // Written as a negation so that a NaN speed is refused too.
    if (lanRace || mode == Training || !(speed > 0.0f)) return false;
    // An equal speed keeps the stored run.
    return !stored.present || speed > stored.speed;
}

bool ghostBeaten(const GhostRun& replay, float speed) {
    return replay.present && speed > replay.speed;
}

std::vector<GhostPoint> thinGhostPoints(const std::vector<GhostPoint>& points, int limit) {
    int n = (int)points.size();
    // A limit below 2 would make the divisor limit - 1 zero or negative, so the points come back
    // unthinned.
    if (n <= limit || limit < 2) return points;
    std::vector<GhostPoint> kept;
    kept.reserve((size_t)limit);
    // NOTE: index k of limit maps to round(k (n - 1) / (limit - 1)), which
    // starts at 0, ends at n - 1 and never repeats since n > limit.
    for (int k = 0; k < limit; k++) {
        // Example: 6 points thinned to 3 give 0, 2.5 and 5, rounded to indices 0, 3 and 5.
        long index = std::lround((double)k * (double)(n - 1) / (double)(limit - 1));
        kept.push_back(points[(size_t)index]);
    }
    return kept;
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

std::string writeGhostFile(const GhostRun runs[mapCount]) {
    std::string out = std::string(ghostFileHeader) + "\n";
    char line[96];
    for (int m = 0; m < mapCount; m++) {
        const GhostRun& run = runs[m];
        if (!run.present) continue;
        // The map's number goes into its block, so maps without a ghost can be left out without
        // shifting the others.
        std::snprintf(line, sizeof line, "map %d\nlength %d\nspeed %.2f\n", m, run.length, (double)run.speed);
        out += line;
        if (!run.date.empty()) out += "date " + run.date + "\n";
        // The count must close the block's head: parseGhostBlock takes every line after it as a
        // point.
        std::snprintf(line, sizeof line, "points %d\n", (int)run.points.size());
        out += line;
        for (const GhostPoint& p : run.points) {
            std::snprintf(line, sizeof line, "%.3f %.6f\n", (double)p.time, (double)p.fraction);
            out += line;
        }
        out += "end\n";
    }
    return out;
}

// The lines of a file without their ends and trailing blanks.
static std::vector<std::string> splitLines(const std::string& bytes) {
    std::vector<std::string> lines = textLines(bytes);
    // Trimming "\r" lets a file with CRLF line ends compare equal to the header and to "end".
    for (std::string& line : lines) trimEnd(line, "\r ");
    return lines;
}

// A whole number filling the text; false otherwise (and for no text).
static bool parseInt(const char* text, long& value) {
    if (!text || !*text) return false;
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    // strtol saturates on overflow, so the range checks in parseGhostBlock still refuse a number
    // that is too long.
    return *end == '\0';
}

// A finite real at the start of text; end is set after it.
static bool parseReal(const char* text, float& value, char** end) {
    value = std::strtof(text, end);
    // strtof also accepts "inf" and "nan"; the finite test turns them away before they can reach
    // the order checks on points.
    return *end != text && std::isfinite(value);
}

static bool validDate(const std::string& date) {
    // Checks the form only, digits with dashes at indices 4 and 7, not whether the calendar has
    // such a day.
    if (date.size() != 10) return false;
    for (size_t i = 0; i < date.size(); i++) {
        bool dash = i == 4 || i == 7;
        if (dash ? date[i] != '-' : (date[i] < '0' || date[i] > '9')) return false;
    }
    return true;
}

// One block, from its "map" line up to (not including) "end"; false when
// anything in it is missing, garbled or out of range.
static bool parseGhostBlock(const std::vector<std::string>& lines, size_t first, size_t last, int& map,
                            GhostRun& run) {
    long number = 0;
    // parseInt returns false for a null text, so a missing value fails here. The range check is
    // what lets readGhostFile index runs with map.
    if (!parseInt(valueOf(lines[first], "map"), number) || number < 0 || number >= mapCount) return false;
    map = (int)number;
    run = GhostRun{};
    long declared = -1;
    size_t i = first + 1;
    // Stops right after the "points" line, with i on the first point. The lines before it may come
    // in any order.
    for (; i < last && declared < 0; i++) {
        const std::string& line = lines[i];
        if (const char* lengthText = valueOf(line, "length")) {
            if (!parseInt(lengthText, number) || number < 1 || number > maxGhostTextLength) return false;
            run.length = (int)number;
        } else if (const char* speedText = valueOf(line, "speed")) {
            char* end = nullptr;
            if (!parseReal(speedText, run.speed, &end) || *end != '\0' || !(run.speed > 0.0f)) return false;
        } else if (const char* dateText = valueOf(line, "date")) {
            run.date = dateText;
            if (!validDate(run.date)) run.date.clear(); // a bad date costs only the date
        } else if (const char* pointsText = valueOf(line, "points")) {
            if (!parseInt(pointsText, number) || number < 2 || number > maxGhostPoints) return false;
            declared = number;
        } else if (!line.empty()) {
            return false;
        }
    }
    // The lines left must match the declared count exactly, so a lost, extra or blank line among
    // the points drops the block.
    if (run.length < 1 || !(run.speed > 0.0f) || declared < 0 || (long)(last - i) != declared) return false;
    for (; i < last; i++) {
        GhostPoint p;
        char* end = nullptr;
        // The second number is read from where the first one stopped, and nothing may follow it.
        if (!parseReal(lines[i].c_str(), p.time, &end) || !parseReal(end, p.fraction, &end) || *end != '\0')
            return false;
        if (p.time < 0.0f || p.fraction < 0.0f || p.fraction > 1.0f) return false;
        // Both columns must never decrease, because ghostFractionAt and ghostTimeAt search them by
        // halving. Equal neighbours are allowed.
        if (!run.points.empty() &&
            (p.time < run.points.back().time || p.fraction < run.points.back().fraction))
            return false;
        run.points.push_back(p);
    }
    run.present = true;
    return true;
}

void readGhostFile(const std::string& bytes, GhostRun runs[mapCount]) {
    // Cleared before the header is checked, so a refused file leaves no ghosts from before.
    for (int m = 0; m < mapCount; m++) runs[m] = GhostRun{};
    std::vector<std::string> lines = splitLines(bytes);
    if (lines.empty() || lines[0] != ghostFileHeader) return;
    size_t i = 1;
    while (i < lines.size()) {
        if (!valueOf(lines[i], "map")) {
            i++;
            continue;
        }
        // The block runs to its "end"; a new "map" line or the end of the
        // file first means it was cut short.
        size_t close = i + 1;
        while (close < lines.size() && lines[close] != "end" && !valueOf(lines[close], "map")) close++;
        bool closed = close < lines.size() && lines[close] == "end";
        int map = 0;
        GhostRun run;
        // A refused block leaves runs untouched; of two good blocks for one map the later one
        // wins.
        if (closed && parseGhostBlock(lines, i, close, map, run)) runs[map] = run;
        // After a block cut short by a new "map" line, reading resumes on that line, so the next
        // block is not lost.
        i = closed ? close + 1 : close;
    }
}

std::string writeExtrasFile(const GameExtras& e) {
    return std::string("ghost ") + (e.ghost ? "1" : "0") + "\ninternet " + (e.internetRoom ? "1" : "0") +
           "\n";
}

GameExtras readExtrasFile(const std::string& bytes) {
    GameExtras e;
    long number = 0;
    for (const std::string& line : splitLines(bytes)) {
        const char* v = valueOf(line, "ghost");
        // A missing or garbled line leaves the default standing; any nonzero number means on.
        if (v && parseInt(v, number)) e.ghost = number != 0;
        v = valueOf(line, "internet");
        if (v && parseInt(v, number)) e.internetRoom = number != 0;
    }
    return e;
}

void loadGhosts() {
    std::string bytes;
    readWholeFile(ghostsFile, bytes, maxGhostFileBytes);
    readGhostFile(bytes, ghosts.maps);
}

void saveGhosts() {
    // The file is written whole with every map's run, so ghosts.maps must already hold the stored
    // runs or they are lost from it.
    writeFileAtomically(ghostsFile, writeGhostFile(ghosts.maps));
}

void loadExtras() {
    std::string bytes;
    readWholeFile(extrasFile, bytes, 4096);
    extras = readExtrasFile(bytes);
}

void saveExtras() {
    writeFileAtomically(extrasFile, writeExtrasFile(extras));
}

// ---------------------------------------------------------------------------
// The race's ghost
// ---------------------------------------------------------------------------

static std::string today() {
    std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    // Without a local time the date stays empty, and writeGhostFile then leaves out the date line.
    if (!local) return "";
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", local);
    return buffer;
}

bool ghostShown() {
    bool started = race.phase == Racing || race.phase == Finished;
    // A challenger's run shows even when the ghost option is off, but not in a room race.
    return (extras.ghost || ghosts.challenger) && !race.lanRace && started && ghosts.replay.present;
}

float currentGhostDelta() {
    const Racer& me = race.racers[0];
    float t = me.finished ? me.finishTime : race.elapsed;
    return ghostDelta(ghosts.replay, t, race.cursor, textLength(race.text));
}

static void placeGhostCar(float dt) {
    Racer& car = ghosts.car;
    float old = car.distance;
    // The place is worked out anew from the race clock each frame, not added up, so uneven frames
    // cannot make the ghost drift. The old distance is kept only for the speed.
    float share = ghostReplayFraction(ghosts.replay, race.elapsed, textLength(race.text));
    car.distance = runDistance(share, frontRowDistance, race.laps, track.totalLength);
    updateCarSpeed(car, old, dt);
    placeCar(car, dt);
}

void startGhostRace() {
    const Racer& me = race.racers[0];
    int map = std::clamp(race.map, 0, mapCount - 1);
    // A copy, so a new best stored at the finish does not change the run this race's ghost is
    // replaying.
    ghosts.replay = ghosts.maps[map];
    // The recording opens with a point at (0, 0), which gives the run a start to interpolate from
    // before the first key.
    ghosts.recording.assign(1, GhostPoint{});
    ghosts.recordedCursor = 0;
    ghosts.finishHandled = false;
    ghosts.beaten = false;
    // Resets any earlier challenger, so a challenge's own run and name have to be put in after
    // this call.
    ghosts.challenger = false;
    ghosts.name.clear();
    ghosts.car = Racer{};
    ghosts.car.color = me.color;
    ghosts.car.laneOffset = ghostLane;
    ghosts.car.distance = frontRowDistance;
    ghosts.car.trackIndex = me.trackIndex;
    ghosts.car.heading = me.heading;
    if (trackBuilt()) placeCar(ghosts.car, 0.0f);
}

// Judges a finished run: whether it beat the ghost it raced, and whether it
// becomes the map's ghost as the best.
static void finishGhostRun() {
    // Set before the early returns below, so a finish is judged once whether or not the run is
    // stored.
    ghosts.finishHandled = true;
    const Racer& me = race.racers[0];
    int length = textLength(race.text);
    float speed = runSpeed(length, me.finishTime);
    int map = std::clamp(race.map, 0, mapCount - 1);
    if (race.text.empty()) return;
    // Judged against the run that was raced, and before the storing rule can return, so Training
    // and challenge races get their answer too.
    ghosts.beaten = ghostBeaten(ghosts.replay, speed);
    // Compared with the map's stored run rather than with ghosts.replay, which may be a
    // challenger's.
    if (!ghostWorthSaving(race.mode, race.lanRace, speed, ghosts.maps[map])) return;
    GhostRun run;
    run.present = true;
    run.length = length;
    run.speed = speed;
    run.date = today();
    run.points = thinGhostPoints(ghosts.recording, maxGhostPoints);
    ghosts.maps[map] = run;
    saveGhosts();
}

void updateGhostRace(float dt) {
    if (race.lanRace) return;
    // Adds a point only when the cursor has moved on, so wrong keys and idle frames add none, and
    // several keys in one frame share one point.
    if (!ghosts.finishHandled && race.cursor > ghosts.recordedCursor) {
        ghosts.recordedCursor = race.cursor;
        ghosts.recording.push_back({race.elapsed, (float)race.cursor / (float)textLength(race.text)});
    }
    // Has to follow the recording above: the key that ends the text is then in the recording
    // before finishGhostRun stores it.
    if (!ghosts.finishHandled && race.racers[0].finished) finishGhostRun();
    // Not tied to the player's finish, so the ghost goes on driving afterwards.
    if (ghosts.replay.present) placeGhostCar(dt);
}
