/*
 * Mounts folders that hold configuration scripts and runs those scripts in a Lua state reached
 * through the installed script host. Folders gather in one process-wide state after Create;
 * InjectLocation drains them, mounts those with matching files, then runs the prologue, each
 * script and AssembleResources in that order, because each stage uses globals the one before it
 * defined. Deferred patch sets are enabled last, when the locations exist. The drained list is
 * kept so that MountUndescribedFolders can still hang the folders under a project location. The
 * shared state has no lock, so all calls belong on one thread.
 */
#include "GameEngine/resource/ResourceFramer.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/resource/ResourceConcreteLocation_Directory.h"
#include "GameEngine/resource/ResourceDirectory.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/resource/ResourcePatchSet.h"
#include "GameEngine/stream/DataStreamFile_Win.h"

#include <algorithm>
#include <cstring>
#include <map>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace {

// Folder pointers here are not owned: Destroy drops them without deleting a store, so a listed
// store must outlive its stay in these lists.
struct FramerState {
    bool mbExists = false;
    std::vector<ResourceDirectory*> mPending;
    // The folders of the last injection, for MountUndescribedFolders.
    std::vector<ResourceDirectory*> mLastInjected;
    // Grows across injections, unlike the Lua registry, which the prologue empties each time; only
    // Create and Destroy clear it.
    std::vector<ResourceFramer::ResourceLocationConfiguration> mConfigurations;
    // Advances only for a folder that gets mounted: of three folders where the second has no
    // matching file, the first and third become 0 and 1.
    int32_t mMountCounter = 0;
};

// Made on first use and never deleted, so it can be reached during static initialisation and exit
// whatever the order of other statics.
FramerState& State() {
    static FramerState* state = new FramerState;
    return *state;
}

// Not owned. InjectLocation keeps a local copy, but RunScript and ReadScript read this pointer
// again, so the host must stay installed until an injection has returned.
const ResourceScriptHost* gpScriptHost = nullptr;

// A configuration script found in a pending folder.
struct FoundScript {
    String mPath; // the folder's path followed by the file name
    ResourceDirectory* mpFolder = nullptr;
};

// Sets a global without metamethods: the script manager's guard against new globals must not refuse it,
// and the value is handed over as a value, so no text of a folder name is ever run as code.
void RawSetGlobal(lua_State* L, const char* name, const String& text) {
    // Fetches the globals table from the registry; the raw set pops the key and the value, and the
    // last pop removes the table, leaving the stack as it was.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushstring(L, name);
    lua_pushlstring(L, text.data(), text.size());
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void RawSetGlobalBool(lua_State* L, const char* name, bool value) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    lua_pushstring(L, name);
    lua_pushboolean(L, value);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

// The whole file, read through its folder store; false when it cannot be read or is too large for a script.
bool ReadScript(ResourceDirectory* folder, const String& name, std::vector<uint8_t>& bytes) {
    const Ptr<DataStream> stream = folder->Open(Symbol(name), eResourceAccess_Read, 0);
    if (!stream) return false;
    const uint64_t size = stream->GetSize();
    // Checked before the buffer is sized, so an oversized file costs no allocation.
    if (size > gpScriptHost->mMaxScriptFileSize) return false;
    bytes.resize(size_t(size));
    uint64_t done = 0;
    while (done < size) {
        DataStreamOp op;
        op.mpBuffer = bytes.data() + done;
        // The operation's size is narrowed to 32 bits, so each request is capped at 1 GiB and the
        // loop asks again for the rest.
        op.mSize = static_cast<uint32_t>(std::min<uint64_t>(size - done, 1u << 30));
        op.mOffset = done;
        // A read that succeeds but moves no bytes counts as a failure; otherwise a file that came
        // up shorter than its reported size would keep the loop running forever.
        if (!stream->Read(op) || op.mTransferred == 0) return false;
        done += op.mTransferred;
    }
    return true;
}

// A script that does not load or fails stops only itself.
void RunScript(lua_State* L, const FoundScript& script, const String& fileName) {
    const int top = lua_gettop(L);
    std::vector<uint8_t> bytes;
    // Messages and the chunk's name show the folder as the host writes it, not in its stored form.
    const String path = DataStreamFile_Win::ToHostPath(script.mPath);
    if (!ReadScript(script.mpFolder, fileName, bytes)) {
        ConsoleMessage(1, nullptr, "Script %s did not run: it could not be read", path.c_str());
        return;
    }
    const int32_t status = gpScriptHost->mLoadChunk(L, bytes.data(), bytes.size(), path.c_str());
    // The call is made only when loading succeeded. Either failure leaves its error value on top
    // of the stack, which is why index -1 serves both; the reset to the old top then removes it.
    if (status != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
        const String reason = gpScriptHost->mValueToString(L, -1);
        ConsoleMessage(1, nullptr, "Script %s did not run: %s", path.c_str(), reason.c_str());
    }
    lua_settop(L, top);
}

} // namespace

