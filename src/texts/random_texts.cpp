// The text generators on raylib's random numbers: the game draws every
// random choice from the one generator its start seeds.
#include "raylib.h"
#include "texts/texts.h"

std::string generateRaceText(int mode, int language) {
    return generateRaceText(mode, language, GetRandomValue);
}

std::string randomParagraph(int language) {
    return randomParagraph(language, GetRandomValue);
}
