/*
 * Checks how performance counters are listed, how a parent keeps records of its children, and how
 * the type descriptions create and destroy them. Constructing a counter appends it to a shared
 * list and destroying it takes it out, so counts are compared with a value read beforehand and
 * only the tail of the list is examined. Child records sit in a map inside the parent, which the
 * tests reach both through ChildInfo and through the generic container interface.
 */
#include "GameEngine/app/PerfCounter.h"
#include "GameEngine/containers/ContainerInterface.h"

#include "support/EngineTestEnvironment.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The pools and scratch memory the containers use, as engine start-up provides them.
class PerfCounterTest : public ::testing::Test {
protected:
    void SetUp() override { mCore.SetUp(); }
    void TearDown() override { mCore.TearDown(); }
    EngineTestEnvironment mCore{EngineTestEnvironment::eNoStreams};
};

std::vector<PerfCounter*> ListedCounters() {
    std::vector<PerfCounter*> counters;
    for (PerfCounter* counter = PerfCounter::GetFirst(); counter; counter = counter->GetNext()) counters.push_back(counter);
    return counters;
}

TEST_F(PerfCounterTest, CountersStayListedInConstructionOrder) {
    const int32_t before = PerfCounter::GetCount();
    auto* first = new PerfCounter("first");
    auto* middle = new PerfCounter("middle");
    auto* last = new PerfCounter("last");
    EXPECT_EQ(PerfCounter::GetCount(), before + 3);
    std::vector<PerfCounter*> listed = ListedCounters();
    // Stepping back three places from end() is valid only with three elements, so a shorter list
    // has to stop the test here.
    ASSERT_GE(listed.size(), 3u);
    EXPECT_EQ(std::vector<PerfCounter*>(listed.end() - 3, listed.end()), (std::vector<PerfCounter*>{first, middle, last}));

    // Taking out the middle counter must repair both directions: the forward walk has to go from
    // first to last, and last has to point back to first.
    delete middle;
    EXPECT_EQ(PerfCounter::GetCount(), before + 2);
    listed = ListedCounters();
    EXPECT_EQ(std::vector<PerfCounter*>(listed.end() - 2, listed.end()), (std::vector<PerfCounter*>{first, last}));
    EXPECT_EQ(last->GetPrevious(), first);
    delete first;
    delete last;
    EXPECT_EQ(PerfCounter::GetCount(), before);
}

TEST_F(PerfCounterTest, ChildRecordsAreStampedWhenMade) {
    PerfCounter loop("GameEngine::Loop");
    PerfCounter rendering("Rendering");
    PerfCounter::ChildCallInfo& info = loop.ChildInfo(&rendering);
    EXPECT_NE(info.mStamp, 0u);
    EXPECT_EQ(info.mCalls, 0);
    EXPECT_EQ(info.mTime, 0.0f);
    info.mTime = 0.5f;
    EXPECT_EQ(&loop.ChildInfo(&rendering), &info) << "an existing child keeps its record";

    // Through the reflective face: a key the map does not hold is made with a freshly stamped record, and an
    // index at the end answers nothing.
    ContainerInterface& children = loop.GetChildren();
    EXPECT_EQ(children.GetNumElements(), 1);
    PerfCounter other("other");
    PerfCounter* key = &other;
    const uint64_t beforeStamp = loop.ChildInfo(&rendering).mStamp;
    // The key is passed by address because the map's key type is itself a pointer. Index 0 already
    // belongs to rendering, yet the count rises from 1 to 2, so the key and not the index selects
    // the record.
    ASSERT_TRUE(children.SetElement(0, &key, nullptr, nullptr));
    EXPECT_EQ(children.GetNumElements(), 2);
    EXPECT_GE(loop.GetChildren()[&other].mStamp, beforeStamp);
    EXPECT_EQ(children.GetElement(2), nullptr);
    EXPECT_EQ(children.GetElementName(0), "") << "the counter description has no text operation";
    EXPECT_EQ(children.GetElementType(), TypeDescriptionOf<PerfCounter::ChildCallInfo>());
    EXPECT_EQ(children.GetKeyType(), TypeDescriptionOf<PerfCounter*>());
    EXPECT_EQ(TypeDescriptionOf<PerfCounter::ChildMap>()->GetTypeName(),
              "Map<PerfCounter*,PerfCounter::ChildCallInfo,less<PerfCounter*>>");

    // A report walks the tree without touching it.
    loop.Report(1.0f);
    EXPECT_EQ(loop.GetChildren().size(), 2u);
}

TEST_F(PerfCounterTest, DescriptionsMakeAndDestroyAsTheEngineDoes) {
    MetaClassDescription* counterType = TypeDescriptionOf<PerfCounter>();
    EXPECT_EQ(counterType->New(), nullptr) << "counters are made by code only";
    // New answers null for counters, so the object is built by hand in engine heap memory. The
    // count is read before the placement new; its return to that value shows that Delete ran the
    // destructor, which unlists the counter.
    auto* counter = static_cast<PerfCounter*>(EngineHeap::Alloc(sizeof(PerfCounter), alignof(PerfCounter)));
    ASSERT_NE(counter, nullptr);
    const int32_t before = PerfCounter::GetCount();
    new (counter) PerfCounter("made");
    counterType->Delete(counter);
    EXPECT_EQ(PerfCounter::GetCount(), before);

    MetaClassDescription* infoType = TypeDescriptionOf<PerfCounter::ChildCallInfo>();
    auto* info = static_cast<PerfCounter::ChildCallInfo*>(infoType->New());
    ASSERT_NE(info, nullptr);
    EXPECT_NE(info->mStamp, 0u);
    infoType->Delete(info);
}

} // namespace
