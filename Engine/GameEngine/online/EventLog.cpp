#include "GameEngine/online/EventLog.h"

#include "GameEngine/core/EventRecorder.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/platform/ProgramServices.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>

namespace {

// Frames, entries and values of a thread come from pages of this size at least.
constexpr uint32_t kThreadArenaPageSize = 0x80000;
// A kept copy holds one frame; small pages keep many copies cheap.
constexpr uint32_t kKeptArenaPageSize = 0x1000;

struct EventLogRegistry {
    // Held while sinks run, so a sink never sees two frames at once.
    std::recursive_mutex mLock;
    std::vector<EventLog*> mSinks;
    // Taken from only under mLock.
    std::atomic<uint32_t> mNextEventID{0};
};

std::atomic<EventLogRegistry*> gpRegistry{nullptr};
std::atomic<int64_t> gFrameNumber{0};

} // namespace

thread_local constinit EventRecordingRun tEventRecordingRun;
std::atomic<bool> EventLog::smRecording{false};

namespace {

// The calling thread's open frames: the innermost one, each linked to the one open around it. Recording
// suspends the thread, so nothing the sinks cause is recorded into the frame being delivered. The arena is
// reset, keeping its pages, when the outermost frame closes. Aligned apart, so that threads recording at
// once never write to one cache line.
struct alignas(64) EventThreadState {
    LinearHeap mArena{kThreadArenaPageSize};
    // The end of the run of the arena that frames and noted values are cut from by one add and one compare
    // (its cursor is tEventRecordingRun's); taken again from the arena when it runs out and whenever the arena
    // is reset. 0 without a run.
    uintptr_t mLimit = 0;
    // Stands for frames opened while the arena had no memory; muted, so nothing is recorded into it. While
    // it is innermost, mStandInDepth counts how many such frames it stands for.
    EventLoggerEvent mStandIn{nullptr};
    int32_t mStandInDepth = 0;
};

// Plain thread-locals, read without a guard on every call; the state is made on a thread's first frame and
// freed with the thread by its owner.
thread_local EventThreadState* tpState = nullptr;
thread_local int32_t tSuspended = 0;
// The state while the thread is not suspended, else null: the one test the recording calls make of the thread.
thread_local EventThreadState* tpActive = nullptr;

// Brings the recording calls' view of the thread up to date: after a change of the suspension, the run, the
// top frame, or the top frame's mute count or fill.
void PublishRun();

void SetSuspended(int32_t count) {
    tSuspended = count;
    tpActive = count > 0 ? nullptr : tpState;
    PublishRun();
}

struct EventThreadOwner {
    bool mArmed = false;
    ~EventThreadOwner() {
        delete tpState;
        tpState = nullptr;
        tpActive = nullptr;
        tEventRecordingRun = EventRecordingRun();
    }
};
thread_local EventThreadOwner tOwner;

[[gnu::noinline]] EventThreadState* MakeThreadState() {
    tOwner.mArmed = true;
    tpState = new EventThreadState();
    tEventRecordingRun.mpArena = &tpState->mArena;
    SetSuspended(tSuspended);
    return tpState;
}

struct SuspendScope {
    SuspendScope() { SetSuspended(tSuspended + 1); }
    ~SuspendScope() { SetSuspended(tSuspended - 1); }
};

// Frames and noted blocks are multiples of this, so the run stays aligned for them.
constexpr uint32_t kRunAlignment = 8;
constexpr uint32_t kRunSize = EventRecordingRun::kRunSize;

// Memory for a frame or a noted block from the thread's run, or null when the run has no room left.
[[gnu::always_inline]] inline void* CutFromRun(EventThreadState& state, uint32_t size) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(tEventRecordingRun.mpCursor);
    if (p + size > state.mLimit) return nullptr;
    tEventRecordingRun.mpCursor = reinterpret_cast<char*>(p + size);
    return reinterpret_cast<void*>(p);
}

// A fresh run from the arena; false, leaving none, when the arena has no memory. A page is fetched with the
// thread suspended, so nothing the engine heap causes is recorded into the frame being written.
bool TakeRun(EventThreadState& state) {
    // The suspension also stops the noting into a frame while the cursor moves.
    SetSuspended(tSuspended + 1);
    void* run = state.mArena.Alloc(kRunSize, kRunAlignment);
    tEventRecordingRun.mpCursor = static_cast<char*>(run);
    state.mLimit = run != nullptr ? reinterpret_cast<uintptr_t>(run) + kRunSize : 0;
    tEventRecordingRun.mArenaLeftAfterRun = state.mArena.BytesLeft();
    SetSuspended(tSuspended - 1);
    return run != nullptr;
}

