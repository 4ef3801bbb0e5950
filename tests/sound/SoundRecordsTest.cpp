/*
 * Drives the sound records through their registered type descriptions and compares layouts, stored
 * bytes, results of operations and reference counts with values written out by hand. Stored
 * objects go through WriteObject and ReadObject; other behaviour is reached by operation number
 * with MetaPerformOperation. Tests that use handles or locations build the resource system or the
 * handle table first, keep their handles and pointers in an inner block, and take the two down
 * after that block has closed, since a handle must not outlive the table it refers to.
 */
#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/resource/ResourceSystem.h"
#include "GameEngine/sound/AudioData.h"
#include "GameEngine/sound/SoundContainers.h"
#include "GameEngine/sound/SoundData.h"
#include "GameEngine/sound/SoundBusSystem.h"
#include "GameEngine/sound/SoundEventBankDummy.h"
#include "GameEngine/resource/HandleObjectInfoServices.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "support/DescriptionExpect.h"
#include "support/HandleTableSupport.h"
#include "resource/TestFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace metatest;
using namespace testsupport;

namespace soundrecordstest {

class SoundRecordsTest : public MetaRegistered {
protected:
    // Adds nothing to the base, so a test that starts the resource system or the handle table also
    // has to shut it down in its own body.
    void TearDown() override { MetaRegistered::TearDown(); }
};

// Members are listed in stored order, the name before the length. The byte test for AudioData
// expects the same order.
const RefLayout kAudio{"AudioData", false, {{"mFilename", &kRefString}, {"mLength", &kRefFloat}}};
// No member list: a sound stores no fields of its own, and the matching case below expects an
// empty member list too.
const RefLayout kSound{"SoundData", false};
const RefLayout kAudioHandles = RefArray("DCArray<Handle<AudioData>>");
const RefLayout kSoundHandles = RefArray("DCArray<Handle<SoundData>>");
// The spelling counts to the letter, because the test hashes this name and compares it with the
// registered type's mHash.
const RefLayout kAudioHandleList = RefNodeContainer("List<Handle<AudioData>>");
const RefLayout kSoundHandleList = RefNodeContainer("List<Handle<SoundData>>");

TEST_F(SoundRecordsTest, DescriptionsMatchTheirStoredForm) {
    // A row holds the description, its reference layout, the file extension, the flags, the
    // members with their type names, and the operation numbers. Operations 30 and 69 from the
    // SoundData row are performed on a sound further down.
    const ExpectedDescription cases[] = {
        {TypeDescriptionOf<AudioData>(), &kAudio, nullptr, 0, {{"mFilename", "String"}, {"mLength", "float"}}, {}},
        {TypeDescriptionOf<SoundData>(), &kSound, "wav", 0x2000000, {}, {25, 11, 72, 3, 30, 13, 69}},
    };
    for (const ExpectedDescription& c : cases) ExpectDescription(c);

    // The containers of handles to them that start-up registration publishes.
    const std::vector<ExpectedMember> arrayMembers = {
        {"Baseclass_ContainerInterface", "ContainerInterface", MetaMemberFlag_BaseClass},
        {"mSize", "int32"},
        {"mCapacity", "int32"}};
    const std::vector<ExpectedMember> listMembers = {
        {"Baseclass_ContainerInterface", "ContainerInterface", MetaMemberFlag_BaseClass}};
    // Both handle arrays share this list and the member list, so the element type makes no
    // difference beyond the layout's name.
    const std::vector<int32_t> arrayOps = {74, 75, 15, 9, 10, 23, 54};
    const ExpectedDescription containers[] = {
        {TypeDescriptionOf<DCArray<Handle<AudioData>>>(), &kAudioHandles, nullptr, MetaFlag_Container, arrayMembers,
         arrayOps},
        {TypeDescriptionOf<DCArray<Handle<SoundData>>>(), &kSoundHandles, nullptr, MetaFlag_Container, arrayMembers,
         arrayOps},
    };
    for (const ExpectedDescription& c : containers) ExpectDescription(c);
    // The lists are compared by name hash and version CRC instead of through ExpectDescription.
    // Both pairs must deduce to the same type, or the braced list would not compile.
    for (const auto& [type, layout] : {std::pair{TypeDescriptionOf<List<Handle<AudioData>>>(), &kAudioHandleList},
                                       std::pair{TypeDescriptionOf<List<Handle<SoundData>>>(), &kSoundHandleList}}) {
        EXPECT_EQ(type->mHash, ReferenceNameHash(layout->mName));
        EXPECT_EQ(MetaGetVersionInfo(type)->mVersionCrc, ReferenceVersionCrc(*layout)) << layout->mName;
    }
}

TEST_F(SoundRecordsTest, AudioDataStoresItsFileNameThenItsLength) {
    MetaClassDescription* type = TypeDescriptionOf<AudioData>();
    AudioData empty;
    // Twelve bytes in all. The 8 is the block's size and counts its own four bytes plus the four
    // of the string length, which is 0; the last four bytes are the float.
    EXPECT_EQ(DefaultSectionOf(WriteObject(&empty, type)), LE32(8) + LE32(0) + LE32(0)) << "a blocked empty name, 0.0";

    AudioData audio{"music/theme.ogg", 93.5f};
    const Bytes file = WriteObject(&audio, type);
    AudioData read;
    ASSERT_EQ(ReadObject(file, &read, type), eMetaOp_Succeed);
    EXPECT_EQ(read.mFilename, "music/theme.ogg");
    // 93.5 is 187/2 and exact in a float, so plain equality is right here.
    EXPECT_EQ(read.mLength, 93.5f);

    // What New returns goes back through Delete of the same description, not through a plain
    // delete expression.
    auto* made = static_cast<AudioData*>(type->New());
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->mFilename.empty());
    EXPECT_EQ(made->mLength, 0.0f);
    type->Delete(made);
}

