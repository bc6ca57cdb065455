// World: the mesh builder and its fixed variation (hash01, shadeColor), the
// three models baked per map, the scenery and structures beside the track,
// the cars, the banners, and the drawing of a whole world frame with the
// scene of moving things that the race hands it.
#pragma once

#include <vector>

#include "raylib.h"
#include "raymath.h"

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

// Which side of a triangle can ever be seen. The faces of a closed solid
// are seen only from outside, so a renderer may skip their other side; a
// lone panel or an open cone is seen from both.
enum Sidedness : unsigned char {
    TwoSided = 0,   // both sides can be seen
    OutwardCcw = 1, // part of a closed solid; counter-clockwise seen from outside
    OutwardCw = 2,  // part of a closed solid; clockwise seen from outside
};

// A large opaque box as baked: whatever lies wholly behind it, as seen
// from the eye, is hidden.
struct Occluder {
    Vector3 corners[8];
};

// A growing list of coloured triangles on the CPU.
struct MeshBuilder {
    std::vector<float> positions;        // x, y, z per vertex, three vertices per triangle
    std::vector<unsigned char> colors;   // r, g, b, a per vertex
    std::vector<Sidedness> sides;        // per triangle
    std::vector<unsigned char> joined;   // per triangle: 1 when of the same closed solid as the one before
    Sidedness adding = TwoSided;         // given to each triangle as it is added
    bool solidBegins = false;            // the next triangle is the first of a closed solid
    Matrix transform = MatrixIdentity(); // applied to every vertex as it is added
    std::vector<Matrix> stack;           // saved transforms
    std::vector<Occluder> occluders;     // the large opaque boxes added, as they lie in the world
};

// A run of consecutive baked triangles of one sidedness and one opacity,
// and the box around them.
struct MeshChunk {
    int firstVertex = 0;
    int vertexCount = 0;
    BoundingBox box = {};
    Sidedness sides = TwoSided;
    bool opaque = true; // every vertex has alpha 255: drawn without blending, to the same pixels
    // Opaque faces of closed solids all turned the same way (outward, a unit
    // vector): an eye with dot(outward, eye) below nearestPlane is behind
    // every one of them and would see only their inner sides.
    bool oneWay = false;
    Vector3 outward = {};
    float nearestPlane = 0;
};

// The six planes of a view volume as (a, b, c, d): a point p is inside a
// plane when a p.x + b p.y + c p.z + d >= 0 (the normals need not be unit).
struct Frustum {
    Vector4 planes[6]; // left, right, bottom, top, near, far
};

// One occluder as the eye sees it: its outline on the screen (the convex
// hull of its corners, counter-clockwise, in pixels) and how far from the
// eye its farthest corner lies (clip w).
struct ScreenOccluder {
    Vector2 outline[8];
    float edgeLength[8]; // from each corner to the next
    int count = 0;
    float farthest = 0;
    float area = 0;
};

// The occluders that hide the most in one view, the largest first.
constexpr int maxScreenOccluders = 12;
struct OcclusionView {
    Matrix viewProjection = {};
    float width = 0, height = 0;
    ScreenOccluder occluders[maxScreenOccluders];
    int count = 0;
};

// A baked builder on the renderer: its distinct vertices as a model, and
// the index of each corner in baked order (indexCorners), which a chunk's
// firstVertex and vertexCount count.
struct BakedModel {
    Model model = {};
    unsigned int indexBuffer = 0;
};

// The static geometry of the current map, baked once per map, each model
// cut into chunks so that a frame draws only what its camera can see.
struct WorldModels {
    BakedModel groundModel;      // ground checker, verges, road, markings, shadows
    BakedModel sceneryModel;     // everything standing on the ground
    BakedModel translucentModel; // sun glow and barrier glass, drawn last
    std::vector<MeshChunk> groundChunks;
    std::vector<MeshChunk> sceneryChunks;
    std::vector<MeshChunk> translucentChunks;
    std::vector<Occluder> occluders;         // the scenery's large opaque boxes
    std::vector<BoundingBox> standLifeBoxes; // grandstandLifeBox of each stand, for the view test
    Shader flatShader = {};                  // vertex colours only, for the three models
    int flatMvp = -1;                        // its matrix uniform
    bool built = false;                      // the three models are loaded for the current map
};

