/*
 * Exercises lip-sync from stored data up to playback. Phoneme tables are described, streamed and
 * asked for animation names and lengths; then channels, the contribution curve and whole modules
 * are driven with real controllers. In the playback tests control runs from a loaded table through
 * SetTable and OnPhonemeKey to repeated Update calls, which move channels from the entry's active
 * list to its idle ones. Controllers also sit in one global list, so modules are destroyed before
 * a test checks that this list is empty.
 */
#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/animation/AnimationContainers.h"
#include "GameEngine/animation/LipSync.h"
#include "GameEngine/animation/PhonemeTable.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "support/DescriptionExpect.h"
#include "support/HandleTableSupport.h"

#include <gtest/gtest.h>

using namespace metatest;
using namespace testsupport;

namespace lipsyncrecordstest {

// Gives each test its own handle table on top of the registered types. Resources made through
// Loaded stay referenced by mHeld until TearDown, so a test may drop its own handles at will.
class LipSyncRecordsTest : public MetaRegistered {
protected:
    // The table has to exist before the empty record is created in it. A failed ASSERT here makes
    // GoogleTest skip the test body, though TearDown still runs.
    void SetUp() override {
        MetaRegistered::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    }
    void TearDown() override {
        // The held handles refer to records of the table, so they are let go before the table and
        // its objects are destroyed. The base class comes down last, in the reverse order of
        // SetUp.
        mHeld.clear();
        DeleteObjectsAndDestroyHandleTable();
        MetaRegistered::TearDown();
    }
    // A loaded resource of the type under the name.
    template <class T>
    Handle<T> Loaded(const char* name) {
        // The table takes the newly allocated object together with its type under this name, so
        // the handle returned already has an object and GetObject needs no file.
        HandleBase handle = HandleObjectInfoTable::FindOrCreateWithObject(ResourceAddress(Symbol(name)),
                                                                          EngineNew<T>(), TypeDescriptionOf<T>());
        mHeld.push_back(handle);
        return Handle<T>(handle);
    }

