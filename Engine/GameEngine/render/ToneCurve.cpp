/*
 * Solves both rational segments once in Build, so Evaluate needs just one comparison and one
 * division per value.
 */
#include "GameEngine/render/ToneCurve.h"

#include <algorithm>

void ToneCurve::Build(ToneCurve& curve, const ToneCurveInput& input) {
    // Stopping at 0.99 keeps h and 1 - b above zero, and with them both denominators at the pivot.
    const float a = std::clamp(1.0f - input.mToeIntensity, 0.0f, 0.99f);
    const float b = std::clamp(input.mShoulderIntensity, 0.0f, 0.99f);
    // The points are kept apart so that neither segment collapses.
    const float c = input.mBlackPoint;
    const float d = std::max(input.mPivot, c + 0.0001f);
    const float f = std::max(input.mWhitePoint, d + 0.0001f);
    const float h = 1.0f - a;
    // This height gives both segments the same slope at the pivot. Toe 1, shoulder 0 and points 0,
    // 0.5, 1 give l = 0.5 and a straight line.
    const float l = (d - c) * h / ((f - d) * (1.0f - b) + (d - c) * h);

    curve.mToe.mNumA = h * l;
    curve.mToe.mNumB = -(l * c * h);
    curve.mToe.mDenA = -a;
    curve.mToe.mDenB = d - h * c;

    curve.mShoulder.mNumA = 1.0f - l + l * b;
    curve.mShoulder.mNumB = l * f * (1.0f - b) - (1.0f - l) * d - l * d;
    curve.mShoulder.mDenA = b;
    curve.mShoulder.mDenB = (1.0f - b) * f - d;

    curve.mPivot = d;
}

float ToneCurve::Evaluate(float x, const ToneCurve& curve) {
    const Segment& s = x < curve.mPivot ? curve.mToe : curve.mShoulder;
    return (s.mNumA * x + s.mNumB) / (s.mDenA * x + s.mDenB);
}
