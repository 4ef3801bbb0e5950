/*
 * Tests the event log from recording a value to telling the sinks. A thread records into the frame
 * it opened last; on closing, a frame holding more than bookkeeping of severity 0 gets a number
 * and goes to the registered sinks, while a value of severity 20 is told to them at once. A sink
 * registers by being constructed, so the registry has to exist first. Further tests cover merging,
 * nesting, muting, suspension, frames from many threads, the binary form of a frame, and events
 * raised while types are described.
 */
#include "GameEngine/online/EventLog.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "support/MetaRegistration.h"
#include "support/StreamBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace eventlogtest {

// Keeps copies of what it is told: the frames, and the values told at once.
class RecordingSink final : public EventLog {
public:
    // The answers 3 here and 2 in OnFrame come back out of the recording call and EndFrame, so a
    // test can tell delivery from the 1 those give when nothing was told.
    int32_t OnValue(const EventLoggerEvent&, const EventValue& value) override {
        mValues.push_back(value);
        return 3;
    }
    int32_t OnFrame(const EventLoggerEvent& frame) override {
        // The tests look at frames after they have closed, so a copy is needed. Each sits in its
        // own allocation, and references from Frame stay good while the vector grows.
        mFrames.push_back(std::make_unique<KeptEventFrame>(frame));
        return 2;
    }
    const EventLoggerEvent& Frame(size_t i) const { return mFrames.at(i)->Get(); }
    std::vector<std::unique_ptr<KeptEventFrame>> mFrames;
    std::vector<EventValue> mValues;
};

class EventLogTest : public ::testing::Test {
protected:
    void SetUp() override { EventLog::CreateRegistry(); }
    void TearDown() override {
        // The frame number is shared by the whole process and outlives the registry, so it is put
        // back to 0 for the next test.
        EventLog::SetFrameNumber(0);
        EventLog::DestroyRegistry();
    }
};

// Severity decides the way a value takes: 0 is bookkeeping and the frame is dropped, 10 sends the
// frame when it closes, 20 also sends the value straight away.
TEST_F(EventLogTest, OnlyFramesAboveBookkeepingReachEachSinkOnce) {
    RecordingSink first, second;
    // EndFrame stores this number in the frame under the key EventFrame.
    EventLog::SetFrameNumber(42);
    EventLog::BeginFrame(__FILE__, __LINE__);
    EventLog::AddEventValue64(Symbol("Frame"), 7, 0, eEventValue_Set);
    EXPECT_EQ(EventLog::EndFrame(), 1);
    EXPECT_TRUE(first.mFrames.empty()) << "a frame of bookkeeping goes nowhere";

    EventLog::BeginFrame(__FILE__, __LINE__);
    EventLog::AddEventValue(Symbol("Http URL"), Symbol("https://api.invalid/"), 10, eEventValue_Add);
    EXPECT_EQ(EventLog::EndFrame(), 2);
    ASSERT_EQ(first.mFrames.size(), 1u);
    ASSERT_EQ(second.mFrames.size(), 1u);
    const EventEntry* number = first.Frame(0).FindEntry(Symbol("EventFrame"));
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->First().mInt64, 42) << "the engine frame the frame closed in";
    EXPECT_EQ(first.Frame(0).mEventID, 1u) << "the dropped frame took no number";
    EXPECT_TRUE(first.mValues.empty());

    EventLog::BeginFrame(__FILE__, __LINE__);
    // The 3 is what the sinks' OnValue answered, which shows the value was told during this very
    // call.
    EXPECT_EQ(EventLog::AddEventValue64(Symbol("Alarm"), 1, 20, eEventValue_Add), 3);
    EXPECT_EQ(first.mValues.size(), 1u) << "told at once, before the frame closes";
    EXPECT_EQ(EventLog::EndFrame(), 2);
    EXPECT_EQ(first.mFrames.size(), 2u) << "and the frame still closes";
}

// Add merges equal symbols but appends equal numbers, so Agent ends with one value and Count with
// two. Accumulate gives 2 + 3 = 5, Maximum keeps 2.5 over 1.5, and Set keeps the later 5.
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
    // Another kind under a key leaves the payload alone and only raises the severity.
    EventLog::AddEventValue64(Symbol("Mixed"), 9, 5, eEventValue_Accumulate);
    // The number 1.0 cannot be added to the integer 9, so 9 stays and just the severity goes from
    // 5 to 12, which becomes the highest of the frame.
    EventLog::AddEventNumberValue(Symbol("Mixed"), 1.0, 12, eEventValue_Accumulate);
    EventLog::EndFrame();
    ASSERT_EQ(sink.mFrames.size(), 1u);
    const EventLoggerEvent& frame = sink.Frame(0);
    ASSERT_EQ(frame.FindEntry(Symbol("Agent"))->mValueCount, 1);
    EXPECT_EQ(frame.FindEntry(Symbol("Agent"))->First().mSeverity, 10) << "the higher severity stays";
    EXPECT_EQ(frame.FindEntry(Symbol("Count"))->mValueCount, 2);
    EXPECT_EQ(frame.FindEntry(Symbol("Time"))->First().mInt64, 5);
    EXPECT_EQ(frame.FindEntry(Symbol("Peak"))->First().mDouble, 2.5);
    EXPECT_EQ(frame.FindEntry(Symbol("Last"))->First().mInt64, 5);
    const EventEntry* mixed = frame.FindEntry(Symbol("Mixed"));
    ASSERT_EQ(mixed->mValueCount, 1);
    EXPECT_EQ(mixed->First().mKind, eEventValueKind_Int64);
    EXPECT_EQ(mixed->First().mInt64, 9);
    EXPECT_EQ(mixed->First().mSeverity, 12);
    EXPECT_EQ(frame.mMaxSeverity, 12);
    // EventFrame is added while the frame closes, which makes it the newest key.
    EXPECT_EQ(frame.FirstEntry()->mKey, Symbol("EventFrame")) << "the newest key first";
}

