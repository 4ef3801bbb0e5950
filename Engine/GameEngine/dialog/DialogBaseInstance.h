#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "GameEngine/core/String.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/Handle.h"

class DialogBase;
class DialogInstance;

// What every running element of an older dialog shares: the element, the name of its state in
// "runtime_dialog_logic.prop", the id of the owning dialog instance (found again through the manager each
// time: scripts may delete it), a priority and the background chore it started.
//
// Element scripts and dialog-UI callbacks run Lua that may stop, jump or delete what runs them. Every step
// that runs Lua keeps a copy of mpAlive and returns as soon as it reads false.
class DialogElementInstance {
public:
    DialogElementInstance(DialogBase* element, const String& name, int32_t dialogInstanceId, int32_t priority);
    DialogElementInstance(const DialogElementInstance&) = delete;
    DialogElementInstance& operator=(const DialogElementInstance&) = delete;
    // Pops a background chore still pushed, then keeps the state set only when it holds keys of its own.
    virtual ~DialogElementInstance();

    virtual void Suspend() { mbSuspended = true; }
    virtual void Resume() { mbSuspended = false; }

    // The element's own background chore pushed on the owner; false when its handle does not load.
    bool StartBGChore();
    void StopBGChore();

    // The element's state set, made when asked to. It is no child of the element's defaults (an embedded
    // set with a parent gets a handle record of its own, which the owning set's clear would leave behind):
    // ReadState falls back to the defaults instead.
    PropertySet* GetRuntimeProps(bool create);
    PropertySet* GetDefaults() const;
    template <class T>
    bool ReadState(const Symbol& key, T& value) {
        if (PropertySet* own = GetRuntimeProps(false); own && own->GetKeyValue(key, value, PropertySet::eOwnKeysOnly)) return true;
        PropertySet* defaults = GetDefaults();
        return defaults && defaults->GetKeyValue(key, value, PropertySet::eWithParents);
    }
    bool HasRuntimeProps() const;
    DialogInstance* GetOwner() const;
    int32_t GetDialogInstanceID() const { return mDialogInstanceID; }
    int32_t GetPriority() const { return mPriority; }
    const String& GetInstanceName() const { return mInstanceName; }
    // Runs an element script (an empty one is skipped); answers whether this instance still lives.
    bool RunScript(const String& text);
    std::shared_ptr<bool> AliveToken() const { return mpAlive; }

    DialogBase* mpBaseElement = nullptr;
    String mInstanceName;
    int32_t mDialogInstanceID = -1;
    bool mbBGChoreStarted = false;
    bool mbSuspended = false;
    int32_t mPriority = 0;
    bool mbPushedBGChore = false;

protected:
    std::shared_ptr<bool> mpAlive;
};

// The element-typed face of a running element.
template <class T>
class DialogBaseInstance : public DialogElementInstance {
public:
    DialogBaseInstance(T* element, const String& name, int32_t dialogInstanceId, int32_t priority)
        : DialogElementInstance(element, name, dialogInstanceId, priority), mpElement(element) {}
    T* GetElement() const { return mpElement; }

    T* mpElement = nullptr;
};

// Set to the running instance's id while a chore for it is started, so the lines it plays know their dialog.
inline int32_t gCurrentDialogInstanceID = -1;
