// Writers, readers and checks of the LAN messages. All multi-byte
// values are little-endian whatever the machine.
#include "net/protocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/limits.h"
#include "base/utf8.h"

// The code point at position; bytes past the end or a zero byte end a sequence.
static int decodeAt(const std::string& text, std::size_t position, int& size) {
    return decodeUtf8(text.data() + position, text.size() - position, size);
}

// An empty payload gives 0, the same as a real tag of 0 would, so a caller for whom that matters
// tests empty() as well.
static std::uint8_t tagOf(std::span<const std::uint8_t> payload) {
    return payload.empty() ? 0 : payload[0];
}

// The fields come in the order writeRoomState appends them. Nothing stops at a failed read: ok
// stays false once cleared, so the later fields may hold leftovers, and one check at the end
// covers them all.
static bool readRacerRecord(MessageReader& reader, RoomRacerRecord& record) {
    record.occupied = readFlag(reader);
    record.connected = readFlag(reader);
    record.ready = readFlag(reader);
    record.name = readText(reader, nameTextLimit);
    return reader.ok;
}

static ClientCheck leave(const std::string& message) {
    ClientCheck check;
    check.reaction = ClientLeave;
    check.leaveMessage = message;
    return check;
}

// ---------------------------------------------------------------------------
// Reader
// ---------------------------------------------------------------------------

MessageReader startReading(std::span<const std::uint8_t> payload) {
    // The first field is read from wherever position starts by default. The tag in byte 0 is taken
    // with tagOf or payload[0] instead, so that default has to lie just past the tag.
    MessageReader reader;
    reader.payload = payload;
    return reader;
}

std::uint32_t readU32(MessageReader& reader) {
    std::size_t size = reader.payload.size();
    // The first test keeps the unsigned subtraction from wrapping: with an empty payload and
    // position 1, 0 - 1 would be huge and pass as enough bytes.
    if (reader.position > size || size - reader.position < 4) {
        reader.ok = false;
        return 0;
    }
    const std::uint8_t* bytes = reader.payload.data() + reader.position;
    reader.position += 4;
    // Each byte is widened to 32 bits before the shift, so a top byte of 128 or more does not run
    // into the sign bit of an int. The bytes 2C 01 00 00 give 300.
    return (std::uint32_t)bytes[0] | (std::uint32_t)bytes[1] << 8 | (std::uint32_t)bytes[2] << 16 |
           (std::uint32_t)bytes[3] << 24;
}

std::int32_t readI32(MessageReader& reader) {
    return (std::int32_t)readU32(reader);
}

float readF32(MessageReader& reader) {
    std::uint32_t bits = readU32(reader);
    float value;
    // The bit pattern is copied unchanged, so NaN and infinity from the wire get through here;
    // raceStateValid is where they are turned down.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool readFlag(MessageReader& reader) {
    // Any nonzero value counts as true, although appendFlag writes only 0 or 1.
    return readU32(reader) != 0;
}

std::string readText(MessageReader& reader, std::uint32_t maxBytes) {
    std::uint32_t length = readU32(reader);
    std::size_t size = reader.payload.size();
    std::size_t remaining = reader.position <= size ? size - reader.position : 0;
    // When the length itself could not be read it is 0 and ok is already false, so ok is tested
    // too. Comparing length with the bytes remaining, rather than adding it to position, leaves no
    // sum that could overflow. A length equal to maxBytes is still accepted.
    if (!reader.ok || (std::int32_t)length < 0 || length > maxBytes || remaining < length) {
        reader.ok = false;
        return {};
    }
    const char* bytes = reinterpret_cast<const char*>(reader.payload.data() + reader.position);
    reader.position += length;
    return std::string(bytes, length);
}

bool readerComplete(const MessageReader& reader) {
    // Leftover bytes count as failure too, so a message passes only when its fields fill the
    // payload exactly. The readers fill their message even when this is false, so its values may
    // be used only after a true result.
    return reader.ok && reader.position == reader.payload.size();
}

