// Property values as scripts read and write them: the values keys resolve to, pushed by their types, and
// Lua values stored into existing keys by the keys' types.

#include "GameEngine/animation/AnimOrChore.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/Polar.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/core/ShellServices.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptManagerRecords.h"
#include "GameEngine/script/ScriptObject.h"

#include <unordered_map>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

using namespace ScriptManagerDetail;

namespace {

// A name of the set for messages: its resource name's decimal text, or "(unnamed)".
String SetName(PropertySet* set) {
    HandleObjectInfo* record = set ? set->GetHandleObjectInfo() : nullptr;
    if (!record) return String("(unnamed)");
    return String(record->GetObjectName().ToDecimalText());
}

// Strings that Lua can convert count as numbers too, so "12" is handled like 12 while "abc" is
// not.
bool IsNumeric(lua_State* L, int index) {
    const int type = lua_type(L, index);
    return type == LUA_TNUMBER || (type == LUA_TSTRING && lua_isnumber(L, index));
}

// The text of a value without converting the stack slot in place.
String TextOf(lua_State* L, int index) {
    String text;
    if (!lua_checkstack(L, 1)) return text;
    lua_pushvalue(L, index);
    size_t length = 0;
    // The characters belong to the Lua string on the stack, so they are copied into the result
    // before the pop leaves that string open to collection. Converting the pushed copy keeps a
    // number in the caller's slot a number.
    if (const char* chars = lua_tolstring(L, -1, &length)) text.assign(chars, length);
    lua_pop(L, 1);
    return text;
}

// Stores a table argument into a key whose type wants one; false (with a script error) when the type takes
// no table or the table gives nothing usable.
bool StoreTable(lua_State* L, PropertySet* set, const Symbol& key, MetaClassDescription* type, int index) {
    // The key's type descriptor, compared by address, picks the reader. In the branches joined by
    // && a failed read skips SetKeyValue, so the key keeps its old value. The type must not be
    // null, since the handle test further down dereferences it; SetPropertyFromLua checks that
    // before calling.
    if (type == TypeDescriptionOf<Vector3>()) {
        Vector3 value(0.0f, 0.0f, 0.0f);
        return ScriptManager::GetVector3Argument(L, index, value) && set->SetKeyValue<Vector3>(key, value, true);
    }
    if (type == TypeDescriptionOf<Vector2>()) {
        Vector2 value(0.0f, 0.0f);
        return ScriptManager::GetVector2Argument(L, index, value) && set->SetKeyValue<Vector2>(key, value, true);
    }
    if (type == TypeDescriptionOf<Color>()) {
        Color value;
        return ScriptManager::GetColorArgument(L, index, value) && set->SetKeyValue<Color>(key, value, true);
    }
    if (type == TypeDescriptionOf<Polar>()) {
        Polar value(0.0f, 0.0f, 0.0f);
        return ScriptManager::GetPolarArgument(L, index, value) && set->SetKeyValue<Polar>(key, value, true);
    }
    if (type == TypeDescriptionOf<TRange<float>>()) {
        TRange<float> value;
        return ScriptManager::GetRangeArgument(L, index, value) && set->SetKeyValue<TRange<float>>(key, value, true);
    }
    if (type->HasFlags(MetaFlag_Handle)) {
        MetaClassDescription* resourceType = ScriptManager::GetHandleResourceType(type);
        if (!resourceType) {
            ScriptManager::ReportArgumentError("the key holds a handle of an unknown type", index);
            return false;
        }
        // The table is resolved against the resource type inside the handle's name, and an empty
        // result is refused rather than stored, so a failed lookup does not clear the key.
        const HandleBase handle = ScriptManager::GetHandleArgument(L, index, resourceType);
        if (handle.IsEmpty()) return false;
        // Every Handle<T> has HandleBase's layout and lifetime.
        return set->SetKeyValue(key, &handle, type, true);
    }
    if (type == TypeDescriptionOf<AnimOrChore>()) {
        AnimOrChore value;
        Ptr<HandleObjectInfo> record = ScriptManager::GetHandleObjectInfoArgument(L, index);
        // The record's own type decides which of the two handles is filled; the other stays as
        // constructed.
        MetaClassDescription* recordType = record ? record->GetTypeDescription() : nullptr;
        if (recordType == TypeDescriptionOf<Animation>())
            value.mhAnim.SetObjectInfo(record.Get());
        else if (recordType == TypeDescriptionOf<Chore>())
            value.mhChore.SetObjectInfo(record.Get());
        return set->SetKeyValue<AnimOrChore>(key, value, true);
    }
    if (type == TypeDescriptionOf<String>()) {
        Ptr<ScriptObject> object = ScriptManager::GetScriptObjectArgument(L, index, false);
        String text;
        // Text comes from the object's own type through MetaOperation_FormatText. A proxy with no
        // object or no type leaves the text empty and ends in the same error as an object that
        // formats to nothing.
        if (object && object->GetObject() && object->GetObjectType())
            MetaPerformOperation(object->GetObject(), object->GetObjectType(), nullptr, MetaOperation_FormatText,
                                 &text);
        if (text.empty()) {
            ScriptManager::ReportArgumentError("the object gives no text for a String key", index);
            return false;
        }
        return set->SetKeyValue<String>(key, text, true);
    }
    ScriptManager::ReportArgumentError("a table cannot be stored in a key of this type", index);
    return false;
}

} // namespace

