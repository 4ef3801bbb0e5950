// Sort keys, render lists drawn effect by effect and pass by pass, parameter groups and chains, and the
// per-object constants.

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/RenderList.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

// Checks the path a draw takes through a render list: bit fields packed into 64-bit sort keys,
// items pushed and sorted by key, then handed to their effects in runs, while parameter groups and
// chains carry the values for those draws. The expected results are written out as literals or
// rebuilt with standard algorithms, so a change of key layout, sort order or entry order shows up
// here. Sorted arrays and most groups live in a LinearHeap, so they must be used before its Reset.
// The tests of parameter groups call InitEffectParameterTables before they make a group.
TEST(RenderInstKeys, BuildersPlaceTheirFields) {
    // The layout in numbers: the layer sits at bit 62, the order plus 0x8000 at bit 46, twelve
    // depth bits at bit 34 and a ten-bit field at bit 24. KeyLayerOrder(2, 0, 5) is thus 2 << 62,
    // 0x8000 << 46, 4095 << 34 and 5 << 24, together 0xA0003FFC05000000. Cases that compare two
    // keys show clamping: 5000 gives what 1023 gives, and depths 250 and -5 give what 200 and 0
    // give. A value that spilled over would corrupt the field above it. KeyBackToFront turns depth
    // round, so depth 0 gets 4095 and sorts after what is farther away.
    const struct {
        uint64_t key;
        uint64_t expected;
    } kCases[] = {
        {RenderInst::KeyLayerOrder(2, 0, 5), 0xA0003FFC05000000ull},
        {RenderInst::KeyByDepth(false, 0, false, 100.0f, 7), 0x60001FFC00000007ull},
        {RenderInst::KeyLayerOrder(0, -40000, 0), RenderInst::KeyLayerOrder(0, -32768, 0)},
        {RenderInst::KeyLayerOrder(0, 40000, 0), RenderInst::KeyLayerOrder(0, 32767, 0)},
        {RenderInst::KeyByDepth(true, 3, true, 250.0f, 1), RenderInst::KeyByDepth(true, 3, true, 200.0f, 1)},
        {RenderInst::KeyByDepth(true, 3, true, -5.0f, 1), RenderInst::KeyByDepth(true, 3, true, 0.0f, 1)},
        {RenderInst::KeyLayerOrder(1, 0, 5000), RenderInst::KeyLayerOrder(1, 0, 1023)},
        {RenderInst::KeyBackToFront(0, 0, -3, 0.0f), (uint64_t(0x8000) << 46) | (uint64_t(4095) << 34)},
        {RenderInst::KeyByIds(1, 0, 0xABCDE, 0x12345), (1ull << 62) | (uint64_t(0x8000) << 46) | (0xABCDEull << 20) | 0x12345},
        {RenderInst::DepthKeyPart(100.0f), uint64_t(2047) << 34},
    };
    for (size_t i = 0; i < std::size(kCases); ++i) EXPECT_EQ(kCases[i].key, kCases[i].expected) << "case " << i;
    // The shift binds tighter than the mask, so this takes bits 46 to 61 and drops the layer above
    // them. The lowest order, -32768, becomes 0 there, which keeps negative orders below positive
    // ones in an unsigned compare.
    EXPECT_EQ(RenderInst::KeyLayerOrder(0, -32768, 0) >> 46 & 0xFFFF, 0u);
}

// Records what the list asks of its effects.
class TraceEffect : public RxEffect {
public:
    // The trace belongs to the caller and may be shared by several effects, so calls to different
    // effects land in one string in the order they were made. The string must outlive the effect.
    TraceEffect(std::string* trace, int32_t passes, char name) : mpTrace(trace), mPasses(passes), mName(name) {}
    int32_t GetPassCount() const override { return mPasses; }
    void BeginPass(int32_t pass, RenderExecutionState&) override { *mpTrace += std::string(1, mName) + "p" + char('0' + pass) + " "; }
    // The key is written as a single character, so the tests that use this effect keep their keys
    // between 0 and 9.
    void Draw(const RenderInst& inst, RenderExecutionState&) override { *mpTrace += char('0' + inst.mSortKey) + std::string(" "); }
    void EndEffect(RenderExecutionState&) override { *mpTrace += std::string(1, mName) + "end "; }

