#pragma once

// Lets meta reach the resource locations: the meta stream opens resources by address through them, and the
// ".vers" files of stored layouts are found and created in them. The first location made installs this.
void InstallMetaStreamLocations();
