#include "GameEngine/online/EventLog.h"

#include "GameEngine/platform/ProgramServices.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace {

struct EventLogRegistry {
    // Held while sinks run, so a sink never sees two frames at once.
    std::recursive_mutex mLock;
    std::vector<EventLog*> mSinks;
    std::atomic<uint32_t> mNextEventID{0};
};

std::atomic<EventLogRegistry*> gpRegistry{nullptr};
std::atomic<int64_t (*)()> gpFrameNumberSource{nullptr};

// The calling thread's open frames, outermost first. Recording suspends the thread, so nothing the sinks
// cause is recorded into the frame being delivered.
struct EventThreadState {
    std::vector<std::unique_ptr<EventLoggerEvent>> mFrames;
    int32_t mSuspended = 0;
};
thread_local EventThreadState tThread;

struct SuspendScope {
    SuspendScope() { ++tThread.mSuspended; }
    ~SuspendScope() { --tThread.mSuspended; }
};

void AssignEventIDs(EventLogRegistry& registry, EventLoggerEvent* frame) {
    if (frame == nullptr || frame->mEventID != 0) return;
    AssignEventIDs(registry, frame->mpParent);
    frame->mEventID = registry.mNextEventID.fetch_add(1) + 1;
}

} // namespace

const std::vector<EventValue>* EventLoggerEvent::FindEntry(const Symbol& key) const {
    for (const Entry& entry : mEntries)
        if (entry.first == key) return &entry.second;
    return nullptr;
}

void EventLoggerEvent::AddValue(const Symbol& key, const EventValue& value, EventValueMode mode) {
    auto it = std::find_if(mEntries.begin(), mEntries.end(), [&](const Entry& entry) { return entry.first == key; });
    if (it == mEntries.end()) it = mEntries.insert(mEntries.begin(), Entry(key, {}));
    std::vector<EventValue>& values = it->second;
    EventValue* merged = nullptr;
    if (!values.empty()) {
        if (mode == eEventValue_Add) {
            if (value.mKind == eEventValueKind_Symbol) {
                for (EventValue& existing : values)
                    if (existing.mKind == eEventValueKind_Symbol && existing.mSymbolCrc == value.mSymbolCrc)
                        merged = &existing;
            }
        } else {
            merged = &values.front();
            if (merged->mKind == value.mKind) {
                const bool symbol = value.mKind == eEventValueKind_Symbol;
                const bool integer = value.mKind == eEventValueKind_Int64;
                if (mode == eEventValue_Set || symbol) {
                    merged->mInt64 = value.mInt64;
                } else if (mode == eEventValue_Accumulate) {
                    if (integer) merged->mInt64 += value.mInt64;
                    else merged->mDouble += value.mDouble;
                } else if (mode == eEventValue_Maximum) {
                    if (integer) merged->mInt64 = std::max(merged->mInt64, value.mInt64);
                    else merged->mDouble = std::max(merged->mDouble, value.mDouble);
                }
            }
        }
    }
    if (merged != nullptr) merged->mSeverity = std::max(merged->mSeverity, value.mSeverity);
    else values.push_back(value);
    mMaxSeverity = std::max<int32_t>(mMaxSeverity, value.mSeverity);
}

EventLog::EventLog() { Register(this); }

EventLog::~EventLog() { Unregister(this); }

int32_t EventLog::OnValue(const EventLoggerEvent&, const EventValue&) { return 1; }

int32_t EventLog::OnFrame(const EventLoggerEvent&) { return 1; }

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

void EventLog::SetFrameNumberSource(int64_t (*source)()) { gpFrameNumberSource.store(source); }

void EventLog::CreateRegistry() {
    if (gpRegistry.load() == nullptr) gpRegistry.store(new EventLogRegistry());
}

void EventLog::DestroyRegistry() { delete gpRegistry.exchange(nullptr); }

