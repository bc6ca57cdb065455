// Entry point: start-up, the frame loop and the exit sequence.
#include <cstdlib>
#include <ctime>

#include "app/app.h"
#include "app/input.h"
#include "app/profile.h"
#include "app/sound.h"
#include "net/session.h"
#include "ui/ui.h"
#include "world/track.h"
#include "world/world.h"

static void startUp() {
    SetConfigFlags(windowFlags);
    InitWindow(1280, 720, "Rydval");
    SetWindowMinSize(1024, 640);
    SetExitKey(0);
    SetTargetFPS(144);

    Image icon = makeWindowIcon();
    SetWindowIcon(icon);
    UnloadImage(icon);

    ChangeDirectory(GetApplicationDirectory());
    loadSettings();
    loadProfile();
    if (settings.fullscreen) ToggleFullscreen();

    loadGraphics();

    InitAudioDevice();
    audioReady = IsAudioDeviceReady();
    createSoundBank();

    unsigned int now = (unsigned int)std::time(nullptr);
    SetRandomSeed(now);
    std::srand(now);

    initWorld();
    selectMap(profile.config.map);
    currentScreen = profile.name.empty() ? NameEntry : MainMenu;
}

static void shutDown() {
    leaveRoom();
    shutdownNetwork();
    saveSettings();
    saveProfile();
    if (audioReady) CloseAudioDevice();
    if (logoTexture.id != 0) {
        UnloadTexture(logoTexture);
        logoTexture = {};
    }
    CloseWindow();
}

int main() {
    startUp();
    while (!WindowShouldClose() && !quitRequested) {
        float dt = cappedFrameTime(GetFrameTime());
        appClock += dt;
        lanUpdate(dt);
        if (keyPressed(KEY_F11)) {
            settings.fullscreen = !settings.fullscreen;
            ToggleFullscreen();
            saveSettings();
        }
        BeginDrawing();
        drawScreen(dt);
        EndDrawing();
    }
    shutDown();
    return 0;
}
