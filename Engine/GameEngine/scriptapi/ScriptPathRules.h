#pragma once

#include "GameEngine/core/String.h"

class ResourceConcreteLocation;
class Symbol;

// Where script file functions may reach: the folders of the game's resource locations and the user's folder.
// A name holding a ".." step is refused, and so is an absolute path outside those folders, so that no script
// text can name a file elsewhere on the machine. What a name leads to is judged too: the path the file system
// resolves (wildcards expanded, links followed) must lie in one of those folders, as the file system resolves
// them.
namespace ScriptPathRules {

// True for a path with no ".." step whose absolute form, when it is absolute, lies in an allowed folder.
// Relative names are resource names (or, for the host path functions, below the working folder, which is
// checked with IsAllowedHostPath).
bool IsAllowedName(const String& path);
// True for a host path (absolute, or relative to the working folder) with no ".." step that lies inside an
// allowed folder.
bool IsAllowedHostPath(const String& path);
// True when the entry at the host path exists and its resolved path lies inside an allowed folder.
bool IsAllowedResolvedPath(const String& hostPath);
// True unless the resource is a file of a folder location whose resolved path lies outside the allowed
// folders (a link to elsewhere). Resources of other locations and absent ones have no such path.
bool IsAllowedResource(ResourceConcreteLocation* location, const Symbol& name);

} // namespace ScriptPathRules
