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
#include <string>

namespace {

// Frames, entries and values of a thread come from pages of this size at least.
constexpr uint32_t kThreadArenaPageSize = 0x80000;
// A kept copy holds one frame; small pages keep many copies cheap.
constexpr uint32_t kKeptArenaPageSize = 0x1000;

struct EventLogRegistry {
    // Held while sinks run, so a sink never sees two frames at once.
    std::recursive_mutex mLock;
    std::vector<EventLog*> mSinks;
    std::atomic<uint32_t> mNextEventID{0};
};

std::atomic<EventLogRegistry*> gpRegistry{nullptr};
std::atomic<int64_t> gFrameNumber{0};

// The calling thread's open frames, innermost last. Recording suspends the thread, so nothing the sinks
// cause is recorded into the frame being delivered. The arena is reset, keeping its pages, when the
// outermost frame closes.
struct EventThreadState {
    LinearHeap mArena{kThreadArenaPageSize};
    std::vector<EventLoggerEvent*> mFrames;
};

// Made on a thread's first frame and freed with the thread.
struct EventThreadSlot {
    EventThreadState* mpState = nullptr;
    int32_t mSuspended = 0;
    ~EventThreadSlot() { delete mpState; }
};
thread_local EventThreadSlot tThread;

struct SuspendScope {
    SuspendScope() { ++tThread.mSuspended; }
    ~SuspendScope() { --tThread.mSuspended; }
};

int8_t ClampSeverity(int32_t severity) { return static_cast<int8_t>(std::clamp(severity, -128, 127)); }

EventLoggerEvent* CurrentOpenFrame() {
    EventThreadState* state = tThread.mpState;
    return state == nullptr || state->mFrames.empty() ? nullptr : state->mFrames.back();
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

struct EventLoggerEvent::NotedValue {
    Symbol mKey;
    EventValue mValue;
    EventValueMode mMode;
    NotedValue* mpNext;
};

// The block holds the entry and its first value when the key is new, else the value alone.
static_assert(sizeof(EventEntry) + sizeof(EventEntryValue) <= 64 && alignof(EventEntry) <= 8 &&
              alignof(EventEntryValue) <= 8);

bool EventLoggerEvent::NoteValue(const Symbol& key, EventValueKind kind, int8_t severity, uint64_t payload,
                                 EventValueMode mode) {
    if (mNotedCount >= kMaxNotedValues) {
        EventValue value;
        value.mKind = kind;
        value.mSeverity = severity;
        value.mSymbolCrc = payload;
        return AddValue(key, value, mode);
    }
    NotedValue* noted = static_cast<NotedValue*>(mpHeap->Alloc(kNotedBlockSize, 8));
    if (noted == nullptr) return false;
    // Written part by part: a whole EventValue built by the caller would be read back through a store stall.
    noted->mKey = key;
    noted->mValue.mKind = kind;
    noted->mValue.mSeverity = severity;
    noted->mValue.mSymbolCrc = payload;
    noted->mMode = mode;
    noted->mpNext = nullptr;
    if (mpLastNoted != nullptr) mpLastNoted->mpNext = noted;
    else mpFirstNoted = noted;
    mpLastNoted = noted;
    ++mNotedCount;
    mMaxSeverity = std::max<int32_t>(mMaxSeverity, severity);
    return true;
}

void EventLoggerEvent::SettleNoted() {
    NotedValue* noted = mpFirstNoted;
    mpFirstNoted = mpLastNoted = nullptr;
    while (noted != nullptr) {
        const NotedValue copy = *noted;
        // Cannot fail: the memory is the block's.
        AddValueInto(copy.mKey, copy.mValue, copy.mMode, noted);
        noted = copy.mpNext;
    }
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
    EventRecorder::Install(&gEventLogRecorder);
}

void EventLog::DestroyRegistry() {
    if (&EventRecorder::Get() == &gEventLogRecorder) EventRecorder::Install(nullptr);
    delete gpRegistry.exchange(nullptr);
}

void EventLog::BeginFrame(const char*, int32_t) {
    if (gpRegistry.load() == nullptr || tThread.mSuspended > 0) return;
    SuspendScope suspended;
    if (tThread.mpState == nullptr) tThread.mpState = new EventThreadState();
    EventThreadState& state = *tThread.mpState;
    EventLoggerEvent* parent = state.mFrames.empty() ? nullptr : state.mFrames.back();
    EventLoggerEvent* frame = state.mArena.New<EventLoggerEvent>(&state.mArena);
    // Without memory for the frame, a muted stand-in keeps BeginFrame and EndFrame paired.
    if (frame == nullptr) {
        static thread_local EventLoggerEvent tStandIn(nullptr);
        tStandIn.mMuteCount = 1;
        frame = &tStandIn;
    }
    frame->mpParent = parent;
    if (parent != nullptr) parent->mRefCount.fetch_add(1, std::memory_order_relaxed);
    state.mFrames.push_back(frame);
}

namespace {

// The value's parts travel apart, in registers, down to where they are stored.
[[gnu::always_inline]] inline int32_t Record(const Symbol& key, EventValueKind kind, int32_t severity, uint64_t payload,
                                             int32_t mode) {
    if (gpRegistry.load() == nullptr || tThread.mSuspended > 0) return 1;
    EventThreadState* state = tThread.mpState;
    EventLoggerEvent* frame = state == nullptr || state->mFrames.empty() ? nullptr : state->mFrames.back();
    if (frame == nullptr || frame->mMuteCount > 0) return 1;
    const int8_t clamped = ClampSeverity(severity);
    // A value for the sinks at once is added now; others are only noted until the frame is read.
    if (clamped >= 20) {
        EventValue value;
        value.mKind = kind;
        value.mSeverity = clamped;
        value.mSymbolCrc = payload;
        return EventLog::RecordValue(key, value, mode);
    }
    SuspendScope suspended;
    frame->NoteValue(key, kind, clamped, payload,
                     mode >= eEventValue_Add && mode <= eEventValue_Maximum ? EventValueMode(mode) : eEventValue_Add);
    return 1;
}

uint64_t PayloadOf(int64_t value) { return uint64_t(value); }
uint64_t PayloadOf(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

} // namespace

int32_t EventLog::RecordValue(const Symbol& key, const EventValue& value, int32_t mode) {
    EventLogRegistry* registry = gpRegistry.load();
    if (registry == nullptr || tThread.mSuspended > 0) return 1;
    EventLoggerEvent* frame = CurrentOpenFrame();
    if (frame == nullptr || frame->mMuteCount > 0) return 1;
    SuspendScope suspended;
    const EventValueMode known =
        mode >= eEventValue_Add && mode <= eEventValue_Maximum ? EventValueMode(mode) : eEventValue_Add;
    // A value for the sinks at once is added now; others are only noted until the frame is read.
    if (value.mSeverity < 20) {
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

int32_t EventLog::AddEventValue(const Symbol& key, const Symbol& value, int32_t severity, int32_t mode) {
    return Record(key, eEventValueKind_Symbol, severity, value.GetCRC(), mode);
}

int32_t EventLog::AddEventTextValue(const Symbol& key, const char* text, int32_t severity, int32_t mode) {
    return Record(key, eEventValueKind_Symbol, severity, Symbol(text != nullptr ? text : "").GetCRC(), mode);
}

int32_t EventLog::AddEventSymbolValue(const Symbol& key, const String& text, int32_t severity, int32_t mode) {
    return Record(key, eEventValueKind_Symbol, severity, Symbol(text).GetCRC(), mode);
}

int32_t EventLog::AddEventValue64(const Symbol& key, int64_t value, int32_t severity, int32_t mode) {
    return Record(key, eEventValueKind_Int64, severity, PayloadOf(value), mode);
}

int32_t EventLog::AddEventNumberValue(const Symbol& key, double value, int32_t severity, int32_t mode) {
    return Record(key, eEventValueKind_Double, severity, PayloadOf(value), mode);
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

int32_t EventLog::EndFrame() {
    EventLogRegistry* registry = gpRegistry.load();
    EventThreadState* state = tThread.mpState;
    if (registry == nullptr || tThread.mSuspended > 0 || state == nullptr || state->mFrames.empty()) return 1;
    SuspendScope suspended;
    EventLoggerEvent* frame = state->mFrames.back();
    state->mFrames.pop_back();
    int32_t result = 1;
    if (frame->mMaxSeverity > 0 && frame->mpHeap != nullptr) {
        std::lock_guard<std::recursive_mutex> lock(registry->mLock);
        if (!registry->mSinks.empty()) {
            frame->AssignEventIDs(registry->mNextEventID);
            static const Symbol kEventFrame("EventFrame");
            frame->AddValue(kEventFrame, EventValue::OfInt64(GetFrameNumber(), 0), eEventValue_Add);
            for (EventLog* sink : registry->mSinks) result = std::max(result, sink->OnFrame(*frame));
        }
    }
    if (frame->mpParent != nullptr) frame->mpParent->mRefCount.fetch_sub(1, std::memory_order_relaxed);
    // Every frame of the thread lived in the arena; the pages stay for the next engine frame.
    if (state->mFrames.empty()) state->mArena.Reset();
    return result;
}

const EventLoggerEvent* EventLog::CurrentFrame() { return CurrentOpenFrame(); }

int32_t EventLog::CurrentFrameMaxSeverity() {
    const EventLoggerEvent* frame = CurrentOpenFrame();
    return frame != nullptr ? frame->mMaxSeverity : -10;
}

void EventLog::SuspendThread() { ++tThread.mSuspended; }

void EventLog::ResumeThread() { --tThread.mSuspended; }

bool EventLog::IsThreadSuspended() { return tThread.mSuspended > 0; }

CaptureCurrentEventFrame::CaptureCurrentEventFrame() : mpFrame(CurrentOpenFrame()) {
    if (mpFrame != nullptr) {
        mpFrame->mRefCount.fetch_add(1, std::memory_order_relaxed);
        ++mpFrame->mMuteCount;
    }
}

CaptureCurrentEventFrame::~CaptureCurrentEventFrame() {
    if (mpFrame != nullptr) {
        --mpFrame->mMuteCount;
        mpFrame->mRefCount.fetch_sub(1, std::memory_order_relaxed);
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