int8_t ClampSeverity(int32_t severity) { return static_cast<int8_t>(std::clamp(severity, -128, 127)); }

EventValueMode KnownMode(int32_t mode) {
    return mode >= eEventValue_Add && mode <= eEventValue_Maximum ? EventValueMode(mode) : eEventValue_Add;
}

EventLoggerEvent* CurrentOpenFrame() {
    return tEventRecordingRun.mpTop;
}

} // namespace

EventValue EventValue::OfSymbol(const Symbol& value, int32_t severity) {
    EventValue result;
    result.mKind = eEventValueKind_Symbol;
    result.mSeverity = ClampSeverity(severity);
    result.mSymbolCrc = value.GetCRC();
    return result;
}

EventValue EventValue::OfInt64(int64_t value, int32_t severity) {
    EventValue result;
    result.mKind = eEventValueKind_Int64;
    result.mSeverity = ClampSeverity(severity);
    result.mInt64 = value;
    return result;
}

EventValue EventValue::OfDouble(double value, int32_t severity) {
    EventValue result;
    result.mKind = eEventValueKind_Double;
    result.mSeverity = ClampSeverity(severity);
    result.mDouble = value;
    return result;
}

bool EventValue::Equals(const EventValue& other) const {
    if (mKind != other.mKind) return false;
    if (mKind == eEventValueKind_Double) return mDouble == other.mDouble;
    return mInt64 == other.mInt64;
}

void EventValue::Combine(const EventValue& other, EventValueMode mode) {
    if (mKind == other.mKind) {
        const bool symbol = mKind == eEventValueKind_Symbol;
        const bool integer = mKind == eEventValueKind_Int64;
        if (mode == eEventValue_Set || (symbol && mode != eEventValue_Add)) {
            mInt64 = other.mInt64;
        } else if (mode == eEventValue_Accumulate) {
            // Wrapping sum: a hostile script's counts must not overflow into undefined behaviour.
            if (integer) mInt64 = int64_t(uint64_t(mInt64) + uint64_t(other.mInt64));
            else mDouble += other.mDouble;
        } else if (mode == eEventValue_Maximum) {
            if (integer) mInt64 = std::max(mInt64, other.mInt64);
            else mDouble = std::max(mDouble, other.mDouble);
        }
    }
    mSeverity = std::max(mSeverity, other.mSeverity);
}

double EventValue::AsFloat() const {
    if (mKind == eEventValueKind_Int64) return double(mInt64);
    if (mKind == eEventValueKind_Double) return mDouble;
    return 0.0;
}

int64_t EventValue::AsInt64() const {
    if (mKind == eEventValueKind_Int64) return mInt64;
    if (mKind == eEventValueKind_Double) {
        // Truncated; out-of-range and NaN values saturate rather than being undefined.
        if (!(mDouble == mDouble)) return 0;
        if (mDouble >= 9.2233720368547758e18) return INT64_MAX;
        if (mDouble <= -9.2233720368547758e18) return INT64_MIN;
        return int64_t(mDouble);
    }
    return 0;
}

Symbol EventValue::AsSymbol() const {
    if (mKind == eEventValueKind_Symbol) return Symbol(mSymbolCrc);
    return Symbol(AsString());
}

String EventValue::AsString() const {
    char text[64];
    if (mKind == eEventValueKind_Symbol) std::snprintf(text, sizeof(text), "%" PRIu64, mSymbolCrc);
    else if (mKind == eEventValueKind_Int64) std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(mInt64));
    else std::snprintf(text, sizeof(text), "%g", mDouble);
    return String(text);
}

std::vector<EventValue> EventEntry::Values() const {
    std::vector<EventValue> values;
    for (const EventEntryValue* v = mpFirstValue; v != nullptr; v = v->mpNext) values.push_back(v->mValue);
    return values;
}

const EventEntry* EventLoggerEvent::FindEntry(const Symbol& key) const {
    Settle();
    for (const EventEntry* entry = mpFirstEntry; entry != nullptr; entry = entry->mpNext)
        if (entry->mKey == key) return entry;
    return nullptr;
}

EventEntry* EventLoggerEvent::AppendEntry(const Symbol& key) {
    EventEntry* entry = mpHeap->New<EventEntry>();
    if (entry == nullptr) return nullptr;
    entry->mKey = key;
    if (mpLastEntry != nullptr) mpLastEntry->mpNext = entry;
    else mpFirstEntry = entry;
    mpLastEntry = entry;
    ++mEntryCount;
    return entry;
}