    std::string* mpTrace;
    int32_t mPasses;
    char mName;
};

// A run is a stretch of sorted items with the same effect. The effect gets BeginPass and then the
// whole run for each pass, and EndEffect once after the last pass, not after each one.
TEST(RenderListDraw, RunsAreDrawnPassByPass) {
    const struct {
        const char* what;
        int32_t passes;
        int32_t firstPass;
        const char* expected;
    } kCases[] = {
        {"two passes draw the run twice", 2, -1, "Ap0 1 2 3 Ap1 1 2 3 Aend "},
        {"a run starting with pass 1 draws pass 1 only", 3, 1, "Ap1 1 2 3 Aend "},
        {"one pass", 1, -1, "Ap0 1 2 3 Aend "},
    };
    for (const auto& c : kCases) {
        LinearHeap heap(0x10000);
        std::string trace;
        TraceEffect effect(&trace, c.passes, 'A');
        RenderList list;
        RenderInst items[3];
        // Keys are pushed as 3, 2, 1, so the trace reads 1 2 3 only if Draw sorts the list first.
        for (int32_t i = 0; i < 3; ++i) {
            items[i].mSortKey = uint64_t(3 - i);
            // The item with key 1 is pushed last but sorts to the front, so it alone carries the
            // case's pass. With -1 all the effect's passes are drawn; with 1 an effect of three
            // passes draws just pass 1. The other two items hold 0, which would show as "Ap0" if
            // they had a say.
            items[i].mpEffect = &effect;
            // Only the run's first item decides the passes.
            items[i].mEffectPass = (3 - i) == 1 ? c.firstPass : 0;
            list.Push(&items[i]);
        }
        RenderExecutionState state;
        list.Draw(heap, state);
        EXPECT_EQ(trace, c.expected) << c.what;
    }
}

// Drawing an empty list must return before it takes memory for a sorted array, or the heap would
// have a page. The second half has keys 1 to 4 with effects A, B, B and none: A ends before B
// begins, B's two items are drawn once per pass, and the item without an effect leaves no mark in
// the trace.
TEST(RenderListDraw, EmptyListAllocatesNothingAndEffectsChangeBetweenRuns) {
    LinearHeap heap(0x10000);
    RenderList empty;
    RenderExecutionState state;
    empty.Draw(heap, state);
    EXPECT_EQ(heap.PageCount(), 0u);

    std::string trace;
    TraceEffect a(&trace, 1, 'A'), b(&trace, 2, 'B');
    RenderList list;
    RenderInst items[4];
    RxEffect* effects[4] = {&a, &b, &b, nullptr};
    for (int32_t i = 0; i < 4; ++i) {
        items[i].mSortKey = uint64_t(i + 1);
        items[i].mpEffect = effects[i];
        list.Push(&items[i]);
    }
    list.Draw(heap, state);
    EXPECT_EQ(trace, "Ap0 1 Aend Bp0 2 3 Bp1 2 3 Bend ");
    // Sort returns one entry more than the list has items, so index 4 is valid for four items.
    // That last entry has an effect that isn't null, which sets it apart from the item before it,
    // whose effect is null.
    EXPECT_EQ(list.Sort(heap)[4]->mpEffect != nullptr, true) << "the terminator ends the array";
}

