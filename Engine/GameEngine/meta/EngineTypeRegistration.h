#pragma once

#include <span>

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
// Nothing is installed twice: a refused installation (MetaRefusedInstallations) after start-up is a fault.
// FreeAllTypes, the last user of descriptions at engine shutdown, frees every description and takes the meta
// core's defaults and stored layouts away, so that the next start registers from nothing.
namespace MetaRegistration {

void RegisterAllTypes();
void FreeAllTypes();

// The program's own types (its group sits above every other, so this file cannot name them) are registered
// by a function the program installs before RegisterAllTypes, which calls it at their fixed place in the
// order. Registering without it is a fault of the caller: the later types would shift.
using GroupTypeRegistration = void (*)();
void InstallProgramTypeRegistration(GroupTypeRegistration registration);
GroupTypeRegistration GetProgramTypeRegistration();

// One row of the master table: a registered name with the getter that builds it, or, while the type waits
// for its subsystem, no getter and the name of that subsystem.
using MasterTypeGetter = MetaClassDescription* (*)();
struct MasterTypeRow {
    const char* mName;
    MasterTypeGetter mGetter;
    const char* mWaitsFor;
};
std::span<const MasterTypeRow> MasterTypeTable();

// The program's own row of the master table (its input mappers' event mapping), installed with its types.
void InstallProgramEventMappingType(MasterTypeGetter getter);

} // namespace MetaRegistration
