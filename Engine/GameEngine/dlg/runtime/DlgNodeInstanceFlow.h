#pragma once

#include <boost/container/small_vector.hpp>

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/dlg/runtime/DlgNodeInstanceKinds.h"

// Ends the run: posts a stop and stays running until the run acts on it. A dry run never completes it.
class DlgNodeInstanceExit final : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    int32_t Update() override;
};

// For authors only: counts the visit and goes on.
class DlgNodeInstanceNotes final : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    int32_t Update() override;
};

// Tests the node's rule once per visit and performs its actions or its else-actions.
class DlgNodeInstanceLogic final : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;
    int32_t Update() override;
    DlgNodeLogic* GetLogicNode() const { return dynamic_cast<DlgNodeLogic*>(mpNode.Get()); }
};

// Jumps to its target (posting the jump), runs the target's chain as a nested run and comes back, or asks
// the run to go back where it came from.
class DlgNodeInstanceJump final : public DlgNodeInstance, public DlgNodeInstanceOrganizer {
public:
    DlgNodeInstanceJump(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& node);
    int32_t Update() override;
    void GetActiveNodeInstance(Ptr<DlgNodeInstance>& out) override;
    Ptr<DlgInstance> GetNestedInstance() override { return GetOnlyNestedInstance(); }
    void ChooseTarget(DlgObjID& target, int32_t mode, DlgObjID& child, bool notify, bool record,
                      Handle<Dlg>* dlg) override;

    DlgNodeJump* GetJumpNode() const { return dynamic_cast<DlgNodeJump*>(mpNode.Get()); }
    DlgObjID GetJumpTargetID() const;
    Handle<Dlg> GetTargetDlg() const;
    // Whether the target exists in the dialog and, when visibility is obeyed, a fresh instance of it is
    // visible in this run.
    static bool IsTargetVisible(const Handle<Dlg>& dlg, const DlgObjID& target, const Ptr<DlgContext>& context,
                                bool obey);
};

// Plays one element's chain per visit. Where it is in its cycle lives in the run's dialog state, so the order
// carries on across visits, runs and saved games.
class DlgNodeInstanceSequence final : public DlgNodeInstance, public DlgNodeInstanceOrganizer {
public:
    // One element of the current cycle. A visit loads, chooses among and saves every element, so the element
    // is a plain record in the node instance's context rather than a context of its own; a child instance
    // of the element is made only for what needs one (the run's visitors, a dry run below the element).
    struct ElemInstance {
        DlgObjID mElemID;
        // -1 unlimited, 0 used up.
        int32_t miCurNumUsesRemaining = 0;
        // The element died off in this visit (kept here too when the run has no dialog state).
        bool mbDiedOff = false;
        // Where the element stood in the node's list when the record was made (-1 unknown): trusted only while
        // an element of the id still stands there.
        int16_t mElementIndex = -1;
        // The element found there when the record was made, of the element kind: while the same object still
        // stands at that place under the same id, no look-up or kind check is needed.
        DlgNodeSequence::Element* mpElement = nullptr;
    };
    // Seven inline records keep the instance within the pooled sizes.
    using ElemInstanceList = boost::container::small_vector<ElemInstance, 7>;
    // The saved form of one element instance.
    struct ElemInstanceData {
        DlgObjID mElemID;
        int32_t miCurNumUsesRemaining = 0;
    };

    // The state key ids of the saved progress (there is no 3).
    enum StateKey : int32_t {
        eKeyCompleteCycles = 1,
        eKeyCurElemIndex = 2,
        eKeyFinished = 4,
        eKeyFinalShuffle = 5,
        eKeyElemData = 6,
        eKeyElemUsesInCycle = 7,
    };

    DlgNodeInstanceSequence(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg, DlgNodeSequence* node)
        : DlgNodeInstance(owner, dlg, WeakPtr<DlgNode>(node)), mpSequenceNode(node) {}
    ~DlgNodeInstanceSequence() override;

    void Init() override;
    int32_t Update() override;
    void GetActiveNodeInstance(Ptr<DlgNodeInstance>& out) override;
    void CreateChildInstance(Ptr<DlgChildInstance>& out, DlgObjID childID) override;
    void Stop() override;
    Ptr<DlgInstance> GetNestedInstance() override { return GetOnlyNestedInstance(); }
    bool PeekNextChild(DlgObjID& child) override;
    void LoadState() override;
    void SaveState() override;
    bool HasSavedState() override;
    void RegisterStateKeys() override;
    using DlgNodeInstance::IsVisible;
    bool IsVisible(DlgStatePropKeyOwner* owner, DlgContext* context) override;
    void ChooseTarget(DlgObjID& target, int32_t mode, DlgObjID& child, bool notify, bool record,
                      Handle<Dlg>* dlg) override;

    DlgNodeSequence* GetSequenceNode() const { return dynamic_cast<DlgNodeSequence*>(mpNode.Get()); }
    // Null when finished or the index lies outside the cycle.
    ElemInstance* GetCurrentElem();
    // The element that the record stands for, or null when it no longer exists. Mostly the one the record
    // found, still at its place under its id.
    DlgNodeSequence::Element* GetElement(const ElemInstance& elem) const {
        DlgNodeSequence::Element* element = elem.mpElement;
        if (const DlgNodeSequence* node = mpSequenceNode; element && node && mpNode.Get() == node) {
            const auto& children = node->mElements.mChildren;
            const int32_t at = elem.mElementIndex;
            if (at >= 0 && at < children.GetSize() && children[at].Get() == element &&
                element->mDlgObjID == elem.mElemID)
                return element;
        }
        int32_t index = -1;
        return ResolveElement(elem, index);
    }
    bool IsElemPlayable(ElemInstance& elem);
    bool IsCurrentElemPlayable();
    bool UseCurrentElem(bool dieOff);
    bool AdvanceToPlayableElem();
    void BuildCycle();
    void ClearElemInstances() {
        mElemInstances.clear();
        ++mCycleVersion;
    }
    void RebuildCycle();
    // Uses per cycle from an element's repeat value; a value outside the known ones is never playable.
    static int32_t UsesFromRepeat(int32_t repeat);

