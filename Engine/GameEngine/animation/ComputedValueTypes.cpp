/*
 * Instantiates ComputedValueDerived for each type of ENGINE_COMPUTED_VALUE_TYPES, which the header
 * declares extern, and puts the matching creation operation on each type's description; one list
 * drives both, so the two cannot drift apart.
 */
#include "GameEngine/animation/ComputedValueTypes.h"

#include "GameEngine/meta/MetaRegistration.h"

#define ENGINE_INSTANTIATE_COMPUTED_VALUE(...) template class ComputedValueDerived<__VA_ARGS__>;
ENGINE_COMPUTED_VALUE_TYPES(ENGINE_INSTANTIATE_COMPUTED_VALUE)
#undef ENGINE_INSTANTIATE_COMPUTED_VALUE

namespace {

// One entry per value type: an entry belongs to one description's list.
template <class T>
struct NewComputedValueEntry {
    static inline MetaOperationEntry sEntry{};
};

template <class T>
void InstallNewComputedValue() {
    MetaClassDescription* type = TypeDescriptionOf<T>();
    // Leaving before the entry is touched matters on a second call: an entry already linked would
    // otherwise have its mpNext cleared.
    if (!type || type->GetOperation(MetaOperation_NewComputedValue)) return;
    MetaOperationEntry& entry = NewComputedValueEntry<T>::sEntry;
    entry.mId = MetaOperation_NewComputedValue;
    entry.mFn = &ComputedValueDerived<T>::MetaOperation_NewComputedValue;
    entry.mpNext = nullptr;
    type->InstallOperation(&entry);
}

} // namespace

void RegisterComputedValueOperations() {
#define ENGINE_INSTALL_COMPUTED_VALUE(...) InstallNewComputedValue<__VA_ARGS__>();
    ENGINE_COMPUTED_VALUE_TYPES(ENGINE_INSTALL_COMPUTED_VALUE)
#undef ENGINE_INSTALL_COMPUTED_VALUE
}
