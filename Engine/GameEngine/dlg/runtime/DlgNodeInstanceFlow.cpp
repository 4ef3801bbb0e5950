/*
 * Steps the nodes that steer a dialog run: ending it, testing a rule, jumping, going through a
 * list of elements over several visits, and running several chains at once. An Update moves mState
 * from not started towards complete, and larger moves (stop, drop, jump) are left as requests for
 * the run to act on. A Sequence holds its progress in members and in the run's property set, with
 * a cache on the node (mRunLookups) that remembers where the keys lie and what was last saved. Its
 * Init therefore loads or builds a cycle before it chooses an element, and a rebuilt cycle is
 * saved at once. A Parallel keeps one executor for each element that was visible at Init.
 */
#include "GameEngine/dlg/runtime/DlgNodeInstanceFlow.h"

#include <memory>
#include <vector>

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/dlg/runtime/DlgExecutor.h"

ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION(DCArray<DlgNodeInstanceSequence::ElemInstanceData>)
ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION(DCArray<DlgNodeInstanceParallel::ElemInstanceData>)

void MetaTypeSetUp<DlgNodeInstanceSequence::ElemInstanceData>::Describe(
    MetaTypeBuilder<DlgNodeInstanceSequence::ElemInstanceData>& b) {
    // These two fields are the whole stored form of a record. The died-off flag, the index and the
    // element pointer of the runtime record are not described, so a load has to find the element
    // again from its id.
    b.Member("mElemID", &DlgNodeInstanceSequence::ElemInstanceData::mElemID);
    b.Member("miCurNumUsesRemaining", &DlgNodeInstanceSequence::ElemInstanceData::miCurNumUsesRemaining);
}

void MetaTypeSetUp<DlgNodeInstanceParallel::ElemInstanceData>::Describe(
    MetaTypeBuilder<DlgNodeInstanceParallel::ElemInstanceData>& b) {
    b.Member("mElemID", &DlgNodeInstanceParallel::ElemInstanceData::mElemID);
}

// ---- Exit, Notes, Logic -----------------------------------------------------------------------------------------

int32_t DlgNodeInstanceExit::Update() {
    ApplyVisitorsOnce();
    // A dry run must not read past the end of the talk as if it went on.
    if (mMode == eDlgContextEvaluate) {
        mState = eDlgNodeRunning;
        return mState;
    }
    // Counting visits passes the end without asking for a stop: the count rises once, on the first
    // update, and the node is complete straight away.
    if (mMode == eDlgContextEvaluateCountVisits) {
        if (mState == eDlgNodeNotStarted) IncrementExecutionCount();
        mState = eDlgNodeComplete;
        return mState;
    }
    // The request is added on the first update only. After that the node stays running and waits
    // for the stop to be carried out, so repeated updates neither count again nor queue a second
    // stop.
    if (mState != eDlgNodeNotStarted) return mState;
    IncrementExecutionCount();
    AddRequest(eDlgRequestStop, 1000);
    mState = eDlgNodeRunning;
    return mState;
}

// Completes on its first update in every mode. The count has to be raised before mState changes,
// since the not-started state is what keeps it to one per visit; a plain evaluation leaves the
// count alone.
int32_t DlgNodeInstanceNotes::Update() {
    ApplyVisitorsOnce();
    if (mMode != eDlgContextEvaluate && mState == eDlgNodeNotStarted) IncrementExecutionCount();
    mState = eDlgNodeComplete;
    return mState;
}

int32_t DlgNodeInstanceLogic::Update() {
    int32_t state = 0;
    if (RunPrologueUnlessRun(state)) return state;
    if (mState != eDlgNodeNotStarted) return mState;
    IncrementExecutionCount();
    // Set before the rule is touched: if a condition or an action leads back into this Update, it
    // finds the node complete and does not perform the rule a second time.
    mState = eDlgNodeComplete;
    if (DlgNodeLogic* node = GetLogicNode()) {
        if (node->mRule.TestConditions())
            node->mRule.PerformActions();
        else
            node->mRule.PerformElse();
    }
    return mState;
}

// ---- Jump -------------------------------------------------------------------------------------------------------

DlgNodeInstanceJump::DlgNodeInstanceJump(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg,
                                         const WeakPtr<DlgNode>& node)
    : DlgNodeInstance(owner, dlg, node) {
    // A return inside the nested run drops its node there, which ends the nested run.
    mExecutor.mExecutionFlags |= 0x2;
}

// Resolved anew on each call, so nothing has to be kept in step when the node changes. A node that
// is gone gives NoID, the same answer callers treat as having no target.
DlgObjID DlgNodeInstanceJump::GetJumpTargetID() const {
    const DlgNodeJump* node = GetJumpNode();
    return node ? node->ResolveTarget(GetDlg()) : DlgObjID::NoID;
}

Handle<Dlg> DlgNodeInstanceJump::GetTargetDlg() const {
    // The dialog the target was resolved in: a jump to the parent stays in this node's dialog.
    Handle<Dlg> chosen = GetDlg();
    // Only the dialog written through the pointer matters here and the id is dropped. Without a
    // node the dialog set above stands.
    if (const DlgNodeJump* node = GetJumpNode()) node->ResolveTarget(GetDlg(), &chosen);
    return chosen;
}

// With obey off this asks only whether the target exists: the dialog must load and hold the id.
// With obey on, a temporary instance of the target is made under the given context and asked for
// its own visibility. So a hidden target is accepted by a jump that ignores visibility, while an
// id the dialog lacks is refused either way.
bool DlgNodeInstanceJump::IsTargetVisible(const Handle<Dlg>& dlg, const DlgObjID& target,
                                          const Ptr<DlgContext>& context, bool obey) {
    if (!context || !dlg.EnsureLoaded()) return false;
    DlgNode* node = dlg.GetObject()->FindNode(target);
    if (!node) return false;
    if (!obey) return true;
    Ptr<DlgNodeInstance> probe = CreateDlgNodeInstance(node, context, dlg);
    return probe && probe->IsVisible(node, probe.Get());
}

// A jump has one possible target, so the mode and the notify and record flags play no part and no
// child id is given. Visibility is not tested here; Update does that before it starts the nested
// run.
void DlgNodeInstanceJump::ChooseTarget(DlgObjID& target, int32_t, DlgObjID& child, bool, bool, Handle<Dlg>* dlg) {
    target = GetJumpTargetID();
    child = DlgObjID::NoID;
    if (dlg) *dlg = GetTargetDlg();
}

// Hands the question down to the current node of the nested run, so jumps and sequences inside one
// another are passed through. The result is null when there is no single nested run or it has no
// current node.
void DlgNodeInstanceJump::GetActiveNodeInstance(Ptr<DlgNodeInstance>& out) {
    out = nullptr;
    Ptr<DlgInstance> nested = GetOnlyNestedInstance();
    if (Ptr<DlgNodeInstance> current = nested ? nested->GetCurrentNodeInstance() : nullptr)
        current->GetActiveNodeInstance(out);
}

