#pragma once

#include <cstdint>

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/dlg/runtime/DlgConditionInstances.h"
#include "GameEngine/dlg/runtime/DlgExecutor.h"
#include "GameEngine/dlg/runtime/DlgNodeInstance.h"
#include "GameEngine/props/PropertySet.h"

class DlgChoice;
class DlgNodeChoices;
class DlgNodeInstanceChoices;
class DlgVisitorPropCollector;

// The run-time keys of a run's offers, in its scratch set.
inline constexpr const char kDlgActiveChoicesKey[] = "dlg active instance choices";
inline constexpr const char kDlgPendingChoicesKey[] = "dlg pending instance choices";

// The dry runs that decide a choice's offer, shared with the scripts' look at a node's choices.
// The first node of the chain passed that acts: a choice whose chain reaches none is not offered.
const DlgNodeCriteria& ReachabilityCriteria();
// Halts at the first Jump that is not transparent to choices, so a choice's display gathers its own path.
const DlgNodeCriteria& DisplayCriteria();
// Adds a display-property collector to the context, over the presentation's keys; null when none was made.
Ptr<DlgVisitorPropCollector> AddChoiceDisplayCollector(DlgContext& context, const Handle<PropertySet>& presentation);

// A choice on offer: its conditions, the Choices node that offers it and what the dry runs gathered for its
// display. It holds the offering instance, whose run's scratch set holds the choice: the offer must be
// withdrawn for either to go.
class DlgChoiceInstance final : public DlgConditionSetInstance, public DlgChildInstance {
public:
    DlgChoiceInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg, const WeakPtr<DlgNode>& parent,
                      const DlgObjID& childID, DlgConditionSet* conditions);

    DlgNodeChoices* GetChoicesNode() const;
    DlgChoice* GetChoice() const;
    void SetDisplayProps(PropertySet* props);
    // The first line of the first Exchange a dry run from the choice reaches; empty when none.
    String GetDisplayText() const;
    // The id scripts select the choice with: its input condition's (false without one).
    bool GetInputChoiceID(int32_t& id) const { return GetInputConditionID(id); }
    // The id, time left and total time of its timer (false without one).
    bool GetTimedChoiceID(int32_t& id, float& remaining, float& total) const {
        return GetTimeConditionInfo(id, remaining, total);
    }

    DlgObjID mNodeID;
    DlgObjID mChoiceID;
    PropertySet mDisplayProps;
    Ptr<DlgNodeInstanceChoices> mpChoicesInstance;
};

using DlgChoiceArray = DCArray<Ptr<DlgChoiceInstance>>;

template <>
struct MetaTypeName<DlgChoiceInstance> {
    static constexpr auto kName = MetaName("DlgChoiceInstance");
};

// A Choices node at run time: it offers its visible choices that lead to something that acts and goes on at
// once; the offer lasts until a choice is taken, the node runs again, a Cancel Choices node or the run's end.
class DlgNodeInstanceChoices final : public DlgNodeInstance {
public:
    using DlgNodeInstance::DlgNodeInstance;

    int32_t Update() override;
    void CreateChildInstance(Ptr<DlgChildInstance>& out, DlgObjID childID) override;

    DlgNodeChoices* GetChoicesNode() const;
    void GetVisibleChoiceIDs(DCArray<DlgObjID>& out);
    void OfferChoices(const DCArray<DlgObjID>& visible);
    void AddChoiceInstance(const Ptr<DlgChoiceInstance>& choice, const Symbol& setKey);

    // ---- A run's offers -----------------------------------------------------------------------------------
    // The nested set under the key, made empty when missing; null without a scratch set.
    static PropertySet* GetChoiceSet(DlgContext& context, const Symbol& setKey);
    // The set when it exists; never makes it.
    static PropertySet* FindChoiceSet(const DlgContext& context, const Symbol& setKey);
    static void ClearChoiceSet(DlgContext& context, const Symbol& setKey);
    static DlgChoiceArray* GetChoiceArray(PropertySet& set, const Symbol& nodeKey);
    static void RemoveChoiceArray(PropertySet& set, const Symbol& nodeKey);
    static void RemoveNodeChoices(DlgContext& context, const DlgObjID& node, const Symbol& setKey);
    static void RemoveAllChoiceArrays(DlgContext& context, const Symbol& setKey);
    // Withdraws every offer of the run (its end).
    static void RemoveAllChoices(DlgContext& context);
    // Empties both sets (the keys stay), then tells the scripts with the run's id.
    static void CancelChoices(DlgContext& context);
    // Every offered choice, nodes in key order, choices in offer order.
    static void GetActiveChoices(const DlgContext& context, DlgChoiceArray& out);
    // Takes every offered choice whose conditions hold: each posts a jump to its chains, and the whole offer
    // of its node goes.
    static void UpdateChoices(DlgInstance& instance);

    // The dry runs of the offer: no request of theirs reaches the run.
    DlgExecutor mEvaluator;
};
