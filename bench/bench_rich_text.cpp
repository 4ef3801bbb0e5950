// Rich-text layout of 10,000 characters, plain and with a colour tag on every word (BM_RichTextLayout: markup,
// wrap, lines and pages, reporting the box count), against a plain loop summing the same glyphs' advances
// through the font's glyph look-up (BM_RichTextAdvancesPlainBaseline). Goals: plain within 4x of the loop,
// tagged within 8x; the box count follows the tags, not the characters.
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/text/Font.h"
#include "GameEngine/text/TextLayout.h"
#include "support/MetaRegistration.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

struct Shelf {
    Font* font = nullptr;

    Shelf() {
        ScratchStack::InitDefault();
        LockedHeap::Create();
        testsupport::InstallMetaCore();
        HandleObjectInfoTable::Create();
        HandleObjectInfo::CreateEmptyRecord();
        font = EngineNew<Font>();
        font->mHeight = 24.0f;
        font->mBase = 19.0f;
        font->mTexturePages.Push(Ptr<RxTexture>(EngineNew<RxTexture>()));
        Font::GlyphInfo glyph;
        glyph.mGlyph = {0.0f, 0.05f, 0.0f, 0.1f};
        glyph.mHeight = 18.0f;
        for (uint32_t c = 0; c < 256; ++c) {
            glyph.mWidth = 6.0f + float(c % 7);
            glyph.mXAdvance = glyph.mWidth + 2.0f;
            font->mGlyphInfo[c] = glyph;
        }
        HandleObjectInfoTable::CreateForObject(font, TypeDescriptionOf<Font>(), true, Symbol("bench.font"));
    }
};

Shelf& GetShelf() {
    static Shelf shelf;
    return shelf;
}

// Words of two to nine letters between single spaces; tagged, every word alternates its colour.
std::string MakeText(int32_t letters, bool tagged) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> word(2, 9), letter('a', 'z');
    std::string text;
    int32_t count = 0;
    bool red = false;
    while (count < letters) {
        if (tagged) {
            text += red ? "^color:red^" : "^color:white^";
            red = !red;
        }
        for (int i = word(rng); i > 0 && count < letters; --i, ++count) text.push_back(char(letter(rng)));
        if (count < letters) {
            text.push_back(' ');
            ++count;
        }
    }
    return text;
}

void BM_RichTextLayout(benchmark::State& st) {
    GetShelf();
    TextLayout layout;
    layout.SetFont(Handle<Font>(String("bench.font")));
    layout.SetWrapWidth(400.0f);
    layout.SetAlignment(TextLayout::eLeft);
    const String texts[2] = {String(MakeText(int32_t(st.range(0)), st.range(1) != 0)),
                             String(MakeText(int32_t(st.range(0)), st.range(1) != 0) + " ")};
    int32_t flip = 0;
    for (auto _ : st) {
        // Alternating two texts makes every pass a full layout.
        layout.SetText(texts[flip]);
        flip ^= 1;
        benchmark::DoNotOptimize(layout.GetTotalQuads());
    }
    size_t boxes = 0;
    for (int32_t p = 0; p < layout.GetPageCount(); ++p)
        for (const TextLine& line : layout.GetPage(p)->mLines) boxes += line.mBoxes.size();
    st.counters["boxes"] = double(boxes);
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_RichTextLayout)->ArgsProduct({{10000}, {0, 1}})->ArgNames({"chars", "tagged"})->Unit(benchmark::kMicrosecond);

void BM_RichTextAdvancesPlainBaseline(benchmark::State& st) {
    const Font& font = *GetShelf().font;
    const std::string text = MakeText(int32_t(st.range(0)), false);
    for (auto _ : st) {
        float x = 0.0f;
        for (char c : text)
            if (const Font::GlyphInfo* glyph = font.FindGlyph(static_cast<unsigned char>(c))) x += glyph->mXAdvance;
        benchmark::DoNotOptimize(x);
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_RichTextAdvancesPlainBaseline)->Arg(10000)->ArgName("chars")->Unit(benchmark::kMicrosecond);

} // namespace
