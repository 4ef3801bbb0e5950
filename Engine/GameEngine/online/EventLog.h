#pragma once

#include "GameEngine/core/String.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

class EventLoggerEvent;
class MetaStream;

// The calling thread's road for the recording calls, which are inlined where they record: the thread's top
// frame, the run of the thread's arena that frames and noted values are cut from, and the frame values are
// noted into. The limit is null while the thread is suspended or has no run; the frame noted into is null
// unless the top frame takes noted values (neither muted nor full) and the thread is not suspended. The blocks
// from mpNotesBegin to the cursor are that frame's latest noted values, oldest first: they are linked into the
// frame only when it is read or stops taking them, so noting one depends on no earlier one. The event log's own.
struct EventRecordingRun {
    static constexpr uint32_t kRunSize = 2048;

    char* mpCursor = nullptr;
    char* mpLimit = nullptr;
    EventLoggerEvent* mpTop = nullptr;
    EventLoggerEvent* mpRecordTop = nullptr;
    char* mpNotesBegin = nullptr;
    LinearHeap* mpArena = nullptr;
    // The arena's room just after the run was taken: while it stays so, the arena has served nothing else
    // and the run alone is rewound when the outermost frame closes.
    uint32_t mArenaLeftAfterRun = 0;
};
extern thread_local constinit EventRecordingRun tEventRecordingRun;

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

    static EventValue OfSymbol(const Symbol& value, int32_t severity);
    static EventValue OfInt64(int64_t value, int32_t severity);
    static EventValue OfDouble(double value, int32_t severity);

    // Kinds equal and payloads equal; doubles compared as numbers.
    bool Equals(const EventValue& other) const;
    // Merges a value recorded again under the key: the payload changes only for the same kind; the severity
    // becomes the higher one.
    void Combine(const EventValue& other, EventValueMode mode);
    double AsFloat() const;
    int64_t AsInt64() const;
    // A number as the Symbol of its text ("%lld", "%g").
    Symbol AsSymbol() const;
    // A Symbol as its decimal CRC.
    String AsString() const;
};

// One value of an entry, linked in the order the values came.
struct EventEntryValue {
    EventValue mValue;
    EventEntryValue* mpNext = nullptr;
};

// One key of a frame with its values.
struct EventEntry {
    Symbol mKey;
    EventEntryValue* mpFirstValue = nullptr;
    EventEntryValue* mpLastValue = nullptr;
    int32_t mValueCount = 0;
    EventEntry* mpNext = nullptr;

    const EventValue& First() const { return mpFirstValue->mValue; }
    std::vector<EventValue> Values() const;
};

// One frame of a thread. Frames, entries and values live in an arena (the thread's, or a keeper's for a
// copy), so a frame is gone when its arena is reset; a sink that keeps one copies it with CopyFrom.
class EventLoggerEvent {
public:
    explicit EventLoggerEvent(LinearHeap* heap) : mpHeap(heap) {}
    EventLoggerEvent(const EventLoggerEvent&) = delete;
    EventLoggerEvent& operator=(const EventLoggerEvent&) = delete;

    const EventEntry* FindEntry(const Symbol& key) const;
    const EventEntry* FirstEntry() const {
        Settle();
        return mpFirstEntry;
    }
    int32_t GetEntryCount() const {
        Settle();
        return mEntryCount;
    }
    // False, with the frame unchanged, when the arena cannot give the memory.
    bool AddValue(const Symbol& key, const EventValue& value, EventValueMode mode);
    // The same as AddValue seen from outside, but the value (given by its parts) is only noted: its entry is
    // found or made when the frame is first read (most frames are dropped unread). The memory the entry will
    // take is taken now, so a value noted is a value kept. Past the first few values of a frame, values are
    // added at once: a noted value merged later leaves its block unused, and a frame merging many values
    // must not take a block for each.
    bool NoteValue(const Symbol& key, EventValueKind kind, int8_t severity, uint64_t payload, EventValueMode mode);
    // A deep copy into this frame's arena, keys and values in order. The parent is not copied: it lives in
    // the arena of the frame copied from. False when the arena runs out (the copy is then partial).
    bool CopyFrom(const EventLoggerEvent& other);
    // Appends a copy of another frame's entry, its values in order, after the entries already here.
    bool AppendEntryCopy(const EventEntry& source);
    // The arena the frame's entries come from.
    LinearHeap* GetHeap() const { return mpHeap; }
    // Writes or reads the frame through a binary or JSON stream; false when reading fails (bad counts,
    // short stream, no memory), the frame then holding what was read before.
    bool Stream(MetaStream& stream);
    // Numbers the parent chain first, then this frame, from the registry's counter.
    void AssignEventIDs(std::atomic<uint32_t>& counter);