TEST_F(SoundRecordsTest, ANewSoundHasNoLengthAndWithoutASoundSystemMeasuresZeroEachTime) {
    MetaClassDescription* type = TypeDescriptionOf<SoundData>();
    auto* made = static_cast<SoundData*>(type->New());
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->GetName().IsEmpty());
    EXPECT_EQ(made->GetLocation().Get(), nullptr);
    // -1 stands for a length not measured yet. It has to differ from 0, which is what a
    // measurement gives when there is no sound system.
    EXPECT_EQ(made->GetLengthCached(), -1.0f);
    EXPECT_FALSE(made->GetStream());
    type->Delete(made);

    SoundData sound;
    // Starts at -1 so that a query which succeeds without writing its result is caught by the
    // check for 0.
    float length = -1.0f;
    EXPECT_EQ(MetaPerformOperation(&sound, type, nullptr, MetaOperation_QueryDuration, &length), eMetaOp_Succeed);
    EXPECT_EQ(length, 0.0f) << "no sound system: no length";
    EXPECT_EQ(sound.GetLengthCached(), 0.0f) << "0 is kept, and asked again next time";

    // A length set beforehand is answered from the cache: with no sound system a measurement could
    // give nothing but 0, so 7.25 proves that none was made.
    SoundData known;
    known.SetLength(7.25f);
    EXPECT_EQ(MetaPerformOperation(&known, type, nullptr, MetaOperation_QueryDuration, &length), eMetaOp_Succeed);
    EXPECT_EQ(length, 7.25f);
    EXPECT_EQ(known.GetLength(true), 0.0f) << "forced: measured again";

    // Starts at 5 for the same reason: the operation must write the 0 itself.
    float contribution = 5.0f;
    EXPECT_EQ(MetaPerformOperation(&sound, type, nullptr, 30, &contribution), eMetaOp_Succeed);
    EXPECT_EQ(contribution, 0.0f);
    // A sound answers 2 to operation 69, where the bank type in a later test answers 1.
    int32_t kind = 0;
    EXPECT_EQ(MetaPerformOperation(&sound, type, nullptr, 69, &kind), eMetaOp_Succeed);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(MetaPerformOperation(&sound, type, nullptr, MetaOperation_LoadReferencedResources, nullptr),
              eMetaOp_Succeed);
}

