#pragma once

#include <cstdint>

#include "GameEngine/core/Color.h"
#include "GameEngine/core/String.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/text/Font.h"

#include <map>

// The look of one run of rich text. Markup changes it attribute by attribute; runs end where it changes.
struct TextStyle {
    Handle<Font> mFont;
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color mImageColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color mShadowColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mKerning = 1.0f;
    float mLeading = 1.0f;
    float mSkew = 0.0f;
    float mShadowHeight = 0.0f;
    float mGlyphScale = 1.0f;
    float mImageScale = 1.0f;

    bool operator==(const TextStyle& other) const;
    bool operator!=(const TextStyle& other) const { return !(*this == other); }
};

// One named attribute markup can set from a text or reset from the default style.
class IStyleAttribute {
public:
    virtual ~IStyleAttribute() = default;
    virtual void Reset(const TextStyle& defaultStyle, TextStyle& target) const = 0;
    virtual void Parse(const String& value, TextStyle& target) const = 0;
};

// The attributes by keyword ("font", "kerning", "skew", "color", "imageColor", "shadowColor", "shadowHeight",
// "glyphScale", "imageScale"); built on first use and never changed after.
class StyleAttributeRegistry {
public:
    static StyleAttributeRegistry& Instance();
    // Unknown keywords do nothing.
    void Set(const String& keyword, const String& value, TextStyle& target) const;
    void Reset(const String& keyword, const TextStyle& defaultStyle, TextStyle& target) const;
    const IStyleAttribute* Find(const String& keyword) const;

    StyleAttributeRegistry();
    ~StyleAttributeRegistry();
    StyleAttributeRegistry(const StyleAttributeRegistry&) = delete;
    StyleAttributeRegistry& operator=(const StyleAttributeRegistry&) = delete;

private:
    std::map<String, IStyleAttribute*> mAttributes;
};

// The values a numeric style attribute may take. Markup and keys can carry text from outside the game (names,
// online answers), and a scale of 1e30 overflows the layout's measures: beyond these nothing draws sensibly.
struct StyleNumberRange {
    float mMin;
    float mMax;
};
inline constexpr StyleNumberRange kKerningRange{-100.0f, 100.0f};
inline constexpr StyleNumberRange kLeadingRange{0.0f, 100.0f};
inline constexpr StyleNumberRange kSkewRange{-1000.0f, 1000.0f};
inline constexpr StyleNumberRange kShadowHeightRange{-1000.0f, 1000.0f};
inline constexpr StyleNumberRange kGlyphScaleRange{0.0f, 100.0f};
inline constexpr StyleNumberRange kImageScaleRange{0.0f, 100.0f};

// Checks a value for the attribute named (a markup keyword or a key name): false, with a console line, when it
// is not a finite number (the caller keeps what it had); clamped into the range, with a console line, when it
// lies outside. out is written only when the answer is true.
bool CheckStyleNumber(const char* attribute, const StyleNumberRange& range, double value, float& out);

// "#rrggbb" (either case), a colour name from the shared table, or white for anything else.
void ParseColor(const String& text, Color& out);

// Font and image names in text may come from players or servers: only a bare resource name is looked up,
// never one with a scheme, a path separator or "..".
bool IsTextResourceNameSafe(const String& name);
