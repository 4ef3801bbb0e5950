// What the described value types hold when made through their descriptions (New, Construct) and after a
// copy through them (CopyConstruct): the values files and scripts see before anything is assigned.

#include "GameEngine/animation/CompressedPathBlockingValue.h"
#include "GameEngine/animation/KeyframedValue.h"
#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/EngineEnumTypes.h"
#include "GameEngine/props/IdleSlotDefaults.h"
#include "GameEngine/props/NamedValueSets.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/WalkBoxes.h"

#include "support/HandleTableSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Storage filled with a pattern, so that a value the construction does not set shows.
struct Scratch {
    // Aligned to 16 bytes so that the described types can be constructed in place here; the table
    // test checks a type's size against the 512 bytes before it uses the storage.
    alignas(16) unsigned char mBytes[512];
    // A non-zero pattern tells an unset member from one set to zero: an int32_t that the
    // construction skips reads as 0xCDCDCDCD, where a zeroed buffer would hide the omission.
    Scratch() { std::memset(mBytes, 0xCD, sizeof(mBytes)); }
    void* Get() { return mBytes; }
};

// Compares exactly, without a tolerance, because the values are set by construction and not
// computed. The rotation needs w at 1, so a zero-filled Transform is not an identity.
bool IsIdentity(const Transform& t) {
    return t.mRot.x == 0.0f && t.mRot.y == 0.0f && t.mRot.z == 0.0f && t.mRot.w == 1.0f && t.mTrans.x == 0.0f &&
           t.mTrans.y == 0.0f && t.mTrans.z == 0.0f;
}

class ConstructionValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both steps are fatal assertions: when one fails, googletest skips the test body but
        // still runs TearDown.
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    }
    // Runs after the body's locals are gone, so a HandleLock on the test's stack has let go of its
    // record before the table is destroyed.
    void TearDown() override { testsupport::DeleteObjectsAndDestroyHandleTable(); }
};

