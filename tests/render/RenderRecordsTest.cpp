/*
 * Checks render records through the type descriptions the engine looks up for them, then the byte
 * accounting and the effect data lookup of the render classes themselves. A record is made with
 * New, filled in, put through the operations of its description and given up again, so its layout
 * and its ownership are tested together. The byte counters of the registry are shared by the whole
 * process, which is why the tests read a starting value and compare differences. No frames run
 * here, so a released resource gives its bytes back at once.
 */
#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/render/RxRenderResource.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/render/RxVertexArray.h"
#include "support/DescriptionExpect.h"

#include <gtest/gtest.h>

using namespace metatest;
using namespace testsupport;

namespace renderrecordstest {

class RenderRecordsTest : public MetaRegistered {};

// The order matters: it is also the order in which the streaming test below expects the five
// values in the file.
const RefLayout kEffect{"RxEffectBinary",
                        false,
                        {{"mStateCrc", &kRefUInt32},
                         {"mVersion", &kRefInt32},
                         {"mEffectType", &kRefInt32},
                         {"mEffectFeatures", &kRefUInt32},
                         {"mEffectTechnique", &kRefInt32}}};
// No members are listed for this type and the next, so their descriptions must carry none.
const RefLayout kStackEntry{"RenderDevice::RenderTargetStackEntry", false};
const RefLayout kSurfacePointer{"IDirect3DSurface9*", false};

TEST_F(RenderRecordsTest, DescriptionsMatchTheirStoredForm) {
    const ExpectedDescription cases[] = {
        {TypeDescriptionOf<RxEffectBinary>(), &kEffect, "rxfxb", MetaFlag_VideoMemory,
         {{"mStateCrc", "uint32"},
          {"mVersion", "int32"},
          {"mEffectType", "int32"},
          {"mEffectFeatures", "uint32"},
          {"mEffectTechnique", "int32"}},
         {74, 75, 72, 76, 77}},
        {TypeDescriptionOf<RenderDevice::RenderTargetStackEntry>(), &kStackEntry, nullptr, 0, {}, {}},
        {TypeDescriptionOf<IDirect3DSurface9*>(), &kSurfacePointer, nullptr, 0, {}, {}},
    };
    for (const ExpectedDescription& c : cases) ExpectDescription(c);
    // The description is of the pointer, not of the surface behind it, so its size is that of an
    // address: 8 bytes in a 64-bit build.
    EXPECT_EQ(TypeDescriptionOf<IDirect3DSurface9*>()->mSize, sizeof(void*));
}

TEST_F(RenderRecordsTest, EffectBinariesStreamTheirFieldsAndAreNeverCopied) {
    MetaClassDescription* type = TypeDescriptionOf<RxEffectBinary>();
    auto* effect = static_cast<RxEffectBinary*>(type->New());
    ASSERT_NE(effect, nullptr);
    // This value must not reach the file. It differs from the stamp so that a writer keeping the
    // object's own value would be noticed.
    effect->mStateCrc = 0xA1B2C3D4;
    effect->mVersion = 5;
    effect->mEffectType = 12;
    effect->mEffectFeatures = 0x30;
    // A negative value shows that the sign survives: it is stored as 0xFFFFFFFF and has to read
    // back as -1.
    effect->mEffectTechnique = -1;
    const Bytes file = WriteObject(effect, type);
    // The stamp of the effect table replaces whatever the object held; no entries follow as a count of 0.
    EXPECT_EQ(DefaultSectionOf(file),
              LE32(GetEffectTableStamp()) + LE32(5) + LE32(12) + LE32(0x30) + LE32(0xFFFFFFFF) + LE32(0));
    RxEffectBinary read;
    ASSERT_EQ(ReadObject(file, &read, type), eMetaOp_Succeed);
    EXPECT_EQ(read.mStateCrc, GetEffectTableStamp());
    EXPECT_EQ(read.mEffectTechnique, -1);

    // Starts at 99 so that the 0 checked below must have been written by the operation and cannot
    // be a leftover.
    int32_t videoMemory = 99;
    EXPECT_EQ(MetaPerformOperation(effect, type, nullptr, MetaOperation_QueryVideoMemory, &videoMemory),
              eMetaOp_Succeed);
    EXPECT_EQ(videoMemory, 0) << "no render-device data is held";

    // A copy through the description is refused rather than left half made.
    alignas(RxEffectBinary) unsigned char place[sizeof(RxEffectBinary)];
    // Null means nothing was built in the buffer, so no destructor may be run on it.
    EXPECT_EQ(type->CopyConstruct(place, effect), nullptr);
    // Releasing the render data deletes the binary (no frames run here).
    EXPECT_EQ(MetaPerformOperation(effect, type, nullptr, MetaOperation_DeleteUnloadedObject, nullptr),
              eMetaOp_Succeed);
}

TEST_F(RenderRecordsTest, StackEntriesHoldNoTargetsUntilGivenAndReleaseThemWhenDestroyed) {
    MetaClassDescription* type = TypeDescriptionOf<RenderDevice::RenderTargetStackEntry>();
    auto* entry = static_cast<RenderDevice::RenderTargetStackEntry*>(type->New());
    ASSERT_NE(entry, nullptr);
    // New has to leave the entry usable as it is: empty slots, no depth target, and a viewport of
    // width 0 with the depth range 0 to 1.
    for (const RenderTargetSlot& slot : entry->mTargets.mSlots) EXPECT_FALSE(slot.mpTexture);
    EXPECT_FALSE(entry->mTargets.mpDepth);
    EXPECT_EQ(entry->mViewport.mWidth, 0);
    EXPECT_EQ(entry->mViewport.mMinZ, 0.0f);
    EXPECT_EQ(entry->mViewport.mMaxZ, 1.0f);

    auto* target = EngineNew<RxTexture>();
    ASSERT_NE(target, nullptr);
    target->mWidth = 640;
    target->mHeight = 360;
    target->SetSize(1000);
    // Read after SetSize, so the 1000 bytes of the target are already in it; a texture starts in
    // category 0.
    const int64_t before = RenderResourceRegistry::CategoryBytes(0);
    // Level 2 halves the size twice, so a width of 640 becomes 640 >> 2 = 160. From here on the
    // entry holds the target, and the test itself does not release it.
    entry->mTargets.Init(target, 2);
    EXPECT_EQ(entry->mTargets.mWidth, 160u) << "the size of the level rendered into";
    EXPECT_EQ(entry->mTargets.mSlots[0].mMipLevel, 2);

    // A copy counts the target too; the target goes with the last holder.
    alignas(RenderDevice::RenderTargetStackEntry) unsigned char place[sizeof(RenderDevice::RenderTargetStackEntry)];
    auto* copy = static_cast<RenderDevice::RenderTargetStackEntry*>(type->CopyConstruct(place, entry));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mTargets.mSlots[0].mpTexture.Get(), target);
    // Delete ends the entry and frees the memory New took. The copy stands in a local buffer, so
    // it gets Destroy below, which must not free anything.
    type->Delete(entry);
    EXPECT_EQ(RenderResourceRegistry::CategoryBytes(0), before) << "still held by the copy";
    type->Destroy(copy);
    EXPECT_EQ(RenderResourceRegistry::CategoryBytes(0), before - 1000) << "released with its last holder";
}

