/*
 * Describes a flag word as one int32 member and gives it two operations. Conversion accepts an
 * int32 and reports any other source type on the console, while the operation under
 * MetaOperation_Reserved4 succeeds without looking at its arguments.
 */
#include "GameEngine/meta/MetaFlags.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaOperations.h"

#include <cstring>

namespace {

// Only an int32 converts into a flag word.
int32_t FlagsConvert(void* object, MetaClassDescription* type, MetaMemberEntry*, void* userData) {
    auto* from = static_cast<MetaConvertData*>(userData);
    // Missing input fails silently; only an unsupported source type produces the message below.
    if (!object || !from || !from->mpFrom) return eMetaOp_Fail;
    if (from->mpFromType == TypeDescriptionOf<int>()) {
        std::memcpy(object, from->mpFrom, sizeof(int32_t));
        return eMetaOp_Succeed;
    }
    // Either name may be null, and null must not reach a %s.
    ConsoleMessage(1, nullptr, "Don't know how to convert from \"%s\" to \"%s\".\n",
                   from->mpFromType && from->mpFromType->mTypeName ? from->mpFromType->mTypeName : "",
                   type && type->mTypeName ? type->mTypeName : "Flags");
    return eMetaOp_Fail;
}

int32_t FlagAnswerOne(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Succeed; }

} // namespace

void MetaTypeSetUp<Flags>::Describe(MetaTypeBuilder<Flags>& b) {
    b.AddFlags(MetaFlag_NoBlock);
    b.Member("mFlags", &Flags::mFlags);
    b.Operation(MetaOperation_Convert, &FlagsConvert).Operation(MetaOperation_Reserved4, &FlagAnswerOne);
}
