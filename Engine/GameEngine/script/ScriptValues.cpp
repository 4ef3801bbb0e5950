/*
 * Turns engine values into Lua values and gives vectors and symbols their operators. PushValue
 * picks the form by type description: numbers, text and booleans become Lua's own, small math
 * types become userdata or tables of named fields, and resources, containers and other objects
 * become the table of a ScriptObject proxy. Exact type matches come before the flag tests, so the
 * order of its branches matters. Vectors, colours, ranges and the like are handed out as copies;
 * changing one in a script leaves the engine's value alone.
 */
#include "GameEngine/animation/AnimOrChore.h"
#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Polar.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/Meta.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptManagerRecords.h"
#include "GameEngine/script/ScriptObject.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

using namespace ScriptManagerDetail;

// Flags of a description that choose how its values reach scripts.
namespace {

constexpr uint32_t kTypeFlagText = 0x200;
constexpr uint32_t kTypeFlagEnum = 0x8000;

// The descriptions PushValue compares with, fetched once.
struct PushTypes {
    MetaClassDescription* mpInt = TypeDescriptionOf<int32_t>();
    MetaClassDescription* mpFloat = TypeDescriptionOf<float>();
    MetaClassDescription* mpBool = TypeDescriptionOf<bool>();
    MetaClassDescription* mpString = TypeDescriptionOf<String>();
    MetaClassDescription* mpVector3 = TypeDescriptionOf<Vector3>();
    MetaClassDescription* mpVector2 = TypeDescriptionOf<Vector2>();
    MetaClassDescription* mpColor = TypeDescriptionOf<Color>();
    MetaClassDescription* mpPolar = TypeDescriptionOf<Polar>();
    MetaClassDescription* mpRange = TypeDescriptionOf<TRange<float>>();
    MetaClassDescription* mpPropertySet = TypeDescriptionOf<PropertySet>();
    MetaClassDescription* mpSymbol = TypeDescriptionOf<Symbol>();
    MetaClassDescription* mpContainer = TypeDescriptionOf<ContainerInterface>();
    MetaClassDescription* mpRecord = TypeDescriptionOf<HandleObjectInfo>();
    MetaClassDescription* mpAnimOrChore = TypeDescriptionOf<AnimOrChore>();
    MetaClassDescription* mpDouble = TypeDescriptionOf<double>();
};

// The line proxy is the language layer's, above this one: known by its name.
bool IsLanguageResProxy(MetaClassDescription* type) {
    return type->mTypeName && std::strcmp(type->mTypeName, "LanguageResProxy") == 0;
}

// A function-local static, so the descriptions are looked up at the first call and not during this
// unit's static initialisation.
const PushTypes& Types() {
    static const PushTypes sTypes;
    return sTypes;
}

// Expects the value on top of the stack. If the state holds no such metatable, the value stays
// plain and the stack is as before.
void SetMetatable(lua_State* L, ScriptManager::Metatable which) {
    ScriptManager::PushMetatable(L, which);
    if (lua_istable(L, -1))
        lua_setmetatable(L, -2);
    else
        lua_pop(L, 1);
}

// The table must be on top: after the key and the number are pushed it sits at -3, and lua_rawset
// takes both off again.
void SetNumberField(lua_State* L, ScriptManager::InternedKey key, float value) {
    ScriptManager::PushInternedKey(L, key);
    lua_pushnumber(L, value);
    lua_rawset(L, -3);
}

// The returned Ptr is a count on the proxy for the caller; one that ignores it gives the count
// back at once. No proxy means nil on the stack and a null result.
Ptr<ScriptObject> PushObjectTable(lua_State* L, void* object, MetaClassDescription* type) {
    Ptr<ScriptObject> proxy = ScriptManager::GetScriptObject(object, type);
    if (!proxy) {
        lua_pushnil(L);
        return nullptr;
    }
    proxy->PushTable(L);
    return proxy;
}

// ---- Vector3 metamethods ---------------------------------------------------------------------------------

// The first argument of an arithmetic metamethod that is no vector raises Lua's type error.
int Vector3TypeError(lua_State* L, int argument) {
    const char* message = lua_pushfstring(L, "%s expected, got %s", "Vector3", luaL_typename(L, argument));
    return luaL_argerror(L, argument, message);
}

// The component named by a one-character key, or -1.
int ComponentOf(lua_State* L, int index) {
    // Checked before lua_tolstring, which would turn a number key into a string in place. The
    // length test below then keeps a key like "xy" from passing as x.
    if (lua_type(L, index) != LUA_TSTRING) return -1;
    size_t length = 0;
    const char* key = lua_tolstring(L, index, &length);
    if (length != 1) return -1;
    switch (key[0]) {
    case 'x':
        return 0;
    case 'y':
        return 1;
    case 'z':
        return 2;
    default:
        return -1;
    }
}

// Anything but 0 or 1 selects z, so callers must rule out ComponentOf's -1 first.
float& Component(Vector3& v, int which) { return which == 0 ? v.x : which == 1 ? v.y : v.z; }

int Vector3Index(lua_State* L) {
    Vector3* v = ScriptManager::ToVector3(L, 1);
    const int which = ComponentOf(L, 2);
    if (v && which >= 0)
        lua_pushnumber(L, Component(*v, which));
    else
        lua_pushnil(L);
    return 1;
}

// Strings that spell a number are converted, so "2.5" stores 2.5, while nil or a table stores 0.
// Unknown keys are ignored without an error.
int Vector3NewIndex(lua_State* L) {
    Vector3* v = ScriptManager::ToVector3(L, 1);
    const int which = ComponentOf(L, 2);
    if (v && which >= 0) {
        int isNumber = 0;
        const lua_Number value = lua_tonumberx(L, 3, &isNumber);
        Component(*v, which) = isNumber ? static_cast<float>(value) : 0.0f;
    }
    return 0;
}

int Vector3Add(lua_State* L) {
    Vector3* a = ScriptManager::ToVector3(L, 1);
    if (!a) return Vector3TypeError(L, 1);
    Vector3* b = ScriptManager::ToVector3(L, 2);
    if (!b) return Vector3TypeError(L, 2);
    ScriptManager::PushVector3(L, *a + *b);
    return 1;
}

int Vector3Sub(lua_State* L) {
    Vector3* a = ScriptManager::ToVector3(L, 1);
    if (!a) return Vector3TypeError(L, 1);
    Vector3* b = ScriptManager::ToVector3(L, 2);
    if (!b) return Vector3TypeError(L, 2);
    ScriptManager::PushVector3(L, *a - *b);
    return 1;
}

bool IsScalar(lua_State* L, int index) {
    int isNumber = 0;
    lua_tonumberx(L, index, &isNumber);
    return isNumber != 0;
}

// Lua calls this when either operand is a vector, so the number may come first: in 2 * v the
// scalar is argument 1 and the vector argument 2. Two vectors give their dot product as a number:
// (1,2,3) * (4,5,6) is 4 + 10 + 18 = 32.
int Vector3Mul(lua_State* L) {
    if (IsScalar(L, 1) || IsScalar(L, 2)) {
        const int scalarIndex = IsScalar(L, 1) ? 1 : 2;
        const int vectorIndex = scalarIndex == 1 ? 2 : 1;
        const float scale = static_cast<float>(lua_tonumber(L, scalarIndex));
        Vector3* v = ScriptManager::ToVector3(L, vectorIndex);
        if (!v) return Vector3TypeError(L, vectorIndex);
        ScriptManager::PushVector3(L, *v * scale);
        return 1;
    }
    Vector3* a = ScriptManager::ToVector3(L, 1);
    if (!a) return Vector3TypeError(L, 1);
    Vector3* b = ScriptManager::ToVector3(L, 2);
    if (!b) return Vector3TypeError(L, 2);
    const float dot = a->x * b->x + a->y * b->y + a->z * b->z;
    lua_pushnumber(L, dot);
    return 1;
}

int Vector3Unm(lua_State* L) {
    Vector3* v = ScriptManager::ToVector3(L, 1);
    if (!v) return Vector3TypeError(L, 1);
    ScriptManager::PushVector3(L, -*v);
    return 1;
}

// Answers false for an operand that is no vector, where the arithmetic metamethods raise an error.
// Lua skips __eq when both sides are the same userdata, so comparing a vector with itself does not
// get here through ==.
int Vector3Eq(lua_State* L) {
    bool equal = false;
    if (ScriptManager::IsVector3Argument(L, 1) && ScriptManager::IsVector3Argument(L, 2)) {
        const auto* a = static_cast<const Vector3*>(lua_touserdata(L, 1));
        const auto* b = static_cast<const Vector3*>(lua_touserdata(L, 2));
        equal = a->Equals(*b);
    }
    lua_pushboolean(L, equal);
    return 1;
}

int Vector3ToString(lua_State* L) {
    Vector3* v = ScriptManager::ToVector3(L, 1);
    if (!v) return 0;
    // The widest finite float prints as a sign, 39 digits, a point and 6 decimals, 47 characters;
    // three of them with two commas and the terminator need 144 of the 160 bytes.
    char text[160];
    std::snprintf(text, sizeof text, "%f,%f,%f", double(v->x), double(v->y), double(v->z));
    lua_pushstring(L, text);
    return 1;
}

// ---- Symbol metamethods ----------------------------------------------------------------------------------

int SymbolEq(lua_State* L) {
    // Counted from the top: with two operands, -2 is the left and -1 the right. Both are read
    // before the pop takes them away.
    const Symbol a = ScriptManager::GetSymbolArgument(L, -2);
    const Symbol b = ScriptManager::GetSymbolArgument(L, -1);
    lua_pop(L, 2);
    lua_pushboolean(L, a == b);
    return 1;
}

// Only a real string may stand on the right; a number or a second symbol raises a type error, as
// does text on the left, since the symbol is then argument 2. The result goes into a fresh
// userdata.
int SymbolConcat(lua_State* L) {
    luaL_checktype(L, 2, LUA_TSTRING);
    Symbol symbol = ScriptManager::GetSymbolArgument(L, 1);
    symbol.Concat(lua_tostring(L, 2));
    ScriptManager::PushSymbol(L, symbol);
    return 1;
}

int SymbolToString(lua_State* L) {
    const Symbol symbol = ScriptManager::GetSymbolArgument(L, 1);
    lua_pushfstring(L, "symbol: \"%s\"", symbol.ToDecimalText());
    return 1;
}

} // namespace