TEST_F(EventLogTest, AMergedUrgentValueReachesTheSinksAsItStandsInTheFrame) {
    RecordingSink sink;
    EventLog::BeginFrame(__FILE__, __LINE__);
    EventLog::AddEventValue64(Symbol("Retries"), 2, 10, eEventValue_Accumulate);
    // The merge comes before the telling: 2 + 3 gives 5 at severity 20, and that is what the sink
    // hears, not the 3 passed in.
    EventLog::AddEventValue64(Symbol("Retries"), 3, 20, eEventValue_Accumulate);
    EventLog::AddEventValue(Symbol("Alarm"), Symbol("fire"), 10, eEventValue_Add);
    EventLog::AddEventValue(Symbol("Alarm"), Symbol("smoke"), 10, eEventValue_Add);
    // This merges with the first "fire" and not with the last value in the entry, "smoke", so the
    // value told has to be the one that was merged into.
    EventLog::AddEventValue(Symbol("Alarm"), Symbol("fire"), 25, eEventValue_Add);
    EventLog::EndFrame();
    ASSERT_EQ(sink.mValues.size(), 2u);
    EXPECT_EQ(sink.mValues[0].mInt64, 5);
    EXPECT_EQ(sink.mValues[0].mSeverity, 20);
    EXPECT_EQ(sink.mValues[1].mSymbolCrc, Symbol("fire").GetCRC()) << "the merged value, not the last one";
    EXPECT_EQ(sink.mValues[1].mSeverity, 25);
}

// Values recorded through the event log are only noted until the frame is read; read mid-frame, delivered, or
// after an urgent value, the frame holds what adding each value at once to a frame gives.
TEST_F(EventLogTest, ARecordedFrameReadsAsItsValuesAddedInOrder) {
    struct Step {
        // For symbol steps the integer is an index into the symbols table below; for double steps
        // the number field is used instead.
        const char* key;
        EventValueKind kind;
        int64_t integer;
        double number;
        int32_t severity;
        int32_t mode;
    };
    // Keys come back after others have been recorded in between, so merging has to find earlier
    // entries and not just the latest. Modes 9 and -1 lie outside the known range on purpose, and
    // one step alone reaches severity 20.
    const Step steps[] = {
        {"Agent", eEventValueKind_Symbol, 0, 0, 0, eEventValue_Add},
        {"Frame", eEventValueKind_Int64, 7, 0, 0, eEventValue_Set},
        {"Agent", eEventValueKind_Symbol, 1, 0, 3, eEventValue_Add},
        {"Agent", eEventValueKind_Symbol, 0, 0, 5, eEventValue_Add},
        {"Time", eEventValueKind_Double, 0, 0.25, 0, eEventValue_Accumulate},
        {"Time", eEventValueKind_Double, 0, 0.5, 1, eEventValue_Accumulate},
        {"Count", eEventValueKind_Int64, 1, 0, 0, eEventValue_Add},
        {"Count", eEventValueKind_Int64, 1, 0, 0, eEventValue_Add},
        {"Peak", eEventValueKind_Int64, 4, 0, 0, eEventValue_Maximum},
        {"Peak", eEventValueKind_Int64, 9, 0, 0, eEventValue_Maximum},
        {"Peak", eEventValueKind_Int64, 2, 0, 0, eEventValue_Maximum},
        {"Mixed", eEventValueKind_Int64, 3, 0, 0, eEventValue_Accumulate},
        {"Mixed", eEventValueKind_Double, 0, 1.5, 2, eEventValue_Accumulate},
        {"Odd mode", eEventValueKind_Int64, 1, 0, 0, 9},
        {"Odd mode", eEventValueKind_Int64, 2, 0, 0, -1},
        {"Urgent", eEventValueKind_Int64, 1, 0, 20, eEventValue_Accumulate},
        {"Frame", eEventValueKind_Int64, 8, 0, 0, eEventValue_Accumulate},
        {"Urgent", eEventValueKind_Int64, 2, 0, 0, eEventValue_Accumulate},
        {"Clamped", eEventValueKind_Int64, 1, 0, -500, eEventValue_Add},
        {"Last", eEventValueKind_Symbol, 2, 0, 10, eEventValue_Add},
    };
    const Symbol symbols[] = {Symbol("Guard"), Symbol("Lantern"), Symbol("Door")};
    const auto valueOf = [&](const Step& step) {
        if (step.kind == eEventValueKind_Symbol) return EventValue::OfSymbol(symbols[step.integer], step.severity);
        if (step.kind == eEventValueKind_Double) return EventValue::OfDouble(step.number, step.severity);
        return EventValue::OfInt64(step.integer, step.severity);
    };
    // Writes entry count, highest severity and then the entries and values in order, so one string
    // comparison covers order, kinds, payloads and severities. The payload is printed through
    // mInt64 whatever its kind.
    const auto describe = [](const EventLoggerEvent& frame) {
        std::string text = std::to_string(frame.GetEntryCount()) + " " + std::to_string(frame.mMaxSeverity) + ":";
        for (const EventEntry* entry = frame.FirstEntry(); entry != nullptr; entry = entry->mpNext) {
            text += " " + std::to_string(entry->mKey.GetCRC()) + "[" + std::to_string(entry->mValueCount) + "]";
            for (const EventValue& value : entry->Values())
                text += " " + std::to_string(value.mKind) + "/" + std::to_string(value.mInt64) + "/" +
                        std::to_string(value.mSeverity);
        }
        return text;
    };

    // Each round reads the frame after a different step, since a read turns noted values into
    // entries and recording must carry on correctly from there. Round 0 never reads mid-frame;
    // with 20 steps there are 21 rounds.
    for (size_t readAfter = 0; readAfter <= std::size(steps); ++readAfter) {
        RecordingSink sink;
        // The model to compare with: a frame that takes the same values directly, without the
        // event log in between.
        KeptEventFrame expected;
        EventLog::SetFrameNumber(3);
        EventLog::BeginFrame(__FILE__, __LINE__);
        for (size_t i = 0; i < std::size(steps); ++i) {
            const Step& step = steps[i];
            const Symbol key(step.key);
            if (step.kind == eEventValueKind_Symbol)
                EventLog::AddEventValue(key, symbols[step.integer], step.severity, step.mode);
            else if (step.kind == eEventValueKind_Double)
                EventLog::AddEventNumberValue(key, step.number, step.severity, step.mode);
            else
                EventLog::AddEventValue64(key, step.integer, step.severity, step.mode);
            // AddValue takes a real mode, so the fallback of the event log is repeated here:
            // anything below Add or above Maximum counts as Add.
            const int32_t mode = step.mode >= eEventValue_Add && step.mode <= eEventValue_Maximum ? step.mode
                                                                                                : eEventValue_Add;
            ASSERT_TRUE(expected.Get().AddValue(key, valueOf(step), EventValueMode(mode)));
            if (i + 1 == readAfter) {
                // Asking for the current frame is a read, so the noted values must be in their
                // entries when it is described.
                ASSERT_NE(EventLog::CurrentFrame(), nullptr);
                EXPECT_EQ(describe(*EventLog::CurrentFrame()), describe(expected.Get())) << "read after " << readAfter;
                EXPECT_EQ(EventLog::CurrentFrameMaxSeverity(), expected.Get().mMaxSeverity);
            }
        }
        EventLog::EndFrame();
        ASSERT_EQ(sink.mFrames.size(), 1u);
        ASSERT_EQ(sink.mValues.size(), 1u);
        // The second "Urgent" step brings the entry to 3, but its own severity is 0, so the sink
        // is not told again and keeps the 1 it heard.
        EXPECT_EQ(sink.mValues[0].mInt64, 1) << "the urgent value as it stood";
        // Closing adds EventFrame with the number 3 set above, so the model needs the same entry,
        // and needs it last.
        ASSERT_TRUE(expected.Get().AddValue(Symbol("EventFrame"), EventValue::OfInt64(3, 0), eEventValue_Add));
        EXPECT_EQ(describe(sink.Frame(0)), describe(expected.Get())) << "read after " << readAfter;
    }
}

