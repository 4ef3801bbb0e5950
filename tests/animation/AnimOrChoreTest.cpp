/*
 * Tests AnimOrChore, a value holding an animation handle and a chore handle of which one plays.
 * The fixture puts one animation and one chore into the handle table, and the tests build values
 * from names that are found there or not. Two rules run through the cases: the object that plays
 * is the animation if it loads and otherwise the chore, whereas name, address and equality go by
 * the animation whenever one is named. The table-driven tests go through setters, text,
 * conversion, loading and visits, and the last one follows lock counts.
 */
#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/animation/AnimOrChore.h"
#include "GameEngine/animation/Animation.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "support/HandleTableSupport.h"
#include "support/HandleVisitRecorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace metatest;
using namespace testsupport;

namespace animorchoretest {

// "walk.anm" (2 s) and "dance.chore" (5 s) are in memory; "gone.anm" and "gone.chore" name nothing.
class AnimOrChoreTest : public MetaRegistered {
protected:
    // The table and its empty record must exist before the objects are created, because
    // CreateForObject enters them there under their names.
    void SetUp() override {
        MetaRegistered::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
        auto* animation = static_cast<Animation*>(TypeDescriptionOf<Animation>()->New());
        animation->mLength = 2.0f;
        HandleObjectInfoTable::CreateForObject(animation, TypeDescriptionOf<Animation>(), true, Symbol("walk.anm"));
        mpChore = static_cast<Chore*>(TypeDescriptionOf<Chore>()->New());
        mpChore->mLength = 5.0f;
        HandleObjectInfoTable::CreateForObject(mpChore, TypeDescriptionOf<Chore>(), true, Symbol("dance.chore"));
    }
    // The objects and the table go first, while the type descriptions registered by the base
    // fixture are still in place.
    void TearDown() override {
        DeleteObjectsAndDestroyHandleTable();
        MetaRegistered::TearDown();
    }

    // A null name leaves that handle empty. A name that nothing in memory carries still gives a
    // named handle, which is how the missing cases are made.
    static AnimOrChore Make(const char* animation, const char* chore) {
        AnimOrChore value;
        if (animation) value.mhAnim = Handle<Animation>(String(animation));
        if (chore) value.mhChore = Handle<Chore>(String(chore));
        return value;
    }
    static MetaClassDescription* Type() { return TypeDescriptionOf<AnimOrChore>(); }
    static int32_t Perform(AnimOrChore& value, int32_t id, void* userData) {
        return MetaPerformOperation(&value, Type(), nullptr, id, userData);
    }

    Chore* mpChore = nullptr;
};

TEST_F(AnimOrChoreTest, TheDescriptionInstallsItsOperationsInOrder) {
    // The list starts with the operation installed last, so inserting each id at the front
    // restores the order of installation.
    std::vector<int32_t> installed;
    for (const MetaOperationEntry* op = Type()->mpFirstOperation.load(); op; op = op->mpNext)
        installed.insert(installed.begin(), op->mId);
    const std::vector<int32_t> own{6, 23, 10, 9, 13, 54};
    ASSERT_GE(installed.size(), own.size());
    // Only the first six are compared, so further operations may follow the type's own.
    EXPECT_EQ(std::vector<int32_t>(installed.begin(), installed.begin() + own.size()), own);
}

// The second case separates the two rules: with "gone.anm" and "dance.chore" the object, type and
// 5 s length come from the chore, but the name stays "gone.anm". When nothing loads, the type is
// still Chore and the length is 0.
TEST_F(AnimOrChoreTest, TheAnimationPlaysWhenItLoadsAndTheChoreOtherwise) {
    const struct {
        const char* mAnimation;
        const char* mChore;
        const char* mPlays; // the name of the object GetObject answers; null: none
        bool mAnimationType;
        float mLength;
        const char* mName; // GetName and the address's name
    } cases[] = {
        {"walk.anm", "dance.chore", "walk.anm", true, 2.0f, "walk.anm"},
        {"gone.anm", "dance.chore", "dance.chore", false, 5.0f, "gone.anm"},
        {nullptr, "dance.chore", "dance.chore", false, 5.0f, "dance.chore"},
        {nullptr, "gone.chore", nullptr, false, 0.0f, "gone.chore"},
        {nullptr, nullptr, nullptr, false, 0.0f, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mAnimation ? c.mAnimation : "-") + " / " + (c.mChore ? c.mChore : "-"));
        const AnimOrChore value = Make(c.mAnimation, c.mChore);
        void* expected = nullptr;
        if (c.mPlays) {
            expected = HandleObjectInfoTable::FindOrCreate(ResourceAddress(Symbol(c.mPlays)),
                                                           c.mAnimationType ? TypeDescriptionOf<Animation>()
                                                                            : TypeDescriptionOf<Chore>())
                           .GetObject();
            // FindOrCreate can answer a record without an object, so this makes sure the expected
            // pointer is a real one before it is compared.
            ASSERT_NE(expected, nullptr);
        }
        EXPECT_EQ(value.GetObject(), expected);
        // IsSet asks for an object, not for a name: "gone.chore" alone counts as not set.
        EXPECT_EQ(value.IsSet(), c.mPlays != nullptr);
        EXPECT_EQ(value.Load(), c.mPlays != nullptr);
        EXPECT_EQ(value.GetResourceType(),
                  c.mAnimationType ? TypeDescriptionOf<Animation>() : TypeDescriptionOf<Chore>());
        EXPECT_FLOAT_EQ(value.GetLength(), c.mLength);
        const Symbol name = c.mName ? Symbol(c.mName) : Symbol();
        EXPECT_EQ(value.GetName(), name);
        // The address of the named handle, found or not.
        ResourceAddress address;
        if (c.mAnimation)
            address = Handle<Animation>(String(c.mAnimation)).GetResourceAddress();
        else if (c.mChore)
            address = Handle<Chore>(String(c.mChore)).GetResourceAddress();
        EXPECT_EQ(value.GetResourceAddress(), address);
        // True for the first and third cases only. In the second the chore plays under the
        // animation's name, and mName is never null where mPlays is set.
        if (c.mPlays && std::string(c.mPlays) == c.mName) {
            EXPECT_EQ(address.GetName(), name);
        }
    }
}