// Items of one key keep the list's order, the last pushed first, however many there are (a sort of more than a
// few items leaves equal keys in an order of its own otherwise).
TEST(RenderListSort, ItemsOfOneKeyKeepTheListsOrder) {
    LinearHeap heap(0x10000);
    // Keys differing in the low byte only, and keys differing in every byte (a few values, many times each).
    const uint64_t wide[] = {0x8000000000000001ull, 0x00ff00ff00ff00ffull, 0x8000000000000000ull, 0x0123456789abcdefull,
                             0xfedcba9876543210ull, 0x00000000000000ffull, 0xffffffffffffffffull};
    // The counts go from a handful to a thousand, so a sort that picks its method by size is tried
    // on both small and large lists. The wide keys include values with the top bit set, which a
    // signed compare would wrongly put first.
    const struct Case {
        int32_t count;
        bool wideKeys;
    } cases[] = {{3, false}, {40, false}, {200, false}, {7, true}, {1000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << (c.wideKeys ? " wide" : ""));
        RenderList list;
        std::vector<RenderInst> items(static_cast<size_t>(c.count));
        for (int32_t i = 0; i < c.count; ++i) {
            // Since 5 and 7 have no common factor, i * 5 % 7 goes through all seven keys before it
            // repeats, in the order 0, 5, 3, 1, 6, 4, 2. Seven items therefore have a key each,
            // while in a thousand items each key comes 142 or 143 times.
            items[size_t(i)].mSortKey = c.wideKeys ? wide[(i * 5) % 7] : uint64_t(i % 3);
            list.Push(&items[size_t(i)]);
        }
        RenderInst** sorted = list.Sort(heap);
        ASSERT_NE(sorted, nullptr);
        // The list's order is the last pushed first; a stable sort of it by key.
        std::vector<const RenderInst*> expected;
        // Built from the back because the newest item heads the list. With 40 narrow keys, key 0
        // must come out as items 39, 36, 33 and so on down to 0.
        for (int32_t i = c.count - 1; i >= 0; --i) expected.push_back(&items[size_t(i)]);
        std::stable_sort(expected.begin(), expected.end(),
                         [](const RenderInst* a, const RenderInst* b) { return a->mSortKey < b->mSortKey; });
        EXPECT_EQ(std::vector<const RenderInst*>(sorted, sorted + c.count), expected);
        // The sorted array lies in this heap, so the reset has to wait until it has been compared.
        heap.Reset();
    }
}

// A group's entries are the set's types in rising order, in either word of the set; bits past the last type
// (which no Set makes, but a streamed set could hold) make no entry.
TEST(ParameterGroups, EntriesAreTheSetsTypesInRisingOrder) {
    InitEffectParameterTables();
    LinearHeap heap(0x10000);
    // Types 0 to 31 are in the first word of the set and 32 to 58 in the second, so {31, 32} sits
    // on both sides of the border. Bit 27 of the second word would be type 59, one past the last:
    // 0x08000000 sets just that bit, and 0xF8000000 sets those for 59 to 63. The types of a case
    // must be listed in rising order, because their place in the vector is the index expected
    // below.
    const struct Case {
        std::vector<int32_t> types;
        uint32_t strayHighBits; // or-ed into the second word
    } cases[] = {
        {{0}, 0},
        {{58}, 0},
        {{31, 32}, 0},
        {{0, 13, 14, 30, 31, 32, 38, 57, 58}, 0},
        {{5, 40}, 0xF8000000u},
        {{}, 0x08000000u},
    };
    for (const Case& c : cases) {
        RxEffectParameterTypeSet set;
        for (int32_t type : c.types) set.Set(RxEffectParameterType(type));
        // Written straight into the word, as these bits stand for no type that could be passed to
        // Set.
        set.mWords[1] |= c.strayHighBits;
        RxEffectParameterGroup group;
        ASSERT_TRUE(group.Init(&heap, set));
        ASSERT_EQ(group.GetEntryCount(), int32_t(c.types.size())) << c.types.size();
        for (int32_t type = 0; type < eEffectParameter_Count; ++type) {
            // Goes through every type, not only those in the set, so that absent types are seen to
            // give -1. For {5, 40}, type 5 is at index 0, 40 at index 1 and the rest at -1.
            const auto at = std::find(c.types.begin(), c.types.end(), type);
            EXPECT_EQ(group.FindIndex(type), at == c.types.end() ? -1 : int32_t(at - c.types.begin())) << type;
        }
        heap.Reset();
    }
}