// Follows two counts, the record's and the location's, through attach, copy, delete and destroy. A
// missing or doubled reference in the copy would show as a count that is off by one.
TEST_F(SoundRecordsTest, ACopiedSoundSharesItsNameAndLocationAndKeepsItsRecord) {
    TestFolder folder;
    ASSERT_TRUE(folder.Ok());
    ASSERT_TRUE(ResourceSystem::Initialize());
    ASSERT_TRUE(HandleObjectInfoTable::Create());
    ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    {
        MetaClassDescription* type = TypeDescriptionOf<SoundData>();
        auto* sound = static_cast<SoundData*>(type->New());
        ASSERT_NE(sound, nullptr);
        sound->mName = Symbol("line.wav");
        sound->mpLocation = ResourceConcreteLocation_Directory::FindOrCreate(Symbol("<SoundRecords>/"),
                                                                             String(folder.Path().c_str()), false);
        ASSERT_NE(sound->mpLocation.Get(), nullptr);
        const Handle<SoundData> handle(ResourceAddress(Symbol("line.wav")));
        HandleObjectInfo* record = handle.GetHandleObjectInfo();
        ASSERT_NE(record, nullptr);
        // Taken while the handle is alive, so anything the handle holds is already counted and the
        // later differences come from the sounds alone.
        const int32_t before = record->GetRefCount();
        EXPECT_EQ(MetaPerformOperation(sound, type, nullptr, MetaOperation_OnAttachToHandle, record), eMetaOp_Succeed);
        EXPECT_EQ(sound->mpHandleObjectInfo.Get(), record);
        EXPECT_EQ(record->GetRefCount(), before + 1);

        // CopyConstruct builds in storage the caller provides, so the buffer needs the type's size
        // and alignment. For the same reason the copy ends with Destroy, which must not free the
        // memory, while the sound from New ends with Delete.
        alignas(SoundData) unsigned char place[sizeof(SoundData)];
        auto* copy = static_cast<SoundData*>(type->CopyConstruct(place, sound));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->mName, Symbol("line.wav"));
        EXPECT_EQ(copy->mpLocation.Get(), sound->mpLocation.Get());
        // Counted while both sounds exist. Deleting the original takes one away, and the location
        // must stay usable through the copy.
        const int32_t held = sound->mpLocation->GetRefCount();
        type->Delete(sound);
        EXPECT_EQ(copy->mpLocation->GetRefCount(), held - 1) << "the copy took a reference of its own";
        type->Destroy(copy);
        // Attaching raised the count to before + 1. Back at before, neither sound has kept a
        // reference or released one too many.
        EXPECT_EQ(record->GetRefCount(), before) << "both let the record go";
    }
    // The inner block has closed, so the handle is gone. The table then goes before the resource
    // system, the reverse of the set-up.
    DeleteObjectsAndDestroyHandleTable();
    ResourceSystem::Shutdown();
}