EventEntryValue* EventLoggerEvent::AppendValue(EventEntry& entry, const EventValue& value) {
    EventEntryValue* node = mpHeap->New<EventEntryValue>();
    if (node == nullptr) return nullptr;
    node->mValue = value;
    if (entry.mpLastValue != nullptr) entry.mpLastValue->mpNext = node;
    else entry.mpFirstValue = node;
    entry.mpLastValue = node;
    ++entry.mValueCount;
    return node;
}

// The block holds the entry and its first value when the key is new, else the value alone.
static_assert(sizeof(EventEntry) + sizeof(EventEntryValue) <= 64 && alignof(EventEntry) <= 8 &&
              alignof(EventEntryValue) <= 8);

void EventLoggerEvent::SettleNoted() {
    static_assert(sizeof(NotedValue) <= kNotedBlockSize);
    // The list runs newest first; turned around in place, the values are added in the order they came.
    NotedValue* oldest = nullptr;
    for (NotedValue* noted = mpLastNoted; noted != nullptr;) {
        NotedValue* previous = noted->mpPrevious;
        noted->mpPrevious = oldest;
        oldest = noted;
        noted = previous;
    }
    mpLastNoted = nullptr;
    while (oldest != nullptr) {
        const NotedValue copy = *oldest;
        EventValue value;
        value.mKind = EventValueKind(copy.mTraits & 0xff);
        value.mSeverity = int8_t(uint8_t(copy.mTraits >> 8));
        value.mSymbolCrc = copy.mPayload;
        // Cannot fail: the memory is the block's.
        AddValueInto(copy.mKey, value, KnownMode(copy.mMode), oldest);
        oldest = copy.mpPrevious;
    }
}

void EventLoggerEvent::LinkNotesOfRun() {
    EventRecordingRun& run = tEventRecordingRun;
    for (char* p = run.mpNotesBegin; p < run.mpCursor; p += kNotedBlockSize) {
        auto* noted = reinterpret_cast<NotedValue*>(p);
        noted->mpPrevious = mpLastNoted;
        mpLastNoted = noted;
    }
    run.mpNotesBegin = run.mpCursor;
}

int32_t EventLoggerEvent::CountNoted() const {
    int32_t count = 0;
    for (const NotedValue* noted = mpLastNoted; noted != nullptr; noted = noted->mpPrevious) ++count;
    return count;
}

bool EventLoggerEvent::AddValue(const Symbol& key, const EventValue& value, EventValueMode mode) {
    Settle();
    return AddValueInto(key, value, mode, nullptr);
}

bool EventLoggerEvent::AddValueInto(const Symbol& key, const EventValue& value, EventValueMode mode, void* block) {
    EventEntry* entry = nullptr;
    for (EventEntry* e = mpFirstEntry; e != nullptr; e = e->mpNext)
        if (e->mKey == key) {
            entry = e;
            break;
        }
    unsigned char* memory = static_cast<unsigned char*>(block);
    if (entry == nullptr) {
        // New keys go in front: the newest key first.
        if (memory != nullptr) {
            entry = new (memory) EventEntry();
            memory += sizeof(EventEntry);
        } else {
            entry = mpHeap->New<EventEntry>();
        }
        if (entry == nullptr) return false;
        entry->mKey = key;
        entry->mpNext = mpFirstEntry;
        mpFirstEntry = entry;
        if (mpLastEntry == nullptr) mpLastEntry = entry;
        ++mEntryCount;
    }
    EventValue* merged = nullptr;
    if (entry->mpFirstValue != nullptr) {
        if (mode != eEventValue_Add) {
            merged = &entry->mpFirstValue->mValue;
        } else if (value.mKind == eEventValueKind_Symbol) {
            for (EventEntryValue* v = entry->mpFirstValue; v != nullptr && merged == nullptr; v = v->mpNext)
                if (v->mValue.mKind == eEventValueKind_Symbol && v->mValue.mSymbolCrc == value.mSymbolCrc)
                    merged = &v->mValue;
        }
    }
    if (merged != nullptr) {
        merged->Combine(value, mode);
    } else if (memory != nullptr) {
        EventEntryValue* node = new (memory) EventEntryValue();
        node->mValue = value;
        if (entry->mpLastValue != nullptr) entry->mpLastValue->mpNext = node;
        else entry->mpFirstValue = node;
        entry->mpLastValue = node;
        ++entry->mValueCount;
    } else if (AppendValue(*entry, value) == nullptr) {
        return false;
    }
    mMaxSeverity = std::max<int32_t>(mMaxSeverity, value.mSeverity);
    return true;
}