bool readHello(std::span<const std::uint8_t> payload, HelloMessage& message) {
    MessageReader reader = startReading(payload);
    message.magic = readText(reader, magicTextLimit);
    message.name = readText(reader, nameTextLimit);
    message.role = readU32(reader);
    return readerComplete(reader);
}

bool readRoomState(std::span<const std::uint8_t> payload, RoomStateMessage& message) {
    MessageReader reader = startReading(payload);
    message.raceRunning = readFlag(reader);
    message.mode = readU32(reader);
    message.map = readU32(reader);
    message.language = readU32(reader);
    // No count is sent: both sides must have the same number of racer and observer slots, or every
    // later field shifts. The result of readRacerRecord can be dropped because a failure stays in
    // reader.ok.
    for (RoomRacerRecord& racer : message.racers) readRacerRecord(reader, racer);
    for (RoomObserverRecord& observer : message.observers) {
        observer.occupied = readFlag(reader);
        observer.name = readText(reader, nameTextLimit);
    }
    message.textChoice = readI32(reader);
    message.customText = readText(reader, customTextByteLimit);
    message.taleIndex = readU32(reader);
    message.taleLengthIndex = readU32(reader);
    return readerComplete(reader);
}

bool readRaceState(std::span<const std::uint8_t> payload, RaceStateMessage& message) {
    MessageReader reader = startReading(payload);
    message.raceId = readU32(reader);
    message.clock = readF32(reader);
    for (ProgressRecord& racer : message.racers) {
        racer.typed = readU32(reader);
        racer.errors = readI32(reader);
        racer.finishTime = readF32(reader);
        racer.place = readU32(reader);
        racer.connected = readFlag(reader);
    }
    return readerComplete(reader);
}

// ---------------------------------------------------------------------------
// Writer
// ---------------------------------------------------------------------------

Bytes startMessage(MessageTag tag) {
    // The braces make a one-byte message holding the tag; parentheses would make a message of that
    // many zero bytes.
    return Bytes{(std::uint8_t)tag};
}

void appendU32(Bytes& out, std::uint32_t value) {
    out.push_back((std::uint8_t)value);
    out.push_back((std::uint8_t)(value >> 8));
    out.push_back((std::uint8_t)(value >> 16));
    out.push_back((std::uint8_t)(value >> 24));
}

void appendI32(Bytes& out, std::int32_t value) {
    appendU32(out, (std::uint32_t)value);
}

void appendF32(Bytes& out, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    appendU32(out, bits);
}

void appendFlag(Bytes& out, bool value) {
    appendU32(out, value ? 1u : 0u);
}

void appendText(Bytes& out, const std::string& text) {
    // The length counts bytes, not code points, and no limit is applied here. A text longer than
    // the receiver's readText allows makes it reject the whole message.
    appendU32(out, (std::uint32_t)text.size());
    out.insert(out.end(), text.begin(), text.end());
}

Bytes writeHello(const std::string& name, int role) {
    Bytes out = startMessage(HelloTag);
    appendText(out, protocolMagic);
    appendText(out, name);
    // A negative role becomes a large unsigned number, which checkHostMessage refuses because it
    // takes only 0 and 1.
    appendU32(out, (std::uint32_t)role);
    return out;
}

Bytes writeWelcome(int playerNumber) {
    Bytes out = startMessage(WelcomeTag);
    appendU32(out, (std::uint32_t)playerNumber);
    return out;
}

Bytes writeReject(const std::string& reason) {
    Bytes out = startMessage(RejectTag);
    appendText(out, reason);
    return out;
}

