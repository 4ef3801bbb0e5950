#include "GameEngine/resource/PreloadPackage.h"
#include "GameEngine/resource/PreloadPackageContainers.h"

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "meta/MetaStreamTestSupport.h"
#include "support/DescriptionExpect.h"
#include "support/ReferenceCrc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

using namespace metatest;

namespace {

using Info = PreloadPackage::RuntimeDataDialog::DialogResourceInfo;
using Key = PreloadPackage::ResourceKey;
using SeenTimes = PreloadPackage::ResourceSeenTimes;
using SeenMap = Map<Key, SeenTimes>;

uint32_t Crc32(uint32_t crc, const Bytes& bytes) { return CRC32(crc, bytes.data(), uint32_t(bytes.size())); }

// Where a field sits in its record, measured on an object.
template <class T, class M>
size_t At(M T::*field) {
    static T object;
    return size_t(reinterpret_cast<const char*>(&(object.*field)) - reinterpret_cast<const char*>(&object));
}

struct MemberLayout {
    const char* name;
    MetaClassDescription* (*type)();
    size_t offset;
};

struct RecordLayout {
    const char* name;
    MetaClassDescription* (*get)();
    size_t size;
    std::vector<MemberLayout> members;
};

// The records as stored files know them: name, members in stream order, no flags and no operations.
std::vector<RecordLayout> Layouts() {
    return {
        {"PreloadPackage::ResourceKey",
         &TypeDescriptionOf<Key>,
         sizeof(Key),
         {{"mResourceName", &TypeDescriptionOf<Symbol>, At(&Key::mResourceName)},
          {"mMetaClassDescriptionCrc", &TypeDescriptionOf<uint64_t>, At(&Key::mMetaClassDescriptionCrc)}}},
        {"PreloadPackage::ResourceSeenTimes",
         &TypeDescriptionOf<SeenTimes>,
         sizeof(SeenTimes),
         {{"mfEarliest", &TypeDescriptionOf<float>, At(&SeenTimes::mfEarliest)},
          {"mfLatest", &TypeDescriptionOf<float>, At(&SeenTimes::mfLatest)},
          {"mAdditionalScenes", &TypeDescriptionOf<Set<Symbol>>, At(&SeenTimes::mAdditionalScenes)}}},
        {"PreloadPackage::RuntimeDataDialog::DialogResourceInfo",
         &TypeDescriptionOf<Info>,
         sizeof(Info),
         {{"mResourceKey", &TypeDescriptionOf<Key>, At(&Info::mResourceKey)},
          {"mResourceSeenTimes", &TypeDescriptionOf<SeenTimes>, At(&Info::mResourceSeenTimes)}}},
    };
}

SeenTimes Seen(float earliest, float latest, std::initializer_list<const char*> scenes) {
    SeenTimes seen;
    seen.mfEarliest = earliest;
    seen.mfLatest = latest;
    for (const char* scene : scenes) seen.mAdditionalScenes.insert(Symbol(scene));
    return seen;
}

void ExpectSame(const SeenTimes& a, const SeenTimes& b) {
    EXPECT_EQ(a.mfEarliest, b.mfEarliest);
    EXPECT_EQ(a.mfLatest, b.mfLatest);
    EXPECT_EQ(std::vector<Symbol>(a.mAdditionalScenes.begin(), a.mAdditionalScenes.end()),
              std::vector<Symbol>(b.mAdditionalScenes.begin(), b.mAdditionalScenes.end()));
}

class PreloadPackageDescriptionTest : public MetaRegistered {
protected:
    void SetUp() override {
        MetaFreeAllDescriptions();
        MetaRegistered::SetUp();
    }
};

} // namespace