int32_t DlgNodeInstanceJump::Update() {
    int32_t state = 0;
    if (RunPrologue(state)) return state;
    DlgNodeJump* node = GetJumpNode();
    if (!node) {
        mState = eDlgNodeComplete;
        return mState;
    }
    // Applies to both kinds of jump that go to a target; a return has no target to test.
    const bool obey = node->mVisibilityBehavior == DlgNodeJump::eObeyVisibility;
    if (node->mJumpBehavior == DlgNodeJump::eJumpExecuteAndReturn) {
        // Tested only before the nested run exists. Once it has started, a target that becomes
        // hidden, perhaps through its own visit, must not cut the run short. A hidden or missing
        // target completes the jump without counting a visit; NoID skips the test and goes on to
        // UpdateOrganizer.
        if (mState == eDlgNodeNotStarted && mExecutor.GetNumInstances() == 0) {
            const DlgObjID target = GetJumpTargetID();
            if (target != DlgObjID::NoID && obey && !IsTargetVisible(GetTargetDlg(), target, Ptr<DlgContext>(this), true)) {
                mState = eDlgNodeComplete;
                return mState;
            }
        }
        return UpdateOrganizer(*this);
    }
    if (mState == eDlgNodeNotStarted) {
        // Counted in every mode: a dry run through a jump still passes it.
        IncrementExecutionCount();
        // Dying off changes what later visits see, so the evaluating modes must leave it alone
        // even though they count the jump.
        if (mMode == eDlgContextRun) MarkDiedOff(node, this);
        if (node->mJumpBehavior == DlgNodeJump::eReturn) {
            // The return is only asked for here. The node keeps running so that whoever handles
            // the request can act on it before the next update looks at it again.
            AddRequest(eDlgRequestDrop, 500);
            mState = eDlgNodeRunning;
        } else if (node->mJumpBehavior == DlgNodeJump::eJumpAndExecute) {
            Handle<Dlg> dlg = GetDlg();
            const DlgObjID target = node->ResolveTarget(GetDlg(), &dlg);
            if (target == DlgObjID::NoID) {
                // Without a target a real run goes on past the jump. The evaluating modes stay
                // running instead, so they do not read the nodes after the jump as reached.
                mState = mMode == eDlgContextRun ? eDlgNodeComplete : eDlgNodeRunning;
            } else if (!IsTargetVisible(dlg, target, Ptr<DlgContext>(this), obey)) {
                // The jump is passed over and the talk goes on after it: the target is hidden and
                // the jump obeys visibility, or the dialog or the node could not be found.
                mState = eDlgNodeComplete;
            } else {
                if (DlgContextRequest* jump = AddRequest(eDlgRequestJump, 500)) {
                    // The id is sent together with the dialog it was resolved in, because that may
                    // differ from the dialog of this node and the id has to be looked up in the
                    // right one.
                    jump->mPayload.SetKeyValue(Symbol(kDlgJumpNodeIDKey), target, true);
                    jump->mPayload.SetKeyValue(Symbol(kDlgJumpNodeDlgKey), dlg, true);
                }
                mState = eDlgNodeRunning;
            }
        } else {
            mState = eDlgNodeRunning;
        }
    } else if (mState == eDlgNodeRunning && node->mJumpBehavior == DlgNodeJump::eReturn) {
        // A drop that is still at the head on a later update was taken by nobody, so there was
        // nothing to return to. The node takes its request back and completes, which lets the talk
        // go on. With another request at the head it keeps waiting.
        DlgContextRequestList* requests = GetRequests();
        DlgContextRequest* head = requests ? requests->GetHead() : nullptr;
        if (head && head->mKind == eDlgRequestDrop) {
            requests->Remove(head);
            mState = eDlgNodeComplete;
        }
    }
    return mState;
}

// ---- Sequence ---------------------------------------------------------------------------------------------------

namespace {
using SequenceElemList = DCArray<DlgNodeInstanceSequence::ElemInstanceData>;
// One row for each stored value. mID is also the index into the key, record and value arrays of
// RunLookups, and mpType is what RefreshLookups compares with before it lets a value be used
// through a cast.
struct SequenceKeyName {
    int32_t mID;
    const char* mpName;
    // The type the key's value has.
    MetaClassDescription* (*mpType)();
};
// A new row needs more than an entry here: RegisterStateKeys lists the names one by one and walks
// them with the size of this table, and the arrays in RunLookups must have room for the new id.
// The types must match the ones SaveState stores.
constexpr SequenceKeyName kSequenceKeys[] = {
    {DlgNodeInstanceSequence::eKeyCompleteCycles, "complete cycles", &TypeDescriptionOf<int32_t>},
    {DlgNodeInstanceSequence::eKeyCurElemIndex, "cur elem index", &TypeDescriptionOf<int32_t>},
    {DlgNodeInstanceSequence::eKeyFinished, "finished", &TypeDescriptionOf<bool>},
    {DlgNodeInstanceSequence::eKeyFinalShuffle, "final shuffle", &TypeDescriptionOf<DlgObjID>},
    {DlgNodeInstanceSequence::eKeyElemData, "elem data", &TypeDescriptionOf<SequenceElemList>},
    {DlgNodeInstanceSequence::eKeyElemUsesInCycle, "elem uses in cycle", &TypeDescriptionOf<int32_t>},
};

// Made on the first call and kept, so testing an element's visibility does not build the string
// each time.
const String& ElemVisDiedOffText() {
    static const String text("vis died off");
    return text;
}

// The element of the id among the node's, looked for first where the record expects it; no counted copies.
DlgNodeSequence::Element* FindElement(const DlgNodeSequence& node, const DlgObjID& id, int32_t expected,
                                      int32_t& index) {
    const auto& children = node.mElements.mChildren;
    const int32_t count = children.GetSize();
    const auto matches = [&](int32_t at) {
        DlgChild* child = children[at].Get();
        return child && child->mDlgObjID == id;
    };
    // The caller can rely on index being -1 whenever null is returned, and a valid place among the
    // children otherwise.
    index = -1;
    // With expected 3 and the id at place 3, one comparison is enough. If the list was reordered,
    // or expected is -1, the scan starts at 0 and stops at the first match, so of two children
    // with the same id the earlier one wins.
    if (expected >= 0 && expected < count && matches(expected)) {
        index = expected;
    } else {
        for (int32_t at = 0; at < count && index < 0; ++at)
            if (matches(at)) index = at;
    }
    if (index < 0) return nullptr;
    DlgChild* child = children[index].Get();
    // The set's stored type makes its children Elements; a child of another kind is not one.
    if (child->GetType() != DlgNodeSequence::Element::kClassID) {
        index = -1;
        return nullptr;
    }
    return static_cast<DlgNodeSequence::Element*>(child);
}

// Nothing of the element's visibility needs testing: no rule, no die-off, no downstream test, no script.
bool AlwaysVisible(const DlgVisibilityConditions& conditions) {
    return !conditions.mFlags.Test(DlgVisibilityConditions::eHasRule) && !conditions.mbDiesOff &&
           conditions.mDownstreamVisCond.mNodeTypeFlags.Bits() == 0 && conditions.mScriptVisCond.empty();
}

// The visibility part of an element seen from the Sequence's own context, which shares the run's state
// with any child instance of it. Only a dry run below the element needs that child instance.
class ElemVisibility final : public DlgVisibilityConditionsOwnerInstance {
public:
    // Holds plain references to the sequence and the element, so it may live only as long as one
    // test or marking. The died-off flag goes in as a copy, and the caller takes the result back
    // from mbDiedOff.
    ElemVisibility(DlgNodeInstanceSequence& owner, DlgNodeSequence::Element& element, bool diedOff)
        : DlgVisibilityConditionsOwnerInstance(&element.mVisCond), mOwner(owner), mElement(element) {
        mbDiedOff = diedOff;
    }
    bool EvaluateDownstream() override {
        // The one test that cannot work from the sequence's context alone: it makes the child
        // instance just for this answer and lets it go afterwards. A node or child that cannot be
        // had counts as not visible.
        DlgNode* node = mOwner.mpNode.Get();
        if (!node) return false;
        Ptr<DlgChildInstance> child(mElement.CreateInstance(Ptr<DlgContext>(&mOwner), Handle<Dlg>(), node));
        return child && child->EvaluateDownstream();
    }

private:
    DlgNodeInstanceSequence& mOwner;
    DlgNodeSequence::Element& mElement;
};
} // namespace


