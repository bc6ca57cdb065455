// The display scale: where the window opens on a monitor scaled above
// 100 %, its minimum size, and a fullscreen switch that keeps logical pixels.
// raylib (FLAG_WINDOW_HIGHDPI) keeps the screen size, the mouse and 2D
// drawing in logical pixels and the framebuffer in physical ones; the
// monitor's work area and the window's frame come from GLFW, which is built
// into raylib but not passed on by it.
#include <algorithm>
#include <cmath>

#include "app/app.h"

extern "C" {
struct GLFWmonitor;
struct GLFWwindow;
GLFWwindow* glfwGetCurrentContext();
GLFWmonitor** glfwGetMonitors(int* count);
void glfwGetMonitorWorkarea(GLFWmonitor* monitor, int* x, int* y, int* width, int* height);
void glfwGetWindowFrameSize(GLFWwindow* window, int* left, int* top, int* right, int* bottom);
void glfwSetWindowSize(GLFWwindow* window, int width, int height);
}

// ---------------------------------------------------------------------------
// The decisions
// ---------------------------------------------------------------------------

// NOTE: the product of an int and a float is exact in double, so the ceiling
// is the true one; raylib's float division of it by the scale then never
// falls below the logical length.
int physicalPixels(int logical, float scale) {
    return (int)std::ceil((double)logical * (double)scale);
}

ScreenArea placeGameWindow(float scale, ScreenArea workArea, WindowFrame frame) {
    int roomWidth = workArea.width - frame.left - frame.right;
    int roomHeight = workArea.height - frame.top - frame.bottom;
    ScreenArea client;
    client.width = std::max(std::min(physicalPixels(windowWidth, scale), roomWidth),
                            physicalPixels(windowMinWidth, scale));
    client.height = std::max(std::min(physicalPixels(windowHeight, scale), roomHeight),
                             physicalPixels(windowMinHeight, scale));
    client.x = workArea.x + frame.left + std::max(0, (roomWidth - client.width) / 2);
    client.y = workArea.y + frame.top + std::max(0, (roomHeight - client.height) / 2);
    return client;
}

bool windowNeedsPlacing(float scale) {
    return scale != 1.0f;
}

FullscreenWay fullscreenWay(float scale, bool exclusiveOn, bool borderlessOn) {
    if (exclusiveOn) return ExclusiveFullscreen;
    if (borderlessOn) return BorderlessFullscreen;
    return scale == 1.0f ? ExclusiveFullscreen : BorderlessFullscreen;
}

bool graphicsScaleChanged(float madeFor, float current) {
    return std::fabs(current - madeFor) > 0.001f;
}

// ---------------------------------------------------------------------------
// The window
// ---------------------------------------------------------------------------

float displayScale() {
    float scale = GetWindowScaleDPI().x;
    return scale > 0 ? scale : 1.0f;
}

void setWindowMinimum(float scale) {
    SetWindowMinSize(physicalPixels(windowMinWidth, scale), physicalPixels(windowMinHeight, scale));
}

// The work area of the monitor the window is on; false when GLFW has none.
static bool currentWorkArea(ScreenArea& area) {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    int index = GetCurrentMonitor();
    if (!monitors || index < 0 || index >= count) return false;
    glfwGetMonitorWorkarea(monitors[index], &area.x, &area.y, &area.width, &area.height);
    return area.width > 0 && area.height > 0;
}

void fitWindowToDisplay() {
    float scale = displayScale();
    setWindowMinimum(scale);
    ScreenArea work;
    if (windowNeedsPlacing(scale) && currentWorkArea(work)) {
        // NOTE: raylib's GetWindowHandle gives the system's handle, not
        // GLFW's; the window's context is the one raylib made current.
        GLFWwindow* window = glfwGetCurrentContext();
        WindowFrame frame;
        glfwGetWindowFrameSize(window, &frame.left, &frame.top, &frame.right, &frame.bottom);
        ScreenArea client = placeGameWindow(scale, work, frame);
        TraceLog(LOG_INFO, "DISPLAY: scale %.2f, work area %dx%d: window %dx%d at %d, %d", scale, work.width,
                 work.height, client.width, client.height, client.x, client.y);
        // NOTE: raylib's SetWindowSize would store the physical size as the
        // screen's logical one until the resize comes back; GLFW's own call
        // leaves that to raylib's resize handler.
        if (client.width != GetRenderWidth() || client.height != GetRenderHeight())
            glfwSetWindowSize(window, client.width, client.height);
        SetWindowPosition(client.x, client.y);
    }
    ClearWindowState(FLAG_WINDOW_HIDDEN);
}

void toggleGameFullscreen() {
    bool borderless = IsWindowState(FLAG_BORDERLESS_WINDOWED_MODE);
    if (fullscreenWay(displayScale(), IsWindowFullscreen(), borderless) == BorderlessFullscreen)
        ToggleBorderlessWindowed();
    else
        ToggleFullscreen();
}
