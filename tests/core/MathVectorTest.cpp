#include "GameEngine/core/Color.h"
#include "GameEngine/core/Polar.h"
#include "GameEngine/core/Rect.h"
#include "GameEngine/core/Vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

void ExpectVector(const Vector3& v, float x, float y, float z, float tolerance = 0.0f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

void ExpectColor(const Color& c, float r, float g, float b, float a, float tolerance = 0.0f) {
    EXPECT_NEAR(c.r, r, tolerance);
    EXPECT_NEAR(c.g, g, tolerance);
    EXPECT_NEAR(c.b, b, tolerance);
    EXPECT_NEAR(c.a, a, tolerance);
}

} // namespace

TEST(MathValues, Defaults) {
    ExpectVector(Vector3(), 0, 0, 0);
    EXPECT_EQ(Vector2().x, 0.0f);
    ExpectColor(Color(), 0, 0, 0, 1);
    EXPECT_EQ(ColorHDR().intensity, 1.0f);
    const Polar p;
    EXPECT_EQ(p.mR, 1.0f);
    EXPECT_EQ(p.mTheta, 0.0f);
    EXPECT_EQ(p.mPhi, 0.0f);
    const TRect<float> fr;
    EXPECT_EQ(fr.left + fr.right + fr.top + fr.bottom, 0.0f);
    const Rect r;
    EXPECT_EQ(r.left | r.top | r.right | r.bottom, 0);
    EXPECT_EQ(TRange<unsigned int>().max, 0u);
    // The system rectangle order: left, top, right, bottom.
    const Rect ordered{1, 2, 3, 4};
    EXPECT_EQ(ordered.top, 2);
    EXPECT_EQ(ordered.right, 3);
}

TEST(MathValues, FormatText) {
    String text("old content");
    Vector3(1, 0, -2).FormatText(text);
    EXPECT_EQ(text, "1.000000,0.000000,-2.000000");
    Vector2(0.5f, -0.25f).FormatText(text);
    EXPECT_EQ(text, "0.500000,-0.250000");
    Color(1, 0.5f, 0.25f, 0).FormatText(text);
    EXPECT_EQ(text, "1.000000,0.500000,0.250000,0.000000");
    // The intensity is not part of the text.
    ColorHDR(1, 2, 3, 4).FormatText(text);
    EXPECT_EQ(text, "1.000000,2.000000,3.000000");
    Polar(2, 0.5f, -1).FormatText(text);
    EXPECT_EQ(text, "2.000000,0.500000,-1.000000");
    // Six decimals of the float widened to double.
    Vector2(0.1f, 1e7f).FormatText(text);
    EXPECT_EQ(text, "0.100000,10000000.000000");
}

TEST(MathValues, ParseTextReadsCommaSeparatedComponents) {
    struct Case {
        const char* text;
        float x, y, z;
    };
    const Case cases[] = {
        {"1.5", 1.5f, 1.5f, 1.5f},           // no comma: the same text is read again
        {"abc", 0, 0, 0},                    // unreadable
        {"1,2", 1, 2, 2},                    // the last component repeats
        {" 3.25, -4e1 ,5", 3.25f, -40, 5},   // blanks before a number are skipped
        {"1,,3", 1, 0, 3},                   // an empty component reads as 0
        {"1,2,3,4", 1, 2, 3},                // extra components are ignored
        {"", 0, 0, 0},
        {"0x10,1e-2,-0", 16, 0.01f, -0.0f}, // atof's forms
    };
    for (const Case& c : cases) {
        Vector3 v(9, 9, 9);
        v.ParseText(c.text);
        ExpectVector(v, c.x, c.y, c.z);
    }

    Vector3 infinite;
    infinite.ParseText("inf,-1e99,nan");
    EXPECT_EQ(infinite.x, std::numeric_limits<float>::infinity());
    EXPECT_EQ(infinite.y, -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(infinite.z));

    Vector2 v2;
    v2.ParseText("7,8");
    EXPECT_EQ(v2.x, 7.0f);
    EXPECT_EQ(v2.y, 8.0f);

    Color color;
    color.ParseText("0.1,0.2,0.3,0.4");
    ExpectColor(color, 0.1f, 0.2f, 0.3f, 0.4f);

    Polar polar;
    polar.ParseText("2,1,0.5");
    EXPECT_EQ(polar.mR, 2.0f);
    EXPECT_EQ(polar.mPhi, 0.5f);
}