// A frame copied, or written and read back, while values of it are only noted holds them all.
TEST_F(EventLogTest, ACopyOfARecordingFrameHoldsItsNotedValues) {
    EventLog::BeginFrame(__FILE__, __LINE__);
    EventLog::AddEventValue64(Symbol("A"), 1, 0, eEventValue_Add);
    EventLog::AddEventValue64(Symbol("B"), 2, 0, eEventValue_Add);
    // A goes to 1 + 3 = 4, and B stays the newest key because A already had its entry.
    EventLog::AddEventValue64(Symbol("A"), 3, 0, eEventValue_Accumulate);
    const EventLoggerEvent* current = EventLog::CurrentFrame();
    ASSERT_NE(current, nullptr);
    // This is the first read of the frame, so the copying itself has to bring the noted values in.
    KeptEventFrame copy(*current);
    // Recorded between the two copies: the first must not gain it and the second must hold it.
    EventLog::AddEventValue64(Symbol("C"), 4, 0, eEventValue_Add);
    KeptEventFrame later;
    ASSERT_TRUE(later.Get().CopyFrom(*current));
    EventLog::EndFrame();
    // Two and not three, since the copy was taken before closing added EventFrame.
    ASSERT_EQ(copy.Get().GetEntryCount(), 2);
    EXPECT_EQ(copy.Get().FindEntry(Symbol("A"))->First().mInt64, 4);
    EXPECT_EQ(copy.Get().FirstEntry()->mKey, Symbol("B"));
    ASSERT_EQ(later.Get().GetEntryCount(), 3);
    EXPECT_EQ(later.Get().FirstEntry()->mKey, Symbol("C"));
    EXPECT_EQ(later.Get().FindEntry(Symbol("C"))->First().mInt64, 4);
}

// A frame merging many values under a few keys takes memory for its entries, not for each value.
TEST_F(EventLogTest, MergingManyValuesTakesNoMemoryForEach) {
    EventLog::BeginFrame(__FILE__, __LINE__);
    const EventLoggerEvent* frame = EventLog::CurrentFrame();
    ASSERT_NE(frame, nullptr);
    // Measured after CurrentFrame, so what opening the frame took from its heap is not counted.
    const uint32_t before = frame->GetHeap()->BytesLeft();
    // 200000 values go in under two keys. One stored record per value would go far beyond the 4096
    // bytes allowed below.
    for (int32_t i = 0; i < 100000; ++i) {
        EventLog::AddEventValue64(Symbol("Count"), 1, 0, eEventValue_Accumulate);
        EventLog::AddEventValue(Symbol("Agent"), Symbol("Guard"), 0, eEventValue_Add);
    }
    // Checked first because the difference of free bytes below means something only while both
    // figures are of the same page.
    EXPECT_EQ(frame->GetHeap()->PageCount(), 1u);
    EXPECT_LT(before - frame->GetHeap()->BytesLeft(), 4096u);
    EXPECT_EQ(frame->FindEntry(Symbol("Count"))->First().mInt64, 100000);
    EXPECT_EQ(frame->FindEntry(Symbol("Agent"))->mValueCount, 1);
    EventLog::EndFrame();
}

TEST_F(EventLogTest, HelpersRecordUnderTheirKeys) {
    RecordingSink sink;
    EventLog::BeginFrame(__FILE__, __LINE__);
    EventLog::AddEventTextValue(Symbol("Loading"), "Scene One", 10, eEventValue_Add);
    EventLog::AddEventSymbolValue(Symbol("Saving"), String("Slot 2"), 10, eEventValue_Add);
    // The agent, resource and controller helpers take no key; they record under "Agent",
    // "Resource" and "Controller".
    EventLog::AddAgentValue(Symbol("Guard"), 0);
    EventLog::AddResourceValue(Symbol("lantern.prop"), 10);
    EventLog::AddControllerValue(Symbol("walk"), 0);
    EventLog::AddControllerValue(Symbol("talk"), 0);
    EventLog::EndFrame();
    ASSERT_EQ(sink.mFrames.size(), 1u);
    const struct {
        const char* key;
        std::vector<const char*> values;
    } cases[] = {
        {"Loading", {"Scene One"}}, {"Saving", {"Slot 2"}},      {"Agent", {"Guard"}},
        {"Resource", {"lantern.prop"}}, {"Controller", {"walk", "talk"}},
    };
    for (const auto& c : cases) {
        const EventEntry* entry = sink.Frame(0).FindEntry(Symbol(c.key));
        ASSERT_NE(entry, nullptr) << c.key;
        const std::vector<EventValue> values = entry->Values();
        ASSERT_EQ(values.size(), c.values.size()) << c.key;
        // Within an entry the values stand in the order they were recorded, "walk" before "talk",
        // whereas the keys of a frame run newest first.
        for (size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(values[i].mKind, eEventValueKind_Symbol) << c.key;
            EXPECT_EQ(values[i].mSymbolCrc, Symbol(c.values[i]).GetCRC()) << c.key;
        }
    }
}