Bytes writeRoomState(const RoomStateMessage& message) {
    Bytes out = startMessage(RoomStateTag);
    appendFlag(out, message.raceRunning);
    appendU32(out, message.mode);
    appendU32(out, message.map);
    appendU32(out, message.language);
    for (const RoomRacerRecord& racer : message.racers) {
        appendFlag(out, racer.occupied);
        appendFlag(out, racer.connected);
        appendFlag(out, racer.ready);
        appendText(out, racer.name);
    }
    for (const RoomObserverRecord& observer : message.observers) {
        appendFlag(out, observer.occupied);
        appendText(out, observer.name);
    }
    appendI32(out, message.textChoice);
    appendText(out, message.customText);
    appendU32(out, message.taleIndex);
    appendU32(out, message.taleLengthIndex);
    return out;
}

Bytes writeRaceStart(std::uint32_t raceId, const std::vector<int>& text) {
    Bytes out = startMessage(RaceStartTag);
    // One tag byte, four for the race id and four for the count make 9, then four for each code
    // point: a text of 300 takes 1209 bytes.
    out.reserve(9 + text.size() * 4);
    appendU32(out, raceId);
    appendU32(out, (std::uint32_t)text.size());
    for (int codePoint : text) appendU32(out, (std::uint32_t)codePoint);
    return out;
}

Bytes writeRaceState(const RaceStateMessage& message) {
    Bytes out = startMessage(RaceStateTag);
    // Again 9 bytes for tag, race id and clock, then five fields of four bytes for each racer.
    out.reserve(9 + roomRacerSlots * 20);
    appendU32(out, message.raceId);
    appendF32(out, message.clock);
    for (const ProgressRecord& racer : message.racers) {
        appendU32(out, racer.typed);
        appendI32(out, racer.errors);
        appendF32(out, racer.finishTime);
        appendU32(out, racer.place);
        appendFlag(out, racer.connected);
    }
    return out;
}

Bytes writeReady(bool ready) {
    Bytes out = startMessage(ReadyTag);
    appendU32(out, ready ? 1u : 0u);
    return out;
}

Bytes writeKey(std::uint32_t raceId, int codePoint) {
    Bytes out = startMessage(KeyTag);
    appendU32(out, raceId);
    appendU32(out, (std::uint32_t)codePoint);
    return out;
}

Bytes writePing() {
    return startMessage(PingTag);
}

Bytes writePong() {
    return startMessage(PongTag);
}

Bytes writeFeatures(std::uint32_t features) {
    // This shares ReadyTag with writeReady and is told apart by its shape: 9 bytes with
    // featuresMarker first, where a plain Ready has 5 bytes.
    Bytes out = startMessage(ReadyTag);
    appendU32(out, featuresMarker);
    appendU32(out, features);
    return out;
}

Bytes writeLeadIn(std::uint32_t seconds) {
    Bytes out = startMessage(LeadInTag);
    appendU32(out, seconds);
    return out;
}

// NOTE: sized at once and filled in place; an insert after the tag makes
// GCC 12 at -O3 warn about bounds it cannot see.
Bytes writeChallenge(const RoomSalt& salt, const ChallengeNonce& nonce) {
    // challengeMessageBytes must equal one tag byte plus the sizes of salt and nonce, since both
    // copies write into this fixed buffer and do not grow it. checkClientMessage takes the parts
    // out in the same order.
    Bytes out(challengeMessageBytes);
    out[0] = ChallengeTag;
    std::memcpy(out.data() + 1, salt.data(), salt.size());
    std::memcpy(out.data() + 1 + salt.size(), nonce.data(), nonce.size());
    return out;
}

Bytes writeAnswer(const ChallengeAnswer& answer) {
    // answerMessageBytes must likewise be one more than the size of the answer.
    Bytes out(answerMessageBytes);
    out[0] = AnswerTag;
    std::memcpy(out.data() + 1, answer.data(), answer.size());
    return out;
}

// ---------------------------------------------------------------------------
// Names and code points
// ---------------------------------------------------------------------------

