#include "GameEngine/core/HandleTable.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"

namespace {

constexpr uint32_t kCountMask = 0xF;
constexpr uint32_t kGenerationMask = 0x3FF0;
constexpr uint32_t kGenerationStep = 0x10;
constexpr uint32_t kNextShift = 14;
constexpr uint32_t kNextMask = 0x3FFFu << kNextShift;

uint32_t AdvanceGeneration(uint32_t state) {
    return (state & ~kGenerationMask) | ((state + kGenerationStep) & kGenerationMask);
}

} // namespace

HandleTableBase::HandleTableBase(int32_t capacity) {
    if (capacity > kMaxEntries) {
        ConsoleMessage(3, "HandleTable", "HandleTableBase: capacity %d cut to %d", capacity, kMaxEntries);
        capacity = kMaxEntries;
    }
    if (capacity <= 0) return;
    mpEntries = static_cast<Entry*>(EngineHeap::Alloc(uint32_t(capacity) * sizeof(Entry), alignof(Entry)));
    if (!mpEntries) {
        ConsoleMessage(3, "HandleTable", "HandleTableBase: no memory for %d entries", capacity);
        return;
    }
    mCapacity = capacity;
    for (int32_t i = 0; i < capacity; ++i) {
        mpEntries[i].object = nullptr;
        mpEntries[i].state = i + 1 < capacity ? uint32_t(i + 2) << kNextShift : 0;
    }
    mFreeHead = 0;
}

HandleTableBase::~HandleTableBase() { EngineHeap::Free(mpEntries); }

int32_t HandleTableBase::InUse() {
    ScopedCriticalSection hold(mLock);
    return mInUse;
}

int32_t HandleTableBase::PeakInUse() {
    ScopedCriticalSection hold(mLock);
    return mPeakInUse;
}

uint32_t HandleTableBase::Add(ObjectBase* object) {
    if (!object) return kNullHandle;
    ScopedCriticalSection hold(mLock);
    if (mFreeHead < 0) return kNullHandle;
    const int32_t index = mFreeHead;
    Entry& entry = mpEntries[index];
    mFreeHead = int32_t((entry.state & kNextMask) >> kNextShift) - 1;
    entry.state += 1; // the caller's reference; the next-free bits are left as they were
    entry.object = object;
    if (++mInUse > mPeakInUse) mPeakInUse = mInUse;
    return (uint32_t(index + 1) << kNextShift) | (entry.state & kGenerationMask);
}

int32_t HandleTableBase::CurrentIndex(uint32_t handle) const {
    const int32_t index = int32_t((handle & kNextMask) >> kNextShift) - 1;
    // Besides the generation, the entry must exist and be in use: a free entry carries a generation too,
    // and a forged handle must not take a reference on it.
    if (index < 0 || index >= mCapacity) return -1;
    const uint32_t state = mpEntries[index].state;
    if ((state & kCountMask) == 0 || (state & kGenerationMask) != (handle & kGenerationMask)) return -1;
    return index;
}

void HandleTableBase::DropReference(int32_t index, bool advanceGeneration) {
    Entry& entry = mpEntries[index];
    entry.state -= 1;
    if (entry.state & kCountMask) {
        if (advanceGeneration) entry.state = AdvanceGeneration(entry.state);
        return;
    }
    ObjectBase* object = entry.object;
    entry.object = nullptr;
    entry.state = (AdvanceGeneration(entry.state) & kGenerationMask) | (uint32_t(mFreeHead + 1) << kNextShift);
    mFreeHead = index;
    --mInUse;
    // Deleted with the entry already free, so a destructor that uses this table finds it consistent.
    delete object;
}

bool HandleTableBase::Release(uint32_t handle) {
    ScopedCriticalSection hold(mLock);
    const int32_t index = CurrentIndex(handle);
    if (index < 0) return false;
    DropReference(index, true);
    return true;
}

HandleTableBase::Lock::Lock(HandleTableBase& table, uint32_t handle) : mTable(table) {
    ScopedCriticalSection hold(table.mLock);
    const int32_t index = table.CurrentIndex(handle);
    if (index < 0) return;
    uint32_t& state = table.mpEntries[index].state;
    // One more than kMaxReferences would carry into the generation bits.
    if ((state & kCountMask) == kMaxReferences) {
        ConsoleMessage(3, "HandleTable", "HandleTableBase::Lock: handle 0x%x already holds %u references",
                       handle, kMaxReferences);
        return;
    }
    state += 1;
    mIndex = index;
}

HandleTableBase::Lock::~Lock() {
    if (mIndex < 0) return;
    ScopedCriticalSection hold(mTable.mLock);
    mTable.DropReference(mIndex, false);
}

HandleTableBase::ObjectBase* HandleTableBase::Lock::Object() const {
    // The reference held keeps the entry's object in place; no lock needed to read it.
    return mIndex < 0 ? nullptr : mTable.mpEntries[mIndex].object;
}