bool EventLoggerEvent::CopyFrom(const EventLoggerEvent& other) {
    other.Settle();
    Settle();
    mEventID = other.mEventID;
    mMaxSeverity = other.mMaxSeverity;
    mMuteCount = other.mMuteCount;
    for (const EventEntry* source = other.mpFirstEntry; source != nullptr; source = source->mpNext)
        if (!AppendEntryCopy(*source)) return false;
    return true;
}

bool EventLoggerEvent::AppendEntryCopy(const EventEntry& source) {
    Settle();
    EventEntry* entry = AppendEntry(source.mKey);
    if (entry == nullptr) return false;
    for (const EventEntryValue* v = source.mpFirstValue; v != nullptr; v = v->mpNext)
        if (AppendValue(*entry, v->mValue) == nullptr) return false;
    return true;
}

void EventLoggerEvent::AssignEventIDs(std::atomic<uint32_t>& counter) {
    if (mEventID != 0) return;
    if (mpParent != nullptr) mpParent->AssignEventIDs(counter);
    mEventID = counter.fetch_add(1) + 1;
}

bool EventLoggerEvent::Stream(MetaStream& stream) {
    Settle();
    const bool reading = stream.mMode == eMetaStream_Read;
    if (MetaPerformOperation(this, TypeDescriptionOf<EventLoggerEvent>(), nullptr, MetaOperation_StreamMembers,
                             &stream) != eMetaOp_Succeed)
        return false;
    stream.EnterBlock();
    int32_t count = reading ? 0 : mEntryCount;
    int32_t reserved = 0;
    stream.Value32(&count);
    stream.Value32(&reserved);
    // Each entry takes at least its key and count; each value its kind, payload and severity. A count the
    // remaining bytes cannot hold is damage, caught before anything is made for it.
    const auto bytesLeft = [&stream] {
        const uint64_t size = stream.StreamSize(), position = stream.StreamPosition();
        return size > position ? size - position : 0;
    };
    bool ok = !stream.ReadFailed();
    if (reading) {
        if (count < 0 || uint64_t(count) * 12 > bytesLeft()) ok = false;
        for (int32_t i = 0; ok && i < count; ++i) {
            Symbol key;
            int32_t values = 0;
            stream.ValueSymbol(&key);
            stream.Value32(&values);
            EventEntry* entry = stream.ReadFailed() ? nullptr : AppendEntry(key);
            if (entry == nullptr || values < 0 || uint64_t(values) * 10 > bytesLeft()) ok = false;
            for (int32_t j = 0; ok && j < values; ++j) {
                EventValue value;
                int8_t kind = 0;
                stream.Value8(&kind);
                value.mKind = EventValueKind(uint8_t(kind));
                if (stream.ReadFailed() || AppendValue(*entry, value) == nullptr) ok = false;
            }
        }
    } else {
        for (EventEntry* entry = mpFirstEntry; entry != nullptr; entry = entry->mpNext) {
            stream.ValueSymbol(&entry->mKey);
            stream.Value32(&entry->mValueCount);
            for (EventEntryValue* v = entry->mpFirstValue; v != nullptr; v = v->mpNext) {
                int8_t kind = int8_t(v->mValue.mKind);
                stream.Value8(&kind);
            }
        }
    }
    for (EventEntry* entry = mpFirstEntry; ok && entry != nullptr; entry = entry->mpNext) {
        stream.EnterSymbolObject(entry->mKey, 0);
        stream.MarkArray();
        for (EventEntryValue* v = entry->mpFirstValue; v != nullptr; v = v->mpNext) {
            EventValue& value = v->mValue;
            int32_t id = stream.EnterAnonObject(&value);
            if (value.mKind == eEventValueKind_Symbol) {
                Symbol symbol(value.mSymbolCrc);
                stream.ValueSymbol(&symbol);
                value.mSymbolCrc = symbol.GetCRC();
            } else if (value.mKind == eEventValueKind_Int64) {
                stream.Value64(&value.mInt64);
            } else if (value.mKind == eEventValueKind_Double) {
                stream.ValueDouble(&value.mDouble);
            }
            stream.LeaveAnonObject(id);
            id = stream.EnterAnonObject(&value.mSeverity);
            stream.Value8(&value.mSeverity);
            stream.LeaveAnonObject(id);
        }
        stream.LeaveSymbolObject(entry->mKey);
        if (stream.ReadFailed()) ok = false;
    }
    stream.LeaveBlock();
    return ok && !stream.ReadFailed();
}

void MetaTypeSetUp<EventLoggerEvent>::Describe(MetaTypeBuilder<EventLoggerEvent>& b) {
    b.Member("mEventID", &EventLoggerEvent::mEventID);
    b.Member("mMaxSeverity", &EventLoggerEvent::mMaxSeverity);
    b.Operation(MetaOperation_StreamMembers, &MetaDefaultStreamMembers);
}

