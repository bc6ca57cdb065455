// Cars: the small rules of a car's look that do not need a window, its lean
// in corners and the colour of its trim.
#include <algorithm>
#include <cmath>

#include "world/world.h"

float carLean(float speed, float steer) {
    return std::clamp(-0.06f * std::fabs(speed) * steer, -4.0f, 4.0f);
}

Color carAccent(Color body) {
    // NOTE: a body with no channel above 59 (the black car) would lose
    // near-white trim against the road, so it gets yellow instead.
    if (body.r <= 59 && body.g <= 59 && body.b <= 59) return {250, 200, 40, 255};
    return {240, 240, 245, 255};
}

// The farthest point of a car (a rear corner of its wing) is under 3 from
// its position, which its heading and lean turn about.
static const float carRadius = 3.2f;

bool carFarFromEye(Vector3 carPosition, Vector3 eye) {
    return Vector3Distance(carPosition, eye) > carRadius + eyeMargin;
}

bool carInView(const Frustum& view, Vector3 carPosition) {
    Vector3 reach = {carRadius, carRadius, carRadius};
    return boxInFrustum(view, {Vector3Subtract(carPosition, reach), Vector3Add(carPosition, reach)});
}
