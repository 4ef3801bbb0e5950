#pragma once

#include <cstdint>

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Callbacks.h"
#include "GameEngine/core/String.h"
#include "GameEngine/scene/Periodic.h"

class DialogExchange;
class ResourceConcreteLocation;
class TimedText;

// The older dialog system's link to the interface the scripts draw: the lists of script callbacks fired
// with a dialog instance's id when dialogs, branches, items and exchanges begin and end and when new
// choices are offered, one Lua test function, and the timed texts that show exchanges without a chore.
// Done timed texts go in the update of the frame they became done in: the dialog UI was made before them,
// so the periodic step reaches it after them.
//
// One global object: made at engine start-up (before any timed text), destroyed at program exit once the
// engine's shutdown has reset it; a call while there is none makes it. Every operation is static. Main thread
// only.
class DialogUI : public Periodic {
public:
    ~DialogUI() override;

    static DialogUI& Get();
    static void Create();
    // Deletes the timed texts, lets the test function go and leaves the periodic list.
    static void Destroy();
    static bool Exists() { return spInstance != nullptr; }

    static Callbacks& NewChoiceCallbacks() { return Get().mNewChoiceCallbacks; }
    static Callbacks& DlgBeginCallbacks() { return Get().mDlgBeginCallbacks; }
    static Callbacks& DlgEndCallbacks() { return Get().mDlgEndCallbacks; }
    static Callbacks& BranchBeginCallbacks() { return Get().mBranchBeginCallbacks; }
    static Callbacks& BranchEndCallbacks() { return Get().mBranchEndCallbacks; }
    static Callbacks& ItemBeginCallbacks() { return Get().mItemBeginCallbacks; }
    static Callbacks& ItemEndCallbacks() { return Get().mItemEndCallbacks; }
    static Callbacks& ExchangeBeginCallbacks() { return Get().mExchangeBeginCallbacks; }
    static Callbacks& ExchangeEndCallbacks() { return Get().mExchangeEndCallbacks; }

    // Each calls its list with the id and answers how many were called.
    static int FireNewChoice(int32_t id) { return Fire(Get().mNewChoiceCallbacks, id); }
    static int FireDlgBegin(int32_t id) { return Fire(Get().mDlgBeginCallbacks, id); }
    static int FireDlgEnd(int32_t id) { return Fire(Get().mDlgEndCallbacks, id); }
    static int FireBranchBegin(int32_t id) { return Fire(Get().mBranchBeginCallbacks, id); }
    static int FireBranchEnd(int32_t id) { return Fire(Get().mBranchEndCallbacks, id); }
    static int FireItemBegin(int32_t id) { return Fire(Get().mItemBeginCallbacks, id); }
    static int FireItemEnd(int32_t id) { return Fire(Get().mItemEndCallbacks, id); }
    static int FireExchangeBegin(int32_t id) { return Fire(Get().mExchangeBeginCallbacks, id); }
    static int FireExchangeEnd(int32_t id) { return Fire(Get().mExchangeEndCallbacks, id); }

    // A list set by a script function holds the one Lua function named last.
    static void SetLuaCallback(Callbacks& list, const String& functionName);
    static void SetDlgTestFunction(const String& name);
    // Calls the test function with the two texts; false when none is stored.
    static bool CallDlgTestFunction(const String& first, const String& second);
    // The Lua state that owned the reference is going away: forgotten without a release.
    static void ForgetDlgTestFunction() { Get().mDlgTestFunction = 0; }
    // The script core shuts down: the test function is forgotten and the nine lists emptied.
    static void ReleaseScriptCallbacks();

    static TimedText* AddTimedText(int32_t instanceId, DialogExchange* exchange);
    // The oldest timed text of the instance, or null.
    static TimedText* FindTimedText(int32_t instanceId);
    // Whether the text is one of the dialog UI's (still alive).
    static bool HoldsTimedText(const TimedText* text);
    static void EndTimedTexts(int32_t instanceId);
    static void Reset() { DeleteAllTimedTexts(); }
    static void DeleteAllTimedTexts();
    static int32_t GetTimedTextCount() { return Get().mTimedTexts.GetSize(); }

    // Removes the done timed texts.
    void Update() override;

private:
    DialogUI() = default;
    static int Fire(Callbacks& list, int32_t id) { return list.CallInt32(&id); }

    Callbacks mNewChoiceCallbacks;
    Callbacks mDlgBeginCallbacks;
    Callbacks mDlgEndCallbacks;
    Callbacks mBranchBeginCallbacks;
    Callbacks mBranchEndCallbacks;
    Callbacks mItemBeginCallbacks;
    Callbacks mItemEndCallbacks;
    Callbacks mExchangeBeginCallbacks;
    Callbacks mExchangeEndCallbacks;
    int32_t mDlgTestFunction = 0;
    // Owned.
    DCArray<TimedText*> mTimedTexts;

    static inline DialogUI* spInstance = nullptr;
};

// Bit 0: new timed texts build and play a chore for their exchange. Set by the scripts, never cleared.
uint32_t* GetTimedTextFlags();

// Stores the global Lua function of that name in the slot (its old reference released); reports
// "non-existant lua function passed to " and the caller when there is none.
void BindLuaFunctionByName(const String& name, int32_t& slot, const char* caller);
// Calls the referenced function with the integer's decimal text; false for no reference.
bool CallLuaFunctionWithInt(int32_t reference, int32_t value);

// "module_dialog_choice.prop": the defaults of selectable choice texts.
bool CreateDialogChoiceModuleProps(ResourceConcreteLocation* location);
