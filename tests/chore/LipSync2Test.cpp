/*
 * Checks how a spoken line's phoneme keys become a chore that moves the mouth, and how the
 * lip-sync object keeps a record per line controller. The fixture builds a phoneme table and line
 * animations in memory and registers them by name, so building and playing reach them through
 * handles. One test builds the chore straight from a record and compares priorities and
 * contribution curves; the other two go through PlayLine and look at the event log or at the
 * records left behind. The handle table is shared by everything here: it is made before the first
 * object is registered and destroyed after the fixture's handles are let go.
 */
#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/animation/KeyframedValue.h"
#include "GameEngine/animation/PhonemeKey.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/LipSync2.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/online/EventLog.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "support/HandleTableSupport.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace metatest;
using namespace testsupport;

namespace {

// A line's phoneme track: keys at their times.
class PhonemeTrack : public AnimationValueInterfaceBase {
public:
    MetaClassDescription* GetValueType() const override { return TypeDescriptionOf<PhonemeKey>(); }
    void ComputeValue(void*, PlaybackController*, float, const float*) override {}
    // Writes into whichever arrays are given and returns the count, so a call with both null just
    // asks how many keys there are. An array that is given needs room for mKeys.size() entries;
    // the second parameter is ignored.
    int32_t GetKeys(float* times, int32_t*, void* values) const override {
        for (size_t i = 0; i < mKeys.size(); ++i) {
            if (times) times[i] = mKeys[i].first;
            if (values) static_cast<PhonemeKey*>(values)[i] = mKeys[i].second;
        }
        return int32_t(mKeys.size());
    }
    // Start time and key, handed out in the order they were put in; nothing here sorts them.
    std::vector<std::pair<float, PhonemeKey>> mKeys;
};

class LipSync2Test : public MetaRegistered {
protected:
    // The handle table has to exist before Loaded registers anything in it. A fatal failure here
    // skips the test body, but TearDown still runs.
    void SetUp() override {
        MetaRegistered::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        auto* table = EngineNew<PhonemeTable>();
        table->mName = "mouth.ptable";
        // The entries refer to animations such as "AA.anm" by name; no Animation object is
        // registered under those names here.
        for (const char* phoneme : {"AA", "MM", "Default"}) {
            PhonemeTable::PhonemeEntry& entry = table->mAnimations[Symbol(phoneme)];
            entry.mAnimation.mhAnim = Handle<Animation>(String(phoneme) + ".anm");
        }
        // The loop has already made this entry, so this changes it in place. The scalar of 2 is
        // what takes the MM key's 0.8 past 1 in the envelope test.
        table->mAnimations[Symbol("MM")].mContributionScalar = 2.0f;
        mTable = Loaded(table, "mouth.ptable");
    }
    void TearDown() override {
        // The fixture's handles refer to records of the table, so they are dropped before the
        // table is destroyed.
        mHeld.clear();
        mTable = Handle<PhonemeTable>();
        DeleteObjectsAndDestroyHandleTable();
        MetaRegistered::TearDown();
    }
    // Registers the object under its name and keeps a handle in mHeld until TearDown. Callers
    // don't delete the object afterwards; it stays with the handle table.
    template <class T>
    Handle<T> Loaded(T* object, const char* name) {
        HandleBase handle =
            HandleObjectInfoTable::FindOrCreateWithObject(ResourceAddress(Symbol(name)), object, TypeDescriptionOf<T>());
        mHeld.push_back(handle);
        return Handle<T>(handle);
    }
    // A line animation whose phoneme track has these keys.
    Handle<Animation> Line(const char* name, std::vector<std::pair<float, PhonemeKey>> keys) {
        auto* line = EngineNew<Animation>();
        auto* track = new PhonemeTrack();
        track->mName = Symbol("Phoneme");
        track->mKeys = std::move(keys);
        line->AddValue(track);
        return Loaded(line, name);
    }
    // Returns the contribution samples as time and value pairs. A resource without a keyframed
    // float under that name gives an empty list, so ExpectCurve reports a wrong size and no null
    // pointer is followed.
    static std::vector<std::pair<float, float>> Curve(const ChoreResource& resource) {
        std::vector<std::pair<float, float>> points;
        auto* curve = dynamic_cast<KeyframedValue<float>*>(resource.GetControlValue(Symbol("contribution"), nullptr));
        if (!curve) return points;
        for (int32_t i = 0; i < curve->GetNumSamples(); ++i)
            points.emplace_back(curve->mSamples[i].mTime, curve->mSamples[i].mValue);
        return points;
    }
    static void ExpectCurve(const std::vector<std::pair<float, float>>& got,
                            const std::vector<std::pair<float, float>>& want, const char* what) {
        // A wrong size ends this helper before the loop can index past the shorter list. It
        // doesn't end the calling test, which goes on to the next resource.
        ASSERT_EQ(got.size(), want.size()) << what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, want[i].first, 1e-5f) << what << " point " << i;
            EXPECT_NEAR(got[i].second, want[i].second, 1e-5f) << what << " point " << i;
        }
    }

    Handle<PhonemeTable> mTable;
    std::vector<HandleBase> mHeld;
};

