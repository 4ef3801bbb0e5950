#include "GameEngine/scene/Mover.h"

#include "GameEngine/meta/MetaCountedPtr.h"
#include "GameEngine/scene/Agent.h"

void MetaTypeSetUp<Mover>::Describe(MetaTypeBuilder<Mover>& b) {
    b.Member("mpAgent", MetaFieldOffset(&Mover::mpAgent), MetaCountedPtrDescription());
    b.Member("mFlags", &Mover::mFlags);
    b.Member("mBaseRotation", &Mover::mBaseRotation);
}
