#pragma once

#include "GameEngine/core/String.h"

#include <cstdint>

// True when f is finite and its magnitude is below 1e30.
bool IsValidFloat(float f);

struct ColorHDR;

// An RGBA colour of four floats. Default (0, 0, 0, 1).
struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;

    Color() = default;
    Color(float ar, float ag, float ab, float aa = 1.0f) : r(ar), g(ag), b(ab), a(aa) {}
    // The conversion from an HDR colour: red, green and blue times the intensity, alpha 1.
    static Color FromColorHDR(const ColorHDR& hdr);

    // Equal when all four floats compare equal (0 equals -0).
    bool Equals(const Color& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    // "%f,%f,%f,%f"; the parse reads four comma-separated components (see ParseFloatList).
    void FormatText(String& out) const;
    void ParseText(const String& text);

    // When a channel exceeds 1 all three are scaled by 1/max(r, g, b); alpha is then capped at 1.
    void NormalizeOverbright();
    // a<<24 | b<<16 | g<<8 | r, each channel times 255 truncated toward zero, low 8 bits kept.
    uint32_t ToRGBA32() const;
    // Moves r, g and b away from (s > 1) or toward (s < 1) their luma.
    void AdjustSaturation(float s);
    // r, g and b to the power 2.2, and back with 1/2.2.
    void GammaToLinear();
    void LinearToGamma();
    // sRGB to CIE XYZ (D65, 0..100) in r, g, b; alpha copied.
    Color ToXYZ() const;
    // CIE L*a*b* in r, g, b; alpha copied.
    Color ToLab() const;
    // Pulls the chroma back so the colour stays inside the broadcast range (luma plus or minus chroma
    // within -0.2 and 1.2), keeping the luma. A colour whose luma alone is beyond the range loses all its
    // chroma (a grey outside the range stays as it is).
    void ClampToNtsc();
    // RGBM: the colour over range^gamma scaled into r, g, b with a shared multiplier in alpha.
    Color EncodeRGBM(float gamma, float range) const;
    // Back to a plain colour; alpha becomes 1.
    void DecodeRGBM(float gamma, float range);
    // All four floats pass IsValidFloat.
    bool IsValid() const;
};

// An HDR colour: red, green, blue and an intensity. Default (0, 0, 0, 1).
struct ColorHDR {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float intensity = 1.0f;

    ColorHDR() = default;
    ColorHDR(float ar, float ag, float ab, float ai = 1.0f) : r(ar), g(ag), b(ab), intensity(ai) {}
    // The conversion from a colour: red, green and blue copied, intensity 1.
    static ColorHDR FromColor(const Color& c) { return ColorHDR(c.r, c.g, c.b, 1.0f); }

    bool Equals(const ColorHDR& o) const {
        return r == o.r && g == o.g && b == o.b && intensity == o.intensity;
    }
    // "%f,%f,%f" of r, g and b: the intensity is neither written nor read.
    void FormatText(String& out) const;
    void ParseText(const String& text);
};

inline Color Color::FromColorHDR(const ColorHDR& hdr) {
    return Color(hdr.r * hdr.intensity, hdr.g * hdr.intensity, hdr.b * hdr.intensity, 1.0f);
}