std::string cleanPlayerName(const std::string& name) {
    std::string cleaned;
    std::size_t position = 0;
    int copied = 0;
    // The limit counts code points, so a Cyrillic name may take more bytes than playerNameLimit.
    while (copied < playerNameLimit && position < name.size()) {
        int size = 0;
        int codePoint = decodeAt(name, position, size);
        // The name is cut at the first undecodable or control character, not freed of it: "Ann", a
        // tab and "B" give "Ann".
        if (size <= 0 || codePoint < 32 || codePoint == 127) break;
        appendUtf8(cleaned, codePoint);
        position += (std::size_t)size;
        copied++;
    }
    // Reached for an empty name and for one whose very first character was refused, so the result
    // is never empty.
    if (copied == 0) return "Гонщик";
    return cleaned;
}

std::size_t countDecodedCodepoints(const std::string& utf8) {
    std::size_t count = 0;
    std::size_t position = 0;
    while (position < utf8.size()) {
        int size = 0;
        decodeAt(utf8, position, size);
        // Moving on by at least one byte ensures that the loop ends on undecodable input; such a
        // step counts as one code point.
        position += size > 0 ? (std::size_t)size : 1;
        count++;
    }
    return count;
}

// ---------------------------------------------------------------------------
// Host-side checks
// ---------------------------------------------------------------------------

// A Features message: a Ready of exactly two fields, the first featuresMarker.
static bool readFeatures(std::span<const std::uint8_t> payload, std::uint32_t& features) {
    if (tagOf(payload) != ReadyTag) return false;
    MessageReader reader = startReading(payload);
    std::uint32_t marker = readU32(reader);
    // features is written even when the result is false, so the caller's value means something
    // only together with HostSetFeatures.
    features = readU32(reader);
    return readerComplete(reader) && marker == featuresMarker;
}

HostCheck checkHostMessage(SenderKind sender, bool raceRunning, std::uint32_t raceId,
                           std::span<const std::uint8_t> payload) {
    // Paths that find nothing acceptable return check with its default reaction, so a new branch
    // must set a reaction to have the message accepted or ignored.
    HostCheck check;
    std::uint8_t tag = tagOf(payload);
    if (sender == ChallengedSender) {
        // Only the Answer, of its exact size, or a Ping while the client
        // derives its key; anything else closes.
        if (payload.size() == 1 && tag == PingTag) {
            check.reaction = HostAnswerPong;
        } else if (payload.size() == answerMessageBytes && tag == AnswerTag) {
            check.reaction = HostCheckAnswer;
            // The exact size test above is what keeps this copy within check.answer.
            std::copy(payload.begin() + 1, payload.end(), check.answer.begin());
        }
        return check;
    }
    // This has to come before the branches below: there a two-field Ready would be ignored, for an
    // observer by its tag and for a racer by its extra bytes.
    if ((sender == ObserverSender || sender == RacerSender) && readFeatures(payload, check.features)) {
        check.reaction = HostSetFeatures;
        return check;
    }
    if (sender == ObserverSender) {
        if (payload.size() == 1 && tag == PingTag) {
            // Key and Ready messages from an observer are dropped without looking at their
            // contents, so they do not count as a breach.
            check.reaction = HostAnswerPong;
        } else if (!payload.empty() && (tag == KeyTag || tag == ReadyTag)) {
            check.reaction = HostIgnore;
        }
        return check;
    }
    if (sender == RacerSender) {
        if (payload.empty()) return check;
        MessageReader reader = startReading(payload);
        switch (tag) {
        case PingTag:
            if (payload.size() == 1) check.reaction = HostAnswerPong;
            break;
        case ReadyTag: {
            std::uint32_t ready = readU32(reader);
            // A Ready that is malformed, comes during a race or carries anything but 0 or 1 is
            // ignored. check.ready is filled in regardless and counts only with HostSetReady.
            bool valid = readerComplete(reader) && !raceRunning && ready <= 1;
            check.reaction = valid ? HostSetReady : HostIgnore;
            check.ready = ready == 1;
            break;
        }
        case KeyTag: {
            std::uint32_t keyRace = readU32(reader);
            std::uint32_t codePoint = readU32(reader);
            // The race id drops keys that were typed for another race: with race 5 current, a late
            // key for race 4 is ignored.
            bool valid = readerComplete(reader) && keyRace == raceId && isWireCodepoint(codePoint);
            check.reaction = valid ? HostJudgeKey : HostIgnore;
            check.codePoint = codePoint;
            break;
        }
        default: break;
        }
        return check;
    }
    if (sender == PendingSender && tag == HelloTag && !payload.empty()) {
        HelloMessage hello;
        bool complete = readHello(payload, hello);
        // A truncated Hello, a different magic and an unknown role all lead to the same refusal.
        // The name is passed on as received, limited only in bytes by readText.
        if (complete && hello.magic == protocolMagic && hello.role <= 1) {
            check.reaction = HostAdmit;
            check.name = hello.name;
            check.role = (int)hello.role;
        } else {
            check.reaction = HostRefuse;
            check.refusal = rejectVersion;
        }
    }
    return check;
}

