#pragma once

// Start-up registration of the engine's type descriptions, in a fixed order, by explicit calls: a stream's
// version table finds a type by its name hash only once the type's description is published.
//
// RegisterAllTypes runs once per engine start, after the thread contexts and before anything streams:
//   1. the meta core: version information, the intrinsic types' operations, the state checksum;
//   2. the engine's own described types, in the order below (types not built yet join the list at their
//      place when they exist);
//   3. the container descriptions, last.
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

} // namespace MetaRegistration
