// Container elements written from Lua values: the one element writer that the container tables and the
// container script functions share.

#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"

#include <cmath>
#include <optional>
#include <variant>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace {

// A value read from Lua for a container: one of the plain kinds, or an engine object by address.
struct ElementValue {
    std::variant<std::monostate, String, Symbol, Vector3, Color, float, int32_t, bool, HandleBase> mValue;
    std::optional<PropertySet> mSetCopy; // a set element written from a set resource
    const void* mpObject = nullptr;
    MetaClassDescription* mpType = nullptr;

    const void* Address() const {
        if (mSetCopy) return &*mSetCopy;
        if (mpObject) return mpObject;
        return std::visit(
            [](const auto& v) -> const void* {
                if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>)
                    return nullptr;
                else
                    return &v;
            },
            mValue);
    }
};

String ElementTypeName(MetaClassDescription* type) { return type ? type->GetTypeName() : String("(none)"); }

// Reads the value at index as the element type; false (reported) when it cannot be had.
bool ReadElement(lua_State* L, int index, MetaClassDescription* elementType, ElementValue& out) {
    if (elementType == TypeDescriptionOf<String>()) {
        out.mValue = ScriptManager::GetTextArgument(L, index);
    } else if (elementType == TypeDescriptionOf<Symbol>()) {
        if (!ScriptManager::IsStringArgument(L, index) && !ScriptManager::IsSymbolArgument(L, index)) {
            ScriptManager::GetSymbolArgument(L, index); // reports
            return false;
        }
        out.mValue = ScriptManager::GetSymbolArgument(L, index);
    } else if (elementType == TypeDescriptionOf<Vector3>()) {
        Vector3 value(0.0f, 0.0f, 0.0f);
        if (!ScriptManager::GetVector3Argument(L, index, value)) return false;
        out.mValue = value;
    } else if (elementType == TypeDescriptionOf<Color>()) {
        Color value;
        if (!ScriptManager::GetColorArgument(L, index, value)) return false;
        out.mValue = value;
    } else if (elementType == TypeDescriptionOf<float>()) {
        out.mValue = ScriptManager::GetNumberArgument(L, index);
    } else if (elementType == TypeDescriptionOf<int32_t>()) {
        out.mValue = ScriptManager::GetIntegerArgument(L, index);
    } else if (elementType == TypeDescriptionOf<bool>()) {
        out.mValue = ScriptManager::GetBoolArgument(L, index);
    } else {
        Ptr<ScriptObject> object = lua_istable(L, index) ? ScriptManager::GetScriptObjectArgument(L, index, true)
                                                         : Ptr<ScriptObject>();
        if (!object || !object->GetObject() || !object->GetObjectType()) {
            ScriptManager::ReportArgumentError(
                (String("a value of ") + ElementTypeName(elementType) + " was expected").c_str(), index);
            return false;
        }
        MetaClassDescription* valueType = object->GetObjectType();
        if (valueType == elementType) {
            out.mpObject = object->GetObject();
            out.mpType = valueType;
            return true;
        }
        if (valueType == TypeDescriptionOf<HandleObjectInfo>()) {
            auto* record = static_cast<HandleObjectInfo*>(object->GetObject());
            if (elementType && elementType->HasFlags(MetaFlag_Handle) &&
                ScriptManager::GetHandleResourceType(elementType) == record->GetTypeDescription()) {
                out.mValue = HandleBase(record);
                return true;
            }
            if (elementType == TypeDescriptionOf<PropertySet>()) {
                PropertySet* set = PropertySet::LoadedSet(HandleBase(record));
                if (set) {
                    out.mSetCopy.emplace(*set);
                    return true;
                }
            }
        }
        ScriptManager::ReportArgumentError((String("a ") + ElementTypeName(valueType) + " cannot be written as " +
                                            ElementTypeName(elementType))
                                               .c_str(),
                                           index);
        return false;
    }
    return true;
}

} // namespace

int32_t ScriptManager::FindContainerElementByName(ContainerInterface* container, const String& name) {
    if (!container || !container->IsKeyed() || container->GetKeyType() != TypeDescriptionOf<String>()) return -1;
    const int32_t count = container->GetNumElements();
    for (int32_t position = 0; position < count; ++position) {
        const auto* key = static_cast<const String*>(container->GetKey(position));
        if (key && *key == name) return position;
    }
    return -1;
}

bool ScriptManager::WriteContainerElement(lua_State* L, ContainerInterface* container, int indexPosition,
                                          int valuePosition, int keyPosition) {
    if (!container) return false;
    // The key, by the container's key type.
    ElementValue key;
    bool hasKey = false;
    if (keyPosition > 0) {
        MetaClassDescription* keyType = container->GetKeyType();
        if (keyType == TypeDescriptionOf<String>()) {
            key.mValue = GetTextArgument(L, keyPosition);
            hasKey = true;
        } else if (keyType == TypeDescriptionOf<Symbol>()) {
            const Symbol name = GetSymbolArgument(L, keyPosition);
            key.mValue = name;
            hasKey = !name.IsEmpty() || IsStringArgument(L, keyPosition) || IsSymbolArgument(L, keyPosition);
        } else {
            ReportArgumentError("the container takes no key of this kind", keyPosition);
        }
    }
    if (container->IsKeyed() && !hasKey) {
        ReportArgumentError("a keyed container is written only with a key", keyPosition > 0 ? keyPosition : 2);
        return false;
    }
    // The value, by the element type; nil writes a default element.
    MetaClassDescription* elementType = container->GetElementType();
    ElementValue value;
    const bool withValue = !lua_isnoneornil(L, valuePosition);
    if (withValue && !ReadElement(L, valuePosition, elementType, value)) return false;
    const void* valueAddress = withValue ? value.Address() : nullptr;
    const void* keyAddress = hasKey ? key.Address() : nullptr;

    const int32_t count = container->GetNumElements();
    if (indexPosition > 0) {
        const lua_Number number = lua_tonumber(L, indexPosition);
        if (!(number > -1.0) || !(number < double(count))) {
            ReportArgumentError("the position lies outside the container", indexPosition);
            return false;
        }
        return container->SetElement(static_cast<int32_t>(std::trunc(number)), keyAddress, valueAddress, elementType);
    }
    return container->InsertElement(count, keyAddress, valueAddress, elementType);
}