// ---------------------------------------------------------------------------
// Client-side checks
// ---------------------------------------------------------------------------

bool roomSettingsValid(std::uint32_t mode, std::uint32_t map, std::uint32_t language) {
    // The values arrive unsigned, so one upper bound each is enough: a negative number sent by the
    // other side shows up as a huge one and fails.
    return mode < (std::uint32_t)lanModeCount && map < (std::uint32_t)mapCount &&
           language < (std::uint32_t)languageCount;
}

bool roomStateValid(const RoomStateMessage& message) {
    // This comes first so that paragraphCount below is asked only about a language in range.
    if (!roomSettingsValid(message.mode, message.map, message.language)) return false;
    for (const RoomRacerRecord& racer : message.racers)
        if (racer.connected && !racer.occupied) return false;
    int paragraphs = paragraphCount((int)message.language);
    // The lowest allowed choice depends on the language: TaleText for Russian, CustomText for the
    // others. The upper bound is the paragraph count, so with 10 paragraphs the last valid choice
    // is 9.
    int lowest = message.language == Russian ? TaleText : CustomText;
    if (message.textChoice < lowest || message.textChoice >= paragraphs) return false;
    // readText has already limited the bytes; this limits the code points, which can be fewer.
    if (countDecodedCodepoints(message.customText) > (std::size_t)customTextLimit) return false;
    // The tale indexes must be in range whatever textChoice says, even when no tale is chosen.
    return message.taleIndex < (std::uint32_t)taleCount &&
           message.taleLengthIndex < (std::uint32_t)taleLengthCount;
}

bool raceStateValid(const RaceStateMessage& message, std::size_t raceTextLength) {
    // isfinite is needed besides the comparison, because NaN < -3.1f is false and would pass. The
    // clock may be somewhat below zero.
    if (!std::isfinite(message.clock) || message.clock < -3.1f) return false;
    for (const ProgressRecord& racer : message.racers) {
        // typed may equal the text length: for 300 code points, 300 is valid and 301 is not.
        if (racer.typed > raceTextLength || racer.errors < 0 || racer.place > 9) return false;
        if (!std::isfinite(racer.finishTime)) return false;
    }
    return true;
}

