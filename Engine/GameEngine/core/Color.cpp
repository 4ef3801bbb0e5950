/*
 * Converts float colours to and from text, packed 32-bit, gamma, CIE and RGBM forms, and pulls
 * out-of-range colours back. Some methods change the colour in place, while ToXYZ, ToLab and
 * EncodeRGBM return a new one whose r, g and b hold the components of the target form. ToLab
 * builds on ToXYZ, and DecodeRGBM needs the gamma and range that EncodeRGBM was given.
 */
#include "GameEngine/core/Color.h"

#include "GameEngine/core/MathUtil.h"
#include "GameEngine/core/NumberText.h"

#include <algorithm>
#include <cmath>

bool IsValidFloat(float f) { return std::isfinite(f) && std::fabs(f) < 1e30f; }

void Color::FormatText(String& out) const {
    const float v[4] = {r, g, b, a};
    out = FormatFloatList(v, 4);
}

void Color::ParseText(const String& text) {
    float v[4];
    ParseFloatList(text, v, 4);
    *this = Color(v[0], v[1], v[2], v[3]);
}

void ColorHDR::FormatText(String& out) const {
    const float v[3] = {r, g, b};
    out = FormatFloatList(v, 3);
}

void ColorHDR::ParseText(const String& text) {
    float v[3];
    ParseFloatList(text, v, 3);
    // Set one by one so that the intensity already held survives the parse.
    r = v[0];
    g = v[1];
    b = v[2];
}

void Color::NormalizeOverbright() {
    if (r > 1.0f || g > 1.0f || b > 1.0f) {
        // One shared factor keeps the ratio between the channels: (2, 1, 0.5) gets scale 0.5 and
        // becomes (1, 0.5, 0.25).
        const float scale = 1.0f / std::max(std::max(r, g), b);
        r *= scale;
        g *= scale;
        b *= scale;
    }
    if (a > 1.0f) a = 1.0f;
}

uint32_t Color::ToRGBA32() const {
    // The mask wraps instead of saturating: 1.0 gives 255, but 2.0 gives 510, which is stored as
    // 254. Bring the colour into 0..1 before packing.
    auto channel = [](float c) { return static_cast<uint32_t>(EngineMath::TruncToInt32(c * 255.0f)) & 0xFFu; };
    return channel(a) << 24 | channel(b) << 16 | channel(g) << 8 | channel(r);
}

void Color::AdjustSaturation(float s) {
    // The weights add up to 1, so the luma stays the same for any s; s = 0 turns pure red into a
    // grey of 0.3.
    const float luma = 0.3f * r + 0.59f * g + 0.11f * b;
    r = (r - luma) * s + luma;
    g = (g - luma) * s + luma;
    b = (b - luma) * s + luma;
}

void Color::GammaToLinear() {
    const double exponent = 2.2f;
    r = static_cast<float>(std::pow(static_cast<double>(r), exponent));
    g = static_cast<float>(std::pow(static_cast<double>(g), exponent));
    b = static_cast<float>(std::pow(static_cast<double>(b), exponent));
}

void Color::LinearToGamma() {
    const double exponent = 0.45454544f;
    r = static_cast<float>(std::pow(static_cast<double>(r), exponent));
    g = static_cast<float>(std::pow(static_cast<double>(g), exponent));
    b = static_cast<float>(std::pow(static_cast<double>(b), exponent));
}

Color Color::ToXYZ() const {
    auto linear = [](float c) { return c > 0.04045f ? std::pow((c + 0.055f) / 1.055f, 2.4f) : c / 12.92f; };
    const float lr = linear(r);
    const float lg = linear(g);
    const float lb = linear(b);
    return Color(100.0f * (0.4124f * lr + 0.3576f * lg + 0.1805f * lb),
                 100.0f * (0.2126f * lr + 0.7152f * lg + 0.0722f * lb),
                 100.0f * (0.0193f * lr + 0.1192f * lg + 0.9505f * lb), a);
}

