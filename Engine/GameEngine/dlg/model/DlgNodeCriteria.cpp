#include "GameEngine/dlg/model/DlgNodeCriteria.h"

#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/meta/MetaRegistration.h"

bool DlgNodeCriteria::Test(const DlgNode* node) const {
    if (!node) return false;
    // The kind's id and flags without a call: one read of the node.
    const int32_t classID = node->KindClassID();
    int32_t criteria = 0;
    int32_t matches = 0;
    if (!mClassIDs.empty()) {
        ++criteria;
        // A set whose last id is below the every-kind code cannot hold it: no second search.
        if (mClassIDs.count(classID) || (*mClassIDs.rbegin() >= kDlgNodeTypeAll && mClassIDs.count(kDlgNodeTypeAll)))
            ++matches;
    }
    if (mClassFlags.Bits() != 0) {
        ++criteria;
        const uint32_t wanted = mClassFlags.Bits();
        const uint32_t flags = node->KindClassFlags();
        if ((mFlagsThreshold.mVal == eAny && (flags & wanted) != 0) ||
            (mFlagsThreshold.mVal == eAll && (flags & wanted) == wanted))
            ++matches;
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
            if (const auto* jump = dynamic_cast<const DlgNodeJump*>(node); jump && jump->mChoiceTransparency != 0)
                return false;
            return met;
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

// Named values chain from the last one given: the lists read from the highest value down.
void MetaTypeSetUp<DlgNodeCriteria::EnumTestT>::Describe(MetaTypeBuilder<DlgNodeCriteria::EnumTestT>& b) {
    DescribeEnum(b, {{"eRequired", DlgNodeCriteria::eRequired}, {"eForbidden", DlgNodeCriteria::eForbidden}});
}

void MetaTypeSetUp<DlgNodeCriteria::EnumThresholdT>::Describe(MetaTypeBuilder<DlgNodeCriteria::EnumThresholdT>& b) {
    DescribeEnum(b, {{"eAny", DlgNodeCriteria::eAny}, {"eAll", DlgNodeCriteria::eAll}});
}

void MetaTypeSetUp<DlgNodeCriteria::EnumDefaultResultT>::Describe(
    MetaTypeBuilder<DlgNodeCriteria::EnumDefaultResultT>& b) {
    DescribeEnum(b, {{"eDefaultToPass", DlgNodeCriteria::eDefaultToPass},
                     {"eDefaultToNotPass", DlgNodeCriteria::eDefaultToNotPass},
                     {"eDefaultToNotPassUnlessTransparent", DlgNodeCriteria::eDefaultToNotPassUnlessTransparent}});
}

void MetaTypeSetUp<DlgNodeCriteria>::Describe(MetaTypeBuilder<DlgNodeCriteria>& b) {
    b.Member("mTestType", &DlgNodeCriteria::mTestType);
    b.Member("mFlagsThreshold", &DlgNodeCriteria::mFlagsThreshold);
    b.Member("mCriteriaThreshold", &DlgNodeCriteria::mCriteriaThreshold);
    b.Member("mDefaultResult", &DlgNodeCriteria::mDefaultResult);
    b.Member("mClassFlags", &DlgNodeCriteria::mClassFlags);
    b.Member("mClassIDs", &DlgNodeCriteria::mClassIDs);
}
