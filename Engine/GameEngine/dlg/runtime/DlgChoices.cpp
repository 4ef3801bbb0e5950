/*
 * Runs the offers of Choices nodes, from the test of what is visible to the jump a taken choice
 * posts. A node's Update withdraws its old offer, dry-runs each visible choice and stores those
 * that lead to an action in the run's scratch properties, in an array under the node's id. The
 * node then completes, and the offer stays behind in the run. UpdateChoices later tests the stored
 * conditions, takes the choices that hold and removes their nodes' arrays. Dry runs and script
 * callbacks may reload the dialog tree, so nodes and choices are looked up again by id after them.
 */
#include "GameEngine/dlg/runtime/DlgChoices.h"

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/dlg/model/DlgLine.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/dlg/model/DlgSystemSettings.h"
#include "GameEngine/dlg/runtime/DlgContextVisitor.h"
#include "GameEngine/dlg/runtime/DlgScriptCallbacks.h"

ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION(DlgChoiceArray)
ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION(DCArray<DlgStructs::DlgObjIDAndDlg>)

void MetaTypeSetUp<DlgStructs::DlgObjIDAndDlg>::Describe(MetaTypeBuilder<DlgStructs::DlgObjIDAndDlg>& b) {
    b.Member("mID", &DlgStructs::DlgObjIDAndDlg::mID);
    b.Member("mhDlg", &DlgStructs::DlgObjIDAndDlg::mhDlg);
}

namespace {
const Symbol kActiveKey(kDlgActiveChoicesKey);
const Symbol kPendingKey(kDlgPendingChoicesKey);
const Symbol kChoiceJumpNodeKey(kDlgJumpNodeIDKey);
const Symbol kChoiceJumpDlgKey(kDlgJumpNodeDlgKey);
const Symbol kChoicePendingNodesKey(kDlgJumpPendingNodesKey);
// These three name the child sets of a Choices node, which CreateChildInstance searches in this
// order.
const Symbol kChoicesSetKey("choices");
const Symbol kPreChoicesSetKey("pre-choices");
const Symbol kPostChoicesSetKey("post-choices");

// An offer set is keyed by the node's own id, so a node has at most one array in each set.
Symbol NodeKey(const DlgObjID& id) { return id.mID; }

// The choices a key of an offer set holds; null for a key of another type.
DlgChoiceArray* ChoicesOf(PropertySet::KeyInfo& key) {
    // The value comes back untyped, so the key's type is compared before the cast.
    return key.GetType() == TypeDescriptionOf<DlgChoiceArray>() ? static_cast<DlgChoiceArray*>(key.GetValue())
                                                                 : nullptr;
}
} // namespace

// ---- Dry runs of an offer -----------------------------------------------------------------------------------------

const DlgNodeCriteria& ReachabilityCriteria() {
    // Built once at the first call and then shared. With not passing as the default, nodes without
    // the action class do not stop the dry run.
    static const DlgNodeCriteria criteria = [] {
        DlgNodeCriteria made;
        made.mDefaultResult.mVal = DlgNodeCriteria::eDefaultToNotPass;
        made.mClassFlags = Flags(eDlgNodeClassAction);
        return made;
    }();
    return criteria;
}

const DlgNodeCriteria& DisplayCriteria() {
    static const DlgNodeCriteria criteria = [] {
        DlgNodeCriteria made;
        made.mDefaultResult.mVal = DlgNodeCriteria::eDefaultToNotPassUnlessTransparent;
        made.AddClass(DlgNodeJump::kClassID);
        return made;
    }();
    return criteria;
}

