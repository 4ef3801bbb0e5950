#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "GameEngine/dlg/DlgObjID.h"

class DlgNode;

// The id-to-node index of a dialog tree: open addressing over one array of (id, node) slots, at most half full,
// so a look-up reads one slot, and entering a node allocates nothing until the array doubles. Nothing walks
// the index: it answers look-ups only.
class DlgNodeIndex {
public:
    DlgNode* Find(const DlgObjID& id) const {
        if (mSlots.empty()) return nullptr;
        const uint64_t key = id.mID.GetCRC();
        for (size_t i = SlotOf(key);; i = (i + 1) & (mSlots.size() - 1)) {
            const Slot& slot = mSlots[i];
            if (!slot.mpNode) return nullptr;
            if (slot.mKey == key) return slot.mpNode;
        }
    }
    // Enters the node under the id, replacing what the id named; false (index unchanged) for a null node or
    // when the array cannot grow.
    bool Set(const DlgObjID& id, DlgNode* node) {
        if (!node) return false;
        if ((mCount + 1) * 2 > mSlots.size() && !Grow()) return false;
        Slot& slot = mSlots[Probe(id.mID.GetCRC())];
        if (!slot.mpNode) ++mCount;
        slot = Slot{id.mID.GetCRC(), node};
        return true;
    }
    // Starts loading the slot where a look-up or entry of the id begins. A large index is read at random, so
    // a batch of entries asks a few ids ahead and its misses overlap instead of following one another.
    void Prefetch(const DlgObjID& id) const {
        if (!mSlots.empty()) __builtin_prefetch(&mSlots[SlotOf(id.mID.GetCRC())], 1);
    }
    // Room for `count` entries without growing; false (index unchanged) when the array cannot grow.
    bool Reserve(size_t count) {
        size_t capacity = mSlots.empty() ? 16 : mSlots.size();
        while (capacity < count * 2) capacity *= 2;
        return capacity == mSlots.size() || Rehash(capacity);
    }
    void clear() {
        mSlots.clear();
        mCount = 0;
    }
    bool empty() const { return mCount == 0; }
    size_t size() const { return mCount; }

private:
    struct Slot {
        uint64_t mKey = 0;
        DlgNode* mpNode = nullptr; // null: an empty slot
    };

    // Fibonacci hashing: every bit of the id reaches the slot number, so ids that differ only in high bits
    // do not pile up. The high half is folded in first: ids in steps of the multiplier itself (n times it)
    // would otherwise land in runs, some 30 probes a look-up at 100,000 nodes.
    size_t SlotOf(uint64_t key) const { return size_t(((key ^ (key >> 32)) * 0x9E3779B97F4A7C15ull) >> mShift); }
    // The slot holding the key, or the empty one where it goes.
    size_t Probe(uint64_t key) const {
        for (size_t i = SlotOf(key);; i = (i + 1) & (mSlots.size() - 1))
            if (!mSlots[i].mpNode || mSlots[i].mKey == key) return i;
    }
    bool Grow() { return Rehash(mSlots.empty() ? 16 : mSlots.size() * 2); }
    bool Rehash(size_t capacity) {
        std::vector<Slot> old;
        try {
            old.reserve(capacity);
            old.resize(capacity);
        } catch (const std::bad_alloc&) {
            return false;
        }
        old.swap(mSlots);
        mShift = 64;
        for (size_t size = capacity; size > 1; size >>= 1) --mShift;
        for (const Slot& slot : old)
            if (slot.mpNode) mSlots[Probe(slot.mKey)] = slot;
        return true;
    }

    std::vector<Slot> mSlots; // a power of two in size, or empty
    size_t mCount = 0;
    int mShift = 64;
};