// Finds the resource type by cutting it out of the handle type's name. "Handle<Chore>" has 13
// characters and a prefix of 7, so substr(7, 5) gives "Chore", which is then looked up as a
// Symbol.
MetaClassDescription* ScriptManager::GetHandleResourceType(MetaClassDescription* handleType) {
    if (!handleType || !handleType->HasFlags(MetaFlag_Handle)) return nullptr;
    static std::unordered_map<MetaClassDescription*, MetaClassDescription*> sFound;
    if (auto it = sFound.find(handleType); it != sFound.end() && it->second) return it->second;
    const String name = handleType->GetTypeName();
    static const char kPrefix[] = "Handle<";
    constexpr size_t kPrefixLength = sizeof kPrefix - 1;
    // The length test demands at least one character between the brackets: "Handle<>" has 8
    // characters and is turned away.
    if (name.size() <= kPrefixLength + 1 || name.compare(0, kPrefixLength, kPrefix) != 0 || name.back() != '>')
        return nullptr;
    const String inner = name.substr(kPrefixLength, name.size() - kPrefixLength - 1);
    MetaClassDescription* resourceType = MetaClassDescription::FindBySymbol(Symbol(inner));
    // Only successful lookups are remembered, so a resource type that is not found now is searched
    // for again on the next call.
    if (resourceType) sFound[handleType] = resourceType;
    return resourceType;
}

// A missing set or key gives nil without a message; a key that exists but has no type also gives
// nil, and is reported when asked for. The metamethods count on a value being on the stack, as
// they return 1 right after the call.
void ScriptManager::PushPropertyValue(lua_State* L, PropertySet* set, const Symbol& key, bool report) {
    luaL_checkstack(L, 4, "property value");
    PropertySet::KeyInfo* info = nullptr;
    PropertySet* owner = nullptr;
    if (set) set->FindKeyInfo(key, &info, &owner, PropertySet::eSearchParents);
    if (!info) {
        lua_pushnil(L);
        return;
    }
    MetaClassDescription* type = info->GetType();
    if (!type) {
        if (report)
            ConsoleMessage(0, "ScriptOutput", "The key %s of the set %s has no value", String(key.ToDecimalText()).c_str(),
                           SetName(set).c_str());
        lua_pushnil(L);
        return;
    }
    Ptr<ScriptObject> pushed = PushValue(L, info->GetValue(), type);
    if (type->HasFlags(MetaFlag_Container)) {
        // Handed to scripts by reference: the key stays, and the proxy knows the set to mark as changed.
        info->mFlags |= PropertySet::eKeyScriptReference;
        // The proxy gets the owner found by the search, not the set that was asked, because the
        // key may come from a parent.
        if (pushed && owner) pushed->SetOwnerSet(owner->GetHandleToSelf());
    }
}

