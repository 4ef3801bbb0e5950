#pragma once

// Publishes the descriptions of the older dialog system: the resource (found by its extension "dlg"), its
// element classes and the manager's records, so that a file or a saved set that names them by hash finds
// them before any dialog has run. Part of the engine's start-up type registration.
void RegisterDialogTypes();