// A text banner of the world: a texture drawn once the window is open.
struct BannerSpec {
    const char* text; // banner text
    int width;        // texture size in pixels
    int height;
    Color background; // fill colour
    Color textColor;  // text colour
    float fontSize;   // text size in pixels
};

// Where a grandstand stands: its frame and its length along the track.
struct GrandstandFrame {
    Vector3 position; // origin of the local frame, on the ground beside the track
    float yaw;        // degrees; local +x runs along the track, +z towards it
    float length;     // length of the stand along the track
};

// One track-side banner board.
struct BannerBoard {
    int sample;     // track sample it stands at
    float side;     // +1 outside the loop (even boards), -1 inside (odd boards)
    Vector3 centre; // centre of the board face, 2.6 above the ground
    Vector3 facing; // unit direction the board faces, towards the track
};

// What occupies a grandstand seat.
enum SeatKind { EmptySeat = 0, SeatedFan = 1, CheeringFan = 2 };

// State of the five start lights.
struct StartLights {
    int red;    // how many lights are red (0..5), from the left
    bool green; // all five green
};

// A car as the world draws it in one frame.
struct CarPose {
    Vector3 position = {0, 0, 0}; // world position
    float heading = 0;            // yaw in radians
    float steer = 0;              // steering -1..1: the front wheels' turn and the lean
    float wheelAngle = 0;         // wheel rotation, radians
    float speed = 0;              // forward speed, units per second: the lean
    bool slowing = false;         // the brake lights are lit
    Color color = {0, 0, 0, 0};   // body colour
};

constexpr int maxSceneCars = 9; // the cars of a full room

// A car's footprint on the road, as drawn: 2.24 wide from mirror to mirror,
// a body 1.9 wide, 4.5 long from the front lip to the tail pipes.
constexpr float carHalfWidth = 1.12f;
constexpr float carBodyHalfWidth = 0.95f;
constexpr float carHalfLength = 2.25f;

// What moves in the world in one frame, as the race fills it in: the world
// only draws it.
struct WorldScene {
    CarPose cars[maxSceneCars];      // the cars on the track, drawn in this order
    int carCount = 0;                // how many of them there are
    bool ghostShown = false;         // the see-through ghost car is drawn
    CarPose ghost;                   // where it stands
    StartLights lights = {0, false}; // the start gantry's lights
    bool excited = false;            // the fans cheer harder (the start and the finish)
};

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------

constexpr int bannerCount = 6;
constexpr int grandstandCount = 4;
constexpr int grandstandTiers = 6;
constexpr int maxBannerBoards = 8;
constexpr int snowflakeCount = 260;
// Every camera of the world (race, pause, results and menu backdrop) keeps
// its eye above the ground and below highestCamera: the baked shapes use it
// to tell which open ends nobody can look into.
constexpr float lowestCamera = 0.0f;
constexpr float highestCamera = 20.0f;

extern const Color shirtColors[7];
extern const Color teamColors[4];
extern const Color buildingColors[5];
extern const BannerSpec bannerSpecs[bannerCount]; // the gantry's, the pit's and the boards' texts

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern WorldModels worldModels;
extern RenderTexture2D banners[bannerCount]; // text banners of the 3D world

// ---------------------------------------------------------------------------
// Functions: fixed variation and the mesh builder (mesh.cpp)
// ---------------------------------------------------------------------------

// Deterministic value in [0, 1), computed step by step in single precision.
float hash01(float n);

// sin(x) rounded once to single precision, the same bits on every system
// and C library; for |x| below 1e8.
float sinSingle(float x);

// r, g and b multiplied by f, truncated and clamped to 255; alpha unchanged.
Color shadeColor(Color color, float f);

int vertexCount(const MeshBuilder& builder);
Vector3 builderVertex(const MeshBuilder& builder, int index);
Color builderColor(const MeshBuilder& builder, int index);

