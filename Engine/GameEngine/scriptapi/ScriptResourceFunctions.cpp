// The resource script functions: loading ahead of need, keeping and releasing resources, and asking where
// resources live and what a location holds. Every load they start completes before they return or is left
// to the background load queue; none suspends the calling script.

#include "GameEngine/app/GameEngine.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/Meta.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/AsyncLoadManager.h"
#include "GameEngine/resource/EngineCounters.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/scriptapi/ScriptAnswers.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"
#include "GameEngine/stream/Blowfish.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <cstring>

extern "C" {
#include <lua.h>
}

namespace ScriptResourceFunctionsDetail {

using scriptanswer::Nothing;
using scriptanswer::Boolean;
using scriptanswer::Nil;

// Returns the height of the stack, so Lua takes the arguments themselves, in their order, as the
// results. Two arguments give two results and none gives none.
int GiveBack(lua_State* L) { return lua_gettop(L); }

// What a console message names: the text given, else the record's name.
String NameGiven(lua_State* L, int index, const HandleBase& handle) {
    // The type is tested first because lua_tostring would turn a number into text in its stack
    // slot. Anything but a string falls through to the record's name, then to a fixed text.
    // Callers must come here before they clear the stack, or the argument can no longer be read.
    if (lua_type(L, index) == LUA_TSTRING) return String(lua_tostring(L, index));
    if (HandleObjectInfo* record = handle.GetHandleObjectInfo()) return record->GetNameForMessage();
    return String("(nothing)");
}

// A handle can lack a record in two ways: a null pointer or the shared empty record. Both count as
// no record here. Callers use GetHandleObjectInfo() without a further null test once this has
// answered true, so keep both conditions.
bool IsRecord(const HandleBase& handle) {
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    return record && record != HandleObjectInfo::EmptyRecord();
}

// Reads argument 1 again for the message, so it has to run while the arguments are still on the
// stack. The callers report first and build their answer afterwards.
void ReportNotLoaded(lua_State* L, const HandleBase& handle) {
    ConsoleMessage(0, nullptr, "%s: %s could not be loaded", ScriptManager::GetLocationString().c_str(),
                   NameGiven(L, 1, handle).c_str());
}

// ---- Loading ---------------------------------------------------------------------------------------------

int PushLoaded(lua_State* L, const HandleBase& handle) {
    // The common end of Load and LoadWithEncryptionKey. The record test comes first, so
    // EnsureLoaded is asked of a real record only. Failure is reported on the console and answered
    // with nil, and success with the record as a script value.
    if (!IsRecord(handle) || !handle.EnsureLoaded()) {
        ReportNotLoaded(L, handle);
        return Nil(L);
    }
    lua_settop(L, 0);
    ScriptManager::PushHandleRecord(L, handle.GetHandleObjectInfo());
    return 1;
}

int Load(lua_State* L) {
    const HandleBase handle = ScriptManager::GetResourceHandleArgument(L, 1);
    return PushLoaded(L, handle);
}

// Loads in two steps: the record is first loaded with the chosen cipher, then PushLoaded decides
// the answer. The result of the first step is not looked at, because EnsureLoaded in PushLoaded
// tells whether an object is there.
int LoadWithEncryptionKey(lua_State* L) {
    const HandleBase handle = ScriptManager::GetResourceHandleArgument(L, 1);
    Ptr<Blowfish> cipher;
    if (lua_type(L, 2) == LUA_TSTRING) {
        // Up to the first zero byte, at most the longest key the cipher takes.
        const char* text = lua_tostring(L, 2);
        // One byte longer than the longest key and filled with zeros. strncpy writes no terminator
        // when the text fills the whole length, so the spare byte is what ends the key then.
        char key[BlowfishSettings::kMaxKeyLength + 1] = {};
        std::strncpy(key, text, BlowfishSettings::kMaxKeyLength);
        cipher = EngineNew<Blowfish>(key);
    } else {
        // Taken when the second argument is absent and also when it is not a string: a number is
        // not read as a key.
        cipher = GetDefaultBlowfish();
    }
    // The cipher matters only for a record that has no object yet. With an object already in
    // memory this step is skipped and the key given has no effect.
    if (IsRecord(handle) && !handle.GetHandleObjectInfo()->GetObject()) handle.GetHandleObjectInfo()->Load(cipher);
    cipher = nullptr;
    return PushLoaded(L, handle);
}

// Hands the record to the background queue and answers nothing, so the script does not learn here
// whether the load succeeds. Without a manager, a record or a known type the call does nothing and
// prints no message.
int LoadAsync(lua_State* L) {
    const HandleBase handle = ScriptManager::GetResourceHandleArgument(L, 1);
    lua_settop(L, 0);
    AsyncLoadManager* manager = AsyncLoadManager::Get();
    if (manager && IsRecord(handle) && handle.GetTypeDescription()) manager->LoadAsync(handle.GetHandleObjectInfo(), 0.0f);
    return 0;
}

// Loads nothing: whether the argument names a record.
int PreLoad(lua_State* L) {
    // Serves both PreLoad and PreloadAsync. The optional second argument is not read. True means
    // that the argument has a record, not that its object is in memory; ResourceIsLoaded answers
    // that.
    const HandleBase handle = ScriptManager::GetResourceHandleArgument(L, 1);
    return Boolean(L, IsRecord(handle));
}

int ResourceAdvancePreloadBatch(lua_State* L) {
    // A call without arguments advances by 1. The count of arguments has to be taken before the
    // stack is cleared.
    const int32_t count = lua_gettop(L) >= 1 ? ScriptManager::GetIntegerArgument(L, 1) : 1;
    lua_settop(L, 0);
    EngineCounters::AdvancePreloadBatch(count);
    return 0;
}

// Looks at the loaded flag and starts no load, unlike the queries further down that call
// EnsureLoaded.
int ResourceIsLoaded(lua_State* L) {
    const HandleBase handle = ScriptManager::GetResourceHandleArgument(L, 1);
    return Boolean(L, IsRecord(handle) && handle.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eLoaded));
}

