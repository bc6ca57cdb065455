// Fuzz target: the host's checks of a message from a member or a newcomer.
// Input: sender kind (a challenged newcomer too), race-running flag,
// current race id, then the payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/utf8.h"
#include "net/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    SenderKind sender = (SenderKind)(data[0] % 5);
    bool raceRunning = (data[1] & 1) != 0;
    std::uint32_t raceId = data[2];
    std::span<const std::uint8_t> payload(data + 3, size - 3);

    HostCheck check = checkHostMessage(sender, raceRunning, raceId, payload);
    switch (check.reaction) {
    case HostAdmit: {
        if (sender != PendingSender || check.role < 0 || check.role > 1) abort();
        if (check.name.size() > nameTextLimit) abort();
        std::string cleaned = cleanPlayerName(check.name);
        if (cleaned.size() > nameTextLimit || countDecodedCodepoints(cleaned) > 16) abort();
        if (cleanPlayerName(cleaned) != cleaned) abort();
        break;
    }
    case HostRefuse:
        if (sender != PendingSender || !check.refusal) abort();
        break;
    case HostJudgeKey:
        if (sender != RacerSender || !isWireCodepoint(check.codePoint)) abort();
        break;
    case HostSetReady:
        if (sender != RacerSender || raceRunning) abort();
        break;
    case HostAnswerPong:
        if (payload.size() != 1) abort();
        break;
    case HostCheckAnswer:
        // Only a challenged newcomer answers, and the answer is all of it.
        if (sender != ChallengedSender) abort();
        if (writeAnswer(check.answer) != Bytes(payload.begin(), payload.end())) abort();
        break;
    case HostSetFeatures:
        if (sender != RacerSender && sender != ObserverSender) abort();
        if (writeFeatures(check.features) != Bytes(payload.begin(), payload.end())) abort();
        break;
    default: break;
    }
    return 0;
}