// Turns a record back into its element without relying on the remembered place alone, since the
// node's list may have changed since. The id at that place must match; otherwise the list is
// searched. Index is -1 when null is returned.
DlgNodeSequence::Element* DlgNodeInstanceSequence::ResolveElement(const ElemInstance& elem, int32_t& index) const {
    index = -1;
    DlgNodeSequence* node = SequenceNode();
    if (!node) return nullptr;
    // Where the record last found it, mostly.
    const auto& children = node->mElements.mChildren;
    if (const int32_t at = elem.mElementIndex; at >= 0 && at < children.GetSize())
        if (DlgChild* child = children[at].Get(); child && child->mDlgObjID == elem.mElemID) {
            // The remembered pointer is only compared, not followed. An equal pointer spares the
            // type test, because a record receives its pointer only after the child was found to
            // be an Element.
            if (child == elem.mpElement || child->GetType() == DlgNodeSequence::Element::kClassID) {
                index = at;
                return static_cast<DlgNodeSequence::Element*>(child);
            }
        }
    return FindElement(*node, elem.mElemID, -1, index);
}

DlgNodeInstanceSequence::~DlgNodeInstanceSequence() { ClearElemInstances(); }
// Larger instances come from the general heap on every visit.
static_assert(sizeof(DlgNodeInstanceSequence) <= 512);

// Turns the repeat setting into a count of uses: -1 stands for no limit, and values from eOne to
// eSix give the value less one. Anything else gives 0, which IsElemPlayable refuses, so an element
// with an unknown setting is skipped instead of played.
int32_t DlgNodeInstanceSequence::UsesFromRepeat(int32_t repeat) {
    if (repeat == DlgNodeSequence::Element::eIndefinitely) return -1;
    if (repeat >= DlgNodeSequence::Element::eOne && repeat <= DlgNodeSequence::Element::eSix) return repeat - 1;
    return 0;
}

DlgNodeInstanceSequence::ElemInstance DlgNodeInstanceSequence::MakeElem(const DlgObjID& elemID, int32_t uses) {
    ElemInstance made{elemID, uses, false};
    DlgNodeSequence* node = SequenceNode();
    if (!node) return made;
    // Records are mostly made in the order of the node's list.
    int32_t index = -1;
    // The number of records already made is the best guess for the next place: while the third
    // record is made the size is 2, so child 2 is tried first. A shuffled list often misses and
    // costs a scan.
    if (DlgNodeSequence::Element* element = FindElement(*node, elemID, int32_t(mElemInstances.size()), index);
        element && index <= INT16_MAX) {
        // The place is kept in 16 bits. An element beyond 32767 gets neither place nor pointer and
        // is looked up by its id when it is needed.
        made.mElementIndex = int16_t(index);
        made.mpElement = element;
    }
    return made;
}

void DlgNodeInstanceSequence::CreateChildInstance(Ptr<DlgChildInstance>& out, DlgObjID childID) {
    out = nullptr;
    DlgNodeSequence* node = SequenceNode();
    if (!node) return;
    if (Ptr<DlgChild> element = node->mElements.FindChild(childID, nullptr))
        out = element->CreateInstance(Ptr<DlgContext>(this), Handle<Dlg>(), node);
}

// A visibility script may reach this instance again and rebuild the cycle: the record is written back only
// when it still stands where it stood.
bool DlgNodeInstanceSequence::IsElemVisible(ElemInstance& elem, DlgNodeSequence::Element& element) {
    // This early answer spares the key registration and the helper object. It can leave the
    // died-off flag unread, because an element that does not die off has no use for it.
    if (AlwaysVisible(element.mVisCond)) return true;
    // The element's "vis died off" key, as its child instance registers it.
    element.RegisterStateKey(element.mDlgObjID, kDlgVisDiedOffKey, ElemVisDiedOffText());
    const uint32_t cycle = mCycleVersion;
    ElemVisibility visibility(*this, element, elem.mbDiedOff);
    const bool visible = visibility.IsVisible(&element, this);
    if (cycle == mCycleVersion) elem.mbDiedOff = visibility.mbDiedOff;
    return visible;
}

void DlgNodeInstanceSequence::MarkElemDiedOff(ElemInstance& elem, DlgNodeSequence::Element& element) {
    if (!element.mVisCond.mbDiesOff) return;
    element.RegisterStateKey(element.mDlgObjID, kDlgVisDiedOffKey, ElemVisDiedOffText());
    // The record is a reference into mElemInstances, so if the marking leads to a rebuild it may
    // no longer be there. The version has to be taken before the call and compared before the
    // write.
    const uint32_t cycle = mCycleVersion;
    ElemVisibility visibility(*this, element, elem.mbDiedOff);
    visibility.MarkDiedOff(&element, this);
    if (cycle == mCycleVersion) elem.mbDiedOff = visibility.mbDiedOff;
}

void DlgNodeInstanceSequence::Init() {
    DlgNodeInstance::Init();
    mState = eDlgNodeNotStarted;
    // The fresh values come first because LoadProgress leaves a member as it is when its key is
    // missing. The last shuffled id must also be cleared before BuildCycle, which reads it.
    mCurElemIndex = 0;
    mCompleteCycles = 0;
    mbFinished = false;
    mElemUsesInCycle = 0;
    mFinalShuffleElemID = DlgObjID::NoID;
    RegisterStateKeys();
    bool asRemembered = false;
    if (HasSavedState()) {
        asRemembered = LoadProgress();
    } else {
        ClearElemInstances();
        BuildCycle();
        mElemUsesInCycle = 0;
        SaveState();
    }
    // Onto a playable element without using it.
    DlgObjID target = DlgObjID::NoID;
    DlgObjID child = DlgObjID::NoID;
    // Evaluate mode spends no use. If the current element cannot be played this moves on, and
    // ChooseTarget saves the new place itself.
    ChooseTarget(target, eDlgContextEvaluate, child, false, false, nullptr);
    // The set's own keys already hold progress loaded as remembered, unless the choice moved on (which it
    // saved): a save would find nothing to write.
    if (!asRemembered || PropertySet::GetCallbacksForUnchangedKeySets()) SaveState();
}