// The presentation's keys go into the collector's base properties. When the presentation has no
// object, the collector is still returned, just without them.
Ptr<DlgVisitorPropCollector> AddChoiceDisplayCollector(DlgContext& context, const Handle<PropertySet>& presentation) {
    Ptr<DlgContextVisitor> holder;
    context.AddVisitor(holder, DlgVisitorPropCollectorFactory::sInstance);
    // The cast holds because the visitor was made by the collector's own factory.
    Ptr<DlgVisitorPropCollector> collector(static_cast<DlgVisitorPropCollector*>(holder.Get()));
    if (!collector) return collector;
    collector->mPropsKind = 1;
    if (PropertySet* base = presentation.GetObject())
        collector->mBaseProps.ImportKeysValuesAndParents(*base, false, true, Handle<PropertySet>(), true);
    return collector;
}

// ---- Choice instances ---------------------------------------------------------------------------------------------

DlgChoiceInstance::DlgChoiceInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg,
                                     const WeakPtr<DlgNode>& parent, const DlgObjID& childID,
                                     DlgConditionSet* conditions)
    : DlgConditionSetInstance(conditions), DlgChildInstance(owner, dlg, parent, childID) {}

// Finds the node by id at each call instead of keeping a pointer, so a reloaded tree gives its
// current node. Null when there is no offering instance, the dialog is gone or the id names
// another kind of node.
DlgNodeChoices* DlgChoiceInstance::GetChoicesNode() const {
    if (!mpChoicesInstance) return nullptr;
    Dlg* dlg = mpChoicesInstance->GetDlg().GetObject();
    return dlg ? dynamic_cast<DlgNodeChoices*>(dlg->FindNode(mNodeID)) : nullptr;
}

DlgChoice* DlgChoiceInstance::GetChoice() const {
    DlgNodeChoices* node = GetChoicesNode();
    return node ? node->FindChoice(mChoiceID).Get() : nullptr;
}

void DlgChoiceInstance::SetDisplayProps(PropertySet* props) {
    // Cleared first, so a second call replaces the properties and a null leaves them empty.
    mDisplayProps.Clear();
    if (props) mDisplayProps.ImportKeysValuesAndParents(*props, false, true, Handle<PropertySet>(), true);
}

String DlgChoiceInstance::GetDisplayText() const {
    DlgChoice* choice = GetChoice();
    DlgNodeChoices* node = GetChoicesNode();
    DlgManager* manager = DlgManager::Instance();
    // The offering instance is used here only after a node was found, and GetChoicesNode finds
    // none without that instance.
    if (!choice || !node || !manager || !mpChoicesInstance->GetDlg().EnsureLoaded()) return String();
    // The search runs in a new context on the same dialog, not in the offering instance.
    Ptr<DlgContext> context = new DlgContext(mpChoicesInstance->GetDlg(), eDlgContextRun);
    DlgNodeRef found;
    manager->FindFirstExchange(found, context, Handle<Dlg>(), node->mDlgObjID, mChoiceID, false);
    auto* exchange = dynamic_cast<DlgNodeExchange*>(found.mpNode);
    if (!exchange) return String();
    DCArray<int> ids;
    if (exchange->GetEntriesOfType(DlgNodeExchangeEntry::eLine, ids) == 0) return String();
    // Only the first line entry counts; an Exchange with several lines still gives one text.
    DlgLine* line = exchange->GetLine(ids[0]);
    return line ? line->mLangResProxy.GetText() : String();
}

// ---- The Choices node's instance ----------------------------------------------------------------------------------

DlgNodeChoices* DlgNodeInstanceChoices::GetChoicesNode() const { return dynamic_cast<DlgNodeChoices*>(mpNode.Get()); }

// The whole offer is made in one call, and the node completes even when nothing could be offered.
int32_t DlgNodeInstanceChoices::Update() {
    int32_t state = 0;
    if (RunPrologueUnlessRun(state)) return state;
    if (mState == eDlgNodeNotStarted) {
        IncrementExecutionCount();
        if (DlgNode* node = mpNode.Get()) {
            // A node that runs again replaces its offer.
            RemoveNodeChoices(*this, node->mDlgObjID, kActiveKey);
            RemoveNodeChoices(*this, node->mDlgObjID, kPendingKey);
        }
        // Ids are gathered, not pointers, because the dry runs in OfferChoices may reload the tree
        // between one choice and the next.
        DCArray<DlgObjID> visible;
        GetVisibleChoiceIDs(visible);
        OfferChoices(visible);
        mState = eDlgNodeComplete;
    }
    return mState;
}

