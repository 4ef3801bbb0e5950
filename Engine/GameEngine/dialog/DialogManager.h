#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/Handle.h"

class DialogInstance;
class DialogItem;
class DialogResource;
class PropertySet;
class String;

// Runs the older dialog resources: one foreground dialog at a time and any number of solo items beside it.
// Starts are staged and become running instances at the next update, so a callback that starts or stops a
// dialog never changes the running map under a walk. The manager owns every instance, hands out their ids
// (from 1 to the largest int32, then 1 again), steps them once a frame and deletes the finished ones,
// telling the dialog UI when dialogs begin and end.
//
// One global manager; every operation is static and runs on the main thread.
class DialogManager {
public:
    enum : uint32_t {
        eDialogBehavior_BCEnterItem = 0x1,
        eDialogBehavior_BCItemExecute = 0x2,
        eDialogBehavior_BGChoreVersion2 = 0x4,
        eDialogBehavior_AllowDispTextForEmptyExchanges = 0x8,
    };

    // A solo item waiting for the next update. Described (no members) so that the waiting map is a
    // reflected container.
    struct Pending {
        DialogInstance* mpInstance = nullptr;
        String mItemName;
    };

    // Stages a foreground dialog or a pending solo item; the id, or -1 (reported on "Dialog System") for
    // a resource that does not load and a name that is neither or both a dialog and a solo item.
    static int32_t StartDialog(const Handle<DialogResource>& resource, const String& name, const String& branch);
    // The same for the resource of that name.
    static int32_t StartDialogByResourceName(const String& resourceName, const String& name, const String& branch);
    // Stages a running instance to enter another dialog or branch; false when the id is not running.
    static bool ContinueDialog(int32_t id, const String& dialogName, const String& branchName);
    // A running instance finishes (the next update removes it); a staged or pending one goes at once.
    static bool StopDialog(int32_t id);
    static void StopAll();
    static void Update();
    // Every instance goes without a callback; asked for during an update, it runs once the walk is over.
    static void DeleteAllInstances();
    static void Shutdown();

    static DialogInstance* FindDialogInstance(int32_t id);
    // The id of the instance, found where FindDialogInstance looks, in the same order; -1 when not held.
    static int32_t FindInstanceId(const DialogInstance* instance);
    static bool IsAnyDialogActive();
    static DialogInstance* GetCurrentInstance();
    static int32_t CountSoloItemInstances();
    static void CollectSoloItemIds(DCArray<int32_t>& ids);
    // The current dialog, else the only solo item running, else -1.
    static int32_t GetAddressedDialogId();
    static bool IsPendingSoloItem(int32_t id);
    static DialogItem* GetPendingSoloItem(int32_t id);
    static void AdvanceCurrentLine(int32_t id);
    static void AdvanceAllCurrentLines();

    static void SetExchangeRepeatedFunction(const String& name);
    // Calls the global Lua function named by SetExchangeRepeatedFunction with the exchange's id.
    static void CallExchangeRepeated(uint32_t exchangeId);
    static void SetChoreAgentRemap(const Map<String, String>& remap);
    static void AddStateKeyToPrune(const String& name);

    // "runtime_dialog_logic.prop", made empty in memory when absent.
    static Handle<PropertySet> GetRuntimeStateSet();
    static void ClearRuntimeState();
    static void MarkRuntimeStateSet();

    // Wrapped into every new instance: the dialog UI's new-choice callbacks with the id.
    static void OnInstanceNewChoice(int32_t id);

    // The unnamed set the resource-name conflict check keeps its answers in; made on the first request.
    static Handle<PropertySet> GetTransientPropertySet();
    static void DestroyTransientPropertySet();

    // Read directly by the script functions and the instances.
    static inline int32_t mCurrentId = -1;
    static inline uint32_t mBehaviorFlags = 0;
    static inline int32_t mNextId = 1;
    static inline Map<String, String> mChoreAgentRemap;
    static inline String mExchangeRepeatedFunction;

    static int32_t GetInstanceCount() { return int32_t(mInstances.size()); }
    static int32_t GetPendingCount() { return int32_t(mPending.size()); }
    static bool HasStagedStart() { return mStaged.mId != -1; }
    static int32_t GetStateKeysToPruneCount() { return mStateKeysToPrune.GetSize(); }

private:
    static int32_t AllocateId();
    static void DiscardStaged();
    static void PromoteStaged();
    static void DeleteAllNow();

    static inline std::map<int32_t, DialogInstance*> mInstances;
    static inline Map<int32_t, Pending> mPending;
    static inline DCArray<String> mStateKeysToPrune;
    // The foreground start the next update makes current; no start staged while mId is -1.
    struct Staged {
        int32_t mId = -1;
        DialogInstance* mpInstance = nullptr;
        String mDialogName;
        String mBranchName;
        // The instance also sits in the running map and is not the staging's to delete.
        bool mbIsContinuation = false;
    };
    static Staged mStaged;

    // The walk of Update: the ids it steps and the finished ones it removes, kept between frames so that a
    // frame without changes allocates nothing.
    static inline std::vector<std::pair<int32_t, DialogInstance*>> sSnapshot;
    static inline std::vector<std::pair<int32_t, DialogInstance*>> sNestedWalk;
    static inline std::vector<std::pair<int32_t, DialogInstance*>> sFinished;
    // Steps whenever the running map gains or loses an entry.
    static inline uint64_t sInstancesVersion = 0;
    static inline uint64_t sSnapshotVersion = ~uint64_t(0);
    static inline std::vector<int32_t> sPendingIds;
    static inline int32_t sUpdateDepth = 0;
    static inline bool sbDeleteAllAsked = false;
    static inline PropertySet* spTransientSet = nullptr;
};

// Defined past the class: the struct's member defaults are only usable once the class is complete.
inline DialogManager::Staged DialogManager::mStaged;

template <>
struct MetaTypeName<DialogManager::Pending> {
    static constexpr auto kName = MetaName("DialogManager::Pending");
};
template <>
struct MetaTypeSetUp<DialogManager::Pending> {
    static void Describe(MetaTypeBuilder<DialogManager::Pending>& b);
};
