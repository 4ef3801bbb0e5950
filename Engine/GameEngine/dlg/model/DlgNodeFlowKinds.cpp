// The flow, marker and script kinds: Exit, Marker, Cancel Choices, Notes, StoryBoard, Start, Logic, Wait,
// Script and Jump.

#include "GameEngine/dlg/model/DlgKindDefinitions.h"
#include "GameEngine/dlg/model/DlgSystem.h"
#include "GameEngine/meta/MetaTrivialOperations.h"

// Gives ten of the dialog node kinds their shared definitions, their few behaviours of their own
// and the descriptions by which the meta system knows their fields. Two methods answer questions
// about a node's data: a start node looks up its output index in its property sets, and a jump
// works out which dialog and node it leads to. Neither changes the node's own fields; both report
// a missing result with a fixed value, 10000 or the none id. The Describe functions tie each field
// to a name string and, for the jump's modes, each number to a named value.
DLG_DEFINE_NODE_KIND(DlgNodeExit)
DLG_DEFINE_NODE_KIND(DlgNodeMarker)
DLG_DEFINE_NODE_KIND(DlgNodeCancelChoices)
DLG_DEFINE_NODE_KIND(DlgNodeNotes)
DLG_DEFINE_NODE_KIND(DlgNodeStoryBoard)
DLG_DEFINE_NODE_KIND(DlgNodeStart)
DLG_DEFINE_NODE_KIND(DlgNodeLogic)
DLG_DEFINE_NODE_KIND(DlgNodeWait)
DLG_DEFINE_NODE_KIND(DlgNodeScript)
DLG_DEFINE_NODE_KIND(DlgNodeJump)

DlgNodeScript::DlgNodeScript() : DlgNode(kKind), mbBlocking(GetDlgScriptNodeBlockingDefault()) {}

int32_t DlgNodeStart::GetOutputIndex() {
    int32_t index = kNoOutputIndex;
    // Asked before GetProps, so a node without a production set leaves here with 10000.
    if (!mDlgObjectProps.HasProps(eDlgPropsProduction)) return index;
    PropertySet* production = mDlgObjectProps.GetProps(eDlgPropsProduction);
    // The constant is returned outright on failure, so the answer does not depend on what a failed
    // lookup left in index.
    if (!production || !production->GetKeyValue(Symbol("Output Index"), index, PropertySet::eWithParents))
        return kNoOutputIndex;
    return index;
}

DlgObjID DlgNodeJump::ResolveTarget(const Handle<Dlg>& fallback, Handle<Dlg>* chosen) const {
    if (mJumpTargetClass == eToParent) {
        // The chain and its owner are where this node is, whatever dialog the jump names.
        if (chosen) *chosen = fallback;
        const Dlg* dlg = fallback.GetObject();
        if (!dlg) return DlgObjID::NoID;
        // The jump is looked up by its own id in the dialog passed in. If that dialog does not
        // hold it, the loop never runs and the none id comes back.
        const DlgNode* node = dlg->FindNode(mDlgObjID);
        // A damaged file may loop its previous links: never more steps than the dialog has nodes.
        for (int32_t steps = 0; node && steps <= dlg->GetNumNodes(); ++steps) {
            // Only a previous link with no link id of its own is followed as a plain node; any
            // other ends the walk.
            const DlgNode* previous = node->GetPrevLinkID() == DlgObjID::NoID ? dlg->FindNode(node->mPrev.mDlgObjID)
                                                                              : nullptr;
            // Reached at the head of the chain, whose previous id is then used to ask for the
            // owner. With A, B and this jump C in a row, step 0 moves to B, step 1 to A, and step
            // 2 finds no previous node and asks with A's link. Three nodes allow steps 0 to 3, so
            // a sound chain always ends in time.
            if (!previous) return dlg->GetOwnerNodeID(node->mPrev.mDlgObjID);
            node = previous;
        }
        return DlgObjID::NoID;
    }
    // Both arms are const handles that outlive the call's work, so target refers to one of them
    // and copies nothing.
    const Handle<Dlg>& target = mhJumpToDlg.EnsureLoaded() ? mhJumpToDlg : fallback;
    // Set before the name is checked: a caller can receive a dialog together with the none id,
    // which then means no node was named or found in it.
    if (chosen) *chosen = target;
    // A target class outside the two known values also ends here, since the field is a plain
    // integer.
    if (mJumpTargetClass != eToName || mJumpToName.IsEmpty()) return DlgObjID::NoID;
    const Dlg* dlg = target.GetObject();
    const DlgNode* node = dlg ? dlg->FindNodeByName(mJumpToName) : nullptr;
    return node ? node->mDlgObjID : DlgObjID::NoID;
}

// ---- Descriptions -------------------------------------------------------------------------------------------

void MetaTypeSetUp<DlgNodeExit>::Describe(MetaTypeBuilder<DlgNodeExit>& b) {
    DescribeDlgNodeKind(b);
    b.Base<DlgNode>();
}

