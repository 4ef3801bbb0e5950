#pragma once

// Shaders approximate a specular power x^n by a squared line (A x + B)^2, zero where the line is negative.

struct SpecularFit {
    float mA = 1.0f;
    float mB = 0.0f;
    // The x at which x^n is one half.
    float mThreshold = 0.0f;
};

// From a material's specular value x: n = x / 4, fitted with exponent 2.
SpecularFit FitSpecularPower(float x);
// (A, B) with (A x + B)^b close to x^n on [0, 1]; passes (optional) counts the outer bisection's passes.
void FitPowerCurve(float n, float b, float& a, float& bOut, int* passes = nullptr);
// The largest gaps between the fitted curve and x^n below and above the meeting point m.
void PowerCurveErrors(float n, float b, float a, float bLine, float m, float& lowerError, float& upperError);
