#pragma once

#include "GameEngine/core/String.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "GameEngine/core/Symbol.h"

// What recording does when the key already holds values: Add appends (an equal Symbol is kept once, with
// the higher severity), Set replaces the first value, Accumulate adds to it, Maximum keeps the larger.
enum EventValueMode : int32_t {
    eEventValue_Add = 0,
    eEventValue_Set = 1,
    eEventValue_Accumulate = 2,
    eEventValue_Maximum = 3,
};

enum EventValueKind : uint8_t {
    eEventValueKind_Symbol = 0,
    eEventValueKind_Int64 = 1,
    eEventValueKind_Double = 2,
};

// One recorded value. Severity 0 is bookkeeping, 10 an ordinary event; 20 and above reaches the sinks at once.
struct EventValue {
    EventValueKind mKind = eEventValueKind_Int64;
    int8_t mSeverity = 0;
    union {
        uint64_t mSymbolCrc;
        int64_t mInt64;
        double mDouble;
    };
    EventValue() : mInt64(0) {}
};

// One frame of the calling thread: its keys, newest first, each with its values in the order they came.
class EventLoggerEvent {
public:
    using Entry = std::pair<Symbol, std::vector<EventValue>>;

    const std::vector<EventValue>* FindEntry(const Symbol& key) const;
    void AddValue(const Symbol& key, const EventValue& value, EventValueMode mode);

    uint32_t mEventID = 0;
    // -1 while the frame holds no value.
    int32_t mMaxSeverity = -1;
    std::vector<Entry> mEntries;
    // The frame open around this one on the same thread; it outlives this one.
    EventLoggerEvent* mpParent = nullptr;
    int32_t mMuteCount = 0;
};

// One value recorded in an event frame, under its key. Values form a singly linked list in the order they
// were added.
struct EventLogValue {
    EventLogValue* mpNext = nullptr;
    Symbol mKey;
};

// A closed event frame as the registry hands it to its sinks.
struct EventLogFrame {
    EventLogValue* mpFirstValue = nullptr;
};

// Structured event logging: a thread opens a frame, adds keyed values to it and closes it; closed frames
// holding anything above bookkeeping go to the registered sinks, numbered (a parent before its children).
// Every call does nothing while no event-log registry exists.
//
// An EventLog object is a sink: it registers itself when made and leaves the registry when destroyed; its
// owner deletes it. Sinks are called under the registry's lock, from the thread that records.
class EventLog {
public:
    EventLog();
    virtual ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // A value of severity 20 or more, as it now stands in the frame. Answers the sink's result.
    virtual int32_t OnValue(const EventLoggerEvent& frame, const EventValue& value);
    // A closed frame; it is gone after the call, so a sink that keeps it copies it.
    virtual int32_t OnFrame(const EventLoggerEvent& frame);

    static bool Register(EventLog* sink);
    static void Unregister(EventLog* sink);
    // The engine frame number recorded as "EventFrame" in every delivered frame.
    static void SetFrameNumberSource(int64_t (*source)());

    static void CreateRegistry();
    static void DestroyRegistry();

    // Opens a nested frame on the calling thread's event stack, tagged with its source location.
    static void BeginFrame(const char* sourceFile, int32_t sourceLine);
    // Records a value under the key into the current frame, with its severity and EventValueMode; answers
    // the highest result of the sinks told at once (1 when none was).
    static int32_t RecordValue(const Symbol& key, const EventValue& value, int32_t mode);
    static int32_t AddEventValue(const Symbol& key, const Symbol& value, int32_t severity, int32_t mode);
    static int32_t AddEventValue64(const Symbol& key, int64_t value, int32_t severity, int32_t mode);
    static int32_t AddEventNumberValue(const Symbol& key, double value, int32_t severity, int32_t mode);
    // Closes the calling thread's current frame and delivers it: the highest result of the sinks, at least 1.
    static int32_t EndFrame();
    // The calling thread's innermost open frame, or null.
    static const EventLoggerEvent* CurrentFrame();
};

// The name of a session event log: the name, "_", then the engine's start time taken once at start-up, in
// decimal, so that every run of the program logs under a name of its own.
String EventLogSessionName(const String& name);
