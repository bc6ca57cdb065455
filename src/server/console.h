// The room server's side of the operating system: the console in UTF-8,
// the command line in UTF-8, the local time of the log, and the stop
// request from a signal or the Windows console.
#pragma once

#include <string>
#include <vector>

// UTF-8 output on the Windows console; stdout written line by line.
void prepareConsole();

// The arguments after the program's name, as UTF-8 (on Windows from the
// wide command line, so any name survives the system's code page).
std::vector<std::string> commandLineArguments(int argc, char** argv);

// From now on SIGINT, SIGTERM and SIGHUP (Windows: Ctrl+C, Ctrl+Break,
// closing the console, logging off, shutting down) only ask the loop to
// stop; SIGPIPE is ignored.
void catchStopRequests();
bool stopRequested();
const char* stopRequestName(); // what asked, for the log

// The room is closed: a Windows console closing may end the process now.
void markStopped();

// "2027-01-02 14:03:05" in local time.
std::string localLogTime();

// One line to stdout, flushed at once (a service's journal sees it).
void writeLogLine(const std::string& line);

void sleepSeconds(float seconds);
