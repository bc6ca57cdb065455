// Fuzz target: the challenge code reader. Input: a first byte that chooses
// the form, then either the code as text (even) or the bytes under its
// base64url (odd), so the fuzzer reaches the header, inflate and the replay
// reader directly. Whatever is accepted must be an own run that is sent
// again as the same replay; nothing refused may change the run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "race/challenge.h"
#include "race/replay.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string code = data[0] % 2 == 0 ? rest : challengePrefix + base64UrlEncode(rest);

    Replay run;
    run.title = "untouched";
    if (readChallengeCode(code, run) != ChallengeOk) {
        if (run.title != "untouched" || !run.text.empty() || !run.racers.empty()) abort();
        return 0;
    }
    if (run.racers.size() != 1 || !run.racers[0].player || !run.racers[0].samples.empty() || run.place != 1)
        abort();
    if (checkReplay(run) != ReplayOk) abort();
    Replay again;
    if (readChallengeCode(writeChallengeCode(run), again) != ChallengeOk) abort();
    if (writeReplay(again) != writeReplay(run)) abort();
    return 0;
}
