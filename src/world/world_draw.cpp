// World drawing: uploading the baked builders as models and one frame of the
// world: sky, ground, car shadows, scenery, animated structures, cars, snow,
// glass and the ghost car.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/clock.h"
#include "ui/ui.h"
#include "world/track.h"
#include "world/world.h"

#include "rlgl.h" // after raylib.h, which it must not redefine

void initWorld() {
    trackChangedHook = releaseWorldModels;
}

void loadBanners(float scale) {
    for (int i = 0; i < bannerCount; i++) {
        const BannerSpec& b = bannerSpecs[i];
        if (banners[i].id != 0) UnloadRenderTexture(banners[i]);
        banners[i] = makeBanner(b.text, b.width, b.height, b.background, b.textColor, b.fontSize, scale);
    }
}

BakedModel toModel(const MeshBuilder& builder) {
    IndexedCorners corners = indexCorners(builder);
    Mesh mesh = {};
    mesh.vertexCount = (int)(corners.positions.size() / 3);
    mesh.triangleCount = (int)(corners.indices.size() / 3);
    mesh.vertices = static_cast<float*>(MemAlloc((unsigned int)(corners.positions.size() * sizeof(float))));
    mesh.colors = static_cast<unsigned char*>(MemAlloc((unsigned int)corners.colors.size()));
    std::memcpy(mesh.vertices, corners.positions.data(), corners.positions.size() * sizeof(float));
    std::memcpy(mesh.colors, corners.colors.data(), corners.colors.size());
    UploadMesh(&mesh, false);
    BakedModel baked;
    baked.model = LoadModelFromMesh(mesh);
    // Bound while the mesh's vertex array is: the array keeps it.
    rlEnableVertexArray(mesh.vaoId);
    baked.indexBuffer = rlLoadVertexBufferElement(
        corners.indices.data(), (int)(corners.indices.size() * sizeof(unsigned int)), false);
    rlDisableVertexArray();
    return baked;
}

// The baked models have vertex colours and no texture: this shader gives
// the colour the library's default one would (white texel, white tint)
// without sampling the texture for every pixel, which a software renderer
// pays for dearly.
static const char* const flatVertexShader = R"(#version 330
in vec3 vertexPosition;
in vec4 vertexColor;
out vec4 fragColor;
uniform mat4 mvp;
void main() {
    fragColor = vertexColor;
    gl_Position = mvp * vec4(vertexPosition, 1.0);
}
)";
static const char* const flatFragmentShader = R"(#version 330
in vec4 fragColor;
out vec4 finalColor;
void main() {
    finalColor = fragColor;
}
)";

void ensureWorldModels() {
    if (worldModels.built) return;
    worldModels.built = true;
    MeshBuilder ground;
    MeshBuilder scenery;
    MeshBuilder translucent;
    bakeWorld(ground, scenery, translucent);
    worldModels.groundModel = toModel(ground);
    worldModels.sceneryModel = toModel(scenery);
    worldModels.translucentModel = toModel(translucent);
    worldModels.flatShader = LoadShaderFromMemory(flatVertexShader, flatFragmentShader);
    worldModels.flatMvp = GetShaderLocation(worldModels.flatShader, "mvp");
    worldModels.groundChunks = splitIntoChunks(ground, chunkTriangles);
    worldModels.sceneryChunks = splitIntoChunks(scenery, chunkTriangles);
    worldModels.translucentChunks = splitIntoChunks(translucent, chunkTriangles);
    worldModels.occluders = std::move(scenery.occluders);
    for (int g = 0; g < grandstandCount; g++) worldModels.standLifeBoxes.push_back(grandstandLifeBox(g));
}

// Draws the chunks of a baked model that lie in the view, in baked order,
// as DrawModel would draw the whole model at the origin in white. With
// cullSolids the inner side of closed solids the eye is outside of is
// skipped: from outside a solid its own near side covers its far side.
// With an occlusion view the chunks wholly hidden by an occluder are too.
// The library draws vertex arrays by index only with 16-bit indices; the
// baked models have more vertices than that, so their 32-bit indices are
// drawn by the GL function itself, looked up once.
#if defined(_WIN32)
#define GL_CALLING_CONVENTION __stdcall
#else
#define GL_CALLING_CONVENTION
#endif
typedef void(GL_CALLING_CONVENTION* DrawElementsFunction)(unsigned int mode, int count, unsigned int type,
                                                          const void* indices);
static const unsigned int glUnsignedInt = 0x1405; // GL_UNSIGNED_INT