// Two switches split the messages: the first handles those that may come before the client has a
// number, the second those that need one. The payload is fully checked before a reaction other
// than leaving is set.
ClientCheck checkClientMessage(const ClientView& view, std::span<const std::uint8_t> payload) {
    if (payload.empty()) return leave(clientEmptyMessage);
    bool assigned = view.localNumber >= 0;
    MessageReader reader = startReading(payload);
    ClientCheck check;
    switch (payload[0]) {
    case PongTag:
        if (payload.size() == 1) {
            check.reaction = ClientIgnore;
            return check;
        }
        return leave(assigned ? clientUnknownMessage : clientNotAdmitted);
    case RejectTag: {
        std::string reason = readText(reader, reasonTextLimit);
        // A well formed Reject ends the connection with the host's own words, whether or not a
        // number was assigned.
        return leave(readerComplete(reader) ? reason : clientBadReject);
    }
    case WelcomeTag: {
        std::uint32_t number = readU32(reader);
        // A second Welcome is an error, since the number is assigned once. 0 is refused, and so is
        // anything above lastPlayerNumber.
        if (!readerComplete(reader) || assigned || number < 1 || number > lastPlayerNumber)
            return leave(clientBadWelcome);
        check.reaction = ClientAssign;
        check.playerNumber = (int)number;
        return check;
    }
    case ChallengeTag: {
        // For a client that has its number this goes on to the second switch, which leaves with a
        // different message.
        if (assigned) break;
        if (payload.size() != challengeMessageBytes) return leave(clientNotAdmitted);
        auto salt = payload.begin() + 1;
        // Salt first, then nonce, as writeChallenge lays them out; the size test above keeps both
        // copies in bounds.
        std::copy(salt, salt + roomSaltBytes, check.salt.begin());
        std::copy(salt + roomSaltBytes, payload.end(), check.nonce.begin());
        check.reaction = ClientAnswer;
        return check;
    }
    default: break;
    }
    if (!assigned) return leave(clientNotAdmitted);
    switch (payload[0]) {
    case RoomStateTag:
        // The order matters: the values are judged only once the whole message has been read.
        if (!readRoomState(payload, check.room) || !roomStateValid(check.room)) return leave(clientBadRoom);
        check.reaction = ClientReplaceRoom;
        return check;
    case RaceStartTag: {
        check.start.raceId = readU32(reader);
        std::uint32_t count = readU32(reader);
        // The count is checked before reserve, so a false one cannot ask for a huge allocation. A
        // count that could not be read is 0 and is caught here as well.
        if (count < 1 || count > raceTextLimit) return leave(clientBadRaceText);
        bool inRange = true;
        check.start.text.reserve(count);
        // The loop ends at the first failed read, so a count larger than the payload holds does
        // not keep adding zeros.
        for (std::uint32_t i = 0; i < count && reader.ok; i++) {
            std::uint32_t codePoint = readU32(reader);
            inRange = inRange && isWireCodepoint(codePoint);
            check.start.text.push_back((int)codePoint);
        }
        bool observer = view.localNumber >= firstObserverNumber;
        // The slot test must stand before the lookup, since observer numbers lie outside
        // racerConnected.
        bool racing = view.localNumber < roomRacerSlots && view.racerConnected[view.localNumber];
        // Race ids must grow: after race 4 a start for 4 or lower is refused, and 5 or any higher
        // one is taken. A racer whose slot is not marked connected may not be sent a start either.
        if (!readerComplete(reader) || !inRange || check.start.raceId <= view.raceId || !(observer || racing))
            return leave(clientBadRaceStart);
        check.reaction = ClientStartRace;
        return check;
    }
    case RaceStateTag:
        if (!readRaceState(payload, check.state) || !raceStateValid(check.state, view.raceTextLength))
            return leave(clientBadRaceState);
        // A valid state for another race, or one that comes while no race is running, is dropped
        // without leaving the room.
        check.reaction =
            view.raceRunning && check.state.raceId == view.raceId ? ClientApplyRaceState : ClientIgnore;
        return check;
    case ChallengeTag: return leave(clientUnknownMessage); // a member is never challenged
    case LeadInTag: {
        std::uint32_t seconds = readU32(reader);
        if (!readerComplete(reader) || seconds > leadInSecondsLimit) return leave(clientBadRoom);
        check.reaction = ClientShowLeadIn;
        check.leadInSeconds = (int)seconds;
        return check;
    }
    default: return leave(clientUnknownMessage);
    }
}