// New and Construct give the same values; a copy through the description keeps what was changed.
TEST_F(ConstructionValuesTest, NewConstructAndCopyThroughTheDescription) {
    // The callbacks take void pointers so that one loop can drive unrelated types. Each callback
    // casts back to the type its row names in mpType, and the two have to agree, since nothing
    // checks the cast.
    struct Case {
        const char* mWhat;
        MetaClassDescription* mpType;
        std::function<bool(const void*)> mIsNew;     // the values of a new object
        std::function<void(void*)> mChange;          // makes a source differ from a new one
        std::function<bool(const void*)> mIsChanged; // the changed values, as a copy must hold them
    };
    using PathKey = CompressedPathBlockingValue::CompressedPathInfoKey;
    using TransformSample = KeyframedValue<Transform>::Sample;
    // In a new row, mChange has to set a value that a new object does not have. Otherwise a
    // CopyConstruct that ignored its source and made a default object would still satisfy
    // mIsChanged.
    const Case cases[] = {
        {"Quaternion", TypeDescriptionOf<Quaternion>(),
         [](const void* o) {
             const auto& q = *static_cast<const Quaternion*>(o);
             // w is 1 in a new quaternion, so neither zeroed nor untouched storage passes.
             return q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && q.w == 1.0f;
         },
         [](void* o) { static_cast<Quaternion*>(o)->y = 0.5f; },
         [](const void* o) { return static_cast<const Quaternion*>(o)->y == 0.5f; }},
        {"Transform", TypeDescriptionOf<Transform>(),
         [](const void* o) { return IsIdentity(*static_cast<const Transform*>(o)); },
         [](void* o) { static_cast<Transform*>(o)->mTrans.z = 3.0f; },
         [](const void* o) { return static_cast<const Transform*>(o)->mTrans.z == 3.0f; }},
        {"WalkBoxes::Tri", TypeDescriptionOf<WalkBoxes::Tri>(),
         [](const void* o) {
             const auto& t = *static_cast<const WalkBoxes::Tri*>(o);
             // Defaults of 1, 0 and -1 stand side by side here, so no single fill byte could give
             // this result without a constructor having run.
             return t.mFootstepMaterial.mVal == 1 && t.mFlags.mFlags == 0 && t.mNormal == -1 && t.mQuadBuddy == -1 &&
                    t.mMaxRadius == 0.0f;
         },
         [](void* o) { static_cast<WalkBoxes::Tri*>(o)->mQuadBuddy = 7; },
         [](const void* o) { return static_cast<const WalkBoxes::Tri*>(o)->mQuadBuddy == 7; }},
        {"CompressedPathInfoKey", TypeDescriptionOf<PathKey>(),
         [](const void* o) {
             const auto& k = *static_cast<const PathKey*>(o);
             // The damping factor is the only non-zero default among the three; the name must
             // equal a default-made Symbol.
             return k.mfDampingFactor == 12.5f && k.mFocusAgentName == Symbol() && k.mFocusAgentOffset.x == 0.0f;
         },
         [](void* o) { static_cast<PathKey*>(o)->mfDampingFactor = 2.0f; },
         [](const void* o) { return static_cast<const PathKey*>(o)->mfDampingFactor == 2.0f; }},
        {"IdleTransitionSettings", TypeDescriptionOf<IdleTransitionSettings>(),
         [](const void* o) {
             const auto& s = *static_cast<const IdleTransitionSettings*>(o);
             // The same pair, 0.25 and 4, is expected again in the three settings nested in
             // IdleSlotDefaults below.
             return s.mTransitionTime == 0.25f && s.mTransitionStyle == 4;
         },
         [](void* o) { static_cast<IdleTransitionSettings*>(o)->mTransitionStyle = 2; },
         [](const void* o) { return static_cast<const IdleTransitionSettings*>(o)->mTransitionStyle == 2; }},
        {"IdleSlotDefaults", TypeDescriptionOf<IdleSlotDefaults>(),
         [](const void* o) {
             const auto& d = *static_cast<const IdleSlotDefaults*>(o);
             // Nested members have to be constructed too: one of the three left with the fill
             // pattern makes the whole check answer false.
             for (const IdleTransitionSettings* s :
                  {&d.mTransitionInDefault, &d.mTransitionDefault, &d.mTransitionOutDefault})
                 if (s->mTransitionTime != 0.25f || s->mTransitionStyle != 4) return false;
             return d.mBasePriority == 100 && d.mSlotFriendlyName == Symbol();
         },
         [](void* o) { static_cast<IdleSlotDefaults*>(o)->mBasePriority = 7; },
         [](const void* o) { return static_cast<const IdleSlotDefaults*>(o)->mBasePriority == 7; }},
        {"KeyframedValue<Transform>::Sample", TypeDescriptionOf<TransformSample>(),
         [](const void* o) {
             const auto& s = *static_cast<const TransformSample*>(o);
             // The reciprocal starts at 1 although the time starts at 0, and the value member has
             // to be an identity, not zeros. The change then clears the flag, because true is what
             // a new sample holds.
             return s.mTime == 0.0f && s.mRecipTimeToNextSample == 1.0f && s.mbInterpolateToNextKey &&
                    s.mTangentMode == eTangentUnknown && IsIdentity(s.mValue);
         },
         [](void* o) { static_cast<TransformSample*>(o)->mbInterpolateToNextKey = false; },
         [](const void* o) { return !static_cast<const TransformSample*>(o)->mbInterpolateToNextKey; }},
        {"DArray<int>", TypeDescriptionOf<DArray<int>>(),
         [](const void* o) {
             const auto& a = *static_cast<const DArray<int>*>(o);
             // A new array has no capacity yet, so making one through the description reserves no
             // room for elements.
             return a.GetSize() == 0 && a.GetCapacity() == 0;
         },
         [](void* o) {
             auto& a = *static_cast<DArray<int>*>(o);
             // Two different values, so the copy's check covers order as well as count.
             a.Push(4);
             a.Push(5);
         },
         [](const void* o) {
             const auto& a = *static_cast<const DArray<int>*>(o);
             // Capacity is part of what is pinned: a copy holding 2 elements is still expected to
             // report room for 8, not for 2.
             return a.GetSize() == 2 && a.GetCapacity() == 8 && a[0] == 4 && a[1] == 5;
         }},
        {"MovieCaptureInfo", TypeDescriptionOf<MovieCaptureInfo>(),
         [](const void* o) {
             const auto& m = *static_cast<const MovieCaptureInfo*>(o);
             // Both defaults are non-zero, 30 and 1; the change then touches only the value nested
             // in mCType.
             return m.mFPS == 30 && m.mCType.mVal == 1;
         },
         [](void* o) { static_cast<MovieCaptureInfo*>(o)->mCType.mVal = 5; },
         [](const void* o) { return static_cast<const MovieCaptureInfo*>(o)->mCType.mVal == 5; }},
        {"EnumRenderMaskWrite", TypeDescriptionOf<EnumRenderMaskWrite>(),
         [](const void* o) { return static_cast<const EnumRenderMaskWrite*>(o)->mVal == 0; },
         [](void* o) { static_cast<EnumRenderMaskWrite*>(o)->mVal = 3; },
         [](const void* o) { return static_cast<const EnumRenderMaskWrite*>(o)->mVal == 3; }},
    };
    for (const Case& c : cases) {
        // The callbacks only answer true or false, so without this trace a failure would not say
        // which type it belongs to.
        SCOPED_TRACE(c.mWhat);
        MetaClassDescription* type = c.mpType;
        // Has to come before Construct and CopyConstruct, which get only an address and would
        // write past the end of a larger type's storage.
        ASSERT_LE(type->mSize, sizeof(Scratch::mBytes));
        // New's object belongs to this loop until Delete at the end of the pass; it serves first
        // as the new object and then as the copy's source.
        void* made = type->New();
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(c.mIsNew(made)) << "New";
        Scratch place;
        // Construct answers the address it was given, which is how a caller can tell that the
        // object was made.
        ASSERT_EQ(type->Construct(place.Get()), place.Get());
        EXPECT_TRUE(c.mIsNew(place.Get())) << "Construct";
        // Destroy ends the object but leaves the storage, which is on the stack. Objects from
        // Construct and CopyConstruct go through Destroy, those from New through Delete.
        type->Destroy(place.Get());

        // Only after the check of the new values, since the same object is altered here.
        c.mChange(made);
        // A second, freshly filled buffer: the first may still hold the bytes of the destroyed
        // object, which could pass for copied values.
        Scratch copyPlace;
        ASSERT_EQ(type->CopyConstruct(copyPlace.Get(), made), copyPlace.Get());
        EXPECT_TRUE(c.mIsChanged(copyPlace.Get())) << "CopyConstruct";
        // The copy goes before its source here, so for the array the source's own storage still
        // has to be intact when Delete runs.
        type->Destroy(copyPlace.Get());
        type->Delete(made);
    }
}