// The first set that holds the child decides, and the result stays null when none does. In a dry
// run the qualified call to DlgChild::CreateInstance goes past DlgChoice's override, which would
// build a DlgChoiceInstance with its conditions.
void DlgNodeInstanceChoices::CreateChildInstance(Ptr<DlgChildInstance>& out, DlgObjID childID) {
    out = nullptr;
    DlgNode* node = mpNode.Get();
    if (!node) return;
    for (const Symbol& setKey : {kChoicesSetKey, kPreChoicesSetKey, kPostChoicesSetKey}) {
        const Ptr<DlgChildSet> set = node->GetChildSetByName(setKey);
        if (!set) continue;
        Ptr<DlgChild> child = set->FindChild(childID, nullptr);
        if (!child) continue;
        // A child of the choices set that is not a DlgChoice ends the search with null; the other
        // sets are not tried.
        if (setKey == kChoicesSetKey && !dynamic_cast<DlgChoice*>(child.Get())) return;
        // A dry run only shows the choice to its visitors, which its child part answers: its conditions (and an
        // input id) are built only for a real run.
        if (setKey == kChoicesSetKey && mMode != eDlgContextRun)
            out = child->DlgChild::CreateInstance(Ptr<DlgContext>(this), Handle<Dlg>(), node);
        else
            out = child->CreateInstance(Ptr<DlgContext>(this), Handle<Dlg>(), node);
        return;
    }
}

void DlgNodeInstanceChoices::GetVisibleChoiceIDs(DCArray<DlgObjID>& out) {
    out.Clear();
    DlgNodeChoices* node = GetChoicesNode();
    if (!node) return;
    for (int32_t i = 0; i < node->mChoices.GetNumChildren(); ++i) {
        Ptr<DlgChoice> choice = node->GetChoiceAt(i);
        if (!choice) continue;
        // Only the choice's visibility is asked, which a choice instance answers as its child part does: no
        // conditions are built for the test (nor an input id taken).
        Ptr<DlgChildInstance> instance =
            new DlgChildInstance(Ptr<DlgContext>(this), Handle<Dlg>(), WeakPtr<DlgNode>(node), choice->mDlgObjID);
        // The visibility key is registered before IsVisible is asked, and the offered instance
        // registers its own in the same way later.
        instance->RegisterVisStateKey();
        if (instance->IsVisible(choice.Get(), instance.Get())) out.Push(choice->mDlgObjID);
    }
}

