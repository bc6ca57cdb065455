// Entry point: start-up, the frame loop and the exit sequence.
#include "raylib.h"

int main() {
    InitWindow(1280, 720, "Rydval");
    while (!WindowShouldClose()) {
        BeginDrawing();
        ClearBackground(BLACK);
        EndDrawing();
    }
    CloseWindow();
    return 0;
}