// Copies of the container records own their containers: changing one leaves the other as it was.
TEST_F(ConstructionValuesTest, CopiedGroupsAndFiltersShareNoStorage) {
    MetaClassDescription* groupsType = TypeDescriptionOf<ResourceGroups>();
    auto* groups = static_cast<ResourceGroups*>(groupsType->New());
    ASSERT_NE(groups, nullptr);
    EXPECT_TRUE(groups->mGroups.empty());
    // 0.5 and 1.0 have exact float values, so the comparisons below need no tolerance.
    groups->mGroups[String("AG_Head")] = 0.5f;
    groups->mGroups[String("AG_Body")] = 1.0f;
    Scratch place;
    // The copy lives inside place, so it is ended with Destroy and never with Delete.
    auto* copy = static_cast<ResourceGroups*>(groupsType->CopyConstruct(place.Get(), groups));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mGroups.size(), 2u);
    EXPECT_EQ(copy->mGroups[String("AG_Head")], 0.5f);
    // One value is changed and one key removed in the source. If the two maps shared storage, the
    // copy would show 0.25 or lack AG_Body.
    groups->mGroups[String("AG_Head")] = 0.25f;
    groups->mGroups.erase(String("AG_Body"));
    EXPECT_EQ(copy->mGroups[String("AG_Head")], 0.5f);
    // The count proves that the key is still there, without depending on the value stored under
    // it.
    EXPECT_EQ(copy->mGroups.count(String("AG_Body")), 1u);
    // Both destructors run, so storage held in common would be released twice here.
    groupsType->Destroy(copy);
    groupsType->Delete(groups);

    MetaClassDescription* filterType = TypeDescriptionOf<StringFilter>();
    auto* filter = static_cast<StringFilter*>(filterType->New());
    ASSERT_NE(filter, nullptr);
    filter->mFilterStrings.insert(String("lamp"));
    Scratch filterPlace;
    auto* filterCopy = static_cast<StringFilter*>(filterType->CopyConstruct(filterPlace.Get(), filter));
    ASSERT_NE(filterCopy, nullptr);
    // Added to the source after the copy was made: the copy has to stay at one string while the
    // source has two.
    filter->mFilterStrings.insert(String("wick"));
    EXPECT_EQ(filterCopy->mFilterStrings.size(), 1u);
    EXPECT_EQ(filterCopy->mFilterStrings.count(String("lamp")), 1u);
    filterType->Destroy(filterCopy);
    filterType->Delete(filter);
}

// A copied scene lock holds its own lock on the record; a handle record is never made through its description.
TEST_F(ConstructionValuesTest, HandleLocksCountTheirCopiesAndRecordsAreNotMade) {
    MetaClassDescription* type = TypeDescriptionOf<HandleLock<Scene>>();
    HandleLock<Scene> lock("forest.scene");
    HandleObjectInfo* record = lock.GetHandleObjectInfo();
    ASSERT_NE(record, nullptr);
    // Read while the first lock is alive, so the baseline already includes it. The checks below
    // compare with this number and not with a fixed count.
    const int32_t locks = record->mLockCount.load();
    Scratch place;
    auto* copy = static_cast<HandleLock<Scene>*>(type->CopyConstruct(place.Get(), &lock));
    ASSERT_NE(copy, nullptr);
    // The copy refers to the same record as the source; only the count on that record changes.
    EXPECT_EQ(copy->GetHandleObjectInfo(), record);
    EXPECT_EQ(record->mLockCount.load(), locks + 1);
    type->Destroy(copy);
    // Destroying the copy gives back just its own lock, so the count returns to the baseline while
    // the first lock still holds the record.
    EXPECT_EQ(record->mLockCount.load(), locks);

    // New can answer null, so code that makes objects from a description has to check the result
    // before using it.
    EXPECT_EQ(TypeDescriptionOf<HandleObjectInfo>()->New(), nullptr);
}

} // namespace
