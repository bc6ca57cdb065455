// Entry point: start-up, the frame loop and the exit sequence.
#include <cstdlib>
#include <ctime>

#include "app/app.h"
#include "app/input.h"
#include "app/profile.h"
#include "app/sound.h"
#include "net/session.h"
#include "race/race_view.h"
#include "texts/text_choice.h"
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

    loadUiFonts();

    Image logo = LoadImageFromMemory(".png", logoPng, logoPngSize);
    if (logo.data) {
        logoTexture = LoadTextureFromImage(logo);
        SetTextureFilter(logoTexture, TEXTURE_FILTER_BILINEAR);
        UnloadImage(logo);
    }

    InitAudioDevice();
    audioReady = IsAudioDeviceReady();
    createSoundBank();

    for (int i = 0; i < bannerCount; i++) {
        const BannerSpec& b = bannerSpecs[i];
        banners[i] = makeBanner(b.text, b.width, b.height, b.background, b.textColor, b.fontSize);
    }

    unsigned int now = (unsigned int)std::time(nullptr);
    SetRandomSeed(now);
    std::srand(now);

    initWorld();
    selectMap(profile.config.map);
    currentScreen = profile.name.empty() ? NameEntry : MainMenu;
}

void runScreen(int screen, float dt) {
    switch (screen) {
    case NameEntry: nameEntryScreen(); break;
    case MainMenu: mainMenuScreen(); break;
    case RaceSetup: setupScreen(); break;
    case RaceScreen: raceScreen(dt); break;
    case Records: recordsScreen(); break;
    case Settings: settingsScreen(); break;
    case HowToPlay: howToPlayScreen(); break;
    case LanMenu: lanMenuScreen(); break;
    case Connect: connectScreen(); break;
    case RoomLobby: roomLobbyScreen(); break;
    case TextChoiceDialog: textChoiceScreen(); break;
    default: break;
    }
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
        ClearBackground(BLACK);
        if (!screenReadsText(currentScreen)) drainTypedChars();
        runScreen(currentScreen, dt);
        if (settings.showFps) DrawFPS(GetScreenWidth() - 90, GetScreenHeight() - 26);
        EndDrawing();
    }
    shutDown();
    return 0;
}
