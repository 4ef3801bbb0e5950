#pragma once

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Node.h"

// The agent plumbing the text objects share. An object binds its agent's keys to its own setters through a
// TextKeyBinding, which drops every binding when the object goes; its module file is written from its defaults
// by SetupTextModuleFile; AttachTextObject makes it for an agent that inherits its module.
class TextKeyBinding {
public:
    TextKeyBinding() = default;
    ~TextKeyBinding() { Release(); }
    TextKeyBinding(const TextKeyBinding&) = delete;
    TextKeyBinding& operator=(const TextKeyBinding&) = delete;

    // The keys bound from here on are props' keys, bound for owner.
    void Begin(PropertySet* props, const void* owner) {
        mpProps = props;
        mpOwner = owner;
    }
    template <class T, class Arg>
    void Bind(const Symbol& key, T* owner, void (T::*setter)(Arg)) {
        if (mpProps) mpProps->AddKeyCallback(key, NewMethod(owner, setter));
    }
    // Each bound setter once, with its key's value.
    void CallAll() {
        if (mpProps) mpProps->CallAllKeyCallbacks(mpOwner);
    }
    void Release() {
        if (mpProps) mpProps->RemoveAllKeyCallbacks(mpOwner);
        mpProps = nullptr;
    }

private:
    PropertySet* mpProps = nullptr;
    const void* mpOwner = nullptr;
};

// Writes the module file `file` at location, holding the keys addDefaults puts in an empty set.
inline bool SetupTextModuleFile(ResourceConcreteLocation* location, const char* file,
                                void (*addDefaults)(PropertySet&)) {
    if (!location) return false;
    PropertySet set;
    addDefaults(set);
    return LoadPropertySetFromLocation(location, String(file), set);
}

// A new T attached to an agent that inherits moduleSet and has no T yet; null otherwise.
template <class T>
T* AttachTextObject(Agent* agent, const Handle<PropertySet>& moduleSet) {
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!props || !node || moduleSet.IsEmpty() || !props->HasParent(moduleSet, true)) return nullptr;
    if (node->FindObjData<T>(Symbol())) return nullptr;
    T* text = EngineNew<T>(agent->GetScene());
    if (!text) return nullptr;
    text->AttachToAgent(agent);
    if (!node->AddObjData(text, TypeDescriptionOf<T>(), Symbol())) {
        EngineDelete(text);
        return nullptr;
    }
    return text;
}

template <class T>
T* FindTextObject(Agent* agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node ? node->FindObjData<T>(Symbol()) : nullptr;
}