// Each choice passes two dry runs, one to see whether it reaches an action and one to gather its
// display, and is then stored. With three visible ids of which the second reaches no action, the
// first and third are offered, in that order.
void DlgNodeInstanceChoices::OfferChoices(const DCArray<DlgObjID>& visible) {
    DlgNodeChoices* node = GetChoicesNode();
    if (!node) return;
    // Held: the dry runs' visibility scripts may reload the tree under this instance.
    const Ptr<DlgContext> self(this);
    const Handle<PropertySet> presentation = GetDlgChoicePresentationProps();
    int32_t inputs = 0;
    for (const DlgObjID& id : visible) {
        // Looked up for each id, since the previous choice's dry runs may have replaced the node.
        node = GetChoicesNode();
        Ptr<DlgChoice> choice = node ? node->FindChoice(id) : Ptr<DlgChoice>();
        if (!choice) continue;
        // The dry run makes its own evaluating copy of this context.
        DlgNodeRef found;
        // Starts at the node the choice links to, so only what follows the choice counts.
        mEvaluator.EvaluateToNode(found, self, Handle<Dlg>(), ReachabilityCriteria(), choice->mLink.mDlgObjID,
                                  DlgObjID::NoID, false);
        if (!found.mpNode) continue;

        // The display's dry run goes in its own evaluating copy, which its finder joins.
        Ptr<DlgContext> display = new DlgContext(*this);
        // The copy is made from a running instance, so its mode must be turned to evaluation. The
        // visitors flag is reset because the copy gets a collector of its own.
        display->mMode = eDlgContextEvaluate;
        display->mbVisitorsApplied = false;
        const Ptr<DlgVisitorPropCollector> collector = AddChoiceDisplayCollector(*display, presentation);
        DlgNodeRef stop;
        if (display->GetDlg().EnsureLoaded())
            mEvaluator.EvaluateToNodeIn(stop, display, DisplayCriteria(), node->mDlgObjID, id);

        // The second dry run may have reloaded the tree too. A choice that is gone by now is
        // skipped, not offered from an old pointer.
        node = GetChoicesNode();
        choice = node ? node->FindChoice(id) : Ptr<DlgChoice>();
        if (!choice) continue;
        // The conditions are built only here, after both dry runs, so a choice that leads nowhere
        // never builds them.
        Ptr<DlgChoiceInstance> offered =
            new DlgChoiceInstance(Ptr<DlgContext>(this), Handle<Dlg>(), WeakPtr<DlgNode>(node), id, choice.Get());
        offered->RegisterVisStateKey();
        // Must be set before AddChoiceInstance, which ignores a choice without its offering
        // instance. GetChoicesNode and GetChoice also start from it.
        offered->mpChoicesInstance = this;
        offered->mNodeID = node->mDlgObjID;
        offered->mChoiceID = id;
        // The collected properties are imported into the choice, so its display does not depend on
        // the collector, which goes at the end of this pass.
        offered->SetDisplayProps(collector ? &collector->mCollectedProps : nullptr);
        AddChoiceInstance(offered, kActiveKey);
        int32_t input = -1;
        // Only choices with an input condition are counted; timed or other choices alone do not
        // call the scripts.
        if (offered->GetInputConditionID(input)) ++inputs;
    }
    // The callbacks run once, after the whole offer is stored. With three choices offered and two
    // of them taking input, the scripts get one call and can find all three.
    if (inputs > 0) {
        int32_t run = miUniqueID;
        gDlgChoicesAvailableCallbacks.CallInt32(&run);
    }
}

// Files the choice under this node's id, in the scratch properties of the choice's offering
// instance. Choices are pushed at the end, which keeps the offer order.
void DlgNodeInstanceChoices::AddChoiceInstance(const Ptr<DlgChoiceInstance>& choice, const Symbol& setKey) {
    DlgNode* node = mpNode.Get();
    if (!choice || !choice->mpChoicesInstance || !node) return;
    PropertySet* set = GetChoiceSet(*choice->mpChoicesInstance, setKey);
    // Nothing fills the pending set; it is made, and goes, with the active one.
    GetChoiceSet(*choice->mpChoicesInstance, kPendingKey);
    if (DlgChoiceArray* array = set ? GetChoiceArray(*set, NodeKey(node->mDlgObjID)) : nullptr) array->Push(choice);
}

// ---- A run's offers -----------------------------------------------------------------------------------------------

PropertySet* DlgNodeInstanceChoices::GetChoiceSet(DlgContext& context, const Symbol& setKey) {
    PropertySet* props = context.GetRuntimeProps();
    if (!props) return nullptr;
    // The answer points at the nested set where it is stored, so changes through it reach the run
    // directly.
    if (PropertySet* set = props->GetEmbeddedPropertySet(setKey, false)) return set;
    props->SetKeyValue(setKey, PropertySet(), true);
    // Fetched again after the store, so that the caller gets the stored set and not the temporary
    // passed in.
    return props->GetEmbeddedPropertySet(setKey, false);
}

PropertySet* DlgNodeInstanceChoices::FindChoiceSet(const DlgContext& context, const Symbol& setKey) {
    PropertySet* props = context.FindRuntimeProps();
    return props ? props->GetEmbeddedPropertySet(setKey, false) : nullptr;
}

