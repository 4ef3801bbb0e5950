#pragma once

#include "GameEngine/core/String.h"

// Where script file functions may reach: the folders of the game's resource locations and the user's folder.
// A name holding a ".." step is refused, and so is an absolute path outside those folders, so that no script
// text can name a file elsewhere on the machine.
namespace ScriptPathRules {

// True for a path with no ".." step whose absolute form, when it is absolute, lies in an allowed folder.
// Relative names are resource names (or, for the host path functions, below the working folder, which is
// checked with IsAllowedHostPath).
bool IsAllowedName(const String& path);
// True for a host path (absolute, or relative to the working folder) with no ".." step that lies inside an
// allowed folder.
bool IsAllowedHostPath(const String& path);

} // namespace ScriptPathRules
