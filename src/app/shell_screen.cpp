// The game shell's drawing side: the fonts, logo and banners loaded once
// the window is open, and one frame of the current screen (the screen
// switch, the character-queue rule and the frame-rate counter). The game's
// loop and the screen check draw through the same calls.
#include "app/app.h"
#include "base/input.h"
#include "base/profile.h"
#include "net/session.h"
#include "net/text_choice.h"
#include "race/race_view.h"
#include "ui/ui.h"
#include "world/world.h"

void loadGraphics() {
    loadUiFonts();
    Image logo = LoadImageFromMemory(".png", logoPng, logoPngSize);
    if (logo.data) {
        logoTexture = LoadTextureFromImage(logo);
        SetTextureFilter(logoTexture, TEXTURE_FILTER_BILINEAR);
        UnloadImage(logo);
    }
    loadBanners();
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
    case KeyboardStats: keyboardScreen(); break;
    default: break;
    }
}

void drawScreen(float dt) {
    clearWindow(BLACK);
    if (!screenReadsText(currentScreen)) drainTypedChars();
    runScreen(currentScreen, dt);
    if (settings.showFps) DrawFPS(GetScreenWidth() - 90, GetScreenHeight() - 26);
}
