// Track: the map catalogue, the Catmull-Rom sampling of the current map's
// centre line, lookups along it and the seeded scenery placement with its
// own generator.
#include "world/track.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "raymath.h"

// Turns the closed ring of control points of the current map into a shared sampled path that the
// lookups then read. Choosing another map empties that path, tells the hook, then samples the
// curve, derives directions, distances, curvature and bounds from the samples, and finally places
// scenery from samples and normals. Each stage reads what the stage before left in the path, so
// their order is fixed. Samples form a ring without a repeated first point, which is why indices
// wrap modulo the sample count throughout.
const MapInfo mapCatalogue[mapCount] = {
    {mapNames[GreenValley],
     {{0, 0},
      {60, 0},
      {110, 10},
      {140, 45},
      {130, 90},
      {95, 105},
      {70, 85},
      {40, 95},
      {20, 130},
      {-30, 140},
      {-80, 120},
      {-100, 80},
      {-85, 40},
      {-50, 20}},
     GreenValley,
     {{84, 148, 66, 255},
      {92, 158, 72, 255},
      {104, 168, 82, 255},
      {196, 180, 140, 255},
      {70, 130, 210, 255},
      {205, 225, 242, 255},
      {112, 130, 160, 255},
      {78, 128, 72, 255}}},
    {mapNames[Desert],
     {{0, 0},
      {70, 0},
      {120, 15},
      {140, 60},
      {115, 100},
      {60, 95},
      {30, 120},
      {-20, 125},
      {-60, 100},
      {-75, 55},
      {-55, 15}},
     Desert,
     {{214, 180, 122, 255},
      {206, 171, 112, 255},
      {226, 196, 142, 255},
      {196, 150, 100, 255},
      {80, 150, 230, 255},
      {245, 220, 175, 255},
      {186, 104, 66, 255},
      {222, 186, 126, 255}}},
    {mapNames[SnowyMountains],
     {{0, 0},
      {55, 0},
      {100, -15},
      {140, 5},
      {150, 50},
      {120, 85},
      {80, 70},
      {50, 90},
      {10, 110},
      {-40, 100},
      {-70, 65},
      {-60, 25},
      {-35, 8}},
     SnowyMountains,
     {{232, 238, 246, 255},
      {222, 230, 240, 255},
      {244, 247, 252, 255},
      {196, 206, 222, 255},
      {110, 150, 205, 255},
      {222, 230, 242, 255},
      {140, 156, 184, 255},
      {226, 232, 242, 255}}},
    {mapNames[City],
     {{0, 0},
      {60, 0},
      {100, 0},
      {120, 20},
      {120, 60},
      {100, 80},
      {60, 80},
      {50, 100},
      {30, 120},
      {-10, 120},
      {-30, 100},
      {-30, 40},
      {-20, 10}},
     City,
     {{118, 122, 128, 255},
      {110, 114, 120, 255},
      {150, 152, 158, 255},
      {150, 152, 158, 255},
      {90, 150, 220, 255},
      {212, 226, 240, 255},
      {128, 138, 158, 255},
      {0, 0, 0, 0}}},
};

TrackPath track;
int currentMap = GreenValley;
void (*trackChangedHook)() = nullptr;

// Uniform Catmull-Rom through p1..p2 at t in 0..1.
static float catmullRom(float p0, float p1, float p2, float p3, float t) {
    float t2 = t * t;
    float t3 = t2 * t;
    // At t = 0 only p1 is left and at t = 1 the terms sum to p2, so neighbouring segments meet; p0
    // and p3 only shape the slopes.
    return 0.5f * (2.0f * p1 + (p2 - p0) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t2 +
                   (3.0f * p1 - p0 - 3.0f * p2 + p3) * t3);
}

// Appends to the samples, so the track must be empty beforehand. Each control point starts one
// segment of 40 samples: the 14 points of GreenValley give 560.
static void sampleCentreLine(const std::vector<Vector2>& c) {
    int n = (int)c.size();
    for (int i = 0; i < n; i++) {
        // Adding n before the modulo keeps the index non-negative: for i = 0 it picks the last
        // control point.
        const Vector2& p0 = c[(i - 1 + n) % n];
        const Vector2& p1 = c[i];
        const Vector2& p2 = c[(i + 1) % n];
        const Vector2& p3 = c[(i + 2) % n];
        for (int j = 0; j < samplesPerControlPoint; j++) {
            // t stops at 39/40, because the next segment's t = 0 supplies the shared end point;
            // reaching 1 would store it twice and create a zero-length step.
            float t = (float)j / (float)samplesPerControlPoint;
            float x = catmullRom(p0.x, p1.x, p2.x, p3.x, t) * trackScale;
            float z = catmullRom(p0.y, p1.y, p2.y, p3.y, t) * trackScale;
            track.points.push_back({x, 0.0f, z});
        }
    }
}

