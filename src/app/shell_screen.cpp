// The game shell's drawing side: the fonts, logo and banners loaded once
// the window is open, and one frame of the current screen (the screen
// switch, the character-queue rule and the frame-rate counter). The game's
// loop and the screen check draw through the same calls.
#include "app/app.h"
#include "base/input.h"
#include "base/profile.h"
#include "net/session.h"
#include "net/text_choice.h"
#include "race/challenge_view.h"
#include "race/race_view.h"
#include "race/replay_view.h"
#include "race/result_card.h"
#include "ui/ui.h"
#include "world/world.h"

void loadGraphics() {
    float scale = displayScale();
    loadUiFonts(scale);
    Image logo = LoadImageFromMemory(".png", logoPng, logoPngSize);
    if (logo.data) {
        shell.logoTexture = LoadTextureFromImage(logo);
        SetTextureFilter(shell.logoTexture, TEXTURE_FILTER_BILINEAR);
        UnloadImage(logo);
    }
    loadBanners(scale);
    shell.graphicsScale = scale;
    resultCardPainter = paintResultCardPng;
}

void followDisplayScale() {
    float scale = displayScale();
    if (!graphicsScaleChanged(shell.graphicsScale, scale)) return;
    TraceLog(LOG_INFO, "DISPLAY: scale %.2f, was %.2f: fonts and banners made again", scale,
             shell.graphicsScale);
    loadUiFonts(scale);
    loadBanners(scale);
    setWindowMinimum(scale);
    shell.graphicsScale = scale;
}

int runScreen(int screen, float dt) {
    switch (screen) {
    case NameEntry: return nameEntryScreen();
    case MainMenu: return mainMenuScreen();
    case RaceSetup: return setupScreen();
    case RaceScreen: return raceScreen(dt);
    case Records: return recordsScreen();
    case Settings: return settingsScreen();
    case HowToPlay: return howToPlayScreen();
    case LanMenu: return lanMenuScreen();
    case Connect: return connectScreen();
    case RoomLobby: return roomLobbyScreen();
    case TextChoiceDialog: return textChoiceScreen();
    case KeyboardStats: return keyboardScreen();
    case ReplayViewer: return replayViewerScreen(dt);
    case ReplayList: return replayListScreen();
    case ChallengePreview: return challengeScreen();
    default: return screen;
    }
}

void drawScreen(float dt) {
    clearWindow(BLACK);
    if (!screenReadsText(shell.currentScreen)) drainTypedChars();
    switchScreen(runScreen(shell.currentScreen, dt));
    takeDroppedFiles(); // a drop the screen did not take is not kept for a later one
    followSessionScreen();
    if (settings.showFps) DrawFPS(GetScreenWidth() - 90, GetScreenHeight() - 26);
}
