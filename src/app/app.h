// Game shell: the shell's record (which screen runs and what the shell's own
// screens keep), the screen switch, start-up helpers and the screen
// functions called by the frame loop.
#pragma once

#include <string>

#include "base/clock.h"
#include "base/profile.h"
#include "base/screens.h"
#include "raylib.h"

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------

constexpr unsigned int windowFlags = 0x2164; // resizable, MSAA 4x, vsync, always run, high DPI

// The window in logical pixels: a display scaled to 150 % shows 1.5
// physical pixels for each, and every layout counts logical ones.
constexpr int windowWidth = 1280; // size of the window at start
constexpr int windowHeight = 720;
constexpr int windowMinWidth = 1024; // the smallest size every screen fits
constexpr int windowMinHeight = 640;

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

struct ShellState {
    int currentScreen = NameEntry;       // screen of the next frame
    int settingsReturnScreen = MainMenu; // where the settings go back to: the screen they were opened from
    bool quitRequested = false;          // the loop ends at the start of the next frame
    std::string nameEdit;                // the name being typed on NameEntry
    int volumeDrag = -1;                 // 0 while the volume slider is dragged, else -1
    Texture2D logoTexture = {};          // id 0 when the logo did not decode
    float graphicsScale = 1;             // display scale the fonts and banners were made for
    int mappedRoomPort = 0;              // the room port the router was asked to forward, 0 for none
};

extern ShellState shell;

extern const unsigned char logoPng[]; // the embedded logo image
extern const int logoPngSize;

// What opening the window reported, gathered from raylib's log while
// InitWindow runs.
struct WindowStartReport {
    bool windowReady = false; // IsWindowReady() after InitWindow
    int glfwError = 0;        // code of the first GLFW error, 0 when none came
    std::string failure;      // its description, or the failed step's log line
    std::string glVersion;    // the OpenGL version string, "" when none came
    std::string glRenderer;   // the OpenGL renderer string, "" when none came
    bool msaa = false;        // the window got 4x multisampling
};

enum WindowStartKind {
    WindowUsable = 0, // the game runs
    NoOpenGl = 1,     // no OpenGL 3.3 context: a driver without it (or only GDI's 1.1)
    NoDisplay = 2,    // the system has no screen to open a window on
};

// What to do about it: run, or tell the player why not and leave.
struct WindowStartVerdict {
    WindowStartKind kind = WindowUsable;
    std::string title;   // message box title, Russian
    std::string message; // what happened and what to do, Russian
    std::string logLine; // the reason for the log, one line
};

