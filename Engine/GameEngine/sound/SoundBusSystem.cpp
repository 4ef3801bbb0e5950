/*
 * Describes the bus tree, its holder and the name pattern collections to the meta system. The
 * holder also replaces two operations: naming it does nothing, and its version CRC is computed
 * with an extra step that separates its files from an older layout.
 */
#include "GameEngine/sound/SoundBusSystem.h"

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/SerializedVersionInfo.h"

namespace {

int32_t DoNothing(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Succeed; }

// The holder's layout is its members' plus one byte: files of the older holder, with the same members, are told
// apart by it.
int32_t BuildHolderVersionInfo(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    // The generic pass has to run first, because the extra byte is folded into the CRC it leaves
    // in userData. When it fails, its result goes back to the caller and the CRC gets no extra
    // byte.
    const int32_t result = MetaBuildVersionInfo(object, type, member, userData);
    if (result != eMetaOp_Succeed) return result;
    auto* info = static_cast<SerializedVersionInfo*>(userData);
    const uint8_t one = 1;
    // The member CRC is the starting value, so the result still changes whenever a member does,
    // and differs from the CRC of the members alone.
    info->mVersionCrc = CRC32(info->mVersionCrc, &one, 1);
    return result;
}

} // namespace

void MetaTypeSetUp<AssetCollection>::Describe(MetaTypeBuilder<AssetCollection>& b) {
    b.Extension("acol");
    b.Member("mIncludeMasks", &AssetCollection::mIncludeMasks);
    b.Member("mExcludeMasks", &AssetCollection::mExcludeMasks);
    b.Member("mPreFilter", &AssetCollection::mPreFilter, 0x20);
}

void MetaTypeSetUp<SoundBusSystem::BusDescription>::Describe(MetaTypeBuilder<SoundBusSystem::BusDescription>& b) {
    using D = SoundBusSystem::BusDescription;
    // The map's values are BusDescription again, so this one description covers a tree of any
    // depth.
    b.Member("children", &D::children);
    b.Member("fVolumedB", &D::fVolumedB);
    b.Member("fReverbWetLeveldB", &D::fReverbWetLeveldB);
    b.Member("fLowPassFrequencyCutoff", &D::fLowPassFrequencyCutoff);
    b.Member("fHighPassFrequencyCutoff", &D::fHighPassFrequencyCutoff);
    b.Member("bEnableLowPass", &D::bEnableLowPass);
    b.Member("bEnableHighPass", &D::bEnableHighPass);
    b.Member("autoAssignPatternCollection", &D::autoAssignPatternCollection);
}

void MetaTypeSetUp<SoundBusSystem::BusHolder>::Describe(MetaTypeBuilder<SoundBusSystem::BusHolder>& b) {
    b.Extension("audiobus");
    b.Member("masterBus", &SoundBusSystem::BusHolder::masterBus);
    b.Member("assetMap", &SoundBusSystem::BusHolder::assetMap, 0x20);
    b.Operation(MetaOperation_AssignName, &DoNothing);
    // Only the holder takes the extra byte; BusDescription and AssetCollection register no version
    // operation of their own here. Without this line the holder would share its version CRC with
    // the older one.
    b.Operation(MetaOperation_BuildVersionInfo, &BuildHolderVersionInfo);
}

ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION(Map<String, SoundBusSystem::BusDescription>)
