#pragma once

#include "GameEngine/meta/MetaRegistration.h"

#include <cstdint>
#include <initializer_list>

// The base of the engine's named-value enumerations. It holds nothing and is never stored; an
// enumeration derives from it and holds one int32 "mVal":
//
//     struct EnumMaterial : EnumBase { int32_t mVal = 1; };
//
// Its description (DescribeEnum) has the flags MetaFlag_Enum, the members "mVal" (int32, with the named
// values) and "Baseclass_EnumBase", and the shared operations 6, 10, 23 and 9 below, so a stream holds
// the bare number and text holds the value's name.
struct EnumBase {};

template <>
struct MetaTypeName<EnumBase> {
    static constexpr auto kName = MetaName("EnumBase");
};
template <>
struct MetaTypeSetUp<EnumBase> {
    static void Describe(MetaTypeBuilder<EnumBase>& b);
};

// Id 6: an int32 source is copied; any other source goes to the default conversion.
int32_t EnumConvert(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
// Id 10: the value whose name equals the whole text (case-sensitive); 0, value unchanged, when none does.
int32_t EnumParseText(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
// Id 23: the name of the first value equal to the stored one; 0, text unchanged, when none is.
int32_t EnumFormatText(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
// Id 9: the two 32-bit values are equal.
int32_t EnumEquals(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);

struct MetaEnumValue {
    const char* mName;
    int32_t mValue;
};

// The set-up of an enumeration T (a struct derived from EnumBase with an int32 mVal). Values are given
// in their listed order; the description's chain runs from the last one to the first.
template <class T>
void DescribeEnum(MetaTypeBuilder<T>& b, std::initializer_list<MetaEnumValue> values) {
    b.AddFlags(MetaFlag_Enum);
    MetaMemberBuilder member = b.Member("mVal", &T::mVal, MetaMemberFlag_EnumValue);
    for (const MetaEnumValue& value : values) member.EnumValue(value.mName, value.mValue);
    b.template Base<EnumBase>();
    b.Operation(MetaOperation_Convert, &EnumConvert)
        .Operation(MetaOperation_ParseText, &EnumParseText)
        .Operation(MetaOperation_FormatText, &EnumFormatText)
        .Operation(MetaOperation_Equals, &EnumEquals);
}
