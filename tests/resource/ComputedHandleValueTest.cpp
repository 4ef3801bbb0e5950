/*
 * Checks the computed value that operation 48 creates for a handle type: where it is built, when
 * it contributes, how it blends and what it releases. The tests get the value through the type's
 * description instead of constructing it, so the lookup is exercised too. Reference counts on
 * table records serve as the measure of ownership: one named handle stands at a count of 2, and a
 * further handle on the same record adds one. A value built in a caller's buffer is ended by
 * calling its destructor, a pooled one by delete.
 */
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace {

struct ComputedTestResource {
    int32_t mValue = 0;
};

} // namespace

template <>
struct MetaTypeName<ComputedTestResource> {
    static constexpr auto kName = MetaName("ComputedTestResource");
};
template <>
struct MetaTypeSetUp<ComputedTestResource> {
    static void Describe(MetaTypeBuilder<ComputedTestResource>& b) { b.Extension("ctr"); }
};

namespace {

using ResourceHandle = Handle<ComputedTestResource>;
using ComputedHandle = ComputedValueDerived<ResourceHandle>;

class ComputedHandleValueTest : public ::testing::Test {
protected:
    // The table has to exist before a test makes a handle from a name. A failed assertion here
    // makes gtest skip the test body but still run TearDown.
    void SetUp() override {
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        ASSERT_TRUE(HandleObjectInfo::CreateEmptyRecord());
    }
    // Runs after the locals of the test body are gone, so handles declared there have given back
    // their references before the table is destroyed.
    void TearDown() override {
        HandleObjectInfo::ReleaseEmptyRecord();
        HandleObjectInfoTable::Destroy();
    }

    // Operation 48 as the mixer calls it: looked up on the handle type's description.
    static ComputedValueBase* Create(void* buffer, uint32_t size) {
        NewComputedValueParams data;
        data.mpBuffer = buffer;
        data.mBufferSize = size;
        MetaClassDescription* type = TypeDescriptionOf<ResourceHandle>();
        // EXPECT is used because the ASSERT macros return without a value and this function
        // returns a pointer. After a failure the caller still gets whatever mpResult holds.
        EXPECT_EQ(MetaPerformOperation(nullptr, type, nullptr, MetaOperation_NewComputedValue, &data),
                  eMetaOp_Succeed);
        return data.mpResult;
    }

    // Elements in this thread's pool cache count as used until they go back.
    static uint64_t UsedInPool(MemoryPool* pool) {
        MemoryPool::FlushThreadCache();
        return pool->BytesUsed();
    }