TEST_F(AnimOrChoreTest, SettersAndAddressesNameOneResourceOfTheTwoKinds) {
    AnimOrChore value = Make("walk.anm", "dance.chore");
    // The chore was already this one, so what the call visibly changes is that the animation
    // handle is emptied.
    value.SetChore(Handle<Chore>(String("dance.chore")));
    EXPECT_TRUE(value.mhAnim.IsEmpty());
    EXPECT_EQ(value.mhChore.GetObjectName(), Symbol("dance.chore"));
    value.SetAnimation(Handle<Animation>(String("walk.anm")));
    EXPECT_TRUE(value.mhChore.IsEmpty());
    EXPECT_EQ(value.GetAnimation().Get(), value.mhAnim.GetObject());

    const struct {
        const char* mText;
        const char* mAnimation; // expected names; null: empty
        const char* mChore;
    } texts[] = {
        {"walk.anm", "walk.anm", nullptr},
        {"dance.chore", nullptr, "dance.chore"},
        {"moss.prop", nullptr, nullptr},
        {"noextension", nullptr, nullptr},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.mText);
        // Both handles start out filled, so an empty one afterwards shows that parsing cleared it.
        AnimOrChore parsed = Make("walk.anm", "dance.chore");
        String text(t.mText);
        // Parsing succeeds even for text that names neither kind; "moss.prop" and "noextension"
        // then leave both handles empty.
        EXPECT_EQ(Perform(parsed, MetaOperation_ParseText, &text), eMetaOp_Succeed);
        EXPECT_EQ(parsed.mhAnim.GetObjectName(), t.mAnimation ? Symbol(t.mAnimation) : Symbol());
        EXPECT_EQ(parsed.mhChore.GetObjectName(), t.mChore ? Symbol(t.mChore) : Symbol());
        EXPECT_EQ(parsed.mhAnim.IsEmpty(), t.mAnimation == nullptr);
        EXPECT_EQ(parsed.mhChore.IsEmpty(), t.mChore == nullptr);
    }
    AnimOrChore typed = Make("walk.anm", nullptr);
    // The extension is not consulted here: without a type even "dance.chore" empties the value,
    // including the animation it held.
    typed.SetFromAddress(ResourceAddress(Symbol("dance.chore")), nullptr);
    EXPECT_TRUE(typed.mhAnim.IsEmpty() && typed.mhChore.IsEmpty()) << "no type names nothing";
}