    uint32_t mEventID = 0;
    // -1 while the frame holds no value.
    int32_t mMaxSeverity = -1;
    // The frame open around this one on the same thread; it outlives this one.
    EventLoggerEvent* mpParent = nullptr;
    int32_t mMuteCount = 0;
    // Children naming this frame as parent, and captures held on it.
    std::atomic<int32_t> mRefCount{0};

private:
    // A value noted and not yet added, in the block that becomes its entry and first value (or its value).
    // No member is a character type, so that the recording calls' stores alias nothing the compiler keeps in
    // registers between them.
    struct NotedValue {
        Symbol mKey;
        uint64_t mPayload;
        // The kind, and the severity's byte above it.
        uint32_t mTraits;
        // As given: an unknown mode is taken for Add when the value is added.
        int32_t mMode;
        NotedValue* mpPrevious;
    };
    static constexpr uint32_t kNotedBlockSize = 64;
    // A frame found holding this many noted values adds the later ones at once.
    static constexpr int32_t kMaxNotedValues = 16;

    void Settle() const {
        if (this == tEventRecordingRun.mpRecordTop) const_cast<EventLoggerEvent*>(this)->LinkNotesOfRun();
        if (mpLastNoted != nullptr) const_cast<EventLoggerEvent*>(this)->SettleNoted();
    }
    // Links the values noted into the thread's run since the last time (this frame being the one noted into).
    void LinkNotesOfRun();
    void SettleNoted();
    int32_t CountNoted() const;
    // Writes a value of a severity from -128 to 19 into the block given (not linked yet).
    [[gnu::always_inline]] NotedValue* WriteNoted(void* block, const Symbol& key, EventValueKind kind,
                                                  int32_t severity, uint64_t payload, int32_t mode) {
        auto* noted = static_cast<NotedValue*>(block);
        noted->mKey = key;
        noted->mPayload = payload;
        noted->mTraits = uint32_t(kind) | uint32_t(uint8_t(severity)) << 8;
        noted->mMode = mode;
        if (severity > mMaxSeverity) mMaxSeverity = severity;
        return noted;
    }
    // AddValue into the memory given (an entry then a value), or from the arena when null.
    bool AddValueInto(const Symbol& key, const EventValue& value, EventValueMode mode, void* block);
    EventEntry* AppendEntry(const Symbol& key);
    EventEntryValue* AppendValue(EventEntry& entry, const EventValue& value);

    EventEntry* mpFirstEntry = nullptr;
    EventEntry* mpLastEntry = nullptr;
    int32_t mEntryCount = 0;
    // Values noted and not yet added, newest first: noting one links it without looking at the others.
    NotedValue* mpLastNoted = nullptr;
    // Set once the frame held kMaxNotedValues noted values: later values are added at once.
    bool mbNotesFull = false;
    LinearHeap* mpHeap;
    friend class EventLog;
    friend struct EventFrameWriter;
};

template <>
struct MetaTypeName<EventLoggerEvent> {
    static constexpr auto kName = MetaName("EventLoggerEvent");
};
template <>
struct MetaTypeSetUp<EventLoggerEvent> {
    static void Describe(MetaTypeBuilder<EventLoggerEvent>& b);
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

    // Holds the lock the sinks run under, so that a sink's settings change between frames; empty without a
    // registry.
    static std::unique_lock<std::recursive_mutex> LockSinks();
    static bool Register(EventLog* sink);
    static void Unregister(EventLog* sink);
    // The engine frame number recorded as "EventFrame" in every delivered frame; the game loop publishes it
    // at the start of each engine frame, and any thread reads it.
    static void SetFrameNumber(int64_t number);
    static int64_t GetFrameNumber();

    static void CreateRegistry();
    static void DestroyRegistry();

    // Opens a nested frame on the calling thread's event stack, tagged with its source location.
    static void BeginFrame(const char* sourceFile, int32_t sourceLine) {
        // The common case, inlined: an outermost frame cut from the run.
        EventRecordingRun& run = tEventRecordingRun;
        char* memory = run.mpCursor;
        if (!smRecording.load(std::memory_order_relaxed) || run.mpTop != nullptr ||
            uintptr_t(memory) + sizeof(EventLoggerEvent) > uintptr_t(run.mpLimit)) [[unlikely]]
            return BeginFrameSlow(sourceFile, sourceLine);
        EventLoggerEvent* frame = new (memory) EventLoggerEvent(run.mpArena);
        run.mpCursor = memory + sizeof(EventLoggerEvent);
        run.mpTop = frame;
        run.mpRecordTop = frame;
        run.mpNotesBegin = run.mpCursor;
    }
    // Records a value under the key into the current frame, with its severity and EventValueMode; answers
    // the highest result of the sinks told at once (1 when none was).
    static int32_t RecordValue(const Symbol& key, const EventValue& value, int32_t mode);
    static int32_t AddEventValue(const Symbol& key, const Symbol& value, int32_t severity, int32_t mode) {
        return RecordInRun(key, eEventValueKind_Symbol, severity, value.GetCRC(), mode);
    }
    static int32_t AddEventTextValue(const Symbol& key, const char* text, int32_t severity, int32_t mode);
    static int32_t AddEventSymbolValue(const Symbol& key, const String& text, int32_t severity, int32_t mode);
    static int32_t AddEventValue64(const Symbol& key, int64_t value, int32_t severity, int32_t mode) {
        return RecordInRun(key, eEventValueKind_Int64, severity, uint64_t(value), mode);
    }
    static int32_t AddEventNumberValue(const Symbol& key, double value, int32_t severity, int32_t mode) {
        return RecordInRun(key, eEventValueKind_Double, severity, std::bit_cast<uint64_t>(value), mode);
    }
    static int32_t AddAgentValue(const Symbol& value, int32_t severity);
    static int32_t AddResourceValue(const Symbol& value, int32_t severity);
    static int32_t AddControllerValue(const Symbol& value, int32_t severity);
    // Closes the calling thread's current frame and delivers it: the highest result of the sinks, at least 1.
    // When the thread's outermost frame closes, every frame of the thread is gone.
    static int32_t EndFrame() {
        // The common case, inlined: an outermost frame of bookkeeping, dropped, and the run rewound when it
        // is all the arena served since it was taken.
        EventRecordingRun& run = tEventRecordingRun;
        EventLoggerEvent* frame = run.mpTop;
        if (!smRecording.load(std::memory_order_relaxed) || frame == nullptr || frame != run.mpRecordTop ||
            frame->mMaxSeverity > 0 || frame->mpParent != nullptr || run.mpArena->BytesLeft() != run.mArenaLeftAfterRun)
            [[unlikely]]
            return EndFrameSlow();
        run.mpTop = nullptr;
        run.mpRecordTop = nullptr;
        run.mpCursor = run.mpLimit - EventRecordingRun::kRunSize;
        return 1;
    }
    // The calling thread's innermost open frame, or null.
    static const EventLoggerEvent* CurrentFrame();
    static bool HasCurrentFrame() { return CurrentFrame() != nullptr; }
    // -10 when no frame is open.
    static int32_t CurrentFrameMaxSeverity();