namespace ScriptManagerDetail {

// Expects the metatable on top of the stack and fills it in place; the null pair ends the list
// luaL_setfuncs walks.
void InstallVector3Metamethods(lua_State* L) {
    const luaL_Reg functions[] = {
        {"__index", &Vector3Index}, {"__newindex", &Vector3NewIndex}, {"__add", &Vector3Add},
        {"__sub", &Vector3Sub},     {"__mul", &Vector3Mul},           {"__unm", &Vector3Unm},
        {"__eq", &Vector3Eq},       {"__tostring", &Vector3ToString}, {nullptr, nullptr},
    };
    luaL_setfuncs(L, functions, 0);
}

void InstallSymbolMetamethods(lua_State* L) {
    const luaL_Reg functions[] = {
        {"__eq", &SymbolEq}, {"__concat", &SymbolConcat}, {"__tostring", &SymbolToString}, {nullptr, nullptr}};
    luaL_setfuncs(L, functions, 0);
}

} // namespace ScriptManagerDetail

// ---- Pushers ---------------------------------------------------------------------------------------------

Ptr<ScriptObject> ScriptManager::PushValue(lua_State* L, const void* value, MetaClassDescription* type) {
    // Raises a Lua error when there is no room, so callers need a protected call around them. A
    // table with a key and a value above it takes three of the four slots.
    luaL_checkstack(L, 4, "engine value");
    if (!type || !value) {
        lua_pushnil(L);
        return nullptr;
    }
    const PushTypes& types = Types();
    void* object = const_cast<void*>(value);
    if (type == types.mpInt) {
        lua_pushinteger(L, *static_cast<const int32_t*>(value));
    } else if (type == types.mpFloat) {
        lua_pushnumber(L, *static_cast<const float*>(value));
    } else if (type == types.mpDouble) {
        // Byte counts past 2^31 (and 2^24) stay exact.
        lua_pushnumber(L, *static_cast<const double*>(value));
    } else if (type == types.mpBool) {
        lua_pushboolean(L, *static_cast<const bool*>(value));
    } else if (type == types.mpString) {
        PushText(L, *static_cast<const String*>(value));
    } else if (IsLanguageResProxy(type)) {
        // A localized line reaches the scripts as its text.
        String text;
        // A missing operation and a failed one both give nil, so a script never sees text from a
        // failed format.
        const MetaOperationFn format = type->GetOperation(MetaOperation_FormatText);
        if (format && format(object, type, nullptr, &text) == eMetaOp_Succeed)
            PushText(L, text);
        else
            lua_pushnil(L);
    } else if (type == types.mpVector3) {
        PushVector3(L, *static_cast<const Vector3*>(value));
    } else if (type == types.mpVector2) {
        PushVector2(L, *static_cast<const Vector2*>(value));
    } else if (type == types.mpColor) {
        PushColor(L, *static_cast<const Color*>(value));
    } else if (type == types.mpPolar) {
        PushPolar(L, *static_cast<const Polar*>(value));
    } else if (type == types.mpRange) {
        PushRange(L, *static_cast<const TRange<float>*>(value));
    } else if (type == types.mpPropertySet) {
        // A property set is shown through its resource record, so the proxy belongs to the record
        // and not to this address. A set without a record gives nil.
        const Handle<PropertySet> self = static_cast<PropertySet*>(object)->GetHandleToSelf();
        HandleObjectInfo* record = self.GetHandleObjectInfo();
        if (!record) {
            lua_pushnil(L);
            return nullptr;
        }
        return PushObjectTable(L, record, types.mpRecord);
    } else if (type == types.mpSymbol) {
        PushSymbol(L, *static_cast<const Symbol*>(value));
    } else if (type == types.mpAnimOrChore) {
        // The chore when it can be had, else the animation.
        const auto* choice = static_cast<const AnimOrChore*>(value);
        const HandleBase* handle = choice->mhChore.EnsureLoaded() ? static_cast<const HandleBase*>(&choice->mhChore)
                                   : choice->mhAnim.EnsureLoaded() ? static_cast<const HandleBase*>(&choice->mhAnim)
                                                                   : nullptr;
        if (!handle) {
            lua_pushnil(L);
            return nullptr;
        }
        return PushObjectTable(L, handle->GetHandleObjectInfo(), types.mpRecord);
    } else if (type->HasFlags(MetaFlag_Container)) {
        // The base may lie at another address within the object, so the cast pointer, not the
        // original, goes with the ContainerInterface description. That one description then serves
        // the various container types.
        void* container = type->CastToBase(object, types.mpContainer);
        if (!container) {
            lua_pushnil(L);
            return nullptr;
        }
        return PushObjectTable(L, container, types.mpContainer);
    } else if (type->HasFlags(kTypeFlagText)) {
        PushText(L, *static_cast<const String*>(value));
    } else if (type->HasFlags(kTypeFlagEnum)) {
        // Copied bytewise because the real type is some enum; it must be at least four bytes wide,
        // since four are read.
        int32_t number = 0;
        std::memcpy(&number, value, sizeof number);
        lua_pushinteger(L, number);
    } else if (type->HasFlags(MetaFlag_Handle)) {
        const auto* handle = static_cast<const HandleBase*>(value);
        HandleObjectInfo* record = handle->GetHandleObjectInfo();
        // GetObject marks the record used this frame and loads it on demand when the record allows it.
        if (!record || !handle->GetObject()) {
            lua_pushnil(L);
            return nullptr;
        }
        return PushObjectTable(L, record, types.mpRecord);
    } else {
        // Nothing is copied here: the proxy is asked for with this very address, so the object
        // must not be a temporary.
        return PushObjectTable(L, object, type);
    }
    // Plain values end here with a null result too, so null does not mean that the push failed;
    // the stack tells that.
    return nullptr;
}