// A missing record and an unload that ObjectCache turns down give the same message. The script
// gets no result in either case, so the console is the one place where the failure shows.
int Unload(lua_State* L) {
    const HandleBase handle = ScriptManager::GetResourceHandleArgument(L, 1);
    if (!IsRecord(handle) || !ObjectCache::UnloadObject(handle))
        ConsoleMessage(0, nullptr, "%s: %s was not unloaded", ScriptManager::GetLocationString().c_str(),
                       NameGiven(L, 1, handle).c_str());
    return Nothing(L);
}

int UnloadAll(lua_State* L) {
    if (ObjectCache* cache = ObjectCache::Get()) cache->UnloadAll();
    return Nothing(L);
}

// The resource is loaded before the mark is changed, whichever way it changes: passing false for a
// resource that is not in memory loads it too. If the load fails the mark stays as it was.
int ResourceSetNonPurgable(lua_State* L) {
    const HandleBase handle = ScriptManager::GetResourceHandleArgument(L, 1);
    const bool pinned = ScriptManager::GetBoolArgument(L, 2);
    if (!IsRecord(handle) || !handle.EnsureLoaded()) {
        ReportNotLoaded(L, handle);
        return Nothing(L);
    }
    handle.GetHandleObjectInfo()->SetNonPurgable(pinned);
    return Nothing(L);
}

int Revert(lua_State* L) {
    // The address counts only when exactly two arguments were given. With one argument the text
    // stays empty and the check below is skipped.
    const String text = lua_gettop(L) == 2 ? ScriptManager::GetTextArgument(L, 2) : String();
    const HandleBase handle = ScriptManager::GetResourceHandleArgument(L, 1);
    if (!IsRecord(handle)) {
        ReportNotLoaded(L, handle);
        return Boolean(L, false);
    }
    if (!text.empty()) {
        const ResourceAddress address(text);
        // The address works as a condition. Addresses without a scheme, locators and cache
        // addresses are refused before any lookup, and the others must belong to a concrete
        // location that can be found. Otherwise the answer is false and the object in memory is
        // left alone.
        const int32_t kind = address.GetKind();
        if (kind == eResourceScheme_None || kind == eResourceScheme_Locator || kind == eResourceScheme_OxCache ||
            !ResourceConcreteLocation::FindByAddress(address))
            return Boolean(L, false);
    }
    // Loads the record itself anew. The address checked above is not passed on, so it has no say
    // in where the data comes from.
    return Boolean(L, handle.GetHandleObjectInfo()->LoadNow());
}

