/*
 * Turns the arguments of a Lua call into engine values, from plain numbers and text to math types,
 * script objects, resource handles, containers and agents. Tables that stand for math types go
 * through ReadFields, which fills missing fields with 0. Tables that stand for engine objects go
 * through GetScriptObjectArgument, and the handle, object, container and agent readers then narrow
 * its result by kind and type. An argument of the wrong sort is usually passed to
 * ReportArgumentError and answered with a null, false or empty result, which callers have to
 * check. Some readers change the stack slot they read, ToVector3 above all.
 */
#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/NumberText.h"
#include "GameEngine/core/Polar.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/resource/ScriptAgentLink.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptManagerRecords.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <cmath>
#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

using namespace ScriptManagerDetail;

namespace {

// Reads numeric fields of a table through the interned keys. A table without a metatable is read raw (the
// same answer, and nothing can raise); one with a metatable is read with its metamethods in a protected
// call, and an error there reads every field as 0.
struct FieldRead {
    // Has to be an absolute index, since every key pushed during the read shifts the relative
    // ones.
    int mIndex;
    const ScriptManager::InternedKey* mpKeys;
    float* mpValues;
    int mCount;
};

// Both lookups replace the pushed key with the field's value, so one pop per round keeps the stack
// level. Numeric text counts as a number, as lua_tonumberx converts it; anything else reads as 0.
void ReadFieldsRaw(lua_State* L, const FieldRead& read, bool withMetamethods) {
    for (int i = 0; i < read.mCount; ++i) {
        ScriptManager::PushInternedKey(L, read.mpKeys[i]);
        if (withMetamethods)
            lua_gettable(L, read.mIndex);
        else
            lua_rawget(L, read.mIndex);
        int isNumber = 0;
        const lua_Number value = lua_tonumberx(L, -1, &isNumber);
        read.mpValues[i] = isNumber ? static_cast<float>(value) : 0.0f;
        lua_pop(L, 1);
    }
}

// Argument 1: the table.
int ReadFieldsProtected(lua_State* L) {
    // The request arrives as a pointer on top of the stack. It is copied because its index belongs
    // to the caller's frame, while in this call the table is at 1. The values still go straight to
    // the caller's array, so nothing is returned through Lua.
    FieldRead read = *static_cast<const FieldRead*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    read.mIndex = 1;
    ReadFieldsRaw(L, read, true);
    return 0;
}

void ReadFields(lua_State* L, int index, std::initializer_list<ScriptManager::InternedKey> keys, float* values) {
    const FieldRead read{lua_absindex(L, index), keys.begin(), values, int(keys.size())};
    // Zeroed up front so that the early return for a full Lua stack still leaves defined values.
    for (int i = 0; i < read.mCount; ++i) values[i] = 0.0f;
    if (!lua_checkstack(L, 4)) return;
    if (!lua_getmetatable(L, read.mIndex)) {
        ReadFieldsRaw(L, read, false);
        return;
    }
    // lua_getmetatable pushes only when there is a metatable, so this pop belongs to this path
    // alone.
    lua_pop(L, 1);
    lua_pushvalue(L, read.mIndex);
    // An error may strike after some fields were written, so a failed call clears them all again
    // rather than leave a mix.
    if (!RunProtected(L, &ReadFieldsProtected, const_cast<FieldRead*>(&read), 1, 0))
        for (int i = 0; i < read.mCount; ++i) values[i] = 0.0f;
}

// Tells userdata types apart by the identity of their metatable. A null metatable answers false,
// so nothing matches a type whose metatable has not been recorded.
bool HasMetatablePointer(lua_State* L, int index, const void* metatable) {
    if (!metatable || lua_type(L, index) != LUA_TUSERDATA || !lua_checkstack(L, 1)) return false;
    if (!lua_getmetatable(L, index)) return false;
    const bool same = lua_topointer(L, -1) == metatable;
    lua_pop(L, 1);
    return same;
}

// Arguments: a table and a key; answers the value, metamethods honoured.
int GettableProtected(lua_State* L) {
    // Drops the pointer that arrives on top, here null, so that the key is on top for
    // lua_gettable.
    lua_pop(L, 1);
    lua_gettable(L, 1);
    return 1;
}

// The "__ScriptObject" field of a table, read raw; when absent and the table has a metatable, through its
// metamethods in a protected call. Leaves the value on the stack. The key is pushed afresh, or copied from
// keyIndex when that is not 0.
void PushScriptObjectField(lua_State* L, int index, bool withMetamethods, int keyIndex = 0) {
    index = lua_absindex(L, index);
    // Both indices are fixed before anything is pushed, because the key may be pushed twice at
    // different stack heights.
    if (keyIndex != 0) keyIndex = lua_absindex(L, keyIndex);
    auto pushKey = [L, keyIndex] {
        if (keyIndex != 0) lua_pushvalue(L, keyIndex);
        else ScriptManager::PushScriptObjectKey(L);
    };
    pushKey();
    lua_rawget(L, index);
    if (!withMetamethods || !lua_isnil(L, -1) || !lua_getmetatable(L, index)) return;
    // Two values go: the nil from the raw read and the metatable just pushed. The other paths
    // return earlier with only the field on the stack.
    lua_pop(L, 2);
    lua_pushvalue(L, index);
    pushKey();
    if (!RunProtected(L, &GettableProtected, nullptr, 2, 1)) lua_pushnil(L);
}

// The script object named by a userdata, when the userdata is one the engine made for that purpose: a full
// userdata of one pointer with no metatable, or with the collected-object metatable once detached. Any
// other userdata names nothing. A deleted object's userdata holds null.
ScriptObject* ScriptObjectOfUserdata(lua_State* L, int index) {
    // The length is checked before the copy below reads a pointer's worth of bytes. Light userdata
    // has a raw length of 0 and is turned away here too.
    if (lua_type(L, index) != LUA_TUSERDATA || lua_rawlen(L, index) != sizeof(ScriptObject*)) return nullptr;
    if (lua_getmetatable(L, index)) {
        ScriptManager::PushMetatable(L, ScriptManager::eMeta_GarbageCollectedScriptObject);
        const bool detached = lua_rawequal(L, -1, -2);
        lua_pop(L, 2);
        if (!detached) return nullptr;
    }
    ScriptObject* object = nullptr;
    std::memcpy(&object, lua_touserdata(L, index), sizeof object);
    return object;
}

} // namespace