TEST_F(RenderRecordsTest, RenderMemoryFollowsItsResourceBetweenCategories) {
    auto* texture = EngineNew<RxTexture>();
    ASSERT_NE(texture, nullptr);
    const int64_t base0 = RenderResourceRegistry::CategoryBytes(0);
    const int64_t base7 = RenderResourceRegistry::CategoryBytes(7);
    // Only the difference to the old size is charged. Going from 0 to 4096 adds 4096, and the
    // later change to 1024 takes 3072 off again.
    texture->SetSize(4096);
    EXPECT_EQ(RenderResourceRegistry::CategoryBytes(0), base0 + 4096);
    // The bytes move with the resource: 4096 leave category 0 and the same 4096 enter category 7.
    texture->SetCategory(7);
    EXPECT_EQ(texture->GetCategory(), 7);
    EXPECT_EQ(RenderResourceRegistry::CategoryBytes(0), base0);
    EXPECT_EQ(RenderResourceRegistry::CategoryBytes(7), base7 + 4096);
    texture->SetCategory(7);
    EXPECT_EQ(RenderResourceRegistry::CategoryBytes(7), base7 + 4096) << "the same category changes nothing";
    // The count itself is the first invalid index. A refused category must leave both the resource
    // and the counters as they were.
    texture->SetCategory(RxRenderResource::kCategoryCount);
    EXPECT_EQ(texture->GetCategory(), 7) << "a category out of range is refused";
    texture->SetSize(1024);
    EXPECT_EQ(RenderResourceRegistry::CategoryBytes(7), base7 + 1024);
    // Takes off the 1024 bytes that are left, which brings category 7 back to its base.
    RxRenderResource::Release(texture);
    EXPECT_EQ(RenderResourceRegistry::CategoryBytes(7), base7);
    RxRenderResource::Release(nullptr);
}

