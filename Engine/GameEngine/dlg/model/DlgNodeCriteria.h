#pragma once

#include <cstdint>
#include <iterator>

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

// The class-flag bits the marked kinds hold, and for each of them the ids (a bit each) of the kinds holding it.
inline constexpr uint32_t kKindFlagBits = 7;
struct KindsByFlag {
    uint32_t mIDs[kKindFlagBits];
};

constexpr KindsByFlag MakeKindsByFlag() {
    KindsByFlag kinds{};
    for (uint32_t id = 1; id < std::size(kDlgMarkedKindFlags); ++id)
        for (uint32_t bit = 0; bit < kKindFlagBits; ++bit)
            if ((kDlgMarkedKindFlags[id] >> bit & 1u) != 0) kinds.mIDs[bit] |= 1u << id;
    return kinds;
}

inline constexpr KindsByFlag kKindsByFlag = MakeKindsByFlag();

static_assert([] {
    for (uint32_t flags : kDlgMarkedKindFlags)
        if ((flags >> kKindFlagBits) != 0) return false;
    return true;
}(), "every marked kind's flags fall within the bits kKindsByFlag covers");

// The ids (a bit each) of the marked kinds in each way of holding the wanted flags, summed over the ways a
// verdict row's nibble picks: a row of 16 words (one cache line) for each class of wanted flags, the seven bits
// the kinds hold and a top bit for any bit above them (which no kind holds).
struct PassingWords {
    alignas(64) uint32_t mWords[256][16];
};

constexpr PassingWords MakePassingWords() {
    PassingWords table{};
    for (uint32_t wanted = 0; wanted < 256; ++wanted) {
        uint32_t some = 0;
        uint32_t all = (wanted & 0x80u) != 0 ? 0u : ~0u;
        for (uint32_t bit = 0; bit < kKindFlagBits; ++bit)
            if ((wanted >> bit & 1u) != 0) {
                some |= kKindsByFlag.mIDs[bit];
                all &= kKindsByFlag.mIDs[bit];
            }
        // Column's order: some * 2 + all.
        const uint32_t byHeld[4] = {~some & ~all, ~some & all, some & ~all, some & all};
        for (uint32_t nibble = 0; nibble < 16; ++nibble)
            for (uint32_t held = 0; held < 4; ++held)
                if ((nibble >> held & 1u) != 0) table.mWords[wanted][nibble] |= byHeld[held];
    }
    return table;
}

inline constexpr PassingWords kPassingWords = MakePassingWords();

// The marked ids (a bit each, 1 to 30) that pass, from a row of the verdict table, the class mask and the
// wanted flags: a few reads of one line, about what one node's own verdict costs. Settings alone decide it,
// so a test of many nodes works it out once, before the walk, and then asks one bit of it for each node's id.
constexpr uint32_t PassingMarkedIDs(uint32_t verdicts, uint32_t classMask, uint32_t wanted) {
    const uint32_t* words = kPassingWords.mWords[(wanted & 0x7Fu) | (wanted > 0x7Fu ? 0x80u : 0u)];
    // Id state 0 (no ids given) for every id, else 2 for the ids in the mask and 1 for the others.
    if (classMask == 0) return words[verdicts & 15u];
    return (words[verdicts >> 8 & 15u] & classMask) | (words[verdicts >> 4 & 15u] & ~classMask);
}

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
    // The test of a kind without a mark or an id the mask has no bit of, or of settings out of range. Pure
    // (no writes), like IsTransparentJump: a loop of tests keeps the criteria's words in registers across them.
    [[gnu::pure]] bool TestInFull(const DlgNode* node) const;
    [[gnu::pure]] static bool IsTransparentJump(const DlgNode* node);

    // The ids as one word, so that a test of many nodes reads no tree and takes no branch on each node's id;
    // nonzero exactly when the set holds an id. Run time only, never stored; it sits in the space before the
    // set.
    uint32_t mClassMask = 0;
    // Changed only through AddClass, ClearClasses and the stream, which keep the mask.
    Set<int> mClassIDs;
};

inline bool DlgNodeCriteria::Test(const DlgNode* node) const {
    // A marked kind with a masked id and settings of known range: one read of the node and one bit of a word
    // the settings alone give (a marked kind's flags follow from its id), no branch that differs between
    // nodes. The rest goes the long way.
    // The four settings side by side in two words (the compiler reads each pair at once), each 0 to 3 when
    // no bit above their lowest two is set.
    const uint64_t testAndFlags = uint64_t(uint32_t(mTestType.mVal)) | uint64_t(uint32_t(mFlagsThreshold.mVal)) << 32;
    const uint64_t criteriaAndDefault =
        uint64_t(uint32_t(mCriteriaThreshold.mVal)) | uint64_t(uint32_t(mDefaultResult.mVal)) << 32;
    // Test, criteria threshold << 4 | flags threshold << 2, default result << 6: the row. The word comes
    // before anything the node decides (of any settings, the row kept in the table), so that a loop of tests
    // works it out once.
    const uint64_t paired = testAndFlags | criteriaAndDefault << 4;
    const uint32_t row = uint32_t(paired | paired >> 30) & 0xFFu;
    const uint32_t passing = dlg_criteria::PassingMarkedIDs(dlg_criteria::kVerdicts.mRows[row], mClassMask,
                                                            mClassFlags.Bits());
    if (!node) return false;
    const uint32_t classID = uint32_t(node->MarkedClassID());
    if (classID - 1u >= kMaskedIDs - 1u || ((testAndFlags | criteriaAndDefault) & ~0x0000000300000003ull) != 0)
        return TestInFull(node);
    const bool pass = ((passing >> classID) & 1u) != 0;
    // Only a required test defaulting so has a set bit in such a row. Asked first: the settings' branch goes
    // the same way for every node, the verdict's need not.
    if (mDefaultResult.mVal == eDefaultToNotPassUnlessTransparent && pass) return !IsTransparentJump(node);
    return pass;
}

DLG_DESCRIBED(DlgNodeCriteria::EnumTestT, "DlgNodeCriteria::EnumTestT")
DLG_DESCRIBED(DlgNodeCriteria::EnumThresholdT, "DlgNodeCriteria::EnumThresholdT")
DLG_DESCRIBED(DlgNodeCriteria::EnumDefaultResultT, "DlgNodeCriteria::EnumDefaultResultT")
DLG_DESCRIBED(DlgNodeCriteria, "DlgNodeCriteria")
