/*
 * Keeps one dialog's ordered branch list as ids, while the branches themselves sit in the table of
 * the dialog's resource. A read goes from index to id to a lookup in that table, so no branch
 * pointer is stored here. Adding creates the branch in the resource first and then records its id;
 * removing drops the id first and then tells the resource. Style guides, uid checks, parent links
 * and typed collection run from the dialog down into its branches. Without a resource no branch
 * can be reached or added.
 */
#include "GameEngine/dialog/DialogDialog.h"

#include <utility>

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/dialog/DialogBranch.h"
#include "GameEngine/dialog/DialogResource.h"
#include "GameEngine/dialog/DialogSettings.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaTrivialOperations.h"
#include "GameEngine/meta/TypedObjectCollector.h"

DialogDialog::DialogDialog(DialogResource* resource) : DialogDialog(resource, String()) {}

DialogDialog::DialogDialog(DialogResource* resource, const String& name) : DialogBase(resource), mName(name) {
    mDialogElemType = eDialog;
    // Without a resource AddNewBranch returns null and the dialog begins with no branch; otherwise
    // the generated name is replaced at once.
    if (DialogBranch* start = AddNewBranch()) start->mName = "START";
}

MetaClassDescription* DialogDialog::GetMetaClassDescription() const { return TypeDescriptionOf<DialogDialog>(); }

Handle<PropertySet> DialogDialog::GetDefaultPropertySet() {
    return DialogDefaultPropertySet(kDialogDefaultDialogProps);
}

// Takes ids from the end, so nothing has to be shifted. The pop happens with or without a
// resource, and that is what ends the loop.
void DialogDialog::RemoveChildren() {
    while (mBranches.GetSize() > 0) {
        const int32_t id = mBranches[mBranches.GetSize() - 1];
        mBranches.Pop();
        if (DialogResource* resource = GetResource()) resource->RemoveResBranch(id);
    }
}

DialogBranch* DialogDialog::GetBranch(int32_t index) const {
    if (index < 0 || index >= mBranches.GetSize() || !GetResource()) return nullptr;
    return GetResource()->GetResBranch(mBranches[index]);
}

// A dialog adds no id of its own, so skipOwn only matters further down, and without recurse
// nothing is collected.
void DialogDialog::CollectLangResIDs(DArray<int>& ids, bool skipOwn, bool recurse) {
    if (!recurse) return;
    for (int32_t i = 0; i < mBranches.GetSize(); ++i)
        if (DialogBranch* branch = GetBranch(i)) branch->CollectLangResIDs(ids, skipOwn, recurse);
}

void DialogDialog::ApplyStyleGuide(StyleGuide* guide, int32_t value, bool rebuild) {
    DialogBase::ApplyStyleGuide(guide, value, rebuild);
    for (int32_t i = 0; i < mBranches.GetSize(); ++i)
        if (DialogBranch* branch = GetBranch(i)) branch->ApplyStyleGuide(guide, value, rebuild);
}

void DialogDialog::CollectStyleGuides(const DialogStyleGuideMap& inherited) {
    // The merge goes into a map of this call, so the inherited one reaches the caller's other
    // children unchanged.
    DialogStyleGuideMap local;
    if (GetStyleGuides())
        MergeStyleGuides(inherited, local);
    else
        local = inherited;
    for (int32_t i = 0; i < mBranches.GetSize(); ++i)
        if (DialogBranch* branch = GetBranch(i)) branch->CollectStyleGuides(local);
}

bool DialogDialog::CheckUIDs() {
    bool ok = mUID != 0;
    for (int32_t i = 0; i < mBranches.GetSize(); ++i)
        if (DialogBranch* branch = GetBranch(i)) ok = branch->CheckUIDs() && ok;
    return ok;
}

bool DialogDialog::MoveChild(int32_t childID, bool earlier) {
    if (!HasBranchID(childID) || !GetResource()) return false;
    return MoveBranch(GetResource()->GetResBranch(childID), earlier);
}

int32_t DialogDialog::GetID() { return GetResource() ? GetResource()->FindDialogID(this) : 0; }

void DialogDialog::RefreshParentLinks() {
    for (int32_t i = 0; i < mBranches.GetSize(); ++i)
        if (DialogBranch* branch = GetBranch(i)) {
            branch->SetParentUID(mUID);
            branch->RefreshParentLinks();
        }
}

bool DialogDialog::HasBranchID(int32_t id) const {
    for (int32_t held : mBranches)
        if (held == id) return true;
    return false;
}

int32_t DialogDialog::IndexOfBranch(const DialogBranch* branch) const {
    // GetBranch gives null for an id the table lacks, so a null argument would otherwise match
    // such an entry.
    if (!branch) return -1;
    for (int32_t i = 0; i < mBranches.GetSize(); ++i)
        if (GetBranch(i) == branch) return i;
    return -1;
}

DialogBranch* DialogDialog::FindBranch(const String& name) const {
    for (int32_t i = 0; i < mBranches.GetSize(); ++i)
        if (DialogBranch* branch = GetBranch(i); branch && branch->mName.EqualsNoCase(name)) return branch;
    return nullptr;
}