TEST_F(SoundRecordsTest, ABankLoadRemembersWhereTheBankIsAndReadsNothing) {
    TestFolder folder;
    ASSERT_TRUE(folder.Ok());
    ASSERT_TRUE(ResourceSystem::Initialize());
    {
        // Not a bank at all: nothing may read it.
        std::ofstream(folder.Path() + "/hill.bank") << "not a bank";
        Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::FindOrCreate(
            Symbol("<Banks>/"), String(folder.Path().c_str()), false);
        ASSERT_NE(location.Get(), nullptr);
        MetaClassDescription* type = TypeDescriptionOf<SoundEventBankDummy>();
        EXPECT_STREQ(type->mExtension, "bank");
        // answered is whether the operation succeeds, exists is the flag it leaves in the request,
        // and object is whether a bank comes back. Loading the missing cave.bank fails, but asking
        // whether it exists succeeds with the answer no.
        struct Case {
            const char* name;
            int32_t kind;
            bool answered, exists, object;
        } cases[] = {
            {"hill.bank", ResourceLoadRequest::eLoad, true, true, true},
            {"cave.bank", ResourceLoadRequest::eLoad, false, false, false},
            {"hill.bank", ResourceLoadRequest::eExists, true, true, false},
            {"cave.bank", ResourceLoadRequest::eExists, true, false, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " kind " + std::to_string(c.kind));
            // A new request for each case, so that no flag or object from the case before can pass
            // for a result.
            ResourceLoadRequest request;
            request.mKind = c.kind;
            request.mName = Symbol(c.name);
            request.mpLocation = ConcreteLocationRef(location.Get());
            // The object argument is null because no bank exists yet: the operation runs on the
            // type and hands the new bank back in mpObject.
            EXPECT_EQ(MetaPerformOperation(nullptr, type, nullptr, MetaOperation_LoadResource, &request) ==
                          eMetaOp_Succeed,
                      c.answered);
            EXPECT_EQ(request.mbExists, c.exists);
            EXPECT_EQ(request.mpStream.Get(), nullptr) << "no stream was opened";
            auto* bank = static_cast<SoundEventBankDummy*>(request.mpObject);
            ASSERT_EQ(bank != nullptr, c.object);
            // Past this point there is just the load of hill.bank, which is why the name below is
            // fixed.
            if (!bank) continue;
            EXPECT_EQ(bank->GetName(), Symbol("hill.bank"));
            EXPECT_EQ(bank->GetLocation().Get(), location.Get());
            // A bank returned in a request belongs to the caller, who has to delete it.
            type->Delete(bank);
        }
        int32_t kind = 0;
        EXPECT_EQ(MetaPerformOperation(nullptr, type, nullptr, 69, &kind), eMetaOp_Succeed);
        EXPECT_EQ(kind, 1);

        // Through a handle: the bank is found under the root and its record made, though its bytes are no
        // stored object at all; a bank no location holds leaves its handle empty.
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        // The requests above named their location directly. A handle carries just a name, so the
        // location must hang under the root before the bank can be found.
        ASSERT_TRUE(ResourceLocations::GetRoot()->AddChild(Symbol("<Banks>"), 10, location.Get()));
        {
            const Handle<SoundEventBankDummy> hill(ResourceAddress(Symbol("hill.bank")));
            // Not deleted here, unlike a bank from a request: objects reached through handles are
            // left to the clean-up after the block.
            const SoundEventBankDummy* loaded = hill.GetObject();
            ASSERT_NE(loaded, nullptr);
            EXPECT_EQ(loaded->GetName(), Symbol("hill.bank"));
            EXPECT_EQ(loaded->GetLocation().Get(), location.Get());
            EXPECT_EQ(Handle<SoundEventBankDummy>(ResourceAddress(Symbol("cave.bank"))).GetObject(), nullptr);
        }
        DeleteObjectsAndDestroyHandleTable();
    }
    ResourceSystem::Shutdown();
}

// A bus file with every kind of member filled: a deep tree, filters, masks and assigned sounds.
SoundBusSystem::BusHolder FilledHolder() {
    SoundBusSystem::BusHolder holder;
    holder.masterBus.fVolumedB = -1.5f;
    // Indexing creates a bus on first use with default values, so the tree mixes set and untouched
    // fields. It is three deep, master, ambient and forest, with music beside ambient.
    auto& ambient = holder.masterBus.children["ambient"];
    ambient.bEnableLowPass = true;
    ambient.fLowPassFrequencyCutoff = 3000.0f;
    auto& forest = ambient.children["forest"];
    forest.bEnableHighPass = true;
    forest.fHighPassFrequencyCutoff = 150.0f;
    forest.fReverbWetLeveldB = -9.0f;
    forest.autoAssignPatternCollection.mIncludeMasks.Push(String("bird*"));
    forest.autoAssignPatternCollection.mExcludeMasks.Push(String("*_old"));
    forest.autoAssignPatternCollection.mPreFilter = "forest";
    holder.masterBus.children["music"].fVolumedB = -3.0f;
    // Sounds are assigned to a bus by its name, the same one that keys the bus among its parent's
    // children.
    holder.assetMap[Symbol("wind.ogg")] = Symbol("ambient");
    return holder;
}

