/*
 * Supplies the four operations that DescribeEnum attaches to an enumeration: conversion, text
 * parsing, text formatting and equality. They receive an untyped object and find its int32 through
 * the first member of the description. The text operations walk the chain of named values hanging
 * from that same member, so both lookups depend on the value being described as the first member.
 */
#include "GameEngine/meta/MetaEnum.h"

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"

#include <cstring>

namespace {

// The stored value sits where the "mVal" member says (the start of the object for every enumeration).
int32_t* ValueOf(void* object, const MetaClassDescription* type) {
    // Without a description or members the offset is 0, so the object itself is taken as the
    // int32.
    const MetaMemberEntry* member = type ? type->mpFirstMember : nullptr;
    return reinterpret_cast<int32_t*>(static_cast<char*>(object) + (member ? member->mOffset : 0));
}

const MetaEnumValueEntry* FirstValue(const MetaClassDescription* type) {
    return type && type->mpFirstMember ? type->mpFirstMember->FirstEnumValue() : nullptr;
}

} // namespace

void MetaTypeSetUp<EnumBase>::Describe(MetaTypeBuilder<EnumBase>& b) { b.AddFlags(MetaFlag_NotSerialized | 0x20); }

int32_t EnumConvert(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    const auto* from = static_cast<const MetaConvertData*>(userData);
    if (!object || !from || !from->mpFrom) return eMetaOp_Fail;
    // The number is not checked against the named values, so EnumFormatText can fail later on a
    // value stored here.
    if (from->mpFromType == TypeDescriptionOf<int>()) {
        std::memcpy(ValueOf(object, type), from->mpFrom, sizeof(int32_t));
        return eMetaOp_Succeed;
    }
    return MetaDefaultConvert(object, type, member, userData);
}

int32_t EnumParseText(void* object, MetaClassDescription* type, MetaMemberEntry*, void* userData) {
    const auto* text = static_cast<const String*>(userData);
    if (!object || !text) return eMetaOp_Fail;
    for (const MetaEnumValueEntry* value = FirstValue(type); value; value = value->mpNext) {
        // An entry without a name can't be matched, and strlen must not see null; EnumFormatText
        // writes such an entry as empty text.
        if (!value->mName) continue;
        const size_t length = std::strlen(value->mName);
        // Comparing lengths first keeps memcmp inside both texts and rules out prefixes: "Wood"
        // does not match "Wooden".
        if (length == text->size() && std::memcmp(value->mName, text->data(), length) == 0) {
            *ValueOf(object, type) = value->mValue;
            return eMetaOp_Succeed;
        }
    }
    return eMetaOp_Fail;
}

int32_t EnumFormatText(void* object, MetaClassDescription* type, MetaMemberEntry*, void* userData) {
    auto* text = static_cast<String*>(userData);
    if (!object || !text) return eMetaOp_Fail;
    const int32_t stored = *ValueOf(object, type);
    // The chain runs from the last listed value back, so with {"A", 1} and {"B", 1} a stored 1 is
    // written as "B".
    for (const MetaEnumValueEntry* value = FirstValue(type); value; value = value->mpNext) {
        if (value->mValue != stored) continue;
        // The assignment can throw when it allocates; operations report failure by their answer,
        // so the exception stops here.
        try {
            *text = value->mName ? value->mName : "";
        } catch (...) {
            return eMetaOp_Fail;
        }
        return eMetaOp_Succeed;
    }
    return eMetaOp_Fail;
}

int32_t EnumEquals(void* object, MetaClassDescription* type, MetaMemberEntry*, void* userData) {
    auto* data = static_cast<MetaEqualsData*>(userData);
    if (!object || !data || !data->mpOther) return eMetaOp_Fail;
    // Both sides are read at the offset from one description, so the other object must be of the
    // same type.
    data->mbResult = *ValueOf(object, type) == *ValueOf(const_cast<void*>(data->mpOther), type);
    return eMetaOp_Succeed;
}
