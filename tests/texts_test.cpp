// Tests of the text library: the tables, the generators, the room
// text, UTF-8 decoding and the clean-up of a player's own text.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "race/race.h"
#include "raylib.h"
#include "texts/texts.h"

namespace {

// Independent of the code under test: counts the bytes that do not continue
// a UTF-8 sequence. Only used on valid UTF-8.
int countCodepoints(const std::string& s) {
    // A continuation byte has the bit pattern 10xxxxxx, so masking with 0xC0 leaves 0x80 for it,
    // and each other byte starts a new character. "Жё" is the four bytes D0 96 D1 91: D0 and D1
    // are counted, 96 and 91 are not, giving 2.
    int n = 0;
    for (unsigned char b : s)
        if ((b & 0xC0) != 0x80) ++n;
    return n;
}

// Empty parts are kept: splitting "a  b" at " " gives "a", "" and "b", so a doubled separator
// shows up as a higher part count. An empty input gives one empty part. The separator must not be
// empty, or the search would find a match at the same place forever.
std::vector<std::string> split(const std::string& s, const std::string& separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t at = s.find(separator, start);
        if (at == std::string::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, at - start));
        // Continues behind the whole separator, which may be longer than one character, as ". "
        // is.
        start = at + separator.size();
    }
}

// Puts the separator between items only, so the result has none at either end, and a count of 0
// gives an empty string.
std::string join(const char* const* items, int count, const char* separator) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

// 0x410 to 0x44F is the unbroken run from А to я. Ё (0x401) and ё (0x451) lie outside that run and
// have to be named separately. Digits, quotes, question marks and exclamation marks are refused.
bool isTaleCharacter(int c) {
    return (c >= 0x410 && c <= 0x44F) || c == 0x401 || c == 0x451 || c == ' ' || c == ',' || c == '.' ||
           c == ':' || c == '-';
}

// Finds a paragraph by its content and returns the first match, so the index is only unambiguous
// while the texts of a table differ from one another. A language other than English is looked up
// in the Russian table.
int paragraphIndex(int language, const std::string& text) {
    const bool english = language == English;
    const int count = english ? englishParagraphCount : russianParagraphCount;
    for (int i = 0; i < count; ++i)
        if (text == (english ? englishParagraphs[i] : russianParagraphs[i])) return i;
    // -1 cannot be a table index, so callers check for it before they rely on the result.
    return -1;
}

// A seed whose first GetRandomValue(0, max) is value.
unsigned int seedForFirstDraw(int max, int value) {
    // Tries seeds in rising order until one gives the wanted draw, so no test has to hard-code a
    // seed that depends on the random generator in use. The search leaves the generator seeded and
    // one draw further on, so a caller must call SetRandomSeed with the result before it uses it.
    for (unsigned int seed = 1; seed < 100000; ++seed) {
        SetRandomSeed(seed);
        if (GetRandomValue(0, max) == value) return seed;
    }
    // ADD_FAILURE marks the test as failed but does not end it; the caller carries on with seed 0.
    ADD_FAILURE() << "no seed draws " << value << " out of 0.." << max;
    return 0;
}

// Read before any test runs: lastRandomParagraph is constant-initialised.
const int initialLastRandomParagraph = lastRandomParagraph;

// Has one column fewer than there are tale lengths, because the shortest version is compared in
// full against tales100. Column k - 1 therefore belongs to length index k: column 0 holds the
// openings of the 200-character versions.
const char* const taleFirstSentences[taleCount][taleLengthCount - 1] = {
    {"Бабка испекла колобок и оставила его у окна.", "Дед попросил бабушку испечь колобок.",
     "В старом доме у леса жили дед и бабушка.", "На краю деревни стоял старый дом."},
    {"Дед вырастил большую репку.", "Дед посадил и вырастил репку.", "Весной дед посадил репку возле дома.",
     "Возле деревенского дома был небольшой огород."},
    {"Мышка поселилась в пустом теремке.", "На лугу стоял маленький теремок.",
     "Посреди цветущего луга стоял пустой теремок.",
     "В широком поле, недалеко от леса, стоял небольшой теремок."},
    {"Старик поймал рыбку и отпустил её в море.", "Старик жил у моря и ловил рыбу.",
     "На берегу моря жили старик и старуха.", "У самого моря стояла старая хижина."},
    {"Сестра оставила брата, и гуси-лебеди унесли его.", "Родители просили девочку присмотреть за братом.",
     "Однажды родители уехали и попросили дочь присмотреть за малым братом.",
     "В деревне возле леса жила семья."},
};

