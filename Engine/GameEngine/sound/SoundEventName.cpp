/*
 * Lets the meta system see and compare event names; the verdict goes into the caller's
 * MetaEqualsData, while the return value only tells whether there was one to fill.
 */
#include "GameEngine/sound/SoundEventName.h"

#include "GameEngine/meta/MetaOperations.h"

int32_t SoundEventNameBase::MetaOperation_Equals(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                 void* userData) {
    auto* data = static_cast<MetaEqualsData*>(userData);
    if (!data) return eMetaOp_Fail;
    // Two null objects compare as unequal, since both must exist first.
    data->mbResult = object && data->mpOther &&
                     static_cast<const SoundEventNameBase*>(object)->mEventGuid ==
                         static_cast<const SoundEventNameBase*>(data->mpOther)->mEventGuid;
    return eMetaOp_Succeed;
}

void MetaTypeSetUp<SoundEventNameBase>::Describe(MetaTypeBuilder<SoundEventNameBase>& b) {
    b.Member("mEventGuid", &SoundEventNameBase::mEventGuid);
    b.Operation(MetaOperation_Equals, &SoundEventNameBase::MetaOperation_Equals);
}