TEST_F(PreloadPackageDescriptionTest, RecordsAreDescribedWithTheirStoredLayouts) {
    for (const RecordLayout& layout : Layouts()) {
        SCOPED_TRACE(layout.name);
        MetaClassDescription* d = layout.get();
        EXPECT_EQ(std::string(d->GetTypeName().c_str()), layout.name);
        EXPECT_EQ(d->mHash, testsupport::ReferenceNameHash(layout.name));
        EXPECT_EQ(d->mSize, layout.size);
        EXPECT_EQ(d->mFlags.load(), MetaFlag_Initialized);
        for (int32_t id = 0; id < 80; ++id) EXPECT_EQ(d->GetOperation(id), nullptr) << id;

        // The version CRC that stored files carry: a blocked record, then each member in order.
        uint32_t expected = Crc32(0, LE32(0xFFFFFFFF));
        const MetaMemberEntry* m = d->mpFirstMember;
        for (const MemberLayout& member : layout.members) {
            ASSERT_NE(m, nullptr) << member.name;
            EXPECT_STREQ(m->mName, member.name);
            EXPECT_EQ(m->mpType, member.type());
            EXPECT_EQ(size_t(m->mOffset), member.offset);
            EXPECT_EQ(m->mFlags & ~MetaFlag_RuntimeAllocated, 0u) << member.name;
            const SerializedVersionInfo* inner = MetaGetVersionInfo(m->mpType);
            expected = Crc32(Crc32(Crc32(Crc32(expected, Text(member.name)), LE64(m->mpType->mHash)),
                                   Bytes{uint8_t(inner->mbBlocked ? 1 : 0)}),
                             LE32(inner->mVersionCrc));
            m = m->mpNextMember;
        }
        EXPECT_EQ(m, nullptr);
        EXPECT_EQ(MetaGetVersionInfo(d)->mVersionCrc, expected);
    }
    EXPECT_FALSE(MetaGetVersionInfo(TypeDescriptionOf<Symbol>())->mbBlocked);
    EXPECT_FALSE(MetaGetVersionInfo(TypeDescriptionOf<uint64_t>())->mbBlocked);
}

TEST_F(PreloadPackageDescriptionTest, ContainersOfRecordsCarryTheirNames) {
    struct Case {
        MetaClassDescription* (*get)();
        const char* name;
        MetaClassDescription* (*key)();
        MetaClassDescription* (*element)();
    } cases[] = {
        {&TypeDescriptionOf<DCArray<Info>>, "DCArray<PreloadPackage::RuntimeDataDialog::DialogResourceInfo>", nullptr,
         &TypeDescriptionOf<Info>},
        {&TypeDescriptionOf<SeenMap>,
         "Map<PreloadPackage::ResourceKey,PreloadPackage::ResourceSeenTimes,less<PreloadPackage::ResourceKey>>",
         &TypeDescriptionOf<Key>, &TypeDescriptionOf<SeenTimes>},
        {&TypeDescriptionOf<Map<Symbol, SeenTimes>>, "Map<Symbol,PreloadPackage::ResourceSeenTimes,less<Symbol>>",
         &TypeDescriptionOf<Symbol>, &TypeDescriptionOf<SeenTimes>},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MetaClassDescription* d = c.get();
        EXPECT_EQ(std::string(d->GetTypeName().c_str()), c.name);
        EXPECT_EQ(d->mHash, testsupport::ReferenceNameHash(c.name));
        EXPECT_NE(d->mFlags.load() & MetaFlag_Container, 0u);
        void* object = d->New();
        ASSERT_NE(object, nullptr);
        auto* container = static_cast<ContainerInterface*>(d->CastToBase(object, TypeDescriptionOf<ContainerInterface>()));
        EXPECT_EQ(container->GetElementType(), c.element());
        if (c.key) {
            EXPECT_EQ(container->GetKeyType(), c.key());
        }
        d->Delete(object);
    }
}

TEST_F(PreloadPackageDescriptionTest, MapsOfSeenTimesReadBackWhatTheyWrote) {
    // Keys order and match by name alone: a second key of the same name with another type hash is the same key.
    SeenMap written;
    written[Key{Symbol("b.d3dmesh"), 7}] = Seen(2.5f, 4.0f, {"street", "attic"});
    written[Key{Symbol("a.wav"), 9}] = Seen(0.0f, 1.25f, {});
    written[Key{Symbol("b.d3dmesh"), 8}].mfLatest = 6.0f;
    ASSERT_EQ(written.size(), 2u);

    const Bytes file = WriteObject(&written, TypeDescriptionOf<SeenMap>());
    std::vector<uint64_t> tabled;
    for (const MetaVersionInfo& entry : TableOf(file)) tabled.push_back(entry.mTypeSymbolCrc);
    for (const char* name : {"PreloadPackage::ResourceKey", "PreloadPackage::ResourceSeenTimes"})
        EXPECT_NE(std::find(tabled.begin(), tabled.end(), testsupport::ReferenceNameHash(name)), tabled.end()) << name;

    SeenMap read;
    ASSERT_EQ(ReadObject(file, &read, TypeDescriptionOf<SeenMap>()), eMetaOp_Succeed);
    ASSERT_EQ(read.size(), written.size());
    for (auto a = written.begin(), b = read.begin(); a != written.end(); ++a, ++b) {
        EXPECT_EQ(a->first.mResourceName, b->first.mResourceName);
        EXPECT_EQ(a->first.mMetaClassDescriptionCrc, b->first.mMetaClassDescriptionCrc);
        ExpectSame(a->second, b->second);
    }
    EXPECT_EQ(read.begin()->second.mfLatest, read.begin()->first.mResourceName == Symbol("b.d3dmesh") ? 6.0f : 1.25f);
}

