/*
 * Applies markup attributes to a text style and checks the values they carry. A keyword is looked
 * up in one shared registry, and the attribute found there either parses a text into its field or
 * copies that field from the default style. Numbers pass through a range check and colours through
 * a parser that falls back to white. A font changes only when its name is accepted and the font
 * loads. The attribute objects hold no style themselves, so one set serves all styles.
 */
#include "GameEngine/text/TextStyle.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/NumberText.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Floats are compared exactly, without a tolerance. A field added to TextStyle must be added here
// too, or styles that differ only in it count as equal.
bool TextStyle::operator==(const TextStyle& other) const {
    auto same = [](const Color& a, const Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; };
    return mFont == other.mFont && same(mColor, other.mColor) && same(mImageColor, other.mImageColor) &&
           same(mShadowColor, other.mShadowColor) && mKerning == other.mKerning && mLeading == other.mLeading &&
           mSkew == other.mSkew && mShadowHeight == other.mShadowHeight && mGlyphScale == other.mGlyphScale &&
           mImageScale == other.mImageScale;
}

// Names such as "ui/title.font" or "a:b" are refused here; single dots pass, so an extension is
// allowed. What remains must still satisfy IsPlainResourceName.
bool IsTextResourceNameSafe(const String& name) {
    if (name.empty()) return false;
    if (name.find_first_of(":/\\") != String::npos) return false;
    if (name.find("..") != String::npos) return false;
    return IsPlainResourceName(name);
}

bool CheckStyleNumber(const char* attribute, const StyleNumberRange& range, double value, float& out) {
    // Comes before the clamp, which cannot put NaN in order. Infinity is refused as well, not
    // clamped to the limit.
    if (!std::isfinite(value)) {
        ConsoleMessage(0, nullptr, "The text attribute \"%s\" cannot be %g; it keeps its value", attribute, value);
        return false;
    }
    // Clamped as a double: a value past the float range must not be narrowed first.
    const double clamped = std::clamp(value, double(range.mMin), double(range.mMax));
    // Reports only a real change: a glyphScale of 250 becomes 100 with a message, while 100 itself
    // passes silently.
    if (clamped != value)
        ConsoleMessage(0, nullptr, "The text attribute \"%s\" of %g is clamped to %g", attribute, value, clamped);
    out = float(clamped);
    return true;
}

namespace {

class StyleAttribute_Font final : public IStyleAttribute {
public:
    void Reset(const TextStyle& d, TextStyle& t) const override { t.mFont = d.mFont; }
    // Takes the name with or without its extension: "title" and "title.font" ask for the same
    // file. The check runs on the completed name, and a refused or unloadable font leaves the
    // current one in place.
    void Parse(const String& value, TextStyle& t) const override {
        String file = value.EndsWith(".font") ? value : value + ".font";
        if (!IsTextResourceNameSafe(file)) return;
        Handle<Font> font{file};
        if (font.EnsureLoaded()) t.mFont = font;
    }
};

// The numeric and colour attributes differ only in the field they touch (and the numbers in their range).
template <float TextStyle::*Field>
class StyleAttribute_Number final : public IStyleAttribute {
public:
    // Only the keyword's pointer is kept, so it must outlive the attribute; the registry passes
    // string literals.
    StyleAttribute_Number(const char* keyword, const StyleNumberRange& range) : mpKeyword(keyword), mRange(range) {}
    void Reset(const TextStyle& d, TextStyle& t) const override { t.*Field = d.*Field; }
    void Parse(const String& value, TextStyle& t) const override {
        // The field itself is the output, so a value that is not finite leaves it as it was.
        CheckStyleNumber(mpKeyword, mRange, TextToDouble(value.c_str()), t.*Field);
    }

private:
    const char* mpKeyword;
    StyleNumberRange mRange;
};

template <Color TextStyle::*Field>
class StyleAttribute_Colour final : public IStyleAttribute {
public:
    void Reset(const TextStyle& d, TextStyle& t) const override { t.*Field = d.*Field; }
    // Unlike a number, a colour that cannot be read does change the field: it becomes white.
    void Parse(const String& value, TextStyle& t) const override { ParseColor(value, t.*Field); }
};

// All named colours are opaque, and the dark ones use half intensity. ParseColor handles names
// missing from here.
const std::map<String, Color>& NamedColorTable() {
    static const std::map<String, Color> table = {
        {"black", {0, 0, 0, 1}},          {"white", {1, 1, 1, 1}},           {"red", {1, 0, 0, 1}},
        {"green", {0, 1, 0, 1}},          {"blue", {0, 0, 1, 1}},            {"cyan", {0, 1, 1, 1}},
        {"magenta", {1, 0, 1, 1}},        {"yellow", {1, 1, 0, 1}},          {"dark-red", {0.5f, 0, 0, 1}},
        {"dark-green", {0, 0.5f, 0, 1}},  {"dark-blue", {0, 0, 0.5f, 1}},    {"dark-cyan", {0, 0.5f, 0.5f, 1}},
        {"dark-magenta", {0.5f, 0, 0.5f, 1}}, {"dark-yellow", {0.5f, 0.5f, 0, 1}}, {"gray", {0.5f, 0.5f, 0.5f, 1}},
    };
    return table;
}

} // namespace

