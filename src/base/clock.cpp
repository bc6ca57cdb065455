// The game's clock.
#include "base/clock.h"

float appClock = 0;

float cappedFrameTime(float frameTime) {
    return frameTime < maxFrameTime ? frameTime : maxFrameTime;
}