    std::vector<HandleBase> mHeld;
};

const RefLayout kAnimationHandle = RefHandle("Handle<Animation>");
const RefLayout kChoreHandle = RefHandle("Handle<Chore>");
// Layouts are built from the leaves up, each pointing at those declared above it. An entry can
// name an animation, a chore or both, which is why both handles are in the stored form.
const RefLayout kAnimOrChore{"AnimOrChore", false, {{"mhAnim", &kAnimationHandle}, {"mhChore", &kChoreHandle}}};
const RefLayout kEntry{"PhonemeTable::PhonemeEntry",
                       false,
                       {{"mAnimation", &kAnimOrChore}, {"mContributionScalar", &kRefFloat}, {"mTimeScalar", &kRefFloat}}};
const RefLayout kEntries = RefNodeContainer("Map<Symbol,PhonemeTable::PhonemeEntry,less<Symbol>>");
const RefLayout kTable{"PhonemeTable",
                       false,
                       {{"mName", &kRefString}, {"mContributionScaler", &kRefFloat}, {"mAnimations", &kEntries}}};

TEST_F(LipSyncRecordsTest, DescriptionsMatchTheirStoredForm) {
    const ExpectedDescription cases[] = {
        {TypeDescriptionOf<PhonemeTable>(), &kTable, "ptable", 0,
         {{"mName", "String", 0x20},
          {"mContributionScaler", "float"},
          {"mAnimations", "Map<Symbol,PhonemeTable::PhonemeEntry,less<Symbol>>"}},
         {74, 22, 13, 54}},
        {TypeDescriptionOf<PhonemeTable::PhonemeEntry>(), &kEntry, nullptr, 0,
         {{"mAnimation", "AnimOrChore"}, {"mContributionScalar", "float"}, {"mTimeScalar", "float"}},
         {}},
        {TypeDescriptionOf<Map<Symbol, PhonemeTable::PhonemeEntry>>(), &kEntries, nullptr, MetaFlag_Container,
         {{"Baseclass_ContainerInterface", "ContainerInterface", MetaMemberFlag_BaseClass}},
         {74, 75, 15, 9}},
    };
    for (const ExpectedDescription& c : cases) ExpectDescription(c);
}

TEST_F(LipSyncRecordsTest, TheModuleDescriptionNamesItsAgentTableAndKey) {
    std::vector<std::pair<std::string, std::string>> members;
    // Follows the linked member list in its own order. A member without a type yields an empty
    // text, so it shows up as a mismatch instead of a null access. Comparing whole vectors checks
    // names, types, order and count together.
    for (const MetaMemberEntry* m = TypeDescriptionOf<LipSync>()->mpFirstMember; m; m = m->mpNextMember)
        members.emplace_back(m->mName, m->mpType ? m->mpType->mTypeName : "");
    const std::vector<std::pair<std::string, std::string>> expected{
        {"mAgent", "Ptr<PtrBase>"}, {"mCurrentTable", "Ptr<PtrBase>"}, {"mCurrentKey", "PhonemeKey"}};
    EXPECT_EQ(members, expected);
}

TEST_F(LipSyncRecordsTest, TablesStreamTheirEntriesAndTakeTheirResourceName) {
    MetaClassDescription* type = TypeDescriptionOf<PhonemeTable>();
    PhonemeTable table;
    // Despite its wording, this text is expected back after reading, which shows that mName
    // travels in the stream.
    table.mName = "not stored";
    table.mContributionScaler = 0.5f;
    PhonemeTable::PhonemeEntry& aa = table.mAnimations[Symbol("AA")];
    aa.mAnimation.mhAnim.SetName(ResourceAddress(Symbol("mouth_aa.anm")));
    aa.mTimeScalar = 2.0f;
    // This entry gets only a chore, while AA gets only an animation, so the two name lookups after
    // reading take different branches.
    table.mAnimations[Symbol("MM")].mAnimation.mhChore.SetName(ResourceAddress(Symbol("mouth_mm.chore")));

    const Bytes file = WriteObject(&table, type);
    PhonemeTable read;
    ASSERT_EQ(ReadObject(file, &read, type), eMetaOp_Succeed);
    EXPECT_EQ(read.mName, "not stored") << "the name member is stored like the others";
    EXPECT_EQ(read.mContributionScaler, 0.5f);
    // The table read into already has its own shapes, and streamed entries land on the equal keys.
    // The size therefore stays at twelve instead of growing by what the file holds.
    ASSERT_EQ(read.mAnimations.size(), 12u) << "the twelve shapes of a new table";
    EXPECT_EQ(read.GetAnimationName(Symbol("AA")), Symbol("mouth_aa.anm"));
    EXPECT_EQ(read.mAnimations[Symbol("AA")].mTimeScalar, 2.0f);
    // Only the time scalar of AA was changed before writing, so the contribution scalar must come
    // back as its default of 1.
    EXPECT_EQ(read.mAnimations[Symbol("AA")].mContributionScalar, 1.0f);
    EXPECT_EQ(read.GetAnimationName(Symbol("MM")), Symbol("mouth_mm.chore")) << "no animation: the chore's name";
    // OO is one of the shapes but names neither an animation nor a chore, so the lookup ends at
    // the empty symbol.
    EXPECT_EQ(read.GetAnimationName(Symbol("OO")), Symbol::EmptySymbol);
    EXPECT_EQ(read.mAnimations.size(), 12u) << "a lookup adds nothing";
    EXPECT_EQ(read.GetAnimationName(Symbol("Default")), Symbol::EmptySymbol) << "a shape without animation";

    // The operation receives the resource name through its data pointer and overwrites the name
    // that came from the stream.
    String name("lantern.ptable");
    EXPECT_EQ(MetaPerformOperation(&read, type, nullptr, MetaOperation_AssignName, &name), eMetaOp_Succeed);
    EXPECT_EQ(read.mName, "lantern.ptable");
    EXPECT_EQ(MetaPerformOperation(&read, type, nullptr, MetaOperation_VisitHandles, nullptr), eMetaOp_Succeed);

    // Six bytes are taken off the end of the section, so the data runs out before the last entry
    // is complete. The result must be exactly eMetaOp_Fail, not just something other than success.
    Bytes cut = DefaultSectionOf(file);
    cut.resize(cut.size() - 6);
    PhonemeTable broken;
    EXPECT_EQ(ReadObject(FileOf(cut), &broken, type), eMetaOp_Fail) << "answered as plain failure";
}

// Covers the order in which an entry's length is looked up. MM has only a chore and gives 2.5, EE
// has both and gives the animation's 1.5, OO names an animation that has no object and gives 0,
// and XX has no entry and gives 0.
TEST_F(LipSyncRecordsTest, LengthsComeFromWhatLoadsAnimationFirst) {
    PhonemeTable table;
    table.mAnimations[Symbol("MM")].mAnimation.mhChore = Loaded<Chore>("mm.chore");
    ASSERT_NE(table.mAnimations[Symbol("MM")].mAnimation.mhChore.GetObject(), nullptr);
    table.mAnimations[Symbol("MM")].mAnimation.mhChore.GetObject()->mLength = 2.5f;
    PhonemeTable::PhonemeEntry& both = table.mAnimations[Symbol("EE")];
    both.mAnimation.mhAnim = Loaded<Animation>("ee.anm");
    ASSERT_NE(both.mAnimation.mhAnim.GetObject(), nullptr);
    both.mAnimation.mhAnim.GetObject()->mLength = 1.5f;
    both.mAnimation.mhChore = Loaded<Chore>("ee.chore");
    // SetName gives the handle a name with no object behind it, unlike Loaded, so this entry
    // stands for a reference that cannot be resolved.
    table.mAnimations[Symbol("OO")].mAnimation.mhAnim.SetName(ResourceAddress(Symbol("missing.anm")));

    const struct Case {
        const char* phoneme;
        float length;
    } cases[] = {{"MM", 2.5f}, {"EE", 1.5f}, {"OO", 0.0f}, {"XX", 0.0f}};
    for (const Case& c : cases) EXPECT_EQ(table.GetAnimationLength(Symbol(c.phoneme)), c.length) << c.phoneme;

    EXPECT_TRUE(table.mAnimations[Symbol("MM")].mAnimation.Load());
    EXPECT_FALSE(table.mAnimations[Symbol("OO")].mAnimation.Load()) << "the animation is set: the chore is not tried";
    // The table still holds OO, whose Load has just returned false. One entry that cannot load
    // does not turn the operation on the whole table into a failure.
    EXPECT_EQ(MetaPerformOperation(&table, TypeDescriptionOf<PhonemeTable>(), nullptr,
                                   MetaOperation_LoadReferencedResources, nullptr),
              eMetaOp_Succeed);
}

// ---- Lip-sync channels ----------------------------------------------------------------------------------

TEST_F(LipSyncRecordsTest, SwitchingLipSyncSetsEveryControllersContributionOnce) {
    // Declared before the module, so the controllers outlive it and the channels' counted pointers
    // never refer to a destroyed object.
    PlaybackController controllers[2];
    LipSync lipSync;
    lipSync.mChannels[Symbol("AA")].mpController = &controllers[0];
    lipSync.mChannels[Symbol("MM")].mpController = &controllers[1];
    // Indexing creates the channel with a null controller, which SetEnabled has to pass over.
    lipSync.mChannels[Symbol("OO")]; // no controller
    for (PlaybackController& c : controllers) c.mContribution = 0.5f;

    // A new module is enabled, so this call is no change and must leave the 0.5 alone. Only real
    // switches write: 0 when turned off, then 1 when turned on, so the earlier 0.5 is not
    // restored.
    lipSync.SetEnabled(true);
    for (PlaybackController& c : controllers) EXPECT_EQ(c.mContribution, 0.5f) << "already on: nothing changes";
    lipSync.SetEnabled(false);
    EXPECT_FALSE(lipSync.IsEnabled());
    for (PlaybackController& c : controllers) EXPECT_EQ(c.mContribution, 0.0f);
    lipSync.SetEnabled(true);
    for (PlaybackController& c : controllers) EXPECT_EQ(c.mContribution, 1.0f);
    // Empties the channels while the stack controllers still exist, so the module's destructor
    // finds none of them.
    lipSync.mChannels.clear();
}

TEST_F(LipSyncRecordsTest, ChannelsSteerAndReleaseTheirControllers) {
    LipSync::PhonemeChannel fresh;
    EXPECT_FALSE(fresh.mpController);
    EXPECT_TRUE(fresh.mPhoneme.IsEmpty());
    for (float value : fresh.mBlendState) EXPECT_EQ(value, 0.0f);
    fresh.SetPriority(3); // without a controller: nothing to steer
    fresh.ReleaseController();

    PlaybackController controller;
    LipSync::PhonemeChannel channel;
    channel.mpController = &controller;
    EXPECT_EQ(controller.GetRefCount(), 1);
    // The blend value is set by hand so that the next call can be seen clearing it:
    // SetContribution stores 0.25, passes it to the controller and resets this slot to 0.
    channel.mBlendState[2] = 0.7f;
    channel.SetContribution(0.25f);
    EXPECT_EQ(channel.mContribution, 0.25f);
    EXPECT_EQ(channel.mBlendState[2], 0.0f);
    EXPECT_EQ(controller.mContribution, 0.25f);
    channel.SetPriority(7);
    EXPECT_EQ(controller.mPriority, 7);

    // Releasing a running controller does three things: it marks it done, drops the channel's
    // reference and clears the pointer. The object is on the stack, so it can still be inspected
    // with a count of 0.
    channel.ReleaseController();
    EXPECT_TRUE(controller.IsDone()) << "a running controller is killed";
    EXPECT_EQ(controller.GetRefCount(), 0);
    EXPECT_FALSE(channel.mpController);

    // A controller that has finished is only let go.
    PlaybackController finished;
    // The extra bit beside the done flag makes any rewrite of the flags visible, since the whole
    // word is compared after the release.
    finished.mFlags = PlaybackController::eFlagDone | 0x40;
    channel.mpController = &finished;
    channel.ReleaseController();
    EXPECT_EQ(finished.mFlags, PlaybackController::eFlagDone | 0x40);
    EXPECT_EQ(finished.GetRefCount(), 0);
}

// ---- Phonemes ------------------------------------------------------------------------------------------------

TEST_F(LipSyncRecordsTest, AKeysContributionFollowsItsBell) {
    // Each row gives the time, the lengths of rise, hold and fall, the key's contribution and the
    // expected value. For 0.05 s into a 0.1 s rise, u is 0.5 and the curve gives 0.25 + 0.375 -
    // 0.125 = 0.5. The middle of a hold swells to 1.125 times the contribution, so 0.8 becomes 0.9
    // there. Segments of zero length are skipped, and with none left the result is 0.
    const struct Case {
        float t, a, h, o, c, expected;
        const char* what;
    } cases[] = {
        {0.0f, 0.1f, 0.0f, 0.1f, 1.0f, 0.0f, "the rise starts at nothing"},
        {0.05f, 0.1f, 0.0f, 0.1f, 1.0f, 0.5f, "0.5u + 1.5u^2 - u^3 at u = 0.5"},
        {0.025f, 0.1f, 0.0f, 0.1f, 1.0f, 0.125f + 0.09375f - 0.015625f, "u = 0.25"},
        {0.1f, 0.1f, 0.0f, 0.1f, 1.0f, 1.0f, "the peak"},
        {0.15f, 0.1f, 0.0f, 0.1f, 1.0f, 0.5f, "the fall mirrors the rise"},
        {0.2f, 0.1f, 0.2f, 0.1f, 0.8f, 1.125f * 0.8f, "the hold's middle"},
        {0.1f, 0.1f, 0.2f, 0.1f, 0.8f, 0.8f, "the hold's start"},
        {0.0f, 0.0f, 0.2f, 0.1f, 1.0f, 1.0f, "no rise: the hold at once"},
        {0.0f, 0.0f, 0.0f, 0.1f, 0.6f, 0.6f, "neither rise nor hold: the fall at once"},
        {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, "no segment at all"},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(LipSync::PhonemeContribution(c.t, c.a, c.h, c.o, c.c), c.expected, 1e-5f) << c.what;
}

// Follows keys through a module's whole cycle: prepared idle channels, active ones at rising
// priorities, the curve over time, retirement and reuse.
TEST_F(LipSyncRecordsTest, KeysPlayTheirPhonemesOnReusedControllersAtRisingPriorities) {
    Handle<PhonemeTable> handle = Loaded<PhonemeTable>("mouth.ptable");
    PhonemeTable& table = *handle.GetObject();
    for (const char* name : {"AA", "MM"}) {
        const std::string file = std::string(name) + ".anm";
        table.mAnimations[Symbol(name)].mAnimation.mhAnim = Loaded<Animation>(file.c_str());
        table.mAnimations[Symbol(name)].mAnimation.mhAnim.GetObject()->mLength = 0.5f;
    }
    {
        LipSync lipSync;
        // Without a table the key is still remembered as the last one, but no channel starts and
        // the priority counter does not move.
        lipSync.OnPhonemeKey(PhonemeKey(Symbol("AA"), 0.1f, 0.0f, 0.1f, 1.0f));
        EXPECT_EQ(lipSync.GetNextPriority(), LipSync::kFirstPhonemePriority) << "no table: keys start nothing";
        EXPECT_EQ(lipSync.GetLastKey().mPhoneme, Symbol("AA"));

        lipSync.SetTable(handle);
        LipSync::TableEntry* entry = lipSync.GetCurrentEntry();
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->mpMaster->mPriority, LipSync::kMasterPriority);
        EXPECT_EQ(entry->CountIdle(Symbol("AA")), 1) << "every mouth shape waits prepared";
        EXPECT_EQ(entry->mIdle.find(Symbol("AA"))->second->mpController->mName, Symbol("AA.anm"));

        const PhonemeKey key(Symbol("AA"), 0.1f, 0.0f, 0.1f, 1.0f);
        // The first AA key can take the prepared channel. The second comes while that one is still
        // playing and needs a controller of its own, which is why two AA channels are idle at the
        // end.
        lipSync.OnPhonemeKey(key);
        lipSync.OnPhonemeKey(PhonemeKey(Symbol("MM"), 0.1f, 0.0f, 0.1f, 1.0f));
        lipSync.OnPhonemeKey(key);
        lipSync.OnPhonemeKey(PhonemeKey(Symbol("XX"), 0.1f, 0.0f, 0.1f, 1.0f));
        ASSERT_EQ(entry->CountActive(), 3);
        // New channels go to the front of the active list. These references are to the channels
        // themselves, not to list positions, and are used only while the channels are active.
        const auto& newest = *entry->mActive.front();
        const auto& oldest = *entry->mActive.back();
        // Each key that starts takes the next step of 100: AA gets 11100, MM 11200 and the second
        // AA 11300. XX has no shape in the table and uses up no step.
        EXPECT_EQ(oldest.mpController->mPriority, 11100);
        EXPECT_EQ(newest.mpController->mPriority, 11300);
        EXPECT_NE(newest.mpController.Get(), oldest.mpController.Get()) << "two keys of AA, two controllers";
        EXPECT_EQ(lipSync.GetNextPriority(), 11400) << "an unknown phoneme does not advance the priority";

        // An update applies the curve at the time reached so far and then advances it. The three
        // 0.05 s steps thus show times 0, 0.05 and 0.1, giving 0, 0.5 and 1. The two 0.04 s steps
        // bring the total to 0.19 and 0.23, and the key ends at 0.2.
        lipSync.Update(0.05f);
        EXPECT_EQ(newest.mpController->mContribution, 0.0f) << "the first frame shows the rise's start";
        lipSync.Update(0.05f);
        EXPECT_NEAR(newest.mpController->mContribution, 0.5f, 1e-5f);
        lipSync.Update(0.05f);
        EXPECT_NEAR(newest.mpController->mContribution, 1.0f, 1e-5f);
        lipSync.Update(0.04f);
        EXPECT_EQ(entry->CountActive(), 3) << "0.19 s: still falling";
        lipSync.Update(0.04f);
        EXPECT_EQ(entry->CountActive(), 0) << "retired at 0.2 s or after";
        EXPECT_EQ(entry->CountIdle(Symbol("AA")), 2);
        // Retired channels must return to the master priority with no contribution, so that a
        // waiting controller does not affect the pose.
        for (const auto& [name, idle] : entry->mIdle) {
            EXPECT_EQ(idle->mpController->mPriority, LipSync::kMasterPriority);
            EXPECT_EQ(idle->mpController->mContribution, 0.0f);
        }
        EXPECT_EQ(lipSync.GetNextPriority(), LipSync::kFirstPhonemePriority) << "nothing plays: priorities restart";
        // Starts one more key and leaves it playing, so the end of this block also covers
        // destroying a module that has an active channel.
        lipSync.OnPhonemeKey(key);
        EXPECT_EQ(entry->mActive.front()->mpController->mPriority, 11100);
    }
    EXPECT_EQ(PlaybackController::List().GetHead(), nullptr) << "the flush let every controller go";
}

TEST_F(LipSyncRecordsTest, AKeyOnExactBinaryStepsRetiresOnTheUpdateThatReachesItsEnd) {
    // 0.125 + 0.125 + 0.125 is reached by six steps of 0.0625 with no rounding at all.
    Handle<PhonemeTable> handle = Loaded<PhonemeTable>("mouth.ptable");
    PhonemeTable& table = *handle.GetObject();
    table.mAnimations[Symbol("AA")].mAnimation.mhAnim = Loaded<Animation>("AA.anm");
    table.mAnimations[Symbol("AA")].mAnimation.mhAnim.GetObject()->mLength = 0.5f;
    {
        LipSync lipSync;
        lipSync.SetTable(handle);
        LipSync::TableEntry* entry = lipSync.GetCurrentEntry();
        ASSERT_NE(entry, nullptr);
        lipSync.OnPhonemeKey(PhonemeKey(Symbol("AA"), 0.125f, 0.125f, 0.125f, 1.0f));
        // After five updates the time is 0.3125 and the key must still be active. The sixth
        // reaches exactly 0.375, so arriving at the end counts as finished.
        for (int update = 1; update <= 6; ++update) {
            ASSERT_EQ(entry->CountActive(), 1) << "before update " << update;
            lipSync.Update(0.0625f);
        }
        EXPECT_EQ(entry->CountActive(), 0) << "retired on the sixth update, which reaches 0.375 s";
        EXPECT_EQ(entry->CountIdle(Symbol("AA")), 1);
    }
    PlaybackController::UpdateAllNoTime();
}

TEST_F(LipSyncRecordsTest, DestroyingTheModuleFromAControllersEndCallbackIsSafe) {
    // The end callback runs inside the controllers' pass, as when a chore's end destroys the speaking agent.
    Handle<PhonemeTable> handle = Loaded<PhonemeTable>("mouth.ptable");
    handle.GetObject()->mAnimations[Symbol("AA")].mAnimation.mhAnim = Loaded<Animation>("aa.anm");
    auto lipSync = std::make_unique<LipSync>();
    lipSync->SetTable(handle);
    // This key lasts 0.1 + 0.5 + 0.1 = 0.7 s, longer than the ten frames of 0.05 s below, so the
    // module still has a playing channel when the callback destroys it.
    lipSync->OnPhonemeKey(PhonemeKey(Symbol("AA"), 0.1f, 0.5f, 0.1f, 1.0f));
    Ptr<PlaybackController> ending(new PlaybackController());
    ending->SetLength(0.1f);
    ending->Play();
    struct Hook {
        // Points at the owning pointer, not the module, so the callback can destroy the module and
        // the frame loop sees the pointer become null.
        std::unique_ptr<LipSync>* mpModule;
        void On(PlaybackController*&) { mpModule->reset(); }
    } hook{&lipSync};
    ending->mEndCallbacks.Add(NewMethod(&hook, &Hook::On));
    for (int frame = 0; frame < 10 && lipSync; ++frame) PlaybackController::UpdateAll(0.05f, 0.05f);
    EXPECT_FALSE(lipSync) << "the end callback ran";
    // The hook is a local object, so its callback is removed before it goes out of scope. Then the
    // last reference held here is dropped, and one more pass runs before the list is expected to
    // be empty.
    ending->mEndCallbacks.RemoveByTarget(&hook);
    ending = nullptr;
    PlaybackController::UpdateAllNoTime();
    EXPECT_EQ(PlaybackController::List().GetHead(), nullptr);
}

} // namespace lipsyncrecordstest
