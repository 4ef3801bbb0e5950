// Text layout of a wrapped text of 10,000 and 20,000 characters for each horizontal alignment: its pages
// and every line break (BM_TextPageLayout), and the whole geometry build of a 10,000-character page (breaks,
// placement and the glyph quads, BM_TextPageGeometry); against a plain loop summing the same glyphs'
// advances through the font's glyph look-up. Goals: within 4x of the plain loop, and 20,000 characters
// within 2.2x of 10,000.
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/text/Font.h"
#include "GameEngine/text/RenderObject_Text.h"
#include "support/MetaRegistration.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

// The engine set-up and one made-up font, shared by the benchmarks through GetShelf.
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
        font->mTexturePages.Push(Ptr<RxTexture>(EngineNew<RxTexture>()));
        Font::GlyphInfo glyph;
        glyph.mGlyph = {0.0f, 0.05f, 0.0f, 0.1f};
        glyph.mHeight = 18.0f;
        for (uint32_t c = 0; c < 256; ++c) {
            // Widths cycle through 6 to 12 and advances through 8 to 14, so lines differ in length
            // as in a proportional font. 'a' (97 % 7 = 6) is 12 wide and advances 14; a space (32
            // % 7 = 4) advances 12.
            glyph.mWidth = 6.0f + float(c % 7);
            glyph.mXAdvance = glyph.mWidth + 2.0f;
            font->mGlyphInfo[c] = glyph;
        }
        // Registers the font under the name that SetUpObject builds its handle from; the two names
        // must stay the same.
        HandleObjectInfoTable::CreateForObject(font, TypeDescriptionOf<Font>(), true, Symbol("bench.font"));
    }
};

Shelf& GetShelf() {
    static Shelf shelf;
    return shelf;
}

// Words of two to nine letters between single spaces.
String MakeText(int32_t length) {
    // The fixed seed gives the same text for a given length on each call, so the alignments and
    // the baseline work on equal input.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> word(2, 9), letter('a', 'z');
    std::string text;
    while (int32_t(text.size()) < length) {
        // The length is tested before each letter and again before the space, so the text is
        // exactly as long as asked and the last word may be cut short.
        for (int i = word(rng); i > 0 && int32_t(text.size()) < length; --i) text.push_back(char(letter(rng)));
        if (int32_t(text.size()) < length) text.push_back(' ');
    }
    return String(text);
}

void SetUpObject(RenderObject_Text& object, int32_t align) {
    // Called for its effect: the font has to be registered before the handle below names it.
    GetShelf();
    object.SetFont(Handle<Font>(String("bench.font")));
    object.SetMaxLines(0);
    object.SetWrapWidth(4.0f);
    EnumHTextAlignmentType alignment;
    alignment.mVal = align;
    object.SetHorizontalAlignment(alignment);
}

void BM_TextPageLayout(benchmark::State& st) {
    RenderObject_Text object(nullptr);
    SetUpObject(object, int32_t(st.range(1)));
    const String text = MakeText(int32_t(st.range(0)));
    for (auto _ : st) {
        object.BuildPages(text);
        // Both steps are timed together, the pages first and then the line breaks of the same
        // text.
        benchmark::DoNotOptimize(object.CollectLines(nullptr, text));
    }
    // Items are characters, so the rates for 10,000 and 20,000 compare directly: equal rates mean
    // the cost grows in step with the length.
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
// Two lengths by three alignments give six runs; range(0) is the length and range(1) the
// alignment.
BENCHMARK(BM_TextPageLayout)
    ->ArgsProduct({{10000, 20000}, {1, 2, 3}})
    ->ArgNames({"chars", "align"})
    ->Unit(benchmark::kMicrosecond);

void BM_TextPageGeometry(benchmark::State& st) {
    RenderObject_Text object(nullptr);
    SetUpObject(object, int32_t(st.range(1)));
    const String text = MakeText(int32_t(st.range(0)));
    for (auto _ : st) {
        object.BuildGeometry(text);
        // Handing over the vertex pointer keeps the built geometry observable to the compiler.
        benchmark::DoNotOptimize(object.mGlyphVertices.data());
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_TextPageGeometry)->ArgsProduct({{10000}, {1, 2, 3}})->ArgNames({"chars", "align"})->Unit(benchmark::kMicrosecond);

void BM_TextAdvancesPlainBaseline(benchmark::State& st) {
    const Font& font = *GetShelf().font;
    const String text = MakeText(int32_t(st.range(0)));
    for (auto _ : st) {
        float x = 0.0f;
        // A plain char may be signed, so the cast keeps codes above 127 from turning negative
        // before the look-up. A character without a glyph adds nothing.
        for (char c : text)
            if (const Font::GlyphInfo* glyph = font.FindGlyph(static_cast<unsigned char>(c))) x += glyph->mXAdvance;
        benchmark::DoNotOptimize(x);
    }
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
BENCHMARK(BM_TextAdvancesPlainBaseline)->Arg(10000)->Arg(20000)->ArgName("chars")->Unit(benchmark::kMicrosecond);

} // namespace