// Appends to mElemInstances, so callers clear the list first. Each record gets its element's full
// count of uses. With children A (last), B, C (first), D in sequential mode the cycle is C, B, D,
// A; shuffle mode changes only the order of B and D.
void DlgNodeInstanceSequence::BuildCycle() {
    DlgNodeSequence* node = SequenceNode();
    if (!node) return;
    using Element = DlgNodeSequence::Element;
    const auto& children = node->mElements.mChildren;
    const int32_t count = children.GetSize();
    // Empty slots and children of another type give null and get no record, so the passes below
    // all skip the same children.
    const auto record = [&](int32_t i) -> Element* {
        DlgChild* child = children[i].Get();
        return child && child->GetType() == Element::kClassID ? static_cast<Element*>(child) : nullptr;
    };
    const auto made = [](Element& element, int32_t i) {
        return ElemInstance{element.mDlgObjID, UsesFromRepeat(element.mRepeat), false,
                            int16_t(i <= INT16_MAX ? i : -1), i <= INT16_MAX ? &element : nullptr};
    };
    // The first, then the middle (in order or shuffled; other modes play none of them), then the last.
    const bool sequential = node->mPlaybackMode == DlgNodeSequence::eSequential;
    const bool shuffle = node->mPlaybackMode == DlgNodeSequence::eShuffle;
    ElemInstanceList middle;
    for (int32_t i = 0; i < count; ++i)
        if (Element* element = record(i)) {
            if (element->mPlayPosition == Element::eFirst)
                mElemInstances.push_back(made(*element, i));
            else if (element->mPlayPosition != Element::eLast && shuffle)
                middle.push_back(made(*element, i));
        }
    if (sequential) {
        for (int32_t i = 0; i < count; ++i)
            if (Element* element = record(i);
                element && element->mPlayPosition != Element::eFirst && element->mPlayPosition != Element::eLast)
                mElemInstances.push_back(made(*element, i));
    } else if (shuffle && !middle.empty()) {
        // Only the first draw avoids the last cycle's final element; a list of nothing but that id (a damaged
        // file repeating ids) has nothing to avoid it with.
        bool avoid = false;
        // If the last cycle ended on C and the middle holds A, B and C, the first draw is repeated
        // until it gives A or B, so C is not heard twice running. The test for a different id is
        // what lets that loop end.
        if (middle.size() >= 2 && mFinalShuffleElemID != DlgObjID::NoID)
            for (const ElemInstance& each : middle) avoid = avoid || each.mElemID != mFinalShuffleElemID;
        while (!middle.empty()) {
            const size_t k = size_t(Random::Shared().Next() % uint32_t(middle.size()));
            if (avoid && middle[k].mElemID == mFinalShuffleElemID) continue;
            avoid = false;
            mElemInstances.push_back(middle[k]);
            // Taken out once drawn, so each candidate appears exactly once in the cycle and the
            // loop ends with an empty list.
            middle.erase(middle.begin() + std::ptrdiff_t(k));
        }
        // Noted before the elements with a fixed last position are added: the next shuffle has to
        // avoid the last shuffled element, not one that always closes the cycle. The list cannot
        // be empty here, as at least one element was drawn.
        mFinalShuffleElemID = mElemInstances.back().mElemID;
    }
    for (int32_t i = 0; i < count; ++i)
        if (Element* element = record(i); element && element->mPlayPosition == Element::eLast)
            mElemInstances.push_back(made(*element, i));
    // The closing record loses its limit whatever its own repeat says. With A, B and C played once
    // each, the visits give A, B, C, C, C and so on. LoadedListFits accepts this -1 on the last
    // record for the same reason.
    if (node->mLifetimeMode == DlgNodeSequence::eSingleSequenceRepeatFinal && !mElemInstances.empty())
        mElemInstances.back().miCurNumUsesRemaining = -1;
    mCurElemIndex = 0;
}

// Starts a new cycle but keeps mCompleteCycles and the last shuffled id, which reach beyond one
// cycle. Pointers and references into the old list are no longer valid after this call.
void DlgNodeInstanceSequence::RebuildCycle() {
    ClearElemInstances();
    BuildCycle();
    mElemUsesInCycle = 0;
    SaveState();
}

// Null means finished, or an index outside the list, as with an empty cycle. The pointer is good
// only until the list is rebuilt, so callers fetch it again after steps that may do that.
DlgNodeInstanceSequence::ElemInstance* DlgNodeInstanceSequence::GetCurrentElem() {
    if (mbFinished || mCurElemIndex < 0 || mCurElemIndex >= int32_t(mElemInstances.size())) return nullptr;
    return &mElemInstances[size_t(mCurElemIndex)];
}

bool DlgNodeInstanceSequence::IsElemPlayable(ElemInstance& elem) {
    DlgNodeSequence::Element* element = GetElement(elem);
    if (!element) return false;
    // Read before the visibility test, because a script run there may rebuild the list and leave
    // elem pointing at nothing.
    const int32_t uses = elem.miCurNumUsesRemaining;
    if (!AlwaysVisible(element->mVisCond) && !IsElemVisible(elem, *element)) return false;
    // 0 means used up and -1 means no limit; other negative counts are refused.
    return uses >= 1 || uses == -1;
}

bool DlgNodeInstanceSequence::IsCurrentElemPlayable() {
    ElemInstance* current = GetCurrentElem();
    return current && IsElemPlayable(*current);
}

// Spends one use of the current element. A count of 2 becomes 1 and more uses remain; a count of 1
// becomes 0, and with dieOff set the element is then marked as died off. A count of -1 is not
// lowered, so such an element never dies off here.
bool DlgNodeInstanceSequence::UseCurrentElem(bool dieOff) {
    ElemInstance* current = GetCurrentElem();
    DlgNodeSequence::Element* element = current ? GetElement(*current) : nullptr;
    if (!element) return false;
    const int32_t uses = current->miCurNumUsesRemaining;
    bool more = false;
    if (uses >= 1) {
        current->miCurNumUsesRemaining = uses - 1;
        more = uses >= 2;
    } else if (uses == -1) {
        more = true;
    } else {
        return false;
    }
    // Comes after the count is written, since marking may rebuild the list, and current must not
    // be touched after that.
    if (!more && dieOff) MarkElemDiedOff(*current, *element);
    ++mElemUsesInCycle;
    return true;
}

bool DlgNodeInstanceSequence::AdvanceToPlayableElem() {
    DlgNodeSequence* node = SequenceNode();
    if (!node || node->mElements.GetNumChildren() == 0) return false;
    // Without a current element a new cycle is built and its first element tried. If that one
    // cannot be played, the step below moves on from it as it would from any other.
    if (!GetCurrentElem()) {
        RebuildCycle();
        ElemInstance* current = GetCurrentElem();
        if (!current) return false;
        if (IsElemPlayable(*current)) return true;
    }
    // Leaves the current element without testing it again, so this is to be called only when that
    // element was found unplayable.
    ++mCurElemIndex;
    int32_t rebuilds = 0;
    // Bounds the search when nothing can be played: the rest of this cycle, then one new cycle in
    // full, then a second rebuild that ends the loop. Without the limit a repeating sequence whose
    // elements are all hidden would never return.
    while (rebuilds <= 1) {
        if (mCurElemIndex >= 0 && mCurElemIndex < int32_t(mElemInstances.size())) {
            if (IsElemPlayable(mElemInstances[size_t(mCurElemIndex)])) return true;
            ++mCurElemIndex;
            continue;
        }
        // A cycle counts only if something was played in it. RebuildCycle sets the uses back to 0,
        // so running through a cycle of hidden elements adds nothing.
        if (mElemUsesInCycle > 0) ++mCompleteCycles;
        if (node->mLifetimeMode == DlgNodeSequence::eSingleSequence) {
            mbFinished = true;
            // Put back inside the list because LoadedListFits refuses an index at or past the end,
            // and the finished state would otherwise look like progress for another shape of the
            // node.
            mCurElemIndex = 0;
            return false;
        }
        RebuildCycle();
        ++rebuilds;
    }
    // Not marked as finished: the index stands at the start of a fresh cycle, so a later visit can
    // try again once an element has become visible.
    return false;
}