// The complete shortest version of each tale, in the same tale order as taleNames.
const char* const tales100[taleCount] = {
    "Колобок ушёл от бабушки и деда. В лесу его нашла лиса. Она хвалила песню и обманом схватила беглеца.",
    "Дед вырастил репку. Вся семья дружно тянула репку. Лишь когда подошла мышка, репка вылезла из земли.",
    "В поле стоял теремок. Звери жили в нём дружно. Медведь сломал крышу, и друзья построили новый домик.",
    "Дед отпустил золотую рыбку. Она исполняла желания, но жадность старухи вернула всё к старому корыту.",
    "Гуси унесли мальчика в лес. Сестра нашла брата. Печь, яблоня и речка помогали детям вернуться домой.",
};

} // namespace

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

TEST(TextTables, WordListsAreInTheirFixedOrder) {
    // The counts are asserted first so that a wrong size stops the test with a plain number
    // instead of a long text difference. Adding or removing a word means changing both the count
    // and the joined list below.
    ASSERT_EQ(englishWordCount, 79);
    ASSERT_EQ(russianWordCount, 93);
    // Comparing one joined string checks spelling, order and completeness together. The order
    // matters because the generators pick words by index: moving a word changes what a given seed
    // produces.
    EXPECT_EQ(
        join(englishWords, englishWordCount, ", "),
        "time, year, people, way, day, man, thing, woman, life, child, world, school, state, family, "
        "student, group, country, problem, hand, part, place, case, week, company, system, program, "
        "question, work, number, night, point, home, water, room, mother, area, money, story, fact, "
        "month, lot, right, study, book, eye, job, word, business, side, kind, head, house, friend, car, "
        "race, speed, wheel, engine, track, finish, start, winner, driver, keyboard, letter, finger, "
        "fast, slow, again, always, today, tomorrow, good, sun, sky, river, forest, mountain, snow");
    EXPECT_EQ(
        join(russianWords, russianWordCount, ", "),
        "дом, время, рука, дело, жизнь, день, глаз, лицо, друг, слово, место, работа, вопрос, сторона, "
        "страна, мир, случай, голова, сила, конец, вид, система, часть, город, деньги, земля, машина, "
        "вода, отец, мама, час, нога, дверь, история, утро, окно, книга, школа, дорога, гонка, скорость, "
        "руль, мотор, колесо, финиш, старт, клавиша, буква, палец, быстро, медленно, вперёд, снова, "
        "всегда, сегодня, завтра, хорошо, солнце, небо, река, лес, гора, снег, ветер, песок, трасса, "
        "победа, чемпион, кубок, команда, мастер, компьютер, экран, мышь, игра, поворот, шина, бензин, "
        "пилот, ночь, зима, лето, весна, осень, море, поле, кошка, собака, птица, яблоко, молоко, хлеб, "
        "чай");
}

// Lengths are measured in characters, not bytes. A Cyrillic letter takes two bytes in UTF-8, so
// std::string::size would give nearly double the figure for the Russian texts.
TEST(TextTables, ParagraphCountsAndLengths) {
    ASSERT_EQ(englishParagraphCount, 8);
    ASSERT_EQ(russianParagraphCount, 20);
    for (int i = 0; i < englishParagraphCount; ++i) {
        const int n = countCodepoints(englishParagraphs[i]);
        EXPECT_GE(n, 109) << "English " << i;
        EXPECT_LE(n, 126) << "English " << i;
    }
    for (int i = 0; i < russianParagraphCount; ++i) {
        const int n = countCodepoints(russianParagraphs[i]);
        EXPECT_GE(n, 111) << "Russian " << i;
        EXPECT_LE(n, 141) << "Russian " << i;
    }
    EXPECT_EQ(countCodepoints(englishParagraphs[1]), 116);
    EXPECT_TRUE(
        std::string(englishParagraphs[1]).ends_with(". A good master always keeps the screws in a box."));
    EXPECT_EQ(countCodepoints(russianParagraphs[5]), 133);
    // The full stop at the very end has no space after it, so it does not separate anything, and
    // one ". " in the middle yields exactly two parts.
    EXPECT_EQ(split(russianParagraphs[5], ". ").size(), 2u); // two sentences
}

