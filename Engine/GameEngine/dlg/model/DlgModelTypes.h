#pragma once

// Publishes the descriptions of the dialog model, so that stored objects whose class is named by hash
// (children, conditions, settings, notes) find it. Part of the engine's start-up type registration.
void RegisterDlgModelTypes();
