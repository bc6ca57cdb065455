// Race figures: the end-of-race speed and accuracy, and the rule that says
// whether a typed key counts for the one due. Needs no window and no raylib,
// so the replay and challenge readers (and their fuzz targets) use the very
// same rules as the race.
#pragma once

// Speed over a whole run of length code points in characters per minute,
// unrounded; a run under a second counts as one second.
float runSpeed(int length, float seconds);

// Percentage of correct keys, rounded half away from zero.
int runAccuracy(int length, int errors);

// Whether a typed code point counts for the expected one (е and ё are
// interchangeable, case is significant).
bool keysMatch(int typed, int expected);