void EventLog::BeginFrame(const char*, int32_t) {
    if (gpRegistry.load() == nullptr || tThread.mSuspended > 0) return;
    SuspendScope suspended;
    auto frame = std::make_unique<EventLoggerEvent>();
    frame->mpParent = tThread.mFrames.empty() ? nullptr : tThread.mFrames.back().get();
    tThread.mFrames.push_back(std::move(frame));
}

int32_t EventLog::RecordValue(const Symbol& key, const EventValue& value, int32_t mode) {
    EventLogRegistry* registry = gpRegistry.load();
    if (registry == nullptr || tThread.mSuspended > 0 || tThread.mFrames.empty()) return 1;
    EventLoggerEvent& frame = *tThread.mFrames.back();
    if (frame.mMuteCount > 0) return 1;
    SuspendScope suspended;
    frame.AddValue(key, value, mode >= eEventValue_Add && mode <= eEventValue_Maximum ? EventValueMode(mode)
                                                                                          : eEventValue_Add);
    int32_t result = 1;
    if (value.mSeverity >= 20) {
        const std::vector<EventValue>* values = frame.FindEntry(key);
        const EventValue& stored = values->back().mKind == value.mKind ? values->back() : value;
        std::lock_guard<std::recursive_mutex> lock(registry->mLock);
        for (EventLog* sink : registry->mSinks) result = std::max(result, sink->OnValue(frame, stored));
    }
    return result;
}

int32_t EventLog::AddEventValue(const Symbol& key, const Symbol& value, int32_t severity, int32_t mode) {
    EventValue recorded;
    recorded.mKind = eEventValueKind_Symbol;
    recorded.mSeverity = static_cast<int8_t>(std::clamp(severity, -128, 127));
    recorded.mSymbolCrc = value.GetCRC();
    return RecordValue(key, recorded, mode);
}

int32_t EventLog::AddEventValue64(const Symbol& key, int64_t value, int32_t severity, int32_t mode) {
    EventValue recorded;
    recorded.mKind = eEventValueKind_Int64;
    recorded.mSeverity = static_cast<int8_t>(std::clamp(severity, -128, 127));
    recorded.mInt64 = value;
    return RecordValue(key, recorded, mode);
}

int32_t EventLog::AddEventNumberValue(const Symbol& key, double value, int32_t severity, int32_t mode) {
    EventValue recorded;
    recorded.mKind = eEventValueKind_Double;
    recorded.mSeverity = static_cast<int8_t>(std::clamp(severity, -128, 127));
    recorded.mDouble = value;
    return RecordValue(key, recorded, mode);
}

int32_t EventLog::EndFrame() {
    EventLogRegistry* registry = gpRegistry.load();
    if (registry == nullptr || tThread.mSuspended > 0 || tThread.mFrames.empty()) return 1;
    SuspendScope suspended;
    std::unique_ptr<EventLoggerEvent> frame = std::move(tThread.mFrames.back());
    tThread.mFrames.pop_back();
    int32_t result = 1;
    if (frame->mMaxSeverity <= 0) return result;
    std::lock_guard<std::recursive_mutex> lock(registry->mLock);
    if (registry->mSinks.empty()) return result;
    AssignEventIDs(*registry, frame.get());
    EventValue number;
    number.mKind = eEventValueKind_Int64;
    const auto source = gpFrameNumberSource.load();
    number.mInt64 = source != nullptr ? source() : 0;
    frame->AddValue(Symbol("EventFrame"), number, eEventValue_Add);
    for (EventLog* sink : registry->mSinks) result = std::max(result, sink->OnFrame(*frame));
    return result;
}

const EventLoggerEvent* EventLog::CurrentFrame() {
    return tThread.mFrames.empty() ? nullptr : tThread.mFrames.back().get();
}

String EventLogSessionName(const String& name) {
    String result = name;
    result += "_";
    result += std::to_string(ProgramServices::Get().GetStartTime()).c_str();
    return result;
}
