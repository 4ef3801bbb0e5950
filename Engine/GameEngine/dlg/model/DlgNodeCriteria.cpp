#include "GameEngine/dlg/model/DlgNodeCriteria.h"

#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"

bool DlgNodeCriteria::ListsOtherID(int32_t classID) const {
    return (mClassMask & kOtherIDs) != 0 && mClassIDs.count(classID) != 0;
}

bool DlgNodeCriteria::IsTransparentJump(const DlgNode* node) {
    const auto* jump = dynamic_cast<const DlgNodeJump*>(node);
    return jump && jump->mChoiceTransparency != 0;
}

void DlgNodeCriteria::RebuildClassMask() {
    mClassMask = 0;
    for (int32_t id : mClassIDs) mClassMask |= MaskBitOf(id);
}

int32_t DlgNodeCriteria::MetaOperation_StreamMembers(void* object, MetaClassDescription* type,
                                                     MetaMemberEntry* member, void* userData) {
    const int32_t result = MetaDefaultStreamMembers(object, type, member, userData);
    if (object) static_cast<DlgNodeCriteria*>(object)->RebuildClassMask();
    return result;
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
    b.Operation(MetaOperation_StreamMembers, &DlgNodeCriteria::MetaOperation_StreamMembers);
}