TEST_F(EventLogTest, ANestedFrameDeliveredFirstGivesItsParentTheLowerNumber) {
    RecordingSink sink;
    EventLog::BeginFrame(__FILE__, __LINE__);
    EventLog::AddEventValue64(Symbol("Outer"), 1, 10, eEventValue_Add);
    EventLog::BeginFrame(__FILE__, __LINE__);
    // The count keeps the parent alive while the child may still point to it; closing the child
    // gives it back, hence the 0 after its EndFrame.
    EXPECT_EQ(EventLog::CurrentFrame()->mpParent->mRefCount.load(), 1) << "the child holds its parent";
    EventLog::AddEventValue64(Symbol("Inner"), 1, 10, eEventValue_Add);
    EventLog::EndFrame();
    EXPECT_EQ(EventLog::CurrentFrame()->mRefCount.load(), 0);
    EventLog::EndFrame();
    ASSERT_EQ(sink.mFrames.size(), 2u);
    EXPECT_NE(sink.Frame(0).FindEntry(Symbol("Inner")), nullptr);
    EXPECT_EQ(sink.Frame(0).FindEntry(Symbol("Outer")), nullptr);
    // The parent closes later, yet its number is lower, so it must have been given one by the time
    // its child was delivered. A reader of the child can then refer to a parent that is still
    // open.
    EXPECT_LT(sink.Frame(1).mEventID, sink.Frame(0).mEventID);
}

TEST_F(EventLogTest, ACapturedFrameRecordsNothingButFramesOpenedInsideDo) {
    RecordingSink sink;
    EventLog::BeginFrame(__FILE__, __LINE__);
    EventLog::AddEventValue64(Symbol("Before"), 1, 10, eEventValue_Add);
    {
        CaptureCurrentEventFrame capture;
        // The 1 means nothing was told: the mute stops an urgent value from reaching the sinks as
        // well as the frame.
        EXPECT_EQ(EventLog::AddEventValue64(Symbol("Muted"), 1, 20, eEventValue_Add), 1);
        // The mute belongs to the captured frame and not to the thread, so a frame opened on top
        // of it records and is delivered as usual.
        EventLog::BeginFrame(__FILE__, __LINE__);
        EventLog::AddEventValue64(Symbol("Nested"), 1, 10, eEventValue_Add);
        EventLog::EndFrame();
        // A second capture of the same frame. Mutes are counted, so both have to end before the
        // frame records again, and the count must be back at 0.
        CaptureCurrentEventFrame twice;
    }
    EventLog::AddEventValue64(Symbol("After"), 1, 10, eEventValue_Add);
    // Still 10: the muted value of severity 20 did not raise the frame's severity.
    EXPECT_EQ(EventLog::CurrentFrameMaxSeverity(), 10);
    EventLog::EndFrame();
    EXPECT_EQ(EventLog::CurrentFrameMaxSeverity(), -10) << "no frame open";
    EXPECT_TRUE(sink.mValues.empty());
    ASSERT_EQ(sink.mFrames.size(), 2u);
    EXPECT_NE(sink.Frame(0).FindEntry(Symbol("Nested")), nullptr);
    const EventLoggerEvent& outer = sink.Frame(1);
    EXPECT_EQ(outer.FindEntry(Symbol("Muted")), nullptr);
    EXPECT_NE(outer.FindEntry(Symbol("Before")), nullptr);
    EXPECT_NE(outer.FindEntry(Symbol("After")), nullptr) << "the mute ends with the capture";
    EXPECT_EQ(outer.mMuteCount, 0);
    {
        // With no frame open there is nothing to mute, and neither making nor ending the capture
        // may fail.
        CaptureCurrentEventFrame nothingOpen;
    }
}

TEST_F(EventLogTest, ASuspendedThreadIsIgnored) {
    RecordingSink sink;
    {
        EventLogSuspendScope suspended;
        EXPECT_TRUE(EventLog::IsThreadSuspended());
        // Under suspension BeginFrame opens nothing, so the matching EndFrame below finds no frame
        // and must leave the thread's state as it is.
        EventLog::BeginFrame(__FILE__, __LINE__);
        EXPECT_FALSE(EventLog::HasCurrentFrame());
        EventLog::AddEventValue64(Symbol("Lost"), 1, 20, eEventValue_Add);
        EventLog::EndFrame();
    }
    EXPECT_FALSE(EventLog::IsThreadSuspended());
    EXPECT_TRUE(sink.mFrames.empty());
    EXPECT_TRUE(sink.mValues.empty());
}

