#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

// What a downstream walk needs of each node of a tree, by the node's place in the tree's node array: whether
// its kind holds children, and the place its next link led to when last followed, with the id it named then.
// A walk along a chain reads this compact array and, of each node, only its next id (to see that the link
// still names what it named): in a large tree the nodes lie scattered, and reading each in turn waits on
// memory for every one. The places also let a walk ask for nodes a few steps ahead.
//
// Only a record of answers: a place whose id no longer matches, or an array out of step with the tree, is
// looked up again.
class DlgDownstreamLinks {
public:
    static constexpr int32_t kUnknown = -1;

    struct Entry {
        uint64_t mNextKey = 0;      // the CRC of the next id that led to mNext
        int32_t mNext = kUnknown;   // the place of the node it named
        uint32_t mHasChildren = 0;  // the kind's eDlgNodeClassHasChildren, 1 or 0
    };

    int32_t GetSize() const { return int32_t(mEntries.size()); }
    const Entry& operator[](int32_t place) const { return mEntries[size_t(place)]; }
    const Entry* Data() const { return mEntries.data(); }
    // The next of a place: a link followed, recorded for the walks after.
    void SetNext(int32_t place, uint64_t key, int32_t next) {
        mEntries[size_t(place)].mNextKey = key;
        mEntries[size_t(place)].mNext = next;
    }

    // The entry of the node at the next place; false (array unchanged) when it cannot grow.
    bool Append(bool hasChildren) {
        try {
            mEntries.push_back(Entry{0, kUnknown, hasChildren ? 1u : 0u});
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    bool Reserve(size_t count) {
        try {
            mEntries.reserve(count);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    // Every place's next unknown again: the ids may name other nodes now.
    void ForgetNexts() {
        for (Entry& entry : mEntries) entry.mNext = kUnknown;
    }
    void Clear() { mEntries.clear(); }

    // The stamp of the tree's id index the recorded nexts hold for; a tree whose index moved on without
    // telling the array has them forgotten before a walk trusts them.
    uint64_t mStamp = 0;

private:
    std::vector<Entry> mEntries;
};
