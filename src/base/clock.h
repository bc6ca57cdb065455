// The game's clock: the sum of the frame times the simulation has seen, and
// the cap that keeps one stalled frame from moving it far.
#pragma once

constexpr float maxFrameTime = 0.05f; // a stall moves the clocks by at most this

extern float appClock; // sum of the capped frame times, seconds

// Frame time as the simulation sees it: never more than maxFrameTime.
float cappedFrameTime(float frameTime);
