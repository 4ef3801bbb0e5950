#include "GameEngine/resource/UID.h"

#include "GameEngine/core/Console.h"

int32_t InvalidId() { return UID::kInvalidId; }

namespace UID {

int32_t Generator::GetNextId(bool advance) {
    if (miNextUniqueID == kWrapId) {
        ConsoleMessage(1, nullptr, "Unique ids ran out at %d; starting again at 1", kWrapId);
        miNextUniqueID = 1;
    }
    const int32_t id = miNextUniqueID;
    if (advance) ++miNextUniqueID;
    return id;
}

MetaClassDescription* Generator::GetMetaClassDescription() const { return TypeDescriptionOf<Generator>(); }

MetaClassDescription* Owner::GetMetaClassDescription() const { return TypeDescriptionOf<Owner>(); }

} // namespace UID

// Objects of derived classes (mail boxes, pending system messages, the dialog manager) answer the
// generator's description through GetMetaClassDescription unless they override it.
void MetaTypeSetUp<UID::Generator>::Describe(MetaTypeBuilder<UID::Generator>& b) {
    b.Lifetime(&MetaLifetimeVirtual<UID::Generator>::kTable);
    b.Member("miNextUniqueID", &UID::Generator::miNextUniqueID);
}

void MetaTypeSetUp<UID::Owner>::Describe(MetaTypeBuilder<UID::Owner>& b) {
    b.Lifetime(&MetaLifetimeVirtual<UID::Owner>::kTable);
    b.Member("miUniqueID", &UID::Owner::miUniqueID, 0x20);
}
