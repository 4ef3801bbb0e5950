#include "GameEngine/sound/SoundBusSnapshot.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<SoundBusSnapshot::Snapshot>::Describe(MetaTypeBuilder<SoundBusSnapshot::Snapshot>& b) {
    b.Extension("bussnapshot");
}

void MetaTypeSetUp<SoundBusSnapshot::SnapshotSuite>::Describe(MetaTypeBuilder<SoundBusSnapshot::SnapshotSuite>& b) {
    b.Extension("snapshotsuite");
}
