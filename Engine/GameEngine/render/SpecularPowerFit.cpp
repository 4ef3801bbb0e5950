/*
 * Fits a clamped line raised to a power to x^n by two nested bisections: the outer moves the point
 * m where both curves meet, the inner finds the largest gap on either side of it, until the two
 * gaps balance or the passes run out.
 */
#include "GameEngine/render/SpecularPowerFit.h"

#include <cmath>

namespace {

constexpr float kTolerance = 0.0001f;
constexpr int kMaxPasses = 100;

float Fitted(float x, float b, float a, float bLine) {
    const float r = -(bLine / a);
    // Left of the line's root the base would be negative, so the curve is held at zero.
    if (x < r) return 0.0f;
    return std::pow(a * x + bLine, b);
}

float FittedSlope(float x, float b, float a, float bLine) {
    const float r = -(bLine / a);
    if (x < r) return 0.0f;
    return b * a * std::pow(a * x + bLine, b - 1.0f);
}

// Bisects for the point of largest gap on [p, q]; rising says which way a positive slope difference moves.
float LargestGap(float n, float b, float a, float bLine, float p, float q, bool lower) {
    float o = (p + q) * 0.5f;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        o = (p + q) * 0.5f;
        const float d = FittedSlope(o, b, a, bLine) - n * std::pow(o, n - 1.0f);
        if (lower ? d < 0.0f : d > 0.0f)
            p = o;
        else
            q = o;
        if (std::fabs(q - p) <= kTolerance) break;
    }
    return std::fabs(Fitted(o, b, a, bLine) - std::pow(o, n));
}

} // namespace

void PowerCurveErrors(float n, float b, float a, float bLine, float m, float& lowerError, float& upperError) {
    lowerError = LargestGap(n, b, a, bLine, 0.0f, m, true);
    upperError = LargestGap(n, b, a, bLine, m, 1.0f, false);
}

void FitPowerCurve(float n, float b, float& a, float& bOut, int* passes) {
    if (passes) *passes = 0;
    // Also catches n = NaN: the line x itself.
    if (!(b <= n)) {
        a = 1.0f;
        bOut = 0.0f;
        return;
    }
    const float ratio = n / b;
    float lo = 0.0f;
    float hi = 1.0f;
    a = 1.0f;
    bOut = 0.0f;
    for (int pass = 1; pass <= kMaxPasses; ++pass) {
        const float m = (lo + hi) * 0.5f;
        const float t = std::pow(m, ratio);
        // The line runs through (m, t) and (1, 1), so both curves agree at m and at 1. For n = 8,
        // b = 2 and m = 0.5, t is 0.0625, a is 1.875 and bOut is -0.875.
        a = (t - 1.0f) / (m - 1.0f);
        bOut = 1.0f - a;
        float e1 = 0.0f;
        float e2 = 0.0f;
        PowerCurveErrors(n, b, a, bOut, m, e1, e2);
        if (passes) *passes = pass;
        if (e2 > e1)
            lo = m;
        else
            hi = m;
        if (std::fabs(e1 - e2) <= kTolerance) break;
    }
}

SpecularFit FitSpecularPower(float x) {
    SpecularFit fit;
    const float n = x * 0.25f;
    FitPowerCurve(n, 2.0f, fit.mA, fit.mB);
    const double e = double(2.7182817459106445);
    // Solves x^n = 1/2 as e^(ln 0.5 / n); n = 8 gives about 0.917.
    fit.mThreshold = float(std::pow(e, std::log(0.5) / double(n)));
    return fit;
}
