#pragma once

#include "GameEngine/resource/HandleObjectInfo.h"

#include <boost/intrusive/set.hpp>

#include <cstddef>
#include <cstdint>
#include <iterator>

// The records of one handle-table bucket, ordered by the name's 64-bit value (equal names allowed, a new
// record goes after those already there). They are kept in trees over consecutive ranges of names, chosen by
// the top bits of the name, so that the trees taken in turn give the one order: a look-up or a link walks a
// tree of a few records instead of one of every record in the bucket, and every step of a long tree walk
// was a cache miss.
class HandleRecordIndex {
public:
    struct NameOf {
        using type = uint64_t;
        uint64_t operator()(const HandleObjectInfo& record) const { return record.GetObjectName().GetCRC(); }
    };
    using Tree = boost::intrusive::multiset<HandleObjectInfo, boost::intrusive::key_of_value<NameOf>,
                                            boost::intrusive::constant_time_size<false>>;

    static constexpr uint32_t kTreeBits = 8;
    static constexpr uint32_t kTreeCount = 1u << kTreeBits;

    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = HandleObjectInfo;
        using difference_type = std::ptrdiff_t;
        using pointer = HandleObjectInfo*;
        using reference = HandleObjectInfo&;

        iterator() = default;
        HandleObjectInfo& operator*() const { return *mIt; }
        HandleObjectInfo* operator->() const { return &*mIt; }
        iterator& operator++() {
            ++mIt;
            Settle();
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const iterator& a, const iterator& b) {
            return a.mTree == b.mTree && (a.mTree == kTreeCount || a.mIt == b.mIt);
        }

    private:
        friend class HandleRecordIndex;
        iterator(HandleRecordIndex* index, uint32_t tree, Tree::iterator it) : mpIndex(index), mTree(tree), mIt(it) {
            Settle();
        }
        // From the end of a tree on to the first record of the next tree that has one, or to the end.
        void Settle() {
            while (mTree < kTreeCount && mIt == mpIndex->mTrees[mTree].end()) {
                if (++mTree == kTreeCount) return;
                mIt = mpIndex->mTrees[mTree].begin();
            }
        }

        HandleRecordIndex* mpIndex = nullptr;
        uint32_t mTree = kTreeCount;
        Tree::iterator mIt{};
    };

    HandleRecordIndex() = default;
    HandleRecordIndex(const HandleRecordIndex&) = delete;
    HandleRecordIndex& operator=(const HandleRecordIndex&) = delete;

    static uint32_t TreeOf(uint64_t name) { return uint32_t(name >> (64 - kTreeBits)); }

    void insert(HandleObjectInfo& record) {
        mTrees[TreeOf(NameOf()(record))].insert(record);
        ++mCount;
    }
    // The records of one name all lie in one tree: a look-up of a name walks that tree alone, without
    // stepping on to the trees after it.
    Tree& TreeFor(uint64_t name) { return mTrees[TreeOf(name)]; }

    // The record's name must be the one it was linked under.
    void erase(HandleObjectInfo& record) {
        mTrees[TreeOf(NameOf()(record))].erase(Tree::s_iterator_to(record));
        --mCount;
    }
    void erase(iterator it) { erase(*it); }

    size_t size() const { return mCount; }
    bool empty() const { return mCount == 0; }

    iterator begin() { return iterator(this, 0, mTrees[0].begin()); }
    iterator end() { return iterator(); }
    iterator lower_bound(uint64_t name) {
        const uint32_t tree = TreeOf(name);
        return iterator(this, tree, mTrees[tree].lower_bound(name));
    }
    iterator upper_bound(uint64_t name) {
        const uint32_t tree = TreeOf(name);
        return iterator(this, tree, mTrees[tree].upper_bound(name));
    }
    iterator iterator_to(HandleObjectInfo& record) {
        return iterator(this, TreeOf(NameOf()(record)), Tree::s_iterator_to(record));
    }

private:
    Tree mTrees[kTreeCount];
    size_t mCount = 0;
};