void DlgNodeInstanceSequence::ChooseTarget(DlgObjID& target, int32_t mode, DlgObjID& child, bool notify, bool record,
                                           Handle<Dlg>* dlg) {
    // These two modes spend a use. The plain evaluation may still move on to a playable element
    // and save that place, but it leaves the counts of the element it chooses as they are.
    const bool run = mode == eDlgContextRun || mode == eDlgContextEvaluateCountVisits;
    target = DlgObjID::NoID;
    child = DlgObjID::NoID;
    if (mbFinished) return;
    if (dlg) *dlg = GetDlg();
    // A current element that still has uses and is visible is kept, so an element with two uses is
    // chosen on two visits before the sequence moves on.
    bool chosen = IsCurrentElemPlayable();
    if (!chosen) {
        chosen = AdvanceToPlayableElem();
        SaveState();
    }
    if (chosen) {
        ElemInstance* current = GetCurrentElem();
        if (DlgNodeSequence::Element* element = current ? GetElement(*current) : nullptr) {
            // The run's visitors see the chosen element as a child instance of its own.
            if (notify && GetNumVisitors() > 0)
                if (DlgNode* node = mpNode.Get())
                    if (Ptr<DlgChildInstance> shown{element->CreateInstance(Ptr<DlgContext>(this), Handle<Dlg>(), node)})
                        shown->ApplyVisitors();
            // Copied out before the use is spent, as that and the advance may rebuild the list.
            // The target is the node the element links to; the child is the element's own id.
            target = element->mLink.mDlgObjID;
            child = element->mDlgObjID;
        }
    }
    if (run) {
        if (chosen) {
            // Moving on right after the last use makes the end known now instead of at the next
            // visit. In a single sequence of A and B, choosing B spends it, the advance runs past
            // the end and sets mbFinished, and IsVisible then hides the node.
            UseCurrentElem(record);
            if (!IsCurrentElemPlayable()) AdvanceToPlayableElem();
        }
        SaveState();
    }
}

// Tells what the next visit would choose, without spending a use or showing it to visitors. It can
// still move past an unplayable element and save. An element whose link is empty gives false
// although child is set.
bool DlgNodeInstanceSequence::PeekNextChild(DlgObjID& child) {
    DlgObjID target = DlgObjID::NoID;
    ChooseTarget(target, eDlgContextEvaluate, child, false, false, nullptr);
    return target != DlgObjID::NoID;
}

bool DlgNodeInstanceSequence::IsVisible(DlgStatePropKeyOwner* owner, DlgContext* context) {
    const bool visible = DlgNodeInstance::IsVisible(owner, context);
    return visible && !mbFinished;
}

// Done once for each node, not for each instance, because the keys are kept in the node's
// RunLookups. The cached addresses are forgotten, as they were not taken with these keys.
void DlgNodeInstanceSequence::RegisterStateKeys() {
    DlgNodeSequence* node = SequenceNode();
    if (!node || node->mRunLookups.mbKeysRegistered) return;
    static const String kNames[] = {kSequenceKeys[0].mpName, kSequenceKeys[1].mpName, kSequenceKeys[2].mpName,
                                    kSequenceKeys[3].mpName, kSequenceKeys[4].mpName, kSequenceKeys[5].mpName};
    DlgNodeSequence::RunLookups& lookups = node->mRunLookups;
    for (size_t i = 0; i < std::size(kSequenceKeys); ++i) {
        node->RegisterStateKey(node->mDlgObjID, kSequenceKeys[i].mID, kNames[i]);
        lookups.mKeys[kSequenceKeys[i].mID] = node->GetStateKey(kSequenceKeys[i].mID);
    }
    lookups.Forget();
    lookups.mbKeysRegistered = true;
}

// The cached addresses count only for the set and layout stamp they were taken under; otherwise
// they are looked up again. The keys must have been registered first, since the lookup goes by
// mKeys.
DlgNodeSequence::RunLookups& DlgNodeInstanceSequence::Lookups(DlgNodeSequence& node, PropertySet& state) {
    DlgNodeSequence::RunLookups& lookups = node.mRunLookups;
    if (lookups.mpState == &state && lookups.mStamp == state.GetLayoutStamp()) [[likely]]
        return lookups;
    return RefreshLookups(node, state);
}

DlgNodeSequence::RunLookups& DlgNodeInstanceSequence::RefreshLookups(DlgNodeSequence& node, PropertySet& state) {
    DlgNodeSequence::RunLookups& lookups = node.mRunLookups;
    for (const SequenceKeyName& each : kSequenceKeys) {
        PropertySet::KeyInfo* record = state.FindKeyInfo(lookups.mKeys[each.mID], PropertySet::eSearchOwnKeys);
        lookups.mpRecords[each.mID] = record;
        // A key holding another type keeps its record but gets no value. ReadValue thereby tells a
        // wrong value, which answers null, from a missing key, which sends it to the parents.
        lookups.mpValues[each.mID] = record && record->GetType() == each.mpType() ? record->GetValue() : nullptr;
    }
    lookups.mpState = &state;
    lookups.mStamp = state.GetLayoutStamp();
    return lookups;
}

// A key of the set itself answers without a walk of its parents (a value of another type there answers
// nothing); a missing one is looked for in the parents.
template <class T>
const T* DlgNodeInstanceSequence::ReadValue(DlgNodeSequence& node, PropertySet& state, int32_t id) {
    const DlgNodeSequence::RunLookups& lookups = Lookups(node, state);
    // The cast relies on RefreshLookups having compared the type, so T must be the type
    // kSequenceKeys lists for this id.
    if (lookups.mpRecords[id]) return static_cast<const T*>(lookups.mpValues[id]);
    return state.GetKeyValuePtr<T>(lookups.mKeys[id], true);
}

// What SetKeyValue with force does: a key of the set holding a value of the type is changed where it lies
// and the change announced; a value equal to the one held changes nothing unless the option for unchanged
// sets is on. Anything else goes through the store.
template <class T>
void DlgNodeInstanceSequence::StoreValue(DlgNodeSequence& node, PropertySet& state, int32_t id, const T& value,
                                         bool always) {
    // Asked for again with each key: storing the key before may have added one to the set and
    // changed its layout, and then earlier addresses no longer hold.
    DlgNodeSequence::RunLookups& lookups = Lookups(node, state);
    if (T* held = static_cast<T*>(lookups.mpValues[id])) [[likely]] {
        if (*held == value && !always) return;
        *held = value;
        lookups.mpRecords[id]->ValueChangedInPlace(&state);
        return;
    }
    state.SetKeyValue(lookups.mKeys[id], value, true);
}

// The count of complete cycles stands for the whole progress, as SaveState writes it first. The
// set's own key is tried through the cache, and only when it is missing are the parents asked.
bool DlgNodeInstanceSequence::HasSavedState() {
    DlgNodeSequence* node = SequenceNode();
    PropertySet* state = mpStateProps;
    if (!node || !state) return false;
    if (!node->mRunLookups.mbKeysRegistered) RegisterStateKeys();
    if (Lookups(*node, *state).mpRecords[eKeyCompleteCycles]) return true;
    return state->ExistKey(node->mRunLookups.mKeys[eKeyCompleteCycles], true);
}

