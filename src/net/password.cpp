// Room passwords on libsodium: Argon2id for the key, HMAC-SHA-512-256
// (crypto_auth) for the answer, and the lockout of sources that guess.
#include "net/password.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include "net/sockets.h"

// Turns a room password into a key, answers and checks nonce challenges with that key, and refuses
// sources that answer wrong too often. startKeyDerivation runs the slow derivation on a detached
// thread and returns a shared job, which the caller polls with keyDerivationDone until the worker
// publishes its result. derivationsRunning is shared by all jobs and bounds the threads. The
// lockout keeps its state in the caller's PasswordLockout, takes the time as an argument and does
// no locking of its own.
static_assert(roomSaltBytes == crypto_pwhash_SALTBYTES);
// The header states these sizes as plain numbers; a mismatch with libsodium stops the build
// instead of letting a call run past an array.
static_assert(roomKeyBytes == crypto_auth_KEYBYTES);
static_assert(answerBytes == crypto_auth_BYTES);
static_assert(roomKeyOpsLimit >= crypto_pwhash_OPSLIMIT_MIN && roomKeyMemLimit >= crypto_pwhash_MEMLIMIT_MIN);

// One derivation, shared by the session that asked for it and the worker
// that runs it; whichever lets go last frees it.
struct KeyDerivation {
    std::string password; // fixed before the worker starts, wiped by it
    RoomSalt salt{};      // fixed before the worker starts
    bool (*derive)(const std::string&, const RoomSalt&, RoomKey&) = nullptr; // fixed before the worker starts
    std::atomic<bool> done{false}; // set by the worker once key and ok are written
    bool ok = false;               // the worker's result, read after done
    RoomKey key{};
    // Also covers a job whose thread never started, where no worker wiped the password. The key
    // stays in the job until its last owner lets go.
    ~KeyDerivation() {
        wipePassword(password);
        wipeKey(key);
    }
};

// Counts threads, not jobs: dropping a job does not lower it, only the end of its worker does.
static std::atomic<int> derivationsRunning{0};

// Copied into each job at its start, so replacing it does not affect a derivation already under
// way.
bool (*deriveKeyOnWorker)(const std::string& password, const RoomSalt& salt, RoomKey& key) = deriveRoomKey;

// ---------------------------------------------------------------------------
// Keys and answers
// ---------------------------------------------------------------------------

bool startPasswords() {
    static std::once_flag once;
    static bool started = false;
    // sodium_init gives 0 on the first success, 1 when already initialised and -1 on failure.
    // call_once makes concurrent callers wait, and a failure is remembered rather than retried.
    std::call_once(once, [] { started = sodium_init() >= 0; });
    return started;
}

RoomSalt freshRoomSalt() {
    startPasswords();
    RoomSalt salt;
    randombytes_buf(salt.data(), salt.size());
    return salt;
}

ChallengeNonce freshChallengeNonce() {
    startPasswords();
    ChallengeNonce nonce;
    randombytes_buf(nonce.data(), nonce.size());
    return nonce;
}

bool deriveRoomKey(const std::string& password, const RoomSalt& salt, RoomKey& key) {
    if (!startPasswords()) return false;
    // Both sides must use the same salt, limits and algorithm, since changing one of them gives
    // another key and the right password would no longer match.
    return crypto_pwhash(key.data(), key.size(), password.data(), password.size(), salt.data(),
                         roomKeyOpsLimit, roomKeyMemLimit, crypto_pwhash_ALG_ARGON2ID13) == 0;
}

ChallengeAnswer challengeAnswer(const ChallengeNonce& nonce, const RoomKey& key) {
    startPasswords();
    ChallengeAnswer answer;
    crypto_auth(answer.data(), nonce.data(), nonce.size(), key.data());
    return answer;
}

bool challengeAnswerRight(const ChallengeNonce& nonce, const RoomKey& key, const ChallengeAnswer& answer) {
    startPasswords();
    return crypto_auth_verify(answer.data(), nonce.data(), nonce.size(), key.data()) == 0;
}

void wipeKey(RoomKey& key) {
    sodium_memzero(key.data(), key.size());
}

void wipePassword(std::string& password) {
    // The bytes are zeroed first because clear() only resets the length and leaves them in the
    // buffer.
    if (!password.empty()) sodium_memzero(password.data(), password.size());
    password.clear();
}

// ---------------------------------------------------------------------------
// The worker
// ---------------------------------------------------------------------------