EventLog::EventLog() { Register(this); }

EventLog::~EventLog() { Unregister(this); }

int32_t EventLog::OnValue(const EventLoggerEvent&, const EventValue&) { return 1; }

int32_t EventLog::OnFrame(const EventLoggerEvent&) { return 1; }

std::unique_lock<std::recursive_mutex> EventLog::LockSinks() {
    EventLogRegistry* registry = gpRegistry.load();
    return registry != nullptr ? std::unique_lock<std::recursive_mutex>(registry->mLock)
                               : std::unique_lock<std::recursive_mutex>();
}

bool EventLog::Register(EventLog* sink) {
    EventLogRegistry* registry = gpRegistry.load();
    if (registry == nullptr || sink == nullptr) return false;
    std::lock_guard<std::recursive_mutex> lock(registry->mLock);
    registry->mSinks.push_back(sink);
    return true;
}

void EventLog::Unregister(EventLog* sink) {
    EventLogRegistry* registry = gpRegistry.load();
    if (registry == nullptr) return;
    std::lock_guard<std::recursive_mutex> lock(registry->mLock);
    auto it = std::find(registry->mSinks.begin(), registry->mSinks.end(), sink);
    if (it != registry->mSinks.end()) registry->mSinks.erase(it);
}

void EventLog::SetFrameNumber(int64_t number) { gFrameNumber.store(number, std::memory_order_relaxed); }

int64_t EventLog::GetFrameNumber() { return gFrameNumber.load(std::memory_order_relaxed); }

namespace {

// The event log as the groups below it record into it (core's EventRecorder).
class EventLogRecorder final : public EventRecorder {
public:
    void BeginFrame(const char* sourceFile, int32_t sourceLine) override { EventLog::BeginFrame(sourceFile, sourceLine); }
    int32_t AddEventValue(const Symbol& key, const Symbol& value, int32_t severity, int32_t mode) override {
        return EventLog::AddEventValue(key, value, severity, mode);
    }
    int32_t AddEventValue64(const Symbol& key, int64_t value, int32_t severity, int32_t mode) override {
        return EventLog::AddEventValue64(key, value, severity, mode);
    }
    int32_t AddEventNumberValue(const Symbol& key, double value, int32_t severity, int32_t mode) override {
        return EventLog::AddEventNumberValue(key, value, severity, mode);
    }
    int32_t EndFrame() override { return EventLog::EndFrame(); }
};

EventLogRecorder gEventLogRecorder;

} // namespace

void EventLog::CreateRegistry() {
    if (gpRegistry.load() == nullptr) gpRegistry.store(new EventLogRegistry());
    smRecording.store(true);
    EventRecorder::Install(&gEventLogRecorder);
}

void EventLog::DestroyRegistry() {
    if (&EventRecorder::Get() == &gEventLogRecorder) EventRecorder::Install(nullptr);
    smRecording.store(false);
    delete gpRegistry.exchange(nullptr);
}

namespace {

static_assert(std::is_trivially_destructible_v<EventLoggerEvent>, "frames are dropped with their arena");
static_assert(sizeof(EventLoggerEvent) % kRunAlignment == 0 && alignof(EventLoggerEvent) <= kRunAlignment);

void OpenFrame(EventThreadState& state, EventLoggerEvent* frame);

} // namespace