// A builder's corners as distinct vertices and, in baked order, the index
// of each corner's vertex: corners equal bit for bit in position and colour
// (a box face's shared corners, a strip's next quad) share one vertex, which
// the renderer then transforms once.
struct IndexedCorners {
    std::vector<float> positions;      // x, y, z per vertex
    std::vector<unsigned char> colors; // r, g, b, a per vertex
    std::vector<unsigned int> indices; // one per corner of the builder
};
IndexedCorners indexCorners(const MeshBuilder& builder);

void addTriangle(MeshBuilder& builder, Vector3 a, Vector3 b, Vector3 c, Color color);
// Two triangles (a, b, c) and (a, c, d).
void addQuad(MeshBuilder& builder, Vector3 a, Vector3 b, Vector3 c, Vector3 d, Color color);
// Axis-aligned (in the current frame) box, each face shaded by its direction;
// a closed solid unless a side is zero. With frontFrom, its +z face only
// from that height up: the part below lies against another box's back and
// is never seen (the two boxes close each other).
void addBox(MeshBuilder& builder, Vector3 centre, Vector3 size, Color color, float frontFrom = -INFINITY);
// One face of such a box (in the order of boxFaceShade), shaded as there. A
// run of the same face of many boxes faces one way, and the renderer can be
// spared the whole run when the eye is behind every face in it; the box it
// belongs to must be closed by its other faces, added the same way.
void addBoxFace(MeshBuilder& builder, Vector3 centre, Vector3 size, Color color, int face);
// Side of a truncated cone standing on the circle around baseCentre; no caps.
// Its segments are clockwise seen from outside; it counts as a closed solid
// when no camera can look in at an end (see lowestCamera).
void addFrustum(MeshBuilder& builder, Vector3 baseCentre, float height, float bottomRadius, float topRadius,
                int segments, Color color);
// Latitude/longitude sphere, each cell shaded towards a fixed light; a
// closed solid, its cells clockwise seen from outside.
void addSphere(MeshBuilder& builder, Vector3 centre, float radius, int rings, int slices, Color color);
// Saves the transform; the new one rotates about y by yaw, then moves to position.
void pushTransform(MeshBuilder& builder, Vector3 position, float yawDegrees);
void popTransform(MeshBuilder& builder);

// Face shading of a box: top, bottom, +x, -x, +z, -z.
extern const float boxFaceShade[6];
// The four corners of one face of a box (faces in the order of boxFaceShade),
// counter-clockwise seen from outside.
void boxFaceCorners(Vector3 centre, Vector3 size, int face, Vector3 corners[4]);
// The faces of an axis-aligned box the eye sees from outside, bit k for
// face k in the order of boxFaceShade; all six when the eye is inside it.
// With a margin a face the eye is within that distance of edge-on counts
// as seen too (for an eye carried into the box's frame with rounding).
int boxFacesSeen(Vector3 centre, Vector3 size, Vector3 eye, float margin = 0);
// False only when the eye is clearly behind the plane of the triangle a, b,
// c (counter-clockwise seen from its front): nearly edge-on counts as seen.
bool triangleFacesEye(Vector3 a, Vector3 b, Vector3 c, Vector3 eye);

// ---------------------------------------------------------------------------
// Functions: baking the world of the current map (world.cpp, scenery.cpp)
// ---------------------------------------------------------------------------

// Ground checker, verges, road, markings, start line and scenery shadows.
void bakeGround(MeshBuilder& ground);
// Fills the three builders for the current map, building the track if empty.
void bakeWorld(MeshBuilder& ground, MeshBuilder& scenery, MeshBuilder& translucent);

// The static scenery and structures, in drawing order.
void bakeScenery(MeshBuilder& scenery, MeshBuilder& translucent);
void bakeSun(MeshBuilder& scenery);
void bakeClouds(MeshBuilder& scenery);
void bakeFarRing(MeshBuilder& scenery);
void bakeHills(MeshBuilder& scenery);
void bakeBarriers(MeshBuilder& scenery);
void bakeGrandstands(MeshBuilder& scenery);
void bakePitBuilding(MeshBuilder& scenery);
void bakeStartGantry(MeshBuilder& scenery);
void bakeBannerBoards(MeshBuilder& scenery);
void bakeScenerySpots(MeshBuilder& scenery);
void bakeTranslucent(MeshBuilder& translucent);

