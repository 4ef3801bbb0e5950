/*
 * Exercises the objects that hold one mixed value with its weight, from creation through a type's
 * registered operation to their end. Create runs that operation, RecordOf reaches the value and
 * weights inside, and BlendInto moves a target towards the value in a way that depends on the
 * type. An object lives either in the caller's buffer or in a memory pool and has to be ended to
 * match. The last fixture adds a handle table, so that locks on resources can be counted.
 */
#include "GameEngine/animation/ComputedValueTypes.h"
#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

#include "MixerTestSupport.h"
#include "support/HandleTableSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

using namespace mixertest;

namespace {

class ComputedValueTest : public MixerTest {
protected:
    // Operation 48 of T's description, as owners call it.
    template <class T>
    static ComputedValueBase* Create(void* buffer, uint32_t size, const T* initial = nullptr) {
        NewComputedValueParams params;
        params.mpBuffer = buffer;
        params.mBufferSize = size;
        params.mpInitialValue = initial;
        MetaClassDescription* type = TypeDescriptionOf<T>();
        MetaOperationFn create = type->GetOperation(MetaOperation_NewComputedValue);
        EXPECT_NE(create, nullptr) << type->GetTypeName().c_str();
        if (!create) return nullptr;
        EXPECT_EQ(create(nullptr, type, nullptr, &params), eMetaOp_Succeed);
        return params.mpResult;
    }
    template <class T>
    static ComputedValue<T>& RecordOf(ComputedValueBase* value) {
        // The record is reached through an untyped pointer, so nothing checks T: it must be the
        // type the value was created with.
        return *static_cast<ComputedValue<T>*>(value->GetComputedValue());
    }
    static uint64_t UsedInPool(MemoryPool* pool) {
        MemoryPool::FlushThreadCache();
        return pool->BytesUsed();
    }
};

// w is the cosine of half the angle. The absolute value gives q and -q, which are the same
// rotation, the same angle, and fmin keeps a w rounded slightly above 1 from making acos return
// NaN.
float AngleOf(const Quaternion& q) { return 2.0f * std::acos(std::fmin(1.0f, std::fabs(q.w))); }

TEST_F(ComputedValueTest, FreshValuesStartEmptyWithRotationsAtZero) {
    alignas(16) unsigned char buffer[1024];
    {
        ComputedValueBase* value = Create<Quaternion>(buffer, sizeof buffer);
        const ComputedValue<Quaternion>& q = RecordOf<Quaternion>(value);
        // All four components are zero, which is not a rotation; only the additive part starts at
        // the identity, with w = 1.
        EXPECT_TRUE(q.mValue.Equals(Quaternion(0, 0, 0, 0)));
        EXPECT_TRUE(q.mAdditiveValue.Equals(Quaternion(0, 0, 0, 1)));
        EXPECT_EQ(q.mContribution, 0.0f);
        EXPECT_EQ(q.mAdditiveMix, 1.0f);
        EXPECT_EQ(value->GetValue(), value->GetComputedValue()) << "the record begins with the value";
        EndComputedValue(value, buffer);
    }
    {
        ComputedValueBase* value = Create<Transform>(buffer, sizeof buffer);
        const ComputedValue<Transform>& t = RecordOf<Transform>(value);
        EXPECT_TRUE(t.mValue.mRot.Equals(Quaternion(0, 0, 0, 0)));
        EXPECT_TRUE(t.mAdditiveValue.mRot.Equals(Quaternion(0, 0, 0, 1)));
        EXPECT_EQ(t.mContribution, 0.0f);
        EXPECT_EQ(t.mRotationContribution, 0.0f);
        EXPECT_EQ(t.mAdditiveMix, 1.0f);
        EndComputedValue(value, buffer);
    }
    {
        ComputedValueBase* value = Create<Color>(buffer, sizeof buffer);
        EXPECT_TRUE(RecordOf<Color>(value).mValue.Equals(Color(0, 0, 0, 0)));
        EXPECT_TRUE(RecordOf<Color>(value).mAdditiveValue.Equals(Color(0, 0, 0, 1)));
        EndComputedValue(value, buffer);
    }
    {
        ComputedValueBase* value = Create<Polar>(buffer, sizeof buffer);
        EXPECT_EQ(RecordOf<Polar>(value).mValue.mR, 0.0f);
        EXPECT_EQ(RecordOf<Polar>(value).mAdditiveValue.mR, 1.0f);
        EndComputedValue(value, buffer);
    }
    {
        ComputedValueBase* value = Create<SoundEventName<2>>(buffer, sizeof buffer);
        EXPECT_EQ(RecordOf<SoundEventName<2>>(value).mValue.mNameKind, 2);
        EXPECT_FALSE(RecordOf<SoundEventName<2>>(value).mValue.IsSet());
        EndComputedValue(value, buffer);
    }
}

// The record's address is worked out from the interface alone: it must be the derived object's own record
// for every installed type, from a buffer and from the pool.
TEST_F(ComputedValueTest, TheRecordIsTheDerivedObjectsOwnForEveryType) {
    alignas(16) unsigned char buffer[1024];
    auto check = [&](auto sample) {
        using T = decltype(sample);
        for (const bool pooled : {false, true}) {
            ComputedValueBase* value = pooled ? Create<T>(nullptr, 0) : Create<T>(buffer, sizeof buffer);
            ASSERT_NE(value, nullptr);
            auto* derived = static_cast<ComputedValueDerived<T>*>(value);
            // The static_cast from the derived type gives the compiler's own address for the
            // record, so any offset between the interface and the record has to come out the same.
            EXPECT_EQ(value->GetComputedValue(), static_cast<void*>(static_cast<ComputedValue<T>*>(derived)))
                << TypeDescriptionOf<T>()->GetTypeName().c_str();
            EXPECT_EQ(value->GetValue(), static_cast<void*>(&derived->mValue));
            // delete runs the destructor and gives the storage back to the pool; in the buffer
            // only the destructor may run, since the array owns the storage.
            if (pooled)
                delete value;
            else
                value->~ComputedValueBase();
        }
    };
// Variadic, so a type whose template arguments contain a comma still arrives whole. The list macro
// expands this once for each type it names, passing a default-made value that serves only to carry
// the type.
#define CHECK_RECORD(...) check(__VA_ARGS__());
    ENGINE_COMPUTED_VALUE_TYPES(CHECK_RECORD)
#undef CHECK_RECORD
}

TEST_F(ComputedValueTest, ContributionIsAllOrNothingButForTransforms) {
    alignas(16) unsigned char buffer[1024];
    ComputedValueBase* value = Create<float>(buffer, sizeof buffer);
    struct Case {
        float weight;
        float expected;
    } cases[] = {
        {0.3f, 1.0f},  {0.01f, 1.0f}, {1e-20f, 1.0f}, {-1.0f, 1.0f}, {std::numeric_limits<float>::quiet_NaN(), 1.0f},
        {0.0f, 0.0f},  {-0.0f, 0.0f}, {2.0f, 1.0f},
    };
    // Whatever doesn't compare equal to 0 is reported as 1. So 1e-20, -1 and 2 give 1, as does
    // NaN, which is unequal to everything, while -0.0 equals 0 and gives 0.
    for (const Case& c : cases) {
        RecordOf<float>(value).mContribution = c.weight;
        EXPECT_EQ(value->GetContribution(), c.expected) << c.weight;
    }
    EndComputedValue(value, buffer);

    value = Create<Transform>(buffer, sizeof buffer);
    RecordOf<Transform>(value).mContribution = 0.2f;
    RecordOf<Transform>(value).mRotationContribution = 0.7f;
    // A transform reports a fraction and not just 0 or 1: here the 0.7 of the rotation, not the
    // 0.2 of the translation.
    EXPECT_FLOAT_EQ(value->GetContribution(), 0.7f);
    EndComputedValue(value, buffer);
}

TEST_F(ComputedValueTest, BlendingMovesTheTargetByWeightTimesFactor) {
    alignas(16) unsigned char buffer[1024];
    // float, int, vectors, colours and polar coordinates from their own case; each blends by 0.5 × 0.5.
    {
        ComputedValueBase* value = Create<float>(buffer, sizeof buffer);
        RecordOf<float>(value).mValue = 20.0f;
        RecordOf<float>(value).mContribution = 0.5f;
        float target = 10.0f;
        value->BlendInto(&target, 0.5f);
        // 10 + (20 - 10) × 0.5 × 0.5 = 12.5.
        EXPECT_FLOAT_EQ(target, 12.5f);
        EndComputedValue(value, buffer);
    }
    {
        // The step is the difference times the weight, cut towards zero: from 10 to 3 at 0.5 it is
        // -3.5, cut to -3, giving 7, and from 3 to 10 it is 3, giving 6. From the smallest int to
        // the largest the difference doesn't fit an int; the expected -1 is the smallest int plus
        // 2147483647, a step held at the largest int. A NaN weight leaves the target as it was.
        struct Case {
            int from, to;
            float weight;
            int expected;
        } cases[] = {{10, 3, 0.5f, 7}, {3, 10, 0.5f, 6}, {0, 1, 0.99f, 0}, {-2147483647 - 1, 2147483647, 1.0f, -1},
                     {5, 9, std::numeric_limits<float>::quiet_NaN(), 5}};
        for (const Case& c : cases) {
            ComputedValueBase* value = Create<int>(buffer, sizeof buffer);
            RecordOf<int>(value).mValue = c.to;
            RecordOf<int>(value).mContribution = c.weight;
            int target = c.from;
            value->BlendInto(&target, 1.0f);
            EXPECT_EQ(target, c.expected) << c.from << " towards " << c.to;
            EndComputedValue(value, buffer);
        }
    }
    {
        ComputedValueBase* value = Create<Color>(buffer, sizeof buffer);
        RecordOf<Color>(value).mValue = Color(1.0f, 1.0f, 1.0f, 1.0f);
        RecordOf<Color>(value).mContribution = 0.5f;
        Color target(0.0f, 0.0f, 0.0f, 0.0f);
        value->BlendInto(&target, 0.5f);
        EXPECT_TRUE(target.Equals(Color(0.25f, 0.25f, 0.25f, 0.25f)));
        EndComputedValue(value, buffer);
    }
    {
        ComputedValueBase* value = Create<Quaternion>(buffer, sizeof buffer);
        RecordOf<Quaternion>(value).mValue = Quaternion::FromAxisAngle(Vector3(1.0f, 0.0f, 0.0f), 1.0f);
        RecordOf<Quaternion>(value).mContribution = 0.5f;
        Quaternion target;
        value->BlendInto(&target, 0.5f);
        EXPECT_NEAR(AngleOf(target), 0.25f, 1e-5f);
        EndComputedValue(value, buffer);
    }
}

TEST_F(ComputedValueTest, ATransformBlendsTranslationAndRotationByTheirOwnWeights) {
    alignas(16) unsigned char buffer[1024];
    ComputedValueBase* value = Create<Transform>(buffer, sizeof buffer);
    ComputedValue<Transform>& record = RecordOf<Transform>(value);
    record.mValue = Transform(Quaternion::FromAxisAngle(Vector3(0.0f, 1.0f, 0.0f), 1.0f), Vector3(1.0f, 0.0f, 0.0f));
    record.mContribution = 0.2f;
    record.mRotationContribution = 0.7f;
    Transform target;
    // The factor multiplies each weight: 0.7 × 0.2 = 0.14 along x and 0.7 × 0.7 = 0.49 radians of
    // turn. One weight used for both parts would miss one of these.
    value->BlendInto(&target, 0.7f);
    EXPECT_NEAR(target.mTrans.x, 0.14f, 1e-6f);
    EXPECT_NEAR(AngleOf(target.mRot), 0.49f, 1e-5f);
    EndComputedValue(value, buffer);
}

TEST_F(ComputedValueTest, DiscreteValuesSwitchAtHalfWeightAndLipSyncKeysNever) {
    alignas(16) unsigned char buffer[1024];
    struct Case {
        float weight;
        bool copies;
    } cases[] = {{0.5f, true}, {0.49999f, false}, {1.0f, true}, {0.0f, false}};
    // There is nothing between two flags or two names, so the target is either overwritten or left
    // alone. A product of weight and factor of exactly 0.5 overwrites, 0.49999 does not.
    for (const Case& c : cases) {
        ComputedValueBase* flag = Create<bool>(buffer, sizeof buffer);
        RecordOf<bool>(flag).mValue = true;
        RecordOf<bool>(flag).mContribution = c.weight;
        bool target = false;
        flag->BlendInto(&target, 1.0f);
        EXPECT_EQ(target, c.copies) << c.weight;
        EndComputedValue(flag, buffer);

        ComputedValueBase* name = Create<Symbol>(buffer, sizeof buffer);
        RecordOf<Symbol>(name).mValue = Symbol("open");
        RecordOf<Symbol>(name).mContribution = c.weight;
        Symbol symbol("shut");
        name->BlendInto(&symbol, 1.0f);
        EXPECT_EQ(symbol, c.copies ? Symbol("open") : Symbol("shut")) << c.weight;
        EndComputedValue(name, buffer);
    }

    // The two keys differ in their phoneme so that a copy would show; even at full weight and
    // factor the target keeps its own.
    ComputedValueBase* key = Create<PhonemeKey>(buffer, sizeof buffer);
    RecordOf<PhonemeKey>(key).mValue = PhonemeKey(Symbol("AA"), 1.0f, 1.0f, 1.0f, 1.0f);
    RecordOf<PhonemeKey>(key).mContribution = 1.0f;
    PhonemeKey target(Symbol("EE"), 0.0f, 0.0f, 0.0f, 0.5f);
    key->BlendInto(&target, 1.0f);
    EXPECT_EQ(target.mPhoneme, Symbol("EE"));
    EndComputedValue(key, buffer);
}

TEST_F(ComputedValueTest, AnInitialValueStartsTheValue) {
    alignas(16) unsigned char buffer[1024];
    const float five = 5.0f;
    ComputedValueBase* number = Create<float>(buffer, sizeof buffer, &five);
    EXPECT_EQ(RecordOf<float>(number).mValue, 5.0f);
    // The starting value brings no weight with it: until something sets the contribution, the
    // object counts as contributing nothing.
    EXPECT_EQ(RecordOf<float>(number).mContribution, 0.0f);
    EndComputedValue(number, buffer);

    SoundEventName<1> snapshot(Symbol("guid"));
    snapshot.mCompanionName = Symbol("name");
    // A kind that differs from the template argument 1, to show that the names are taken over but
    // the kind isn't.
    snapshot.mNameKind = 7;
    ComputedValueBase* event = Create<SoundEventName<1>>(buffer, sizeof buffer, &snapshot);
    EXPECT_EQ(RecordOf<SoundEventName<1>>(event).mValue.mEventGuid, Symbol("guid"));
    EXPECT_EQ(RecordOf<SoundEventName<1>>(event).mValue.mCompanionName, Symbol("name"));
    EXPECT_EQ(RecordOf<SoundEventName<1>>(event).mValue.mNameKind, 1) << "the kind is the record's own";
    EndComputedValue(event, buffer);
}

TEST_F(ComputedValueTest, BuiltInTheCallersBufferWhenItFitsElseInThePool) {
    using Derived = ComputedValueDerived<Transform>;
    MemoryPool* pool = Derived::Pool();
    ASSERT_NE(pool, nullptr);
    alignas(16) unsigned char buffer[1024];
    // The object fits when the size is at least sizeof(Derived): exactly that size stays in the
    // buffer, one byte less goes to the pool. A size given with a null buffer doesn't count.
    struct Case {
        const char* what;
        void* buffer;
        uint32_t size;
        bool inBuffer;
    } cases[] = {
        {"1024 bytes", buffer, 1024, true},
        {"exactly the object", buffer, uint32_t(sizeof(Derived)), true},
        {"one byte short", buffer, uint32_t(sizeof(Derived) - 1), false},
        {"a size without a buffer", nullptr, 1024, false},
        {"no buffer", nullptr, 0, false},
    };
    for (const Case& c : cases) {
        const uint64_t before = UsedInPool(pool);
        ComputedValueBase* value = Create<Transform>(c.buffer, c.size);
        ASSERT_NE(value, nullptr) << c.what;
        // A pool object can't have the buffer's address, so this tells the two places apart. The
        // pool's use must rise in just the other cases and be back at its old level after the end.
        EXPECT_EQ(static_cast<void*>(value) == buffer, c.inBuffer) << c.what;
        EXPECT_EQ(UsedInPool(pool) > before, !c.inBuffer) << c.what;
        EndComputedValue(value, c.buffer);
        EXPECT_EQ(UsedInPool(pool), before) << c.what;
    }
}

TEST_F(ComputedValueTest, StartUpInstallsComputedValuesOnTheMixedValueTypes) {
    struct Case {
        const char* name;
        MetaClassDescription* type;
    } cases[] = {
#define ENGINE_COMPUTED_CASE(...) {#__VA_ARGS__, TypeDescriptionOf<__VA_ARGS__>()},
        ENGINE_COMPUTED_VALUE_TYPES(ENGINE_COMPUTED_CASE)
#undef ENGINE_COMPUTED_CASE
    };
    for (const Case& c : cases) {
        MetaOperationFn create = c.type->GetOperation(MetaOperation_NewComputedValue);
        ASSERT_NE(create, nullptr) << c.name;
        NewComputedValueParams params;
        EXPECT_EQ(create(nullptr, c.type, nullptr, &params), eMetaOp_Succeed) << c.name;
        ASSERT_NE(params.mpResult, nullptr) << c.name;
        EXPECT_EQ(params.mpResult->GetContribution(), 0.0f) << c.name;
        // The parameters were left without a buffer, so the object came from the pool and is ended
        // with delete.
        delete params.mpResult;
        EXPECT_EQ(create(nullptr, c.type, nullptr, nullptr), eMetaOp_Fail) << c.name << ": no parameters";
    }
    // A type that has none gets nothing through the default.
    MetaClassDescription* other = TypeDescriptionOf<Vector2>();
    EXPECT_EQ(other->GetOperation(MetaOperation_NewComputedValue), nullptr);
    NewComputedValueParams params;
    // With no operation installed the default returns 0 and leaves the result pointer null, so a
    // caller has to check that pointer before using it.
    EXPECT_EQ(MixerOpDefault(nullptr, other, nullptr, &params), 0);
    EXPECT_EQ(params.mpResult, nullptr);
}

// ---- Values that hold resources -----------------------------------------------------------------------------

class ComputedResourceValueTest : public ComputedValueTest {
protected:
    // The table is created before its empty record, and both after the base fixture is ready. A
    // fatal failure here makes the test framework skip the test body.
    void SetUp() override {
        ComputedValueTest::SetUp();
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    }
    // Runs in the reverse order of SetUp: the objects and the handle table go while what the base
    // fixture set up still stands.
    void TearDown() override {
        testsupport::DeleteObjectsAndDestroyHandleTable();
        ComputedValueTest::TearDown();
    }
};

TEST_F(ComputedResourceValueTest, AnimOrChoreResultsTakeNoLocksAndGiveBackOnlyTheirOwn) {
    // This object holds the one lock on walk.anm to the end of the test, so a count other than 1
    // shows that the record or the target took or gave back a lock.
    AnimOrChore locked;
    locked.mhAnim = Handle<Animation>("walk.anm");
    locked.Lock();
    HandleObjectInfo* walk = locked.mhAnim.GetHandleObjectInfo();
    alignas(16) unsigned char buffer[1024];

    // Started from a locked value: the record refers to it without a lock of its own.
    ComputedValueBase* value = Create<AnimOrChore>(buffer, sizeof buffer, &locked);
    EXPECT_EQ(RecordOf<AnimOrChore>(value).mValue.mhAnim.GetHandleObjectInfo(), walk);
    EXPECT_FALSE(RecordOf<AnimOrChore>(value).mValue.IsLocked());
    EXPECT_EQ(walk->GetLockCount(), 1);

    // Blended into a target that holds its own lock: the target gives back its lock and takes none.
    AnimOrChore target;
    target.mhAnim = Handle<Animation>("idle.anm");
    target.Lock();
    HandleObjectInfo* idle = target.mhAnim.GetHandleObjectInfo();
    RecordOf<AnimOrChore>(value).mContribution = 1.0f;
    // The count for idle.anm must fall from 1 to 0, because the target drops the lock it held on
    // its old handle. It takes over walk.anm without locking it, so that count stays at 1.
    value->BlendInto(&target, 1.0f);
    EXPECT_EQ(target.mhAnim.GetHandleObjectInfo(), walk);
    EXPECT_FALSE(target.IsLocked());
    EXPECT_EQ(idle->GetLockCount(), 0);
    EXPECT_EQ(walk->GetLockCount(), 1);

    EndComputedValue(value, buffer);
    // An unlock by the record would bring the count to 0 while the first object still holds its
    // lock.
    EXPECT_EQ(walk->GetLockCount(), 1) << "ending the result gave back no lock";
}

} // namespace
