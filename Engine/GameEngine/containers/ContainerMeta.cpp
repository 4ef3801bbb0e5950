#include "GameEngine/containers/ContainerMeta.h"

#include <cinttypes>

namespace {

const char* ContainerName(const MetaClassDescription* type) {
    return type && type->mTypeName ? type->mTypeName : "container";
}

} // namespace

MetaOperationFn ContainerMetaDetail::ElementOperation(const MetaClassDescription* elementType, int32_t id) {
    if (elementType)
        if (MetaOperationFn fn = elementType->GetOperation(id)) return fn;
    switch (id) {
    case MetaOperation_StreamMembers:
        return &MetaDefaultStreamMembers;
    case MetaOperation_StreamFinish:
        return &MetaDefaultStreamFinish;
    case MetaOperation_StateChecksum:
        return &MetaDefaultStateChecksum;
    case MetaOperation_Equals:
        return &MetaDefaultEquals;
    default:
        return &MetaOpNotApplicable;
    }
}

bool ContainerMetaDetail::TransferCount(MetaStream& stream, int32_t& count) {
    int32_t value = count;
    if (!stream.Value32(&value)) return false;
    count = value;
    return true;
}

bool ContainerMetaDetail::CountFits(MetaStream& stream, int32_t count, const MetaClassDescription* containerType) {
    const uint64_t size = stream.StreamSize();
    const uint64_t position = stream.StreamPosition();
    const uint64_t left = size > position ? size - position : 0;
    if (count >= 0 && uint64_t(count) <= left) return true;
    stream.AddError(0, String::Format("A stored %s of %" PRId32 " elements at offset %" PRIu64
                                      " is more than the %" PRIu64 " bytes left can hold",
                                      ContainerName(containerType), count, position, left));
    return false;
}

void ContainerMetaDetail::ReportNoRoom(MetaStream& stream, int64_t elements,
                                       const MetaClassDescription* containerType) {
    stream.AddError(0, String::Format("No memory for %" PRId64 " elements of a stored %s at offset %" PRIu64, elements,
                                      ContainerName(containerType), stream.StreamPosition()));
}
