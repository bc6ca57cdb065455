// Track: the catalogue of the four maps and the sampled centre line of the
// current map's closed track, with its directions, distances, curvature,
// bounds and the placements of the scenery beside it.
#pragma once

#include <vector>

#include "base/limits.h"
#include "raylib.h"

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

constexpr int samplesPerControlPoint = 40;
constexpr float trackScale = 1.2f; // control points are scaled by this after sampling

struct MapPalette {
    Color groundA;     // ground checker, first tone
    Color groundB;     // ground checker, second tone
    Color verge;       // verge beside the road
    Color vergeCorner; // verge in tight corners
    Color skyTop;      // sky gradient, zenith
    Color skyBottom;   // sky gradient, horizon
    Color farRange;    // far ring of mountains, mesas or towers
    Color hills;       // ring of hills; all zero where the map has none
};

struct MapInfo {
    const char* name;                   // display name, UTF-8
    std::vector<Vector2> controlPoints; // closed centre line (x, z) before scaling
    int id;                             // MapId, equal to the catalogue index
    MapPalette palette;                 // colours of ground, sky and horizon
};

struct ScenerySpot {
    float x;     // world x
    float z;     // world z
    float scale; // 0.80..1.50 in steps of 0.01
    float kind;  // 0, 1 or 2: which variant stands here
};

struct TrackPath {
    std::vector<Vector3> points;      // centre-line samples, y = 0
    std::vector<Vector3> tangents;    // unit direction of travel at each sample
    std::vector<Vector3> normals;     // sideways unit vector (-tangent.z, 0, tangent.x)
    std::vector<float> cumulative;    // distance from sample 0 to sample i
    std::vector<float> curvature;     // turn in radians over the eight samples around i
    float totalLength = 0;            // length of the closed loop: the lap length
    float minX = 0;                   // bounding rectangle of the samples
    float minZ = 0;                   //
    float maxX = 0;                   //
    float maxZ = 0;                   //
    std::vector<ScenerySpot> scenery; // placements beside the track
};

struct TrackPoint {
    Vector3 position;  // point on the track, moved sideways by the requested offset
    Vector3 direction; // unit direction of travel there
};

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern const MapInfo mapCatalogue[mapCount];
extern TrackPath track; // the current map's track
extern int currentMap;  // index into mapCatalogue

// Called by selectMap when the map really changes, before the new track is
// built; the world renderer sets it to release its baked models. May be null.
extern void (*trackChangedHook)();

// ---------------------------------------------------------------------------
// Functions
// ---------------------------------------------------------------------------

// Makes a map current and builds its track; nothing happens when it already
// is current and built. An index outside 0..3 is clamped.
void selectMap(int mapIndex);

// Fills the empty track from the current map's catalogue entry.
void buildTrack();

// True when the track has samples.
bool trackBuilt();

// Number of samples of the current track.
int trackSampleCount();

// Position and direction at a distance along the track (wrapped into one
// lap), moved sideways along the track's normal.
TrackPoint pointAtDistance(float distance, float sideways);

// Index of the sample nearest to position among hint-window .. hint+window
// (wrapped); the first of equal minima wins; a negative window returns hint.
int nearestTrackPoint(Vector3 position, int hint, int window);

// Centre of the track's bounding rectangle (x, z in a Vector2).
Vector2 trackCentre();