// The bytes are copied before the metatable goes on, so no metamethod can meet an unfilled vector.
// Lua owns the memory: the pointer holds only while the userdata stays reachable.
Vector3* ScriptManager::NewVector3(lua_State* L, const Vector3& value) {
    auto* payload = static_cast<Vector3*>(lua_newuserdata(L, sizeof(Vector3)));
    std::memcpy(static_cast<void*>(payload), &value, sizeof(Vector3));
    SetMetatable(L, eMeta_Vector3);
    return payload;
}

int ScriptManager::PushVector3(lua_State* L, const Vector3& value) {
    NewVector3(L, value);
    return lua_gettop(L);
}

int ScriptManager::PushVector2(lua_State* L, const Vector2& value) {
    lua_createtable(L, 0, 2);
    SetNumberField(L, eKey_X, value.x);
    SetNumberField(L, eKey_Y, value.y);
    return lua_gettop(L);
}

int ScriptManager::PushQuaternion(lua_State* L, const Quaternion& value) {
    lua_createtable(L, 0, 4);
    SetNumberField(L, eKey_X, value.x);
    SetNumberField(L, eKey_Y, value.y);
    SetNumberField(L, eKey_Z, value.z);
    SetNumberField(L, eKey_W, value.w);
    return lua_gettop(L);
}