// The recording calls' own road into a frame, inlined where they record: the block comes from the memory
// given, or from the frame's arena when none is.
struct EventFrameWriter {
    // Into a frame the recording calls do not note into (detached from the run first when it is).
    static void Link(EventLoggerEvent& frame, void* block, const Symbol& key, EventValueKind kind, int8_t severity,
                     uint64_t payload, int32_t mode) {
        EventLoggerEvent::NotedValue* noted = frame.WriteNoted(block, key, kind, severity, payload, mode);
        noted->mpPrevious = frame.mpLastNoted;
        frame.mpLastNoted = noted;
    }
    // The recording calls stop noting into their frame: its values in the run are linked into it. Done before
    // anything but a recording call moves the run's cursor while a frame is noted into.
    static void DetachRecordTop() {
        EventRecordingRun& run = tEventRecordingRun;
        if (run.mpRecordTop == nullptr) return;
        run.mpRecordTop->LinkNotesOfRun();
        run.mpRecordTop = nullptr;
    }
    static void AttachRecordTop(EventLoggerEvent* frame) {
        EventRecordingRun& run = tEventRecordingRun;
        run.mpRecordTop = frame;
        run.mpNotesBegin = run.mpCursor;
    }
    // False once the frame is full. The noted values are counted only here, off the recording calls' road:
    // a frame fills when it is found holding kMaxNotedValues of them.
    static bool HasRoomToNote(EventLoggerEvent& frame) {
        if (frame.mbNotesFull) return false;
        if (frame.CountNoted() < EventLoggerEvent::kMaxNotedValues) return true;
        frame.mbNotesFull = true;
        return false;
    }
    static bool Note(EventLoggerEvent& frame, const Symbol& key, EventValueKind kind, int8_t severity,
                     uint64_t payload, EventValueMode mode) {
        if (&frame == tEventRecordingRun.mpRecordTop) {
            DetachRecordTop();
            const bool noted = Note(frame, key, kind, severity, payload, mode);
            PublishRun();
            return noted;
        }
        if (!HasRoomToNote(frame)) {
            EventValue value;
            value.mKind = kind;
            value.mSeverity = severity;
            value.mSymbolCrc = payload;
            return frame.AddValue(key, value, mode);
        }
        void* block = frame.mpHeap->Alloc(EventLoggerEvent::kNotedBlockSize, 8);
        if (block == nullptr) return false;
        Link(frame, block, key, kind, severity, payload, mode);
        return true;
    }
    // The thread's top frame changes, or the top frame's mute count or fill did.
    static void SetTop(EventThreadState&, EventLoggerEvent* top) {
        tEventRecordingRun.mpTop = top;
        PublishRun();
    }
    static bool TakesNotes(const EventLoggerEvent& frame) { return frame.mMuteCount == 0 && !frame.mbNotesFull; }
    static constexpr uint32_t kBlockSize = EventLoggerEvent::kNotedBlockSize;
};

bool EventLoggerEvent::NoteValue(const Symbol& key, EventValueKind kind, int8_t severity, uint64_t payload,
                                 EventValueMode mode) {
    return EventFrameWriter::Note(*this, key, kind, severity, payload, mode);
}

namespace {

void PublishRun() {
    EventThreadState* state = tpActive;
    EventLoggerEvent* top = state != nullptr ? tEventRecordingRun.mpTop : nullptr;
    tEventRecordingRun.mpLimit = reinterpret_cast<char*>(state != nullptr ? state->mLimit : 0);
    if (top == tEventRecordingRun.mpRecordTop && top != nullptr && EventFrameWriter::TakesNotes(*top)) return;
    EventFrameWriter::DetachRecordTop();
    if (top != nullptr && EventFrameWriter::TakesNotes(*top)) EventFrameWriter::AttachRecordTop(top);
}

void OpenFrame(EventThreadState& state, EventLoggerEvent* frame) {
    EventLoggerEvent* parent = tEventRecordingRun.mpTop;
    frame->mpParent = parent;
    if (parent != nullptr) parent->mRefCount.fetch_add(1, std::memory_order_relaxed);
    EventFrameWriter::SetTop(state, frame);
}

void OpenFrameSlow() {
    EventThreadState* state = tpState != nullptr ? tpState : MakeThreadState();
    // The frame's memory is cut while the frame around it takes no notes.
    SuspendScope cutting;
    void* memory = CutFromRun(*state, sizeof(EventLoggerEvent));
    if (memory == nullptr && TakeRun(*state)) memory = CutFromRun(*state, sizeof(EventLoggerEvent));
    if (memory != nullptr) return OpenFrame(*state, new (memory) EventLoggerEvent(&state->mArena));
    // Without memory for the frame, a muted stand-in keeps BeginFrame and EndFrame paired.
    EventLoggerEvent* standIn = &state->mStandIn;
    if (tEventRecordingRun.mpTop == standIn) {
        ++state->mStandInDepth;
        return;
    }
    standIn->mMuteCount = 1;
    state->mStandInDepth = 1;
    OpenFrame(*state, standIn);
}

} // namespace

// A nested frame, the thread's first, a run used up, a suspended thread, no registry.
void EventLog::BeginFrameSlow(const char*, int32_t) {
    if (gpRegistry.load() == nullptr || tSuspended > 0) return;
    OpenFrameSlow();
}

namespace {

static_assert(EventFrameWriter::kBlockSize % kRunAlignment == 0);

} // namespace

