/*
 * Gives enumerations whose value is a text their meta operations, and builds a type description at
 * run time for each named enumeration. The generic ScriptEnum type is described by Describe;
 * ScriptEnumSetValues makes the named ones, borrowing the generic type's flags and lifetime and
 * registering the same five operations. Objects of both kinds are laid out as a ScriptEnum, so one
 * set of operations serves them.
 */
#include "GameEngine/animation/ScriptEnum.h"

#include "GameEngine/animation/AnimationMixer.h"
#include "GameEngine/animation/ComputedValueTypes.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaOperations.h"

#include <cstring>

template class AnimationMixer<ScriptEnum>;
template void MixActiveValues<ScriptEnum>(AnimationMixerBase&, ComputedValue<ScriptEnum>&, float);
template MetaClassDescription* TypeDescriptionOf<AnimationMixer<ScriptEnum>>();
template class ComputedValueDerived<ScriptEnum>;

// The return code tells whether the comparison could be answered, mbResult holds the answer. A
// null on either side succeeds with false, so two nulls are unequal too.
int32_t ScriptEnum::MetaOperation_Equals(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* data = static_cast<MetaEqualsData*>(userData);
    if (!data) return eMetaOp_Fail;
    data->mbResult = false;
    if (!object || !data->mpOther) return eMetaOp_Succeed;
    const String& a = static_cast<const ScriptEnum*>(object)->mCurValue;
    const String& b = static_cast<const ScriptEnum*>(data->mpOther)->mCurValue;
    // The sizes are compared first, which keeps memcmp inside both texts; the match is by bytes,
    // so "Walk" and "walk" differ.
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
    // The text is stored as given, without a look at the enumeration's named values.
    static_cast<ScriptEnum*>(object)->mCurValue = *static_cast<const String*>(userData);
    return eMetaOp_Succeed;
}

// The flag comes first; the mixer and the computed value lead the operations.
void MetaTypeSetUp<ScriptEnum>::Describe(MetaTypeBuilder<ScriptEnum>& b) {
    b.AddFlags(MetaFlag_ScriptEnum);
    b.Operation(MetaOperation_NewAnimationMixer, &AnimationMixer<ScriptEnum>::MetaOperation_NewAnimationMixer)
        .Operation(MetaOperation_NewComputedValue, &ComputedValueDerived<ScriptEnum>::MetaOperation_NewComputedValue)
        .Operation(MetaOperation_Equals, &ScriptEnum::MetaOperation_Equals)
        .Operation(MetaOperation_FormatText, &ScriptEnum::MetaOperation_FormatText)
        .Operation(MetaOperation_ParseText, &ScriptEnum::MetaOperation_ParseText);
    b.Member("mCurValue", &ScriptEnum::mCurValue);
}

// ---- Script enumerations ----------------------------------------------------------------------------------------

namespace {

// What a declared enumeration adds to the generic description's flags: an enumeration (0x8, 0x8000) made at
// run time (0x400), a script enum (0x200), and 0x4.
constexpr uint32_t kScriptEnumTypeFlags = 0x860C;
// The value member: a String (at the start of the value) whose named values are texts.
constexpr uint32_t kScriptEnumMemberFlags = MetaFlag_RuntimeAllocated | MetaMemberFlag_StringValues;

} // namespace

String ScriptEnumTypeName(const String& name) { return MetaCleanTypeName(("ScriptEnum:" + name).c_str()); }

// A run-time description takes no operations from the generic one, so this list has to stay in
// step with the one in Describe.
bool RegisterScriptEnumOperations(MetaDescriptionBuilder& builder) {
    builder.Operation(MetaOperation_Equals, &ScriptEnum::MetaOperation_Equals)
        .Operation(MetaOperation_FormatText, &ScriptEnum::MetaOperation_FormatText)
        .Operation(MetaOperation_ParseText, &ScriptEnum::MetaOperation_ParseText)
        .Operation(MetaOperation_NewAnimationMixer, &AnimationMixer<ScriptEnum>::MetaOperation_NewAnimationMixer)
        .Operation(MetaOperation_NewComputedValue, &ComputedValueDerived<ScriptEnum>::MetaOperation_NewComputedValue);
    return builder.Ok();
}

// Values are numbered by their place: for idle, walk, run the loop adds run as 2, walk as 1, then
// idle as 0. An empty list adds none.
MetaClassDescription* ScriptEnumSetValues(const String& name, std::span<const String> values) {
    const String typeName = ScriptEnumTypeName(name);
    // The first declaration of a name wins: a later call gets the known description back and its
    // values are ignored.
    if (MetaClassDescription* known = MetaClassDescription::FindBySymbol(Symbol(typeName))) return known;

    MetaClassDescription* generic = TypeDescriptionOf<ScriptEnum>();
    MetaClassDescription* description =
        MetaClassDescription::NewRuntime(typeName.c_str(), static_cast<uint32_t>(sizeof(ScriptEnum)));
    if (!description) return nullptr;
    MetaDescriptionBuilder builder(*description);
    builder.AddFlags(generic->mFlags.load(std::memory_order_relaxed) | kScriptEnumTypeFlags);
    builder.Lifetime(generic->mpLifetime);
    // Offset 0 must stay the place of mCurValue, because the operations reach the text through a
    // ScriptEnum cast.
    MetaMemberBuilder member = builder.Member("mCurValue", 0, TypeDescriptionOf<String>(), kScriptEnumMemberFlags);
    // Named values are pushed in front: the last one first, so that the list reads in declaration order.
    for (size_t i = values.size(); i-- > 0;) member.EnumValue(values[i].c_str(), static_cast<int32_t>(i));
    // A failed build is deleted before it is published, and the caller gets null.
    if (!RegisterScriptEnumOperations(builder) || !builder.Ok()) {
        MetaClassDescription::DeleteUnpublishedRuntime(description);
        return nullptr;
    }
    // Publishing comes last, once the member, its values and the operations are in place.
    description->Publish();
    return description;
}