    // The cast is unchecked. It holds because the values come from the description of
    // ResourceHandle, whose operation 48 builds this very class, as the last test confirms.
    static ComputedHandle& AsHandleValue(ComputedValueBase* value) { return *static_cast<ComputedHandle*>(value); }
};

TEST_F(ComputedHandleValueTest, BuiltInTheCallersBufferWhenItFits) {
    alignas(16) unsigned char buffer[1024];
    ComputedValueBase* value = Create(buffer, sizeof buffer);
    ASSERT_EQ(static_cast<void*>(value), static_cast<void*>(buffer));

    ComputedHandle& handles = AsHandleValue(value);
    EXPECT_TRUE(handles.mValue.IsEmpty());
    EXPECT_TRUE(handles.mAdditiveValue.IsEmpty());
    EXPECT_EQ(handles.mContribution, 0.0f);
    EXPECT_EQ(handles.mAdditiveMix, 1.0f);
    EXPECT_EQ(value->GetValue(), static_cast<void*>(&handles.mValue));
    EXPECT_EQ(value->GetComputedValue(), static_cast<void*>(&handles.mValue)) << "the record begins with the value";
    // The memory is the test's own stack buffer, so just the destructor runs; delete would hand a
    // stack address back to the pool.
    value->~ComputedValueBase();
}

TEST_F(ComputedHandleValueTest, OtherwiseTakenFromThePool) {
    MemoryPool* pool = ComputedHandle::Pool();
    ASSERT_NE(pool, nullptr);
    // The 8 spare bytes let the misaligned case start at offset 1 and still have the full object
    // size inside the array, so alignment alone is the reason to turn that buffer down.
    alignas(16) unsigned char buffer[sizeof(ComputedHandle) + 8];
    struct Case {
        const char* what;
        void* buffer;
        uint32_t size;
    } cases[] = {
        {"no buffer", nullptr, 0},
        {"no buffer but a size", nullptr, 1024},
        {"a buffer one byte too small", buffer, uint32_t(sizeof(ComputedHandle) - 1)},
        {"a buffer not aligned for the object", buffer + 1, uint32_t(sizeof(ComputedHandle))},
    };
    for (const Case& c : cases) {
        const uint64_t usedBefore = UsedInPool(pool);
        ComputedValueBase* value = Create(c.buffer, c.size);
        ASSERT_NE(value, nullptr) << c.what;
        // The addresses are compared as integers, since ordering pointers into unrelated memory
        // has no defined meaning in C++. The value must lie outside the whole array, not merely
        // differ from its start.
        const auto at = reinterpret_cast<std::uintptr_t>(value);
        const auto begin = reinterpret_cast<std::uintptr_t>(buffer);
        EXPECT_TRUE(at < begin || at >= begin + sizeof buffer) << c.what;
        EXPECT_GT(UsedInPool(pool), usedBefore) << c.what;
        EXPECT_EQ(AsHandleValue(value).mAdditiveMix, 1.0f) << c.what;
        delete value;
        EXPECT_EQ(UsedInPool(pool), usedBefore) << c.what << ": deleting gives the element back";
    }

    // The exact size is enough.
    ComputedValueBase* exact = Create(buffer, sizeof(ComputedHandle));
    // Together with the refused case of one byte less, this pins the limit: a size equal to
    // sizeof(ComputedHandle) passes.
    EXPECT_EQ(static_cast<void*>(exact), static_cast<void*>(buffer));
    exact->~ComputedValueBase();
}

TEST_F(ComputedHandleValueTest, AnOfferedInitialHandleIsNotTaken) {
    ResourceHandle initial("initial.ctr");
    NewComputedValueParams data;
    data.mpInitialValue = &initial;
    ASSERT_EQ(MetaPerformOperation(nullptr, TypeDescriptionOf<ResourceHandle>(), nullptr,
                                   MetaOperation_NewComputedValue, &data),
              eMetaOp_Succeed);
    ASSERT_NE(data.mpResult, nullptr);
    EXPECT_TRUE(AsHandleValue(data.mpResult).mValue.IsEmpty());
    // A copy kept by the new value would have raised the count from 2 to 3.
    EXPECT_EQ(initial.GetHandleObjectInfo()->GetRefCount(), 2) << "no reference was taken on it";
    delete data.mpResult;
}

TEST_F(ComputedHandleValueTest, WithoutACreationRecordNothingIsMade) {
    EXPECT_EQ(MetaPerformOperation(nullptr, TypeDescriptionOf<ResourceHandle>(), nullptr,
                                   MetaOperation_NewComputedValue, nullptr),
              eMetaOp_Fail);
}

// The contribution is a yes or no answer: 1 for a weight that differs from zero, 0 otherwise.
// Negative zero compares equal to zero and gives 0. NaN compares unequal to everything and gives
// 1, and so does the smallest denormal, which a tolerance around zero would have lost.
TEST_F(ComputedHandleValueTest, ContributesWhenTheWeightIsNotZero) {
    alignas(16) unsigned char buffer[1024];
    ComputedValueBase* value = Create(buffer, sizeof buffer);
    ComputedHandle& handles = AsHandleValue(value);
    struct Case {
        float weight;
        float expected;
    } cases[] = {
        {0.0f, 0.0f},
        {-0.0f, 0.0f},
        {0.25f, 1.0f},
        {-1.0f, 1.0f},
        {std::numeric_limits<float>::denorm_min(), 1.0f},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f},
    };
    for (const Case& c : cases) {
        handles.mContribution = c.weight;
        EXPECT_EQ(value->GetContribution(), c.expected) << c.weight;
    }
    value->~ComputedValueBase();
}