static void deriveFrames() {
    int n = (int)track.points.size();
    track.minX = track.minZ = 1e9f;
    track.maxX = track.maxZ = -1e9f;
    track.tangents.resize(n);
    track.normals.resize(n);
    track.cumulative.resize(n);
    track.curvature.resize(n);
    for (int i = 0; i < n; i++) {
        Vector3 ahead = track.points[(i + 1) % n];
        Vector3 behind = track.points[(i - 1 + n) % n];
        // The direction spans both neighbours rather than one step, which smooths it across the
        // sample.
        Vector3 t = Vector3Normalize(Vector3Subtract(ahead, behind));
        track.tangents[i] = t;
        track.normals[i] = {-t.z, 0.0f, t.x};
        // Starts at 0 and never decreases, which the binary search in pointAtDistance relies on.
        track.cumulative[i] =
            i == 0 ? 0.0f : track.cumulative[i - 1] + Vector3Distance(track.points[i], track.points[i - 1]);
        track.minX = std::min(track.minX, track.points[i].x);
        track.minZ = std::min(track.minZ, track.points[i].z);
        track.maxX = std::max(track.maxX, track.points[i].x);
        track.maxZ = std::max(track.maxZ, track.points[i].z);
    }
    if (n > 0)
        track.totalLength = track.cumulative[n - 1] + Vector3Distance(track.points[0], track.points[n - 1]);
    // Needs a second pass, since it reads tangents up to four samples ahead and, wrapped, from the
    // end of the ring. For k = 0 and n = 560 it compares samples 556 and 4.
    for (int k = 0; k < n; k++) {
        float d = Vector3DotProduct(track.tangents[((k - 4) % n + n) % n], track.tangents[(k + 4) % n]);
        // Rounding can push the dot product of two unit vectors just past 1, where acosf would
        // return NaN.
        track.curvature[k] = acosf(Clamp(d, -1.0f, 1.0f));
    }
}

// ---------------------------------------------------------------------------
// The scenery's generator
// ---------------------------------------------------------------------------

// NOTE: SplitMix64 seeding xoshiro128**, drawn modulo the range: the very
// sequence raylib's SetRandomSeed and GetRandomValue give for the same seed,
// which is what laid the maps out first. The scenery keeps its layouts
// without touching the generator the rest of the game draws from.
struct SceneryRandom {
    std::uint32_t state[4]; // xoshiro128** state
};

