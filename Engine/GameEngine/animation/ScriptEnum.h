#pragma once

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaRegistration.h"

// A named choice that scripts and properties animate: its current value as text. Property animation uses the
// key's own type for the computed value when that type is described as a script enum.
struct ScriptEnum {
    String mCurValue;

    // Operation 9: the texts are identical byte for byte (letter case counts).
    static int32_t MetaOperation_Equals(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                        void* userData);
    // Operation 23: the text form is the value itself.
    static int32_t MetaOperation_FormatText(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                            void* userData);
    // Operation 10: the value becomes the given text unchanged.
    static int32_t MetaOperation_ParseText(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                           void* userData);
};

template <>
struct MetaTypeName<ScriptEnum> {
    static constexpr auto kName = MetaName("ScriptEnum");
};
template <>
struct MetaTypeSetUp<ScriptEnum> {
    static void Describe(MetaTypeBuilder<ScriptEnum>& b);
};