// The recording calls note straight into the thread's run only while the frame on top takes values; a
// suspension, a capture, a frame opened or closed around them, a full frame and a registry gone each turn them
// to the long road at once, and back.
TEST_F(EventLogTest, TheRecordingCallsFollowTheThreadsStateAsItChanges) {
    RecordingSink sink;
    EventLog::BeginFrame(__FILE__, __LINE__);
    EventLog::AddEventValue64(Symbol("A"), 1, 0, eEventValue_Add);
    {
        EventLogSuspendScope suspended;
        EventLog::AddEventValue64(Symbol("Suspended"), 1, 0, eEventValue_Add);
    }
    // Mode 77 is unknown and counts as Add; severity -300 is out of range and ends as -128. Both
    // are put right on the short road too, straight after a suspension has ended.
    EventLog::AddEventValue64(Symbol("B"), 2, -300, 77);
    {
        CaptureCurrentEventFrame capture;
        EventLog::AddEventValue64(Symbol("Captured"), 1, 0, eEventValue_Add);
        // Opening and closing a frame inside the capture changes the top frame twice, and the
        // captured one must still be muted when it is on top again.
        EventLog::BeginFrame(__FILE__, __LINE__);
        EventLog::AddEventValue64(Symbol("Inner"), 1, 10, eEventValue_Add);
        EventLog::EndFrame();
        EventLog::AddEventValue64(Symbol("Captured"), 2, 0, eEventValue_Add);
    }
    // More values than a run holds, under one key: the frame fills and merges the rest at once.
    for (int32_t i = 0; i < 200; ++i) EventLog::AddEventValue64(Symbol("Many"), 1, 0, eEventValue_Accumulate);
    EventLog::AddEventNumberValue(Symbol("C"), 0.5, 10, eEventValue_Set);
    // The open frame outlives the registry with the values it already has, while a value recorded
    // during the gap is lost.
    EventLog::DestroyRegistry();
    EventLog::AddEventValue64(Symbol("NoRegistry"), 1, 10, eEventValue_Add);
    EventLog::CreateRegistry();
    // The sinks went with the registry.
    RecordingSink after;
    EventLog::AddEventValue64(Symbol("D"), 4, 3, eEventValue_Add);
    // The answer 2 comes from the new sink, and the frame it gets spans both registries.
    EXPECT_EQ(EventLog::EndFrame(), 2);

    // The one frame here is "Inner", delivered before the registry went; the outer frame closed
    // too late for this sink.
    ASSERT_EQ(sink.mFrames.size(), 1u);
    EXPECT_NE(sink.Frame(0).FindEntry(Symbol("Inner")), nullptr);
    ASSERT_EQ(after.mFrames.size(), 1u);
    const EventLoggerEvent& frame = after.Frame(0);
    EXPECT_EQ(frame.FindEntry(Symbol("Suspended")), nullptr);
    EXPECT_EQ(frame.FindEntry(Symbol("Captured")), nullptr);
    EXPECT_EQ(frame.FindEntry(Symbol("NoRegistry")), nullptr);
    const EventEntry* b = frame.FindEntry(Symbol("B"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->First().mSeverity, -128) << "a severity below a byte's range is clamped";
    const EventEntry* many = frame.FindEntry(Symbol("Many"));
    ASSERT_NE(many, nullptr);
    EXPECT_EQ(many->mValueCount, 1);
    EXPECT_EQ(many->First().mInt64, 200);
    ASSERT_NE(frame.FindEntry(Symbol("C")), nullptr);
    EXPECT_EQ(frame.FindEntry(Symbol("C"))->First().mDouble, 0.5);
    ASSERT_NE(frame.FindEntry(Symbol("D")), nullptr);
    // Set by "C", with "D" at 3 below it; neither the muted values nor the -128 of "B" has any
    // effect on it.
    EXPECT_EQ(frame.mMaxSeverity, 10);
    // An unknown mode adds: the second value is appended, not merged.
    EventLog::BeginFrame(__FILE__, __LINE__);
    EventLog::AddEventValue64(Symbol("E"), 1, 0, 77);
    EventLog::AddEventValue64(Symbol("E"), 2, 0, 77);
    const EventEntry* e = EventLog::CurrentFrame()->FindEntry(Symbol("E"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->mValueCount, 2);
    EventLog::EndFrame();
}

TEST_F(EventLogTest, NothingIsKeptWithoutARegistryOrAfterASinkLeaves) {
    EventLog::DestroyRegistry();
    // Constructed while there is no registry, so it is not registered, and creating a registry
    // later does not pick it up.
    RecordingSink unregistered;
    EventLog::BeginFrame(__FILE__, __LINE__);
    EXPECT_EQ(EventLog::CurrentFrame(), nullptr);
    EventLog::AddEventValue64(Symbol("Lost"), 1, 20, eEventValue_Add);
    EXPECT_EQ(EventLog::EndFrame(), 1);
    EventLog::CreateRegistry();
    {
        // Destroying a sink must take it out of the registry, or the next EndFrame would call an
        // object that is gone.
        RecordingSink leaving;
    }
    RecordingSink staying;
    EventLog::BeginFrame(__FILE__, __LINE__);
    EventLog::AddEventValue64(Symbol("Kept"), 1, 10, eEventValue_Add);
    EventLog::EndFrame();
    EXPECT_TRUE(unregistered.mFrames.empty());
    EXPECT_EQ(staying.mFrames.size(), 1u);
}

// Conversion to a whole number cuts towards zero, so 2.9 gives 2 and -2.9 gives -2, and 1e300
// stops at INT64_MAX instead of overflowing. A symbol has no numeric value and reads as 0; one
// made from a bare hash prints that hash.
TEST(EventValue, ConvertsAndComparesByKind) {
    const struct Case {
        EventValue value;
        double asFloat;
        int64_t asInt;
        const char* asString;
    } cases[] = {
        {EventValue::OfInt64(-12, 10), -12.0, -12, "-12"},
        {EventValue::OfDouble(2.9, 10), 2.9, 2, "2.9"},
        {EventValue::OfDouble(-2.9, 10), -2.9, -2, "-2.9"},
        {EventValue::OfDouble(1e300, 10), 1e300, INT64_MAX, "1e+300"},
        {EventValue::OfSymbol(Symbol(uint64_t(1234)), 10), 0.0, 0, "1234"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.AsFloat(), c.asFloat) << c.asString;
        EXPECT_EQ(c.value.AsInt64(), c.asInt) << c.asString;
        EXPECT_STREQ(c.value.AsString().c_str(), c.asString);
    }
    // A number becomes the symbol of its text, while a symbol comes back unchanged.
    EXPECT_EQ(EventValue::OfInt64(5, 10).AsSymbol(), Symbol("5"));
    EXPECT_EQ(EventValue::OfSymbol(Symbol("Lit"), 10).AsSymbol(), Symbol("Lit"));
    // Equality looks at kind and payload: 0.0 equals -0.0, the integer 1 differs from the double
    // 1.0, and severities do not count. Merging equal values under Add can therefore raise a
    // severity.
    EXPECT_TRUE(EventValue::OfDouble(0.0, 10).Equals(EventValue::OfDouble(-0.0, 0)));
    EXPECT_FALSE(EventValue::OfInt64(1, 10).Equals(EventValue::OfDouble(1.0, 10)));
    EXPECT_TRUE(EventValue::OfInt64(7, 10).Equals(EventValue::OfInt64(7, 20)));
}

// Sets up the type descriptions that streaming needs. It makes no event log registry, so a test
// that wants sinks creates one itself.
class EventLoggerEventStream : public ::testing::Test {
protected:
    void SetUp() override { testsupport::InstallMetaCore(); }
    void TearDown() override { testsupport::UninstallMetaCore(); }
};

// The frames of EveryFrameOfSeveralThreadsArrivesOnceAndWhole: a frame holds Thread, Sequence, Depth and
// Agent, then WorkOf() values under Work; a frame of bookkeeping only goes nowhere.
int64_t WorkOf(int64_t sequence, int64_t depth) { return 1 + (sequence * 7 + depth) % 24; }
// One combination in three stays at severity 0 and must not arrive: (0, 0) and (8, 1) are dropped,
// (1, 0) is delivered. WorkOf runs from 1 to 24 values, for example 22 for (3, 0).
bool IsDelivered(int64_t sequence, int64_t depth) { return (sequence + depth) % 3 != 0; }

// Checks each frame it is told of against what its thread recorded, keeping no lock of its own.
class CheckingSink final : public EventLog {
public:
    // Starts at -1 because the lowest order a frame can have is 0.
    explicit CheckingSink(int threads) : mLastOrder(size_t(threads), -1) {}
    int32_t OnFrame(const EventLoggerEvent& frame) override {
        // A second thread entering before the first has left finds the flag set. The counters and
        // sets are plain members, so they too rely on calls coming one at a time.
        if (mInside.exchange(true)) ++mOverlaps;
        const int64_t thread = Single(frame, "Thread"), sequence = Single(frame, "Sequence"),
                      depth = Single(frame, "Depth");
        if (!IsWhole(frame, sequence, depth)) ++mBroken;
        // A child's parent must already carry a number when the child arrives, and a lower one,
        // even though the parent is still open.
        if (frame.mpParent != nullptr && !(frame.mpParent->mEventID != 0 && frame.mpParent->mEventID < frame.mEventID))
            ++mMisnumbered;
        // Insertion fails when the same thread, sequence and depth were seen before, which means a
        // frame was delivered twice.
        if (!mSeen.insert({thread, sequence, depth}).second) ++mTwice;
        mIds.insert(frame.mEventID);
        // A thread closes a child before its parent, and its frames in sequence.
        const int64_t order = sequence * 2 + (1 - depth);
        if (thread >= 0 && size_t(thread) < mLastOrder.size()) {
            if (order <= mLastOrder[size_t(thread)]) ++mOutOfOrder;
            mLastOrder[size_t(thread)] = order;
        }
        mInside.store(false);
        return 1;
    }
    int mOverlaps = 0, mBroken = 0, mMisnumbered = 0, mTwice = 0, mOutOfOrder = 0;
    std::set<std::tuple<int64_t, int64_t, int64_t>> mSeen;
    std::set<uint32_t> mIds;

private:
    // Answers -1 when the key is missing or holds more than one value. No real field is negative,
    // so a damaged frame shows up in IsWhole.
    static int64_t Single(const EventLoggerEvent& frame, const char* key) {
        const EventEntry* entry = frame.FindEntry(Symbol(key));
        return entry != nullptr && entry->mValueCount == 1 ? entry->First().mInt64 : -1;
    }
    static bool IsWhole(const EventLoggerEvent& frame, int64_t sequence, int64_t depth) {
        // The six entries are the five that were recorded and EventFrame, which closing adds. The
        // severity of 10 comes from the first Work value alone.
        if (sequence < 0 || depth < 0 || frame.GetEntryCount() != 6 || frame.mMaxSeverity != 10) return false;
        if (Single(frame, "Thread") < 0 || Single(frame, "EventFrame") != 77) return false;
        const EventEntry* agent = frame.FindEntry(Symbol("Agent"));
        // The agent is recorded at the start and again at the end of a frame, and the two must
        // have merged into one value.
        if (agent == nullptr || agent->mValueCount != 1 || agent->First().mSymbolCrc != Symbol("Guard").GetCRC())
            return false;
        const EventEntry* work = frame.FindEntry(Symbol("Work"));
        if (work == nullptr || work->mValueCount != WorkOf(sequence, depth)) return false;
        int64_t expected = 0;
        // Work was recorded as 0, 1, 2 and so on, so a lost, doubled or swapped value breaks the
        // run.
        for (const EventEntryValue* v = work->mpFirstValue; v != nullptr; v = v->mpNext)
            if (v->mValue.mKind != eEventValueKind_Int64 || v->mValue.mInt64 != expected++) return false;
        return true;
    }
    std::atomic<bool> mInside{false};
    std::vector<int64_t> mLastOrder;
};

// Frames of several threads, nested and past the values a frame only notes, each reach the sink once, whole,
// numbered after their parents, one at a time, and in the order each thread closed them.
TEST_F(EventLogTest, EveryFrameOfSeveralThreadsArrivesOnceAndWhole) {
    constexpr int kThreads = 6, kFrames = 400;
    CheckingSink sink(kThreads);
    EventLog::SetFrameNumber(77);
    const auto record = [](int64_t thread, int64_t sequence, int64_t depth) {
        EventLog::AddEventValue64(Symbol("Thread"), thread, 0, eEventValue_Set);
        EventLog::AddEventValue64(Symbol("Sequence"), sequence, 0, eEventValue_Set);
        EventLog::AddEventValue64(Symbol("Depth"), depth, 0, eEventValue_Set);
        EventLog::AddAgentValue(Symbol("Guard"), 0);
        // One value decides whether the whole frame is delivered; the rest have severity 0. A
        // frame that lost its first Work value would vanish and be missed in the count.
        const int32_t severity = IsDelivered(sequence, depth) ? 10 : 0;
        for (int64_t v = 0; v < WorkOf(sequence, depth); ++v)
            EventLog::AddEventValue64(Symbol("Work"), v, v == 0 ? severity : 0, eEventValue_Add);
        // Recorded after up to 24 Work values, so this merge has to find an entry made much
        // earlier, even if the noted values were brought in meanwhile.
        EventLog::AddAgentValue(Symbol("Guard"), 0);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&record, t] {
            for (int i = 0; i < kFrames; ++i) {
                EventLog::BeginFrame(__FILE__, __LINE__);
                record(t, i, 0);
                // Every fourth frame has a child that opens after the parent's values are in and
                // closes before the parent does.
                if (i % 4 == 0) {
                    EventLog::BeginFrame(__FILE__, __LINE__);
                    record(t, i, 1);
                    EventLog::EndFrame();
                }
                EventLog::EndFrame();
            }
        });
    for (std::thread& thread : threads) thread.join();
    size_t frames = 0;
    // The same rule as in the threads: of 400 outer frames 266 are delivered, and of 100 children
    // 67, so 333 per thread and 1998 in all.
    for (int i = 0; i < kFrames; ++i) frames += size_t(IsDelivered(i, 0)) + size_t(i % 4 == 0 && IsDelivered(i, 1));
    EXPECT_EQ(sink.mSeen.size(), frames * kThreads);
    EXPECT_EQ(sink.mTwice, 0);
    EXPECT_EQ(sink.mBroken, 0);
    EXPECT_EQ(sink.mOverlaps, 0) << "the sink is told of one frame at a time";
    EXPECT_EQ(sink.mMisnumbered, 0) << "a parent is numbered before its child";
    EXPECT_EQ(sink.mOutOfOrder, 0);
    // Uniqueness is all that can be asked. With i = 0 the child is delivered and its parent
    // dropped, so the number the parent was given never arrives and leaves a gap.
    EXPECT_EQ(sink.mIds.size(), frames * kThreads) << "no number given twice";
}

} // namespace eventlogtest