TEST(TextTables, ParagraphTextsInTheirFixedOrder) {
    // The position in this array is the paragraph's index in the table. A nullptr keeps the place
    // of a paragraph that is not compared word for word, so that the entries after it stay
    // aligned.
    const char* const english[8] = {
        "The quick brown fox jumps over the lazy dog. Practice every day and your fingers will learn to fly "
        "over the keyboard.",
        nullptr, // own wording, checked below
        "To build a computer, install the processor first, then the memory, the graphics card and the "
        "drives. Connect the power last.",
        "A racing driver brakes before the corner, turns in smoothly and opens the throttle on the exit. "
        "Speed comes from being smooth.",
        "Touch typing means that all ten fingers know their keys. Your index fingers rest on the keys F and "
        "J, which have small bumps.",
        "The city never sleeps. Cars drive along the streets at night, lights shine in the windows and "
        "trains leave the station.",
        "In the desert it is very hot during the day and cold at night. Camels can live for a long time "
        "without water.",
        "Snow fell on the mountains all night long. In the morning the children took their sleds and raced "
        "down the hill until dark.",
    };
    const char* const russian[20] = {
        "Сегодня мы устроили дружескую гонку. Машины готовы к старту, зрители заняли свои места, а победит "
        "тот, кто напечатает текст быстрее и точнее.",
        "Наблюдатели следят за машинами и болеют за друзей. На каждом повороте можно переключить камеру и "
        "увидеть гонку глазами другого участника.",
        "Администратор выбирает карту и общий текст для гонки. Когда все участники готовы, начинается "
        "обратный отсчёт. Три, два, один, старт!",
        "Клавиатура помогает превращать мысли в слова. Не бойся ошибок: тренируйся регулярно, следи за "
        "точностью, и скорость обязательно вырастет.",
        "После уроков друзья отправились в библиотеку. Там они нашли книгу о звёздах и решили вечером "
        "посмотреть на созвездия в ясном ночном небе.",
        nullptr, // own wording, checked below
        "Чтобы собрать компьютер, сначала ставят процессор и кулер, потом оперативную память, видеокарту и "
        "диски. В конце подключают блок питания.",
        "Не забудь нанести термопасту на процессор, иначе он быстро перегреется. Тонкий ровный слой работает "
        "лучше, чем толстый.",
        "Кто быстро печатает, тот быстрее всех доезжает до финиша. Смотри на текст, а не на клавиатуру, и "
        "пальцы сами найдут нужные буквы.",
        "Утром над рекой стоял густой туман. Рыбаки тихо сидели на берегу и ждали, когда солнце поднимется "
        "над лесом и прогреет воду.",
        "Гоночная машина проходит поворот на огромной скорости. Пилот заранее тормозит, выбирает точку входа "
        "и плавно нажимает на газ на выходе.",
        "Слепой метод печати - это когда все десять пальцев знают свои клавиши. Указательные пальцы лежат на "
        "буквах А и О, где есть маленькие выступы.",
        "Зимой в горах выпало много снега. Дети взяли санки и лыжи и весь день катались с высокой горки, "
        "пока не стемнело.",
        "В пустыне днём очень жарко, а ночью холодно. Верблюды могут долго обходиться без воды, поэтому люди "
        "издавна путешествуют на них по пескам.",
        "Большой город никогда не спит. Ночью по улицам едут машины, в окнах горит свет, а на вокзалах "
        "объявляют поезда.",
        "Программист написал игру, в которой машина едет только тогда, когда игрок печатает текст. Чем "
        "меньше ошибок, тем быстрее машина.",
        "Каждый день понемногу тренируйся, и через месяц ты удивишься своей скорости. Главное не спешить, а "
        "печатать ровно и без ошибок.",
        "Старый мастер взял отвёртку, открутил четыре винта и снял крышку. Внутри было много пыли, и "
        "вентилятор крутился с большим трудом.",
        "На старте стоят четыре машины. Загорается красный свет, потом второй и третий, и наконец зелёный. "
        "Пилоты жмут на газ, и гонка начинается!",
        "Лес шумел под ветром, белки прыгали с ветки на ветку, а по тропинке медленно шёл ёжик и нёс на "
        "спине красное яблоко.",
    };
    // The loop runs to the table's count while the local array has a fixed size of 8, and the
    // Russian one of 20. A paragraph added to a table needs an entry, or a nullptr, in the
    // matching array here.
    for (int i = 0; i < englishParagraphCount; ++i) {
        if (!english[i]) continue;
        EXPECT_STREQ(englishParagraphs[i], english[i]) << "English " << i;
    }
    for (int i = 0; i < russianParagraphCount; ++i) {
        if (!russian[i]) continue;
        EXPECT_STREQ(russianParagraphs[i], russian[i]) << "Russian " << i;
    }
    // The two of our own wording keep to their language's characters.
    for (unsigned char c : std::string(englishParagraphs[1]))
        EXPECT_TRUE(std::isalpha(c) || c == ' ' || c == ',' || c == '.') << "English 1: " << (int)c;
    // The Russian text is decoded first because its letters span two bytes each, so a byte-by-byte
    // check like the English one could not recognise them.
    for (int c : toCodepoints(russianParagraphs[5])) {
        bool cyrillic = (c >= 0x410 && c <= 0x44F) || c == 0x401 || c == 0x451;
        EXPECT_TRUE(cyrillic || c == ' ' || c == ',' || c == '.' || c == '-' || c == ':')
            << "Russian 5: " << c;
    }
}