static void drawIndexedTriangles(int firstIndex, int indexCount) {
    static DrawElementsFunction drawElements =
        reinterpret_cast<DrawElementsFunction>(rlGetProcAddress("glDrawElements"));
    // With an index buffer bound the last argument is a byte offset into it.
    drawElements(RL_TRIANGLES, indexCount, glUnsignedInt,
                 reinterpret_cast<const void*>((uintptr_t)firstIndex * sizeof(unsigned int)));
}

// The library clears colour and depth only. The window's depth buffer
// carries a stencil the game never uses, so a software renderer clears the
// depth word by word around the stencil bits, which took about half of an
// empty frame's time on a 2-core machine; cleared together, the two are one
// plain fill. The picture is the same.
typedef void(GL_CALLING_CONVENTION* ClearFunction)(unsigned int mask);

void clearWindow(Color color) {
    static ClearFunction clear = reinterpret_cast<ClearFunction>(rlGetProcAddress("glClear"));
    const unsigned int colourDepthStencil = 0x4000 | 0x0100 | 0x0400; // GL_*_BUFFER_BIT
    rlClearColor(color.r, color.g, color.b, color.a);
    clear(colourDepthStencil);
}

static void drawVisibleChunks(const BakedModel& baked, const std::vector<MeshChunk>& chunks,
                              const Frustum& frustum, Vector3 eye, bool cullSolids,
                              const OcclusionView* occlusion = nullptr) {
    static std::vector<MeshChunk> ranges; // kept between frames: no allocation once grown
    const Model& model = baked.model;
    if (model.meshCount < 1 || visibleRanges(chunks, frustum, eye, ranges, occlusion) == 0) return;
    rlEnableShader(worldModels.flatShader.id);
    Matrix mvp = MatrixMultiply(rlGetMatrixModelview(), rlGetMatrixProjection());
    rlSetUniformMatrix(worldModels.flatMvp, mvp);
    rlEnableVertexArray(model.meshes[0].vaoId);
    for (const MeshChunk& range : ranges) {
        // NOTE: blending an opaque colour changes no pixel, yet a software
        // renderer does less for a triangle drawn without it (it may skip
        // what a whole tile covered by it hides).
        if (range.opaque)
            rlDisableColorBlend();
        else
            rlEnableColorBlend();
        if (cullSolids && range.sides != TwoSided) {
            rlEnableBackfaceCulling();
            // The solid's inner side is its back side when its faces wind
            // counter-clockwise seen from outside, its front side otherwise.
            rlSetCullFace(range.sides == OutwardCcw ? RL_CULL_FACE_BACK : RL_CULL_FACE_FRONT);
        } else {
            rlDisableBackfaceCulling();
        }
        drawIndexedTriangles(range.firstVertex, range.vertexCount);
    }
    rlEnableColorBlend();
    rlDisableBackfaceCulling();
    rlSetCullFace(RL_CULL_FACE_BACK);
    rlDisableVertexArray();
    rlDisableShader();
}

// The library's own shader samples its white texture for every pixel of an
// untextured shape; the vertex-colour shader gives the same colour without
// it. Blending a colour of alpha 255 changes no pixel either, and a software
// renderer does less without it.
void beginPlainParts(bool opaque) {
    rlDrawRenderBatchActive(); // what the batch holds keeps its own state
    BeginShaderMode(worldModels.flatShader);
    if (opaque) rlDisableColorBlend();
}

void endPlainParts() {
    EndShaderMode(); // draws the parts with the state they were given
    rlEnableColorBlend();
}

void releaseWorldModels() {
    if (!worldModels.built) return;
    for (BakedModel* baked :
         {&worldModels.groundModel, &worldModels.sceneryModel, &worldModels.translucentModel}) {
        rlUnloadVertexBuffer(baked->indexBuffer);
        UnloadModel(baked->model);
    }
    UnloadShader(worldModels.flatShader);
    worldModels = WorldModels{};
}

// One flat rectangle on the car's plane, centred on p.
static void drawShadowRect(Vector3 p, Vector3 forward, Vector3 side, float scale, Color color) {
    Vector3 f = Vector3Scale(forward, 2.2f * scale);
    Vector3 s = Vector3Scale(side, 1.08f * scale);
    drawQuad(Vector3Subtract(Vector3Subtract(p, f), s), Vector3Add(Vector3Subtract(p, f), s),
             Vector3Add(Vector3Add(p, f), s), Vector3Subtract(Vector3Add(p, f), s), color);
}

