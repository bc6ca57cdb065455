// Race figures: the end-of-race speed and accuracy, the rule that says
// whether a typed key counts for the one due, and a room host's judging of
// one member's key. Needs no window and no raylib, so the replay and
// challenge readers (and their fuzz targets) and the room server use the
// very same rules as the race.
#pragma once

#include <vector>

// Speed over a whole run of length code points in characters per minute,
// unrounded; a run under a second counts as one second.
float runSpeed(int length, float seconds);

// Percentage of correct keys, rounded half away from zero.
int runAccuracy(int length, int errors);

// Whether a typed code point counts for the expected one (е and ё are
// interchangeable, case is significant).
bool keysMatch(int typed, int expected);

// The host's record of one racer slot, as far as judging a key needs it.
struct SlotStanding {
    bool connected = false;   // the member is present
    bool racing = false;      // takes part in the current race
    int typed = 0;            // code points typed correctly
    int errors = 0;           // wrong keys
    int place = 0;            // finishing place, 0 while running
    float finishTime = -1.0f; // race clock at the finish, -1 while running
};

// The host's judging of one key of the member in slot (0..8): returns the
// member's new standing. finishedBefore is the room's count of finished
// racers; a key that completes the text sets place to finishedBefore + 1 and
// finishTime to raceClock, and the caller raises its counter.
SlotStanding judgeKey(SlotStanding member, int slot, int codepoint, const std::vector<int>& text,
                      bool raceRunning, float raceClock, int finishedBefore);
