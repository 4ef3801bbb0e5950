#pragma once

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <span>

// A named choice that scripts and properties animate: its current value as text. Property animation uses the
// key's own type for the computed value when that type is described as a script enum.
//
// Scripts declare their own enumerations (ScriptEnumSetValues): each gets a description of its own, named
// "ScriptEnum:" and the enumeration's name, laid out as this class and listing the value names. Values of
// every enumeration compare, print, parse, mix and compute as their text; their mixer and computed value
// are those of the generic ScriptEnum description.
struct ScriptEnum {
    String mCurValue;

    // Operation 9: the texts are identical byte for byte (letter case counts).
    static int32_t MetaOperation_Equals(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                        void* userData);
    // Operation 23: the text form is the value itself.
    static int32_t MetaOperation_FormatText(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                            void* userData);
    // Operation 10: the value becomes the given text unchanged (it need not name a declared value).
    static int32_t MetaOperation_ParseText(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                           void* userData);
};

// The name of the description of the script enumeration `name`: "ScriptEnum:" and the name, cleaned as
// every type name is.
String ScriptEnumTypeName(const String& name);

// Declares the script enumeration `name` with the value names, in their order, and answers its description.
// A name declared before keeps its first declaration: the description of that name is answered unchanged
// (values cannot be redeclared). Null only when the description cannot be allocated; nothing is then
// published.
MetaClassDescription* ScriptEnumSetValues(const String& name, std::span<const String> values);

// Installs on a script enumeration's description, before it is published, the operations every value
// needs, in this order: 9, 23, 10 as above, 7 (a mixer of the generic description's kind) and 48 (a
// computed value that starts empty). False when a record could not be allocated.
bool RegisterScriptEnumOperations(MetaDescriptionBuilder& builder);

template <>
struct MetaTypeName<ScriptEnum> {
    static constexpr auto kName = MetaName("ScriptEnum");
};
template <>
struct MetaTypeSetUp<ScriptEnum> {
    static void Describe(MetaTypeBuilder<ScriptEnum>& b);
};