// Empties the set but leaves it in the run, and does nothing when the set was never made.
void DlgNodeInstanceChoices::ClearChoiceSet(DlgContext& context, const Symbol& setKey) {
    if (PropertySet* set = FindChoiceSet(context, setKey)) set->Clear();
}

// Answers the stored array itself, made empty when missing, so a push through the pointer changes
// the offer.
DlgChoiceArray* DlgNodeInstanceChoices::GetChoiceArray(PropertySet& set, const Symbol& nodeKey) {
    if (DlgChoiceArray* array = set.GetKeyValuePtr<DlgChoiceArray>(nodeKey, false)) return array;
    set.SetKeyValue(nodeKey, DlgChoiceArray(), true);
    return set.GetKeyValuePtr<DlgChoiceArray>(nodeKey, false);
}

void DlgNodeInstanceChoices::RemoveChoiceArray(PropertySet& set, const Symbol& nodeKey) {
    DlgChoiceArray* array = set.GetKeyValuePtr<DlgChoiceArray>(nodeKey, false);
    if (!array) return;
    // Moved out first: releasing a choice may end the instance whose run holds this set.
    DlgChoiceArray released;
    // After the swap the key holds an empty array and can be removed without releasing a choice.
    // The choices go when the local array leaves scope, after the last use of the set.
    std::swap(released, *array);
    set.RemoveKey(nodeKey);
}

void DlgNodeInstanceChoices::RemoveNodeChoices(DlgContext& context, const DlgObjID& node, const Symbol& setKey) {
    if (PropertySet* set = FindChoiceSet(context, setKey)) RemoveChoiceArray(*set, NodeKey(node));
}

void DlgNodeInstanceChoices::RemoveAllChoiceArrays(DlgContext& context, const Symbol& setKey) {
    PropertySet* props = context.FindRuntimeProps();
    PropertySet* set = props ? props->GetEmbeddedPropertySet(setKey, false) : nullptr;
    if (!set) return;
    Set<Symbol> keys;
    // The keys are copied first because RemoveChoiceArray takes each one out of the map, which
    // would break a walk over the map itself.
    set->GetKeys(keys, false);
    for (const Symbol& key : keys) RemoveChoiceArray(*set, key);
    // The set's own key goes as well, so FindChoiceSet answers null from then on, while after
    // CancelChoices it still answers an empty set.
    props->RemoveKey(setKey);
}

void DlgNodeInstanceChoices::RemoveAllChoices(DlgContext& context) {
    RemoveAllChoiceArrays(context, kActiveKey);
    RemoveAllChoiceArrays(context, kPendingKey);
}

void DlgNodeInstanceChoices::CancelChoices(DlgContext& context) {
    // Both sets are emptied before the callbacks, so a script that asks for the active choices
    // finds none of the cancelled ones.
    ClearChoiceSet(context, kActiveKey);
    ClearChoiceSet(context, kPendingKey);
    int32_t id = context.miUniqueID;
    gDlgChoicesChangedCallbacks.CallInt32(&id);
}

// The output holds references of its own, so the listed choices stay alive for the caller even if
// the offer is withdrawn meanwhile.
void DlgNodeInstanceChoices::GetActiveChoices(const DlgContext& context, DlgChoiceArray& out) {
    out.Clear();
    PropertySet* set = FindChoiceSet(context, kActiveKey);
    if (!set) return;
    for (PropertySet::KeyInfo& key : set->mKeyMap)
        if (const DlgChoiceArray* array = ChoicesOf(key))
            for (const Ptr<DlgChoiceInstance>& choice : *array) out.Push(choice);
}