// Compares two buses field by field, then goes down into their children in step. Include masks are
// compared by number, and the caller checks the text of an exclude mask itself.
void ExpectSameTree(const SoundBusSystem::BusDescription& a, const SoundBusSystem::BusDescription& b) {
    EXPECT_EQ(a.fVolumedB, b.fVolumedB);
    EXPECT_EQ(a.fReverbWetLeveldB, b.fReverbWetLeveldB);
    EXPECT_EQ(a.fLowPassFrequencyCutoff, b.fLowPassFrequencyCutoff);
    EXPECT_EQ(a.fHighPassFrequencyCutoff, b.fHighPassFrequencyCutoff);
    EXPECT_EQ(a.bEnableLowPass, b.bEnableLowPass);
    EXPECT_EQ(a.bEnableHighPass, b.bEnableHighPass);
    EXPECT_EQ(a.autoAssignPatternCollection.mIncludeMasks.GetSize(), b.autoAssignPatternCollection.mIncludeMasks.GetSize());
    EXPECT_EQ(a.autoAssignPatternCollection.mPreFilter, b.autoAssignPatternCollection.mPreFilter);
    // Must stop the function on a mismatch: the loop tests just the first iterator against its
    // end, so a shorter second map would be read past its own.
    ASSERT_EQ(a.children.size(), b.children.size());
    for (auto ia = a.children.begin(), ib = b.children.begin(); ia != a.children.end(); ++ia, ++ib) {
        EXPECT_EQ(ia->first, ib->first);
        ExpectSameTree(ia->second, ib->second);
    }
}

TEST_F(SoundRecordsTest, BusFilesReadBackWholeAndRefuseEveryCut) {
    MetaClassDescription* type = TypeDescriptionOf<SoundBusSystem::BusHolder>();
    ASSERT_STREQ(type->mExtension, "audiobus");
    EXPECT_STREQ(TypeDescriptionOf<AssetCollection>()->mExtension, "acol");
    SoundBusSystem::BusHolder holder = FilledHolder();
    const Bytes file = WriteObject(&holder, type);
    SoundBusSystem::BusHolder read;
    ASSERT_EQ(ReadObject(file, &read, type), eMetaOp_Succeed);
    ExpectSameTree(holder.masterBus, read.masterBus);
    // The size is checked first because indexing a map adds a missing key, which would hide a lost
    // entry.
    ASSERT_EQ(read.assetMap.size(), 1u);
    EXPECT_EQ(read.assetMap[Symbol("wind.ogg")], Symbol("ambient"));
    EXPECT_EQ(read.masterBus.children["ambient"].children["forest"].autoAssignPatternCollection.mExcludeMasks[0],
              String("*_old"));

    // The holder's layout folds one byte of 1 after its members' own.
    SerializedVersionInfo plain;
    // Built from the members alone. Using this CRC as the seed and adding one byte must give the
    // CRC the type really uses, so the extra byte comes last.
    ASSERT_EQ(MetaBuildVersionInfo(nullptr, type, nullptr, &plain), eMetaOp_Succeed);
    const uint8_t one = 1;
    const SerializedVersionInfo* used = MetaGetVersionInfo(type);
    ASSERT_NE(used, nullptr);
    EXPECT_EQ(used->mVersionCrc, CRC32(plain.mVersionCrc, &one, 1));
    // Naming the holder changes nothing.
    EXPECT_EQ(MetaPerformOperation(&read, type, nullptr, MetaOperation_AssignName, nullptr), eMetaOp_Succeed);

    // Cuts at 0, 5, 10 and so on, staying below the full size, so the whole file is never among
    // them. Each cut reads into a new holder, as a failed read may leave one partly filled.
    for (size_t cut = 0; cut < file.size(); cut += 5) {
        SoundBusSystem::BusHolder damaged;
        EXPECT_NE(ReadObject(Bytes(file.begin(), file.begin() + cut), &damaged, type), eMetaOp_Succeed) << cut;
    }
}

} // namespace soundrecordstest