// The label is held by ObjectCache and not in this code; ResourceGetLoadingCall asks the same
// class for it.
int ResourceSetLoadingCall(lua_State* L) {
    const String label = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    ObjectCache::SetLoadingCall(label);
    return 0;
}

int ResourceGetLoadingCall(lua_State* L) {
    lua_settop(L, 0);
    return ScriptManager::PushText(L, ObjectCache::GetLoadingCall());
}

// ---- Queries -------------------------------------------------------------------------------------------

int ResourceExists(lua_State* L) {
    // A table is taken as a script object and exists if it leads to one. This has to be settled
    // before the text path, since lua_tostring gives null for a table.
    if (lua_istable(L, 1)) return Boolean(L, bool(ScriptManager::GetScriptObjectArgument(L, 1, true)));
    if (lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TNUMBER) return Boolean(L, false);
    // A number is accepted and read as its text, so 12 is looked up as "12". The address is built
    // before the stack is cleared, because Lua guarantees the characters only while the string is
    // still on the stack.
    const ResourceAddress address(String(lua_tostring(L, 1)));
    lua_settop(L, 0);
    if (address.IsEmpty()) return Boolean(L, false);
    // Cache addresses are answered from the records in ObjectCache and go no further. Other kinds
    // are resolved to a concrete address, whose location is then asked for the name. A failure at
    // any of these steps means false, without a message and without loading the resource.
    if (address.GetKind() == eResourceScheme_OxCache) return Boolean(L, ObjectCache::HasObjectInfo(address));
    const ResourceAddress resolved = address.Resolve();
    const ResourceAddress* locationAddress = resolved.IsEmpty() ? nullptr : resolved.GetLocationAddress();
    if (!locationAddress || locationAddress->IsEmpty()) return Boolean(L, false);
    const Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::FindByAddress(*locationAddress);
    return Boolean(L, location && location->HasResource(resolved.GetName()));
}

// Loads the resource before giving its address, so a resource that cannot be loaded answers nil
// even if its address would resolve.
int ResourceGetURL(lua_State* L) {
    const HandleBase handle = ScriptManager::GetResourceHandleArgument(L, 1);
    if (!IsRecord(handle) || !handle.EnsureLoaded()) {
        ReportNotLoaded(L, handle);
        return Nil(L);
    }
    const ResourceAddress address = handle.GetResourceAddress().Resolve();
    lua_settop(L, 0);
    return ScriptManager::PushText(L, address.ToString());
}

int ResourceGetName(lua_State* L) {
    const HandleBase handle = ScriptManager::GetResourceHandleArgument(L, 1);
    if (IsRecord(handle) && handle.EnsureLoaded()) {
        HandleObjectInfo* record = handle.GetHandleObjectInfo();
        // The name is asked of the location that the record belongs to, since the record itself
        // keeps a symbol. A failed load, a record without a location and an empty name all fall
        // through to the one message and nil at the end.
        if (ResourceConcreteLocation* location = record->GetLocation().Get()) {
            const String name = location->GetResourceName(record->GetObjectName());
            if (!name.empty()) {
                lua_settop(L, 0);
                return ScriptManager::PushText(L, name);
            }
        }
    }
    ConsoleMessage(0, nullptr, "%s: no name for %s", ScriptManager::GetLocationString().c_str(),
                   handle.GetObjectName().AsString().c_str());
    return Nil(L);
}

int ResourceResolveURLToConcrete(lua_State* L) {
    const String text = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    const ResourceAddress address = ResourceAddress(text).Resolve();
    if (address.IsEmpty()) {
        ConsoleMessage(0, nullptr, "%s: %s resolves to nothing", ScriptManager::GetLocationString().c_str(), text.c_str());
        return Nil(L);
    }
    return ScriptManager::PushText(L, address.ToString());
}