// An entry takes only the kind of value its type allows, and a setter reports a mismatch by
// returning false. Groups form a chain in which a lookup starts at the newest group and falls back
// to older ones, so a per-object group can cover one type of the frame's group and leave the
// others visible.
TEST(ParameterGroups, LayoutKindsAndChains) {
    InitEffectParameterTables();
    LinearHeap heap(0x10000);
    RxEffectParameterGroup empty;
    EXPECT_TRUE(empty.Init(&heap, RxEffectParameterTypeSet()));
    EXPECT_EQ(empty.GetEntryCount(), 0);
    EXPECT_EQ(empty.GetWordCount(), 0);

    RxEffectParameterTypeSet set;
    for (int32_t type : {0, 1, 2, 20, 38}) set.Set(RxEffectParameterType(type));
    ParameterChain chain;
    RxEffectParameterGroup* frame = RxEffectParameterGroup::Create(chain, heap, set);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetEntryCount(), 5);
    EXPECT_EQ(frame->FindIndex(20), 3);
    EXPECT_EQ(frame->FindIndex(3), -1);
    // Buffer types point into one data block, each its type's size.
    float* camera = static_cast<float*>(frame->FindDirect(0));
    float* scene = static_cast<float*>(frame->FindDirect(1));
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(scene - camera, 108);

    RxEffectParameterBuffer buffer;
    ASSERT_TRUE(buffer.Allocate(64, 0));
    int dummy = 0;
    // Only this address is stored and compared. There is no resource behind it, so the group must
    // not be used for a draw.
    RxRenderResource* texture = reinterpret_cast<RxRenderResource*>(&dummy);
    EXPECT_TRUE(frame->SetBuffer(2, &buffer, 12));
    EXPECT_TRUE(frame->SetTexture(20, texture));
    EXPECT_TRUE(frame->SetTarget(38, 9));
    EXPECT_FALSE(frame->SetTexture(1, texture)) << "buffer types take no texture";
    uint32_t offset = 0;
    EXPECT_EQ(frame->GetBuffer(2, &offset), &buffer);
    EXPECT_EQ(offset, 12u);
    EXPECT_EQ(frame->GetTexture(20), texture);
    EXPECT_EQ(frame->GetTarget(38), 9);
    // A fixed id is found in the frame's table when the draw executes; a dynamic target is named by its entry.
    bool tableIndex = true;
    EXPECT_EQ(frame->GetTarget(38, &tableIndex), 9);
    EXPECT_FALSE(tableIndex);
    EXPECT_TRUE(frame->SetTableTarget(38, 33));
    EXPECT_EQ(frame->GetTarget(38, &tableIndex), 33);
    EXPECT_TRUE(tableIndex);
    EXPECT_FALSE(frame->SetTableTarget(38, -1)) << "no entry";
    // Setting a plain target again must also clear the mark that SetTableTarget left, or 9 would
    // be taken for a table index.
    EXPECT_TRUE(frame->SetTarget(38, 9));
    EXPECT_EQ(frame->GetTarget(38, &tableIndex), 9);
    EXPECT_FALSE(tableIndex);
    // Type 2 now names a device buffer, so it no longer has data in the group's own block to point
    // at.
    EXPECT_EQ(frame->FindDirect(2), nullptr);

    RxEffectParameterTypeSet objectSet;
    objectSet.Set(eEffectParameter_BufferObject);
    RxEffectParameterGroup* object = chain.PushNew(heap, objectSet);
    ASSERT_NE(object, nullptr);
    // Both groups have an entry of type 2, and the later push wins. Type 20 is only in the frame's
    // group, and type 5 is in neither, which gives null.
    EXPECT_EQ(chain.Find(2), object) << "the newest group is found first";
    EXPECT_EQ(chain.Find(20), frame);
    EXPECT_EQ(chain.Find(5), nullptr);

    RxEffectParameterGroup owned;
    EXPECT_TRUE(owned.Copy(nullptr, *frame));
    EXPECT_EQ(owned.GetTexture(20), texture);
}

// The groups a frame makes in its heap own nothing: they leave no destructor for the heap's reset to run.
TEST(ParameterGroups, GroupsMadeInTheHeapLeaveNothingForTheResetToDestroy) {
    InitEffectParameterTables();
    LinearHeap heap(0x10000);
    // Taken before any group is made and compared at the end, so the test doesn't depend on what
    // the heap counts at the start.
    const uint32_t wrappers = heap.CurrentContext()->mWrapperCount;
    RxEffectParameterTypeSet set;
    set.Set(eEffectParameter_BufferObject);
    set.Set(RxEffectParameterType(20));
    ParameterChain chain;
    RxEffectParameterGroup* made = RxEffectParameterGroup::Create(chain, heap, set);
    ASSERT_NE(made, nullptr);
    RxEffectParameterGroup* copy = chain.PushCopy(heap, *made);
    ASSERT_NE(copy, nullptr);
    RxEffectParameterGroup* empty = RxEffectParameterGroup::NewInHeap(heap);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetEntryCount(), 0);
    ASSERT_TRUE(empty->CopyWithData(&heap, *made));
    EXPECT_EQ(empty->GetEntryCount(), 2);
    // CopyWithData gives the filled group a data block of its own, also in the heap. That extra
    // memory must not register a destructor either.
    EXPECT_NE(empty->FindDirect(eEffectParameter_BufferObject), made->FindDirect(eEffectParameter_BufferObject));
    EXPECT_EQ(chain.Find(20), copy);
    EXPECT_EQ(heap.CurrentContext()->mWrapperCount, wrappers);
    heap.Reset();
}

