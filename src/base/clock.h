// The game's clock: the running real time of the program (appClock) and the
// rule by which the real time of one frame becomes the time the clocks count
// and the steps the race takes through it, so that every clock of the game
// follows a stopwatch beside the player at any frame rate.
#pragma once

// ---------------------------------------------------------------------------
// Types
// ---------------------------------------------------------------------------

struct FrameSteps {
    float time = 0; // the frame's time as the clocks count it, 0..maxFrameStall
    int count = 1;  // steps of the simulation through it, at least one
    float step = 0; // the length of each: time / count, never above maxStepTime
};

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------

constexpr float maxStepTime = 0.05f;  // the longest step the race simulates at once
constexpr float maxFrameStall = 1.0f; // a frame counts at most this (a dragged window, a wake from sleep)

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern float appClock; // sum of the frame times as the clocks count them, seconds

// ---------------------------------------------------------------------------
// Functions
// ---------------------------------------------------------------------------

// A frame of frameTime seconds of real time: the excess over maxFrameStall
// is cut (a negative or undefined time counts as 0), and the rest is split
// into the fewest equal steps of at most maxStepTime.
FrameSteps frameSteps(float frameTime);