// yaw(a): the frame at a sample whose local +x runs along the track, degrees.
float sampleYaw(int sample);

int cloudCount(int map);
GrandstandFrame grandstandFrame(int g);
// The box in the world round everything a grandstand animates: its fans at
// the top of their jump, the flags they wave and the flag on its roof.
BoundingBox grandstandLifeBox(int g);
// Seats along one tier of a stand of the given length.
int seatCount(float length);
float seatX(float length, int seat);
// Height and depth of a tier's bench line.
float tierHeight(int tier);
float tierDepth(int tier);
// Seat number used for its variation: 1000 g + 100 tier + seat.
int seatNumber(int g, int tier, int seat);
SeatKind seatKind(int seatNumber);

int bannerBoardCount();
BannerBoard bannerBoard(int b);

// ---------------------------------------------------------------------------
// Functions: culling (frustum.cpp)
// ---------------------------------------------------------------------------

// Triangles per chunk of the baked models: small enough that the ground
// and the glass far out of view are left out, and that the occluders
// hide much of the scenery.
constexpr int chunkTriangles = 64;

// The view volume of a view-projection matrix (view first, as raylib's
// MatrixMultiply(view, projection) composes them).
Frustum frustumFromMatrix(Matrix viewProjection);
// False only when the box lies wholly behind one of the planes; a box that
// straddles a plane, or none, counts as inside.
bool boxInFrustum(const Frustum& frustum, BoundingBox box);
// The builder's triangles in runs of at most trianglesPerChunk, in baked
// order; a run also ends where the sidedness or the opacity changes, and
// never inside a closed solid (one larger than a run gets a run of its own).
std::vector<MeshChunk> splitIntoChunks(const MeshBuilder& builder, int trianglesPerChunk);
// The chunks inside the frustum, neighbours of the same sidedness and
// opacity joined into one range, in baked order; returns how many vertices
// they hold.
// A chunk of closed solids whose box, grown by eyeMargin, holds the eye
// comes as two-sided: the eye may be inside one of its solids. A one-way
// chunk the eye is behind is left out: drawn without inner sides, as the
// world's opaque solids are, it would leave no triangle.
// With an occlusion view, chunks wholly hidden behind one occluder are left
// out too.
int visibleRanges(const std::vector<MeshChunk>& chunks, const Frustum& frustum, Vector3 eye,
                  std::vector<MeshChunk>& ranges, const OcclusionView* occlusion = nullptr);
// Whether the box is a large opaque one worth testing other things against.
bool occludes(Vector3 size, Color color);
// The occluders in front of the eye and in the view, largest outline first.
void prepareOcclusion(OcclusionView& occlusion, const std::vector<Occluder>& occluders, Matrix viewProjection,
                      float width, float height);
// True only when every pixel the box could cover lies inside one
// occluder's outline and the whole box lies farther than that occluder,
// with margins the depth buffer and the rasterizer cannot cross: what the
// box holds would then be painted over or fail the depth test everywhere.
bool hiddenByOccluders(const OcclusionView& occlusion, BoundingBox box);

// More than the distance from the eye to the corners of the near plane.
constexpr float eyeMargin = 0.25f;
// Whether the eye is inside the box grown by eyeMargin: then the near plane
// may cut into what the box holds and show its inner sides.
bool eyeNearBox(BoundingBox box, Vector3 eye);

// How many rows from the top of a width x height screen the sky must fill
// when the opaque ground rectangle `square` (x and z at height 0) is then
// painted over it without depth: below them every pixel is the ground's,
// with a margin of two rows for the edge's pixels. The whole height when the
// rectangle, cut by the near and far planes, does not cover the screen from
// those rows down across its whole width.
int skyRows(Matrix viewProjection, float width, float height, Rectangle square);

// The ground's checker: squares of checkerTileSize, checkerTiles of them a
// side, centred on the track's centre; its extent on the ground (x and z).
constexpr int checkerTiles = 24;
constexpr float checkerTileSize = 45.0f;
Rectangle checkerSquare();

// ---------------------------------------------------------------------------
// Functions: animated structures, cars and snow (scenery.cpp, cars.cpp,
// world.cpp)
// ---------------------------------------------------------------------------

