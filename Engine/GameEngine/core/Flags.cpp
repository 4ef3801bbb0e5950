#include "GameEngine/core/Flags.h"

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <cstring>

namespace {

// Installed under an id that nothing looks up; kept so that the description carries it.
constexpr int32_t kMetaOperation_Reserved4 = 4;

int32_t FlagsConvert(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    const auto* from = static_cast<const MetaConvertData*>(userData);
    if (!object || !from || !from->mpFrom || !from->mpFromType) return eMetaOp_Fail;
    if (from->mpFromType == TypeDescriptionOf<int>()) {
        std::memcpy(object, from->mpFrom, sizeof(uint32_t));
        return eMetaOp_Succeed;
    }
    // No other source converts; the engine reports nothing for it.
    return eMetaOp_Fail;
}

int32_t FlagsReserved(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Succeed; }

} // namespace

void MetaTypeSetUp<Flags>::Describe(MetaTypeBuilder<Flags>& b) {
    b.AddFlags(MetaFlag_NoBlock);
    b.Member("mFlags", MetaFieldOffset(&Flags::mFlags), TypeDescriptionOf<int>());
    b.Operation(MetaOperation_Convert, &FlagsConvert).Operation(kMetaOperation_Reserved4, &FlagsReserved);
}