// Groups hold the same values when their entries match and their data entries point at equal values,
// wherever those lie; a changed value, texture or count of entries tells them apart.
TEST(ParameterGroups, SameValuesComparesTheDataEntriesByTheirValues) {
    InitEffectParameterTables();
    LinearHeap heap(0x10000);
    RxEffectParameterTypeSet set;
    for (int32_t type : {int32_t(eEffectParameter_BufferMaterial), int32_t(eEffectParameter_BufferTexture), 20})
        set.Set(RxEffectParameterType(type));
    int textures[2] = {};
    // The chain is local and gone when this returns, but the group lies in the heap and stays
    // valid until the reset. The material entry is in the set for all cases, so FindDirect has
    // something to return. Only float 3 of the data is written, so two groups count as equal only
    // if Create leaves the other floats alike.
    auto make = [&](float materialValue, int32_t texture, bool withTexture) {
        RxEffectParameterTypeSet types = set;
        if (!withTexture) types.Clear(RxEffectParameterType(20));
        ParameterChain chain;
        RxEffectParameterGroup* group = RxEffectParameterGroup::Create(chain, heap, types);
        // ASSERT_NE returns without a value, which a lambda that returns a pointer can't do, hence
        // the early return after an EXPECT_NE.
        EXPECT_NE(group, nullptr);
        if (!group) return group;
        if (withTexture) group->SetTexture(20, reinterpret_cast<RxRenderResource*>(&textures[texture]));
        static_cast<float*>(group->FindDirect(eEffectParameter_BufferMaterial))[3] = materialValue;
        return group;
    };
    RxEffectParameterGroup* base = make(0.5f, 0, true);
    ASSERT_NE(base, nullptr);
    RxEffectParameterGroup copy;
    ASSERT_TRUE(copy.CopyWithData(&heap, *base));
    struct Case {
        const char* what;
        RxEffectParameterGroup* other;
        bool same;
    } cases[] = {
        {"itself", base, true},
        {"equal values elsewhere", make(0.5f, 0, true), true},
        {"its copy with data", &copy, true},
        {"another material value", make(0.25f, 0, true), false},
        {"another texture", make(0.5f, 1, true), false},
        {"one entry fewer", make(0.5f, 0, false), false},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.other, nullptr) << c.what;
        EXPECT_EQ(base->SameValues(*c.other), c.same) << c.what;
        // Asked both ways round, since a compare that walks only its own entries could miss one
        // that just the other group has.
        EXPECT_EQ(c.other->SameValues(*base), c.same) << c.what;
    }
    heap.Reset();
}

