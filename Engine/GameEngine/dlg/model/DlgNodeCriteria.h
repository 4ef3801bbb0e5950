#pragma once

#include <cstdint>

#include "GameEngine/containers/Set.h"
#include "GameEngine/dlg/model/DlgDescribed.h"
#include "GameEngine/dlg/model/DlgNode.h"
#include "GameEngine/meta/MetaEnum.h"
#include "GameEngine/meta/MetaFlags.h"

// The node type code that stands for every kind in a criteria's class ids.
inline constexpr int32_t kDlgNodeTypeAll = 21;

namespace dlg_criteria {

// A test's verdict from the criteria's settings and how the node meets each criterion. idState: 0 no class ids
// given, 1 the node's id not among them, 2 among them. some/all: the node holds some/all of the wanted class
// flags; with no flags wanted, some is false and all true. A verdict that needs the node to be no transparent
// jump answers only whether the criteria are met.
constexpr bool Decide(int32_t test, int32_t flagsThreshold, int32_t criteriaThreshold, int32_t defaultResult,
                      uint32_t idState, bool some, bool all) {
    // eRequired 1, eForbidden 2; eAny 1, eAll 2; eDefaultToPass 1, eDefaultToNotPass 2, ...UnlessTransparent 3.
    const bool flagsGiven = some || !all;
    const int32_t criteria = int32_t(idState != 0) + int32_t(flagsGiven);
    const int32_t matches =
        int32_t(idState == 2) + int32_t(flagsGiven && ((flagsThreshold == 1 && some) || (flagsThreshold == 2 && all)));
    // Neither met nor failed when the threshold is no known value: the default decides alone.
    bool met = false;
    bool failed = false;
    if (criteriaThreshold == 1) {
        met = matches >= 1;
        failed = !met;
    } else if (criteriaThreshold == 2) {
        met = criteria >= 1 && matches == criteria;
        failed = !met;
    }
    const bool decided = criteria >= 1;
    if (test == 1) {
        if (defaultResult == 1) return !(decided && failed);
        if (defaultResult == 2 || defaultResult == 3) return met;
    } else if (test == 2) {
        if (defaultResult == 1) return !met;
        if (defaultResult == 2) return decided && failed;
    }
    return false;
}

// The bit of a verdict row for how the node meets the criteria (see Decide).
constexpr uint32_t Column(uint32_t idState, bool some, bool all) {
    return idState * 4 + uint32_t(some) * 2 + uint32_t(all);
}

// Every verdict for settings whose four values are each 0 to 3: a row per settings (test, flags threshold,
// criteria threshold and default result, two bits each from the lowest), a bit per column.
struct VerdictTable {
    uint16_t mRows[256];
};

constexpr VerdictTable MakeVerdictTable() {
    VerdictTable table{};
    for (uint32_t row = 0; row < 256; ++row)
        for (uint32_t idState = 0; idState < 3; ++idState)
            for (uint32_t held = 0; held < 4; ++held) {
                const bool some = (held & 2) != 0;
                const bool all = (held & 1) != 0;
                if (Decide(int32_t(row & 3), int32_t(row >> 2 & 3), int32_t(row >> 4 & 3), int32_t(row >> 6 & 3),
                           idState, some, all))
                    table.mRows[row] |= uint16_t(1u << Column(idState, some, all));
            }
    return table;
}

inline constexpr VerdictTable kVerdicts = MakeVerdictTable();

} // namespace dlg_criteria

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
        mClassMask |= MaskOf(classID);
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
    // With the every-kind code held, every bit is set.
    static constexpr uint32_t kMaskedIDs = 31;
    static constexpr uint32_t kOtherIDs = 1u << kMaskedIDs;
    static uint32_t MaskBitOf(int32_t classID) {
        return uint32_t(classID) < kMaskedIDs ? 1u << uint32_t(classID) : kOtherIDs;
    }
    // The every-kind code lists every id: its bit brings all the others.
    static uint32_t MaskOf(int32_t classID) { return classID == kDlgNodeTypeAll ? ~0u : MaskBitOf(classID); }
    void RebuildClassMask();
    // The test of a kind without a mark or an id the mask has no bit of, or of settings out of range.
    bool TestInFull(const DlgNode* node) const;
    static bool IsTransparentJump(const DlgNode* node);

    // The ids as one word, so that a test of many nodes reads no tree and takes no branch on each node's id;
    // nonzero exactly when the set holds an id. Run time only, never stored; it sits in the space before the
    // set.
    uint32_t mClassMask = 0;
    // Changed only through AddClass, ClearClasses and the stream, which keep the mask.
    Set<int> mClassIDs;
};

inline bool DlgNodeCriteria::Test(const DlgNode* node) const {
    if (!node) return false;
    // A marked kind with a masked id and settings of known range: one read of the node, one row of the verdict
    // table, no branch that differs between nodes. The rest goes the long way.
    const uint32_t classID = uint32_t(node->MarkedClassID());
    // The four settings side by side in two words (the compiler reads each pair at once), each 0 to 3 when
    // no bit above their lowest two is set.
    const uint64_t testAndFlags = uint64_t(uint32_t(mTestType.mVal)) | uint64_t(uint32_t(mFlagsThreshold.mVal)) << 32;
    const uint64_t criteriaAndDefault =
        uint64_t(uint32_t(mCriteriaThreshold.mVal)) | uint64_t(uint32_t(mDefaultResult.mVal)) << 32;
    if (classID - 1u >= kMaskedIDs - 1u || ((testAndFlags | criteriaAndDefault) & ~0x0000000300000003ull) != 0)
        return TestInFull(node);
    // Test, criteria threshold << 4 | flags threshold << 2, default result << 6: the row.
    const uint64_t paired = testAndFlags | criteriaAndDefault << 4;
    const uint32_t row = uint32_t(paired | paired >> 30);
    const uint32_t wanted = mClassFlags.Bits();
    const uint32_t held = node->MarkedClassFlags() & wanted;
    const uint32_t idState = uint32_t(mClassMask != 0) + ((mClassMask >> classID) & 1u);
    const uint32_t column = dlg_criteria::Column(idState, held != 0, held == wanted);
    const bool pass = ((dlg_criteria::kVerdicts.mRows[row] >> column) & 1u) != 0;
    // Only a required test defaulting so has a set bit in such a row. Asked first: the settings' branch goes
    // the same way for every node, the verdict's need not.
    if (mDefaultResult.mVal == eDefaultToNotPassUnlessTransparent && pass) return !IsTransparentJump(node);
    return pass;
}

DLG_DESCRIBED(DlgNodeCriteria::EnumTestT, "DlgNodeCriteria::EnumTestT")
DLG_DESCRIBED(DlgNodeCriteria::EnumThresholdT, "DlgNodeCriteria::EnumThresholdT")
DLG_DESCRIBED(DlgNodeCriteria::EnumDefaultResultT, "DlgNodeCriteria::EnumDefaultResultT")
DLG_DESCRIBED(DlgNodeCriteria, "DlgNodeCriteria")