TEST(MathValues, TextRoundTrips) {
    String text;
    const Vector3 v(-1.25f, 1000.5f, 0.000125f);
    v.FormatText(text);
    Vector3 back;
    back.ParseText(text);
    ExpectVector(back, v.x, v.y, v.z);

    // The HDR intensity is neither written nor read.
    ColorHDR hdr(0.25f, 0.5f, 0.75f, 3);
    hdr.FormatText(text);
    ColorHDR parsed(0, 0, 0, 7);
    parsed.ParseText(text);
    EXPECT_EQ(parsed.r, 0.25f);
    EXPECT_EQ(parsed.b, 0.75f);
    EXPECT_EQ(parsed.intensity, 7.0f);
}

TEST(MathValues, Equals) {
    struct Case {
        float delta;
        bool vector3;
        bool vector2;
    };
    // Vector3 compares the squared distance with 1e-8, Vector2 with 1e-6.
    const Case cases[] = {{0.00005f, true, true}, {0.0002f, false, true}, {0.0005f, false, true}, {0.002f, false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(Vector3(1, 2, 3).Equals(Vector3(1, 2 + c.delta, 3)), c.vector3) << c.delta;
        EXPECT_EQ(Vector2(1, 2).Equals(Vector2(1 + c.delta, 2)), c.vector2) << c.delta;
    }

    EXPECT_TRUE(Color(0, 1, 1, 1).Equals(Color(-0.0f, 1, 1, 1)));
    EXPECT_FALSE(Color(0, 1, 1, 1).Equals(Color(0, 1, 1, std::nextafter(1.0f, 2.0f))));
    EXPECT_TRUE(ColorHDR(1, 2, 3, 4).Equals(ColorHDR(1, 2, 3, 4)));
    EXPECT_FALSE(ColorHDR(1, 2, 3, 4).Equals(ColorHDR(1, 2, 3, 5)));

    // Polar: each field within 1e-6, bounds included.
    EXPECT_TRUE(Polar(1, 0, 0).Equals(Polar(1, 1e-6f, 0)));
    EXPECT_TRUE(Polar(1, 0, 0).Equals(Polar(1, 0, -9e-7f)));
    EXPECT_FALSE(Polar(1, 0, 0).Equals(Polar(1, 0, 2e-6f)));
}

TEST(MathValues, Conversions) {
    const ColorHDR hdr = ColorHDR::FromColor(Color(0.5f, 0.5f, 0.5f, 0.2f));
    EXPECT_TRUE(hdr.Equals(ColorHDR(0.5f, 0.5f, 0.5f, 1.0f)));
    ExpectColor(Color::FromColorHDR(ColorHDR(1, 0.5f, 0, 2)), 2, 1, 0, 1);
    const Vector2 v = Vector2::FromFloat(3.5f);
    EXPECT_EQ(v.x, 3.5f);
    EXPECT_EQ(v.y, 3.5f);
}

TEST(MathValues, PackInBox) {
    const Vector3 min(-10, 0, 5);
    const Vector3 max(10, 4, 6);

    // The corners give all-ones fields; the centre truncates each half step down.
    EXPECT_EQ(max.PackInBox32(min, max), 0xFFFFFFFFu);
    EXPECT_EQ(min.PackInBox32(min, max), 0u);
    EXPECT_EQ(Vector3(0, 2, 5.5f).PackInBox32(min, max), 511u | 1023u << 10 | 1023u << 21);
    EXPECT_EQ(max.PackInBox24(min, max), 0xFFFFFFu);
    EXPECT_EQ(Vector3(0, 2, 5.5f).PackInBox24(min, max), 127u | 127u << 8 | 127u << 16);
    EXPECT_EQ(max.PackInBox16(min, max), 0xFFFFu);
    EXPECT_EQ(Vector3(0, 2, 5.5f).PackInBox16(min, max), 15u | 31u << 5 | 15u << 11);

    // Round trips stay within one step of each field.
    const Vector3 points[] = {Vector3(-9.3f, 0.1f, 5.9f), Vector3(3.7f, 3.99f, 5.01f), Vector3(0.01f, 2.5f, 5.5f)};
    const Vector3 size = max - min;
    for (const Vector3& p : points) {
        ExpectVector(Vector3::UnpackInBox32(p.PackInBox32(min, max), min, max), p.x, p.y, p.z, size.x / 1023);
        const Vector3 u32 = Vector3::UnpackInBox32(p.PackInBox32(min, max), min, max);
        EXPECT_NEAR(u32.y, p.y, size.y / 2047);
        EXPECT_NEAR(u32.z, p.z, size.z / 2047);
        const Vector3 u24 = Vector3::UnpackInBox24(p.PackInBox24(min, max), min, max);
        ExpectVector(u24, p.x, p.y, p.z, size.x / 255);
        EXPECT_NEAR(u24.y, p.y, size.y / 255);
        const Vector3 u16 = Vector3::UnpackInBox16(p.PackInBox16(min, max), min, max);
        EXPECT_NEAR(u16.x, p.x, size.x / 31);
        EXPECT_NEAR(u16.y, p.y, size.y / 63);
        EXPECT_NEAR(u16.z, p.z, size.z / 31);
        // Truncation: the unpacked point never lies beyond the packed one.
        EXPECT_LE(u32.x, p.x + 1e-5f);
    }
}

TEST(MathValues, PackInBoxEdges) {
    // A flat axis stores 0 and unpacks to its min.
    const Vector3 min(0, 3, 0);
    const Vector3 max(1, 3, 1);
    const uint32_t code = Vector3(0.5f, 3, 1).PackInBox32(min, max);
    EXPECT_EQ((code >> 10) & 0x7FF, 0u);
    EXPECT_EQ(Vector3::UnpackInBox32(code, min, max).y, 3.0f);
    // An inverted axis is treated as flat.
    EXPECT_EQ(Vector3(0.5f, 0.5f, 0.5f).PackInBox24(Vector3(1, 1, 1), Vector3(0, 0, 0)), 0u);

    // Nothing is clamped: a point past the box spills into the next field.
    const Vector3 unitMin(0, 0, 0), unitMax(1, 1, 1);
    EXPECT_EQ(Vector3(2, 0, 0).PackInBox32(unitMin, unitMax), 2046u);
    EXPECT_EQ(Vector3(0, 2, 0).PackInBox24(unitMin, unitMax), 510u << 8);
    // Points far outside, or not numbers at all, still give a defined code.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(Vector3(nan, nan, nan).PackInBox32(unitMin, unitMax), 0u);
    EXPECT_EQ(Vector3(0, 0, -1e30f).PackInBox16(unitMin, unitMax), 0u);
    EXPECT_EQ(Vector3(1e30f, 0, 0).PackInBox16(unitMin, unitMax), 0xFFFFu);
}

TEST(Color, ChannelOperations) {
    EXPECT_EQ(Color(1, 0.5f, 0, 1).ToRGBA32(), 0xFF007FFFu);
    EXPECT_EQ(Color(0, 0, 1, 0).ToRGBA32(), 0x00FF0000u);
    // Out-of-range channels keep their low 8 bits: 2 * 255 = 510 = 0x1FE.
    EXPECT_EQ(Color(2, 0, 0, 0).ToRGBA32(), 0xFEu);
    EXPECT_EQ(Color(-1, 0, 0, 0).ToRGBA32(), 0x01u);

    Color c(2, 1, 0.5f, 3);
    c.NormalizeOverbright();
    ExpectColor(c, 1, 0.5f, 0.25f, 1);
    c = Color(0.5f, 0.25f, 1, 0.5f);
    c.NormalizeOverbright();
    ExpectColor(c, 0.5f, 0.25f, 1, 0.5f);

    c = Color(0.8f, 0.2f, 0.4f, 0.7f);
    const float luma = 0.3f * 0.8f + 0.59f * 0.2f + 0.11f * 0.4f;
    Color grey = c;
    grey.AdjustSaturation(0);
    ExpectColor(grey, luma, luma, luma, 0.7f, 1e-6f);
    Color same = c;
    same.AdjustSaturation(1);
    ExpectColor(same, 0.8f, 0.2f, 0.4f, 0.7f, 1e-6f);
    Color vivid = c;
    vivid.AdjustSaturation(2);
    ExpectColor(vivid, 2 * 0.8f - luma, 2 * 0.2f - luma, 2 * 0.4f - luma, 0.7f, 1e-6f);

    c = Color(0.5f, 1, 0, 0.3f);
    c.GammaToLinear();
    ExpectColor(c, 0.21763764f, 1, 0, 0.3f, 1e-6f);
    c.LinearToGamma();
    ExpectColor(c, 0.5f, 1, 0, 0.3f, 1e-6f);
}

TEST(Color, ColourSpaces) {
    const Color white = Color(1, 1, 1, 0.5f).ToXYZ();
    ExpectColor(white, 95.05f, 100.0f, 108.9f, 0.5f, 1e-3f);
    const Color dark = Color(0.04f, 0, 0, 1).ToXYZ(); // below the linear threshold
    EXPECT_NEAR(dark.r, 100.0f * 0.4124f * 0.04f / 12.92f, 1e-5f);

    // Published CIE L*a*b* of the sRGB primaries and of white.
    struct Case {
        Color rgb;
        float l, a, b;
    };
    const Case cases[] = {
        {Color(1, 1, 1), 100.0f, 0.0f, 0.0f},
        {Color(1, 0, 0), 53.24f, 80.09f, 67.20f},
        {Color(0, 1, 0), 87.73f, -86.18f, 83.18f},
        {Color(0, 0, 1), 32.30f, 79.19f, -107.86f},
        {Color(0, 0, 0), 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const Color lab = c.rgb.ToLab();
        EXPECT_NEAR(lab.r, c.l, 0.05f);
        EXPECT_NEAR(lab.g, c.a, 0.05f);
        EXPECT_NEAR(lab.b, c.b, 0.05f);
        EXPECT_EQ(lab.a, 1.0f);
    }
}

namespace {

// Luma plus and minus chroma, the quantities the broadcast range limits.
void LumaChroma(const Color& c, float& y, float& chroma) {
    y = 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
    const float v = 0.877f * (c.r - y), u = 0.492f * (c.b - y);
    chroma = std::sqrt(u * u + v * v);
}

} // namespace

TEST(Color, ClampToNtsc) {
    // Inside the range nothing changes.
    Color c(0.5f, 0.4f, 0.3f, 0.25f);
    c.ClampToNtsc();
    ExpectColor(c, 0.5f, 0.4f, 0.3f, 0.25f);

    // Too bright (yellow) and too dark (blue at negative luma): the chroma is pulled back to the edge,
    // the luma kept.
    const Color outside[] = {Color(1, 1, 0), Color(0, 0, 1.5f), Color(0.2f, -0.3f, 0.2f), Color(1, 0.9f, 1.5f)};
    for (const Color& original : outside) {
        float y0, c0;
        LumaChroma(original, y0, c0);
        ASSERT_TRUE(y0 + c0 > 1.2f || y0 - c0 < -0.2f);
        Color clamped = original;
        clamped.ClampToNtsc();
        float y1, c1;
        LumaChroma(clamped, y1, c1);
        EXPECT_NEAR(y1, y0, 0.01f);
        EXPECT_LE(y1 + c1, 1.21f);
        EXPECT_GE(y1 - c1, -0.21f);
        EXPECT_NEAR(std::fabs(y0 + c0 > 1.2f ? y1 + c1 - 1.199f : y1 - c1 + 0.199f), 0.0f, 0.01f);
        EXPECT_EQ(clamped.a, 1.0f);
    }

    // When the luma alone is beyond the range only the chroma can go: the hue is not turned around.
    const Color beyond[] = {Color(1.5f, 1.3f, 1.0f), Color(0.2f, -0.6f, 0.2f)};
    for (const Color& original : beyond) {
        float y0, c0;
        LumaChroma(original, y0, c0);
        Color clamped = original;
        clamped.ClampToNtsc();
        ExpectColor(clamped, y0, y0, y0, 1, 1e-5f);
    }

    // A grey beyond the range has no chroma to scale: it stays as it is instead of turning into NaN.
    for (float g : {1.5f, 2.0f, -0.5f}) {
        Color grey(g, g, g, 1);
        grey.ClampToNtsc();
        ExpectColor(grey, g, g, g, 1);
    }
}

TEST(Color, Rgbm) {
    const float gamma = 2.2f, range = 6.0f;
    const Color colours[] = {Color(0.5f, 2, 4, 1), Color(0.01f, 0.02f, 0.03f, 1), Color(1, 1, 1, 1)};
    for (const Color& original : colours) {
        const Color encoded = original.EncodeRGBM(gamma, range);
        // Alpha holds a whole number of 255ths.
        EXPECT_NEAR(encoded.a * 255.0f, std::round(encoded.a * 255.0f), 1e-3f);
        EXPECT_LE(encoded.a, 1.0f);
        Color decoded = encoded;
        decoded.DecodeRGBM(gamma, range);
        ExpectColor(decoded, original.r, original.g, original.b, 1, 2e-4f * std::max(1.0f, original.b));
    }
    // Channels beyond range^gamma are clamped; negative channels become 0.
    Color decoded = Color(1000, -1, 0, 0.5f).EncodeRGBM(1, 4);
    EXPECT_EQ(decoded.a, 1.0f);
    decoded.DecodeRGBM(1, 4);
    ExpectColor(decoded, 4, 0, 0, 1, 1e-6f);
    // The smallest multiplier is 1/range.
    EXPECT_NEAR(Color(0, 0, 0).EncodeRGBM(1, 2).a, 128.0f / 255.0f, 1e-6f);
}

TEST(Color, Validity) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float f;
        bool valid;
    };
    const Case cases[] = {{0, true}, {-9.9e29f, true}, {1e30f, false}, {-1e30f, false}, {inf, false}, {nan, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidFloat(c.f), c.valid) << c.f;
        EXPECT_EQ(Color(1, 1, 1, c.f).IsValid(), c.valid) << c.f;
        EXPECT_EQ(Color(c.f, 1, 1, 1).IsValid(), c.valid) << c.f;
    }
}

