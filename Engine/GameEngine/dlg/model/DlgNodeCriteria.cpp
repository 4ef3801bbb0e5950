/*
 * Gives the full verdict on a node when the header's quick table lookup does not apply, and keeps
 * the class mask in step with the id set. TestInFull reduces node and settings to a few facts and
 * leaves the decision to dlg_criteria::Decide. The mask is what the tests read in place of the
 * set, so streaming, which fills the set directly, has to be followed by a rebuild.
 */
#include "GameEngine/dlg/model/DlgNodeCriteria.h"

#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"

bool DlgNodeCriteria::TestInFull(const DlgNode* node) const {
    const int32_t classID = node->KindClassID();
    const uint32_t wanted = mClassFlags.Bits();
    const uint32_t held = node->KindClassFlags() & wanted;
    bool listed;
    // The cast sends negative ids to the second branch too. There bit 21 is set only by the
    // every-kind code, and the set is searched only if the top bit says it holds an unmasked id.
    // With just id 40 held, node 40 is found that way.
    if (uint32_t(classID) < kMaskedIDs)
        listed = ((mClassMask >> uint32_t(classID)) & 1u) != 0;
    else
        listed = ((mClassMask >> uint32_t(kDlgNodeTypeAll)) & 1u) != 0 ||
                 ((mClassMask & kOtherIDs) != 0 && mClassIDs.count(classID) != 0);
    // A listed id implies a nonzero mask, so the sum is 0, 1 or 2 as Decide expects.
    const uint32_t idState = uint32_t(mClassMask != 0) + uint32_t(listed);
    if (!dlg_criteria::Decide(mTestType.mVal, mFlagsThreshold.mVal, mCriteriaThreshold.mVal, mDefaultResult.mVal,
                              idState, held != 0, held == wanted))
        return false;
    // Reached only when the criteria are met: with these settings a jump with nonzero
    // mChoiceTransparency is still turned down.
    return !(mTestType.mVal == eRequired && mDefaultResult.mVal == eDefaultToNotPassUnlessTransparent &&
             IsTransparentJump(node));
}

bool DlgNodeCriteria::IsTransparentJump(const DlgNode* node) {
    const auto* jump = dynamic_cast<const DlgNodeJump*>(node);
    return jump && jump->mChoiceTransparency != 0;
}

void DlgNodeCriteria::RebuildClassMask() {
    // Starts from zero so that ids no longer in the set leave no bit behind.
    mClassMask = 0;
    for (int32_t id : mClassIDs) mClassMask |= MaskOf(id);
}

int32_t DlgNodeCriteria::MetaOperation_StreamMembers(void* object, MetaClassDescription* type,
                                                     MetaMemberEntry* member, void* userData) {
    const int32_t result = MetaDefaultStreamMembers(object, type, member, userData);
    // Done whatever the result, since a failed read may already have changed the set.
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