// Everything but a value noted into the thread's run: urgent values and severities out of a byte's range,
// full or muted frames, a run used up, no frame open, no registry.
int32_t EventLog::RecordSlow(const Symbol& key, EventValueKind kind, int32_t severity, uint64_t payload,
                             int32_t mode) {
    if (gpRegistry.load() == nullptr) return 1;
    EventThreadState* state = tpState;
    EventLoggerEvent* frame = state != nullptr ? tEventRecordingRun.mpTop : nullptr;
    if (severity >= -128 && severity < 20 && tSuspended == 0 && frame != nullptr && frame->mMuteCount == 0) {
        // Counted with the frame's notes in the frame; should it just have filled, the recording calls leave it
        // to RecordValue from now on.
        EventFrameWriter::DetachRecordTop();
        if (EventFrameWriter::HasRoomToNote(*frame) && TakeRun(*state)) {
            EventFrameWriter::DetachRecordTop();
            EventFrameWriter::Link(*frame, CutFromRun(*state, EventFrameWriter::kBlockSize), key, kind,
                                   int8_t(severity), payload, mode);
            PublishRun();
            return 1;
        }
        PublishRun();
    }
    EventValue value;
    value.mKind = kind;
    value.mSeverity = ClampSeverity(severity);
    value.mSymbolCrc = payload;
    return EventLog::RecordValue(key, value, mode);
}

int32_t EventLog::RecordValue(const Symbol& key, const EventValue& value, int32_t mode) {
    EventLogRegistry* registry = gpRegistry.load();
    if (registry == nullptr || tSuspended > 0) return 1;
    EventLoggerEvent* frame = CurrentOpenFrame();
    if (frame == nullptr || frame->mMuteCount > 0) return 1;
    SuspendScope suspended;
    const EventValueMode known = KnownMode(mode);
    // A value for the sinks at once is added now; others are only noted until the frame is read.
    if (value.mSeverity < 20) {
        // Should the frame fill, the recording calls hear of it when the suspension ends.
        frame->NoteValue(key, value.mKind, value.mSeverity, value.mSymbolCrc, known);
        return 1;
    }
    if (!frame->AddValue(key, value, known)) return 1;
    int32_t result = 1;
    {
        // The value as it now stands in the frame: a merged one, or the one just appended.
        const EventEntry* entry = frame->FindEntry(key);
        const EventValue* stored = &entry->mpLastValue->mValue;
        if (mode != eEventValue_Add) stored = &entry->First();
        else if (value.mKind == eEventValueKind_Symbol)
            for (const EventEntryValue* v = entry->mpFirstValue; v != nullptr; v = v->mpNext)
                if (v->mValue.mKind == eEventValueKind_Symbol && v->mValue.mSymbolCrc == value.mSymbolCrc) {
                    stored = &v->mValue;
                    break;
                }
        std::lock_guard<std::recursive_mutex> lock(registry->mLock);
        for (EventLog* sink : registry->mSinks) result = std::max(result, sink->OnValue(*frame, *stored));
    }
    return result;
}

int32_t EventLog::AddEventTextValue(const Symbol& key, const char* text, int32_t severity, int32_t mode) {
    return RecordInRun(key, eEventValueKind_Symbol, severity, Symbol(text != nullptr ? text : "").GetCRC(), mode);
}

int32_t EventLog::AddEventSymbolValue(const Symbol& key, const String& text, int32_t severity, int32_t mode) {
    return RecordInRun(key, eEventValueKind_Symbol, severity, Symbol(text).GetCRC(), mode);
}

int32_t EventLog::AddAgentValue(const Symbol& value, int32_t severity) {
    static const Symbol kKey("Agent");
    return AddEventValue(kKey, value, severity, eEventValue_Add);
}

int32_t EventLog::AddResourceValue(const Symbol& value, int32_t severity) {
    static const Symbol kKey("Resource");
    return AddEventValue(kKey, value, severity, eEventValue_Add);
}

int32_t EventLog::AddControllerValue(const Symbol& value, int32_t severity) {
    static const Symbol kKey("Controller");
    return AddEventValue(kKey, value, severity, eEventValue_Add);
}

