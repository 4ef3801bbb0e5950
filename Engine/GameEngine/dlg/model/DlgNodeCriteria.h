#pragma once

#include <cstdint>

#include "GameEngine/containers/Set.h"
#include "GameEngine/dlg/model/DlgDescribed.h"
#include "GameEngine/dlg/model/DlgNode.h"
#include "GameEngine/meta/MetaEnum.h"
#include "GameEngine/meta/MetaFlags.h"

// The node type code that stands for every kind in a criteria's class ids.
inline constexpr int32_t kDlgNodeTypeAll = 21;

// Which nodes qualify: by class id, by class flags, or both; the match either requires or forbids, and the
// default result decides when the criteria do not.
class DlgNodeCriteria {
public:
    enum TestT : int32_t { eRequired = 1, eForbidden = 2 };
    enum ThresholdT : int32_t { eAny = 1, eAll = 2 };
    enum DefaultResultT : int32_t {
        eDefaultToPass = 1,
        eDefaultToNotPass = 2,
        eDefaultToNotPassUnlessTransparent = 3,
    };

    struct EnumTestT : EnumBase {
        int32_t mVal = eRequired;
    };
    struct EnumThresholdT : EnumBase {
        int32_t mVal = eAny;
    };
    struct EnumDefaultResultT : EnumBase {
        int32_t mVal = eDefaultToNotPass;
    };

    DlgNodeCriteria() = default;
    // Copies carry the class mask with the ids. No move operations: a move copies, so that no moved-from
    // criteria keeps a mask its emptied set no longer matches.
    DlgNodeCriteria(const DlgNodeCriteria&) = default;
    DlgNodeCriteria& operator=(const DlgNodeCriteria&) = default;

    // Adds a node class id, or the code 21 for every kind, once.
    void AddClass(int32_t classID) {
        mClassIDs.insert(classID);
        mClassMask |= MaskBitOf(classID);
    }
    // Drops both criteria; the test type, thresholds and default result stay.
    void ClearClasses() {
        mClassFlags = Flags();
        mClassIDs.clear();
        mClassMask = 0;
    }
    const Set<int>& ClassIDs() const { return mClassIDs; }
    // Inline: callers test many nodes in a row.
    bool Test(const DlgNode* node) const;

    // Id 74: the default member streaming; a read brings the class mask up to date with the ids read.
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);

    EnumTestT mTestType;
    EnumThresholdT mFlagsThreshold;
    EnumThresholdT mCriteriaThreshold;
    EnumDefaultResultT mDefaultResult;
    Flags mClassFlags;

private:
    friend struct MetaTypeSetUp<DlgNodeCriteria>;

    // Ids 0 to 30 each have their bit in the class mask; the top bit stands for every other id the set holds.
    static constexpr uint32_t kMaskedIDs = 31;
    static constexpr uint32_t kOtherIDs = 1u << kMaskedIDs;
    static uint32_t MaskBitOf(int32_t classID) {
        return uint32_t(classID) < kMaskedIDs ? 1u << uint32_t(classID) : kOtherIDs;
    }
    void RebuildClassMask();
    // Whether the set holds an id the mask has no bit of.
    bool ListsOtherID(int32_t classID) const;
    static bool IsTransparentJump(const DlgNode* node);

    // The ids as one word, so that a test of many nodes reads no tree and takes no branch on each node's id.
    // Run time only, never stored; it sits in the space before the set.
    uint32_t mClassMask = 0;
    // Changed only through AddClass, ClearClasses and the stream, which keep the mask.
    Set<int> mClassIDs;
};

inline bool DlgNodeCriteria::Test(const DlgNode* node) const {
    if (!node) return false;
    // The kind's id and flags without a call: one read of the node. The only branches on them go the same way
    // for every engine kind, so the reads of many nodes tested in a row overlap.
    const int32_t classID = node->KindClassID();
    int32_t criteria = 0;
    int32_t matches = 0;
    if (!mClassIDs.empty()) {
        ++criteria;
        bool listed;
        if (uint32_t(classID) < kMaskedIDs)
            listed = ((mClassMask >> uint32_t(classID)) & 1u) != 0;
        else
            listed = ListsOtherID(classID);
        const bool everyKind = ((mClassMask >> uint32_t(kDlgNodeTypeAll)) & 1u) != 0;
        matches += int(listed | everyKind);
    }
    if (mClassFlags.Bits() != 0) {
        ++criteria;
        const uint32_t wanted = mClassFlags.Bits();
        const uint32_t held = node->KindClassFlags() & wanted;
        const bool any = mFlagsThreshold.mVal == eAny;
        const bool all = mFlagsThreshold.mVal == eAll;
        matches += int((any & (held != 0)) | (all & (held == wanted)));
    }
    // Neither met nor failed when the threshold is no known value: the default decides alone.
    bool met = false;
    bool failed = false;
    if (mCriteriaThreshold.mVal == eAny) {
        met = matches >= 1;
        failed = !met;
    } else if (mCriteriaThreshold.mVal == eAll) {
        met = criteria >= 1 && matches == criteria;
        failed = !met;
    }
    const bool decided = criteria >= 1;

    switch (mTestType.mVal) {
    case eRequired:
        switch (mDefaultResult.mVal) {
        case eDefaultToPass: return !(decided && failed);
        case eDefaultToNotPass: return met;
        case eDefaultToNotPassUnlessTransparent:
            return met && !IsTransparentJump(node);
        default: return false;
        }
    case eForbidden:
        switch (mDefaultResult.mVal) {
        case eDefaultToPass: return !met;
        case eDefaultToNotPass: return decided && failed;
        case eDefaultToNotPassUnlessTransparent: return false;
        default: return false;
        }
    default: return false;
    }
}

DLG_DESCRIBED(DlgNodeCriteria::EnumTestT, "DlgNodeCriteria::EnumTestT")
DLG_DESCRIBED(DlgNodeCriteria::EnumThresholdT, "DlgNodeCriteria::EnumThresholdT")
DLG_DESCRIBED(DlgNodeCriteria::EnumDefaultResultT, "DlgNodeCriteria::EnumDefaultResultT")
DLG_DESCRIBED(DlgNodeCriteria, "DlgNodeCriteria")
