// The top-level screens: the vocabulary in which a screen names the screen
// of the next frame. Which screen runs is the shell's to keep.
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
    ReplayViewer = 12,
    ReplayList = 13,
    ChallengePreview = 14,
};

constexpr int noScreenRequest = -1; // no screen asked for