void DlgNodeInstanceSequence::SaveState() {
    DlgNodeSequence* node = SequenceNode();
    PropertySet* state = mpStateProps;
    if (!node || !state) return;
    if (!node->mRunLookups.mbKeysRegistered) RegisterStateKeys();
    // Most saves find the progress as it was loaded or last saved: nothing to write or announce.
    const bool always = PropertySet::GetCallbacksForUnchangedKeySets();
    if (!always && MatchesSaved(*node, *state)) return;
    StoreValue(*node, *state, eKeyCompleteCycles, mCompleteCycles, always);
    StoreValue(*node, *state, eKeyCurElemIndex, mCurElemIndex, always);
    StoreValue(*node, *state, eKeyFinished, mbFinished, always);
    StoreValue(*node, *state, eKeyFinalShuffle, mFinalShuffleElemID, always);
    StoreValue(*node, *state, eKeyElemUsesInCycle, mElemUsesInCycle, always);
    SaveElemList(*node, *state, always);
    // Comes after the last write, so that the remembered stamp belongs to the layout the writes
    // left behind.
    RememberSaved(*node, *state);
}

// Compares the members with the remembered copy, not with the set. Another set or a changed layout
// makes the copy worthless and gives false, which leads to a full save. The died-off flags are
// left out because the stored list does not hold them.
bool DlgNodeInstanceSequence::MatchesSaved(const DlgNodeSequence& node, const PropertySet& state) const {
    const DlgNodeSequence::RunLookups& saved = node.mRunLookups;
    if (saved.mpSavedState != &state || saved.mSavedStamp != state.GetLayoutStamp()) return false;
    if (saved.mSavedCompleteCycles != mCompleteCycles || saved.mSavedCurElemIndex != mCurElemIndex ||
        saved.mbSavedFinished != mbFinished || saved.mSavedFinalShuffleElemID != mFinalShuffleElemID ||
        saved.mSavedElemUsesInCycle != mElemUsesInCycle || saved.mSavedElems.size() != mElemInstances.size())
        return false;
    for (size_t i = 0; i < mElemInstances.size(); ++i)
        if (saved.mSavedElems[i].mElemID != mElemInstances[i].mElemID ||
            saved.mSavedElems[i].mUses != mElemInstances[i].miCurNumUsesRemaining)
            return false;
    return true;
}

// What the set's own keys now hold. Progress kept anywhere else (a parent, a redirect) is not remembered.
void DlgNodeInstanceSequence::RememberSaved(DlgNodeSequence& node, PropertySet& state) {
    DlgNodeSequence::RunLookups& saved = Lookups(node, state);
    // Cleared first, so that leaving early below remembers nothing instead of keeping the copy of
    // an older save.
    saved.mpSavedState = nullptr;
    for (const SequenceKeyName& each : kSequenceKeys)
        if (!saved.mpRecords[each.mID]) return;
    saved.mSavedCompleteCycles = mCompleteCycles;
    saved.mSavedCurElemIndex = mCurElemIndex;
    saved.mbSavedFinished = mbFinished;
    saved.mSavedFinalShuffleElemID = mFinalShuffleElemID;
    saved.mSavedElemUsesInCycle = mElemUsesInCycle;
    saved.mSavedElems.resize(mElemInstances.size());
    for (size_t i = 0; i < mElemInstances.size(); ++i)
        saved.mSavedElems[i] = {mElemInstances[i].mElemID, mElemInstances[i].miCurNumUsesRemaining,
                                mElemInstances[i].mElementIndex, mElemInstances[i].mpElement};
    saved.mpSavedState = &state;
    saved.mSavedStamp = state.GetLayoutStamp();
}

void DlgNodeInstanceSequence::SaveElemList(DlgNodeSequence& node, PropertySet& state, bool always) {
    const size_t count = mElemInstances.size();
    // A stored list of the same length is brought up to date where it lies: each visit changes one count.
    DlgNodeSequence::RunLookups& lookups = Lookups(node, state);
    if (auto* held = static_cast<SequenceElemList*>(lookups.mpValues[eKeyElemData])) {
        SequenceElemList& stored = *held;
        // With stored uses 1, 1, 1 and the second element just played, only record 1 is changed,
        // to 0, and one change is announced for the list. A list of another length, or none in the
        // set itself, is written whole further down.
        if (size_t(stored.GetSize()) == count) {
            bool changed = false;
            for (size_t i = 0; i < count; ++i) {
                ElemInstanceData& record = stored[int32_t(i)];
                const ElemInstance& elem = mElemInstances[i];
                if (record.mElemID == elem.mElemID && record.miCurNumUsesRemaining == elem.miCurNumUsesRemaining)
                    continue;
                record.mElemID = elem.mElemID;
                record.miCurNumUsesRemaining = elem.miCurNumUsesRemaining;
                changed = true;
            }
            if (changed || always) lookups.mpRecords[eKeyElemData]->ValueChangedInPlace(&state);
            return;
        }
    }
    SequenceElemList list;
    for (const ElemInstance& elem : mElemInstances) list.Push(ElemInstanceData{elem.mElemID, elem.miCurNumUsesRemaining});
    state.SetKeyValue(node.mRunLookups.mKeys[eKeyElemData], list, true);
}

// The short way to load: when the set still holds exactly what was remembered, the records take
// their places and pointers from the copy and no element is searched for. The values are compared
// one by one, since a value may change without a change of layout. False sends LoadProgress the
// long way.
bool DlgNodeInstanceSequence::LoadAsRemembered(DlgNodeSequence& node, PropertySet& state) {
    DlgNodeSequence::RunLookups& saved = Lookups(node, state);
    if (saved.mpSavedState != &state || saved.mSavedStamp != state.GetLayoutStamp()) return false;
    void* const* values = saved.mpValues;
    const auto* cycles = static_cast<const int32_t*>(values[eKeyCompleteCycles]);
    const auto* index = static_cast<const int32_t*>(values[eKeyCurElemIndex]);
    const auto* finished = static_cast<const bool*>(values[eKeyFinished]);
    const auto* shuffle = static_cast<const DlgObjID*>(values[eKeyFinalShuffle]);
    const auto* uses = static_cast<const int32_t*>(values[eKeyElemUsesInCycle]);
    const auto* list = static_cast<const SequenceElemList*>(values[eKeyElemData]);
    // Null here means the set itself lacks the key or holds another type under it; such progress
    // is left to the full load.
    if (!cycles || !index || !finished || !shuffle || !uses || !list) return false;
    if (*cycles != saved.mSavedCompleteCycles || *index != saved.mSavedCurElemIndex ||
        *finished != saved.mbSavedFinished || *shuffle != saved.mSavedFinalShuffleElemID ||
        *uses != saved.mSavedElemUsesInCycle || size_t(list->GetSize()) != saved.mSavedElems.size())
        return false;
    const size_t count = saved.mSavedElems.size();
    for (size_t i = 0; i < count; ++i) {
        const ElemInstanceData& stored = (*list)[int32_t(i)];
        if (stored.mElemID != saved.mSavedElems[i].mElemID ||
            stored.miCurNumUsesRemaining != saved.mSavedElems[i].mUses)
            return false;
    }
    // Written by the members of an instance or read and checked before: the same progress fits again while
    // its elements still stand where they stood.
    mCompleteCycles = *cycles;
    mCurElemIndex = *index;
    mbFinished = *finished;
    mFinalShuffleElemID = *shuffle;
    mElemUsesInCycle = *uses;
    ClearElemInstances();
    // Each record made once where it lies, not made empty first and then written over.
    mElemInstances.reserve(count);
    for (const DlgNodeSequence::RunLookups::SavedElem& each : saved.mSavedElems)
        mElemInstances.emplace_back(ElemInstance{each.mElemID, each.mUses, false, each.mElementIndex, each.mpElement});
    // The node's own list may have changed since the copy was made. If it no longer fits, the
    // members filled above are simply overwritten by the full load.
    return LoadedListFits(node);
}

