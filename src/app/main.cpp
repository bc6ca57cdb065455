// Entry point: start-up, the frame loop and the exit sequence.
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/app.h"
#include "base/clock.h"
#include "base/input.h"
#include "base/profile.h"
#include "base/sound.h"
#include "base/system.h"
#include "net/discovery.h"
#include "net/portmap.h"
#include "net/session.h"
#include "race/ghost.h"
#include "race/keystats.h"
#include "texts/own_texts.h"
#include "ui/ui.h"
#include "world/track.h"
#include "world/world.h"

// False when the game cannot run here; the player has been told why.
static bool startUp() {
    keepFreedHeapMemory();
    // Opened hidden, so that it is shown only once placed for the display scale.
    WindowStartVerdict verdict = judgeWindowStart(
        openGameWindow(windowWidth, windowHeight, "Rydval", windowFlags | FLAG_WINDOW_HIDDEN));
    if (verdict.kind != WindowUsable) {
        TraceLog(LOG_ERROR, "%s", verdict.logLine.c_str());
        showStartupError(verdict.title, verdict.message);
        return false;
    }
    fitWindowToDisplay();
    SetExitKey(0);
    SetTargetFPS(144);

    Image icon = makeWindowIcon();
    SetWindowIcon(icon);
    UnloadImage(icon);

    // The wide Windows API underneath: the folder may have any name.
    std::string folder = executableFolder();
    if (!folder.empty() && changeDirectory(folder.c_str()))
        TraceLog(LOG_INFO, "SYSTEM: Working Directory: %s", folder.c_str());
    loadSettings();
    loadProfile();
    loadGhosts();
    loadExtras();
    loadKeyStats();
    loadOwnTextChoice();
    readOwnTexts();
    if (settings.fullscreen) toggleGameFullscreen();

    loadGraphics();

    InitAudioDevice();
    audioReady = IsAudioDeviceReady();
    createSoundBank();

    unsigned int now = (unsigned int)std::time(nullptr);
    SetRandomSeed(now);
    std::srand(now);

    initWorld();
    selectMap(profile.config.map);
    shell.currentScreen = profile.name.empty() ? NameEntry : MainMenu;
    return true;
}

static void shutDown() {
    leaveRoom();
    // The router forgets the room's port too; a router that does not answer
    // holds the exit up for two seconds at most.
    stopPortMapping(portMapStopMilliseconds);
    shutdownRoomDiscovery();
    shutdownNetwork();
    saveSettings();
    saveExtras();
    saveProfile();
    if (audioReady) CloseAudioDevice();
    if (shell.logoTexture.id != 0) {
        UnloadTexture(shell.logoTexture);
        shell.logoTexture = {};
    }
    CloseWindow();
}

int main() {
    if (!startUp()) return 1;
    while (!WindowShouldClose() && !shell.quitRequested) {
        // The frame's real time, a stall's excess over a second cut; the race
        // steps through it (frameSteps), so every clock keeps real time.
        float dt = frameSteps(GetFrameTime()).time;
        appClock += dt;
        lanUpdate(dt);
        followSessionScreen();
        followRoomPortMapping();
        roomDiscoveryFrame(shell.currentScreen == Connect);
        if (keyPressed(KEY_F11)) {
            settings.fullscreen = !settings.fullscreen;
            toggleGameFullscreen();
            saveSettings();
        }
        followDisplayScale();
        BeginDrawing();
        drawScreen(dt);
        EndDrawing();
    }
    shutDown();
    return 0;
}