Color Color::ToLab() const {
    const Color xyz = ToXYZ();
    // The linear piece near zero makes black come out as L = 0: f(0) is 16/116, and 116 times that
    // minus 16 is 0.
    auto f = [](float t) { return t > 0.008856f ? std::cbrt(t) : 7.787f * t + 16.0f / 116.0f; };
    const float fx = f(xyz.r / 95.047f);
    const float fy = f(xyz.g / 100.0f);
    const float fz = f(xyz.b / 108.883f);
    return Color(116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz), a);
}

void Color::ClampToNtsc() {
    // The hue rotation of 33 degrees between UV and IQ.
    static const float sCos = static_cast<float>(std::cos(0.5759586691856384));
    static const float sSin = static_cast<float>(std::sin(0.5759586691856384));

    const float y = 0.299f * r + 0.587f * g + 0.114f * b;
    const float v = 0.877f * (r - y);
    const float u = 0.492f * (b - y);
    const float i = sCos * v - sSin * u;
    const float q = sSin * v + sCos * u;
    const float chroma = std::sqrt(i * i + q * q);

    float excess = 0.0f;
    if (y + chroma > 1.2f)
        excess = y + chroma;
    else if (y - chroma < -0.2f)
        excess = y - chroma;
    // Without chroma only the luma is out of range and scaling cannot help (it would divide by 0).
    if (excess == 0.0f || chroma == 0.0f) return;

    // The sign of excess tells which limit was crossed. The scale lands 0.001 inside it: yellow
    // (1, 1, 0) has luma 0.886 and chroma about 0.447, so k is about 0.70 and luma plus chroma
    // becomes 1.199.
    float k = excess > 0.0f ? (1.199f - y) / chroma : (y + 0.2f - 0.001f) / chroma;
    // When the luma itself is beyond the limit a negative scale would turn the hue around; taking all the
    // chroma away is as far as scaling can go.
    if (k < 0.0f) k = 0.0f;
    const float ki = k * i;
    const float kq = k * q;
    r = y + 0.956f * ki + 0.62f * kq;
    g = y - 0.272f * ki - 0.647f * kq;
    b = y - 1.108f * ki + 1.705f * kq;
}

Color Color::EncodeRGBM(float gamma, float range) const {
    const float limit = std::pow(range, gamma);
    const float inverseGamma = 1.0f / gamma;
    const float inverseRange = 1.0f / range;
    // Clamping to range^gamma first keeps the result within 0..1 and keeps negative values out of
    // pow.
    auto channel = [&](float c) { return std::pow(EngineMath::Clamp(c, 0.0f, limit), inverseGamma) * inverseRange; };
    const float cr = channel(r);
    const float cg = channel(g);
    const float cb = channel(b);
    // The floor of 1/range keeps the multiplier above zero for black, so the division below stays
    // finite.
    const float m = std::min(std::max(std::max(cr, cg), std::max(cb, inverseRange)), 1.0f);
    // Rounded up to a whole 1/255 step so that no channel exceeds 1 after the division. With gamma
    // 2 and range 4, a channel of 4 gives 0.5, alpha becomes 128/255 and the stored channel about
    // 0.996.
    const float alpha = static_cast<float>(std::ceil(static_cast<double>(m) * 255.0) * static_cast<double>(1.0f / 255.0f));
    const float scale = 1.0f / alpha;
    return Color(cr * scale, cg * scale, cb * scale, alpha);
}

void Color::DecodeRGBM(float gamma, float range) {
    r = std::pow(r * a * range, gamma);
    g = std::pow(g * a * range, gamma);
    b = std::pow(b * a * range, gamma);
    // Reset last, because all three channels above still need the multiplier.
    a = 1.0f;
}

bool Color::IsValid() const { return IsValidFloat(r) && IsValidFloat(g) && IsValidFloat(b) && IsValidFloat(a); }
