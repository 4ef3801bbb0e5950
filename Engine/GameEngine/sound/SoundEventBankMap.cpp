#include "GameEngine/sound/SoundEventBankMap.h"

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"

namespace {

// A loaded bank map keeps no resource name; the load still succeeds.
int32_t AssignEventBankMapName(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Succeed; }

} // namespace

void MetaTypeSetUp<SoundEventBankMap>::Describe(MetaTypeBuilder<SoundEventBankMap>& b) {
    b.Extension("soundeventbankmap");
    b.Member("mBankMap", &SoundEventBankMap::mBankMap);
    b.Operation(MetaOperation_AssignName, &AssignEventBankMapName);
}
