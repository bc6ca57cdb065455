// Test support for replays: a typist that always types the same way, and
// whole replays of a race built as a recorder builds them (the player's
// keys, bots sampled every 100 ms of race time, finishes and places). Needs
// no raylib, so the benchmarks and the fuzzers' seed writer use it too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "race/replay.h"
#include "base/utf8.h"

namespace replays {

// A key that never counts for due: ъ, or ы where ъ is due.
inline int wrongFor(int due) {
    return due == 0x044A ? 0x044B : 0x044A;
}

// Keys typing the whole text from startMs on: steps of meanMs give or take
// a third, from a fixed generator, and a wrong key before every
// errorEvery-th character (none when errorEvery is 0).
inline std::vector<ReplayKey> typist(const std::vector<int>& text, int meanMs, int errorEvery,
                                     std::uint32_t seed, std::uint32_t startMs = 400) {
    std::vector<ReplayKey> keys;
    std::uint32_t state = seed * 2654435761u + 1;
    auto step = [&] {
        state = state * 1664525u + 1013904223u;
        int spread = meanMs * 2 / 3 + 1;
        return (std::uint32_t)(meanMs - spread / 2 + (int)((state >> 8) % (std::uint32_t)spread));
    };
    std::uint32_t ms = startMs;
    for (size_t i = 0; i < text.size(); i++) {
        if (errorEvery > 0 && i % (size_t)errorEvery == (size_t)errorEvery - 1) {
            keys.push_back({ms, wrongFor(text[i]), false});
            ms += step();
        }
        keys.push_back({ms, text[i], true});
        ms += step();
    }
    return keys;
}

// A replay of a race on text typed with keys: Marathon (mode 2) runs two
// laps; bots (up to 8) type at 260, 330, 410 ... characters a minute and are
// sampled every 100 ms until 2 s after the player's finish.
inline Replay makeReplay(int mode, const std::vector<int>& text, const std::vector<ReplayKey>& keys,
                         int bots) {
    static const char* const names[] = {"Молния", "Турбо",  "Пуля",  "Шустрик",
                                        "Ракета", "Комета", "Вихрь", "Гепард"};
    static const ReplayColor colors[] = {{40, 110, 235, 255},  {250, 190, 30, 255}, {40, 175, 90, 255},
                                         {150, 70, 200, 255},  {250, 130, 30, 255}, {235, 235, 240, 255},
                                         {245, 120, 180, 255}, {40, 42, 50, 255}};
    static const float lanes[] = {-2.7f, -0.9f, 0.9f, 2.7f, -2.7f, -0.9f, 0.9f, 2.7f, 0.0f};
    Replay r;
    r.when = 1797000000;
    r.mode = mode;
    r.map = 1;
    r.language = 0;
    r.laps = mode == 2 ? 2 : 1;
    r.title = "Колобок";
    r.text = text;
    r.keys = keys;
    r.result = replayResult(text, keys);

    ReplayRacer player;
    player.name = "Гонщик";
    player.color = {225, 40, 40, 255};
    player.laneOffset = lanes[0];
    player.player = true;
    player.finishMs = r.result.timeMs;
    r.racers.push_back(player);

    std::uint32_t end = r.result.timeMs + 2000;
    std::uint32_t full = (std::uint32_t)text.size() * 100;
    for (int b = 0; b < bots && b < 8; b++) {
        ReplayRacer bot;
        bot.name = names[b];
        bot.color = colors[b];
        bot.laneOffset = lanes[b + 1];
        bot.startDistance = b + 1 < 5 ? -6.0f : -13.0f;
        double perMs = (260.0 + 70.0 * b) / 60.0 / 1000.0 * 100.0; // hundredths of a character per ms
        for (std::uint32_t t = 0; t <= end; t += 100) {
            std::uint32_t typed = std::min(full, (std::uint32_t)(perMs * t));
            addProgressSample(bot.samples, t, typed);
            if (typed == full && bot.finishMs == replayNoFinish) bot.finishMs = t;
        }
        r.racers.push_back(bot);
    }

    // Places by finish time, the player's key deciding a tie.
    std::vector<ReplayRacer*> finished;
    for (ReplayRacer& racer : r.racers)
        if (racer.finishMs != replayNoFinish) finished.push_back(&racer);
    std::stable_sort(finished.begin(), finished.end(),
                     [](const ReplayRacer* a, const ReplayRacer* b) { return a->finishMs < b->finishMs; });
    for (size_t i = 0; i < finished.size(); i++) finished[i]->place = (int)i + 1;
    r.place = r.racers[0].place;
    return r;
}

// A Russian text of n characters (n at least 1) from a few sentences,
// repeated; it never ends in a space.
inline std::vector<int> russianText(int n) {
    const std::string source =
        "Жили-были старик со старухой. Вот и говорит старик старухе: поди-ка, старуха, по "
        "коробу поскреби, по сусеку помети, не наскребёшь ли муки на колобок. ";
    std::vector<int> all = toCodepoints(source);
    std::vector<int> text;
    for (int i = 0; (int)text.size() < n; i++) text.push_back(all[(size_t)i % all.size()]);
    if (text.back() == ' ') text.back() = '.';
    return text;
}

} // namespace replays