// Accepts loaded progress only if it could have come from this node: as many records as children,
// a current index inside the list, each element exactly once, and counts its repeat allows. An
// empty list fails too, as no index can lie inside it.
bool DlgNodeInstanceSequence::LoadedListFits(DlgNodeSequence& node) const {
    const int32_t count = int32_t(mElemInstances.size());
    if (count != node.mElements.GetNumChildren()) return false;
    if (mCurElemIndex < 0 || mCurElemIndex >= count || mElemUsesInCycle < 0) return false;
    const auto& children = node.mElements.mChildren;
    const bool repeatFinal = node.mLifetimeMode == DlgNodeSequence::eSingleSequenceRepeatFinal;
    const ElemInstance* const records = mElemInstances.data();
    // Whether record i stands for an element of the node not yet seen (`mark` notes its place) with a fitting
    // count of uses.
    const auto fits = [&](int32_t i, auto&& mark) {
        const ElemInstance& each = records[i];
        // The element the record found, while it still stands there under the id.
        int32_t at = each.mElementIndex;
        const DlgNodeSequence::Element* element = each.mpElement;
        // The unsigned comparison refuses negative places as well: -1 becomes 4294967295, which is
        // never below count. The pointer is followed only after it was found standing in the
        // node's list.
        if (!(element && uint32_t(at) < uint32_t(count) && children[at].Get() == element &&
              element->mDlgObjID == each.mElemID)) [[unlikely]] {
            // Looked for by id (its own variable: the common case keeps its index in a register).
            int32_t found = -1;
            element = ResolveElement(each, found);
            at = found;
        }
        // Each of the node's elements exactly once.
        if (!element || uint32_t(at) >= uint32_t(count) || !mark(at)) return false;
        const int32_t uses = each.miCurNumUsesRemaining;
        const int32_t most = UsesFromRepeat(element->mRepeat);
        // An element allowed 2 uses may have 0, 1 or 2 left, but not 3. The count -1 is right only
        // for an element without a limit, or for the last record when the final element repeats.
        // An element without a limit must not hold 0 or more.
        if (uses == -1) return most == -1 || (repeatFinal && i == count - 1);
        return most != -1 && uses >= 0 && uses <= most;
    };
    if (count <= 64) {
        // Most sequences have fewer than 64 elements: their marks fit one word, kept in a register.
        uint64_t seen = 0;
        const auto mark = [&seen](int32_t at) {
            // The shift stays within the word: fits has already checked that the place is below
            // count, which is at most 64 here.
            const uint64_t bit = uint64_t(1) << at;
            if (seen & bit) return false;
            seen |= bit;
            return true;
        };
        for (int32_t i = 0; i < count; ++i)
            if (!fits(i, mark)) return false;
        return true;
    }
    // Rounded up to whole words: 65 elements need 128 / 64 = 2 words. Place 70 is then bit 6 of
    // word 1.
    std::vector<uint64_t> seen(size_t(count + 63) / 64);
    const auto mark = [&seen](int32_t at) {
        uint64_t& word = seen[size_t(at) / 64];
        const uint64_t bit = uint64_t(1) << (at % 64);
        if (word & bit) return false;
        word |= bit;
        return true;
    };
    for (int32_t i = 0; i < count; ++i)
        if (!fits(i, mark)) return false;
    return true;
}

void DlgNodeInstanceSequence::LoadState() { LoadProgress(); }

// True only when the remembered copy was used, which tells Init that there is nothing to write.
// False is not a failure: the progress may have been loaded the long way or replaced by a new
// cycle.
bool DlgNodeInstanceSequence::LoadProgress() {
    DlgNodeSequence* node = SequenceNode();
    PropertySet* state = mpStateProps;
    if (!node || !state) return false;
    if (!node->mRunLookups.mbKeysRegistered) RegisterStateKeys();
    if (LoadAsRemembered(*node, *state)) return true;
    // Whether the members now hold exactly what the set's own keys hold.
    bool asStored = true;
    // A missing value leaves its member alone and clears asStored. A value found in a parent
    // passes here, but RememberSaved later turns it away because the set has no record of its own.
    const auto read = [&asStored](const auto* value) {
        asStored = asStored && value;
        return value;
    };
    if (const int32_t* v = read(ReadValue<int32_t>(*node, *state, eKeyCompleteCycles))) {
        // A stored -3 is taken as 0. The member then differs from the set, so asStored is cleared
        // and the next save is not skipped.
        mCompleteCycles = *v < 0 ? 0 : *v;
        asStored = asStored && *v >= 0;
    }
    if (const int32_t* v = read(ReadValue<int32_t>(*node, *state, eKeyCurElemIndex))) mCurElemIndex = *v;
    if (const bool* v = read(ReadValue<bool>(*node, *state, eKeyFinished))) mbFinished = *v;
    if (const DlgObjID* v = read(ReadValue<DlgObjID>(*node, *state, eKeyFinalShuffle))) mFinalShuffleElemID = *v;
    if (const int32_t* v = read(ReadValue<int32_t>(*node, *state, eKeyElemUsesInCycle))) mElemUsesInCycle = *v;
    ClearElemInstances();
    // Reads at most one record more than the node has children. With 4 children and a stored list
    // of 1000, 5 records are made, which is enough for LoadedListFits to see the lengths differ
    // without working through the rest.
    if (const SequenceElemList* list = read(ReadValue<SequenceElemList>(*node, *state, eKeyElemData)))
        for (int32_t i = 0; i < list->GetSize() && i <= node->mElements.GetNumChildren(); ++i)
            mElemInstances.push_back(MakeElem((*list)[i].mElemID, (*list)[i].miCurNumUsesRemaining));
    // Progress saved for another shape of the node starts the cycle over; cycles, the finished flag and the
    // last shuffle stay.
    if (!LoadedListFits(*node)) {
        // Forgotten before the rebuild, so the save inside RebuildCycle cannot take an old copy
        // for a match and leave the unfitting progress in the set.
        node->mRunLookups.mpSavedState = nullptr;
        RebuildCycle();
    } else if (asStored) {
        // Mostly the values the last save left.
        if (!MatchesSaved(*node, *state)) RememberSaved(*node, *state);
    } else {
        // The members no longer equal what the set holds, so no remembered copy may stand and the
        // next SaveState writes.
        node->mRunLookups.mpSavedState = nullptr;
    }
    return false;
}

int32_t DlgNodeInstanceSequence::Update() {
    int32_t state = 0;
    if (RunPrologue(state)) return state;
    return UpdateOrganizer(*this);
}

void DlgNodeInstanceSequence::GetActiveNodeInstance(Ptr<DlgNodeInstance>& out) {
    out = nullptr;
    Ptr<DlgInstance> nested = GetOnlyNestedInstance();
    if (Ptr<DlgNodeInstance> current = nested ? nested->GetCurrentNodeInstance() : nullptr)
        current->GetActiveNodeInstance(out);
}

