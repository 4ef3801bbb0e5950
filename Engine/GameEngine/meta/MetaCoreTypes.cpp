#include "GameEngine/meta/MetaCoreTypes.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/meta/MetaCountedPtr.h"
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

int32_t AnswerOne(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Succeed; }

// The seven names, exactly; any other text is told to the console as it came and the value stays. Always 1.
int32_t TextAlignmentParse(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    const auto* text = static_cast<const String*>(userData);
    if (!object || !text) return eMetaOp_Succeed;
    if (EnumParseText(object, type, member, userData) != eMetaOp_Succeed) ConsoleMessage(0, nullptr, "%s", text->c_str());
    return eMetaOp_Succeed;
}

} // namespace

// No members and no operations: only the flag, so that every walk passes counted pointers by.
void MetaTypeSetUp<Ptr<PtrBase>>::Describe(MetaTypeBuilder<Ptr<PtrBase>>& b) { b.AddFlags(MetaFlag_NotSerialized); }

template MetaClassDescription* TypeDescriptionOf<Ptr<PtrBase>>();

void MetaTypeSetUp<DebugString>::Describe(MetaTypeBuilder<DebugString>& b) {
    b.Operation(MetaOperation_StreamMembers, &DebugStringStream)
        .Operation(MetaOperation_Convert, &DebugStringConvert)
        .Operation(MetaOperation_StateChecksum, &DebugStringChecksum)
        .Operation(MetaOperation_FormatText, &DebugStringFormat)
        .Operation(MetaOperation_ParseText, &DebugStringParse);
}

void MetaTypeSetUp<EnumHTextAlignmentType>::Describe(MetaTypeBuilder<EnumHTextAlignmentType>& b) {
    DescribeEnum(b, {{"None", 0}, {"Left Justified", 1}, {"Centered", 2}, {"Right Justified", 3}});
}

void MetaTypeSetUp<EnumVTextAlignmentType>::Describe(MetaTypeBuilder<EnumVTextAlignmentType>& b) {
    DescribeEnum(b, {{"None", 0}, {"Top", 1}, {"Middle", 2}, {"Bottom", 3}});
}

// Not an enumeration by its flags: one int32 with named values, parsed by name as enumerations are.
void MetaTypeSetUp<TextAlignmentType>::Describe(MetaTypeBuilder<TextAlignmentType>& b) {
    MetaMemberBuilder member = b.Member("mAlignmentType", &TextAlignmentType::mAlignmentType, MetaMemberFlag_EnumValue);
    for (const MetaEnumValue& value : {MetaEnumValue{"None", 0}, MetaEnumValue{"Left Justified", 1},
                                       MetaEnumValue{"Centered", 2}, MetaEnumValue{"Right Justified", 4},
                                       MetaEnumValue{"Top", 8}, MetaEnumValue{"Middle", 16}, MetaEnumValue{"Bottom", 32}})
        member.EnumValue(value.mName, value.mValue);
    b.Operation(MetaOperation_Reserved4, &AnswerOne).Operation(34, &AnswerOne).Operation(MetaOperation_ParseText, &TextAlignmentParse);
}
