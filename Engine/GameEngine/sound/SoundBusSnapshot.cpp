/*
 * Describes bus snapshots and snapshot suites to the meta system, giving each its file extension,
 * its members and a naming operation that succeeds without storing anything.
 */
#include "GameEngine/sound/SoundBusSnapshot.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"

namespace {

// Snapshot and suite files keep no name of their own.
int32_t AssignName(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Succeed; }

} // namespace

void MetaTypeSetUp<SoundBusSnapshot::Snapshot>::Describe(MetaTypeBuilder<SoundBusSnapshot::Snapshot>& b) {
    using S = SoundBusSnapshot::Snapshot;
    b.Extension("bussnapshot");
    // Registered ahead of the volumes, the reverse of the struct's declaration, because files
    // store the fade time first. mReserved is not registered.
    b.Member("mfFadeTime", &S::mfFadeTime);
    b.Member("mBusVolumes", &S::mBusVolumes);
    b.Operation(MetaOperation_AssignName, &AssignName);
}

void MetaTypeSetUp<SoundBusSnapshot::SnapshotSuite>::Describe(MetaTypeBuilder<SoundBusSnapshot::SnapshotSuite>& b) {
    b.Extension("snapshotsuite");
    b.Member("mSnapshotMap", &SoundBusSnapshot::SnapshotSuite::mSnapshotMap);
    b.Operation(MetaOperation_AssignName, &AssignName);
}
