#include "GameEngine/meta/MetaCoreTypes.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/MetaStream.h"

#include <cstring>

namespace {

// ---- DebugString --------------------------------------------------------------------------------------------

int32_t DebugStringStream(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    String dropped; // written empty; read into a temporary that is dropped
    return stream->ValueString(&dropped) ? eMetaOp_Succeed : eMetaOp_Fail;
}

int32_t DebugStringConvert(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    const auto* from = static_cast<const MetaConvertData*>(userData);
    if (!object || !from || !from->mpFrom) return eMetaOp_Fail;
    if (from->mpFromType == TypeDescriptionOf<String>() || from->mpFromType == TypeDescriptionOf<DebugString>()) {
        static_cast<String&>(*static_cast<DebugString*>(object)) = *static_cast<const String*>(from->mpFrom);
        return eMetaOp_Succeed;
    }
    return MetaDefaultConvert(object, type, member, userData);
}

int32_t DebugStringChecksum(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* data = static_cast<MetaStateChecksumData*>(userData);
    if (!object || !data) return eMetaOp_Fail;
    const String& text = *static_cast<const String*>(object);
    data->mCrc = CRC32(data->mCrc, text.data(), static_cast<uint32_t>(text.size()));
    return eMetaOp_Succeed;
}

int32_t DebugStringFormat(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* text = static_cast<String*>(userData);
    if (!object || !text) return eMetaOp_Fail;
    *text = *static_cast<const String*>(object);
    return eMetaOp_Succeed;
}

int32_t DebugStringParse(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    const auto* text = static_cast<const String*>(userData);
    if (!object || !text) return eMetaOp_Fail;
    static_cast<String&>(*static_cast<DebugString*>(object)) = *text;
    return eMetaOp_Succeed;
}

// ---- Enumerations -------------------------------------------------------------------------------------------

const MetaEnumValueEntry* NamedValuesOf(const MetaClassDescription* type, const char* member) {
    const MetaMemberEntry* entry = type ? type->FindMember(member) : nullptr;
    return entry && (entry->mFlags & MetaMemberFlag_EnumValue) ? static_cast<const MetaEnumValueEntry*>(entry->mpNamedValues)
                                                             : nullptr;
}

template <const char* kMember>
int32_t EnumParse(void* object, MetaClassDescription* type, MetaMemberEntry*, void* userData) {
    const auto* text = static_cast<const String*>(userData);
    if (!object || !text) return eMetaOp_Fail;
    for (const MetaEnumValueEntry* v = NamedValuesOf(type, kMember); v; v = v->mpNext)
        if (v->mName && std::strcmp(v->mName, text->c_str()) == 0) {
            std::memcpy(object, &v->mValue, 4);
            return eMetaOp_Succeed;
        }
    ConsoleMessage(0, "Meta", "\"%s\" is no value of %s\n", text->c_str(), type && type->mTypeName ? type->mTypeName : "");
    return eMetaOp_Fail;
}

template <const char* kMember>
int32_t EnumFormat(void* object, MetaClassDescription* type, MetaMemberEntry*, void* userData) {
    auto* text = static_cast<String*>(userData);
    if (!object || !text) return eMetaOp_Fail;
    int32_t value;
    std::memcpy(&value, object, 4);
    for (const MetaEnumValueEntry* v = NamedValuesOf(type, kMember); v; v = v->mpNext)
        if (v->mValue == value) {
            *text = v->mName ? v->mName : "";
            return eMetaOp_Succeed;
        }
    return eMetaOp_Fail;
}

int32_t EnumEquals(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* data = static_cast<MetaEqualsData*>(userData);
    if (!data) return eMetaOp_Fail;
    data->mbResult = object && data->mpOther && std::memcmp(object, data->mpOther, 4) == 0;
    return eMetaOp_Succeed;
}

int32_t EnumConvert(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    const auto* from = static_cast<const MetaConvertData*>(userData);
    if (!object || !from || !from->mpFrom) return eMetaOp_Fail;
    if (from->mpFromType == TypeDescriptionOf<int>()) {
        std::memcpy(object, from->mpFrom, 4);
        return eMetaOp_Succeed;
    }
    return MetaDefaultConvert(object, type, member, userData);
}

int32_t AnswerOne(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Succeed; }

constexpr char kVal[] = "mVal";
constexpr char kAlignment[] = "mAlignmentType";

template <class E>
void DescribeEnum(MetaTypeBuilder<E>& b) {
    b.AddFlags(MetaFlag_Enum);
    b.Operation(MetaOperation_Convert, &EnumConvert)
        .Operation(MetaOperation_ParseText, &EnumParse<kVal>)
        .Operation(MetaOperation_FormatText, &EnumFormat<kVal>)
        .Operation(MetaOperation_Equals, &EnumEquals);
}

} // namespace

void MetaTypeSetUp<DebugString>::Describe(MetaTypeBuilder<DebugString>& b) {
    b.Operation(MetaOperation_StreamMembers, &DebugStringStream)
        .Operation(MetaOperation_Convert, &DebugStringConvert)
        .Operation(MetaOperation_StateChecksum, &DebugStringChecksum)
        .Operation(MetaOperation_FormatText, &DebugStringFormat)
        .Operation(MetaOperation_ParseText, &DebugStringParse);
}

void MetaTypeSetUp<EnumBase>::Describe(MetaTypeBuilder<EnumBase>&) {}

void MetaTypeSetUp<EnumHTextAlignmentType>::Describe(MetaTypeBuilder<EnumHTextAlignmentType>& b) {
    DescribeEnum(b);
    // Named values are pushed in front: the last one given is the first of the list.
    b.Member("mVal", &EnumHTextAlignmentType::mVal, MetaMemberFlag_EnumValue)
        .EnumValue("Right Justified", 3)
        .EnumValue("Centered", 2)
        .EnumValue("Left Justified", 1)
        .EnumValue("None", 0);
    b.template Base<EnumBase>();
}

void MetaTypeSetUp<EnumVTextAlignmentType>::Describe(MetaTypeBuilder<EnumVTextAlignmentType>& b) {
    DescribeEnum(b);
    b.Member("mVal", &EnumVTextAlignmentType::mVal, MetaMemberFlag_EnumValue)
        .EnumValue("Bottom", 3)
        .EnumValue("Middle", 2)
        .EnumValue("Top", 1)
        .EnumValue("None", 0);
    b.template Base<EnumBase>();
}

void MetaTypeSetUp<TextAlignmentType>::Describe(MetaTypeBuilder<TextAlignmentType>& b) {
    b.Member("mAlignmentType", &TextAlignmentType::mAlignmentType, MetaMemberFlag_EnumValue)
        .EnumValue("Bottom", 32)
        .EnumValue("Middle", 16)
        .EnumValue("Top", 8)
        .EnumValue("Right Justified", 4)
        .EnumValue("Centered", 2)
        .EnumValue("Left Justified", 1)
        .EnumValue("None", 0);
    b.Operation(MetaOperation_Reserved4, &AnswerOne)
        .Operation(34, &AnswerOne)
        .Operation(MetaOperation_ParseText, &EnumParse<kAlignment>);
}