namespace {
// The side chain of a Choices node: when it is linked and its child visible for the run, it is shown to the
// run's visitors, marked died off, and its first node answered; none otherwise.
DlgObjID TakeSideChain(DlgInstance& run, DlgNodeChoices& node, const Handle<Dlg>& dlg, const Ptr<DlgChild>& child) {
    // A side chain with no linked node counts as absent, and its visibility is never asked.
    if (!child || child->mLink.mDlgObjID == DlgObjID::NoID) return DlgObjID::NoID;
    // A node instance is made only to build the child's instance in the run; the offering instance
    // is not used for it.
    Ptr<DlgNodeInstance> nodeInstance = CreateDlgNodeInstance(&node, Ptr<DlgContext>(&run), dlg);
    Ptr<DlgChildInstance> childInstance;
    if (nodeInstance) nodeInstance->CreateChildInstance(childInstance, child->mDlgObjID);
    if (!childInstance || !childInstance->IsVisible(child.Get(), childInstance.Get()))
        return DlgObjID::NoID;
    // Reached only for a visible child, so a hidden side chain is neither shown to the visitors
    // nor marked died off.
    childInstance->ApplyVisitors();
    childInstance->MarkDiedOff(child.Get(), &run);
    return child->mLink.mDlgObjID;
}

// The index of the first choice from `from` on whose conditions hold; -1 when none (or no array).
int32_t FirstHoldingChoice(DlgChoiceArray* array, int32_t from, DlgInstance& run) {
    // Null entries and a start past the end are allowed. In an array of three where only index 2
    // holds, a search from 0 or 1 gives 2, and a search from 3 gives -1.
    for (int32_t i = from; array && i < array->GetSize(); ++i)
        if (DlgChoiceInstance* choice = (*array)[i].Get(); choice && choice->Evaluate(&run)) return i;
    return -1;
}

// The choice taken: the callbacks hear of it and the run gets its jump.
void TakeChoice(DlgInstance& run, DlgChoiceInstance& taken) {
    // Without its choice in the tree, nothing is called and no jump is posted.
    DlgChoice* choice = taken.GetChoice();
    if (!choice) return;
    // The handle is copied because it is still needed for the jump after the callbacks have run.
    const Handle<Dlg> dlg = taken.GetDlg();
    CallDlgNodeBeginCallbacks(kDlgCallbackChoice, dlg, taken.mChildID, 0, 0);
    taken.ApplyVisitors();
    // Looked up again: the callbacks may have reloaded the tree.
    choice = taken.GetChoice();
    if (!choice) return;
    taken.MarkDiedOff(choice, &run);
    DlgContextRequest* jump = run.AddRequest(eDlgRequestJump, 500);
    if (!jump) return;
    // A pre-choice chain takes the jump and pushes the choice's own target into the pending list;
    // a post-choice chain is added last. With target C, pre P and post Q the jump goes to P with
    // C, Q pending. With Q alone it goes to C with Q pending.
    DlgObjID target = choice->mLink.mDlgObjID;
    DCArray<DlgStructs::DlgObjIDAndDlg> pending;
    if (DlgNodeChoices* node = taken.GetChoicesNode()) {
        const DlgObjID pre = TakeSideChain(run, *node, dlg, node->GetPreChoiceChild());
        if (pre != DlgObjID::NoID) {
            pending.Push(DlgStructs::DlgObjIDAndDlg{target, dlg});
            target = pre;
        }
        const DlgObjID post = TakeSideChain(run, *node, dlg, node->GetPostChoiceChild());
        if (post != DlgObjID::NoID) pending.Push(DlgStructs::DlgObjIDAndDlg{post, dlg});
    }
    jump->mPayload.SetKeyValue(kChoiceJumpNodeKey, target, true);
    jump->mPayload.SetKeyValue(kChoiceJumpDlgKey, dlg, true);
    // The pending key is written only when something waits, so a plain choice's jump carries just
    // its node and dialog.
    if (pending.GetSize() > 0) jump->mPayload.SetKeyValue(kChoicePendingNodesKey, pending, true);
}
} // namespace