DialogBranch* DialogDialog::AddNewBranch() {
    DialogResource* resource = GetResource();
    if (!resource) return nullptr;
    DCArray<Ptr<DialogBranch>> branches;
    for (int32_t i = 0; i < mBranches.GetSize(); ++i)
        if (DialogBranch* branch = GetBranch(i)) branches.Push(Ptr<DialogBranch>(branch));
    // The name is chosen against the branches already listed, before the new one exists and could
    // collide with itself.
    const String name = DialogResource::MakeUniqueBranchName(branches, String("branch "));
    DialogBranch* branch = nullptr;
    const int32_t id = resource->CreateBranch(&branch);
    if (!branch || !mBranches.Push(id)) return nullptr;
    branch->mName = name;
    branch->SetParentUID(mUID);
    return branch;
}

DialogBranch* DialogDialog::DuplicateBranch(const DialogBranch* source) {
    if (!source) return nullptr;
    const String base = source->mName;
    String name = base;
    // Appends a number to the source's own name until no branch here has it, ignoring case: with
    // "Intro" and "Intro1" present, a copy of "Intro" becomes "Intro2". A source from another
    // dialog keeps its name when it is free here.
    for (int32_t d = 1; FindBranch(name); ++d) name = base + String(d);
    DialogBranch* branch = AddNewBranch();
    if (!branch) return nullptr;
    branch->CopyFrom(*source);
    // Set after the copy, so the unique name stands whatever CopyFrom writes.
    branch->mName = name;
    return branch;
}

void DialogDialog::RemoveBranchAt(int32_t index) {
    if (index < 0 || index >= mBranches.GetSize()) return;
    const int32_t id = mBranches[index];
    // Closes the gap by shifting the tail, which keeps the branch order: removing index 0 of 5, 8,
    // 9 gives 8, 9, 9, and the pop leaves 8, 9. The id was read beforehand because the shift
    // overwrites its slot.
    for (int32_t i = index; i + 1 < mBranches.GetSize(); ++i) mBranches[i] = mBranches[i + 1];
    mBranches.Pop();
    if (DialogResource* resource = GetResource()) resource->RemoveResBranch(id);
}

bool DialogDialog::RemoveLastBranch() {
    if (mBranches.GetSize() == 0) return false;
    RemoveBranchAt(mBranches.GetSize() - 1);
    return true;
}

bool DialogDialog::RemoveBranch(const DialogBranch* branch) {
    const int32_t index = IndexOfBranch(branch);
    if (index < 0) return false;
    RemoveBranchAt(index);
    return true;
}

bool DialogDialog::MoveBranch(const DialogBranch* branch, bool earlier) {
    const int32_t i = IndexOfBranch(branch);
    if (i < 0) return false;
    const int32_t j = earlier ? i - 1 : i + 1;
    // No wrapping: the first branch cannot go earlier nor the last one later, and the order then
    // stays as it was.
    if (j < 0 || j >= mBranches.GetSize()) return false;
    std::swap(mBranches[i], mBranches[j]);
    return true;
}

void DialogDialog::CopyFrom(const DialogDialog& source) {
    // Copying onto itself must stop here, since RemoveChildren would empty the very list about to
    // be read.
    if (&source == this) return;
    RemoveChildren();
    DialogBase::CopyFrom(source);
    mName = source.mName;
    DialogResource* from = source.GetResource();
    DialogResource* to = GetResource();
    if (!from || !to) return;
    for (int32_t id : source.mBranches) {
        DialogBranch* copy = nullptr;
        // Ids belong to a resource's table, so the source's id cannot be reused; the copy is filed
        // in the target table and listed under the id that gives. A branch that yields no copy is
        // left out.
        const int32_t newID = to->AddResBranch(from->GetResBranch(id), &copy);
        if (!copy) continue;
        mBranches.Push(newID);
        copy->SetParentUID(mUID);
    }
}

namespace {

// The reflected mBranches holds bare ids, so the default collection cannot reach the branches
// through it. When the collector asks for children, this handler resolves each id and runs the
// same operation on the branch.
int32_t DialogDialogCollectTyped(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    CollectTypedDefault(object, type, member, userData);
    auto* dialog = static_cast<DialogDialog*>(object);
    auto* collector = static_cast<TypedObjectCollector*>(userData);
    if (collector->mFlags & TypedObjectCollector::eDescendIntoChildren)
        for (int32_t i = 0; i < dialog->GetNumBranches(); ++i)
            if (DialogBranch* branch = dialog->GetBranch(i))
                MetaPerformOperation(branch, TypeDescriptionOf<DialogBranch>(), nullptr, MetaOperation_CollectTyped,
                                     userData);
    return eMetaOp_Succeed;
}

} // namespace

void MetaTypeSetUp<DialogDialog>::Describe(MetaTypeBuilder<DialogDialog>& b) {
    b.Lifetime(&MetaLifetimeVirtual<DialogDialog>::kTable);
    b.Base<DialogBase>();
    b.Member("mName", &DialogDialog::mName);
    b.Member("mBranches", &DialogDialog::mBranches);
    b.Operation(MetaOperation_Reserved4, &MetaOpSucceed);
    b.Operation(MetaOperation_CollectTyped, &DialogDialogCollectTyped);
}