// Two types first described by the test below, the one a member of the other.
struct EventLogTestLateInner {
    // No other code may describe these two types earlier, or the test would find them known
    // already and hear nothing.
    int32_t mValue = 0;
};
struct EventLogTestLateOuter {
    EventLogTestLateInner mInner;
};
// The specialisations stand between the two halves of eventlogtest because a template may be
// specialised only in a namespace that encloses it.
template <>
struct MetaTypeName<EventLogTestLateInner> {
    // The test looks the type up by this text, so the two have to stay alike.
    static constexpr auto kName = MetaName("EventLogTestLateInner");
};
template <>
struct MetaTypeName<EventLogTestLateOuter> {
    static constexpr auto kName = MetaName("EventLogTestLateOuter");
};
template <>
struct MetaTypeSetUp<EventLogTestLateInner> {
    static void Describe(MetaTypeBuilder<EventLogTestLateInner>& b) { b.Member("mValue", &EventLogTestLateInner::mValue); }
};
template <>
struct MetaTypeSetUp<EventLogTestLateOuter> {
    // Describing this member needs the description of its type, so building the outer type sets
    // off a build of the inner one.
    static void Describe(MetaTypeBuilder<EventLogTestLateOuter>& b) { b.Member("mInner", &EventLogTestLateOuter::mInner); }
};