// A first pass only looks for a choice that holds, and most of the work below is skipped when
// there is none. From there on, choices are taken and the sets are found anew after each one.
void DlgNodeInstanceChoices::UpdateChoices(DlgInstance& instance) {
    PropertySet* active = FindChoiceSet(instance, kActiveKey);
    // No active set, an empty one or no pending set means there is no offer to test.
    if (!active || active->mKeyMap.empty() || !FindChoiceSet(instance, kPendingKey)) return;
    // Testing the conditions changes no set: the keys are walked where they lie until a choice holds.
    auto key = active->mKeyMap.begin();
    int32_t held = -1;
    for (; key != active->mKeyMap.end(); ++key)
        if ((held = FirstHoldingChoice(ChoicesOf(*key), 0, instance)) >= 0) break;
    if (held < 0) return;
    // A taken choice's callbacks may change or withdraw the offers: the keys still to visit are copied first.
    DCArray<Symbol> keys;
    // Copying starts at the key that held. The keys before it had no holding choice in this pass
    // and are not tested again.
    for (; key != active->mKeyMap.end(); ++key) keys.Push(key->mKeyName);
    DCArray<Symbol> taken;
    for (int32_t k = 0; k < keys.GetSize(); ++k) {
        const Symbol& name = keys[k];
        DlgChoiceArray* array = active->GetKeyValuePtr<DlgChoiceArray>(name, false);
        // The first key keeps the index found above, so the conditions already tested are not
        // evaluated twice.
        if (k > 0) held = FirstHoldingChoice(array, 0, instance);
        if (held < 0) continue;
        while (held >= 0) {
            // Held while Lua runs: a taken choice's callbacks may change or withdraw the offers.
            const Ptr<DlgChoiceInstance> choice((*array)[held]);
            TakeChoice(instance, *choice);
            // The callbacks in TakeChoice may have removed the set or the array, so the old
            // pointers must not be used again. A null array ends the inner loop through the -1 of
            // FirstHoldingChoice.
            active = FindChoiceSet(instance, kActiveKey);
            array = active ? active->GetKeyValuePtr<DlgChoiceArray>(name, false) : nullptr;
            // The search goes on after the taken index. With A, B and C offered and A and C
            // holding, it takes index 0, finds 2, takes it, then searches from 3 and gets -1.
            held = FirstHoldingChoice(array, held + 1, instance);
        }
        taken.Push(name);
        // Without the active set there are no offers left, and the next pass would read through a
        // null pointer.
        if (!active) break;
    }
    // Removal waits until all keys are done and takes the node's whole array, so choices that did
    // not hold go too. Each set is found again for each name, since releasing choices can change
    // what the run holds.
    for (const Symbol& name : taken) {
        if (PropertySet* set = FindChoiceSet(instance, kActiveKey)) RemoveChoiceArray(*set, name);
        if (PropertySet* set = FindChoiceSet(instance, kPendingKey)) RemoveChoiceArray(*set, name);
    }
}

// ---- The kinds' instances -----------------------------------------------------------------------------------------

DlgChildInstance* DlgChoice::CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg, DlgNode* parent) {
    if (!owner) return nullptr;
    // The choice passes itself as the condition set, so the instance's conditions are built from
    // the choice's own.
    auto* instance = new DlgChoiceInstance(owner, dlg, WeakPtr<DlgNode>(parent), mDlgObjID, this);
    instance->RegisterVisStateKey();
    return instance;
}

DlgNodeInstance* DlgNodeChoices::CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    return new DlgNodeInstanceChoices(owner, dlg, WeakPtr<DlgNode>(this));
}

// Null both when no child has the id and when the child is not a DlgChoice, so callers must test
// the result.
Ptr<DlgChoice> DlgNodeChoices::FindChoice(const DlgObjID& id) const {
    return dynamic_cast<DlgChoice*>(mChoices.FindChild(id, nullptr).Get());
}

// Gives null for a child of another kind, which GetVisibleChoiceIDs skips while it goes on with
// the next index.
Ptr<DlgChoice> DlgNodeChoices::GetChoiceAt(int32_t index) const {
    return dynamic_cast<DlgChoice*>(mChoices.GetChild(index).Get());
}