TEST(Polar, FromAndToVectors) {
    Polar p;
    p.SetFromVector(Vector3());
    EXPECT_EQ(p.mR, 1.0f);
    EXPECT_EQ(p.mTheta, 0.0f);
    EXPECT_EQ(p.mPhi, 0.0f);
    EXPECT_TRUE(std::signbit(p.mPhi));

    // Theta from x over z, phi the negated elevation.
    p.SetFromVector(Vector3(3, 0, 0));
    EXPECT_EQ(p.mR, 3.0f);
    EXPECT_NEAR(p.mTheta, 1.5707964f, 1e-7f);
    p.SetFromVector(Vector3(0, 4, 3));
    EXPECT_EQ(p.mR, 5.0f);
    EXPECT_NEAR(p.mTheta, 0.0f, 1e-7f);
    EXPECT_NEAR(p.mPhi, -std::asin(0.8f), 1e-6f);

    // ToVector by the two rotations matches the closed form.
    const Polar samples[] = {Polar(1, 0, 0), Polar(2, 0.7f, 0.3f), Polar(0.5f, -2.5f, -1.2f), Polar(3, 3.0f, 1.5f)};
    for (const Polar& s : samples) {
        const Vector3 v = s.ToVector();
        ExpectVector(v, s.mR * std::cos(s.mPhi) * std::sin(s.mTheta), s.mR * std::sin(s.mPhi),
                     s.mR * std::cos(s.mPhi) * std::cos(s.mTheta), 1e-5f);
    }
}
