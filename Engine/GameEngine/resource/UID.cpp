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

// The id members (miNextUniqueID; miUniqueID with member flag 0x20) are described once the engine's int32
// description exists; until then the types carry their names and lifetimes only.
void MetaTypeSetUp<UID::Generator>::Describe(MetaTypeBuilder<UID::Generator>&) {}

void MetaTypeSetUp<UID::Owner>::Describe(MetaTypeBuilder<UID::Owner>&) {}
