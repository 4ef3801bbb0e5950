/*
 * Describes the preload package and its two entry types to the meta system, member by member; the
 * preload manager passes the package's description when it serializes a package or looks up its
 * handle.
 */
#include "GameEngine/render/RxEffectPreloadPackage.h"

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"

// The package's two members are arrays of these entry types, and each array type needs a
// description of its own.
ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION(DCArray<RxEffectPreloadPackage::EffectEntry>)
ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION(DCArray<RxEffectPreloadPackage::VarianceEntry>)

namespace {

// A package keeps no name of its own.
int32_t AssignNoName(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Succeed; }

} // namespace

void MetaTypeSetUp<RxEffectPreloadPackage>::Describe(MetaTypeBuilder<RxEffectPreloadPackage>& b) {
    b.Extension("rxfxbpreloadpack");
    b.Member("mEffectEntries", &RxEffectPreloadPackage::mEffectEntries);
    b.Member("mVarianceEntries", &RxEffectPreloadPackage::mVarianceEntries);
    // The handler reports success and stores nothing, so a request to assign a name does not fail
    // on a package.
    b.Operation(MetaOperation_AssignName, &AssignNoName);
}

// Names each field of the struct; a field added there stays undescribed until it gets a line here.
void MetaTypeSetUp<RxEffectPreloadPackage::EffectEntry>::Describe(MetaTypeBuilder<RxEffectPreloadPackage::EffectEntry>& b) {
    b.Member("mEffectType", &RxEffectPreloadPackage::EffectEntry::mEffectType);
    b.Member("mFeatures", &RxEffectPreloadPackage::EffectEntry::mFeatures);
    b.Member("mTimeNeeded", &RxEffectPreloadPackage::EffectEntry::mTimeNeeded);
}

void MetaTypeSetUp<RxEffectPreloadPackage::VarianceEntry>::Describe(
    MetaTypeBuilder<RxEffectPreloadPackage::VarianceEntry>& b) {
    b.Member("mEffectType", &RxEffectPreloadPackage::VarianceEntry::mEffectType);
    b.Member("mFeatures", &RxEffectPreloadPackage::VarianceEntry::mFeatures);
    b.Member("mVariance", &RxEffectPreloadPackage::VarianceEntry::mVariance);
    b.Member("mBlendMode", &RxEffectPreloadPackage::VarianceEntry::mBlendMode);
    b.Member("mTimeNeeded", &RxEffectPreloadPackage::VarianceEntry::mTimeNeeded);
}