// A second Create without a Destroy between changes nothing, so folders already pending and the
// mount numbering survive it.
void ResourceFramer::Create() {
    FramerState& state = State();
    if (state.mbExists) return;
    state.mbExists = true;
    state.mPending.clear();
    state.mConfigurations.clear();
    state.mMountCounter = 0;
}

void ResourceFramer::Destroy() {
    FramerState& state = State();
    state.mbExists = false;
    state.mPending.clear();
    state.mLastInjected.clear();
    state.mConfigurations.clear();
    state.mConfigurations.shrink_to_fit();
    state.mMountCounter = 0;
}

void ResourceFramer::SetScriptHost(const ResourceScriptHost* host) { gpScriptHost = host; }

const ResourceScriptHost* ResourceFramer::GetScriptHost() { return gpScriptHost; }

bool ResourceFramer::Exists() { return State().mbExists; }

// Duplicates are told apart by store pointer, not by path, so two stores over one folder would
// both be searched.
void ResourceFramer::AddPendingDirectory(ResourceDirectory* directory) {
    FramerState& state = State();
    if (!state.mbExists || !directory) return;
    if (std::find(state.mPending.begin(), state.mPending.end(), directory) != state.mPending.end()) return;
    state.mPending.push_back(directory);
}

std::vector<ResourceDirectory*> ResourceFramer::GetPendingDirectories() { return State().mPending; }

void ResourceFramer::AddConfiguration(const ResourceLocationConfiguration& configuration) {
    FramerState& state = State();
    if (state.mbExists) state.mConfigurations.push_back(configuration);
}

std::vector<ResourceFramer::ResourceLocationConfiguration> ResourceFramer::GetConfigurations() {
    return State().mConfigurations;
}

int32_t ResourceFramer::GetMountCounter() { return State().mMountCounter; }

