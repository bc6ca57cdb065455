// Result cards without drawing: the race's weakest keys, the facts a card
// shows, its summary line and layout, and writing the painted card into
// cards/ with the summary on the clipboard.
#include "race/result_card.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>

#include "base/input.h"
#include "base/system.h"
#include "race/race_view.h"
#include "race/replay_view.h"
#include "world/track.h"

const char* const cardFolder = "cards";
std::string (*resultCardPainter)(const ResultCardFacts& facts) = nullptr;

// ---------------------------------------------------------------------------
// Pure rules
// ---------------------------------------------------------------------------

std::vector<CardKey> weakestKeys(const RaceKeyRecord& record, const std::vector<int>& text, int count) {
    // Misses and times come from separate parts of the record, so a key may have either without
    // the other.
    struct Tally {
        int misses = 0;
        long long totalMs = 0;
        int timed = 0;
    };
    std::map<int, Tally> keys; // by the key that was due
    for (const WrongKey& w : record.wrongKeys)
        if (w.position >= 0 && w.position < (int)text.size()) keys[text[(size_t)w.position]].misses++;
    // The two lists are read in step by text position, and the shorter one sets the end, so
    // neither is indexed past its last entry.
    size_t n = std::min(record.keyMs.size(), text.size());
    for (size_t k = 0; k < n; k++) {
        // A negative time stays out of both the sum and the count, so it can't pull the mean down.
        if (record.keyMs[k] < 0) continue;
        Tally& t = keys[text[k]];
        t.totalMs += record.keyMs[k];
        t.timed++;
    }
    std::vector<CardKey> weak;
    std::map<int, double> mean; // exact means, so keys that round alike keep their order
    for (const auto& [key, t] : keys) {
        bool timed = t.timed >= slowKeyMinimum;
        // A key with misses is kept even when it has too few times for a mean; one without misses
        // needs at least slowKeyMinimum of them.
        if (t.misses == 0 && !timed) continue;
        double m = timed ? (double)t.totalMs / t.timed : -1.0;
        mean[key] = m;
        weak.push_back({key, t.misses, timed ? (int)std::llround(m) : -1});
    }
    // NOTE: the map gave code point order, which the stable sort keeps for ties.
    std::stable_sort(weak.begin(), weak.end(), [&mean](const CardKey& a, const CardKey& b) {
        if ((a.misses > 0) != (b.misses > 0)) return a.misses > 0;
        if (a.misses != b.misses) return a.misses > b.misses;
        // Example: keys with 2 misses at 300 ms, 2 at 410 ms and none at 900 ms come out as 410,
        // 300, 900. An untimed key's -1 puts it after timed keys with as many misses.
        return mean[a.codepoint] > mean[b.codepoint];
    });
    // A negative count gives an empty list; cast unchecked to size_t it would become a huge size.
    if ((int)weak.size() > count) weak.resize((size_t)std::max(count, 0));
    return weak;
}

ResultCardFacts resultCardFacts(const RaceSession& s, std::int64_t when) {
    ResultCardFacts f;
    const Racer& me = s.racers[0];
    f.name = me.name;
    f.car = {me.color.r, me.color.g, me.color.b, 255};
    std::time_t time = (std::time_t)when;
    // localtime may return null, and a later call may overwrite its result, so the text is made
    // from it at once.
    const std::tm* local = std::localtime(&time);
    f.dateTime = local ? replayDateText(*local) : "—";
    // Digits and dots take one byte each, so ten bytes are the whole date: "05.03.2024 14:07"
    // gives "05.03.2024".
    f.date = local ? f.dateTime.substr(0, 10) : "—";
    f.mode = std::clamp(s.mode, 0, modeCount - 1);
    // resultSummaryLine indexes mapCatalogue with this value, so it must stay in range.
    f.map = std::clamp(s.map, 0, mapCount - 1);
    f.lanRace = s.lanRace;
    f.text = textLabel(s.title, s.text, cardTextLabelLimit);
    f.length = (int)s.text.size();
    f.speed = s.finalCpm;
    f.accuracy = s.accuracy;
    f.errors = s.errors;
    f.time = formatRaceTime((float)s.finalTimeMs / 1000.0f);
    // Zero is what cardPlaceText and resultSummaryLine test to tell Training from a placed race.
    f.place = f.mode == Training ? 0 : s.place;
    f.racers = 0;
    for (const Racer& r : s.racers)
        if (r.active) f.racers++;
    f.bestStreak = s.bestStreak;
    f.chart = s.speedHistory;
    f.weakestKeys = weakestKeys(s.keyRecord, s.text);
    return f;
}

std::string cardPlaceText(const ResultCardFacts& f) {
    char buffer[32];
    if (f.place > 0)
        std::snprintf(buffer, sizeof buffer, "%d-е", f.place);
    else
        std::snprintf(buffer, sizeof buffer, "%d", f.bestStreak);
    return buffer;
}

std::string resultSummaryLine(const ResultCardFacts& f) {
    char figures[96];
    // Only numbers go through the fixed buffer, which holds even the longest ints; the names of
    // any length are joined as strings.
    std::snprintf(figures, sizeof figures, ", %d зн. · %d зн/мин · %d %% · ", f.length, f.speed, f.accuracy);
    std::string place = "тренировка";
    if (f.place > 0) place = std::to_string(f.place) + "-е место";
    return std::string("Rydval · ") + mapCatalogue[f.map].name + " · " + f.text + figures + place + " · " +
           f.date;
}

ResultCardLayout resultCardLayout() {
    ResultCardLayout l;
    const float W = (float)resultCardWidth, margin = 48;
    l.header = {0, 0, W, 96};
    l.name = {margin, 122};
    l.text = {margin, 184};
    // The added 16 stands for the gap the last tile doesn't need: (1200 - 96 + 16) / 4 = 280, so
    // tiles 264 wide start at 48, 328, 608 and 888, and the last ends at 1152, on the right
    // margin.
    float pitch = (W - 2 * margin + 16) / 4;
    for (int k = 0; k < 4; k++) l.figures[k] = {margin + pitch * (float)k, 232, pitch - 16, 124};
    l.chart = {margin, 384, 700, 206};
    l.keys = {margin + 716, 384, W - 2 * margin - 716, 206};
    return l;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

void writeResultCard() {
    std::int64_t when = race.replayReady ? lastRaceReplay.when : (std::int64_t)std::time(nullptr);
    ResultCardFacts facts = resultCardFacts(race, when);
    std::string png = resultCardPainter ? resultCardPainter(facts) : std::string();
    // Set before the first check so that both early returns leave the status as a failure; only a
    // written card clears it.
    race.resultsStatusFailed = true;
    if (png.empty()) {
        race.resultsStatus = "Карточка не получилась";
        return;
    }
    std::string file = saveDatedFile(cardFolder, when, ".png", png, BinaryFile);
    if (file.empty()) {
        race.resultsStatus = "Карточка не записана";
        return;
    }
    std::string summary = resultSummaryLine(facts);
    // The clipboard is replaced only once the file is written, so a failed card leaves its
    // contents alone.
    putOnClipboard(summary);
    TraceLog(LOG_INFO, "CARD: %s/%s, %s", cardFolder, file.c_str(), summary.c_str());
    race.resultsStatusFailed = false;
    race.resultsStatus = std::string("Карточка: ") + cardFolder + "/" + file + " · итог скопирован";
}
