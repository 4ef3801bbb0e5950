// The file and path script functions: resources tested, deleted, copied, listed and made read-only or
// writeable through the resource system, one look at the host file system, path texts, and the names of an
// older file interface that remain with fixed answers.

#include "GameEngine/core/Console.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptRegistration.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"
#include "GameEngine/scriptapi/ScriptPathRules.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <glob.h>

#include <memory>
#include <set>

extern "C" {
#include <lua.h>
}

namespace ScriptFileFunctionsDetail {

using scriptanswer::Nothing;
using scriptanswer::Boolean;

// The one file search of FileFindFirst and FileFindNext.
struct FileSearch {
    String mLocationText;
    std::set<String> mNames;
    std::set<String>::const_iterator mNext;
};
std::unique_ptr<FileSearch> gpSearch;

// The text argument, or empty (with a script error) when it names a place outside the game's folders.
bool ReadName(lua_State* L, int index, String& name) {
    name = ScriptManager::GetTextArgument(L, index);
    if (ScriptPathRules::IsAllowedName(name)) return true;
    ScriptManager::ReportArgumentError("the name reaches outside the game's folders", index);
    return false;
}

int PushText(lua_State* L, const String& text) {
    lua_settop(L, 0);
    return ScriptManager::PushText(L, text);
}

int FileExists(lua_State* L) {
    // Folders of the argument do not matter: only the file name is looked for.
    const String name = ScriptManager::GetTextArgument(L, 1).FileName();
    return Boolean(L, !name.empty() && ResourceLogicalLocation::LocateConcrete(Symbol(name)) != nullptr);
}

int FileExistsGlobal(lua_State* L) {
    const String path = ScriptManager::GetTextArgument(L, 1);
    if (!ScriptPathRules::IsAllowedHostPath(path)) {
        ScriptManager::ReportArgumentError("the path lies outside the game's folders", 1);
        return Boolean(L, false);
    }
    // The text passed; what it matches must pass too (".?" matches "..", a link may lead anywhere).
    glob_t found{};
    bool matched = false;
    bool inside = false;
    if (glob(path.c_str(), GLOB_NOSORT, nullptr, &found) == 0) {
        matched = found.gl_pathc > 0;
        for (size_t i = 0; i < found.gl_pathc && !inside; ++i)
            inside = ScriptPathRules::IsAllowedResolvedPath(found.gl_pathv[i]);
    }
    globfree(&found);
    if (matched && !inside) ScriptManager::ReportArgumentError("the path leads outside the game's folders", 1);
    return Boolean(L, inside);
}

// The resource's file must not lead elsewhere through a link.
bool IsAllowedResource(int index, ResourceConcreteLocation* location, const Symbol& name) {
    if (ScriptPathRules::IsAllowedResource(location, name)) return true;
    ScriptManager::ReportArgumentError("the name leads outside the game's folders", index);
    return false;
}

int FileDelete(lua_State* L) {
    String name;
    if (!ReadName(L, 1, name) || name.empty()) return Nothing(L);
    const Symbol symbol(name);
    if (const Ptr<ResourceConcreteLocation> location = ResourceLogicalLocation::LocateConcrete(symbol))
        location->DeleteResource(symbol);
    return Nothing(L);
}

int FileCopy(lua_State* L) {
    String source, destination;
    if (!ReadName(L, 1, source) || !ReadName(L, 2, destination) || source.empty() || destination.empty())
        return Nothing(L);
    // The copy stays in the source's location.
    const Ptr<ResourceConcreteLocation> location = ResourceLogicalLocation::LocateConcrete(Symbol(source));
    if (!location || !IsAllowedResource(1, location.Get(), Symbol(source))) return Nothing(L);
    const Ptr<DataStream> in = location->OpenResource(Symbol(source), eResourceAccess_Read, 0);
    if (!in) return Nothing(L);
    const Ptr<DataStream> out = ResourceConcreteLocation::OpenResourceStream(location.Get(), destination, eResourceAccess_Write);
    if (out) ResourceConcreteLocation::CopyWhole(in, out);
    return Nothing(L);
}

int SetWriteable(lua_State* L, bool writeable) {
    String name;
    if (!ReadName(L, 1, name) || name.empty()) return Nothing(L);
    const Symbol symbol(name);
    // Changing a link's mode changes the file it leads to.
    const Ptr<ResourceConcreteLocation> location = ResourceLogicalLocation::LocateConcrete(symbol);
    if (location && IsAllowedResource(1, location.Get(), symbol))
        location->SetAccess(symbol, writeable ? eResourceAccess_ReadWrite : eResourceAccess_Read);
    return Nothing(L);
}

int FileMakeWriteable(lua_State* L) { return SetWriteable(L, true); }
int FileMakeReadOnly(lua_State* L) { return SetWriteable(L, false); }

int FileFindFirst(lua_State* L) {
    const String pattern = ScriptManager::GetTextArgument(L, 1);
    String locationText;
    if (!ReadName(L, 2, locationText)) {
        gpSearch.reset();
        lua_settop(L, 0);
        lua_pushnil(L);
        return 1;
    }
    if (!gpSearch) gpSearch = std::make_unique<FileSearch>();
    gpSearch->mNames.clear();
    const ResourceAddress address = ResourceAddress::FromKindAndText(eResourceScheme_File, locationText, false);
    if (const Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindByAddress(address)) {
        ResourceNameSet names;
        location->GetResourceNames(names, pattern);
        gpSearch->mNames.insert(names.begin(), names.end());
    }
    gpSearch->mLocationText = locationText;
    lua_settop(L, 0);
    if (gpSearch->mNames.empty()) {
        gpSearch.reset();
        lua_pushnil(L);
        return 1;
    }
    gpSearch->mNext = gpSearch->mNames.begin();
    ScriptManager::PushText(L, *gpSearch->mNext++);
    return 1;
}

int FileFindNext(lua_State* L) {
    const String locationText = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    if (!gpSearch || gpSearch->mLocationText != locationText || gpSearch->mNext == gpSearch->mNames.end()) {
        gpSearch.reset();
        lua_pushnil(L);
        return 1;
    }
    ScriptManager::PushText(L, *gpSearch->mNext++);
    return 1;
}

int FileGetFileName(lua_State* L) { return PushText(L, ScriptManager::GetTextArgument(L, 1).FileName()); }

int FileSetExtension(lua_State* L) {
    String path = ScriptManager::GetTextArgument(L, 1);
    const String extension = ScriptManager::GetTextArgument(L, 2);
    return PushText(L, path.SetExtension(extension.c_str()));
}

int FileStripExtension(lua_State* L) {
    String path = ScriptManager::GetTextArgument(L, 1);
    return PushText(L, path.RemoveExtension());
}

int StringPath(lua_State* L) { return PushText(L, ScriptManager::GetTextArgument(L, 1).DirectoryPart()); }

int FileIsLastErrorCorruptSaveFile(lua_State* L) { return Boolean(L, false); }
int FileGetHomeDirectory(lua_State* L) { return PushText(L, String()); }

const ScriptFunctionEntry kEntries[] = {
    {"FileExists", &FileExists, "s", ScriptEmptyAnswer::eFalse},
    {"FileExistsGlobal", &FileExistsGlobal, "s", ScriptEmptyAnswer::eFalse},
    {"FileDelete", &FileDelete, "s", ScriptEmptyAnswer::eNothing},
    {"FileCopy", &FileCopy, "ss", ScriptEmptyAnswer::eNothing},
    {"FileMakeWriteable", &FileMakeWriteable, "s", ScriptEmptyAnswer::eNothing},
    {"FileMakeReadOnly", &FileMakeReadOnly, "s", ScriptEmptyAnswer::eNothing},
    {"FileFindFirst", &FileFindFirst, "ss", ScriptEmptyAnswer::eNil},
    {"FileFindNext", &FileFindNext, "s", ScriptEmptyAnswer::eNil},
    {"FileGetFileName", &FileGetFileName, "s", ScriptEmptyAnswer::eEmptyText},
    {"FileSetExtension", &FileSetExtension, "ss", ScriptEmptyAnswer::eEmptyText},
    {"FileSetExtention", &FileSetExtension, "ss", ScriptEmptyAnswer::eEmptyText},
    {"FileStripExtension", &FileStripExtension, "s", ScriptEmptyAnswer::eEmptyText},
    {"FileStripExtention", &FileStripExtension, "s", ScriptEmptyAnswer::eEmptyText},
    {"StringPath", &StringPath, "s", ScriptEmptyAnswer::eEmptyText},
    {"StringFilename", &FileGetFileName, "s", ScriptEmptyAnswer::eEmptyText},
    {"FileIsLastErrorCorruptSaveFile", &FileIsLastErrorCorruptSaveFile, "", ScriptEmptyAnswer::eFalse},
    {"FileClearLastErrorCorruptSaveFile", &Nothing, "", ScriptEmptyAnswer::eNothing},
    {"FileSetCWD", &Nothing, "s", ScriptEmptyAnswer::eNothing},
    {"FileGetHomeDirectory", &FileGetHomeDirectory, "", ScriptEmptyAnswer::eEmptyText},
};

} // namespace ScriptFileFunctionsDetail

const ScriptFunctionList gScriptFileFunctions = {nullptr, ScriptFileFunctionsDetail::kEntries};

