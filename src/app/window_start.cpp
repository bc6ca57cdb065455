// Opening the window: the game's log, which also watches what InitWindow
// reports, and the decision whether the game can run in what it got. A
// machine whose graphics driver offers no OpenGL 3.3 (a fresh virtual
// machine, some remote desktops: Windows' own GDI renderer has only 1.1)
// gets a message in Russian instead of a program that silently vanishes.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>

#include "app/app.h"

// ---------------------------------------------------------------------------
// The decision
// ---------------------------------------------------------------------------

static const int glfwPlatformUnavailable = 0x1000E; // no display to connect to

static const char* const startErrorTitle = "Rydval — игра не запустилась";

static const char* const noOpenGlText =
    "Видеодрайвер этого компьютера не поддерживает OpenGL 3.3, а без него игра не может открыть окно.\n\n"
    "Установите или обновите драйвер видеокарты: с сайта её производителя (NVIDIA, AMD, Intel) или "
    "через Центр обновления Windows. Затем запустите игру снова.\n\n"
    "В виртуальной машине включите 3D-ускорение; через удалённый рабочий стол игра может не запуститься.";

static const char* const noDisplayText = "Игре не удалось открыть окно: в системе нет доступного экрана.\n\n"
                                         "Запустите игру из графического сеанса рабочего стола.";

static bool startsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The text after KEY in a log line, leading spaces skipped; null without KEY.
static const char* valueAfter(const char* line, const char* key) {
    const char* value = std::strstr(line, key);
    if (!value) return nullptr;
    value += std::strlen(key);
    while (*value == ' ') value++;
    return value;
}

void noteWindowStartLog(WindowStartReport& report, int level, const char* line) {
    const char* errorTag = "GLFW: Error: ";
    if (startsWith(line, errorTag)) {
        if (report.glfwError != 0) return; // the first error is the cause
        report.glfwError = (int)std::strtol(line + std::strlen(errorTag), nullptr, 10);
        const char* description = std::strstr(line, "Description: ");
        report.failure = description ? description + std::strlen("Description: ") : line;
        return;
    }
    if (const char* renderer = valueAfter(line, "> Renderer:")) {
        report.glRenderer = renderer;
        return;
    }
    if (const char* version = valueAfter(line, "> Version:")) {
        report.glVersion = version;
        return;
    }
    const int warning = 4; // raylib's LOG_WARNING; LOG_ERROR and LOG_FATAL follow it
    if (level >= warning && report.failure.empty() && std::strstr(line, "Failed")) report.failure = line;
}

// "4.5 (Core Profile) Mesa 22.3.6" or "1.1.0" as major * 10 + minor; -1 when unreadable.
static int glVersionNumber(const std::string& text) {
    int major = 0, minor = 0;
    if (std::sscanf(text.c_str(), "%d.%d", &major, &minor) != 2 || major < 0 || minor < 0 || minor > 9)
        return -1;
    return major * 10 + minor;
}

WindowStartVerdict judgeWindowStart(const WindowStartReport& report) {
    WindowStartVerdict verdict;
    int version = glVersionNumber(report.glVersion);
    if (report.windowReady && (version < 0 || version >= 33)) return verdict;

    verdict.title = startErrorTitle;
    if (!report.windowReady && report.glfwError == glfwPlatformUnavailable) {
        verdict.kind = NoDisplay;
        verdict.message = noDisplayText;
        verdict.logLine = "STARTUP: no display to open the window on (" + report.failure + ")";
        return verdict;
    }
    verdict.kind = NoOpenGl;
    verdict.message = noOpenGlText;
    if (report.windowReady)
        verdict.logLine = "STARTUP: OpenGL " + report.glVersion + " is older than the 3.3 the game needs";
    else
        verdict.logLine = "STARTUP: no OpenGL 3.3 context (" +
                          (report.failure.empty() ? std::string("the window did not open") : report.failure) +
                          ")";
    return verdict;
}

static std::string lowerCase(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) c = (char)std::tolower((unsigned char)c);
    return lower;
}

bool isSoftwareRenderer(const std::string& renderer) {
    static const char* const softwareNames[] = {
        "llvmpipe", "softpipe", "swrast", "gdi generic", "microsoft basic render driver",
    };
    std::string lower = lowerCase(renderer);
    for (const char* name : softwareNames) {
        if (lower.find(name) != std::string::npos) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// The log
// ---------------------------------------------------------------------------

static WindowStartReport* watchedStart = nullptr; // set while InitWindow runs

// raylib's own console format ("INFO: ..."), plus the start-up watch. A
// fatal message ends the program as raylib's logger would, except while the
// window opens: then the verdict above decides.
static void gameLog(int level, const char* format, va_list args) {
    char line[1024];
    std::vsnprintf(line, sizeof line, format, args);
    static const char* const prefixes[] = {
        "", "TRACE: ", "DEBUG: ", "INFO: ", "WARNING: ", "ERROR: ", "FATAL: "};
    std::printf("%s%s\n", level >= 0 && level <= 6 ? prefixes[level] : "", line);
    std::fflush(stdout);
    if (watchedStart) {
        noteWindowStartLog(*watchedStart, level, line);
        return;
    }
    if (level == LOG_FATAL) std::exit(EXIT_FAILURE);
}

static WindowStartReport watchedInitWindow(int width, int height, const char* title) {
    WindowStartReport report;
    watchedStart = &report;
    InitWindow(width, height, title);
    watchedStart = nullptr;
    report.windowReady = IsWindowReady();
    return report;
}

// NOTE: raylib keeps the configuration flags across CloseWindow and
// SetConfigFlags only adds to them, so MSAA can be added for a second
// window but never taken away: the first window is the one without it.
WindowStartReport openGameWindow(int width, int height, const char* title, unsigned int flags,
                                 bool msaaOnSoftware) {
    SetTraceLogCallback(gameLog);
    bool wantMsaa = (flags & FLAG_MSAA_4X_HINT) != 0;
    bool wantHidden = (flags & FLAG_WINDOW_HIDDEN) != 0;
    SetConfigFlags((flags & ~FLAG_MSAA_4X_HINT) | (wantMsaa ? FLAG_WINDOW_HIDDEN : 0));
    WindowStartReport report = watchedInitWindow(width, height, title);
    if (wantMsaa && report.windowReady && (msaaOnSoftware || !isSoftwareRenderer(report.glRenderer))) {
        TraceLog(LOG_INFO, "STARTUP: reopening the window with MSAA 4x on %s", report.glRenderer.c_str());
        CloseWindow();
        SetConfigFlags(FLAG_MSAA_4X_HINT);
        report = watchedInitWindow(width, height, title);
        report.msaa = report.windowReady;
    } else if (wantMsaa && report.windowReady) {
        TraceLog(LOG_INFO, "STARTUP: software renderer %s, drawing without MSAA", report.glRenderer.c_str());
    }
    if (report.windowReady && wantMsaa && !wantHidden) ClearWindowState(FLAG_WINDOW_HIDDEN);
    return report;
}