// ---- Listings ------------------------------------------------------------------------------------------

int PushSymbols(lua_State* L, const ResourceSymbolSet& names) {
    lua_settop(L, 0);
    lua_createtable(L, int(names.size()), 0);
    int index = 0;
    for (const Symbol& name : names) {
        ScriptManager::PushSymbol(L, name);
        lua_rawseti(L, -2, ++index);
    }
    return 1;
}

// Works as PushSymbols does, but the entries are pushed as text and not as symbols.
int PushNames(lua_State* L, const ResourceNameSet& names) {
    lua_settop(L, 0);
    lua_createtable(L, int(names.size()), 0);
    int index = 0;
    for (const String& name : names) {
        ScriptManager::PushText(L, name);
        lua_rawseti(L, -2, ++index);
    }
    return 1;
}

// Collects over the resource locations as a whole; ResourceLocationGetSymbols does the same for
// one named location. Without an argument an empty pattern is passed on.
int ResourceGetSymbols(lua_State* L) {
    const String pattern = lua_gettop(L) >= 1 ? ScriptManager::GetTextArgument(L, 1) : String();
    ResourceSymbolSet names;
    ResourceLocations::GetSymbols(names, pattern);
    return PushSymbols(L, names);
}

int ResourceGetNames(lua_State* L) {
    const String pattern = lua_gettop(L) >= 1 ? ScriptManager::GetTextArgument(L, 1) : String();
    ResourceNameSet names;
    ResourceLocations::GetNames(names, pattern);
    return PushNames(L, names);
}

// Finds the logical location named by argument 1 for the two listings below. An unknown name is
// reported as a script error, while an empty one gives null silently. Callers must test for null
// and answer nil.
Ptr<ResourceLogicalLocation> LocationArgument(lua_State* L) {
    const Symbol name = ScriptManager::GetSymbolArgument(L, 1);
    Ptr<ResourceLogicalLocation> location = name.IsEmpty() ? nullptr : ResourceLogicalLocation::Find(name);
    if (!location && !name.IsEmpty())
        ConsoleMessage(0, "ScriptError", "No resource location %s", name.AsString().c_str());
    return location;
}

int ResourceLocationGetSymbols(lua_State* L) {
    const Ptr<ResourceLogicalLocation> location = LocationArgument(L);
    const String pattern = lua_gettop(L) >= 2 ? ScriptManager::GetTextArgument(L, 2) : String();
    if (!location) return Nil(L);
    ResourceSymbolSet names;
    {
        // The inner braces end the lock as soon as the names are collected. The Lua table is built
        // afterwards from the local set, so no Lua call runs while the resource system is locked.
        ScopedCriticalSection lock(ResourceSystemLock());
        location->GetResourceSymbols(names, pattern);
    }
    return PushSymbols(L, names);
}

int ResourceLocationGetNames(lua_State* L) {
    const Ptr<ResourceLogicalLocation> location = LocationArgument(L);
    const String pattern = lua_gettop(L) >= 2 ? ScriptManager::GetTextArgument(L, 2) : String();
    if (!location) return Nil(L);
    ResourceNameSet names;
    {
        // Held for the collecting alone, as in ResourceLocationGetSymbols.
        ScopedCriticalSection lock(ResourceSystemLock());
        location->GetResourceNames(names, pattern);
    }
    return PushNames(L, names);
}

// ---- Changing, saving and creating -----------------------------------------------------------------------

Ptr<ResourceConcreteLocation> LocationOf(const ResourceAddress& address) {
    // Finds the concrete location behind an address. A concrete address is used as it stands and
    // any other is resolved first. Null comes back when nothing resolves, when the address has no
    // location part or when no such location is known, so callers must test the result.
    const ResourceAddress resolved = address.IsConcrete() ? address : address.Resolve();
    const ResourceAddress* locationAddress = resolved.IsEmpty() ? nullptr : resolved.GetLocationAddress();
    if (!locationAddress || locationAddress->IsEmpty()) return nullptr;
    return ResourceConcreteLocation::FindByAddress(*locationAddress);
}