static void drawCarShadows(const WorldScene& scene) {
    rlBegin(RL_QUADS);
    for (int i = 0; i < scene.carCount; i++) {
        const CarPose& r = scene.cars[i];
        Vector3 forward = {-std::sin(r.heading), 0, -std::cos(r.heading)};
        Vector3 side = {std::cos(r.heading), 0, -std::sin(r.heading)};
        drawShadowRect(r.position, forward, side, 1.0f, {0, 0, 0, 90});
        drawShadowRect(r.position, forward, side, 1.14f, {0, 0, 0, 45});
    }
    rlEnd();
}

// NOTE: a flake is one colour on every face, so drawing only the faces the
// eye sees, and no flake outside the view, paints the same pixels: the
// faces turned away lie behind the ones turned towards the eye.
static void drawSnow(const Frustum& view, Vector3 camera) {
    const Vector3 size = {0.12f, 0.12f, 0.12f};
    for (int j = 0; j < snowflakeCount; j++) {
        Vector3 p = snowflakePosition(j, camera, appClock);
        BoundingBox box = {Vector3Subtract(p, Vector3Scale(size, 0.5f)),
                           Vector3Add(p, Vector3Scale(size, 0.5f))};
        if (!boxInFrustum(view, box)) continue;
        drawBoxFaces(p, size, {250, 252, 255, 255}, boxFacesSeen(p, size, camera), true);
    }
}

void drawWorld(Camera3D camera, const WorldScene& scene) {
    drawWorldLayers(camera, scene, AllWorldLayers);
}

void drawWorldLayers(Camera3D camera, const WorldScene& scene, int layers) {
    ensureWorldModels();
    const MapPalette& palette = mapCatalogue[currentMap].palette;
    BeginMode3D(camera);
    rlDrawRenderBatchActive();
    Matrix viewProjection = MatrixMultiply(rlGetMatrixModelview(), rlGetMatrixProjection());
    EndMode3D();
    // The sky's gradient spans the window, but only the rows above the
    // ground's checker are drawn: the checker paints every pixel below them.
    int width = GetScreenWidth(), height = GetScreenHeight();
    int skyHeight = (layers & SkyLayer) ? height : 0;
    // The scissor counts the framebuffer's pixels: the cut is made only where
    // they are the screen's.
    if (skyHeight > 0 && GetRenderWidth() == width && GetRenderHeight() == height)
        skyHeight = skyRows(viewProjection, (float)width, (float)height, checkerSquare());
    if (skyHeight > 0) {
        BeginScissorMode(0, 0, width, skyHeight);
        beginPlainParts(false);
        DrawRectangleGradientV(0, 0, width, height, palette.skyTop, palette.skyBottom);
        endPlainParts();
        EndScissorMode();
    }

    BeginMode3D(camera);
    Frustum view = frustumFromMatrix(viewProjection);
    rlDisableBackfaceCulling();
    // NOTE: what lies wholly behind one of the scenery's large opaque boxes
    // would be painted over by it or fail the depth test, so it is not
    // handed to the renderer at all; the ground too, when the boxes are
    // drawn after it.
    OcclusionView occlusion;
    if (layers & StandingLayer)
        prepareOcclusion(occlusion, worldModels.occluders, viewProjection, (float)GetRenderWidth(),
                         (float)GetRenderHeight());
    // NOTE: the ground's coplanar layers paint over each other in the order
    // they were baked, so it and the car shadows go without depth.
    if (layers & GroundLayer) {
        rlDisableDepthTest();
        drawVisibleChunks(worldModels.groundModel, worldModels.groundChunks, view, camera.position, false,
                          (layers & StandingLayer) ? &occlusion : nullptr);
        beginPlainParts(false);
        drawCarShadows(scene);
        endPlainParts();
        rlEnableDepthTest();
    }
    if (layers & StandingLayer) {
        drawVisibleChunks(worldModels.sceneryModel, worldModels.sceneryChunks, view, camera.position, true,
                          &occlusion);
        drawStructureAnimations(view, camera.position, occlusion, scene);
        beginPlainParts(true); // every part of a car and every snowflake is opaque
        drawCars(view, camera.position, scene);
        if (currentMap == SnowyMountains) drawSnow(view, camera.position);
        endPlainParts();

        drawVisibleChunks(worldModels.translucentModel, worldModels.translucentChunks, view, camera.position,
                          false, &occlusion);
        rlDrawRenderBatchActive();
        if (scene.ghostShown) drawGhostCar(scene.ghost);
    }
    rlEnableBackfaceCulling();
    EndMode3D();
}
