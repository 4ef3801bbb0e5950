#pragma once

#include "GameEngine/dialog/DialogBase.h"

class DialogBranch;

// The top of an older dialog: a named, ordered list of branches. A dialog made for a resource starts with
// one branch "START", which the start-branch lookup "start" finds.
class DialogDialog : public DialogBase {
public:
    DialogDialog() : DialogBase(nullptr) {}
    explicit DialogDialog(DialogResource* resource);
    DialogDialog(DialogResource* resource, const String& name);

    Handle<PropertySet> GetDefaultPropertySet() override;
    void RemoveChildren() override;
    void CollectLangResIDs(DArray<int>& ids, bool skipOwn, bool recurse) override;
    String GetDisplayText(bool) override { return mName; }
    void ApplyStyleGuide(StyleGuide* guide, int32_t value, bool rebuild) override;
    void CollectStyleGuides(const DialogStyleGuideMap& inherited) override;
    bool CheckUIDs() override;
    bool MoveChild(int32_t childID, bool earlier) override;
    int32_t GetID() override;
    void RefreshParentLinks() override;
    MetaClassDescription* GetMetaClassDescription() const override;

    int32_t GetNumBranches() const { return mBranches.GetSize(); }
    // Null for an index outside the list or an id the table lacks.
    DialogBranch* GetBranch(int32_t index) const;
    bool HasBranchID(int32_t id) const;
    int32_t IndexOfBranch(const DialogBranch* branch) const;
    DialogBranch* FindBranch(const String& name) const;
    DialogBranch* GetStartBranch() const { return FindBranch(String("start")); }
    DialogBranch* AddNewBranch();
    DialogBranch* DuplicateBranch(const DialogBranch* source);
    void RemoveBranchAt(int32_t index);
    bool RemoveLastBranch();
    bool RemoveBranch(const DialogBranch* branch);
    bool MoveBranch(const DialogBranch* branch, bool earlier);
    // Removes this dialog's branches and copies the source's into this dialog's resource under new ids.
    void CopyFrom(const DialogDialog& source);

    DArray<int> mBranches;
    String mName;
};

template <>
struct MetaTypeName<DialogDialog> {
    static constexpr auto kName = MetaName("DialogDialog");
};
template <>
struct MetaTypeSetUp<DialogDialog> {
    static void Describe(MetaTypeBuilder<DialogDialog>& b);
};