// The extension alone decides the type. A name without one gives null, which ResourceCopy takes as
// a plain file and Create as an error.
MetaClassDescription* TypeOfName(const String& name) {
    const String extension = name.Extension();
    return extension.empty() ? nullptr : MetaClassDescription::FindByExtension(extension.c_str());
}

// Copies in one of two ways. A source whose extension belongs to a known type goes through its
// record and ObjectCache::CopyResource. Any other source is copied as plain bytes from one
// location's stream to another's. The extension of the destination plays no part in the choice.
int ResourceCopy(lua_State* L) {
    const String sourceText = ScriptManager::GetTextArgument(L, 1);
    const String destinationText = ScriptManager::GetTextArgument(L, 2);
    lua_settop(L, 0);
    const ResourceAddress source(sourceText);
    const ResourceAddressString destination(destinationText);
    if (source.IsEmpty() || destination.GetKind() == eResourceScheme_None) return Boolean(L, false);
    if (MetaClassDescription* type = TypeOfName(ResourceAddressString(sourceText).GetName())) {
        const HandleBase handle = HandleObjectInfoTable::FindOrCreate(source, type);
        return Boolean(L, IsRecord(handle) && ObjectCache::CopyResource(handle, destination));
    }
    const Ptr<ResourceConcreteLocation> from = LocationOf(source);
    const ResourceAddress destinationAddress = destination.ToAddress();
    const Ptr<ResourceConcreteLocation> to = LocationOf(destinationAddress);
    const ResourceAddress resolvedSource = source.IsConcrete() ? source : source.Resolve();
    // Copying a resource onto itself counts as done and returns before the same resource is opened
    // for writing. The test of from is needed because two locations that were not found would also
    // compare equal.
    if (from && from == to && resolvedSource.GetName() == destinationAddress.GetName()) return Boolean(L, true);
    // Plain bytes have no type to make an object of, so a cache address cannot be their
    // destination.
    if (!from || !to || destination.GetKind() == eResourceScheme_OxCache) return Boolean(L, false);
    // The source is opened first. If it is missing, the function returns before the destination is
    // opened for writing.
    const Ptr<DataStream> input = from->OpenResource(resolvedSource.GetName(), eResourceAccess_Read, 0);
    if (!input) return Boolean(L, false);
    const Ptr<DataStream> output =
        ResourceConcreteLocation::OpenResourceStream(to.Get(), destination.GetName(), eResourceAccess_Write);
    return Boolean(L, output && ResourceConcreteLocation::CopyWhole(input, output));
}

int ResourceDelete(lua_State* L) {
    HandleBase handle = ScriptManager::GetResourceHandleArgument(L, 1);
    HandleObjectInfo* record = IsRecord(handle) ? handle.GetHandleObjectInfo() : nullptr;
    // A record may be deleted if it has an object, if it is flagged as loaded or unloaded, or if
    // it can be loaded now. The load comes last, so it is tried only when the cheaper tests fail.
    // A record already flagged as failed is refused without another attempt.
    const bool allowed = record && (record->GetObject() ||
                                    record->HasAnyFlag(HandleObjectInfo::eLoaded | HandleObjectInfo::eUnloaded) ||
                                    (!record->HasAnyFlag(HandleObjectInfo::eLoadFailed) && handle.EnsureLoaded()));
    if (!allowed) {
        ConsoleMessage(0, nullptr, "%s: %s cannot be deleted", ScriptManager::GetLocationString().c_str(),
                       NameGiven(L, 1, handle).c_str());
        return Boolean(L, false);
    }
    return Boolean(L, ObjectCache::DeleteResource(handle));
}

// Compares the records themselves and not their names. Without preferences or without a record the
// answer is false.
bool IsPreferencesRecord(const HandleObjectInfo* record) {
    Handle<PropertySet>* preferences = GameEngine::GetPreferences();
    return preferences && record && preferences->GetHandleObjectInfo() == record;
}