void ScriptManager::PushPropertyValueOfRecord(lua_State* L, HandleObjectInfo* record, const Symbol& key,
                                              bool report) {
    // A record whose set cannot be had still pushes nil, which keeps the one-result promise to
    // callers.
    PropertySet* set = record ? PropertySet::LoadedSet(HandleBase(record)) : nullptr;
    if (!set) {
        luaL_checkstack(L, 1, "property value");
        lua_pushnil(L);
        return;
    }
    PushPropertyValue(L, set, key, report);
}

// Stores into existing keys only, choosing the conversion first by the Lua type of the value and
// then by the key's type. False means that nothing was stored. Unlike the push functions, it uses
// lua_checkstack, which reports a full stack by its result instead of raising.
bool ScriptManager::SetPropertyFromLua(lua_State* L, PropertySet* set, const Symbol& key, int index) {
    if (!set || !lua_checkstack(L, 6)) return false;
    // A relative index would name another slot as soon as a helper pushes something: with three
    // values on the stack, -1 is fixed here as 3.
    index = lua_absindex(L, index);
    if (!set->ExistKey(key, true)) {
        if (!ShellServices::Get().HasCommandLine())
            ConsoleMessage(0, nullptr, "The set %s has no key %s to store into", SetName(set).c_str(),
                           String(key.ToDecimalText()).c_str());
        return false;
    }
    // A set flagged eDontSaveInSaveGames, or with either bit of 0x90 set, keeps its flags as they
    // are.
    if (!set->HasFlags(PropertySet::eDontSaveInSaveGames) && (set->mPropertyFlags & 0x90) == 0)
        set->AddFlags(PropertySet::eSaveInSaveGames);
    MetaClassDescription* type = set->GetKeyType(key);
    const int valueType = lua_type(L, index);
    // Assigning nil does not remove a key; its value stays.
    if (valueType == LUA_TNIL || valueType == LUA_TNONE) return false;
    // This test must precede the string branch, because a numeric string also has type
    // LUA_TSTRING. The string "12" thus becomes 12.0 in a float key, while a String key receives
    // the text "12" through TextOf.
    if (IsNumeric(L, index)) {
        const lua_Number number = lua_tonumber(L, index);
        if (type == TypeDescriptionOf<float>()) return set->SetKeyValue<float>(key, static_cast<float>(number), true);
        if (type == TypeDescriptionOf<int32_t>()) return set->SetKeyValue<int32_t>(key, GetIntegerArgument(L, index), true);
        if (type == TypeDescriptionOf<String>()) return set->SetKeyValue<String>(key, TextOf(L, index), true);
        return false;
    }
    if (valueType == LUA_TBOOLEAN) return set->SetKeyValue<bool>(key, lua_toboolean(L, index) != 0, true);
    if (valueType == LUA_TSTRING) {
        if (!type) return false;
        const String text = TextOf(L, index);
        // The text is parsed straight into the value's storage, so the key is first made local to
        // this set, and its type is checked again because the parse operation is chosen by that
        // type.
        PropertySet::KeyInfo* local = set->MakeKeysLocal(key);
        if (!local || !local->GetValue() || local->GetType() != type) return false;
        String source = text;
        MetaPerformOperation(local->GetValue(), type, nullptr, MetaOperation_ParseText, &source);
        // Parsing in place bypasses SetKeyValue, so the change has to be announced by hand.
        set->NotifyKeyValueChanged(key);
        return true;
    }
    if (valueType != LUA_TTABLE) {
        // What remains here is neither nil, number, boolean, string nor table, for example a
        // userdata; it is accepted only as a vector for a Vector3 key.
        Vector3 value(0.0f, 0.0f, 0.0f);
        if (type == TypeDescriptionOf<Vector3>() && IsVector3Argument(L, index) && GetVector3Argument(L, index, value))
            return set->SetKeyValue<Vector3>(key, value, true);
        return false;
    }
    if (!type) {
        ReportArgumentError("the key has no type to read the table as", index);
        return false;
    }
    return StoreTable(L, set, key, type, index);
}

bool ScriptManager::SetPropertyFromLuaOfRecord(lua_State* L, HandleObjectInfo* record, const Symbol& key,
                                               int index) {
    // An absent record or set gives false. The table metamethods drop this result, so a refused
    // assignment returns nothing to the script.
    PropertySet* set = record ? PropertySet::LoadedSet(HandleBase(record)) : nullptr;
    return set && SetPropertyFromLua(L, set, key, index);
}