// A copy with its data holds the values of the data entries in memory of its own (aligned as they were), and
// keeps every other entry as the original has it; a later change of the original reaches no copy.
TEST(ParameterGroups, ACopyWithDataOwnsItsValues) {
    InitEffectParameterTables();
    LinearHeap heap(0x10000);
    RxEffectParameterTypeSet set;
    for (int32_t type : {int32_t(eEffectParameter_BufferMaterial), int32_t(eEffectParameter_BufferTexture), 20})
        set.Set(RxEffectParameterType(type));
    ParameterChain chain;
    RxEffectParameterGroup* original = RxEffectParameterGroup::Create(chain, heap, set);
    ASSERT_NE(original, nullptr);
    int dummy = 0;
    RxRenderResource* texture = reinterpret_cast<RxRenderResource*>(&dummy);
    ASSERT_TRUE(original->SetTexture(20, texture));
    auto* material = static_cast<float*>(original->FindDirect(eEffectParameter_BufferMaterial));
    auto* textures = static_cast<float*>(original->FindDirect(eEffectParameter_BufferTexture));
    ASSERT_NE(material, nullptr);
    ASSERT_NE(textures, nullptr);
    // The data entries share one block, so the fill loops stop at each type's own count; going
    // past it would write into the neighbour's values. The values are exact in a float, which
    // allows EXPECT_EQ on them.
    const int32_t materialFloats = ParameterTypes::Get(eEffectParameter_BufferMaterial).floatCount;
    const int32_t textureFloats = ParameterTypes::Get(eEffectParameter_BufferTexture).floatCount;
    for (int32_t i = 0; i < materialFloats; ++i) material[i] = float(i) + 0.5f;
    for (int32_t i = 0; i < textureFloats; ++i) textures[i] = -float(i);

    // Runs once with the copy's data in the heap and once with no heap, where the group has to
    // find its memory elsewhere.
    for (LinearHeap* where : {&heap, static_cast<LinearHeap*>(nullptr)}) {
        RxEffectParameterGroup copy;
        ASSERT_TRUE(copy.CopyWithData(where, *original));
        EXPECT_EQ(copy.GetEntryCount(), original->GetEntryCount());
        EXPECT_EQ(copy.GetTexture(20), texture);
        auto* copiedMaterial = static_cast<const float*>(copy.FindDirect(eEffectParameter_BufferMaterial));
        auto* copiedTextures = static_cast<const float*>(copy.FindDirect(eEffectParameter_BufferTexture));
        ASSERT_NE(copiedMaterial, nullptr);
        ASSERT_NE(copiedTextures, nullptr);
        EXPECT_NE(copiedMaterial, material);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(copiedMaterial) % 16, reinterpret_cast<uintptr_t>(material) % 16);
        // The distance between the two entries is kept, so the block is copied with its layout and
        // not entry by entry into separate places.
        EXPECT_EQ(copiedTextures - copiedMaterial, textures - material);
        for (int32_t i = 0; i < materialFloats; ++i) EXPECT_EQ(copiedMaterial[i], float(i) + 0.5f) << i;
        for (int32_t i = 0; i < textureFloats; ++i) EXPECT_EQ(copiedTextures[i], -float(i)) << i;
        material[0] = 99.0f;
        EXPECT_EQ(copiedMaterial[0], 0.5f) << "the copy's values are its own";
        // Put back because the next round copies the original again and expects 0.5 in this place.
        material[0] = 0.5f;
        // A copy of a copy carries the values on.
        RxEffectParameterGroup again;
        ASSERT_TRUE(again.CopyWithData(&heap, copy));
        EXPECT_EQ(static_cast<const float*>(again.FindDirect(eEffectParameter_BufferTexture))[1], -1.0f);
    }
    // A group without data entries is copied as it is.
    RxEffectParameterTypeSet onlyTexture;
    onlyTexture.Set(RxEffectParameterType(20));
    RxEffectParameterGroup plain, plainCopy;
    ASSERT_TRUE(plain.Init(&heap, onlyTexture));
    ASSERT_TRUE(plain.SetTexture(20, texture));
    ASSERT_TRUE(plainCopy.CopyWithData(nullptr, plain));
    EXPECT_EQ(plainCopy.GetTexture(20), texture);
}

// The object's constants hold the world matrix turned on its side: world[3][0] lands in block[3],
// at the end of the first row of four. A default Matrix4 has to be the identity for block[0] to be
// 1.
TEST(ObjectConstants, WorldColumnsAndSettings) {
    Matrix4 world;
    world[3][0] = 5.0f; // translation x
    ObjectDrawSettings settings;
    // Comes before the fields are set, so that those the test leaves alone have the reset values.
    settings.Reset();
    settings.mBrushScale = 3.0f;
    settings.mbFirstFlag = true;
    settings.mNearDetailBias = 0.5f;
    float block[32] = {};
    SetObjectParameterBuffer(block, world, settings);
    EXPECT_EQ(block[0], 1.0f);
    EXPECT_EQ(block[3], 5.0f) << "row 0 is column 0: translation last";
    EXPECT_EQ(block[12], 1.0f);
    EXPECT_EQ(block[24], 5.0f);
    EXPECT_EQ(block[26], 1.0f) << "clamped 0.5 plus 0.5 for the first flag";
    EXPECT_EQ(block[27], 1.0f);
    EXPECT_EQ(block[28], 0.0f);
}

} // namespace
