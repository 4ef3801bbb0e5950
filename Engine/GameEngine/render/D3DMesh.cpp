#include "GameEngine/render/D3DMesh.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<D3DMesh>::Describe(MetaTypeBuilder<D3DMesh>& b) { b.Extension("d3dmesh"); }
