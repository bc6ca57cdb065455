// Race figures and the key match rule.
#include "race/figures.h"

#include <algorithm>
#include <cmath>

float runSpeed(int length, float seconds) {
    return (float)length / std::max(seconds, 1.0f) * 60.0f;
}

int runAccuracy(int length, int errors) {
    // NOTE: summed in float, so a host's absurd error count cannot overflow.
    return (int)lroundf((float)length * 100.0f / ((float)length + (float)errors));
}

static const int smallE = 0x0435;    // е
static const int smallYo = 0x0451;   // ё
static const int capitalE = 0x0415;  // Е
static const int capitalYo = 0x0401; // Ё

bool keysMatch(int typed, int expected) {
    if (typed == expected) return true;
    bool typedSmall = typed == smallE || typed == smallYo;
    bool expectedSmall = expected == smallE || expected == smallYo;
    bool typedCapital = typed == capitalE || typed == capitalYo;
    bool expectedCapital = expected == capitalE || expected == capitalYo;
    return (typedSmall && expectedSmall) || (typedCapital && expectedCapital);
}