// A rectangle of the desktop in physical pixels: a monitor's work area (the
// screen less the task bar), or a window's client area.
struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// What the system draws round a window's client area (title bar, borders),
// in physical pixels; all 0 without a window manager.
struct WindowFrame {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// How the fullscreen switch goes this time.
enum FullscreenWay {
    ExclusiveFullscreen = 0,  // raylib's fullscreen, as at 100 %: it draws in physical pixels
    BorderlessFullscreen = 1, // a window over the whole monitor that keeps its logical pixels
};

// ---------------------------------------------------------------------------
// Functions
// ---------------------------------------------------------------------------

// Feeds one formatted raylib log line (level as TraceLogLevel) into the report.
void noteWindowStartLog(WindowStartReport& report, int level, const char* line);

// Whether the game can run in the window it got; a pure decision.
WindowStartVerdict judgeWindowStart(const WindowStartReport& report);

// Whether an OpenGL renderer string names a renderer that draws on the CPU
// (Mesa's llvmpipe, softpipe and swrast, Windows' GDI and basic render
// drivers); a pure decision.
bool isSoftwareRenderer(const std::string& renderer);

// Installs the game's log (raylib's format on stdout), opens the window with
// the given flags and returns what that reported. The log then stays
// installed for the run. A software renderer gets no MSAA (it would cost it
// more than the whole frame) unless msaaOnSoftware: the window is first
// opened hidden and without MSAA to learn the renderer, then shown as it is
// or, on a GPU, opened again with MSAA; the player sees one window only.
WindowStartReport openGameWindow(int width, int height, const char* title, unsigned int flags,
                                 bool msaaOnSoftware = false);

// Physical pixels that hold a length of logical pixels at a display scale:
// rounded up, so that the logical size the window gets back (raylib divides
// and cuts) is never below it.
int physicalPixels(int logical, float scale);

// Where the window opens on a monitor of the given display scale: 1280x720
// logical pixels times the scale, cut to what the work area leaves inside
// the window's frame, but never below the 1024x640 minimum; centred with its
// frame in the work area, or, when even the minimum does not fit, with its
// frame's top-left corner at the area's. Returns the client area. A pure
// decision.
ScreenArea placeGameWindow(float scale, ScreenArea workArea, WindowFrame frame);

// Whether the window opened by raylib is moved and sized by
// placeGameWindow: at 100 % it stays exactly as raylib opened it.
bool windowNeedsPlacing(float scale);

// How the fullscreen switch goes: back the way it came when the window is
// full screen; in at 100 % the exclusive way, as always, and at any other
// scale borderless, where raylib's exclusive mode would lay every screen out
// in physical pixels and shrink the text. A pure decision.
FullscreenWay fullscreenWay(float scale, bool exclusiveOn, bool borderlessOn);

// Whether the fonts and banners made for one display scale are to be made
// again for the window's current one. A pure decision.
bool graphicsScaleChanged(float madeFor, float current);

// The window's display scale: the monitor's content scale (Windows' DPI
// setting, X11's Xft.dpi), 1 in exclusive fullscreen, where raylib draws
// in physical pixels.
float displayScale();

// The window's smallest size, 1024x640 logical pixels at the display scale.
void setWindowMinimum(float scale);

// After the window opened hidden: at a display scale other than 100 % it is
// placed by placeGameWindow on its monitor; its minimum size is set, and it
// is shown.
void fitWindowToDisplay();

// Flips between the window and full screen the way fullscreenWay says.
void toggleGameFullscreen();

// The 64x64 window icon (caller releases it).
Image makeWindowIcon();

// The same picture at scale x 64 pixels, every shape scaled (scale 1 is the
// window icon); tools/make_icon.cpp draws the program's icon files from it.
Image makeIconArt(int scale);

// Makes next the screen of the next frame. Opening the settings remembers
// the screen they were opened from (the main menu or the paused race),
// leaving the race screen for the main menu leaves any LAN room with it,
// and opening the race setup reads the texts/ folder again.
void switchScreen(int next);

// Switches to the screen the LAN session asked for, if it asked; called
// after the session's update and after each screen, so a room's change of
// screen takes effect in the same frame.
void followSessionScreen();

// Asks the router to forward the port of a room this game hosts while the
// internet option is on, and to drop it once the room is gone (port mapping
// runs on its own thread; this only hands it the request).
void followRoomPortMapping();

// Whether the loop leaves the character queue to the screen.
bool screenReadsText(int screen);

// Advances the name being typed by the queued characters and Backspace.
// Returns the number of characters appended.
int editName(std::string& name);

// Volume shown in percent: 100 x volume rounded half away from zero.
int volumePercent(float volume);

extern const char* const cameraLabels[cameraModeCount]; // "Сзади", "Сверху", "С капота"

// Avatar shades of a car colour: lighter (+48 each) and darker (x0.55).
Color avatarLight(Color c);
Color avatarDark(Color c);

// Main menu: "Карта: " and the name of the map on screen (after a room race
// on another map it is not the profile's).
std::string mainMenuMapLine();

// Records: a best speed as "%d зн/мин", or a dash when there is none.
std::string bestSpeedText(int best);

// Records: accuracy above 96 % is green, the rest orange.
Color historyAccuracyColor(int accuracy);

constexpr int recordsHistoryRows = 12; // races listed on the records screen

// Where the shell's own screens put what can be clicked, in a window of the
// given logical size. Pure: the screens draw with them, and the tests and
// the screen check's --layout read the same rectangles.

// The main menu: six buttons down the left, the player's card on the right
// with "Принять вызов" and "Сменить имя" under it, and the logo card below.
constexpr int mainMenuButtonCount = 6;
struct MainMenuLayout {
    Rectangle buttons[mainMenuButtonCount]; // "Играть одному" .. "Выход", top to bottom
    Rectangle profileCard;                  // the player's card
    Rectangle challenge;                    // "Принять вызов", under the card on the left
    Rectangle rename;                       // "Сменить имя", under the card on the right
    Rectangle logoCard;                     // the white card with the logo
    Vector2 mapLine;                        // where "Карта: …" starts, bottom left
};
MainMenuLayout mainMenuLayout(float screenWidth, float screenHeight);

// The settings panel's rows: a row is 56 high, clicked anywhere (the volume
// row on its slider).
enum SettingsRow { SoundRow, VolumeRow, CameraRow, FullscreenRow, FpsRow, GhostRow, settingsRowCount };
struct SettingsLayout {
    Rectangle panel;
    Rectangle rows[settingsRowCount]; // in SettingsRow order
    Rectangle slider;                 // the volume slider's track; the row's height around it takes the drag
    Rectangle back;                   // "Назад"
};
SettingsLayout settingsLayout(float screenWidth, float screenHeight);

// The records panel's two buttons.
struct RecordsLayout {
    Rectangle panel;
    Rectangle back;     // "Назад", bottom centre
    Rectangle keyboard; // "Клавиатура", bottom right
    Rectangle replays;  // "Повторы", bottom left
};
RecordsLayout recordsLayout(float screenWidth, float screenHeight);

// The LAN menu: three buttons, the internet option and the status line
// under them.
struct LanMenuLayout {
    Rectangle panel;
    Rectangle create;   // "Создать комнату"
    Rectangle connect;  // "Подключиться"
    Rectangle back;     // "Назад"
    Rectangle internet; // the toggle row "Открыть для интернета"
    float statusY;      // the status message
    Rectangle password; // "Пароль", under the internet option while it is on (else empty)
};
// The password row makes the panel taller; without it all is as it was.
LanMenuLayout lanMenuLayout(float screenWidth, float screenHeight, bool passwordRow = false);

// The UI fonts, the logo texture and the world's banners (once the window
// is open), the fonts and banners for the window's display scale.
void loadGraphics();

// Once a frame: when the display scale changed (the window went to a monitor
// of another scale), the fonts and banners are made again for the new one
// and the minimum window size follows it.
void followDisplayScale();

// Screens: each draws one frame of itself and returns the screen of the
// next frame (its own to stay).
int nameEntryScreen();
int mainMenuScreen();
// Runs the given screen for one frame; returns the screen it chose.
int runScreen(int screen, float dt);
// Clears the frame, draws the current screen (inside BeginDrawing) and
// switches to the screen it chose.
void drawScreen(float dt);
void drawTitleBlock(float y);
int settingsScreen();
int howToPlayScreen();
int lanMenuScreen();
int recordsScreen();
int keyboardScreen();
