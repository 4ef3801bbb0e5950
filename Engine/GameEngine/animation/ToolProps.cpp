/*
 * Stores a ToolProps as one bool and, when that bool reads true, consumes the PropertySet stored
 * behind it.
 */
#include "GameEngine/animation/ToolProps.h"

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/props/PropertySet.h"

int32_t ToolProps::MetaOperation_StreamMembers(void* object, MetaClassDescription*, MetaMemberEntry*,
                                               void* userData) {
    auto* props = static_cast<ToolProps*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!props || !stream) return eMetaOp_Fail;
    // Writing changes the object as well: its flag drops to false, so no PropertySet step follows.
    // After a read the flag keeps the stream's value, even though the set is gone.
    if (stream->mMode == eMetaStream_Write) props->mbHasProps = false;
    if (!stream->ValueBool(&props->mbHasProps)) return eMetaOp_Fail;
    if (!props->mbHasProps) return eMetaOp_Succeed;

    // A stored set is read into a temporary and dropped; a set that does not read fails the value.
    PropertySet discarded;
    // The set is read although its contents go unused, because that moves the stream on to
    // whatever follows it.
    return MetaPerformOperation(&discarded, TypeDescriptionOf<PropertySet>(), nullptr, MetaOpId::MetaOperation_StreamMembers,
                                stream) == eMetaOp_Succeed
               ? eMetaOp_Succeed
               : eMetaOp_Fail;
}

void MetaTypeSetUp<ToolProps>::Describe(MetaTypeBuilder<ToolProps>& b) {
    b.AddFlags(0x400000 | MetaFlag_NoBlock);
    b.Member("mbHasProps", &ToolProps::mbHasProps);
    b.Operation(MetaOperation_StreamMembers, &ToolProps::MetaOperation_StreamMembers);
}