// How high a cheering fan jumps at clock c (v is the seat's hash).
float cheerLift(float v, float clock, bool excited);
// Depth (local z) of the flag edge j (0..6) at clock c.
float flagEdgeDepth(int edge, float clock);
// Position of snowflake j around the camera at clock c.
Vector3 snowflakePosition(int j, Vector3 camera, float clock);

// True when the eye is outside a car's bounding sphere (3.2 round its
// position) by more than eyeMargin.
bool carFarFromEye(Vector3 carPosition, Vector3 eye);
// False when no part of a car at this position can lie in the view.
bool carInView(const Frustum& view, Vector3 carPosition);

// Lean of a car about its long axis, degrees.
float carLean(float speed, float steer);
// Trim colour of a car: near-white, or yellow on a very dark body.
Color carAccent(Color body);

// ---------------------------------------------------------------------------
// Functions: drawing (the *_draw.cpp files, game only)
// ---------------------------------------------------------------------------

// Sets the hook through which the track reaches this module.
void initWorld();

// Makes the banner textures from bannerSpecs for a display scale (the UI
// fonts must be loaded), releasing those made before.
void loadBanners(float scale = 1);

BakedModel toModel(const MeshBuilder& builder);
void ensureWorldModels();
void releaseWorldModels();
// The layers of a world frame, in the order they are drawn.
enum WorldLayer {
    SkyLayer = 1,      // the sky's gradient above the ground
    GroundLayer = 2,   // the ground's baked layers and the cars' shadows
    StandingLayer = 4, // scenery, stands, cars, snow, glass and the ghost car
    AllWorldLayers = 7,
};
// Clears the window for a frame, as ClearBackground does, the stencil with
// the depth.
void clearWindow(Color color);
// The given layers of the world with the scene's cars, lights and fans as
// seen from the camera; drawWorld draws them all.
void drawWorldLayers(Camera3D camera, const WorldScene& scene, int layers);
void drawWorld(Camera3D camera, const WorldScene& scene);

// Immediate-mode helpers, drawn through the library's batch.
void drawBox(Vector3 centre, Vector3 size, Color color, bool unlit = false);
// The library's DrawSphereEx, vertex for vertex, with only the triangles
// that face the eye.
void drawSphereFacing(Vector3 centre, float radius, int rings, int slices, Color color, Vector3 eye);
// The eye in the frame the next immediate-mode part is drawn in (the
// library's transform stack).
Vector3 eyeInDrawFrame(Vector3 eye);
// Only the faces the eye (given in the box's frame) sees of a closed box.
void drawBoxFacing(Vector3 centre, Vector3 size, Color color, Vector3 eye, bool unlit = false);
// Only the faces in the mask (bit k for face k).
void drawBoxFaces(Vector3 centre, Vector3 size, Color color, int faces, bool unlit = false);
// The library's DrawCylinderEx, vertex for vertex, with only the triangles
// that face the eye (given in the frame the cylinder is drawn in).
void drawCylinderFacing(Vector3 start, Vector3 end, float startRadius, float endRadius, int sides,
                        Color color, Vector3 eye);
void drawQuad(Vector3 a, Vector3 b, Vector3 c, Vector3 d, Color color); // inside an open quads block
void drawPanel(Texture2D texture, Vector3 centre, Vector3 facing, float width, float height);
// Around untextured immediate-mode parts: they are drawn with the models'
// vertex-colour shader, and without blending when every colour is opaque.
void beginPlainParts(bool opaque);
void endPlainParts();

// The fans and flags of the stands in view and not hidden by the
// occluders, the start lights and banners; the fans of a stand the eye is
// outside of without the inner sides of their boxes.
void drawStructureAnimations(const Frustum& view, Vector3 eye, const OcclusionView& occlusion,
                             const WorldScene& scene);
// The scene's cars; those far from the eye without the inner sides of their parts.
void drawCars(const Frustum& view, Vector3 eye, const WorldScene& scene);
void drawCar(const CarPose& car);
// The ghost of the record; drawn last, see-through.
void drawGhostCar(const CarPose& ghost);