// Advances the caller's seed as well as returning a value, so successive calls give successive
// numbers; the unsigned arithmetic wraps by design.
static std::uint64_t splitMix64(std::uint64_t& seed) {
    std::uint64_t z = (seed += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

static SceneryRandom seededSceneryRandom(std::uint64_t seed) {
    SceneryRandom random;
    // The low half of the first and third values, the high half of the others.
    random.state[0] = (std::uint32_t)splitMix64(seed);
    random.state[1] = (std::uint32_t)(splitMix64(seed) >> 32);
    random.state[2] = (std::uint32_t)splitMix64(seed);
    random.state[3] = (std::uint32_t)(splitMix64(seed) >> 32);
    return random;
}

// k must lie in 1..31, since a shift by 32 would be undefined; the callers use 7 and 11.
static std::uint32_t rotateLeft(std::uint32_t x, int k) {
    return (x << k) | (x >> (32 - k));
}

static std::uint32_t nextSceneryBits(SceneryRandom& random) {
    std::uint32_t* s = random.state;
    // The result and t both come from the state before the update, so they must be taken before
    // s[1] changes below.
    const std::uint32_t result = rotateLeft(s[1] * 5, 7) * 9;
    const std::uint32_t t = s[1] << 9;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotateLeft(s[3], 11);
    return result;
}

// A whole number in min..max (min <= max, both not negative).
static int sceneryValue(SceneryRandom& random, int min, int max) {
    // Both ends are included: 80..150 takes a remainder of 0..70 and adds 80.
    return (int)(nextSceneryBits(random) % (std::uint32_t)(max - min + 1)) + min;
}

// ---------------------------------------------------------------------------
// Scenery placement
// ---------------------------------------------------------------------------

static void placeScenery() {
    // NOTE: seeded per map so every run and every LAN peer gets the same
    // layout; the order of the draws below is part of that layout.
    SceneryRandom random = seededSceneryRandom((unsigned int)(currentMap + 1000));
    bool city = currentMap == City;
    int step = city ? 5 : 3;
    float baseOffset = city ? 27.3f : 19.3f;
    float clearance = city ? 25.3f : 17.3f;
    float clearance2 = clearance * clearance;
    int n = (int)track.points.size();
    for (int s = 0; s < n; s += step) {
        for (int side = -1; side <= 1; side += 2) {
            // Drawn before any rejection, so a skipped candidate still uses up one number. The
            // offset is 19.3 to 49.3, or 27.3 to 57.3 in the city.
            float d = (float)sceneryValue(random, 0, 300) / 10.0f + baseOffset;
            // Keep the start straight with its grandstands and pit building free.
            if (s <= 43 && d < 43.3f) continue;
            Vector3 candidate = Vector3Add(track.points[s], Vector3Scale(track.normals[s], (float)side * d));
            bool clear = true;
            // The track bends back towards itself, so a spot clear of its own sample may still
            // land near another stretch. Checking every second sample halves the work.
            for (int i = 0; i < n && clear; i += 2) {
                if (Vector3DistanceSqr(candidate, track.points[i]) < clearance2) clear = false;
            }
            if (city) {
                for (const ScenerySpot& spot : track.scenery) {
                    float dx = candidate.x - spot.x;
                    float dz = candidate.z - spot.z;
                    // Compares squares: 289 is 17 squared, so city spots stand at least 17 apart.
                    if (dx * dx + dz * dz < 289.0f) {
                        clear = false;
                        break;
                    }
                }
            }
            if (!clear) continue;
            // Scale and kind are drawn for accepted spots only, so a change to any rejection test
            // shifts every later draw and with it the rest of the layout.
            float scale = (float)sceneryValue(random, 80, 150) / 100.0f;
            float kind = (float)sceneryValue(random, 0, 2);
            track.scenery.push_back({candidate.x, candidate.z, scale, kind});
        }
    }
}

void buildTrack() {
    sampleCentreLine(mapCatalogue[currentMap].controlPoints);
    deriveFrames();
    placeScenery();
}

bool trackBuilt() {
    return !track.points.empty();
}

int trackSampleCount() {
    return (int)track.points.size();
}

void selectMap(int mapIndex) {
    mapIndex = std::clamp(mapIndex, 0, mapCount - 1);
    // The second condition matters at startup, when currentMap already names a map but no samples
    // exist yet.
    if (mapIndex == currentMap && trackBuilt()) return;
    currentMap = mapIndex;
    // The build steps append, so old samples and scenery must go first. The hook then runs with
    // the new currentMap and an empty track.
    track = TrackPath{};
    if (trackChangedHook) trackChangedHook();
    buildTrack();
}

TrackPoint pointAtDistance(float distance, float sideways) {
    int n = (int)track.points.size();
    // Without a track both vectors are zero, so the direction is not a unit vector in this case.
    if (n == 0 || track.totalLength <= 0.0f) return {{0, 0, 0}, {0, 0, 0}};
    // fmodf keeps the sign of its input, hence the correction: on a lap of 600, -10 becomes 590.
    float d = fmodf(distance, track.totalLength);
    if (d < 0.0f) d += track.totalLength;
    // Finds the last sample not beyond d: with distances 0, 2, 4 and d = 3, upper_bound gives
    // index 2, less one is 1.
    int i = (int)(std::upper_bound(track.cumulative.begin(), track.cumulative.end(), d) -
                  track.cumulative.begin()) -
            1;
    i = std::clamp(i, 0, n - 1);
    int next = (i + 1) % n;
    // NOTE: the last segment closes the loop back to sample 0, so its far
    // end lies at the lap length rather than at cumulative[0] = 0.
    float nextDistance = next == 0 ? track.totalLength : track.cumulative[next];
    float span = nextDistance - track.cumulative[i];
    float t = span > 0.0f ? (d - track.cumulative[i]) / span : 0.0f;
    Vector3 position = Vector3Lerp(track.points[i], track.points[next], t);
    // Blending two unit vectors shortens the result, so it is normalized again before it scales
    // the sideways offset.
    Vector3 direction = Vector3Normalize(Vector3Lerp(track.tangents[i], track.tangents[next], t));
    position.x += sideways * -direction.z;
    position.z += sideways * direction.x;
    return {position, direction};
}

int nearestTrackPoint(Vector3 position, int hint, int window) {
    int n = (int)track.points.size();
    if (window < 0 || n == 0) return hint;
    int best = -1;
    float bestDistance = 0.0f;
    for (int k = hint - window; k <= hint + window; k++) {
        // The double modulo also wraps negative k: -3 with 560 samples gives 557.
        int index = ((k % n) + n) % n;
        float d = Vector3DistanceSqr(position, track.points[index]);
        if (best < 0 || d < bestDistance) {
            best = index;
            bestDistance = d;
        }
    }
    return best;
}

Vector2 trackCentre() {
    return {(track.minX + track.maxX) / 2.0f, (track.minZ + track.maxZ) / 2.0f};
}
