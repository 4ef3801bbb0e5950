/*
 * Saves, restores and releases the optional name list that a loader owns. Describe registers the
 * two handlers under operation ids, so they are reached through the meta system with the loader
 * and the stream passed as untyped pointers. On reading, the stream handler leaves the
 * construction to ReadList and puts the result in the loader's holder, which from then on deletes
 * it. Writing must emit its values in the order in which reading takes them.
 */
#include "GameEngine/resource/DependencyLoader.h"

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"

namespace {

// A list made through the type named in the stream: its DCArray<String> part, or null (the object is then
// deleted).
DCArray<String>* ReadList(MetaStream& stream) {
    Symbol typeName;
    if (!stream.ValueSymbol(&typeName)) return nullptr;
    MetaClassDescription* type = MetaClassDescription::FindByHash(typeName.GetCRC());
    if (!type) {
        stream.AddError(0, String::Format("DependencyLoader: no type has the stored name hash %016llx",
                                          static_cast<unsigned long long>(typeName.GetCRC())));
        return nullptr;
    }
    // Only a list of names is made: a file must not make just any type it names.
    MetaClassDescription* listType = TypeDescriptionOf<DCArray<String>>();
    // The exact type is tested first and derived types are let through as well, which is why the
    // result is later cast to its list base.
    if (type != listType && !type->IsDerivedFrom(listType)) {
        stream.AddError(0, String::Format("DependencyLoader: the stored type %s is no list of names",
                                          type->GetTypeName().c_str()));
        return nullptr;
    }
    void* object = type->New();
    if (!object) return nullptr;
    void* list = nullptr;
    // A failed read or a failed cast both leave `list` null, so the one test below covers the two
    // cases and the half-read object is deleted through the type that made it.
    if (MetaPerformOperation(object, type, nullptr, MetaOperation_StreamMembers, &stream) == eMetaOp_Succeed)
        list = type->CastToBase(object, TypeDescriptionOf<DCArray<String>>());
    if (!list) {
        type->Delete(object);
        return nullptr;
    }
    // Ownership passes to the caller.
    return static_cast<DCArray<String>*>(list);
}

} // namespace

template <>
int32_t DependencyLoader<1>::MetaOperation_StreamMembers(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                         void* userData) {
    auto* loader = static_cast<DependencyLoader<1>*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (!loader || !stream) return eMetaOp_Fail;
    if (stream->mMode == eMetaStream_Write) {
        DCArray<String>* list = loader->mpResNames.Get();
        bool present = list != nullptr;
        bool ok = stream->ValueBool(&present);
        if (present) {
            MetaClassDescription* listType = TypeDescriptionOf<DCArray<String>>();
            Symbol typeName = listType->GetTypeSymbol();
            // The call stands left of `&&` so that it runs even after an earlier failure; swapped,
            // a failed bool would skip the type name.
            ok = stream->ValueSymbol(&typeName) && ok;
            ok = MetaPerformOperation(list, listType, nullptr, MetaOpId::MetaOperation_StreamMembers, stream) == eMetaOp_Succeed &&
                 ok;
        }
        return ok ? eMetaOp_Succeed : eMetaOp_Fail;
    }
    bool present = false;
    // When the flag itself cannot be read, the loader keeps the list it had; a stored false
    // empties it.
    if (!stream->ValueBool(&present)) return eMetaOp_Succeed;
    loader->mpResNames.Reset(present ? ReadList(*stream) : nullptr);
    return eMetaOp_Succeed;
}

template <>
int32_t DependencyLoader<1>::MetaOperation_ReleaseDependencies(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                               void*) {
    if (auto* loader = static_cast<DependencyLoader<1>*>(object)) loader->mpResNames.Reset();
    return eMetaOp_Succeed;
}

void MetaTypeSetUp<DependencyLoader<1>>::Describe(MetaTypeBuilder<DependencyLoader<1>>& b) {
    b.AddFlags(0x100000);
    b.Operation(MetaOperation_StreamMembers, &DependencyLoader<1>::MetaOperation_StreamMembers);
    // Id 59 is installed on a few types and never looked up by the engine's own code.
    b.Operation(59, &DependencyLoader<1>::MetaOperation_ReleaseDependencies);
}