int Save(lua_State* L) {
    const HandleBase handle = ScriptManager::GetResourceHandleArgument(L, 1);
    if (!IsRecord(handle)) {
        ConsoleMessage(0, nullptr, "%s: %s cannot be saved", ScriptManager::GetLocationString().c_str(),
                       NameGiven(L, 1, handle).c_str());
        return Boolean(L, false);
    }
    // The preferences are saved by GameEngine and not through their record. The answer is true
    // once that call returns; it carries no result of the write. Other resources answer with what
    // their own Save reports.
    if (IsPreferencesRecord(handle.GetHandleObjectInfo())) {
        GameEngine::SavePreferences();
        return Boolean(L, true);
    }
    return Boolean(L, handle.GetHandleObjectInfo()->Save());
}

// Arguments given come back ahead of the answer.
int SavePrefs(lua_State* L) {
    // Both the handle and its object must be there. Before that nothing is saved and the answer is
    // false.
    const bool started = GameEngine::GetPreferences() && GameEngine::GetPreferences()->GetObject();
    if (started) GameEngine::SavePreferences();
    // Pushed on top of the arguments, which stay in place. A call with two arguments returns three
    // values, the boolean being the third.
    lua_pushboolean(L, started);
    return lua_gettop(L);
}

// Prints the reason and pushes false, so that Create can report and leave in one return statement.
int ScriptCreateError(lua_State* L, const char* why, const String& text) {
    ConsoleMessage(0, "ScriptError", "Create(\"%s\"): %s", text.c_str(), why);
    return Boolean(L, false);
}

// Refuses bad addresses, existing resources and unknown types before it makes an object, so those
// exits have nothing to free. The new object then ends up in memory alone, for a cache address, or
// recorded and saved in its location.
int Create(lua_State* L) {
    const String text = ScriptManager::GetTextArgument(L, 1);
    lua_settop(L, 0);
    const ResourceAddressString parsed(text, eResourceScheme_OxCache);
    const ResourceAddress address = parsed.ToAddress();
    if (parsed.GetKind() == eResourceScheme_None || parsed.GetKind() == eResourceScheme_Locator)
        return ScriptCreateError(L, "the address names no place to create it", text);
    if (ObjectCache::HasObjectInfo(address)) return ScriptCreateError(L, "the resource exists already", text);
    MetaClassDescription* type = TypeOfName(parsed.GetName());
    if (!type) return ScriptCreateError(L, "no resource type has that extension", text);
    // From here until a record holds the object, this function owns it. Each exit on failure in
    // between must give it back through type->Delete, and a new early return would have to do the
    // same.
    void* object = type->New();
    if (!object) return ScriptCreateError(L, "the resource could not be made", text);
    // Not every type has this operation; an object of a type without it is left unnamed. The
    // operation takes a pointer to a String, hence the local copy.
    if (MetaOperationFn assignName = type->GetOperation(MetaOperation_AssignName)) {
        String name = parsed.GetName();
        assignName(object, type, nullptr, &name);
    }
    if (parsed.GetKind() == eResourceScheme_OxCache) {
        const HandleBase handle = HandleObjectInfoTable::FindOrCreateWithObject(address, object, type);
        // The lookup may come back with a record that holds a different object. Comparing the
        // pointers shows whether ours was taken; if not, it still belongs to this function and is
        // deleted.
        if (!IsRecord(handle) || handle.GetObject() != object) {
            type->Delete(object);
            return ScriptCreateError(L, "the resource could not be recorded", text);
        }
        // This path returns without saving anything, so the object in memory is the only copy. The
        // mark keeps it from being purged.
        handle.GetHandleObjectInfo()->SetNonPurgable(true);
        return Boolean(L, true);
    }
    const Ptr<ResourceConcreteLocation> location = LocationOf(address);
    if (!location) {
        type->Delete(object);
        return ScriptCreateError(L, "no location holds that address", text);
    }
    // Opened just to learn whether the place can be written.
    Ptr<DataStream> stream = ResourceConcreteLocation::OpenResourceStream(location.Get(), parsed.GetName(), eResourceAccess_Write);
    const bool writable = stream != nullptr;
    // Lets go of the stream before Save below writes to the same resource.
    stream = nullptr;
    HandleBase handle = HandleObjectInfoTable::FindOrCreateWithObject(address, object, type);
    if (!IsRecord(handle) || handle.GetObject() != object) {
        type->Delete(object);
        return Boolean(L, false);
    }
    // The object is recorded even if the place cannot be written. Save is then not tried and the
    // script gets false, while the object stays in memory.
    return Boolean(L, writable && handle.Save());
}

