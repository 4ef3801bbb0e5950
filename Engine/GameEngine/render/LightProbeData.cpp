#include "GameEngine/render/LightProbeData.h"

#include "GameEngine/meta/MetaRegistration.h"

void MetaTypeSetUp<LightProbeData>::Describe(MetaTypeBuilder<LightProbeData>& b) { b.Extension("probe"); }