TEST(TextTables, TaleNamesAndLengths) {
    EXPECT_STREQ(taleNames[0], "Колобок");
    EXPECT_STREQ(taleNames[1], "Репка");
    EXPECT_STREQ(taleNames[2], "Теремок");
    EXPECT_STREQ(taleNames[3], "Золотая рыбка");
    EXPECT_STREQ(taleNames[4], "Гуси-лебеди");
    // Numbers of characters. The position is the length index that taleText takes as its second
    // argument, so index 3 means 600.
    const int expected[taleLengthCount] = {100, 200, 300, 600, 1000};
    for (int k = 0; k < taleLengthCount; ++k) EXPECT_EQ(taleLengths[k], expected[k]);
}

// Walks through every pairing of tale and length. Besides the length it guards what a typing text
// needs: only characters from the permitted set, no space at the start, no doubled space and a
// full stop at the end.
TEST(TextTables, EveryTaleHasItsExactLengthCharacterSetStartAndEnd) {
    for (int t = 0; t < taleCount; ++t) {
        for (int k = 0; k < taleLengthCount; ++k) {
            // Adds the tale and length to each failure message inside this loop pass, since the
            // expectations below do not name them.
            SCOPED_TRACE(testing::Message() << "tale " << t << ", length " << taleLengths[k]);
            const std::string text = taleText(t, k);
            EXPECT_EQ(text, taleTexts[t][k]);
            // The length is checked twice by separate means: the local byte count here and the
            // library's decoder just below. If only the second fails, the fault is in the decoding
            // and not in the text.
            EXPECT_EQ(countCodepoints(text), taleLengths[k]);
            const std::vector<int> cps = toCodepoints(text);
            EXPECT_EQ((int)cps.size(), taleLengths[k]);
            for (int c : cps) EXPECT_TRUE(isTaleCharacter(c)) << "code point " << c;
            // Must come before back() and front(), which are undefined on an empty string. ASSERT
            // leaves the test at once, where EXPECT would go on into those calls.
            ASSERT_FALSE(text.empty());
            EXPECT_EQ(text.back(), '.');
            EXPECT_NE(text.front(), ' ');
            EXPECT_EQ(text.find("  "), std::string::npos);
            if (k == 0) {
                EXPECT_EQ(text, tales100[t]);
            } else {
                // The added space demands that the first sentence is complete and that more text
                // follows it, so a text consisting of the sentence alone would not pass.
                EXPECT_TRUE(text.starts_with(std::string(taleFirstSentences[t][k - 1]) + " "));
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Generators
// ---------------------------------------------------------------------------

TEST(Generators, WordsTextHas32ListWordsAndNoWordTwiceInARow) {
    // Counts how often the replay below met a repeated word, over all seeds and both languages.
    // Without it the test could pass while never reaching the replacement rule.
    int replacements = 0;
    for (int language : {English, Russian}) {
        const bool english = language == English;
        const char* const* list = english ? englishWords : russianWords;
        const int count = english ? englishWordCount : russianWordCount;
        for (unsigned int seed = 0; seed < 400; ++seed) {
            SCOPED_TRACE(testing::Message() << "language " << language << ", seed " << seed);
            // The generator's own draws, replayed.
            SetRandomSeed(seed);
            // The replay takes one draw per word and none beforehand. The generator has to use the
            // random numbers in just this way, so an extra draw there breaks the comparison for
            // nearly every seed.
            std::vector<int> expected{GetRandomValue(0, count - 1)};
            for (int n = 1; n < 32; ++n) {
                int w = GetRandomValue(0, count - 1);
                // The comparison is with the word finally chosen, not with the previous raw draw.
                // Draws 5, 5, 6 give 5, then 6 in place of the second 5, then 7, because 6 now
                // equals its predecessor. In the Russian list, 92 drawn after 92 becomes (92 + 1)
                // % 93 = 0.
                if (w == expected.back()) {
                    w = (w + 1) % count;
                    ++replacements;
                }
                expected.push_back(w);
            }
            // Seeding again with the same value rewinds the sequence, so the generator sees the
            // numbers the replay has just used.
            SetRandomSeed(seed);
            const std::vector<std::string> words = split(generateRaceText(Words, language), " ");
            // Has to be an ASSERT, because the loop below indexes words up to 31. A doubled space
            // in the text would also be caught here, as an extra empty part.
            ASSERT_EQ(words.size(), 32u);
            for (int n = 0; n < 32; ++n) {
                EXPECT_EQ(words[n], list[expected[n]]);
                if (n > 0) {
                    EXPECT_NE(words[n], words[n - 1]);
                }
            }
        }
    }
    EXPECT_GT(replacements, 0); // the (previous + 1) rule was exercised
}

TEST(Generators, RaceAndTrainingGiveOneParagraph) {
    for (int mode : {Race, Training}) {
        for (int language : {English, Russian}) {
            // Clears the memory left by an earlier test or loop pass. Otherwise the paragraph
            // drawn could depend on what ran before.
            lastRandomParagraph = -1;
            SetRandomSeed(42);
            const std::string text = generateRaceText(mode, language);
            const int index = paragraphIndex(language, text);
            EXPECT_GE(index, 0);
            // The memory must hold the index of the paragraph actually returned, including after a
            // repeat was replaced, since the next call compares its draw with it.
            EXPECT_EQ(index, lastRandomParagraph);
        }
    }
}

// Uses randomParagraph itself to build the expected text, so this test pins down how the marathon
// is put together, while the tests below cover the choice of a single paragraph.
TEST(Generators, MarathonJoinsThreeParagraphsThatNeverRepeat) {
    for (int language : {English, Russian}) {
        for (unsigned int seed = 0; seed < 200; ++seed) {
            lastRandomParagraph = -1;
            SetRandomSeed(seed);
            std::vector<std::string> expected;
            for (int n = 0; n < 3; ++n) expected.push_back(randomParagraph(language));
            // Both the memory and the seed have to be reset before the second run. If the first
            // run had ended on paragraph 4 and the sequence began with 4 again, the leftover
            // memory would turn that draw into 5 and the texts would differ.
            lastRandomParagraph = -1;
            SetRandomSeed(seed);
            EXPECT_EQ(generateRaceText(Marathon, language),
                      expected[0] + " " + expected[1] + " " + expected[2]);
            // Only neighbours are compared. The memory holds a single index, so the third
            // paragraph may be the same as the first.
            EXPECT_NE(expected[0], expected[1]);
            EXPECT_NE(expected[1], expected[2]);
        }
    }
}

TEST(Generators, RandomParagraphNeverRepeats) {
    for (int language : {English, Russian}) {
        for (unsigned int seed = 0; seed < 20; ++seed) {
            SetRandomSeed(seed);
            lastRandomParagraph = -1;
            // No index is ever -1, so the first comparison of each seed passes by itself and the
            // real checks start with the second draw.
            int previous = -1;
            for (int n = 0; n < 300; ++n) {
                const int index = paragraphIndex(language, randomParagraph(language));
                // Stops the test when the returned text is not in the table, because the index
                // comparisons after it would then mean nothing.
                ASSERT_GE(index, 0);
                EXPECT_EQ(index, lastRandomParagraph);
                EXPECT_NE(index, previous);
                previous = index;
            }
        }
    }
}

TEST(Generators, RandomParagraphStartsWithNoMemory) {
    // -1 matches no possible draw, which is how the memory says that nothing has been drawn yet.
    EXPECT_EQ(initialLastRandomParagraph, -1);
    // With no memory the first draw is taken as it is.
    const unsigned int seed = seedForFirstDraw(19, 0);
    SetRandomSeed(seed);
    lastRandomParagraph = -1;
    EXPECT_EQ(randomParagraph(Russian), russianParagraphs[0]);
}

TEST(Generators, MemoryIsSharedAcrossLanguages) {
    // 7 and 19 are the last indices of the 8 English and 20 Russian paragraphs, so these are the
    // ranges randomParagraph draws from in each language.
    const unsigned int englishSeed = seedForFirstDraw(7, 3);
    const unsigned int russianSeed = seedForFirstDraw(19, 3);

    lastRandomParagraph = -1;
    SetRandomSeed(englishSeed);
    EXPECT_EQ(randomParagraph(English), englishParagraphs[3]);
    EXPECT_EQ(lastRandomParagraph, 3);

    SetRandomSeed(russianSeed); // draws 3, which is the English memory
    // The draw of 3 equals the index remembered from the English paragraph, so it moves on to 4,
    // although Russian paragraph 3 has not been shown.
    EXPECT_EQ(randomParagraph(Russian), russianParagraphs[4]);
    EXPECT_EQ(lastRandomParagraph, 4);
}

TEST(Generators, RepeatWrapsAroundToZero) {
    SetRandomSeed(seedForFirstDraw(19, 19));
    // Sets the memory to the last index by hand, so the draw of 19 counts as a repeat and becomes
    // (19 + 1) % 20 = 0. Without the wrap the index would run past the end of the table.
    lastRandomParagraph = 19;
    EXPECT_EQ(randomParagraph(Russian), russianParagraphs[0]);
    EXPECT_EQ(lastRandomParagraph, 0);

    SetRandomSeed(seedForFirstDraw(7, 7));
    lastRandomParagraph = 7;
    EXPECT_EQ(randomParagraph(English), englishParagraphs[0]);
    EXPECT_EQ(lastRandomParagraph, 0);
}

// There are five tales and five lengths, so 4 is the last valid value of either index and 5 the
// first invalid one. Negative values are refused as well, and the last line confirms that the
// upper corner is still reachable.
TEST(Generators, TaleTextOutOfRangeIsEmpty) {
    EXPECT_EQ(taleText(5, 0), "");
    EXPECT_EQ(taleText(0, 5), "");
    EXPECT_EQ(taleText(-1, 0), "");
    EXPECT_EQ(taleText(0, -1), "");
    EXPECT_EQ(taleText(4, 4), taleTexts[4][4]);
}

TEST(Generators, RoomText) {
    // The blanks at both ends are deliberate: normalizeCustomText would trim them, so the cases
    // below show that roomText returns the stored text without cleaning it again.
    const std::string custom = "  свой текст как есть  ";
    struct Case {
        int choice, language, tale, taleLength;
        std::string expected;
    };
    // A choice from 0 upwards is a paragraph index, and its limit depends on the language: 8 is
    // out of range in English but valid in Russian, where 20 is the first invalid one. RandomText
    // yields an empty string, so drawing the paragraph is not roomText's job.
    const Case cases[] = {
        {TaleText, Russian, 2, 3, taleTexts[2][3]},
        {TaleText, English, 4, 0, taleTexts[4][0]}, // the tale regardless of the language
        {TaleText, Russian, 5, 0, ""},
        {TaleText, Russian, 0, 5, ""},
        {CustomText, Russian, 0, 0, custom}, // as stored
        {CustomText, English, 0, 0, custom},
        {0, English, 0, 0, englishParagraphs[0]},
        {7, English, 0, 0, englishParagraphs[7]},
        {8, English, 0, 0, ""},
        {0, Russian, 0, 0, russianParagraphs[0]},
        {8, Russian, 0, 0, russianParagraphs[8]},
        {19, Russian, 0, 0, russianParagraphs[19]},
        {20, Russian, 0, 0, ""},
        {RandomText, Russian, 0, 0, ""},
        {RandomText, English, 0, 0, ""},
        {-4, Russian, 0, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(roomText(c.choice, c.language, c.tale, c.taleLength, custom), c.expected)
            << "choice " << c.choice << ", language " << c.language;
    }
}

// ---------------------------------------------------------------------------
// UTF-8
// ---------------------------------------------------------------------------

namespace {

// The input is a std::string and not a C string, so that it can carry zero bytes in the middle.
struct DecodeCase {
    std::string input;
    std::vector<int> expected;
};

// A sequence that cannot be decoded gives one '?' and consumes one byte, so E2 82 followed by A
// becomes '?', '?', 'A'. Some literals are split in two because a hex escape takes in every hex
// digit after it: "\xD0A" would be read as one oversized escape. Strings with a zero byte pass
// their length, since the constructor would otherwise stop at the zero.
const DecodeCase decodeCases[] = {
    {"", {}},
    {"A", {'A'}},
    {"Жё", {0x416, 0x451}},
    {"\xE2\x82\xAC", {0x20AC}},
    {"\xF0\x9F\x98\x80", {0x1F600}},
    {"\x80", {'?'}}, // lone continuation byte
    {"\xD0", {'?'}}, // truncated at the end
    {"\xD0"
     "A",
     {'?', 'A'}}, // bad continuation: one byte consumed
    {"\xE2\x82", {'?', '?'}},
    {"\xE2\x82"
     "A",
     {'?', '?', 'A'}},
    {"\xF0\x9F\x98", {'?', '?', '?'}},
    {"\xFF\xFE", {'?', '?'}},
    {"\xF8\x88\x80\x80\x80", {'?', '?', '?', '?', '?'}}, // five-byte form is not UTF-8
    {"a\xC3\x28"
     "b",
     {'a', '?', '(', 'b'}},
    {"\xC0\x80", {0}},                // overlong: GetCodepointNext does not check
    {"\xED\xA0\x80", {0xD800}},       // surrogate decoded as is
    {"\xF7\xBF\xBF\xBF", {0x1FFFFF}}, // above 0x10FFFF decoded as is
    {std::string("a\0b", 3), {'a'}},  // the zero byte ends the text
    {std::string("\xD0\0\x96", 3), {'?'}},
    {std::string("\0abc", 4), {}},
};

} // namespace

TEST(Utf8, ToCodepointsTable) {
    for (const DecodeCase& c : decodeCases) {
        std::ostringstream name;
        // Prints the bytes in hex because many inputs are not valid text. Reading them as unsigned
        // char keeps 0x80 and above from turning into negative numbers.
        for (unsigned char b : c.input) name << std::hex << (int)b << ' ';
        EXPECT_EQ(toCodepoints(c.input), c.expected) << "bytes " << name.str();
    }
}

// The same results as raylib's own GetCodepointNext walked over the C string.
TEST(Utf8, ToCodepointsMatchesGetCodepointNext) {
    std::vector<std::string> inputs;
    for (const DecodeCase& c : decodeCases) inputs.push_back(c.input);
    // A fixed seed makes the 3000 random inputs the same on each run, so a failure can be
    // reproduced.
    SetRandomSeed(7);
    // Picks values from both sides of the borders between byte classes: ASCII, continuation bytes,
    // and lead bytes of two, three and four bytes, plus bytes that cannot start a sequence.
    // Drawing from so few values makes near-valid and truncated sequences far more frequent than
    // evenly spread bytes would.
    const unsigned char interesting[] = {0x00, 0x28, 0x41, 0x7F, 0x80, 0x96, 0xBF, 0xC0, 0xC3,
                                         0xD0, 0xE2, 0xED, 0xF0, 0xF4, 0xF7, 0xF8, 0xFF};
    for (int n = 0; n < 3000; ++n) {
        std::string s;
        const int length = GetRandomValue(0, 9);
        for (int i = 0; i < length; ++i)
            s += (char)interesting[GetRandomValue(0, (int)sizeof(interesting) - 1)];
        inputs.push_back(s);
    }
    for (const std::string& s : inputs) {
        std::vector<int> expected;
        const std::string padded = s + std::string(4, '\0'); // raylib may look ahead up to 3 bytes
        const char* p = padded.c_str();
        // Stops at the first zero byte, which may come from the input itself or from the padding.
        // toCodepoints has to end at the same place.
        while (*p != '\0') {
            int size = 0;
            expected.push_back(GetCodepointNext(p, &size));
            // Moves on by at least one byte, so a reported size of 0 cannot make the loop endless.
            p += size > 0 ? size : 1;
        }
        EXPECT_EQ(toCodepoints(s), expected);
    }
}

TEST(Utf8, CodepointsToUtf8RoundTrip) {
    // Combines characters of one, two, three and four bytes. The round trip only holds for valid
    // text: a broken byte would decode to '?' and come back as that.
    const std::string text = std::string("Ёлка ") + taleTexts[0][1] + " \xE2\x82\xAC \xF0\x9F\x98\x80";
    EXPECT_EQ(codepointsToUtf8(toCodepoints(text)), text);
    EXPECT_EQ(codepointsToUtf8({}), "");
    // Values that are not code points, whether negative or above 0x10FFFF, are left out without a
    // substitute character.
    EXPECT_EQ(codepointsToUtf8({'a', -5, 0x110000, 'b'}), "ab");
    // Takes the values on both sides of each change in encoded length: 0x7F and 0x80, 0x7FF and
    // 0x800, 0xFFFF and 0x10000, and finally the highest code point.
    for (int c : {0x41, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF}) {
        int size = 0;
        const char* raylib = CodepointToUTF8(c, &size);
        // Builds the expected string from exactly size bytes, so it does not depend on a
        // terminating zero behind them.
        EXPECT_EQ(codepointsToUtf8({c}), std::string(raylib, size)) << c;
    }
}

// ---------------------------------------------------------------------------
// Custom text
// ---------------------------------------------------------------------------

TEST(CustomText, NormalizeTable) {
    // The rows cover three rules: a run of blanks, tabs and line breaks becomes one space, outer
    // whitespace disappears, and other characters below 32, surrogates and values above 0x10FFFF
    // are dropped. The input is decoded first, which is why an invalid byte arrives as '?' and is
    // kept, whereas C0 80 arrives as 0 and is dropped.
    const struct {
        std::string input, expected;
    } cases[] = {
        {"  Привет\r\n\tмир  ", "Привет мир"}, // pasted text with mixed whitespace
        {" \t\r\n ", ""},                      // only whitespace
        {"", ""},
        {"один  два\n\nтри", "один два три"},
        {"a \n b", "a b"},
        {"a\x01\x1B"
         "b",
         "ab"}, // controls dropped
        {"a\x7F"
         "b",
         "a\x7F"
         "b"}, // 127 is not below 32
        {"a\xED\xA0\x80"
         "b",
         "ab"}, // surrogate dropped
        {"a\xF7\xBF\xBF\xBF"
         "b",
         "ab"}, // above 0x10FFFF dropped
        {"a\xC0\x80"
         "b",
         "ab"}, // decodes to 0, dropped
        {"a\xFF"
         "b",
         "a?b"},                            // invalid byte becomes '?'
        {std::string("a b\0 c", 6), "a b"}, // the zero byte ends the text
        {"Ёжик ёлка \xF0\x9F\x98\x80", "Ёжик ёлка \xF0\x9F\x98\x80"},
        {"\x01 \x02 x", "x"}, // dropped controls leave no space behind
    };
    for (const auto& c : cases) EXPECT_EQ(normalizeCustomText(c.input), c.expected) << c.input;
}

TEST(CustomText, CutTo4096Characters) {
    std::string input;
    // Mixes two-byte and one-byte letters so that counting bytes and counting characters give
    // different results. The first 4096 characters hold 1366 "ж" and 2730 "b", which is 5462
    // bytes; a cut at 4096 bytes would keep too few characters.
    for (int i = 0; i < 5000; ++i) input += (i % 3 == 0) ? "ж" : "b";
    const std::string out = normalizeCustomText(input);
    EXPECT_EQ(countCodepoints(out), 4096);
    const std::vector<int> all = toCodepoints(input);
    // Beyond the length, the result must be the unchanged beginning of the input.
    EXPECT_EQ(toCodepoints(out), std::vector<int>(all.begin(), all.begin() + 4096));
}

TEST(CustomText, DroppedCharactersDoNotCount) {
    // 5000 letters with a control character before each and leading blanks.
    std::string input = " \r\n\t  ";
    std::string letters;
    for (int i = 0; i < 5000; ++i) {
        // Each letter follows two characters that will be dropped. If those used up the limit,
        // only about a third of the expected 4096 letters would come through.
        input += '\x01';
        input += "\xED\xA0\x80"; // surrogate, dropped too
        input += 'a' + i % 26;
        letters += 'a' + i % 26;
    }
    // The blanks at the front must not count either: one space kept from them would push out the
    // last letter.
    EXPECT_EQ(normalizeCustomText(input), letters.substr(0, 4096));
}

TEST(CustomText, SpacesCountAndAreTrimmedAfterTheCut) {
    // 4095 letters and a space make 4096 kept characters; the trailing space
    // is then removed, so the word after it never arrives.
    const std::string input = std::string(4095, 'x') + " \n\t more";
    // The order of the two steps is what counts here. Trimming before the cut would leave the
    // space at position 4096 in the result.
    EXPECT_EQ(normalizeCustomText(input), std::string(4095, 'x'));
    // Folded whitespace counts once.
    const std::string folded = std::string(4094, 'x') + " \n\t yz";
    // The 4094 letters and one folded space make 4095 characters, so "y" takes the last place and
    // "z" is cut off. If the four whitespace characters counted singly, the limit would be reached
    // before "y".
    EXPECT_EQ(normalizeCustomText(folded), std::string(4094, 'x') + " y");
}
