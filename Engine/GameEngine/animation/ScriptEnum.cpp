#include "GameEngine/animation/ScriptEnum.h"

#include "GameEngine/meta/MetaOperations.h"

#include <cstring>

int32_t ScriptEnum::MetaOperation_Equals(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* data = static_cast<MetaEqualsData*>(userData);
    if (!data) return eMetaOp_Fail;
    data->mbResult = false;
    if (!object || !data->mpOther) return eMetaOp_Succeed;
    const String& a = static_cast<const ScriptEnum*>(object)->mCurValue;
    const String& b = static_cast<const ScriptEnum*>(data->mpOther)->mCurValue;
    data->mbResult = a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
    return eMetaOp_Succeed;
}

int32_t ScriptEnum::MetaOperation_FormatText(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (!object || !userData) return eMetaOp_Fail;
    *static_cast<String*>(userData) = static_cast<const ScriptEnum*>(object)->mCurValue;
    return eMetaOp_Succeed;
}

int32_t ScriptEnum::MetaOperation_ParseText(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    if (!object || !userData) return eMetaOp_Fail;
    static_cast<ScriptEnum*>(object)->mCurValue = *static_cast<const String*>(userData);
    return eMetaOp_Succeed;
}

// The flag comes first. The mixer and computed-value operations join with the mixing code.
void MetaTypeSetUp<ScriptEnum>::Describe(MetaTypeBuilder<ScriptEnum>& b) {
    b.AddFlags(MetaFlag_ScriptEnum);
    b.Operation(MetaOperation_Equals, &ScriptEnum::MetaOperation_Equals)
        .Operation(MetaOperation_FormatText, &ScriptEnum::MetaOperation_FormatText)
        .Operation(MetaOperation_ParseText, &ScriptEnum::MetaOperation_ParseText);
    b.Member("mCurValue", &ScriptEnum::mCurValue);
}
