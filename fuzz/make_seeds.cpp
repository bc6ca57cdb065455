// Writes the fuzzers' seed corpora: one valid message of every tag for each
// reader (behind the target's context bytes), their frames for the cutter,
// two room announcements, replays of a race in each mode's shape, and their
// challenge codes (as text, as the bytes under the base64url, and as the
// replay payload the target packs itself).
// Usage: make_seeds OUTPUT_DIR
#include <cstdio>
#include <string>
#include <vector>

#include "../tests/replay_support.h"
#include "net/discovery.h"
#include "net/protocol.h"
#include "race/challenge.h"
#include "race/replay.h"

namespace {

// Opens in binary mode so no byte is translated on the way out, and replaces a seed of the same
// name. fopen makes the file but not its folder, so every corpus folder must exist under
// OUTPUT_DIR before the run; a file that cannot be opened is skipped.
void save(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// Copies by length, not up to a terminator, so the zero bytes in packed codes and replays are
// kept.
void save(const std::string& path, const std::string& bytes) {
    save(path, Bytes(bytes.begin(), bytes.end()));
}

Bytes joined(const Bytes& prefix, const Bytes& payload) {
    Bytes out = prefix;
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds OUTPUT_DIR\n");
        return 2;
    }
    std::string out = argv[1];

    RoomStateMessage room;
    room.mode = 1;
    room.map = 2;
    room.racers[0] = {true, true, true, "Хозяин"};
    room.racers[1] = {true, true, false, "Гость"};
    room.observers[0] = {true, "Зритель"};
    room.textChoice = -2;
    room.customText = "Свой текст для гонки.";
    RaceStateMessage state;
    state.raceId = 3;
    state.clock = 1.5f;
    state.racers[0] = {12, 1, -1.0f, 0, true};
    state.racers[1] = {20, 0, 10.25f, 1, true};

    struct Seed {
        const char* name;
        Bytes payload;
    };
    // Each name becomes a file name in three folders, so two equal names would overwrite each
    // other. Each payload must hold at least its tag, since the loop reads byte 0 unchecked.
    const std::vector<Seed> seeds = {
        {"hello", writeHello("Вася", 0)},
        {"welcome", writeWelcome(3)},
        {"reject", writeReject(rejectRoomFull)},
        {"room", writeRoomState(room)},
        {"race_start", writeRaceStart(4, {0x041F, 0x0440, 0x0438, 'x'})},
        {"race_state", writeRaceState(state)},
        {"ready", writeReady(true)},
        {"key", writeKey(3, 0x0451)},
        {"ping", writePing()},
        {"pong", writePong()},
        {"features", writeFeatures(knownClientFeatures)},
        {"lead_in", writeLeadIn(10)},
        {"challenge", writeChallenge(RoomSalt{1, 2, 3}, ChallengeNonce{4, 5, 6})},
        {"answer", writeAnswer(ChallengeAnswer{7, 8, 9})},
    };

    Bytes stream;
    for (const Seed& seed : seeds) {
        // Host: a pending sender for the hello, a challenged one for the
        // answer, a racer otherwise; race 3 running.
        std::uint8_t tag = seed.payload[0];
        SenderKind sender = tag == HelloTag    ? PendingSender
                            : tag == AnswerTag ? ChallengedSender
                                               : RacerSender;
        // The 3 is also the first argument of the key seed, so the two must change together.
        Bytes host = {(std::uint8_t)sender, 1, 3};
        save(out + "/host_reader/" + seed.name, joined(host, seed.payload));
        // Client: unassigned for welcome, reject and challenge, racer 3
        // otherwise, with racers 0..3 connected, race 3 running ((3 << 1) | 1)
        // and 32 characters.
        bool unassigned = tag == WelcomeTag || tag == RejectTag || tag == ChallengeTag;
        // The first byte is the racer number plus one, which leaves 0 for unassigned: racer 3
        // gives 4. 0x0F has bits 0 to 3 set, one for each connected racer, and 7 carries race 3,
        // the raceId of the race_state seed.
        Bytes client = {(std::uint8_t)(unassigned ? 0 : 4), 0x0F, 7, 2};
        save(out + "/client_reader/" + seed.name, joined(client, seed.payload));
        // A new queue each time round, so what is copied out below is this one frame and nothing
        // left from the last seed.
        ByteQueue frame;
        appendFrame(frame, seed.payload);
        Bytes framed(queuedFront(frame), queuedFront(frame) + queuedSize(frame));
        save(out + "/frame_cutter/" + seed.name, joined(Bytes{0}, framed));
        stream.insert(stream.end(), framed.begin(), framed.end());
    }
    // The same frames back to back in list order, so one input holds many frame boundaries. Its
    // context byte is 2, where the single frames have 0.
    save(out + "/frame_cutter/all_in_one", joined(Bytes{2}, stream));

    RoomAnnouncement announced;
    announced.name = "Хозяин";
    // Only the name is set here; every other field keeps its default.
    save(out + "/room_announcement/idle", writeRoomAnnouncement(announced));
    announced.racers = 9;
    announced.observers = 8;
    announced.raceRunning = true;
    // Map 3, mode 2 and language 1 are the highest values room_announcement_fuzz.cpp lets an
    // accepted announcement hold.
    announced.map = 3;
    announced.mode = 2;
    announced.language = 1;
    announced.port = 40000;
    // Cyrillic letters take two bytes each in UTF-8, and the fuzz target compares the name's size
    // in bytes, not characters, with announcedNameLimit.
    announced.name = "Очень длинное имя хозяина комнаты, которое не влезет целиком";
    save(out + "/room_announcement/full_running", writeRoomAnnouncement(announced));

    struct RaceSeed {
        const char* name;
        int mode;
        int length;
        int errorEvery;
        int bots;
    };
    const RaceSeed races[] = {
        {"race", 0, 60, 7, 3},     {"words", 1, 40, 0, 3},        {"marathon", 2, 120, 11, 3},
        {"training", 3, 30, 5, 0}, {"room_of_nine", 0, 50, 9, 8},
    };
    for (const RaceSeed& seed : races) {
        std::vector<int> text = replays::russianText(seed.length);
        // The keystrokes are made from the same text the replay stores. They have to agree,
        // because the replay target works the result out again from text and keys and compares it
        // with the recorded one.
        Replay replay =
            replays::makeReplay(seed.mode, text, replays::typist(text, 170, seed.errorEvery, 1), seed.bots);
        save(out + "/replay_reader/" + seed.name, writeReplay(replay));
        std::string code = writeChallengeCode(replay);
        // The first byte tells the target which form follows: 0 for the text, 1 for the decoded
        // bytes, 2 for a replay payload. It is built with a count because a plain "\0" literal
        // would make an empty string.
        save(out + "/challenge_code/" + seed.name + "_text", std::string(1, '\0') + code);
        std::string packed;
        // The prefix is not part of the base64url, so it is cut off before decoding.
        base64UrlDecode(code.substr(std::string(challengePrefix).size()), packed);
        save(out + "/challenge_code/" + seed.name + "_bytes", std::string(1, '\1') + packed);
        // ownRun gives the replay that a challenge code is expected to read back as; the replay
        // target checks exactly that.
        save(out + "/challenge_code/" + seed.name + "_payload",
             std::string(1, '\2') + writeReplay(ownRun(replay)));
        // The same form 2, but with the whole replay, so the target also gets input that has not
        // been through ownRun.
        save(out + "/challenge_code/" + seed.name + "_with_cars", std::string(1, '\2') + writeReplay(replay));
    }
    return 0;
}
