#include "GameEngine/render/EnumTonemapType.h"

void MetaTypeSetUp<EnumTonemapType>::Describe(MetaTypeBuilder<EnumTonemapType>& b) {
    DescribeEnum(b, {{"eTonemapType_Default", EnumTonemapType::eTonemapType_Default},
                     {"eTonemapType_Filmic", EnumTonemapType::eTonemapType_Filmic}});
}
