#pragma once

#include <cstdint>

#include "GameEngine/containers/Set.h"
#include "GameEngine/dlg/model/DlgDescribed.h"
#include "GameEngine/meta/MetaEnum.h"
#include "GameEngine/meta/MetaFlags.h"

class DlgNode;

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

    // Adds a node class id, or the code 21 for every kind, once.
    void AddClass(int32_t classID) { mClassIDs.insert(classID); }
    // Drops both criteria; the test type, thresholds and default result stay.
    void ClearClasses() {
        mClassFlags = Flags();
        mClassIDs.clear();
    }
    bool Test(const DlgNode* node) const;

    EnumTestT mTestType;
    EnumThresholdT mFlagsThreshold;
    EnumThresholdT mCriteriaThreshold;
    EnumDefaultResultT mDefaultResult;
    Flags mClassFlags;
    Set<int> mClassIDs;
};

DLG_DESCRIBED(DlgNodeCriteria::EnumTestT, "DlgNodeCriteria::EnumTestT")
DLG_DESCRIBED(DlgNodeCriteria::EnumThresholdT, "DlgNodeCriteria::EnumThresholdT")
DLG_DESCRIBED(DlgNodeCriteria::EnumDefaultResultT, "DlgNodeCriteria::EnumDefaultResultT")
DLG_DESCRIBED(DlgNodeCriteria, "DlgNodeCriteria")