int ScriptManager::PushColor(lua_State* L, const Color& value) {
    lua_createtable(L, 0, 4);
    SetNumberField(L, eKey_R, value.r);
    SetNumberField(L, eKey_G, value.g);
    SetNumberField(L, eKey_B, value.b);
    SetNumberField(L, eKey_A, value.a);
    return lua_gettop(L);
}

// The script's field names differ from the members: mTheta goes out as yaw and mPhi as pitch,
// while mR shares its key with a colour's r.
int ScriptManager::PushPolar(lua_State* L, const Polar& value) {
    lua_createtable(L, 0, 3);
    SetNumberField(L, eKey_R, value.mR);
    SetNumberField(L, eKey_Yaw, value.mTheta);
    SetNumberField(L, eKey_Pitch, value.mPhi);
    return lua_gettop(L);
}

int ScriptManager::PushRange(lua_State* L, const TRange<float>& value) {
    lua_createtable(L, 0, 2);
    SetNumberField(L, eKey_Min, value.min);
    SetNumberField(L, eKey_Max, value.max);
    return lua_gettop(L);
}

// The userdata carries just the 64-bit CRC, so a symbol's text does not travel with it.
int ScriptManager::PushSymbol(lua_State* L, const Symbol& value) {
    const uint64_t crc = value.GetCRC();
    std::memcpy(lua_newuserdata(L, sizeof crc), &crc, sizeof crc);
    SetMetatable(L, eMeta_Symbol);
    return lua_gettop(L);
}

