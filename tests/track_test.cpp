// Track: sampling, lap lengths, lookups along the loop, the scenery rules
// and the scenery's own generator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "world/track.h"

#include "raymath.h"

namespace {

struct MapCase {
    int map;
    int samples;
    float lapLength;
};

const MapCase mapCases[] = {
    {GreenValley, 560, 770.4f},
    {Desert, 440, 683.1f},
    {SnowyMountains, 520, 692.2f},
    {City, 520, 573.5f},
};

void expectNear(Vector3 a, Vector3 b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// FNV-1a over the bits of every spot, in order.
std::uint64_t layoutHash(const std::vector<ScenerySpot>& spots) {
    std::uint64_t hash = 1469598103934665603ull;
    for (const ScenerySpot& spot : spots) {
        unsigned char bytes[sizeof spot];
        std::memcpy(bytes, &spot, sizeof spot);
        for (unsigned char b : bytes) hash = (hash ^ b) * 1099511628211ull;
    }
    return hash;
}

int releasedModels = 0;
void countRelease() {
    releasedModels++;
}

} // namespace

TEST(Track, SampleCountsLapLengthsAndFrames) {
    for (const MapCase& c : mapCases) {
        SCOPED_TRACE(mapCatalogue[c.map].name);
        selectMap(c.map);
        ASSERT_EQ(trackSampleCount(), c.samples);
        EXPECT_EQ((int)track.tangents.size(), c.samples);
        EXPECT_EQ((int)track.cumulative.size(), c.samples);
        EXPECT_NEAR(track.totalLength, c.lapLength, 0.05f);
        expectNear(track.points[0], {0, 0, 0}, 1e-5f);
        // Every control point is a sample, scaled by 1.2.
        for (size_t i = 0; i < mapCatalogue[c.map].controlPoints.size(); i++) {
            Vector2 cp = mapCatalogue[c.map].controlPoints[i];
            expectNear(track.points[i * 40], {cp.x * 1.2f, 0, cp.y * 1.2f}, 1e-3f);
        }
        for (int i = 0; i < c.samples; i++) {
            Vector3 t = track.tangents[i];
            ASSERT_NEAR(std::sqrt(t.x * t.x + t.z * t.z), 1.0f, 1e-4f);
            ASSERT_FLOAT_EQ(track.normals[i].x, -t.z);
            ASSERT_FLOAT_EQ(track.normals[i].z, t.x);
            ASSERT_GE(track.curvature[i], 0.0f);
            ASSERT_LE(track.points[i].x, track.maxX);
            ASSERT_GE(track.points[i].x, track.minX);
            ASSERT_LE(track.points[i].z, track.maxZ);
            ASSERT_GE(track.points[i].z, track.minZ);
            if (i > 0) {
                ASSERT_GT(track.cumulative[i], track.cumulative[i - 1]);
            }
        }
        EXPECT_EQ(track.cumulative[0], 0.0f);
        // The first straight runs along +x; its normal points into the loop.
        EXPECT_GT(track.normals[0].z, 0.9f);
    }
}

TEST(Track, GreenValleyStartGeometry) {
    selectMap(GreenValley);
    expectNear(track.points[40], {72, 0, 0}, 1e-4f);
    // The spline enters the origin from (-50, 20), so it starts slightly to -z.
    expectNear(track.tangents[0], {0.984f, 0, -0.179f}, 2e-3f);
    EXPECT_LE(track.minX, -120.0f); // control point (-100, 80) scaled
    EXPECT_GE(track.maxZ, 168.0f);  // control point (-30, 140) scaled
    // Curvature is an angle: near zero on the start straight, large in corners.
    EXPECT_LT(track.curvature[20], 0.07f);
    float sharpest = 0;
    for (float c : track.curvature) sharpest = std::max(sharpest, c);
    EXPECT_GT(sharpest, 0.14f);
}

TEST(Track, PointAtDistanceWrapsAndInterpolates) {
    for (const MapCase& c : mapCases) {
        SCOPED_TRACE(mapCatalogue[c.map].name);
        selectMap(c.map);
        int n = trackSampleCount();
        float lap = track.totalLength;

        TrackPoint start = pointAtDistance(0, 0);
        expectNear(start.position, track.points[0], 1e-5f);

        // The grid's -6 lies on the stretch before the line: the same point as
        // lap - 6, interpolated between the two samples around that distance.
        TrackPoint grid = pointAtDistance(-6, 0);
        expectNear(grid.position, pointAtDistance(lap - 6, 0).position, 1e-3f);
        int before = 0;
        while (track.cumulative[before + 1] <= lap - 6) before++;
        float t =
            (lap - 6 - track.cumulative[before]) / (track.cumulative[before + 1] - track.cumulative[before]);
        Vector3 a = track.points[before];
        Vector3 b = track.points[before + 1];
        expectNear(grid.position, {a.x + (b.x - a.x) * t, 0, a.z + (b.z - a.z) * t}, 1e-3f);
        EXPECT_GT(before, n - 10);
        EXPECT_LT(grid.position.x, 0.0f);

        // Beyond the last sample the span ends at the lap length, not at 0.
        float closing = lap - track.cumulative[n - 1];
        ASSERT_GT(closing, 0.5f);
        TrackPoint half = pointAtDistance(track.cumulative[n - 1] + closing * 0.5f, 0);
        Vector3 last = track.points[n - 1];
        expectNear(half.position, {last.x * 0.5f, 0, last.z * 0.5f}, 1e-3f);

        for (float x : {0.0f, 3.0f, 123.4f, 500.0f}) {
            for (float s : {-5.25f, 0.0f, 1.75f}) {
                TrackPoint first = pointAtDistance(x, s);
                TrackPoint third = pointAtDistance(lap * 2 + x, s);
                expectNear(first.position, third.position, 0.02f);
                expectNear(first.direction, third.direction, 1e-3f);
            }
        }

        // A positive sideways offset moves along the normal, at the given width.
        TrackPoint centre = pointAtDistance(100, 0);
        TrackPoint lane = pointAtDistance(100, 5.25f);
        EXPECT_NEAR(
            Vector3Length({lane.position.x - centre.position.x, 0, lane.position.z - centre.position.z}),
            5.25f, 1e-3f);
        EXPECT_NEAR(lane.position.x - centre.position.x, -centre.direction.z * 5.25f, 1e-3f);
    }
}

TEST(Track, PointAtDistanceHitsSamplesExactly) {
    selectMap(Desert);
    for (int i : {1, 57, 200, 439}) {
        TrackPoint p = pointAtDistance(track.cumulative[i], 0);
        expectNear(p.position, track.points[i], 1e-3f);
    }
}

TEST(Track, NearestTrackPointSearchesOnlyItsWindow) {
    selectMap(GreenValley);
    int n = trackSampleCount();
    EXPECT_EQ(nearestTrackPoint(track.points[300], 7, -1), 7);
    EXPECT_EQ(nearestTrackPoint(track.points[300], 0, n / 2), 300);
    EXPECT_EQ(nearestTrackPoint(track.points[300], 290, 40), 300);
    // Sample 300 lies outside the window around 100: the best in the window wins.
    int windowed = nearestTrackPoint(track.points[300], 100, 40);
    EXPECT_GE(windowed, 60);
    EXPECT_LE(windowed, 140);
    // The window wraps around the start line.
    EXPECT_EQ(nearestTrackPoint(track.points[n - 3], 5, 40), n - 3);
    EXPECT_EQ(nearestTrackPoint(track.points[2], n - 5, 40), 2);
}

TEST(Track, NearestTrackPointFirstMinimumWins) {
    // A square of four samples around the origin: all four are equally near.
    track = TrackPath{};
    track.points = {{1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}};
    Vector3 origin = {0, 0, 0};
    EXPECT_EQ(nearestTrackPoint(origin, 0, 1), 3); // scans 3, 0, 1
    EXPECT_EQ(nearestTrackPoint(origin, 2, 1), 1); // scans 1, 2, 3
    EXPECT_EQ(nearestTrackPoint(origin, 2, 0), 2);
    // A strictly nearer later sample still replaces an earlier one.
    EXPECT_EQ(nearestTrackPoint({0, 0, 0.5f}, 0, 1), 1);
    track = TrackPath{};
    selectMap(currentMap);
}

TEST(Track, SelectingTheCurrentMapKeepsEverything) {
    trackChangedHook = countRelease;
    selectMap(Desert);
    releasedModels = 0;
    const Vector3* before = track.points.data();
    selectMap(Desert);
    EXPECT_EQ(releasedModels, 0);
    EXPECT_EQ(track.points.data(), before);
    selectMap(City);
    EXPECT_EQ(releasedModels, 1);
    EXPECT_EQ(currentMap, City);
    trackChangedHook = nullptr;
}

TEST(Track, OutOfRangeMapIsClamped) {
    selectMap(9);
    EXPECT_EQ(currentMap, City);
    EXPECT_EQ(trackSampleCount(), 520);
    selectMap(-4);
    EXPECT_EQ(currentMap, GreenValley);
    EXPECT_EQ(trackSampleCount(), 560);
}

// Every map keeps the layout it has always had: the count, the first spot
// and the bits of all of them.
TEST(Track, SceneryKeepsItsLayout) {
    const struct {
        int map;
        size_t spots;
        ScenerySpot first;
        std::uint64_t hash;
    } layouts[] = {
        {GreenValley, 347, {22.9719391f, 46.7220078f, 1.19f, 2}, 0x23015c956f9b9362ull},
        {Desert, 271, {8.27083588f, -48.1109962f, 1.49f, 2}, 0xfc8986b2146c62c3ull},
        {SnowyMountains, 328, {2.42862606f, -46.3267212f, 0.86f, 1}, 0xd39e495cfadc2be4ull},
        {City, 62, {-5.23028803f, -43.0836906f, 1.22f, 2}, 0xe391c3a8168120aaull},
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(mapCatalogue[l.map].name);
        selectMap(l.map);
        ASSERT_EQ(track.scenery.size(), l.spots);
        EXPECT_EQ(track.scenery[0].x, l.first.x);
        EXPECT_EQ(track.scenery[0].z, l.first.z);
        EXPECT_EQ(track.scenery[0].scale, l.first.scale);
        EXPECT_EQ(track.scenery[0].kind, l.first.kind);
        EXPECT_EQ(layoutHash(track.scenery), l.hash);
    }
}

// Laying out the scenery draws nothing from the game's generator: what the
// bots and the texts draw after a map is built is what they were seeded for.
TEST(Track, SceneryLeavesTheGameGeneratorAlone) {
    auto draws = [] {
        std::vector<int> values;
        for (int i = 0; i < 8; i++) values.push_back(GetRandomValue(0, 1000000));
        return values;
    };
    selectMap(GreenValley);
    SetRandomSeed(4242);
    std::vector<int> expected = draws();
    SetRandomSeed(4242);
    selectMap(Desert);
    selectMap(City);
    ASSERT_TRUE(trackBuilt());
    EXPECT_EQ(draws(), expected);
}

TEST(Track, SceneryIsTheSameOnEveryBuild) {
    for (const MapCase& c : mapCases) {
        SCOPED_TRACE(mapCatalogue[c.map].name);
        selectMap(c.map);
        std::vector<ScenerySpot> first = track.scenery;
        ASSERT_GT(first.size(), 20u);
        // Unrelated random use in between must not change the next layout.
        for (int i = 0; i < 17; i++) GetRandomValue(0, 100);
        selectMap((c.map + 1) % mapCount);
        selectMap(c.map);
        ASSERT_EQ(track.scenery.size(), first.size());
        for (size_t i = 0; i < first.size(); i++) {
            EXPECT_EQ(track.scenery[i].x, first[i].x);
            EXPECT_EQ(track.scenery[i].z, first[i].z);
            EXPECT_EQ(track.scenery[i].scale, first[i].scale);
            EXPECT_EQ(track.scenery[i].kind, first[i].kind);
        }
    }
}

TEST(Track, SceneryLayoutOfEachMap) {
    // The spot count and the first and last spot of every map: the layout
    // is the same on every machine and for every LAN peer.
    const struct {
        int map;
        size_t count;
        ScenerySpot first;
        ScenerySpot last;
    } layouts[] = {
        {GreenValley, 347, {22.97194f, 46.72201f, 1.19f, 2}, {7.177006f, 48.73175f, 1.39f, 2}},
        {Desert, 271, {8.270836f, -48.111f, 1.49f, 2}, {2.239523f, 48.68702f, 1.03f, 2}},
        {SnowyMountains, 328, {2.428626f, -46.32672f, 0.86f, 1}, {1.460408f, 29.79087f, 0.98f, 0}},
        {City, 62, {-5.230288f, -43.08369f, 1.22f, 2}, {-22.51538f, -53.21805f, 0.93f, 2}},
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(mapCatalogue[l.map].name);
        selectMap(l.map);
        ASSERT_EQ(track.scenery.size(), l.count);
        const ScenerySpot* spots[2] = {&track.scenery.front(), &track.scenery.back()};
        const ScenerySpot* expected[2] = {&l.first, &l.last};
        for (int k = 0; k < 2; k++) {
            EXPECT_NEAR(spots[k]->x, expected[k]->x, 1e-3f) << k;
            EXPECT_NEAR(spots[k]->z, expected[k]->z, 1e-3f) << k;
            EXPECT_FLOAT_EQ(spots[k]->scale, expected[k]->scale) << k;
            EXPECT_EQ(spots[k]->kind, expected[k]->kind) << k;
        }
    }
}

TEST(Track, SceneryKeepsItsDistances) {
    for (const MapCase& c : mapCases) {
        SCOPED_TRACE(mapCatalogue[c.map].name);
        selectMap(c.map);
        float clearance = c.map == City ? 25.3f : 17.3f;
        int n = trackSampleCount();
        int fromStart = 0;
        for (const ScenerySpot& spot : track.scenery) {
            Vector3 p = {spot.x, 0, spot.z};
            for (int i = 0; i < n; i += 2) ASSERT_GE(Vector3Distance(p, track.points[i]), clearance - 1e-3f);
            EXPECT_GE(spot.scale, 0.8f - 1e-6f);
            EXPECT_LE(spot.scale, 1.5f + 1e-6f);
            float scaled = spot.scale * 100.0f;
            EXPECT_NEAR(scaled, std::round(scaled), 1e-3f);
            EXPECT_TRUE(spot.kind == 0.0f || spot.kind == 1.0f || spot.kind == 2.0f);
            // A spot thrown from one of samples 0..43 (beside the start straight,
            // its grandstands and pits) lies at least 43.3 out.
            int step = c.map == City ? 5 : 3;
            for (int s = 0; s <= 43; s += step) {
                Vector3 out = Vector3Subtract(p, track.points[s]);
                float along = Vector3DotProduct(out, track.tangents[s]);
                float across = Vector3DotProduct(out, track.normals[s]);
                if (std::fabs(along) < 1e-3f && std::fabs(across) >= 19.0f) {
                    fromStart++;
                    EXPECT_GE(std::fabs(across), 43.3f - 1e-3f);
                }
            }
        }
        EXPECT_GT(fromStart, 0);
        if (c.map == City) {
            for (size_t a = 0; a < track.scenery.size(); a++) {
                for (size_t b = a + 1; b < track.scenery.size(); b++) {
                    float dx = track.scenery[a].x - track.scenery[b].x;
                    float dz = track.scenery[a].z - track.scenery[b].z;
                    ASSERT_GE(dx * dx + dz * dz, 289.0f);
                }
            }
        }
    }
}