TEST_F(AnimOrChoreTest, ConversionTextAndEqualityGoByTheResourceThatIsNamed) {
    const Handle<Chore> chore(String("dance.chore"));
    AnimOrChore fromChore = Make("walk.anm", nullptr);
    // The type given beside the source pointer tells the conversion which handle to fill, and the
    // other one is emptied.
    MetaConvertData convert{&chore, TypeDescriptionOf<Handle<Chore>>()};
    EXPECT_EQ(Perform(fromChore, MetaOperation_Convert, &convert), eMetaOp_Succeed);
    EXPECT_TRUE(fromChore.mhAnim.IsEmpty());
    EXPECT_EQ(fromChore.mhChore.GetObjectName(), Symbol("dance.chore"));
    const Handle<Animation> animation(String("walk.anm"));
    AnimOrChore fromAnimation = Make(nullptr, "dance.chore");
    convert = {&animation, TypeDescriptionOf<Handle<Animation>>()};
    EXPECT_EQ(Perform(fromAnimation, MetaOperation_Convert, &convert), eMetaOp_Succeed);
    EXPECT_TRUE(fromAnimation.mhChore.IsEmpty());
    EXPECT_EQ(fromAnimation.mhAnim.GetObjectName(), Symbol("walk.anm"));

    String text;
    EXPECT_EQ(Perform(fromAnimation, MetaOperation_FormatText, &text), eMetaOp_Succeed);
    EXPECT_EQ(text, Symbol("walk.anm").AsString());

    const struct {
        const char *mAnimationA, *mChoreA, *mAnimationB, *mChoreB;
        bool mEqual;
    } pairs[] = {
        {nullptr, "dance.chore", nullptr, "dance.chore", true},
        {"walk.anm", "dance.chore", "walk.anm", nullptr, true}, // the chore behind a named animation is not asked
        {"walk.anm", nullptr, nullptr, "dance.chore", false},
        {"dance.anm", nullptr, nullptr, "dance.chore", false},
        {nullptr, nullptr, nullptr, nullptr, true},
    };
    for (const auto& p : pairs) {
        AnimOrChore a = Make(p.mAnimationA, p.mChoreA);
        const AnimOrChore b = Make(p.mAnimationB, p.mChoreB);
        MetaEqualsData equals;
        equals.mpOther = &b;
        // The operation itself succeeds for unequal values too; the answer is in mbResult.
        EXPECT_EQ(Perform(a, MetaOperation_Equals, &equals), eMetaOp_Succeed);
        EXPECT_EQ(equals.mbResult, p.mEqual) << (p.mAnimationA ? p.mAnimationA : "-") << " "
                                             << (p.mChoreA ? p.mChoreA : "-");
    }
}

TEST_F(AnimOrChoreTest, LoadingAndVisitsTakeTheHandleThatPlays) {
    AnimOrChore empty;
    // An empty value has nothing to load and counts as success.
    EXPECT_EQ(Perform(empty, MetaOperation_LoadReferencedResources, nullptr), eMetaOp_Succeed);
    AnimOrChore chore = Make(nullptr, "dance.chore");
    EXPECT_EQ(Perform(chore, MetaOperation_LoadReferencedResources, nullptr), eMetaOp_Succeed);
    AnimOrChore missing = Make("gone.anm", "dance.chore");
    // Unlike GetObject, loading does not fall back to the chore when the named animation is
    // missing.
    EXPECT_EQ(Perform(missing, MetaOperation_LoadReferencedResources, nullptr), eMetaOp_Fail)
        << "a named animation is the one that must load";

    const struct {
        const char *mAnimation, *mChore;
        const char* mVisited; // null: none
    } cases[] = {
        {"walk.anm", "dance.chore", "walk.anm"},
        {"gone.anm", "dance.chore", "dance.chore"},
        {nullptr, "dance.chore", "dance.chore"},
        {nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        AnimOrChore value = Make(c.mAnimation, c.mChore);
        // A new recorder for each case, made before the operation, keeps the visits of one case
        // out of the next.
        HandleVisitRecorder recorder;
        float hint = 0.5f;
        // The hint passed as user data must arrive with the visit unchanged. An empty value
        // answers failure here, although loading it succeeds.
        EXPECT_EQ(Perform(value, MetaOperation_VisitHandles, &hint), c.mVisited ? eMetaOp_Succeed : eMetaOp_Fail);
        std::vector<HandleVisitRecorder::Visit> expected;
        if (c.mVisited) expected.emplace_back(c.mVisited, 0.5f);
        EXPECT_EQ(recorder.mVisits, expected) << (c.mAnimation ? c.mAnimation : "-");
    }
}

TEST_F(AnimOrChoreTest, LocksAreTakenOnceAndGivenBackByTheValueThatTookThem) {
    HandleObjectInfo* animation = Handle<Animation>(String("walk.anm")).GetHandleObjectInfo();
    HandleObjectInfo* chore = Handle<Chore>(String("dance.chore")).GetHandleObjectInfo();
    // The counts are compared with these starting values, so locks held elsewhere do not matter.
    const int32_t animationLocks = animation->GetLockCount();
    const int32_t choreLocks = chore->GetLockCount();
    {
        AnimOrChore value = Make("walk.anm", "dance.chore");
        value.Lock();
        // The second call must add nothing: each count rises by one, not two. Both handles are
        // locked, though only the animation would play.
        value.Lock();
        EXPECT_EQ(animation->GetLockCount(), animationLocks + 1);
        EXPECT_EQ(chore->GetLockCount(), choreLocks + 1);
        {
            // A copy does not take over the lock, so its destruction must leave the counts alone;
            // otherwise the original would give back a lock that was already gone.
            const AnimOrChore copy = value;
            EXPECT_FALSE(copy.IsLocked());
        }
        EXPECT_EQ(animation->GetLockCount(), animationLocks + 1) << "the copy gave back nothing";
    }
    // The value was never unlocked explicitly; its destructor at the end of the block returns both
    // locks.
    EXPECT_EQ(animation->GetLockCount(), animationLocks);
    EXPECT_EQ(chore->GetLockCount(), choreLocks);
}

} // namespace animorchoretest
