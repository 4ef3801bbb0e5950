/*
 * Pairs the values of both enums with the texts that describe them to the meta system.
 */
#include "GameEngine/render/EnumTonemapType.h"

void MetaTypeSetUp<EnumTonemapType>::Describe(MetaTypeBuilder<EnumTonemapType>& b) {
    DescribeEnum(b, {{"eTonemapType_Default", EnumTonemapType::eTonemapType_Default},
                     {"eTonemapType_Filmic", EnumTonemapType::eTonemapType_Filmic}});
}

void MetaTypeSetUp<EnumMeshDebugRenderType>::Describe(MetaTypeBuilder<EnumMeshDebugRenderType>& b) {
    // The second text differs from its constant's spelling; correcting it would change the stored
    // name.
    DescribeEnum(b, {{"eMeshRender_Solid", EnumMeshDebugRenderType::eMeshRender_Solid},
                     {"eMeshRender_Wirefame", EnumMeshDebugRenderType::eMeshRender_Wireframe}});
}
