// The replay folder: each finished race's replay saved beside the game, the
// clean-up that keeps the newest fifty and every map best, and reading a
// file back.
#include <cstring>
#include <ctime>

#include "base/keyvalue.h"
#include "base/system.h"
#include "race/race.h"
#include "race/replay_view.h"

// Saves, reads back and prunes replay files in one relative folder, and gives other kinds of file
// the same dated names. After a race keepRaceReplay builds the record, checks it and hands it to
// saveReplay, which writes the new file first and then prunes from a fresh listing. lastRaceReplay
// holds the latest record in memory, and race.replayReady tells whether that record passed its
// check and may be played.
const char* const replayFolder = "replays";
const char* const damagedReplayMessage = "Повтор повреждён";

Replay lastRaceReplay;

static std::string replayPath(const std::string& fileName) {
    return std::string(replayFolder) + "/" + fileName;
}

bool isReplayFileName(const std::string& name) {
    std::string extension = replayExtension;
    return name.size() > extension.size() &&
           name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
}

// A file that can't be read at all is reported as ReplayTruncated, so callers need only tell
// ReplayOk from a refusal.
ReplayVerdict loadReplay(const std::string& fileName, Replay& replay) {
    std::string bytes;
    // One byte over the limit is read, so a file too large is told apart.
    if (!readWholeFile(replayPath(fileName).c_str(), bytes, replayFileLimit + 1)) return ReplayTruncated;
    return readReplay(bytes, replay);
}

std::vector<ReplayListing> listReplayFolder() {
    std::vector<ReplayListing> listing;
    for (const std::string& name : listFolder(replayFolder)) {
        if (!isReplayFileName(name)) continue;
        Replay replay;
        ReplayListing entry;
        entry.fileName = name;
        // A file that fails to load keeps when at 0 and mapBest false, so the clean-up ranks it
        // among the oldest and no best protects it.
        if (loadReplay(name, replay) == ReplayOk) {
            entry.when = replay.when;
            entry.mapBest = replay.mapBest;
        }
        listing.push_back(entry);
    }
    return listing;
}

bool saveReplay(const Replay& replay) {
    if (!makeFolder(replayFolder)) {
        TraceLog(LOG_WARNING, "REPLAY: the folder %s could not be made", replayFolder);
        return false;
    }
    std::time_t when = (std::time_t)replay.when;
    const std::tm* local = std::localtime(&when);
    std::tm fallback = {};
    std::string name = replayFileName(local ? *local : fallback, listFolder(replayFolder));
    if (name.empty()) {
        TraceLog(LOG_WARNING, "REPLAY: no free file name for the race's second");
        return false;
    }
    std::string path = replayPath(name);
    if (!writeFileAtomically(path.c_str(), writeReplay(replay), BinaryFile)) {
        TraceLog(LOG_WARNING, "REPLAY: %s could not be written", path.c_str());
        return false;
    }
    // The folder is listed again after the write, so the new file counts among the newest. An old
    // file that can't be removed costs a warning, not the save.
    for (const std::string& old : replaysToRemove(listReplayFolder()))
        if (!removeFile(replayPath(old).c_str())) TraceLog(LOG_WARNING, "REPLAY: %s stays", old.c_str());
    return true;
}

std::string saveDatedFile(const char* folder, std::int64_t when, const char* extension,
                          const std::string& bytes, FileMode mode) {
    if (!makeFolder(folder)) {
        TraceLog(LOG_WARNING, "FILES: the folder %s could not be made", folder);
        return std::string();
    }
    std::time_t time = (std::time_t)when;
    const std::tm* local = std::localtime(&time);
    std::tm fallback = {};
    const std::tm& at = local ? *local : fallback;
    // The names of that second with the extension, "_NN" from 01 on: one
    // that holds these bytes already is the file; the others are taken.
    std::string first = replayFileName(at, {}, extension);
    // Cuts off the extension and the two digits of NN: with ".png", "2024-05-17_21-04-33_01.png"
    // leaves "2024-05-17_21-04-33_", shared by every name of that second.
    std::string prefix = first.substr(0, first.size() - std::strlen(extension) - 2);
    std::vector<std::string> taken;
    for (const std::string& name : listFolder(folder)) {
        if (name.size() != first.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        std::string held;
        std::string path = std::string(folder) + "/" + name;
        // A text file reads back with its line ends as the system wrote them.
        if (readWholeFile(path.c_str(), held, bytes.size() + 64)) {
            // Saving the same bytes for the same second again returns the earlier name and writes
            // no copy.
            if (held == bytes) return name;
            if (mode == TextFile && textLines(held) == textLines(bytes)) return name;
        }
        taken.push_back(name);
    }
    std::string name = replayFileName(at, taken, extension);
    std::string path = std::string(folder) + "/" + name;
    // An empty name means no number was free. It is tested first, because path would then be just
    // the folder and a slash.
    if (name.empty() || !writeFileAtomically(path.c_str(), bytes, mode)) {
        TraceLog(LOG_WARNING, "FILES: %s could not be written", path.c_str());
        return std::string();
    }
    return name;
}

void keepRaceReplay() {
    lastRaceReplay = finishedReplay(race, (std::int64_t)std::time(nullptr));
    ReplayVerdict verdict = checkReplay(lastRaceReplay);
    race.replayReady = verdict == ReplayOk;
    if (!race.replayReady) {
        TraceLog(LOG_WARNING, "REPLAY: the race's replay is not kept (rule %d)", (int)verdict);
        return;
    }
    // The result is not needed here: if the write fails, the race can still be watched from
    // lastRaceReplay.
    saveReplay(lastRaceReplay);
}