namespace {

// Numbers the frame's parent chain first, then the frame. Every number of the registry is taken under its lock,
// so the counter is read and written plainly, without an atomic add.
void NumberUnderLock(EventLoggerEvent& frame, std::atomic<uint32_t>& counter) {
    if (frame.mEventID != 0) return;
    if (frame.mpParent != nullptr) NumberUnderLock(*frame.mpParent, counter);
    const uint32_t number = counter.load(std::memory_order_relaxed) + 1;
    counter.store(number, std::memory_order_relaxed);
    frame.mEventID = number;
}

// Numbers a closed frame and hands it to the sinks, under their lock.
int32_t Deliver(EventLogRegistry& registry, EventThreadState& state, EventLoggerEvent& frame) {
    SuspendScope suspended;
    int32_t result = 1;
    std::lock_guard<std::recursive_mutex> lock(registry.mLock);
    if (!registry.mSinks.empty()) {
        NumberUnderLock(frame, registry.mNextEventID);
        // Noted like any other value, so that a frame no sink reads is never made into entries.
        static const Symbol kEventFrame("EventFrame");
        const uint64_t number = uint64_t(EventLog::GetFrameNumber());
        void* block = EventFrameWriter::HasRoomToNote(frame) ? CutFromRun(state, EventFrameWriter::kBlockSize) : nullptr;
        if (block != nullptr)
            EventFrameWriter::Link(frame, block, kEventFrame, eEventValueKind_Int64, 0, number, eEventValue_Add);
        else
            frame.NoteValue(kEventFrame, eEventValueKind_Int64, 0, number, eEventValue_Add);
        for (EventLog* sink : registry.mSinks) result = std::max(result, sink->OnFrame(frame));
    }
    return result;
}

// Every frame of the thread lived in the arena; the pages stay for the next engine frame. When the arena
// served nothing but the run, the run alone is rewound.
[[gnu::always_inline]] inline void ReleaseThreadFrames(EventThreadState& state) {
    if (state.mLimit != 0 && state.mArena.BytesLeft() == tEventRecordingRun.mArenaLeftAfterRun) [[likely]] {
        tEventRecordingRun.mpCursor = reinterpret_cast<char*>(state.mLimit - kRunSize);
        return;
    }
    state.mArena.Reset();
    TakeRun(state);
}

// Closes the top frame, whatever it is: nested, a stand-in, muted, holding more than bookkeeping.
int32_t CloseFrame(EventLogRegistry& registry, EventThreadState& state) {
    EventLoggerEvent* frame = tEventRecordingRun.mpTop;
    if (frame == &state.mStandIn && --state.mStandInDepth > 0) return 1;
    EventFrameWriter::SetTop(state, frame->mpParent);
    int32_t result = 1;
    if (frame->mMaxSeverity > 0 && frame->GetHeap() != nullptr) result = Deliver(registry, state, *frame);
    if (frame->mpParent != nullptr) frame->mpParent->mRefCount.fetch_sub(1, std::memory_order_relaxed);
    if (tEventRecordingRun.mpTop == nullptr) ReleaseThreadFrames(state);
    return result;
}

} // namespace

int32_t EventLog::EndFrameSlow() {
    EventLogRegistry* registry = gpRegistry.load();
    EventThreadState* state = tpActive;
    if (registry == nullptr || state == nullptr || tEventRecordingRun.mpTop == nullptr) return 1;
    return CloseFrame(*registry, *state);
}

const EventLoggerEvent* EventLog::CurrentFrame() { return CurrentOpenFrame(); }

int32_t EventLog::CurrentFrameMaxSeverity() {
    const EventLoggerEvent* frame = CurrentOpenFrame();
    return frame != nullptr ? frame->mMaxSeverity : -10;
}

void EventLog::SuspendThread() { SetSuspended(tSuspended + 1); }

void EventLog::ResumeThread() { SetSuspended(tSuspended - 1); }

bool EventLog::IsThreadSuspended() { return tSuspended > 0; }

CaptureCurrentEventFrame::CaptureCurrentEventFrame() : mpFrame(CurrentOpenFrame()) {
    if (mpFrame != nullptr) {
        mpFrame->mRefCount.fetch_add(1, std::memory_order_relaxed);
        ++mpFrame->mMuteCount;
        EventFrameWriter::SetTop(*tpState, mpFrame);
    }
}

CaptureCurrentEventFrame::~CaptureCurrentEventFrame() {
    if (mpFrame != nullptr) {
        --mpFrame->mMuteCount;
        mpFrame->mRefCount.fetch_sub(1, std::memory_order_relaxed);
        // A frame opened inside and still open stays on top; the muted one is looked at again when it closes.
        if (tpState != nullptr && tEventRecordingRun.mpTop == mpFrame) EventFrameWriter::SetTop(*tpState, mpFrame);
    }
}

KeptEventFrame::KeptEventFrame() : mpHeap(new LinearHeap(kKeptArenaPageSize)), mpFrame(new EventLoggerEvent(mpHeap)) {}

KeptEventFrame::KeptEventFrame(const EventLoggerEvent& frame) : KeptEventFrame() { mpFrame->CopyFrom(frame); }

KeptEventFrame::~KeptEventFrame() {
    delete mpFrame;
    delete mpHeap;
}

String EventLogSessionName(const String& name) {
    String result = name;
    result += "_";
    result += std::to_string(ProgramServices::Get().GetStartTime()).c_str();
    return result;
}
