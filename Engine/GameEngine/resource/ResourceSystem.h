#pragma once

// Start-up and shutdown of the resource system: what must exist before the first handle is made from a
// name and the first resource loads.
//
// Initialize, once on the main thread after the core (thread contexts, heaps, the interned address set)
// is up, in this order:
//   1. the meta core's registrations that reading and writing resources rely on: the intrinsic types'
//      operations and the type layouts (both may already have run; a second run changes nothing);
//   2. the handle table and the shared empty record;
//   3. the root logical location "<>", through which bare names and addresses resolve;
//   4. the location services of the handle records and the created-resource hook;
//   5. the default resource operations (ResourceOperations::Install).
// Locations (folders, archives, ...) are hung below the root afterwards by whoever mounts them.
//
// Shutdown undoes these in reverse: the defaults go back to their stand-ins, every object loaded from a
// location is detached and destroyed, the table and the empty record go, the services are taken away
// before the locations and folder stores are deleted. The meta core's registrations stay: they belong to
// the meta core, which frees its descriptions last. Records that a forgotten handle still holds outlive
// the table and no longer count their location.
namespace ResourceSystem {

// False when the table or the empty record could not be made (out of memory); nothing is left installed.
bool Initialize();
void Shutdown();
bool IsInitialized();

} // namespace ResourceSystem