// Built on the first call; the language makes that initialisation happen once even when threads
// race to it.
StyleAttributeRegistry& StyleAttributeRegistry::Instance() {
    static StyleAttributeRegistry registry;
    return registry;
}

// The registry owns these objects and its destructor deletes them. Numeric attributes get their
// keyword twice, as the map key and for console messages, and the two must match. mLeading has no
// entry, so Set and Reset cannot reach it.
StyleAttributeRegistry::StyleAttributeRegistry() {
    mAttributes["font"] = new StyleAttribute_Font;
    mAttributes["kerning"] = new StyleAttribute_Number<&TextStyle::mKerning>("kerning", kKerningRange);
    mAttributes["skew"] = new StyleAttribute_Number<&TextStyle::mSkew>("skew", kSkewRange);
    mAttributes["color"] = new StyleAttribute_Colour<&TextStyle::mColor>;
    mAttributes["imageColor"] = new StyleAttribute_Colour<&TextStyle::mImageColor>;
    mAttributes["shadowColor"] = new StyleAttribute_Colour<&TextStyle::mShadowColor>;
    mAttributes["shadowHeight"] = new StyleAttribute_Number<&TextStyle::mShadowHeight>("shadowHeight", kShadowHeightRange);
    mAttributes["glyphScale"] = new StyleAttribute_Number<&TextStyle::mGlyphScale>("glyphScale", kGlyphScaleRange);
    mAttributes["imageScale"] = new StyleAttribute_Number<&TextStyle::mImageScale>("imageScale", kImageScaleRange);
}

StyleAttributeRegistry::~StyleAttributeRegistry() {
    for (auto& entry : mAttributes) delete entry.second;
}

const IStyleAttribute* StyleAttributeRegistry::Find(const String& keyword) const {
    auto it = mAttributes.find(keyword);
    // Uses find rather than indexing, which would insert a null attribute for an unknown keyword.
    return it == mAttributes.end() ? nullptr : it->second;
}

void StyleAttributeRegistry::Set(const String& keyword, const String& value, TextStyle& target) const {
    if (const IStyleAttribute* attribute = Find(keyword)) attribute->Parse(value, target);
}

void StyleAttributeRegistry::Reset(const String& keyword, const TextStyle& defaultStyle, TextStyle& target) const {
    if (const IStyleAttribute* attribute = Find(keyword)) attribute->Reset(defaultStyle, target);
}

void ParseColor(const String& text, Color& out) {
    const Color white(1.0f, 1.0f, 1.0f, 1.0f);
    const auto& table = NamedColorTable();
    if (text.empty()) {
        out = white;
        return;
    }
    if (text[0] == '#') {
        // One byte more than the six copied, and zeroed, so the text stays terminated even when
        // fewer digits follow the '#'.
        char digits[7] = {};
        text.copy(digits, 6, 1);
        unsigned int r = 0, g = 0, b = 0;
        // All three pairs must be read: "#ff8000" gives 255, 128, 0, scaled to about 1.0, 0.502,
        // 0.0, while "#ff80" fills only two and becomes white.
        if (std::sscanf(digits, "%2x%2x%2x", &r, &g, &b) == 3) {
            const float scale = 1.0f / 255.0f;
            out = Color(float(r) * scale, float(g) * scale, float(b) * scale, 1.0f);
        } else
            out = white;
        return;
    }
    auto it = table.find(text);
    out = it == table.end() ? white : it->second;
}
