#include "GameEngine/chore/TransitionMap.h"

#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/containers/ContainerMeta.h"

void MetaTypeSetUp<TransitionRemapper>::Describe(MetaTypeBuilder<TransitionRemapper>& b) {
    b.Member("mRemapKeys", &TransitionRemapper::mRemapKeys);
}

void MetaTypeSetUp<TransitionMap::TransitionMapInfo>::Describe(MetaTypeBuilder<TransitionMap::TransitionMapInfo>& b) {
    b.Member("mRemapper", &TransitionMap::TransitionMapInfo::mRemapper);
}

void MetaTypeSetUp<TransitionMap>::Describe(MetaTypeBuilder<TransitionMap>& b) {
    b.Extension("tmap");
    b.Member("mTransitionRemappers", &TransitionMap::mTransitionRemappers);
}