// The third column describes the arguments, and those after '|' are the ones a script may leave
// out: "h|s" stands beside LoadWithEncryptionKey, which does without its second argument. Keep it
// in step with what each function reads. ResourceGetURLAsLocal and the two manifest names are
// bound to the shared answers, so they do no work of their own.
const ScriptFunctionEntry kEntries[] = {
    {"Load", &Load, "h", ScriptEmptyAnswer::eNil},
    {"LoadWithEncryptionKey", &LoadWithEncryptionKey, "h|s", ScriptEmptyAnswer::eNil},
    {"_LoadAsync", &LoadAsync, "h", ScriptEmptyAnswer::eNothing},
    {"PreLoad", &PreLoad, "h|n", ScriptEmptyAnswer::eFalse},
    {"PreloadAsync", &PreLoad, "h|n", ScriptEmptyAnswer::eFalse},
    {"ResourceAdvancePreloadBatch", &ResourceAdvancePreloadBatch, "|i", ScriptEmptyAnswer::eNothing},
    {"ResourceIsLoaded", &ResourceIsLoaded, "h", ScriptEmptyAnswer::eFalse},
    {"Unload", &Unload, "h", ScriptEmptyAnswer::eNothing},
    {"UnloadAll", &UnloadAll, "", ScriptEmptyAnswer::eNothing},
    {"ResourceSetNonPurgable", &ResourceSetNonPurgable, "hb", ScriptEmptyAnswer::eNothing},
    {"Revert", &Revert, "h|s", ScriptEmptyAnswer::eFalse},
    {"ResourceSetLoadingCall", &ResourceSetLoadingCall, "s", ScriptEmptyAnswer::eNothing},
    {"ResourceGetLoadingCall", &ResourceGetLoadingCall, "", ScriptEmptyAnswer::eEmptyText},
    {"ResourceExists", &ResourceExists, ".", ScriptEmptyAnswer::eFalse},
    {"ResourceGetURL", &ResourceGetURL, "h", ScriptEmptyAnswer::eNil},
    {"ResourceGetName", &ResourceGetName, "h", ScriptEmptyAnswer::eNil},
    {"ResourceResolveURLToConcrete", &ResourceResolveURLToConcrete, "s", ScriptEmptyAnswer::eNil},
    {"ResourceGetURLAsLocal", &Nil, "*", ScriptEmptyAnswer::eNil},
    {"ResourceGetSymbols", &ResourceGetSymbols, "|s", ScriptEmptyAnswer::eDefaultResult},
    {"ResourceGetNames", &ResourceGetNames, "|s", ScriptEmptyAnswer::eDefaultResult},
    {"ResourceLocationGetSymbols", &ResourceLocationGetSymbols, "y|s", ScriptEmptyAnswer::eNil},
    {"ResourceLocationGetNames", &ResourceLocationGetNames, "y|s", ScriptEmptyAnswer::eNil},
    {"ResourceCopy", &ResourceCopy, "ss", ScriptEmptyAnswer::eFalse},
    {"ResourceDelete", &ResourceDelete, "h", ScriptEmptyAnswer::eFalse},
    {"Save", &Save, "h", ScriptEmptyAnswer::eFalse},
    {"SavePrefs", &SavePrefs, "*", ScriptEmptyAnswer::eDefaultResult},
    {"Create", &Create, "s", ScriptEmptyAnswer::eFalse},
    {"ResourceSaveManifest", &Nothing, "s", ScriptEmptyAnswer::eNothing},
    {"ResourceLoadManifest", &Nothing, "s", ScriptEmptyAnswer::eNothing},
    {"ResourceOpenUser", &GiveBack, "*", ScriptEmptyAnswer::eDefaultResult},
};

} // namespace ScriptResourceFunctionsDetail

// Stands outside the detail namespace, so the table above can be reached without naming that
// namespace.
const ScriptFunctionList gScriptResourceFunctions = {nullptr, ScriptResourceFunctionsDetail::kEntries};