// A record of another kind with the same stream flags.
class OtherEffectData final : public RxVertexArrayEffectData {
public:
    // Passes its own kind symbol to the base, so with equal flags only the kind tells the two
    // records apart.
    explicit OtherEffectData(uint32_t flags) : RxVertexArrayEffectData(flags, Symbol("OtherEffectData")) {}
};

TEST_F(RenderRecordsTest, EffectDataIsFoundByStreamFlagsAndKind) {
    RxVertexArray array;
    // Added out of order on purpose, so that the order checked at the end comes from the
    // container. The array owns what it accepts.
    for (uint32_t flags : {5u, 3u, 0x80000000u, 9u}) EXPECT_TRUE(array.AddEffectData(EngineNew<RxVertexArrayEffectData_D3D>(flags)));
    EXPECT_TRUE(array.AddEffectData(EngineNew<OtherEffectData>(5u))) << "equal flags, another kind";
    // The array also takes over a record it refuses, so the caller must not use or delete it after
    // the call.
    EXPECT_FALSE(array.AddEffectData(EngineNew<RxVertexArrayEffectData_D3D>(3u))) << "both keys taken: refused and deleted";

    const Symbol d3d = RxVertexArrayEffectData_D3D::KindSymbol();
    const struct Case {
        uint32_t flags;
        Symbol kind;
        bool found;
    } cases[] = {
        {5, d3d, true},
        {5, Symbol("OtherEffectData"), true},
        {0x80000000u, d3d, true}, // the flags compare unsigned
        {3, Symbol("OtherEffectData"), false},
        {4, d3d, false},
    };
    for (const Case& c : cases) {
        // Both keys have to match. Flags 3 exist only with the D3D kind, so asking for them with
        // the other kind finds nothing.
        RxVertexArrayEffectData* found = array.FindEffectData(c.flags, c.kind);
        EXPECT_EQ(found != nullptr, c.found) << c.flags;
        if (found) {
            EXPECT_EQ(found->mStreamFlags, c.flags);
            EXPECT_EQ(found->mKindSymbol, c.kind);
        }
    }
    // Ordered by the flags, then the kind.
    std::vector<uint32_t> order;
    for (const auto& entry : array.GetEffectData()) order.push_back(entry.second->mStreamFlags);
    // 5 appears twice, once for each kind. A signed comparison would treat 0x80000000 as negative
    // and put it first.
    EXPECT_EQ(order, (std::vector<uint32_t>{3, 5, 5, 9, 0x80000000u}));
    // Even binding a null buffer counts as a change of the array, so pointers returned by
    // FindEffectData must not be kept across it.
    array.SetIndexBuffer(nullptr);
    EXPECT_TRUE(array.GetEffectData().empty()) << "binding drops the cached effect data";
}

} // namespace renderrecordstest