// ---- Plain values ----------------------------------------------------------------------------------------

bool ScriptManager::IsStringArgument(lua_State* L, int index) {
    const int type = lua_type(L, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
}

// A number is converted to a string in its stack slot by lua_tostring, and the returned pointer is
// good only while that string stays reachable in Lua. GetTextArgument leaves the slot as it was.
const char* ScriptManager::GetStringArgument(lua_State* L, int index) {
    return IsStringArgument(L, index) ? lua_tostring(L, index) : nullptr;
}

// True for an explicit nil only; a missing argument has type LUA_TNONE and answers false.
bool ScriptManager::IsNilArgument(lua_State* L, int index) { return lua_type(L, index) == LUA_TNIL; }

bool ScriptManager::IsSymbolArgument(lua_State* L, int index) {
    return HasMetatablePointer(L, index, State().mpSymbolMetatable);
}

bool ScriptManager::IsVector3Argument(lua_State* L, int index) {
    return HasMetatablePointer(L, index, State().mpVector3Metatable);
}

bool ScriptManager::IsScriptObjectTable(lua_State* L, int index) { return IsScriptObjectTable(L, index, 0); }

// Says only that the field holds a userdata, not that the object is alive: the table of a deleted
// object still passes. A non-zero keyIndex names a stack slot that already holds the key, which
// spares pushing it afresh for each table tested.
bool ScriptManager::IsScriptObjectTable(lua_State* L, int index, int keyIndex) {
    if (!lua_istable(L, index) || !lua_checkstack(L, 4)) return false;
    PushScriptObjectField(L, index, true, keyIndex);
    const bool isUserdata = lua_isuserdata(L, -1);
    lua_pop(L, 1);
    return isUserdata;
}

// The separate flag tells a real 0 from a failed conversion, so the fallback is used only for the
// latter. Text such as "2.5" is accepted, and the slot is not changed.
float ScriptManager::GetNumberArgument(lua_State* L, int index, float fallback) {
    int isNumber = 0;
    const lua_Number value = lua_tonumberx(L, index, &isNumber);
    return isNumber ? static_cast<float>(value) : fallback;
}

int32_t ScriptManager::GetIntegerArgument(lua_State* L, int index, int32_t fallback) {
    int isNumber = 0;
    const lua_Number value = lua_tonumberx(L, index, &isNumber);
    // NaN has to be caught here, as it fails both range comparisons below and would reach the
    // cast. As for the rest, -2.7 gives -2 and 1e10 gives INT32_MAX.
    if (!isNumber || std::isnan(value)) return fallback;
    // Truncated toward zero; out of range clamps instead of being undefined.
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Follows Lua's truth rule: only nil, false and a missing argument are false, so 0 and empty text
// count as true.
bool ScriptManager::GetBoolArgument(lua_State* L, int index) { return lua_toboolean(L, index) != 0; }

String ScriptManager::GetTextArgument(lua_State* L, int index) {
    // Index 0 is no valid stack position and is answered with empty text before Lua is asked about
    // it.
    if (index == 0 || !IsStringArgument(L, index)) return String();
    // Converted on a copy: a number in place would become a string (and break a table walk's key).
    lua_pushvalue(L, index);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    String result(text, length);
    lua_pop(L, 1);
    return result;
}

// ---- Readers that report -------------------------------------------------------------------------------

Symbol ScriptManager::GetSymbolArgument(lua_State* L, int index) {
    // Text is tested first, so a number is taken as a name by its digits: 12 gives the Symbol of
    // "12". A Symbol userdata carries its 64-bit hash in its first eight bytes.
    if (IsStringArgument(L, index)) return Symbol(lua_tostring(L, index));
    if (IsSymbolArgument(L, index)) {
        uint64_t crc = 0;
        std::memcpy(&crc, lua_touserdata(L, index), sizeof crc);
        return Symbol(crc);
    }
    ReportArgumentError("a name (text or Symbol) was expected", index);
    return Symbol();
}

// Text and tables are converted to a new Vector3 userdata that takes the argument's place on the
// stack. That slot keeps the userdata alive, so the pointer must not be used once the slot is
// popped or overwritten. Writes through it reach a Vector3 the script passed in, but not a table,
// which has been replaced. A table with x=1 and y=2 gives (1, 2, 0).
Vector3* ScriptManager::ToVector3(lua_State* L, int index) {
    if (!lua_checkstack(L, 6)) return nullptr;
    // Needed because NewVector3 adds a value on top, after which lua_replace with a relative index
    // would hit the wrong slot.
    index = lua_absindex(L, index);
    if (IsStringArgument(L, index)) {
        Vector3 value(0.0f, 0.0f, 0.0f);
        value.ParseText(String(lua_tostring(L, index)));
        NewVector3(L, value);
        lua_replace(L, index);
    } else if (lua_istable(L, index)) {
        float xyz[3];
        ReadFields(L, index, {eKey_X, eKey_Y, eKey_Z}, xyz);
        NewVector3(L, Vector3(xyz[0], xyz[1], xyz[2]));
        lua_replace(L, index);
    }
    // Reached by converted and unconverted arguments alike, so one check covers both.
    if (IsVector3Argument(L, index)) return static_cast<Vector3*>(lua_touserdata(L, index));
    ReportArgumentError("a Vector3 was expected", index);
    return nullptr;
}

// Copies the value out, so the result does not depend on the stack. On failure out keeps what it
// had. The argument may still be replaced by ToVector3.
bool ScriptManager::GetVector3Argument(lua_State* L, int index, Vector3& out) {
    const Vector3* value = ToVector3(L, index);
    if (!value) return false;
    std::memcpy(static_cast<void*>(&out), value, sizeof(Vector3));
    return true;
}

// Reads the table in place, without the replacement ToVector3 does. A Vector3 is accepted and its
// z dropped; text is not accepted here.
bool ScriptManager::GetVector2Argument(lua_State* L, int index, Vector2& out) {
    if (lua_istable(L, index)) {
        float xy[2];
        ReadFields(L, index, {eKey_X, eKey_Y}, xy);
        out = Vector2(xy[0], xy[1]);
        return true;
    }
    if (IsVector3Argument(L, index)) {
        const auto* v = static_cast<const Vector3*>(lua_touserdata(L, index));
        out = Vector2(v->x, v->y);
        return true;
    }
    ReportArgumentError("a Vector2 was expected", index);
    return false;
}

bool ScriptManager::GetColorArgument(lua_State* L, int index, Color& out) {
    if (!lua_istable(L, index)) {
        ReportArgumentError("a colour was expected", index);
        return false;
    }
    float rgba[4];
    // An absent field is 0, alpha included: a table with only r, g and b gives an alpha of 0, not
    // 1.
    ReadFields(L, index, {eKey_R, eKey_G, eKey_B, eKey_A}, rgba);
    out = Color(rgba[0], rgba[1], rgba[2], rgba[3]);
    return true;
}

// An empty table gives all four components as 0, w too, since no identity is filled in and nothing
// is normalised here. The text form answers true whatever ParseText made of it.
bool ScriptManager::ReadQuaternion(lua_State* L, int index, Quaternion& out) {
    if (IsStringArgument(L, index)) {
        out.ParseText(String(lua_tostring(L, index)));
        return true;
    }
    if (lua_istable(L, index)) {
        float xyzw[4];
        ReadFields(L, index, {eKey_X, eKey_Y, eKey_Z, eKey_W}, xyzw);
        out.x = xyzw[0];
        out.y = xyzw[1];
        out.z = xyzw[2];
        out.w = xyzw[3];
        return true;
    }
    ReportArgumentError("a quaternion was expected", index);
    return false;
}

bool ScriptManager::GetPolarArgument(lua_State* L, int index, Polar& out) {
    if (!lua_istable(L, index)) {
        ReportArgumentError("polar coordinates were expected", index);
        return false;
    }
    float values[3];
    // The order of the keys sets the order of the values given to Polar. The radius shares its
    // interned key with a colour's red.
    ReadFields(L, index, {eKey_R, eKey_Yaw, eKey_Pitch}, values);
    out = Polar(values[0], values[1], values[2]);
    return true;
}

bool ScriptManager::GetRangeArgument(lua_State* L, int index, TRange<float>& out) {
    if (!lua_istable(L, index)) {
        ReportArgumentError("a range was expected", index);
        return false;
    }
    float values[2];
    // The bounds are stored as read, without being ordered; a table with only max=2 gives the
    // range 0 to 2.
    ReadFields(L, index, {eKey_Min, eKey_Max}, values);
    out.min = values[0];
    out.max = values[1];
    return true;
}

int32_t ScriptManager::GetOneBasedIndexArgument(lua_State* L, int index) {
    int isNumber = 0;
    const lua_Number value = lua_tonumberx(L, index, &isNumber);
    const lua_Number whole = isNumber ? std::trunc(value) : -1.0;
    if (isNumber && whole >= 0.0 && whole <= 3.0) return static_cast<int32_t>(whole) + 1;
    ReportArgumentError("an index from 0 to 3 was expected", index);
    return 0;
}

// Nil is a valid way to say "no object" and gives null without a report. The quiet flag silences
// just the case of a table without the field; a wrong type or a field that is no userdata is
// reported regardless.
Ptr<ScriptObject> ScriptManager::GetScriptObjectArgument(lua_State* L, int index, bool quiet) {
    const int type = lua_type(L, index);
    if (type == LUA_TNIL) return nullptr;
    if (type != LUA_TTABLE) {
        ReportArgumentError(type == LUA_TNONE ? "an object was expected, none was given" : "an object was expected",
                            index);
        return nullptr;
    }
    if (!lua_checkstack(L, 4)) return nullptr;
    // Read raw, unlike in IsScriptObjectTable, so a field supplied only by a metatable is not seen
    // here.
    PushScriptObjectField(L, index, false);
    Ptr<ScriptObject> object;
    if (lua_isuserdata(L, -1)) {
        // Gives null without a report for the userdata of a deleted object, so callers cannot tell
        // that case from nil.
        object = ScriptObjectOfUserdata(L, -1);
    } else if (!lua_isnil(L, -1)) {
        ReportArgumentError("the table names no engine object", index);
    } else if (!quiet) {
        ReportArgumentError("the table is no engine object", index);
    }
    lua_pop(L, 1);
    return object;
}

// Makes no check that the object is a property set; any engine object is returned.
Ptr<ScriptObject> ScriptManager::GetPropertySetArgument(lua_State* L, int index) {
    return GetScriptObjectArgument(L, index, false);
}

HandleBase ScriptManager::GetHandleBaseArgument(lua_State* L, int index) {
    HandleBase handle;
    if (IsStringArgument(L, index)) {
        ObjectCache::HandleFromName(handle, ResourceAddressString(String(lua_tostring(L, index))));
        return handle;
    }
    if (IsSymbolArgument(L, index)) {
        // Looks the name up without creating a record, whereas GetHandleArgument, which knows the
        // type, uses FindOrCreate.
        handle = HandleObjectInfoTable::Find(ResourceAddress(GetSymbolArgument(L, index)));
        // A name without a record finds the shared empty record: for scripts that is no handle.
        if (handle.GetHandleObjectInfo() == HandleObjectInfo::EmptyRecord()) handle.Clear();
        return handle;
    }
    Ptr<ScriptObject> object = GetScriptObjectArgument(L, index, false);
    // Either the argument was nil or already dealt with above, or its engine object is gone; both
    // give an empty handle with no further report.
    if (!object || (object->GetKind() == ScriptObject::eKind_Object && !object->GetObject())) return handle;
    // Only a handle's own table stands for a record; another engine object taken as one would be misread.
    if (object->GetKind() != ScriptObject::eKind_Object ||
        object->GetObjectType() != TypeDescriptionOf<HandleObjectInfo>()) {
        ReportArgumentError("an object that is no resource was given", index);
        return handle;
    }
    handle.SetObjectInfo(static_cast<HandleObjectInfo*>(object->GetObject()));
    return handle;
}

// Follows all the rules of GetHandleBaseArgument. The Ptr is made from the record while the local
// handle still exists.
Ptr<HandleObjectInfo> ScriptManager::GetHandleObjectInfoArgument(lua_State* L, int index) {
    const HandleBase handle = GetHandleBaseArgument(L, index);
    return Ptr<HandleObjectInfo>(handle.GetHandleObjectInfo());
}

HandleBase ScriptManager::GetHandleArgument(lua_State* L, int index, MetaClassDescription* type) {
    HandleBase handle;
    if (!type) return handle;
    if (IsStringArgument(L, index)) {
        String name = GetTextArgument(L, index);
        if (name.empty()) return handle;
        // A bare name gets the type's extension; a name with any extension is taken as it is.
        if (name.Extension().empty() && type->mExtension && *type->mExtension) name.SetExtension(type->mExtension);
        return FindResourceHandle(name, type);
    }
    // A Symbol carries a hash and not text, so no extension can be added: it has to be made from
    // the full name.
    if (IsSymbolArgument(L, index)) {
        const Symbol name = GetSymbolArgument(L, index);
        if (name.IsEmpty()) return handle;
        return HandleObjectInfoTable::FindOrCreate(ResourceAddress(name), type);
    }
    Ptr<ScriptObject> object = GetScriptObjectArgument(L, index, false);
    if (!object || (object->GetKind() == ScriptObject::eKind_Object && !object->GetObject())) return handle;
    if (object->GetKind() != ScriptObject::eKind_Object ||
        object->GetObjectType() != TypeDescriptionOf<HandleObjectInfo>()) {
        ReportArgumentError("an object that is no resource was given", index);
        return handle;
    }
    auto* record = static_cast<HandleObjectInfo*>(object->GetObject());
    // Types are compared by identity, so a record of a derived type is refused as well.
    if (record->GetTypeDescription() != type) {
        ReportArgumentError("a resource of another type was given", index);
        return handle;
    }
    handle.SetObjectInfo(record);
    return handle;
}

// Accepts either an object of the wanted type or a resource record that leads to one. Asking for
// ContainerInterface, or for a type flagged as a container, widens the match to containers in
// general. An object of some other type that is no record gives null without a report, while a
// record of the wrong type is reported.
void* ScriptManager::GetObjectArgument(lua_State* L, int index, MetaClassDescription* type) {
    if (!type) return nullptr;
    Ptr<ScriptObject> object = GetScriptObjectArgument(L, index, false);
    void* engineObject = object ? object->GetObject() : nullptr;
    MetaClassDescription* objectType = object ? object->GetObjectType() : nullptr;
    if (!engineObject || !objectType) return nullptr;
    MetaClassDescription* const containerType = TypeDescriptionOf<ContainerInterface>();
    const bool anyContainer = type == containerType || type->HasFlags(MetaFlag_Container);
    // The object itself is in hand, so its pointer is returned without loading or casting.
    if (objectType == type || (anyContainer && objectType == containerType)) return engineObject;
    if (objectType != TypeDescriptionOf<HandleObjectInfo>()) return nullptr;
    auto* record = static_cast<HandleObjectInfo*>(engineObject);
    MetaClassDescription* resourceType = record->GetTypeDescription();
    const bool matches = anyContainer ? resourceType && resourceType->HasFlags(MetaFlag_Container) : resourceType == type;
    if (!matches) {
        ReportArgumentError("a resource of another type was given", index);
        return nullptr;
    }
    // Marks the record used this frame and loads it on demand where the record allows it.
    void* loaded = record->GetObjectPointer();
    if (!loaded || !anyContainer) return loaded;
    // The loaded pointer is of the concrete resource type. GetContainerArgument later turns the
    // void pointer into a ContainerInterface with a plain static_cast, which adjusts nothing, so
    // the move to the base has to happen here.
    return resourceType->CastToBase(loaded, containerType);
}

ContainerInterface* ScriptManager::GetContainerArgument(lua_State* L, int index, HandleBase* owningSet) {
    // Cleared before the lookup, so a failed call leaves no set from an earlier one.
    if (owningSet) owningSet->Clear();
    void* container = GetObjectArgument(L, index, TypeDescriptionOf<ContainerInterface>());
    if (container && owningSet && lua_istable(L, index)) {
        // The set recorded when the container was handed out; the object is read again quietly.
        Ptr<ScriptObject> object = GetScriptObjectArgument(L, index, true);
        if (object) *owningSet = object->GetOwnerSet();
    }
    return static_cast<ContainerInterface*>(container);
}

// Text is looked up by name, and an unknown name or an absent link gives null without a report. An
// object has to be an agent itself or a resource record of the agent type, which is then loaded.
// Without a link there is no agent type to match, so objects are reported.
void* ScriptManager::GetAgentArgument(lua_State* L, int index) {
    ScriptAgentLink* link = ScriptAgentLink::Get();
    if (IsStringArgument(L, index)) return link ? link->FindAgent(Symbol(GetTextArgument(L, index))) : nullptr;
    Ptr<ScriptObject> object = GetScriptObjectArgument(L, index, false);
    if (!object) return nullptr;
    // A proxy whose agent died names nothing; that is no fault of the caller.
    void* engineObject = object->GetObject();
    MetaClassDescription* objectType = object->GetObjectType();
    if (object->GetKind() == ScriptObject::eKind_Object && !engineObject) return nullptr;
    MetaClassDescription* agentType = link ? link->GetAgentType() : nullptr;
    if (objectType == TypeDescriptionOf<HandleObjectInfo>()) {
        auto* record = static_cast<HandleObjectInfo*>(engineObject);
        if (!agentType || record->GetTypeDescription() != agentType) {
            ReportArgumentError("a resource that is no agent was given", index);
            return nullptr;
        }
        return record->GetObjectPointer();
    }
    if (agentType && objectType == agentType) return engineObject;
    ReportArgumentError("an object that is no agent was given", index);
    return nullptr;
}

HandleBase ScriptManager::FindResourceHandle(const String& address, MetaClassDescription* type) {
    return HandleObjectInfoTable::FindOrCreate(ResourceAddress(address), type);
}

// Writes either id or name and leaves the other untouched, so a caller has to set both beforehand
// to tell which form was given. "dlg_id: 42" sets id to 42, while other text becomes the name. An
// argument that is neither text nor a Symbol is treated as empty text, without a report.
void ScriptManager::GetDialogIdArgument(lua_State* L, int index, uint64_t& id, Symbol& name) {
    if (IsSymbolArgument(L, index)) {
        name = GetSymbolArgument(L, index);
        return;
    }
    static const char kPrefix[] = "dlg_id: ";
    // The array's size counts its closing zero, so one is taken off to get the 8 characters
    // compared and erased.
    constexpr size_t kPrefixLength = sizeof kPrefix - 1;
    String text = IsStringArgument(L, index) ? String(lua_tostring(L, index)) : String();
    if (text.compare(0, kPrefixLength, kPrefix) == 0) {
        // Removes repeats too, so "dlg_id: dlg_id: 42" also gives 42. The search goes on from the
        // same position, because erasing moves the following text there.
        for (size_t at = text.find(kPrefix); at != String::npos; at = text.find(kPrefix, at))
            text.erase(at, kPrefixLength);
        id = StringToUInt64(text.c_str(), 10);
        return;
    }
    name = Symbol(text);
}

// Pops the top value only when type is float; otherwise the stack and out stay as they were, and
// the caller still has the value to deal with. A value that is no number gives 0.
void ScriptManager::PopFloatIfFloat(lua_State* L, MetaClassDescription* type, float& out) {
    if (type != TypeDescriptionOf<float>()) return;
    out = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
}
