#include "GameEngine/chore/StyleGuideRef.h"

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaTrivialOperations.h"

void MetaTypeSetUp<StyleGuideRef>::Describe(MetaTypeBuilder<StyleGuideRef>& b) {
    b.Member("mhStyleGuide", &StyleGuideRef::mhStyleGuide);
    b.Member("mPaletteClassUID", &StyleGuideRef::mPaletteClassUID);
    b.Member("mPaletteClassGroupUID", &StyleGuideRef::mPaletteClassGroupUID);
    b.Member("mOverridden", &StyleGuideRef::mOverridden);
    b.Member("mPaletteClassIndex", &StyleGuideRef::mPaletteClassIndex);
    b.Member("mPalettesUsed", &StyleGuideRef::mPalettesUsed);
    b.Operation(MetaOperation_Reserved4, &MetaOpSucceed);
}