TEST_F(ComputedHandleValueTest, BlendingCopiesTheHandleWhateverTheFactor) {
    ResourceHandle held("held.ctr");
    ResourceHandle result("result.ctr");
    HandleObjectInfo* heldRecord = held.GetHandleObjectInfo();
    HandleObjectInfo* resultRecord = result.GetHandleObjectInfo();

    alignas(16) unsigned char buffer[1024];
    ComputedValueBase* value = Create(buffer, sizeof buffer);
    AsHandleValue(value).mValue = result;
    // One named handle makes 2, and the copy in mValue makes 3.
    ASSERT_EQ(resultRecord->GetRefCount(), 3);

    ResourceHandle output(held);
    ASSERT_EQ(heldRecord->GetRefCount(), 3);
    // A factor of 0 would leave the output as it was in a weighted blend. Handles can't be mixed,
    // so the output is replaced even here.
    value->BlendInto(&output, 0.0f);
    EXPECT_EQ(output.GetHandleObjectInfo(), resultRecord);
    EXPECT_EQ(heldRecord->GetRefCount(), 2) << "the old output gave back its reference";
    EXPECT_EQ(resultRecord->GetRefCount(), 4) << "the output took one on the result";

    // An empty result empties the output.
    AsHandleValue(value).mValue.Clear();
    value->BlendInto(&output, 1.0f);
    EXPECT_TRUE(output.IsEmpty());
    // From 4, clearing mValue gives 3 and emptying the output gives 2, which leaves the count that
    // the named handle had at the start.
    EXPECT_EQ(resultRecord->GetRefCount(), 2);
    value->~ComputedValueBase();
}

TEST_F(ComputedHandleValueTest, DestroyingGivesBackBothReferences) {
    ResourceHandle first("first.ctr");
    ResourceHandle second("second.ctr");
    // Both kinds of storage run through the same checks, because they end by different calls:
    // delete for the pool, the bare destructor for the buffer. Each must release mValue and
    // mAdditiveValue, bringing both counts from 3 back to 2.
    for (bool pooled : {false, true}) {
        alignas(16) unsigned char buffer[1024];
        ComputedValueBase* value = pooled ? Create(nullptr, 0) : Create(buffer, sizeof buffer);
        ASSERT_NE(value, nullptr);
        AsHandleValue(value).mValue = first;
        AsHandleValue(value).mAdditiveValue = second;
        EXPECT_EQ(first.GetHandleObjectInfo()->GetRefCount(), 3);
        EXPECT_EQ(second.GetHandleObjectInfo()->GetRefCount(), 3);
        if (pooled)
            delete value;
        else
            value->~ComputedValueBase();
        EXPECT_EQ(first.GetHandleObjectInfo()->GetRefCount(), 2) << (pooled ? "pool" : "buffer");
        EXPECT_EQ(second.GetHandleObjectInfo()->GetRefCount(), 2) << (pooled ? "pool" : "buffer");
    }
}

TEST_F(ComputedHandleValueTest, EveryHandleTypeInstallsItsOwnCreation) {
    // Each handle type builds the computed value of its own type.
    MetaOperationFn own = TypeDescriptionOf<ResourceHandle>()->GetOperation(MetaOperation_NewComputedValue);
    // The function is a static member of the computed value class for this handle type, so
    // comparing addresses proves which class would be built. A lock type has no such operation and
    // answers null.
    EXPECT_EQ(own, &ComputedHandle::MetaOperation_NewComputedValue);
    EXPECT_EQ(TypeDescriptionOf<HandleLock<ComputedTestResource>>()->GetOperation(MetaOperation_NewComputedValue),
              nullptr);
}

} // namespace
