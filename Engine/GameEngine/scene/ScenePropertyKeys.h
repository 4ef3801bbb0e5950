#pragma once

#include "GameEngine/core/Callbacks.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/CallbackEntries.h"

#include <cstddef>
#include <cstdint>

class PropertySet;
class Scene;
struct MetaClassDescription;

// The keys of a scene agent's property set that carry the scene's settings, one row per key in the order
// they are hooked: the key, the type its value must have, what the scene does with a new value, and
// whether the key is hooked only when the set (or a parent) has it.
struct ScenePropertyKey {
    const char* mKey;
    MetaClassDescription* (*mType)();
    void (*mApply)(Scene& scene, const void* value);
    bool mbOnlyWhenPresent;
};

namespace ScenePropertyKeys {

constexpr size_t kCount = 109;

const ScenePropertyKey* GetTable();
// The row of a key, or null.
const ScenePropertyKey* Find(const Symbol& key);
// Registers a key callback bound to the scene for every row on the set, in table order (rows hooked only
// when present are skipped when no chain has the key); answers how many were registered.
int32_t HookAll(Scene* scene, PropertySet& set);

} // namespace ScenePropertyKeys

// The key callback of one row, bound to one scene. Its argument type is the row's: the callback lists never
// hand it a value of another type (a key of the wrong type, read from a file or written by a script, is
// passed over with a console message), so the row reads exactly the type it expects.
class SceneKeyHook final : public FunctionBase {
public:
    static constexpr const char* kPoolTag = "MethodOptimizedImpl";
    SceneKeyHook(Scene* scene, const ScenePropertyKey* row) : mpScene(scene), mpRow(row) {}

    bool Equals(const FunctionBase& other) const override;
    void* GetTarget() const override { return mpScene; }
    MetaClassDescription* GetArgumentType() const override;
    void Call(const void* value, MetaClassDescription* type) override;

    Scene* mpScene;
    const ScenePropertyKey* mpRow;
};