    // While suspended, the event log ignores the calling thread.
    static void SuspendThread();
    static void ResumeThread();
    static bool IsThreadSuspended();

private:
    // The recording calls' common road, inlined where they record: a value of a severity from -128 to 19 is
    // noted into the thread's run with no call; everything else takes RecordSlow. The value's parts travel
    // apart, in registers, down to where they are stored.
    [[gnu::always_inline]] static int32_t RecordInRun(const Symbol& key, EventValueKind kind, int32_t severity,
                                                      uint64_t payload, int32_t mode) {
        EventRecordingRun& run = tEventRecordingRun;
        EventLoggerEvent* frame = run.mpRecordTop;
        char* block = run.mpCursor;
        if (!smRecording.load(std::memory_order_relaxed) || frame == nullptr ||
            uint32_t(severity) + 128u >= 148u ||
            uintptr_t(block) + EventLoggerEvent::kNotedBlockSize > uintptr_t(run.mpLimit))
            [[unlikely]]
            return RecordSlow(key, kind, severity, payload, mode);
        run.mpCursor = block + EventLoggerEvent::kNotedBlockSize;
        frame->WriteNoted(block, key, kind, severity, payload, mode);
        return 1;
    }
    [[gnu::noinline]] static int32_t RecordSlow(const Symbol& key, EventValueKind kind, int32_t severity,
                                                uint64_t payload, int32_t mode);
    [[gnu::noinline]] static void BeginFrameSlow(const char* sourceFile, int32_t sourceLine);
    [[gnu::noinline]] static int32_t EndFrameSlow();
    // True while a registry exists; read by the recording calls only to turn back at once.
    static std::atomic<bool> smRecording;
};

// Keeps whatever the code inside the scope causes out of the frame open around it (a nested frame opened
// inside still records). Property-set streaming and lip-sync playback, which would hold it, lie in groups
// below the event log's and record no event values themselves, so no site holds it: what they cause is
// recorded into the frame open around them.
class CaptureCurrentEventFrame {
public:
    CaptureCurrentEventFrame();
    ~CaptureCurrentEventFrame();
    CaptureCurrentEventFrame(const CaptureCurrentEventFrame&) = delete;
    CaptureCurrentEventFrame& operator=(const CaptureCurrentEventFrame&) = delete;

private:
    EventLoggerEvent* mpFrame;
};

class EventLogSuspendScope {
public:
    EventLogSuspendScope() { EventLog::SuspendThread(); }
    ~EventLogSuspendScope() { EventLog::ResumeThread(); }
    EventLogSuspendScope(const EventLogSuspendScope&) = delete;
    EventLogSuspendScope& operator=(const EventLogSuspendScope&) = delete;
};

// A frame kept past its delivery: its own arena holding a copy.
class KeptEventFrame {
public:
    KeptEventFrame();
    explicit KeptEventFrame(const EventLoggerEvent& frame);
    ~KeptEventFrame();
    KeptEventFrame(const KeptEventFrame&) = delete;
    KeptEventFrame& operator=(const KeptEventFrame&) = delete;

    EventLoggerEvent& Get() { return *mpFrame; }
    const EventLoggerEvent& Get() const { return *mpFrame; }

private:
    LinearHeap* mpHeap;
    EventLoggerEvent* mpFrame;
};

// The name of a session event log: the name, "_", then the engine's start time taken once at start-up, in
// decimal, so that every run of the program logs under a name of its own.
String EventLogSessionName(const String& name);
