// The game's clock.
#include "base/clock.h"

#include <algorithm>
#include <cmath>

// Turns one frame's real time into a capped time and equal steps that together cover it.
float appClock = 0;

FrameSteps frameSteps(float frameTime) {
    FrameSteps f;
    f.time = frameTime > 0.0f ? std::min(frameTime, maxFrameStall) : 0.0f;
    // At least one step, so a zero time never divides by zero; 0.12 s gives ceil(2.4) = 3 steps of
    // 0.04.
    f.count = std::max(1, (int)std::ceil(f.time / maxStepTime));
    f.step = f.time / (float)f.count;
    return f;
}