TEST_F(LipSync2Test, PhonemeKeysBecomeResourcesWithTheirPrioritiesAndEnvelopes) {
    Ptr<PlaybackController> lineController(new PlaybackController());
    lineController->SetLength(4.0f);
    // The key's numbers are rise, hold, fall and contribution. The first key rises for 0.25, holds
    // for 1.5 and falls for 0.25, so it ends at 2.0. Two keys share the time 0.5, one of them the
    // "Default" key.
    const Handle<Animation> line = Line("line1.anm", {
                                                         {0.0f, PhonemeKey(Symbol("AA"), 0.25f, 1.5f, 0.25f, 1.0f)},
                                                         {0.5f, PhonemeKey(Symbol("MM"), 0.1f, 0.2f, 0.1f, 0.8f)},
                                                         {0.5f, PhonemeKey(Symbol("Default"), 0.1f, 0.2f, 0.1f, 1)},
                                                         {3.8f, PhonemeKey(Symbol("AA"), 0.1f, 0.2f, 0.1f, 0.5f)},
                                                     });
    LipSync2::PhonemeAnimationData record;
    record.Init(nullptr, lineController.Get(), line);
    Map<String, String> remap;
    Handle<Chore> handle = record.BuildPhonemeChore(mTable, remap);
    auto* chore = static_cast<Chore*>(handle.GetObject());
    ASSERT_NE(chore, nullptr);
    EXPECT_EQ(handle.GetObjectName(),
              Symbol(LipSync2::PhonemeChoreName(Symbol("line1.anm"), Symbol("mouth.ptable")).c_str()));
    EXPECT_FLOAT_EQ(chore->mLength, 4.0f);
    // The "Default" key makes no resource of its own; the resting mouth comes last, under everything.
    ASSERT_EQ(chore->GetNumResources(), 4);
    struct Case {
        int32_t priority;
        std::vector<std::pair<float, float>> curve;
    };
    // Priorities count up from 1 in key order, with 0 left for the resting mouth. In the third row
    // 3.8 + 0.1 + 0.2 + 0.1 would end at 4.2, past the line's length of 4, so the spans are halved
    // to 0.05, 0.1 and 0.05. The resting mouth is gone by 3.95, the moment the last key starts to
    // fall.
    const Case cases[] = {
        {1, {{0, 0}, {0.25f, 1}, {1.75f, 1}, {2.0f, 0}}},
        {2, {{0.5f, 0}, {0.6f, 1}, {0.8f, 1}, {0.9f, 0}}}, // 2 x 0.8 held at 1
        {3, {{3.8f, 0}, {3.85f, 0.5f}, {3.95f, 0.5f}, {4.0f, 0}}}, // squeezed to end with the line
        {0, {{0, 0}, {0.25f, 1}, {3.7f, 1}, {3.95f, 0}}},
    };
    for (int32_t r = 0; r < 4; ++r) {
        const ChoreResource& resource = *chore->GetResource(r);
        EXPECT_EQ(resource.mPriority, cases[r].priority) << "resource " << r;
        ExpectCurve(Curve(resource), cases[r].curve, "resource");
    }
    // Phoneme animations play on the speaker under "default".
    ASSERT_EQ(chore->GetNumAgents(), 1);
    EXPECT_EQ(chore->GetAgent(0)->GetNumResources(), 4);

    // Built once: the next line of the same animation and table finds it by name, and the remap stays empty.
    Map<String, String> second;
    EXPECT_EQ(record.BuildPhonemeChore(mTable, second).GetObject(), chore);
    EXPECT_TRUE(second.empty());
}