TEST_F(PreloadPackageDescriptionTest, ArraysOfResourceInfoReadBackWhatTheyWrote) {
    DCArray<Info> written;
    Info first;
    first.mResourceKey = {Symbol("intro.chore"), 0x1122334455667788ull};
    first.mResourceSeenTimes = Seen(0.5f, 3.0f, {"garden"});
    written.Push(first);
    Info second;
    second.mResourceKey = {Symbol("line1.wav"), 42};
    second.mResourceSeenTimes = Seen(1.0f, 1.5f, {});
    written.Push(second);

    const Bytes file = WriteObject(&written, TypeDescriptionOf<DCArray<Info>>());
    DCArray<Info> read;
    ASSERT_EQ(ReadObject(file, &read, TypeDescriptionOf<DCArray<Info>>()), eMetaOp_Succeed);
    ASSERT_EQ(read.GetSize(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].mResourceKey.mResourceName, written[i].mResourceKey.mResourceName);
        EXPECT_EQ(read[i].mResourceKey.mMetaClassDescriptionCrc, written[i].mResourceKey.mMetaClassDescriptionCrc);
        ExpectSame(read[i].mResourceSeenTimes, written[i].mResourceSeenTimes);
    }

    // A whole file whose records end early (the last one loses its scene set's count) is refused.
    const Bytes section = DefaultSectionOf(file);
    const Bytes cut = FileOf(Bytes(section.begin(), section.end() - 4), TableOf(file));
    DCArray<Info> partial;
    EXPECT_NE(ReadObject(cut, &partial, TypeDescriptionOf<DCArray<Info>>()), eMetaOp_Succeed);
}

// A scene's package: one stored member, its extension, and the name the cache gives it (operation 22).
TEST_F(PreloadPackageDescriptionTest, ScenePackagesStoreTheirResourceListAndTakeTheirName) {
    using Scene = PreloadPackage::RuntimeDataScene;
    const testsupport::RefLayout keys = testsupport::RefArray("DCArray<PreloadPackage::ResourceKey>");
    const testsupport::RefLayout layout{"PreloadPackage::RuntimeDataScene", false, {{"mResources", &keys}}};
    MetaClassDescription* d = TypeDescriptionOf<Scene>();
    ExpectDescription({d,
                       &layout,
                       "preloadpackagerts",
                       0,
                       {{"mResources", "DCArray<PreloadPackage::ResourceKey>"}},
                       {MetaOperation_AssignName}});

    Scene written;
    Key entry;
    entry.mResourceName = Symbol("lantern.prop");
    entry.mMetaClassDescriptionCrc = 0x1234;
    ASSERT_TRUE(written.mResources.Push(entry));
    const Bytes file = WriteFile([&](MetaStream& s) {
        EXPECT_EQ(MetaPerformOperation(&written, d, nullptr, MetaOperation_StreamMembers, &s), eMetaOp_Succeed);
    });
    Scene read;
    MetaStream reader;
    ASSERT_TRUE(reader.Open(StreamOf(file), eMetaStream_Read, nullptr));
    ASSERT_EQ(MetaPerformOperation(&read, d, nullptr, MetaOperation_StreamMembers, &reader), eMetaOp_Succeed);
    ASSERT_EQ(read.mResources.GetSize(), 1);
    EXPECT_EQ(read.mResources[0].mResourceName, Symbol("lantern.prop"));
    EXPECT_EQ(read.mResources[0].mMetaClassDescriptionCrc, 0x1234u);

    String name("forest.scene.preloadpackagerts");
    EXPECT_EQ(MetaPerformOperation(&read, d, nullptr, MetaOperation_AssignName, &name), eMetaOp_Succeed);
    EXPECT_EQ(read.mName, name);
}