    int32_t mCurElemIndex = 0;
    int32_t mCompleteCycles = 0;
    bool mbFinished = false;
    int32_t mElemUsesInCycle = 0;
    DlgObjID mFinalShuffleElemID = DlgObjID::NoID;
    ElemInstanceList mElemInstances;

private:
    // Counts the times the cycle's records were dropped.
    uint32_t mCycleVersion = 0;
    // The node last answered by SequenceNode, while the weak pointer still reaches it.
    mutable DlgNodeSequence* mpSequenceNode = nullptr;

    // Whether the set's own keys hold the progress as it is now, as far as the node's instances wrote or read
    // them since the set's layout last changed.
    bool MatchesSaved(const DlgNodeSequence& node, const PropertySet& state) const;
    void RememberSaved(DlgNodeSequence& node, PropertySet& state);
    // The progress the set's own keys hold is the one last remembered: its records are taken as they were.
    bool LoadAsRemembered(DlgNodeSequence& node, PropertySet& state);
    // LoadState's work: true when the progress came back as remembered.
    bool LoadProgress();
    // The element of the record and its place in the node's list; null when it no longer exists.
    DlgNodeSequence::Element* ResolveElement(const ElemInstance& elem, int32_t& index) const;

    ElemInstance MakeElem(const DlgObjID& elemID, int32_t uses);
    // The node, found without a cast through the class hierarchy; null when gone.
    DlgNodeSequence* SequenceNode() const {
        DlgNode* node = mpNode.Get();
        if (!node) return nullptr;
        if (node != mpSequenceNode)
            mpSequenceNode = node->GetType() == DlgNodeSequence::kClassID ? static_cast<DlgNodeSequence*>(node) : nullptr;
        return mpSequenceNode;
    }
    // The node's look-ups brought up to date for the state set.
    static DlgNodeSequence::RunLookups& Lookups(DlgNodeSequence& node, PropertySet& state);
    static DlgNodeSequence::RunLookups& RefreshLookups(DlgNodeSequence& node, PropertySet& state);
    template <class T>
    const T* ReadValue(DlgNodeSequence& node, PropertySet& state, int32_t id);
    template <class T>
    // Always: announce a value equal to the one held too (the option for unchanged sets).
    void StoreValue(DlgNodeSequence& node, PropertySet& state, int32_t id, const T& value, bool always);
    bool LoadedListFits(DlgNodeSequence& node) const;
    // The element's visibility with this instance's run state, as a child instance of it would answer.
    bool IsElemVisible(ElemInstance& elem, DlgNodeSequence::Element& element);
    void MarkElemDiedOff(ElemInstance& elem, DlgNodeSequence::Element& element);
    void SaveElemList(DlgNodeSequence& node, PropertySet& state, bool always);
};

// Runs the chains of its visible elements side by side, each in an executor of its own, and completes once
// every one has ended.
class DlgNodeInstanceParallel final : public DlgNodeInstance {
public:
    class ElemInstance final : public DlgChildInstance {
    public:
        ElemInstance(const Ptr<DlgContext>& owner, const WeakPtr<DlgNode>& node, const DlgObjID& elemID);
        DlgNodeParallel::PElement* GetPElement() const;
        using DlgChildInstance::IsVisible;
        bool IsVisible();

        DlgObjID mElemID;
    };
    struct ElemInstanceData {
        DlgObjID mElemID;
    };

    using DlgNodeInstance::DlgNodeInstance;
    ~DlgNodeInstanceParallel() override;

    void Init() override;
    int32_t Update() override;
    void CreateChildInstance(Ptr<DlgChildInstance>& out, DlgObjID childID) override;
    void Stop() override;
    Ptr<DlgInstance> GetNestedInstance() override;
    bool EvaluateDownstream() override;

    DlgNodeParallel* GetParallelNode() const { return dynamic_cast<DlgNodeParallel*>(mpNode.Get()); }
    void BuildElems();

    DCArray<Ptr<ElemInstance>> mElemInstances;
    // Owned: made with each visible element, deleted with the instance.
    DCArray<DlgExecutor*> mExecutors;
};

template <>
struct MetaTypeName<DlgNodeInstanceSequence::ElemInstanceData> {
    static constexpr auto kName = MetaName("DlgNodeInstanceSequence::ElemInstanceData");
};
template <>
struct MetaTypeSetUp<DlgNodeInstanceSequence::ElemInstanceData> {
    static void Describe(MetaTypeBuilder<DlgNodeInstanceSequence::ElemInstanceData>& b);
};
template <>
struct MetaTypeName<DlgNodeInstanceParallel::ElemInstanceData> {
    static constexpr auto kName = MetaName("DlgNodeInstanceParallel::ElemInstanceData");
};
template <>
struct MetaTypeSetUp<DlgNodeInstanceParallel::ElemInstanceData> {
    static void Describe(MetaTypeBuilder<DlgNodeInstanceParallel::ElemInstanceData>& b);
};
