// The top-level screens and the screen of the next frame.
#pragma once

enum Screen {
    NameEntry = 0,
    MainMenu = 1,
    RaceSetup = 2,
    RaceScreen = 3,
    Records = 4,
    Settings = 5,
    HowToPlay = 6,
    LanMenu = 7,
    Connect = 8,
    RoomLobby = 9,
    TextChoiceDialog = 10,
    KeyboardStats = 11,
};

extern int currentScreen;        // screen of the next frame
extern int settingsReturnScreen; // MainMenu, or RaceScreen from the pause menu
