// The resource location script functions: the configuration scripts build the map of the game's places
// with them (folder and archive locations, logical locations, descriptions handed to the framer, folders
// injected later), and the two address questions the assembly asks.

#include "GameEngine/core/Console.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceFramer.h"
#include "GameEngine/resource/ResourceLocation_OxArchive.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <algorithm>

extern "C" {
#include <lua.h>
}

namespace ScriptResourceLocationFunctionsDetail {

using scriptanswer::Boolean;
using scriptanswer::Nil;

// The functions kept for older projects: they hand back what they were given.
int GiveBack(lua_State* L) { return lua_gettop(L); }

int ResourceCreateConcreteDirectoryLocation(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    const String path = ScriptManager::GetTextArgument(L, 2);
    lua_settop(L, 0);
    // An existing location of that name is enough for true, and this is asked before the path is
    // looked at. A second call with another path therefore changes nothing and still succeeds.
    if (ResourceConcreteLocation::FindByName(Symbol(name))) return Boolean(L, true);
    if (name.empty() || path.empty()) return Boolean(L, false);
    return Boolean(L, bool(ResourceConcreteLocation_Directory::FindOrCreate(Symbol(name), path, false)));
}

// Opens an archive that lies in an existing location and makes a location of its contents. The
// script gets no result on any path, so failures show on the console alone. The parent has to be
// created before this is called.
int ResourceCreateConcreteArchiveLocation(lua_State* L) {
    const int count = lua_gettop(L);
    const Symbol name = ScriptManager::GetSymbolArgument(L, 1);
    const Symbol archive = ScriptManager::GetSymbolArgument(L, 2);
    const Symbol parentName = ScriptManager::GetSymbolArgument(L, 3);
    // The flag is optional and false when left out. It relies on the count taken at the top,
    // before the stack is cleared.
    const bool keepInMemory = count >= 4 && ScriptManager::GetBoolArgument(L, 4);
    lua_settop(L, 0);
    if (ResourceConcreteLocation::FindByName(name)) {
        ConsoleMessage(0, nullptr, "The archive location %s exists already", name.AsString().c_str());
        return 0;
    }
    const Ptr<ResourceConcreteLocation> parent = ResourceConcreteLocation::FindByName(parentName);
    if (!parent) {
        ConsoleMessage(0, nullptr, "No location %s holds archives", parentName.AsString().c_str());
        return 0;
    }
    // The archive is opened by its name within the parent, not by a path of its own.
    const Ptr<DataStream> stream = parent->OpenResource(archive, eResourceAccess_Read, 0);
    if (!stream) {
        ConsoleMessage(0, nullptr, "The archive %s could not be opened", parent->GetResourceName(archive).c_str());
        return 0;
    }
    ResourceLocation_OxArchive::Create(name, stream, keepInMemory);
    return 0;
}

// A name already in use, or an empty one, is passed over silently, so a script may repeat the call
// without making a second location.
int ResourceCreateLogicalLocation(lua_State* L) {
    const String name = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    if (!name.empty() && !ResourceLogicalLocation::Find(Symbol(name)))
        ResourceLogicalLocation::New<ResourceLogicalLocation>(Symbol(name));
    return 0;
}

int ResourceExistsLogicalLocation(lua_State* L) {
    const Symbol name = ScriptManager::GetSymbolArgument(L, 1);
    return Boolean(L, !name.IsEmpty() && ResourceLogicalLocation::Find(name));
}

int ResourceLocationInjectIntoResourceSystem(lua_State* L) {
    const String path = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    // Without a framer nothing could be injected: no folder is made either.
    if (path.empty() || !ResourceFramer::Exists()) return Boolean(L, false);
    ResourceDirectory* folder = ResourceDirectory::FindOrCreate(path, true);
    if (!folder) return Boolean(L, false);
    // InjectLocation is given no argument: the folder reaches it through the framer's pending
    // directories. It must therefore be added first.
    ResourceFramer::AddPendingDirectory(folder);
    ResourceFramer::InjectLocation();
    return Boolean(L, true);
}

// Reads the text members as text, the priorities as integers, the flags as booleans and the lists as tables of
// texts; other keys are skipped. A value of another kind leaves its member as a new record has it.
void ReadConfigurationField(lua_State* L, const String& key, int valueIndex,
                            ResourceFramer::ResourceLocationConfiguration& record) {
    // Takes strings and numbers. The length is passed along so that a zero byte does not cut the
    // text short. lua_tolstring turns a number into text in its stack slot, but that slot holds a
    // copy, so the script's table keeps its number.
    auto text = [&](String& member) {
        size_t length = 0;
        const char* chars = lua_type(L, valueIndex) == LUA_TSTRING || lua_type(L, valueIndex) == LUA_TNUMBER
                                ? lua_tolstring(L, valueIndex, &length)
                                : nullptr;
        member = chars ? String(std::string_view(chars, length)) : String();
    };
    auto integer = [&](int32_t& member) {
        int isNumber = 0;
        const lua_Integer value = lua_tointegerx(L, valueIndex, &isNumber);
        // Lua integers can be wider than the member, so values beyond its range are held at the
        // nearest limit: 3000000000 becomes 2147483647. What cannot be read as an integer gives 0.
        member = isNumber ? int32_t(std::clamp<lua_Integer>(value, INT32_MIN, INT32_MAX)) : 0;
    };
    // Collects the values of the table and ignores its keys. A value that is neither text nor
    // number goes in as an empty text, and repeated texts collapse into one entry. valueIndex must
    // count from the bottom of the stack, because the pushes in this walk would shift an index
    // counted from the top.
    auto list = [&](Set<String>& member) {
        member.clear();
        if (!lua_istable(L, valueIndex)) return;
        lua_pushnil(L);
        while (lua_next(L, valueIndex)) {
            size_t length = 0;
            const char* chars = lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER
                                    ? lua_tolstring(L, -1, &length)
                                    : nullptr;
            member.insert(chars ? String(std::string_view(chars, length)) : String());
            // Drops the value but leaves the key, from which lua_next goes on.
            lua_pop(L, 1);
        }
    };
    // The names are compared exactly, including case. A key that matches none of them changes
    // nothing.
    if (key == "name") text(record.name);
    else if (key == "setName") text(record.setName);
    else if (key == "descriptionFilenameOverride") text(record.descriptionFilenameOverride);
    else if (key == "logicalName") text(record.logicalName);
    else if (key == "logicalDestination") text(record.logicalDestination);
    else if (key == "priority") integer(record.priority);
    else if (key == "localDir") text(record.localDir);
    else if (key == "enableMode") text(record.enableMode);
    else if (key == "version") text(record.version);
    else if (key == "descriptionPriority") integer(record.descriptionPriority);
    else if (key == "gameDataName") text(record.gameDataName);
    else if (key == "gameDataPriority") integer(record.gameDataPriority);
    else if (key == "gameDataEnableMode") text(record.gameDataEnableMode);
    else if (key == "localDirIncludeBase") record.localDirIncludeBase = lua_toboolean(L, valueIndex) != 0;
    else if (key == "localDirRecurse") record.localDirRecurse = lua_toboolean(L, valueIndex) != 0;
    else if (key == "localDirIncludeOnly") list(record.localDirIncludeOnly);
    else if (key == "localDirExclude") list(record.localDirExclude);
    else if (key == "gameDataArchives") list(record.gameDataArchives);
}

// Walks the table that the script passes, fills one record from it and hands that to the framer.
// Without a table the record is handed over just as it was constructed.
int RegisterResourceDescriptionWithEngine(lua_State* L) {
    ResourceFramer::ResourceLocationConfiguration record;
    // The walk needs at most five slots: the table, a key and its value, and for a list member an
    // inner key and value.
    if (lua_istable(L, 1) && lua_checkstack(L, 6)) {
        // Leaves just the table, so in each round the key sits at 2 and the value at 3. The
        // lua_gettop passed below is thus a fixed index from the bottom, as the list reader
        // requires.
        lua_settop(L, 1);
        lua_pushnil(L);
        while (lua_next(L, 1)) {
            // The key is read through a copy: converting a number key in place would break lua_next.
            String key;
            // Only keys that are strings already are read, so lua_tolstring converts nothing here.
            // Any other key leaves the text empty, which matches no member.
            if (lua_type(L, -2) == LUA_TSTRING) {
                size_t length = 0;
                const char* chars = lua_tolstring(L, -2, &length);
                key = String(std::string_view(chars, length));
            }
            ReadConfigurationField(L, key, lua_gettop(L), record);
            lua_pop(L, 1);
        }
    }
    lua_settop(L, 0);
    ResourceFramer::AddConfiguration(record);
    return 0;
}

// Backslashes become slashes before the lookup, so "a\b" finds a location named "a/b". A name that
// is not found leaves the default location unchanged, with no message.
int ResourceSetDefaultLocation(lua_State* L) {
    String name = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    std::replace(name.begin(), name.end(), '\\', '/');
    if (const Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindByName(Symbol(name)))
        ResourceLocations::SetDefaultLocation(location.Get());
    return 0;
}

// Answers with the name of the location that an address leads to, as a symbol. Whether the
// location holds the resource is not asked.
int ResourceResolveAddressToConcreteLocationID(lua_State* L) {
    const String text = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    ResourceAddress address(text);
    // Only an address that is not yet concrete needs resolving. One that resolves to nothing ends
    // up empty, which leads to the message and nil below.
    if (!address.IsEmpty() && !address.IsConcrete()) address = address.Resolve();
    const ResourceAddress* locationAddress = address.IsEmpty() ? nullptr : address.GetLocationAddress();
    const Ptr<ResourceConcreteLocation> location =
        locationAddress && !locationAddress->IsEmpty() ? ResourceConcreteLocation::FindByAddress(*locationAddress) : nullptr;
    if (!location) {
        ConsoleMessage(0, nullptr, "%s: no location holds %s", ScriptManager::GetLocationString().c_str(), text.c_str());
        return Nil(L);
    }
    ScriptManager::PushSymbol(L, location->GetName());
    return 1;
}

// Takes the name out of the address text alone. Nothing is resolved or looked up, so a name comes
// back for resources that do not exist as well.
int ResourceAddressGetResourceName(lua_State* L) {
    const String text = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    const String name = ResourceAddressString(text).GetName();
    if (name.empty()) {
        ConsoleMessage(0, nullptr, "%s: %s names no resource", ScriptManager::GetLocationString().c_str(), text.c_str());
        return Nil(L);
    }
    return ScriptManager::PushText(L, name);
}

// As the '|' shows, the fourth argument of ResourceCreateConcreteArchiveLocation may be left out.
// The three ResourceInitialize names share GiveBack and so set up nothing.
const ScriptFunctionEntry kEntries[] = {
    {"ResourceCreateConcreteDirectoryLocation", &ResourceCreateConcreteDirectoryLocation, "ss", ScriptEmptyAnswer::eFalse},
    {"ResourceCreateConcreteArchiveLocation", &ResourceCreateConcreteArchiveLocation, "yyy|b", ScriptEmptyAnswer::eNothing},
    {"ResourceCreateLogicalLocation", &ResourceCreateLogicalLocation, "s", ScriptEmptyAnswer::eNothing},
    {"ResourceExistsLogicalLocation", &ResourceExistsLogicalLocation, "y", ScriptEmptyAnswer::eFalse},
    {"ResourceLocationInjectIntoResourceSystem", &ResourceLocationInjectIntoResourceSystem, "s", ScriptEmptyAnswer::eFalse},
    {"RegisterResourceDescriptionWithEngine", &RegisterResourceDescriptionWithEngine, ".", ScriptEmptyAnswer::eNothing},
    {"ResourceSetDefaultLocation", &ResourceSetDefaultLocation, "s", ScriptEmptyAnswer::eNothing},
    {"ResourceInitializeLegacySubproject", &GiveBack, "*", ScriptEmptyAnswer::eDefaultResult},
    {"ResourceInitializeSubprojects", &GiveBack, "*", ScriptEmptyAnswer::eDefaultResult},
    {"ResourceInitializeWritebackCache", &GiveBack, "*", ScriptEmptyAnswer::eDefaultResult},
    {"ResourceResolveAddressToConcreteLocationID", &ResourceResolveAddressToConcreteLocationID, "s", ScriptEmptyAnswer::eNil},
    {"ResourceAddressGetResourceName", &ResourceAddressGetResourceName, "s", ScriptEmptyAnswer::eNil},
};

} // namespace ScriptResourceLocationFunctionsDetail

// Gives access to the table from outside the detail namespace.
const ScriptFunctionList gScriptResourceLocationFunctions = {nullptr, ScriptResourceLocationFunctionsDetail::kEntries};