void DlgNodeInstanceSequence::Stop() {
    // The nested run is stopped first, while this node has not yet gone through its own OnStop.
    mExecutor.StopAllDlgs();
    OnStop();
}

// ---- Parallel ---------------------------------------------------------------------------------------------------

DlgNodeInstanceParallel::ElemInstance::ElemInstance(const Ptr<DlgContext>& owner, const WeakPtr<DlgNode>& node,
                                                    const DlgObjID& elemID)
    : DlgChildInstance(owner, Handle<Dlg>(), node, elemID), mElemID(elemID) {}

// Looked up by id on each call, not kept, so an element or node that has gone gives null instead
// of an old pointer.
DlgNodeParallel::PElement* DlgNodeInstanceParallel::ElemInstance::GetPElement() const {
    auto* node = dynamic_cast<DlgNodeParallel*>(mpParentNode.Get());
    return node ? dynamic_cast<DlgNodeParallel::PElement*>(node->mPElements.FindChild(mElemID, nullptr).Get())
                : nullptr;
}

bool DlgNodeInstanceParallel::ElemInstance::IsVisible() {
    DlgNodeParallel::PElement* element = GetPElement();
    return element && DlgChildInstance::IsVisible(element, this);
}

DlgNodeInstanceParallel::~DlgNodeInstanceParallel() {
    // mExecutors owns its plain pointers: BuildElems makes them, and they are deleted here and in
    // Init. The executors go before the element instances, which are the owners their chains were
    // started under.
    for (int32_t i = 0; i < mExecutors.GetSize(); ++i) delete mExecutors[i];
    mExecutors.Clear();
    mElemInstances.Clear();
}

void DlgNodeInstanceParallel::CreateChildInstance(Ptr<DlgChildInstance>& out, DlgObjID childID) {
    out = nullptr;
    if (!GetParallelNode()) return;
    // The id is not checked against the node here. An unknown one still gives an instance, but its
    // GetPElement is null and IsVisible false, so BuildElems leaves it out.
    Ptr<ElemInstance> made(new ElemInstance(Ptr<DlgContext>(this), mpNode, childID));
    made->RegisterVisStateKey();
    out = made.Get();
}

void DlgNodeInstanceParallel::Init() {
    DlgNodeInstance::Init();
    mState = eDlgNodeNotStarted;
    // Init may find executors of an earlier run. They are deleted before the list is cleared,
    // since clearing a list of plain pointers does not free them.
    for (int32_t i = 0; i < mExecutors.GetSize(); ++i) delete mExecutors[i];
    mExecutors.Clear();
    mElemInstances.Clear();
    BuildElems();
}

void DlgNodeInstanceParallel::BuildElems() {
    DlgNodeParallel* node = GetParallelNode();
    if (!node) return;
    for (int32_t i = 0; i < node->mPElements.GetNumChildren(); ++i) {
        Ptr<DlgChild> child = node->mPElements.GetChild(i);
        if (!child) continue;
        Ptr<DlgChildInstance> made;
        CreateChildInstance(made, child->mDlgObjID);
        auto* element = static_cast<ElemInstance*>(made.Get());
        // Visibility is decided here once for the whole run: an element hidden now gets no chain
        // even if it becomes visible while the others play.
        if (!element || !element->IsVisible()) continue;
        // The two lists grow together, and Update relies on the same index meaning the same
        // element. With children A, B (hidden) and C, index 0 is A and index 1 is C in both.
        mElemInstances.Push(Ptr<ElemInstance>(element));
        mExecutors.Push(new DlgExecutor());
    }
}

int32_t DlgNodeInstanceParallel::Update() {
    int32_t state = 0;
    if (RunPrologue(state)) return state;
    if (mState == eDlgNodeNotStarted) {
        // Counted once, on the update that starts the chains; a plain evaluation starts them as
        // well but does not count.
        if (mMode == eDlgContextRun || mMode == eDlgContextEvaluateCountVisits) IncrementExecutionCount();
        for (int32_t i = 0; i < mElemInstances.GetSize(); ++i) {
            // Held: a chain's first step may run Lua that ends this run.
            const Ptr<ElemInstance> element = mElemInstances[i];
            if (DlgNodeParallel::PElement* child = element->GetPElement())
                mExecutors[i]->RunDlg(Ptr<DlgContext>(element.Get()), child->mLink.mDlgObjID, true);
        }
        // Always one step more: the chains started now step from the next update.
        mState = eDlgNodeRunning;
        return mState;
    }
    if (mState != eDlgNodeRunning) return mState;
    // All chains are stepped on each update, and the node completes once none has an instance
    // left. One long chain therefore holds the node open. Without visible elements the loop does
    // nothing and the second update completes the node.
    bool running = false;
    for (int32_t i = 0; i < mExecutors.GetSize(); ++i) {
        mExecutors[i]->Update();
        running = running || mExecutors[i]->GetNumInstances() > 0;
    }
    if (!running) mState = eDlgNodeComplete;
    return mState;
}

void DlgNodeInstanceParallel::Stop() {
    for (int32_t i = 0; i < mExecutors.GetSize(); ++i) mExecutors[i]->StopAllDlgs();
    OnStop();
}

Ptr<DlgInstance> DlgNodeInstanceParallel::GetNestedInstance() {
    // Looks at the first chain only, and only while it has exactly one instance; the other chains
    // are not reported through this call.
    if (mExecutors.GetSize() == 0 || mExecutors[0]->GetNumInstances() != 1) return nullptr;
    return mExecutors[0]->GetInstance(0);
}

bool DlgNodeInstanceParallel::EvaluateDownstream() {
    DlgNode* node = mpNode.Get();
    if (!node) return false;
    const DlgDownstreamVisibilityConditions& conditions = node->mVisCond.mDownstreamVisCond;
    // A local copy of the limit, so each evaluation starts with the node's full allowance.
    int32_t budget = conditions.mMaxNumNodeEvals;
    return EvaluateDlgDownstreamVisibility(conditions, Ptr<DlgContext>(this), budget, node, nullptr);
}

// ---- The kinds' instances -----------------------------------------------------------------------------------------

DlgNodeInstance* DlgNodeExit::CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    // Returned as a plain pointer for the caller to take into a Ptr. The instance is given a weak
    // pointer to its node, which is why the methods above test for a node that has gone.
    return new DlgNodeInstanceExit(owner, dlg, WeakPtr<DlgNode>(this));
}
DlgNodeInstance* DlgNodeNotes::CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    return new DlgNodeInstanceNotes(owner, dlg, WeakPtr<DlgNode>(this));
}
DlgNodeInstance* DlgNodeLogic::CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    return new DlgNodeInstanceLogic(owner, dlg, WeakPtr<DlgNode>(this));
}
DlgNodeInstance* DlgNodeJump::CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    return new DlgNodeInstanceJump(owner, dlg, WeakPtr<DlgNode>(this));
}
DlgNodeInstance* DlgNodeSequence::CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    return new DlgNodeInstanceSequence(owner, dlg, this);
}
DlgNodeInstance* DlgNodeParallel::CreateInstance(const Ptr<DlgContext>& owner, const Handle<Dlg>& dlg) {
    return new DlgNodeInstanceParallel(owner, dlg, WeakPtr<DlgNode>(this));
}