// The event frame open around a line keeps what its mouth's chore records (its "Create Chore") out.
TEST_F(LipSync2Test, TheMouthsChoreRecordsNothingIntoTheFrameAroundIt) {
    class FrameSink final : public EventLog {
    public:
        int32_t OnValue(const EventLoggerEvent&, const EventValue&) override { return 3; }
        int32_t OnFrame(const EventLoggerEvent& frame) override {
            // The flags are or-ed, so one frame with the entry is enough, whatever frames come
            // after it.
            mbCreateChore |= frame.FindEntry(Symbol("Create Chore")) != nullptr;
            mbOwn |= frame.FindEntry(Symbol("Line Said")) != nullptr;
            return 2;
        }
        bool mbCreateChore = false;
        bool mbOwn = false;
    };
    EventLog::CreateRegistry();
    {
        // The sink is made after the registry, and the inner block ends it, together with the lip
        // sync and the controller, before the registry is destroyed.
        FrameSink sink;
        Ptr<PlaybackController> lineController(new PlaybackController());
        lineController->SetLength(2.0f);
        const Handle<Animation> line = Line("said.anm", {{0.0f, PhonemeKey(Symbol("AA"), 0.1f, 1.0f, 0.1f, 1.0f)}});
        LipSync2 lipSync;
        lipSync.mhPhonemeTable = mTable;
        EventLog::BeginFrame(__FILE__, __LINE__);
        // An entry of the frame's own. Seeing it in the sink proves that the frame arrived;
        // without it, a false mbCreateChore could just mean that nothing was delivered.
        EventLog::AddEventValue64(Symbol("Line Said"), 1, 10, eEventValue_Add);
        lipSync.PlayLine(line, lineController.Get());
        EXPECT_EQ(lipSync.mPhonemeAnimations[lineController.Get()].mTableControllers.size(), 1u);
        EventLog::EndFrame();
        EXPECT_TRUE(sink.mbOwn);
        EXPECT_FALSE(sink.mbCreateChore);
        PlaybackController::KillAll();
    }
    EventLog::SetFrameNumber(0);
    EventLog::DestroyRegistry();
}

TEST_F(LipSync2Test, AReusedLineControllerSpeaksOnlyItsNewLine) {
    Ptr<PlaybackController> lineController(new PlaybackController());
    lineController->SetLength(2.0f);
    const Handle<Animation> first = Line("first.anm", {{0.0f, PhonemeKey(Symbol("AA"), 0.1f, 1.0f, 0.1f, 1.0f)}});
    const Handle<Animation> second = Line("second.anm", {{0.0f, PhonemeKey(Symbol("MM"), 0.1f, 1.0f, 0.1f, 1.0f)}});
    LipSync2 lipSync;
    lipSync.mhPhonemeTable = mTable;
    lipSync.PlayLine(first, lineController.Get());
    ASSERT_EQ(lipSync.mPhonemeAnimations.size(), 1u);
    EXPECT_EQ(lipSync.mPhonemeAnimations[lineController.Get()].mhAnimation, first);
    EXPECT_EQ(lipSync.mPhonemeAnimations[lineController.Get()].mTableControllers.size(), 1u);
    // The line stops and, before the record is swept, the same controller starts the next line.
    lipSync.mPhonemeAnimations[lineController.Get()].Clear();
    // The cleared record is still in the map, so PlayLine has to start afresh on it: a table
    // controller left from the first line would make the count below 2.
    lipSync.PlayLine(second, lineController.Get());
    LipSync2::PhonemeAnimationData& record = lipSync.mPhonemeAnimations[lineController.Get()];
    EXPECT_EQ(record.mhAnimation, second);
    ASSERT_EQ(record.mTableControllers.size(), 1u);
    // A loaded chore under the second line's name shows that a chore was built for that line and
    // the first line's was not taken over.
    EXPECT_TRUE(HandleObjectInfoTable::Find(ResourceAddress(
                                                Symbol(LipSync2::PhonemeChoreName(Symbol("second.anm"),
                                                                                  Symbol("mouth.ptable"))
                                                           .c_str())))
                    .IsLoaded());
    // Update removes the cleared record, so the reference must not be used after it.
    record.Clear();
    lipSync.Update();
    EXPECT_TRUE(lipSync.mPhonemeAnimations.empty());
}

} // namespace
