// Race figures, the key match rule and the judging of a member's key.
#include "race/figures.h"

#include <algorithm>
#include <cmath>

float runSpeed(int length, float seconds) {
    // Example: 90 code points in 30 s give 90 / 30 * 60 = 180. The floor of one second also keeps
    // a zero time from dividing.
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
    // The pairs are tested per case, so е matches ё but not Ё.
    return (typedSmall && expectedSmall) || (typedCapital && expectedCapital);
}

SlotStanding judgeKey(SlotStanding member, int slot, int codepoint, const std::vector<int>& text,
                      bool raceRunning, float raceClock, int finishedBefore) {
    // A negative clock is refused because a negative finishTime means the member is still running.
    if (!raceRunning || raceClock < 0.0f || slot < 0 || slot > 8) return member;
    if (!member.connected || !member.racing || member.finishTime >= 0.0f) return member;
    // Guards the index below, and turns every key away when the text is empty.
    if (member.typed < 0 || member.typed >= (int)text.size()) return member;
    if (keysMatch(codepoint, text[member.typed])) {
        member.typed += 1;
        if (member.typed == (int)text.size()) {
            member.finishTime = raceClock;
            member.place = finishedBefore + 1;
        }
    } else {
        // typed stays put, so the same code point is still due.
        member.errors += 1;
    }
    return member;
}
