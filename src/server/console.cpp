// The room server's side of the operating system: UTF-8 on the console and
// on the command line, the local time of the log, and the stop request
// (SIGINT, SIGTERM and SIGHUP; on Windows Ctrl+C, Ctrl+Break and closing
// the console window).
#include "server/console.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <thread>

#include "base/system.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#endif

static volatile std::sig_atomic_t stopCause = 0;    // 0 while no stop is asked, else a StopCause
static volatile std::sig_atomic_t stopFinished = 0; // the program has stopped the room

namespace {

enum StopCause {
    NoStop = 0,
    StopInterrupt = 1,
    StopTerminate = 2,
    StopHangUp = 3,
    StopBreak = 4,
    StopClose = 5
};

#ifdef _WIN32
BOOL WINAPI consoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT: stopCause = StopInterrupt; return TRUE;
    case CTRL_BREAK_EVENT: stopCause = StopBreak; return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // NOTE: Windows ends the process as soon as this returns, so it
        // waits (at most 3 s) for the loop to close the room first.
        stopCause = StopClose;
        for (int i = 0; i < 300 && !stopFinished; i++) Sleep(10);
        return TRUE;
    default: return FALSE;
    }
}
#else
void onSignal(int signal) {
    stopCause = signal == SIGINT ? StopInterrupt : signal == SIGTERM ? StopTerminate : StopHangUp;
}
#endif

} // namespace

void prepareConsole() {
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
#endif
    std::setvbuf(stdout, nullptr, _IOLBF, 4096);
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    std::vector<std::string> args;
#ifdef _WIN32
    // NOTE: argv is in the system's ANSI code page, which cannot hold every
    // name; the wide command line can.
    (void)argc;
    (void)argv;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide) {
        for (int i = 1; i < count; i++) args.push_back(utf8FromWide(wide[i]));
        LocalFree(wide);
    }
#else
    for (int i = 1; i < argc; i++) args.push_back(argv[i]);
#endif
    return args;
}

void catchStopRequests() {
#ifdef _WIN32
    SetConsoleCtrlHandler(consoleEvent, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

bool stopRequested() {
    return stopCause != NoStop;
}

const char* stopRequestName() {
    switch (stopCause) {
    case StopInterrupt: return "interrupted (Ctrl+C, SIGINT)";
    case StopTerminate: return "SIGTERM";
    case StopHangUp: return "SIGHUP";
    case StopBreak: return "Ctrl+Break";
    case StopClose: return "the console is closing";
    default: return "asked to";
    }
}

void markStopped() {
    stopFinished = 1;
}

std::string localLogTime() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

void writeLogLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void sleepSeconds(float seconds) {
    std::this_thread::sleep_for(std::chrono::microseconds((long long)(seconds * 1e6f)));
}