std::shared_ptr<KeyDerivation> startKeyDerivation(const std::string& password, const RoomSalt& salt) {
    // This test and the increment below are separate steps, so the bound relies on jobs being
    // started from one thread; workers only lower the count.
    if (derivationsRunning.load() >= keyDerivationsAtOnce) return nullptr;
    auto job = std::make_shared<KeyDerivation>();
    job->password = password;
    job->salt = salt;
    job->derive = deriveKeyOnWorker;
    // Raised before the thread exists, so a worker that ends quickly cannot lower the count first.
    derivationsRunning++;
    try {
        // NOTE: detached, so a derivation the player gave up on never holds
        // up a frame or the program's exit; at most keyDerivationsAtOnce of
        // them (64 MiB each) run at a time.
        std::thread([job] {
            RoomKey key{};
            job->ok = job->derive(job->password, job->salt, key);
            job->key = key;
            wipeKey(key);
            wipePassword(job->password);
            // Comes after ok, key and the wiping: the release store pairs with the acquire load in
            // keyDerivationDone, so a caller that sees done also sees the finished result.
            job->done.store(true, std::memory_order_release);
            derivationsRunning--;
        }).detach();
    } catch (const std::system_error&) {
        // With no thread started, no worker will lower the count, so it is done here.
        derivationsRunning--;
        return nullptr;
    }
    return job;
}

bool keyDerivationDone(const std::shared_ptr<KeyDerivation>& job, RoomKey& key, bool& ok) {
    // A null job reads as not done, and until the job is done key and ok are left untouched.
    if (!job || !job->done.load(std::memory_order_acquire)) return false;
    ok = job->ok;
    key = job->key;
    return true;
}

int runningKeyDerivations() {
    return derivationsRunning.load();
}

// ---------------------------------------------------------------------------
// The lockout
// ---------------------------------------------------------------------------

static bool expired(const WrongAnswers& entry, float now) {
    // times is in ascending order, so back() is the latest. With no lock and a last wrong answer
    // at 40, the entry expires at 100.
    return entry.lockedUntil <= now && (entry.times.empty() || now - entry.times.back() >= wrongAnswerWindow);
}

bool lockoutRefuses(const PasswordLockout& lockout, const NetEndpoint& source, float now) {
    for (const WrongAnswers& entry : lockout.entries)
        if (sameSource(entry.source, source)) return entry.lockedUntil > now;
    return false;
}

void recordWrongAnswer(PasswordLockout& lockout, const NetEndpoint& source, float now) {
    std::vector<WrongAnswers>& entries = lockout.entries;
    // The entry of this source is kept even when expired, because it is reused below.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const WrongAnswers& e) {
                                     return expired(e, now) && !sameSource(e.source, source);
                                 }),
                  entries.end());
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const WrongAnswers& e) { return sameSource(e.source, source); });
    if (found == entries.end()) {
        // Makes room by lastSeen alone, so even an entry still locked can be the one dropped.
        if (entries.size() >= lockoutEntryLimit) {
            auto oldest = std::min_element(
                entries.begin(), entries.end(),
                [](const WrongAnswers& a, const WrongAnswers& b) { return a.lastSeen < b.lastSeen; });
            entries.erase(oldest);
        }
        entries.push_back(WrongAnswers{});
        // push_back may move the elements, so the iterator is taken anew.
        found = entries.end() - 1;
        found->source = source;
    }
    WrongAnswers& entry = *found;
    entry.lastSeen = now;
    // Wrong answers at 0, 10, 20, 30 and 40 lock the source until 100. Were the fifth at 60, the
    // one at 0 would drop out here and four would remain.
    entry.times.erase(std::remove_if(entry.times.begin(), entry.times.end(),
                                     [&](float t) { return now - t >= wrongAnswerWindow; }),
                      entry.times.end());
    entry.times.push_back(now);
    if (entry.times.size() > (std::size_t)wrongAnswersToLockOut) entry.times.erase(entry.times.begin());
    if (entry.times.size() >= (std::size_t)wrongAnswersToLockOut) {
        entry.lockedUntil = now + lockoutSeconds;
        entry.times.clear(); // a minute refused, then five guesses again
    }
}

void shiftLockout(PasswordLockout& lockout, float seconds) {
    // Moving all times by the same amount keeps the waits: locked until 130 at clock 100 becomes
    // 30 at clock 0, still 30 seconds to go.
    for (WrongAnswers& entry : lockout.entries) {
        for (float& t : entry.times) t -= seconds;
        entry.lockedUntil -= seconds;
        entry.lastSeen -= seconds;
    }
}
