// Ghost of the record: which runs are kept, where the ghost stands at a
// race time, the ahead/behind figure, thinning, the two files, and the
// ghost car in a whole race (never a racer).
#include <algorithm>
#include <cmath>
#include <fstream>

#include "base/system.h"
#include "race/ghost.h"
#include "race_support.h"
#include "world/world.h"

namespace {

GhostRun runOf(int length, std::vector<GhostPoint> points, float speed = 300) {
    GhostRun run;
    run.present = true;
    run.length = length;
    run.speed = speed;
    run.date = "2026-12-14";
    run.points = std::move(points);
    return run;
}

// ---------------------------------------------------------------------------
// Replay and the delta
// ---------------------------------------------------------------------------

TEST(GhostReplay, FractionAndTimeAtKnownPoints) {
    // Starts late, types in bursts, pauses at 0.6 and ends at 1.
    std::vector<GhostPoint> points = {{1, 0.1f}, {2, 0.2f}, {4, 0.6f}, {6, 0.6f}, {10, 1.0f}};
    struct Case {
        float t, fraction;
    } cases[] = {
        {-1, 0},    {0.5f, 0},                                      // before the first point
        {1, 0.1f},  {1.5f, 0.15f}, {3, 0.4f}, {5, 0.6f}, {8, 0.8f}, // on and between points
        {10, 1.0f}, {99, 1.0f},                                     // at and after the last
    };
    for (const Case& c : cases) EXPECT_NEAR(ghostFractionAt(points, c.t), c.fraction, 1e-5f) << "t " << c.t;

    struct Inverse {
        float fraction, t;
    } inverses[] = {
        {0, 1},    {0.1f, 1},  {0.15f, 1.5f},
        {0.4f, 3}, {0.6f, 4}, // the first moment of the pause, not its end
        {0.8f, 8}, {1.0f, 10},
    };
    for (const Inverse& c : inverses) EXPECT_NEAR(ghostTimeAt(points, c.fraction), c.t, 1e-5f) << c.fraction;

    // A run cut short stays at its last fraction, and its time answers beyond it.
    std::vector<GhostPoint> cut = {{0, 0}, {4, 0.5f}};
    EXPECT_FLOAT_EQ(ghostFractionAt(cut, 30), 0.5f);
    EXPECT_FLOAT_EQ(ghostTimeAt(cut, 0.9f), 4);
    EXPECT_FLOAT_EQ(ghostFractionAt({}, 3), 0);
    EXPECT_FLOAT_EQ(ghostTimeAt({}, 0.5f), 0);
}

TEST(GhostReplay, ScalesToAnotherTextLengthAtTheSameSpeed) {
    GhostRun run = runOf(100, {{0, 0}, {20, 1.0f}}); // 100 characters in 20 s: 300 per minute
    // On a 200-character text the ghost needs 40 s: half way at 20 s.
    EXPECT_NEAR(ghostReplayFraction(run, 20, 200), 0.5f, 1e-6f);
    EXPECT_NEAR(ghostReplayFraction(run, 40, 200), 1.0f, 1e-6f);
    // On a 50-character text it is done in 10 s.
    EXPECT_NEAR(ghostReplayFraction(run, 5, 50), 0.5f, 1e-6f);
    EXPECT_NEAR(ghostReplayFraction(run, 12, 50), 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(ghostReplayFraction(run, 0, 200), 0);
}

TEST(GhostReplay, DeltaIsNegativeAheadAndPositiveBehind) {
    GhostRun run = runOf(100, {{0, 0}, {20, 1.0f}});
    // 100 of 200 characters: the ghost got there at 40 x 0.5 = 20 s.
    EXPECT_NEAR(ghostDelta(run, 18.6f, 100, 200), -1.4f, 1e-4f);
    EXPECT_NEAR(ghostDelta(run, 20.8f, 100, 200), 0.8f, 1e-4f);
    // Same text length: the run's own times.
    EXPECT_NEAR(ghostDelta(run, 12, 50, 100), 2.0f, 1e-4f);

    struct Line {
        float delta;
        const char* text;
        int sign;
    } lines[] = {
        {-1.44f, "Рекорд: -1.4 с", -1}, {0.8f, "Рекорд: +0.8 с", 1},    {-0.04f, "Рекорд: +0.0 с", 0},
        {-0.05f, "Рекорд: -0.1 с", -1}, {65.25f, "Рекорд: +65.3 с", 1},
    };
    for (const Line& l : lines) {
        int sign = 99;
        EXPECT_EQ(ghostDeltaText(l.delta, &sign), l.text);
        EXPECT_EQ(sign, l.sign) << l.text;
    }
}

TEST(GhostReplay, SaveOnlyANewMapBestOutsideTrainingAndRooms) {
    GhostRun stored = runOf(100, {{0, 0}, {20, 1.0f}}, 300);
    GhostRun none;
    struct Case {
        int mode;
        bool lan;
        float speed;
        const GhostRun& stored;
        bool saved;
    } cases[] = {
        {Race, false, 250, none, true},       {Race, false, 301, stored, true},
        {Marathon, false, 310, stored, true}, {Words, false, 300, stored, false},
        {Race, false, 200, stored, false},    {Training, false, 900, none, false},
        {Race, true, 900, none, false},       {Race, false, 0, none, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ghostWorthSaving(c.mode, c.lan, c.speed, c.stored), c.saved)
            << c.mode << " " << c.lan << " " << c.speed;
}

TEST(GhostReplay, ThinningKeepsTheEndsAndTheOrder) {
    std::vector<GhostPoint> points;
    for (int i = 0; i <= 4999; i++) points.push_back({i * 0.01f, i / 4999.0f});
    std::vector<GhostPoint> thin = thinGhostPoints(points, maxGhostPoints);
    ASSERT_EQ((int)thin.size(), maxGhostPoints);
    EXPECT_FLOAT_EQ(thin.front().time, 0);
    EXPECT_FLOAT_EQ(thin.back().time, points.back().time);
    EXPECT_FLOAT_EQ(thin.back().fraction, 1);
    for (size_t i = 1; i < thin.size(); i++) ASSERT_LT(thin[i - 1].time, thin[i].time) << i;
    std::vector<GhostPoint> few(points.begin(), points.begin() + 30);
    EXPECT_EQ(thinGhostPoints(few, maxGhostPoints).size(), 30u);
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

std::string block(int map, const std::string& body) {
    return "map " + std::to_string(map) + "\nlength 100\nspeed 312.50\ndate 2026-12-14\n" + body + "end\n";
}
const std::string goodPoints = "points 3\n0.000 0.000000\n1.500 0.400000\n19.2 1\n";

TEST(GhostFile, WritesAndReadsBackEveryMap) {
    GhostRun runs[mapCount];
    runs[1] = runOf(120, {{0, 0}, {0.25f, 0.125f}, {30.5f, 1.0f}}, 236.07f);
    runs[3] = runOf(1000, {{0, 0}, {180, 1.0f}}, 333.33f);
    std::string text = writeGhostFile(runs);
    EXPECT_EQ(text.rfind("rydval-ghosts 1\nmap 1\nlength 120\nspeed 236.07\ndate 2026-12-14\npoints 3\n", 0),
              0u)
        << text;
    GhostRun back[mapCount];
    readGhostFile(text, back);
    EXPECT_FALSE(back[0].present);
    EXPECT_FALSE(back[2].present);
    ASSERT_TRUE(back[1].present);
    ASSERT_TRUE(back[3].present);
    EXPECT_EQ(back[1].length, 120);
    EXPECT_NEAR(back[1].speed, 236.07f, 0.005f);
    EXPECT_EQ(back[1].date, "2026-12-14");
    ASSERT_EQ(back[1].points.size(), 3u);
    EXPECT_NEAR(back[1].points[1].time, 0.25f, 1e-4f);
    EXPECT_NEAR(back[1].points[1].fraction, 0.125f, 1e-6f);
    EXPECT_EQ(back[3].length, 1000);
}

TEST(GhostFile, BadInputDropsOnlyItsBlock) {
    const std::string good0 = block(0, goodPoints);
    struct Case {
        const char* what;
        std::string bytes;
        bool map0, map1;
    } cases[] = {
        {"empty", "", false, false},
        {"wrong header", "rydval-ghosts 2\n" + good0, false, false},
        {"no header", good0, false, false},
        {"CRLF and a byte-order mark",
         "\xEF\xBB\xBFrydval-ghosts 1\r\nmap 0\r\nlength 100\r\nspeed 300\r\n"
         "points 2\r\n0 0\r\n9 1\r\nend\r\n",
         true, false},
        {"fraction above 1", "rydval-ghosts 1\n" + good0 + block(1, "points 2\n0 0\n9 1.5\n"), true, false},
        {"negative time", "rydval-ghosts 1\n" + block(1, "points 2\n-1 0\n9 1\n") + good0, true, false},
        {"times out of order", "rydval-ghosts 1\n" + good0 + block(1, "points 3\n0 0\n5 0.5\n4 0.6\n"), true,
         false},
        {"fractions out of order", "rydval-ghosts 1\n" + good0 + block(1, "points 3\n0 0\n5 0.5\n6 0.4\n"),
         true, false},
        {"fewer points than declared", "rydval-ghosts 1\n" + good0 + block(1, "points 3\n0 0\n9 1\n"), true,
         false},
        {"garbled point", "rydval-ghosts 1\n" + good0 + block(1, "points 2\n0 0\n9 x1\n"), true, false},
        {"not a number", "rydval-ghosts 1\n" + good0 + block(1, "points 2\n0 0\nnan 1\n"), true, false},
        {"unknown map", "rydval-ghosts 1\n" + good0 + block(7, goodPoints), true, false},
        {"cut off before its end", "rydval-ghosts 1\n" + block(1, goodPoints) + good0.substr(0, 40), false,
         true},
        {"a block without end before another",
         "rydval-ghosts 1\nmap 1\nlength 100\nspeed 300\npoints 2\n0 0\n" + good0, true, false},
        {"no length", "rydval-ghosts 1\nmap 1\nspeed 300\npoints 2\n0 0\n9 1\nend\n" + good0, true, false},
        {"too many points", "rydval-ghosts 1\n" + good0 + block(1, "points 2001\n"), true, false},
        {"blanks and returns after the words",
         "rydval-ghosts 1 \r\nmap 1 \r \r\nlength 100  \nspeed 300\r\r\npoints 2\n0 0 \n9 1\r\nend \r\n",
         false, true},
        {"a byte-order mark on a later line hides its key",
         "rydval-ghosts 1\n\xEF\xBB\xBFmap 1\nlength 9\nspeed 9\npoints 2\n0 0\n9 1\nend\n" + good0, true,
         false},
        {"a tab is no space", "rydval-ghosts 1\nmap\t1\nlength 9\nspeed 9\npoints 2\n0 0\n9 1\nend\n", false,
         false},
        {"bad date keeps the run",
         "rydval-ghosts 1\nmap 1\nlength 9\nspeed 9\ndate 14.12\npoints 2\n0 0\n9 1\nend\n", false, true},
    };
    for (const Case& c : cases) {
        GhostRun runs[mapCount];
        runs[2] = runOf(5, {{0, 0}, {1, 1}}); // whatever was there before is replaced
        readGhostFile(c.bytes, runs);
        EXPECT_EQ(runs[0].present, c.map0) << c.what;
        EXPECT_EQ(runs[1].present, c.map1) << c.what;
        EXPECT_FALSE(runs[2].present) << c.what;
    }
}

// One map's block of 2000 points as the game writes it.
std::string longBlock(int map, float speed) {
    std::vector<GhostPoint> points;
    for (int k = 0; k < maxGhostPoints; k++) points.push_back({k * 0.1f, (float)k / (maxGhostPoints - 1)});
    GhostRun runs[mapCount];
    runs[map] = runOf(1000, points, speed);
    return writeGhostFile(runs).substr(std::string(ghostFileHeader).size() + 1);
}

TEST(GhostFile, HugeFileReadsOnlyItsStart) {
    // The first 4 MiB are good blocks of map 1 (the last, at 250, ends on
    // the limit's last byte) with blank lines between them; what lies past
    // the limit is good too, so only the limit keeps it from counting.
    std::string bytes = "rydval-ghosts 1\n" + block(2, goodPoints);
    const std::string early = longBlock(1, 100), last = longBlock(1, 250);
    while (bytes.size() + early.size() + last.size() <= maxGhostFileBytes) bytes += early;
    bytes += std::string(maxGhostFileBytes - bytes.size() - last.size(), '\n') + last;
    ASSERT_EQ(bytes.size(), maxGhostFileBytes);
    bytes += longBlock(1, 999) + longBlock(3, 400);
    {
        std::ofstream out(ghostsFile, std::ios::binary);
        out << bytes;
    }
    GhostRun whole[mapCount];
    readGhostFile(bytes, whole); // the reader itself takes the file as it is
    ASSERT_TRUE(whole[3].present);
    EXPECT_FLOAT_EQ(whole[1].speed, 999);

    loadGhosts();
    EXPECT_TRUE(ghosts.maps[2].present);
    ASSERT_TRUE(ghosts.maps[1].present);
    EXPECT_FLOAT_EQ(ghosts.maps[1].speed, 250); // the last block within the limit
    EXPECT_FALSE(ghosts.maps[3].present);
    std::remove(ghostsFile);
    loadGhosts(); // no file: no ghosts
    EXPECT_FALSE(ghosts.maps[2].present);
}

TEST(GhostFile, ExtrasReadTolerantly) {
    struct Case {
        const char* bytes;
        bool ghost;
    } cases[] = {
        {"", true},
        {"ghost 0\n", false},
        {"ghost 1\r\n", true},
        {"ghost x\n", true},
        {"sound 0\nghost 0", false},
        {"ghost 0\nghost 2\n", true},
        {"ghost\n0\n", true},
        {"\xEF\xBB\xBFghost 0\n", false},
        {"ghost 0 \r \r\n", false},
        {"ghost  0\n", false},
        {"ghost 0x\n", true},
        {"ghost\t0\n", true},
        {"ghost 0\n\xEF\xBB\xBFghost 1\n", false},
    };
    for (const Case& c : cases) EXPECT_EQ(readExtrasFile(c.bytes).ghost, c.ghost) << c.bytes;
    EXPECT_EQ(writeExtrasFile(GameExtras{}), "ghost 1\ninternet 0\n");
    EXPECT_FALSE(readExtrasFile(writeExtrasFile(GameExtras{false})).ghost);
}

TEST(GhostFile, InternetRoomOptionReadsTolerantlyAndRoundTrips) {
    struct Case {
        const char* bytes;
        bool internet;
        bool ghost;
    } cases[] = {
        {"", false, true},          // off by default
        {"ghost 1\n", false, true}, // a file from before the option
        {"ghost 0\ninternet 1\n", true, false},
        {"internet 1\r\nghost 1\r\n", true, true},
        {"internet yes\n", false, true},
        {"internet 1\ninternet 0\n", false, true}, // the last wins
        {"internet\n1\n", false, true},
        {"internets 1\n", false, true},
    };
    for (const Case& c : cases) {
        GameExtras e = readExtrasFile(c.bytes);
        EXPECT_EQ(e.internetRoom, c.internet) << c.bytes;
        EXPECT_EQ(e.ghost, c.ghost) << c.bytes;
    }
    GameExtras on;
    on.internetRoom = true;
    EXPECT_EQ(writeExtrasFile(on), "ghost 1\ninternet 1\n");
    EXPECT_TRUE(readExtrasFile(writeExtrasFile(on)).internetRoom);
}

// ---------------------------------------------------------------------------
// Whole races
// ---------------------------------------------------------------------------

class GhostRace : public ::testing::Test {
  protected:
    void SetUp() override {
        resetRaceWorld();
        profile.name = "Тест";
        ghosts = GhostState{};
        extras = GameExtras{};
        std::remove(ghostsFile);
    }

    // A race on the text typed at a steady charsPerFrame characters per frame of dt.
    static void runRace(int mode, const std::string& text, int charsPerFrame, bool lan = false,
                        float dt = 0.1f) {
        profile.config.mode = mode;
        startRacingOn(text);
        race.mode = mode;
        race.lanRace = lan;
        std::vector<int> codepoints = toCodepoints(text);
        for (int frame = 0; frame < 2000 && !race.racers[0].finished; frame++) {
            size_t from = (size_t)race.cursor;
            size_t to = std::min(codepoints.size(), from + (size_t)charsPerFrame);
            scripted::type(std::vector<int>(codepoints.begin() + (long)from, codepoints.begin() + (long)to));
            updateRace(dt);
        }
        updateRace(dt);
    }
};

TEST_F(GhostRace, KeepsTheMapBestAndReplaysItBesideThePlayer) {
    const std::string text = "ab cd ef gh"; // 11 characters
    runRace(Race, text, 1);                 // 1.1 s per 11: about 600 per minute
    ASSERT_TRUE(ghosts.maps[GreenValley].present);
    EXPECT_FALSE(ghosts.beaten); // there was nothing to beat
    GhostRun first = ghosts.maps[GreenValley];
    EXPECT_EQ(first.length, 11);
    EXPECT_NEAR(first.speed, runSpeed(11, race.racers[0].finishTime), 0.01f);
    EXPECT_FLOAT_EQ(first.points.front().fraction, 0);
    EXPECT_FLOAT_EQ(first.points.back().fraction, 1);
    EXPECT_EQ(first.points.size(), 12u); // the start and every correct key
    EXPECT_TRUE(fileExists(ghostsFile));

    // A slower run keeps the ghost; the ghost car runs beside the player.
    runRace(Race, text + text, 1, false, 0.2f); // half the speed
    EXPECT_TRUE(ghostShown());
    EXPECT_FLOAT_EQ(ghosts.maps[GreenValley].speed, first.speed);
    EXPECT_FALSE(ghosts.beaten);
    EXPECT_FLOAT_EQ(ghosts.car.laneOffset, ghostLane);
    // It is no racer: four cars ranked, and the places are the bots' and the player's.
    EXPECT_EQ(rankRacers().size(), 4u);

    // Training and a room race never store a run, however fast.
    runRace(Training, "ab", 2);
    runRace(Race, "ab", 2, true);
    EXPECT_FALSE(ghostShown());
    EXPECT_FLOAT_EQ(ghosts.maps[GreenValley].speed, first.speed);

    // A faster run replaces it and beats it; the file says so too.
    runRace(Race, text, 3);
    EXPECT_TRUE(ghosts.beaten);
    EXPECT_GT(ghosts.maps[GreenValley].speed, first.speed);
    GhostRun fromFile[mapCount];
    std::string bytes;
    ASSERT_TRUE(readWholeFile(ghostsFile, bytes));
    readGhostFile(bytes, fromFile);
    EXPECT_NEAR(fromFile[GreenValley].speed, ghosts.maps[GreenValley].speed, 0.01f);
}

TEST_F(GhostRace, CarIsHiddenInTheCountdownAndFollowsTheRun) {
    ghosts.maps[GreenValley] = runOf(10, {{0, 0}, {10, 1.0f}});
    startRace(true);
    race.text = toCodepoints("abcdefghij");
    EXPECT_FALSE(ghostShown());
    for (int i = 0; i < 10; i++) updateRace(0.1f); // one second of countdown
    EXPECT_FLOAT_EQ(ghosts.car.distance, frontRowDistance);
    race.countdown = 0.01f;
    updateRace(0.02f);                             // the start
    for (int i = 0; i < 50; i++) updateRace(0.1f); // about five seconds of racing
    ASSERT_EQ(race.phase, Racing);
    float expected = runDistance(race.elapsed / 10.0f, frontRowDistance, 1, track.totalLength);
    EXPECT_NEAR(ghosts.car.distance, expected, 0.01f);
    EXPECT_TRUE(ghostShown());
    EXPECT_NEAR(currentGhostDelta(), race.elapsed, 1e-4f); // nothing typed: behind by all the time

    extras.ghost = false;
    EXPECT_FALSE(ghostShown());
}

TEST_F(GhostRace, TrainingShowsTheRecordBeatenButStoresNothing) {
    const std::string text = "ab cd ef gh";
    const float ghostSpeed = 400; // 11 characters in 1.65 s
    struct Case {
        int mode;
        float dt;    // one character a frame: 0.1 s is about 600 per minute, 0.2 s about 300
        bool beaten; // "Рекорд побит!"
        bool stored; // the run replaced the ghost
    } cases[] = {
        {Training, 0.1f, true, false},  // ahead of the ghost: the banner, and the ghost stays
        {Training, 0.2f, false, false}, // behind it
        {Race, 0.1f, true, true},       // as before: beaten and replaced
        {Race, 0.2f, false, false},
    };
    for (const Case& c : cases) {
        ghosts = GhostState{};
        ghosts.maps[GreenValley] = runOf(11, {{0, 0}, {11 * 60 / ghostSpeed, 1.0f}}, ghostSpeed);
        runRace(c.mode, text, 1, false, c.dt);
        ASSERT_TRUE(race.racers[0].finished);
        EXPECT_EQ(ghosts.beaten, c.beaten) << c.mode << " " << c.dt;
        EXPECT_TRUE(ghostShown()) << "the banner shows with the ghost";
        bool replaced = ghosts.maps[GreenValley].speed != ghostSpeed;
        EXPECT_EQ(replaced, c.stored) << c.mode << " " << c.dt;
    }
    // No ghost to race: nothing beaten, in Training as in a race.
    ghosts = GhostState{};
    runRace(Training, text, 1, false, 0.1f);
    EXPECT_FALSE(ghosts.beaten);
}

// ---------------------------------------------------------------------------
// The ghost car's lane
// ---------------------------------------------------------------------------

// One rectangle of a car's outline on the ground (x, z): its four corners.
struct Footprint {
    Vector2 corner[4];
};

// A rectangle of the car's shape: centred offset along its long axis (the
// front is at -carHalfLength), with its half length and half width.
Footprint partOf(const Racer& car, float offset, float halfLength, float halfWidth) {
    // NOTE: placeCar's heading h turns the car's local +z to (sin h, cos h)
    // on the ground; its front (-z) looks along the track.
    Vector2 along = {std::sin(car.heading), std::cos(car.heading)};
    Vector2 across = {along.y, -along.x};
    Vector2 c = {car.position.x + offset * along.x, car.position.z + offset * along.y};
    Footprint f;
    int k = 0;
    for (float a : {-1.0f, 1.0f})
        for (float b : {-1.0f, 1.0f})
            f.corner[k++] = {c.x + a * halfLength * along.x + b * halfWidth * across.x,
                             c.y + a * halfLength * along.y + b * halfWidth * across.y};
    return f;
}

// A car's outline as drawn: the body, and the mirrors across it half a
// unit behind the front wheels' axle line (cars_draw.cpp).
std::vector<Footprint> outlineOf(const Racer& car) {
    return {partOf(car, 0, carHalfLength, carBodyHalfWidth), partOf(car, -0.5f, 0.1f, carHalfWidth)};
}

// Separating axes of two rectangles: they overlap unless one of the four
// edge directions keeps their projections apart.
bool overlap(const Footprint& a, const Footprint& b) {
    for (const Footprint* f : {&a, &b}) {
        for (int e = 0; e < 2; e++) {
            Vector2 edge = {f->corner[e + 1].x - f->corner[0].x, f->corner[e + 1].y - f->corner[0].y};
            Vector2 axis = {-edge.y, edge.x};
            float minA = 1e30f, maxA = -1e30f, minB = 1e30f, maxB = -1e30f;
            for (const Vector2& p : a.corner) {
                float d = p.x * axis.x + p.y * axis.y;
                minA = std::min(minA, d);
                maxA = std::max(maxA, d);
            }
            for (const Vector2& p : b.corner) {
                float d = p.x * axis.x + p.y * axis.y;
                minB = std::min(minB, d);
                maxB = std::max(maxB, d);
            }
            if (maxA < minB || maxB < minA) return false;
        }
    }
    return true;
}

bool touch(const Racer& a, const Racer& b) {
    for (const Footprint& p : outlineOf(a))
        for (const Footprint& q : outlineOf(b))
            if (overlap(p, q)) return true;
    return false;
}

TEST(GhostLane, OutlinesTouchAsTheCarsWouldLook) {
    // The check itself: two cars side by side one mirror-to-mirror width
    // apart do not touch, a little closer they do; one behind the other a
    // car's length apart neither; and a car turned into its neighbour does.
    auto at = [](float x, float z, float heading) {
        Racer r;
        r.position = {x, 0, z};
        r.heading = heading;
        return r;
    };
    struct Case {
        Racer other;
        bool touching;
    } cases[] = {
        {at(2 * carHalfWidth + 0.01f, 0, 0), false},
        {at(2 * carHalfWidth - 0.01f, 0, 0), true},     // mirror on mirror
        {at(2 * carHalfWidth - 0.01f, 1.0f, 0), false}, // the mirror by the other's body: 1.9 wide
        {at(2 * carBodyHalfWidth - 0.01f, 1.0f, 0), true},
        {at(0, 2 * carHalfLength + 0.01f, 0), false},
        {at(0, 2 * carHalfLength - 0.01f, 0), true},
        {at(2.3f, 0.3f, 0.5f), true}, // turned towards it
    };
    for (const Case& c : cases)
        EXPECT_EQ(touch(at(0, 0, 0), c.other), c.touching) << c.other.position.x << " " << c.other.position.z;
}

TEST(GhostLane, ClearOfEveryCarOfTheGridOnEveryMap) {
    resetRaceWorld();
    for (int map = 0; map < mapCount; map++) {
        selectMap(map);
        startRace(false); // the grid's lanes and the ghost's, as a race sets them
        const char* name = mapCatalogue[map].name;
        std::vector<float> lanes;
        for (int k = 0; k < 4; k++) lanes.push_back(race.racers[k].laneOffset);
        float ghostOffset = ghosts.car.laneOffset;
        // Beside the road, on its right edge: the mirror over the asphalt's
        // edge (7) and the whole car inside the verges (13.3, where the
        // city's walls stand).
        EXPECT_LT(ghostOffset - carHalfWidth, 7.0f) << name;
        EXPECT_LT(ghostOffset + carHalfWidth, 13.3f) << name;

        // Along the whole run, the ghost beside each car at every distance
        // up to two car lengths ahead or behind, on the straights and in
        // the bends (a car on the inside of a bend swings its corners out).
        float lapLength = track.totalLength;
        int touching = 0;
        float touchingAt = 0;
        Racer previous;
        for (float d = frontRowDistance; d <= lapLength + runOverrun; d += 0.5f) {
            Racer ghost;
            ghost.distance = d;
            ghost.laneOffset = ghostOffset;
            placeCar(ghost, 0);
            // Its lane never folds back in a tight bend: each step goes forward.
            if (d > frontRowDistance) {
                Vector2 step = {ghost.position.x - previous.position.x,
                                ghost.position.z - previous.position.z};
                Vector2 front = {-std::sin(ghost.heading), -std::cos(ghost.heading)};
                EXPECT_GT(step.x * front.x + step.y * front.y, 0.0f) << name << " at " << d;
            }
            previous = ghost;
            for (float lane : lanes) {
                for (float shift = -4 * carHalfLength; shift <= 4 * carHalfLength; shift += 0.25f) {
                    Racer car;
                    car.distance = d + shift;
                    car.laneOffset = lane;
                    placeCar(car, 0);
                    if (touch(ghost, car)) {
                        touching++;
                        touchingAt = d;
                    }
                }
            }
        }
        EXPECT_EQ(touching, 0) << name << ": the ghost touches a car near " << touchingAt;
    }
}

} // namespace
