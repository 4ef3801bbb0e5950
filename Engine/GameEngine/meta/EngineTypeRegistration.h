#pragma once

#include "GameEngine/meta/CoreTypeDeclarations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/TypeRegistrationList.h"

#include <span>
#include <string>
#include <vector>

struct MetaClassDescription;

// Start-up registration of the engine's type descriptions, in a fixed order, by explicit calls: a stream's
// version table finds a type by its name hash only once the type's description is published.
//
// RegisterAllTypes runs once per engine start, after the thread contexts and before anything streams, in
// five steps, each complete before the next:
//   1. the meta core (version information, the intrinsic types' operations, the state checksum) and the
//      mixer, interpolation, comparison, arithmetic and computed-value operations;
//   2. the master table of registered names (MasterTypeTable), then the engine's own described types;
//   3. the handle types and their mixers;
//   4. the animated-value types;
//   5. the container descriptions, last.
// Meta keeps the mechanics and its own types; every group above it supplies its own (the getters of its
// master rows, its named types) from its registration unit, and the program (whose group sits above every
// other) installs the order: which steps call which groups, and the order of the named types.
// Nothing is installed twice: a refused installation (MetaRefusedInstallations) after start-up is a fault.
// FreeAllTypes, the last user of descriptions at engine shutdown, frees every description and takes the meta
// core's defaults and stored layouts away, so that the next start registers from nothing.
namespace MetaRegistration {

void RegisterAllTypes();
void FreeAllTypes();

// The steps that reach the groups above meta, installed by the program before RegisterAllTypes (null takes
// them away). Registering without them is a fault of the caller: the later types would shift.
struct ProgramTypeRegistration {
    void (*mOperations)();     // step 1, after the meta core
    void (*mHandleTypes)();    // step 3
    void (*mAnimatedValues)(); // step 4
    void (*mContainers)();     // step 5
};
void InstallProgramTypeRegistration(const ProgramTypeRegistration* registration);

// One row of the master table: a registered name with the getter that builds it, or, until the group that
// owns the type supplies its getter, no getter and who it waits for.
using MasterTypeGetter = MetaClassDescription* (*)();
struct MasterTypeRow {
    const char* mName;
    MasterTypeGetter mGetter;
    const char* mWaitsFor;
};
std::span<const MasterTypeRow> MasterTypeTable();

// A group supplies the getter of each of its rows, once, before registration; the row keeps its place.
bool SupplyMasterTypeGetter(const char* name, MasterTypeGetter getter);
template <class T>
bool SupplyMasterType() {
    return SupplyMasterTypeGetter(MetaDescriptionNameOf<T>(), &TypeDescriptionOf<T>);
}
// The rows no group has supplied yet.
std::vector<std::string> WaitingMasterRows();

// Step 2's types beyond the master table: each group supplies its own, the program gives their order.
TypeRegistrationList& NamedTypes();
// Meta's own named types.
void RegisterMetaNamedTypes();

// Takes every supplied getter and named type away (the program's shutdown, tests).
void ClearSuppliedTypes();

} // namespace MetaRegistration