// An id of 42 becomes "dlg_id: 42". The longest 64-bit id has 20 digits, so prefix, digits and
// terminator take 29 of the 40 bytes.
int ScriptManager::PushDialogId(lua_State* L, uint64_t id) {
    char text[40];
    std::snprintf(text, sizeof text, "dlg_id: %llu", static_cast<unsigned long long>(id));
    lua_pushstring(L, text);
    return lua_gettop(L);
}

// A null record still pushes nil, so the caller has a value to pop, but the answer is 0, which is
// no valid stack index.
int ScriptManager::PushHandleRecord(lua_State* L, HandleObjectInfo* record) {
    if (!record) {
        lua_pushnil(L);
        return 0;
    }
    PushObjectTable(L, record, Types().mpRecord);
    return lua_gettop(L);
}

namespace {
// The proxy searched for, or made (or counted) for the push: kept out of PushObject, whose everyday path is
// a proxy found among the recent ones, which then holds nothing across a call.
[[gnu::noinline]] int PushSearchedObjectTable(lua_State* L, void* object, MetaClassDescription* type) {
    if (ScriptObject* proxy = ScriptObject::FindAttached(object)) return proxy->PushTable(L);
    PushObjectTable(L, object, type);
    return lua_gettop(L);
}
} // namespace

// Unlike PushValue this converts nothing by type: an int passed here would be pushed as a proxy's
// table, not as a number. It reserves no stack room itself.
int ScriptManager::PushObject(lua_State* L, void* object, MetaClassDescription* type) {
    // The attached proxy is used uncounted: only its owner ends it, and nothing here calls the owner.
    if (ScriptObject* proxy = ScriptObject::FindRecentlyAttached(object)) [[likely]]
        return proxy->PushTable(L);
    return PushSearchedObjectTable(L, object, type);
}

// The explicit length keeps text with embedded zero bytes whole, and Lua copies the bytes, so the
// String may go away afterwards.
int ScriptManager::PushText(lua_State* L, const String& text) {
    lua_pushlstring(L, text.data(), text.size());
    return lua_gettop(L);
}
