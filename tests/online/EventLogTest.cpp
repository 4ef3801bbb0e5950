#include "GameEngine/online/EventLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace eventlogtest {

// Keeps what it is told: the frames' numbers and value counts, and the keys of the values told at once.
class RecordingSink final : public EventLog {
public:
    int32_t OnValue(const EventLoggerEvent&, const EventValue& value) override {
        mValues.push_back(value);
        return 3;
    }
    int32_t OnFrame(const EventLoggerEvent& frame) override {
        mFrames.push_back(frame);
        return 2;
    }
    std::vector<EventLoggerEvent> mFrames;
    std::vector<EventValue> mValues;
};

class EventLogTest : public ::testing::Test {
protected:
    void SetUp() override { EventLog::CreateRegistry(); }
    void TearDown() override { EventLog::DestroyRegistry(); }
};

TEST_F(EventLogTest, OnlyFramesAboveBookkeepingReachEachSinkOnce) {
    RecordingSink first, second;
    EventLog::BeginFrame(__FILE__, __LINE__);
    EventLog::AddEventValue64(Symbol("Frame"), 7, 0, eEventValue_Set);
    EXPECT_EQ(EventLog::EndFrame(), 1);
    EXPECT_TRUE(first.mFrames.empty()) << "a frame of bookkeeping goes nowhere";

    EventLog::BeginFrame(__FILE__, __LINE__);
    EventLog::AddEventValue(Symbol("Http URL"), Symbol("https://api.invalid/"), 10, eEventValue_Add);
    EXPECT_EQ(EventLog::EndFrame(), 2);
    ASSERT_EQ(first.mFrames.size(), 1u);
    ASSERT_EQ(second.mFrames.size(), 1u);
    EXPECT_NE(first.mFrames[0].FindEntry(Symbol("EventFrame")), nullptr);
    EXPECT_EQ(first.mFrames[0].mEventID, 1u) << "the dropped frame took no number";
    EXPECT_TRUE(first.mValues.empty());

    EventLog::BeginFrame(__FILE__, __LINE__);
    EXPECT_EQ(EventLog::AddEventValue64(Symbol("Alarm"), 1, 20, eEventValue_Add), 3);
    EXPECT_EQ(first.mValues.size(), 1u) << "told at once, before the frame closes";
    EventLog::EndFrame();
}

TEST_F(EventLogTest, ModesMergeValuesUnderOneKey) {
    RecordingSink sink;
    EventLog::BeginFrame(__FILE__, __LINE__);
    EventLog::AddEventValue(Symbol("Agent"), Symbol("Guard"), 0, eEventValue_Add);
    EventLog::AddEventValue(Symbol("Agent"), Symbol("Guard"), 10, eEventValue_Add);
    EventLog::AddEventValue64(Symbol("Count"), 1, 10, eEventValue_Add);
    EventLog::AddEventValue64(Symbol("Count"), 1, 10, eEventValue_Add);
    EventLog::AddEventValue64(Symbol("Time"), 2, 10, eEventValue_Accumulate);
    EventLog::AddEventValue64(Symbol("Time"), 3, 10, eEventValue_Accumulate);
    EventLog::AddEventNumberValue(Symbol("Peak"), 2.5, 10, eEventValue_Maximum);
    EventLog::AddEventNumberValue(Symbol("Peak"), 1.5, 10, eEventValue_Maximum);
    EventLog::AddEventValue64(Symbol("Last"), 4, 10, eEventValue_Set);
    EventLog::AddEventValue64(Symbol("Last"), 5, 10, eEventValue_Set);
    EventLog::EndFrame();
    ASSERT_EQ(sink.mFrames.size(), 1u);
    const EventLoggerEvent& frame = sink.mFrames[0];
    ASSERT_EQ(frame.FindEntry(Symbol("Agent"))->size(), 1u);
    EXPECT_EQ(frame.FindEntry(Symbol("Agent"))->front().mSeverity, 10) << "the higher severity stays";
    EXPECT_EQ(frame.FindEntry(Symbol("Count"))->size(), 2u);
    EXPECT_EQ(frame.FindEntry(Symbol("Time"))->front().mInt64, 5);
    EXPECT_EQ(frame.FindEntry(Symbol("Peak"))->front().mDouble, 2.5);
    EXPECT_EQ(frame.FindEntry(Symbol("Last"))->front().mInt64, 5);
    EXPECT_EQ(frame.mMaxSeverity, 10);
}

TEST_F(EventLogTest, ANestedFrameDeliveredFirstGivesItsParentTheLowerNumber) {
    RecordingSink sink;
    EventLog::BeginFrame(__FILE__, __LINE__);
    EventLog::AddEventValue64(Symbol("Outer"), 1, 10, eEventValue_Add);
    EventLog::BeginFrame(__FILE__, __LINE__);
    EventLog::AddEventValue64(Symbol("Inner"), 1, 10, eEventValue_Add);
    EventLog::EndFrame();
    EventLog::EndFrame();
    ASSERT_EQ(sink.mFrames.size(), 2u);
    EXPECT_NE(sink.mFrames[0].FindEntry(Symbol("Inner")), nullptr);
    EXPECT_LT(sink.mFrames[1].mEventID, sink.mFrames[0].mEventID);
}

TEST_F(EventLogTest, NothingIsKeptWithoutARegistryOrAfterASinkLeaves) {
    EventLog::DestroyRegistry();
    RecordingSink unregistered;
    EventLog::BeginFrame(__FILE__, __LINE__);
    EXPECT_EQ(EventLog::CurrentFrame(), nullptr);
    EventLog::AddEventValue64(Symbol("Lost"), 1, 20, eEventValue_Add);
    EXPECT_EQ(EventLog::EndFrame(), 1);
    EventLog::CreateRegistry();
    {
        RecordingSink leaving;
    }
    RecordingSink staying;
    EventLog::BeginFrame(__FILE__, __LINE__);
    EventLog::AddEventValue64(Symbol("Kept"), 1, 10, eEventValue_Add);
    EventLog::EndFrame();
    EXPECT_TRUE(unregistered.mFrames.empty());
    EXPECT_EQ(staying.mFrames.size(), 1u);
}

} // namespace eventlogtest