void MetaTypeSetUp<DlgNodeMarker>::Describe(MetaTypeBuilder<DlgNodeMarker>& b) {
    DescribeDlgNodeKind(b);
    b.Base<DlgNode>();
    // Marker, Notes and StoryBoard register this handler; the other kinds described here do not.
    b.Operation(MetaOperation_Reserved4, &MetaOpSucceed);
}

void MetaTypeSetUp<DlgNodeCancelChoices>::Describe(MetaTypeBuilder<DlgNodeCancelChoices>& b) {
    DescribeDlgNodeKind(b);
    b.Base<DlgNode>();
    b.Member("mCancelGroup", &DlgNodeCancelChoices::mCancelGroup, 0x20);
}

void MetaTypeSetUp<DlgNodeNotes>::Describe(MetaTypeBuilder<DlgNodeNotes>& b) {
    DescribeDlgNodeKind(b);
    b.Base<DlgNode>();
    b.Member("mNoteText", &DlgNodeNotes::mNoteText, 0x20);
    b.Operation(MetaOperation_Reserved4, &MetaOpSucceed);
}

void MetaTypeSetUp<DlgNodeStoryBoard>::Describe(MetaTypeBuilder<DlgNodeStoryBoard>& b) {
    DescribeDlgNodeKind(b);
    b.Base<DlgNode>();
    b.Member("mStoryBoardImage", &DlgNodeStoryBoard::mStoryBoardImage);
    b.Operation(MetaOperation_Reserved4, &MetaOpSucceed);
}

void MetaTypeSetUp<DlgNodeStart>::Describe(MetaTypeBuilder<DlgNodeStart>& b) {
    DescribeDlgNodeKind(b);
    b.Base<DlgNode>();
    // GetOutputIndex does not read this set; it goes through mDlgObjectProps.
    b.Member("mProdReportProps", &DlgNodeStart::mProdReportProps);
}

void MetaTypeSetUp<DlgNodeLogic>::Describe(MetaTypeBuilder<DlgNodeLogic>& b) {
    DescribeDlgNodeKind(b);
    b.Base<DlgNode>();
    b.Member("mRule", &DlgNodeLogic::mRule);
}

void MetaTypeSetUp<DlgNodeWait>::Describe(MetaTypeBuilder<DlgNodeWait>& b) {
    DescribeDlgNodeKind(b);
    b.Base<DlgNode>();
    // The second base must be listed as well, or the description would leave out the condition
    // part that Wait inherits beside DlgNode.
    b.Base<DlgConditionSet>();
}

void MetaTypeSetUp<DlgNodeScript>::Describe(MetaTypeBuilder<DlgNodeScript>& b) {
    DescribeDlgNodeKind(b);
    b.Base<DlgNode>();
    b.Member("mScriptText", &DlgNodeScript::mScriptText, 0x20);
    b.Member("mbBlocking", &DlgNodeScript::mbBlocking);
    b.Member("mbExecuteOnInstanceRetire", &DlgNodeScript::mbExecuteOnInstanceRetire);
}

// Named values chain from the last one given; each member converts through its own list, so "eReturn" is 3
// in both behaviour lists.
void MetaTypeSetUp<DlgNodeJump>::Describe(MetaTypeBuilder<DlgNodeJump>& b) {
    using J = DlgNodeJump;
    DescribeDlgNodeKind(b);
    b.Base<DlgNode>();
    // ResolveTarget does not consult this link; it works from the name, the target class and the
    // dialog handle.
    b.Member("mJumpToLink", &J::mJumpToLink, 0x20);
    b.Member("mJumpToName", &J::mJumpToName);
    b.Member("mJumpTargetClass", &J::mJumpTargetClass, MetaMemberFlag_EnumValue)
        .EnumValue("eToName", J::eToName)
        .EnumValue("eToParent", J::eToParent);
    b.Member("mJumpBehavior", &J::mJumpBehavior, MetaMemberFlag_EnumValue)
        .EnumValue("eJumpAndExecute", J::eJumpAndExecute)
        .EnumValue("eJumpExecuteAndReturn", J::eJumpExecuteAndReturn)
        .EnumValue("eReturn", J::eReturn);
    b.Member("mChoiceTransparency", &J::mChoiceTransparency);
    // The last name maps to eVisibilityReturn because both enums are unscoped in the same class,
    // where a second eReturn would clash with the one in JumpBehavior.
    b.Member("mVisibilityBehavior", &J::mVisibilityBehavior, MetaMemberFlag_EnumValue)
        .EnumValue("eIgnoreVisibility", J::eIgnoreVisibility)
        .EnumValue("eObeyVisibility", J::eObeyVisibility)
        .EnumValue("eReturn", J::eVisibilityReturn);
    // When this handle does not load, a jump by name searches the fallback dialog instead; a jump
    // to the parent ignores it.
    b.Member("mhJumpToDlg", &J::mhJumpToDlg);
}