void ResourceFramer::InjectLocation() {
    FramerState& state = State();
    if (!state.mbExists) return;

    // Ordered by the bytes of the file name; of two folders with one script name the first handed in wins.
    std::map<std::string, FoundScript> scripts;
    for (ResourceDirectory* folder : state.mPending) {
        // Read as the folder is now: content may have arrived since its store was made.
        folder->Refresh();
        // The pattern decides whether the folder is mounted, the extension below only whether a
        // file runs: a folder holding just "_resnotes.txt" still takes a mount number but adds no
        // script.
        ResourceNameSet names;
        if (!folder->GetNames(names, String(kScriptPattern)) || names.empty()) continue;
        const String mountName = String("<GameDataMountPoint") + String(std::to_string(state.mMountCounter++).c_str()) + ">/";
        ResourceConcreteLocation_Directory::CreateOrFind(Symbol(mountName), folder);
        for (const String& name : names) {
            const size_t dot = name.rfind('.');
            // The text after the last dot must be exactly "lua", in lower case: "_resdesc.lua"
            // runs, while "_resdesc.LUA" and "_resdesc.lua.bak" do not.
            if (dot == String::npos || std::string_view(name).substr(dot + 1) != "lua") continue;
            scripts.emplace(std::string(name.c_str()), FoundScript{folder->GetPath() + name, folder});
        }
    }
    // Emptied before any script runs, so a folder that a script hands in waits for the next
    // injection. The clear matters because a moved-from vector has no promised contents. An
    // injection with nothing pending also empties the last-injected list.
    state.mLastInjected = std::move(state.mPending);
    state.mPending.clear();

    const ResourceScriptHost* host = gpScriptHost;
    // Remembers whether the Lua state was opened here; one that was already open belongs to others
    // and must not be closed at the end.
    const bool ownState = host && host->mGetState() == nullptr;
    if (ownState) host->mOpenState();
    lua_State* L = host ? host->mGetState() : nullptr;
    if (L) {
        const int top = lua_gettop(L);
        const char* prologue = GetAssemblyPrologue();
        // A failing prologue is reported but does not stop the injection: the scripts are still
        // tried and the deferred sets still enabled.
        if (luaL_loadbuffer(L, prologue, std::strlen(prologue), "=assembly") != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK)
            ConsoleMessage(1, "ScriptError", "The resource assembly could not be prepared: %s",
                           host->mValueToString(L, -1).c_str());
        lua_settop(L, top);

        for (const auto& [fileName, script] : scripts) {
            String folder = script.mPath.DirectoryPart();
            // The prologue compares folder endings written with '/' against lowered text, so the
            // stored '\\' form would never match an entry such as "_dev/".
            std::replace(folder.begin(), folder.end(), '\\', '/');
            folder.ToLower();
            RawSetGlobal(L, "_currentDirectory", folder);
            RawSetGlobal(L, "_currentFile", String(fileName.c_str()));
            RawSetGlobalBool(L, "_registerCollections", true);
            RunScript(L, script, String(fileName.c_str()));
        }
    }

    std::vector<Ptr<ResourcePatchSet>> deferred;
    // The list is taken after the scripts but before the assembly, and is enabled only after it,
    // when the locations those sets waited for have been made. This runs without a Lua state too.
    ResourcePatchSet::GetDeferred(deferred);

    if (L) {
        const int top = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
        // Looked up by name after the scripts have run, so a script's own AssembleResources
        // replaces the prologue's. The raw lookup yields nil for a missing name without triggering
        // a guard on the globals table.
        lua_pushstring(L, "AssembleResources");
        lua_rawget(L, -2);
        if (lua_isfunction(L, -1)) {
            if (lua_pcall(L, 0, 0, 0) != LUA_OK)
                ConsoleMessage(1, "ScriptError", "AssembleResources failed: %s", host->mValueToString(L, -1).c_str());
        } else {
            ConsoleMessage(1, "ScriptError", "AssembleResources is not a function: nothing is assembled");
        }
        lua_settop(L, top);
    }

    // A set that the scripts or the assembly enabled meanwhile is skipped, so it is not enabled
    // twice.
    for (const Ptr<ResourcePatchSet>& set : deferred)
        if (!set->IsEnabled()) set->Enable(true, true);

    if (ownState) host->mCloseState();
}

// Does not check whether the last injection mounted anything; the caller decides that from the
// mount counter.
bool ResourceFramer::MountUndescribedFolders() {
    FramerState& state = State();
    const Ptr<ResourceLogicalLocation> root = ResourceLocations::GetRoot();
    if (!state.mbExists || state.mLastInjected.empty() || !root) return false;
    if (ResourceLogicalLocation::Find(Symbol(kProjectLocationName))) return false;
    ResourceLogicalLocation* project = ResourceLogicalLocation::New<ResourceLogicalLocation>(Symbol(kProjectLocationName));
    // Until the root accepts the child, the new location is held by nobody else, so the failure
    // path has to delete it.
    if (!project || !root->AddChild(Symbol(kProjectLocationName), 0, project)) {
        if (project) ResourceLogicalLocation::Delete(project);
        ConsoleMessage(1, "ResourceLocation", "The project's locations could not be made");
        return false;
    }
    // Relies on stored paths ending in '\\': a first folder "D:\\Game\\" gives
    // "D:\\Game\\Properties\\". That folder gets the special name only if it was itself among the
    // injected ones; case is ignored in the comparison.
    const String properties = state.mLastInjected.front()->GetPath() + "Properties\\";
    for (ResourceDirectory* directory : state.mLastInjected) {
        const bool isProperties = directory->GetPath().EqualsNoCase(properties);
        const Symbol name = isProperties ? Symbol(kProjectPropertiesLocationName) : Symbol(directory->GetPath());
        const Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation_Directory::CreateOrFind(name, directory);
        if (location) project->AddChild(name, 0, location.Get());
    }
    return true;
}