namespace eventlogtest {

// Notes each type initialisation it hears of, and whether the type's description was published by then.
class InitializationSink final : public EventLog {
public:
    int32_t OnFrame(const EventLoggerEvent& frame) override {
        // Frames without this key are passed over, so other events in the log do not disturb the
        // comparison.
        if (const EventEntry* entry = frame.FindEntry(Symbol("Meta Class Initialized"))) {
            const uint64_t hash = entry->First().mSymbolCrc;
            // The lookup is made from inside the delivery, as a real sink might do. An event sent
            // out while the build still ran would note false here, or wait on a lock its own
            // thread holds.
            const MetaClassDescription* found = MetaClassDescription::FindByHash(hash);
            mHeard.push_back({hash, found != nullptr && found->IsInitialized()});
        }
        return 1;
    }
    std::vector<std::pair<uint64_t, bool>> mHeard;
};

// A build of descriptions holds a lock of its own, and a sink takes its own locks, under which it may describe a
// type (the event store writing a page): the events of a build, its member types' too, go out once it is done.
TEST_F(EventLoggerEventStream, ATypeDescribedOnFirstUseIsHeardOfOnceItsBuildIsDone) {
    EventLog::CreateRegistry();
    {
        InitializationSink sink;
        const Symbol outer("EventLogTestLateOuter"), inner("EventLogTestLateInner");
        // Makes sure the first use really happens on the next line.
        ASSERT_EQ(MetaClassDescription::FindBySymbol(outer), nullptr);
        ASSERT_NE(TypeDescriptionOf<EventLogTestLateOuter>(), nullptr);
        // The outer type comes first although its member's description is needed to complete it,
        // and both were ready when heard of.
        const std::vector<std::pair<uint64_t, bool>> expected = {{outer.mCrc64, true}, {inner.mCrc64, true}};
        EXPECT_EQ(sink.mHeard, expected);
    }
    EventLog::DestroyRegistry();
}

// A frame with every kind of value, written through the binary stream.
testsupport::Bytes StoredFrame(KeptEventFrame& kept) {
    EventLoggerEvent& frame = kept.Get();
    frame.mEventID = 77;
    frame.AddValue(Symbol("Http URL"), EventValue::OfSymbol(Symbol("https://api.invalid/"), 10), eEventValue_Add);
    frame.AddValue(Symbol("Count"), EventValue::OfInt64(-3, 0), eEventValue_Add);
    // A second value under Count, so the frame has three entries but four values. With -3 it
    // covers a negative number and the largest one, and it sets the highest severity, 20.
    frame.AddValue(Symbol("Count"), EventValue::OfInt64(INT64_MAX, 20), eEventValue_Add);
    frame.AddValue(Symbol("Elapsed"), EventValue::OfDouble(0.125, 15), eEventValue_Add);
    MetaStream stream;
    EXPECT_TRUE(stream.OpenForWrite(ResourceAddress(Symbol("frame.bin"), eResourceScheme_Memory), nullptr));
    EXPECT_TRUE(frame.Stream(stream));
    Ptr<DataStream> out;
    // Closing hands the finished bytes over as a stream, and they can be read after the MetaStream
    // is gone.
    stream.CloseToStream(&out);
    return testsupport::ReadAll(out);
}

// Answers false both when the stream cannot be opened and when the frame in it does not read. In
// the second case the frame may already hold some entries.
bool ReadFrame(const testsupport::Bytes& bytes, EventLoggerEvent& frame) {
    MetaStream stream;
    if (!stream.Open(testsupport::MemoryStreamOf(bytes, "frame.bin"), eMetaStream_Read, nullptr)) return false;
    const bool ok = frame.Stream(stream);
    stream.Close();
    return ok;
}

TEST_F(EventLoggerEventStream, AFrameRoundTripsWithKeysValuesAndSeverities) {
    KeptEventFrame written;
    const testsupport::Bytes bytes = StoredFrame(written);
    KeptEventFrame read;
    ASSERT_TRUE(ReadFrame(bytes, read.Get()));
    const EventLoggerEvent& a = written.Get();
    const EventLoggerEvent& b = read.Get();
    EXPECT_EQ(b.mEventID, 77u);
    EXPECT_EQ(b.mMaxSeverity, 20);
    ASSERT_EQ(b.GetEntryCount(), 3);
    // y is followed without a null check of its own, which relies on the count of 3 asserted above
    // matching the three keys StoredFrame writes.
    for (const EventEntry *x = a.FirstEntry(), *y = b.FirstEntry(); x != nullptr; x = x->mpNext, y = y->mpNext) {
        EXPECT_EQ(x->mKey, y->mKey) << "keys keep their order";
        const std::vector<EventValue> xs = x->Values(), ys = y->Values();
        // Has to stop the test when it fails, since the loop below indexes both vectors by the
        // size of the first.
        ASSERT_EQ(xs.size(), ys.size());
        for (size_t i = 0; i < xs.size(); ++i) {
            EXPECT_TRUE(xs[i].Equals(ys[i]));
            EXPECT_EQ(xs[i].mSeverity, ys[i].mSeverity);
        }
    }
}

TEST_F(EventLoggerEventStream, ADamagedFrameFailsItsReadCleanly) {
    KeptEventFrame written;
    const testsupport::Bytes bytes = StoredFrame(written);
    // Cuts at 0, 3, 6 and so on, always short of the full length, so each read lacks bytes at its
    // end and must fail.
    for (size_t cut = 0; cut < bytes.size(); cut += 3) {
        KeptEventFrame read;
        EXPECT_FALSE(ReadFrame(testsupport::Bytes(bytes.begin(), bytes.begin() + cut), read.Get())) << cut;
    }
    // Counts far beyond what the bytes hold are refused before anything is made for them.
    for (size_t at = 0; at + 4 <= bytes.size(); ++at) {
        testsupport::Bytes damaged = bytes;
        // Four bytes of 0x7F read as 2139062143 in either byte order: a huge count that is still
        // positive as a signed number.
        for (size_t i = 0; i < 4; ++i) damaged[at + i] = 0x7F;
        KeptEventFrame read;
        // The result is ignored on purpose, because bytes changed inside a number or a key still
        // read well. What counts is that the read returns and makes no more than the three
        // entries.
        ReadFrame(damaged, read.Get());
        EXPECT_LE(read.Get().GetEntryCount(), 3) << at;
    }
}

TEST_F(EventLogTest, FramesFromEightThreadsGetUniqueNumbers) {
    class CountingSink final : public EventLog {
    public:
        int32_t OnFrame(const EventLoggerEvent& frame) override {
            // Under the registry's lock: no lock of our own.
            mIds.insert(frame.mEventID);
            // The entry is used without a null check: frames without Work hold severity 0 only and
            // do not reach a sink. A change to that rule would crash here.
            mValues += frame.FindEntry(Symbol("Work"))->mValueCount;
            return 1;
        }
        std::set<uint32_t> mIds;
        int64_t mValues = 0;
    } sink;
    constexpr int kThreads = 8, kFrames = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([] {
            // Even rounds record five values of severity 10 and are delivered; odd rounds hold
            // just the bookkeeping value and are dropped without taking a number.
            for (int i = 0; i < kFrames; ++i) {
                EventLog::BeginFrame(__FILE__, __LINE__);
                EventLog::AddEventValue64(Symbol("Frame"), i, 0, eEventValue_Set);
                if (i % 2 == 0)
                    for (int v = 0; v < 5; ++v) EventLog::AddEventValue64(Symbol("Work"), v, 10, eEventValue_Add);
                EventLog::EndFrame();
            }
        });
    // The sink's members are read below without a lock, which is sound only once the threads have
    // been joined.
    for (std::thread& thread : threads) thread.join();
    // 8 threads with 250 delivered frames each make 2000 different numbers, and five values in
    // each make 10000.
    EXPECT_EQ(sink.mIds.size(), size_t(kThreads * kFrames / 2));
    // The set is sorted, so its last element is the largest. With 2000 different numbers and 2000
    // as the largest, counting from 1 leaves no gap. That holds because no frame here has a parent
    // that could take a number and then be dropped.
    EXPECT_EQ(*sink.mIds.rbegin(), uint32_t(kThreads * kFrames / 2)) << "numbers are dense from 1";
    EXPECT_EQ(sink.mValues, int64_t(kThreads * kFrames / 2 * 5));
}

} // namespace eventlogtest
