#pragma once

// Installs props' store of the resource patch sets' entries in the preferences (a property set) into
// resource (InstallPatchSetPreferenceStore). Every property set does so when it is made, so the preferences
// never exist without it; only the first call does anything.
void InstallPatchSetPreferences();
