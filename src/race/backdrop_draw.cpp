// Menu backdrop: the idle starting grid of the current map seen from a
// camera circling slowly above it.
#include "base/clock.h"
#include "race/race.h"
#include "world/camera.h"
#include "world/world.h"

void drawMenuBackdrop() {
    prepareBackdropRace();
    drawWorld(menuBackdropCamera(appClock), raceScene());
}
