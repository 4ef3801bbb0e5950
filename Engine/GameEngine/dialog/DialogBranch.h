#pragma once

#include "GameEngine/dialog/DialogBase.h"

class DialogItem;

// One named stage of an older dialog: the items played on entering it, the items offered while it runs
// (its choices) and the items played on leaving it, with its scripts.
class DialogBranch : public DialogBase {
public:
    // List kinds of the editing operations.
    enum ListKind : int32_t { eEnterItems = 0, eExitItems = 1, eMainItems = 2 };

    DialogBranch() : DialogBase(nullptr) {}
    explicit DialogBranch(DialogResource* resource);
    DialogBranch(DialogResource* resource, const String& name);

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

    DArray<int>& GetList(ListKind kind);
    // Null for an index outside the list or an id the table lacks.
    DialogItem* GetItemIn(ListKind kind, int32_t index);
    DialogItem* FindItemIn(ListKind kind, const String& name);
    int32_t IndexOfItemIn(ListKind kind, const DialogItem* item);
    bool RemoveItemIn(ListKind kind, const DialogItem* item);
    void RemoveItemAtIn(ListKind kind, int32_t index);
    bool RemoveLastItemIn(ListKind kind);
    // A new item named "item N" (main), "Enter N" or "Exit N" with the smallest N free in that list.
    DialogItem* AddNewItemIn(ListKind kind);

    DialogItem* GetItem(int32_t index) { return GetItemIn(eMainItems, index); }
    DialogItem* AddNewItem() { return AddNewItemIn(eMainItems); }
    DialogItem* AddNewEnterItem() { return AddNewItemIn(eEnterItems); }
    DialogItem* AddNewExitItem() { return AddNewItemIn(eExitItems); }
    bool RemoveItem(const DialogItem* item) { return RemoveItemIn(eMainItems, item); }

    bool HasItem(int32_t itemID) const;
    bool RemoveItemAnywhere(const DialogItem* item);
    bool MoveItem(const DialogItem* item, bool earlier);
    int32_t ItemListKind(const DialogItem* item);
    // A copy of the item in the list of that kind, named after the source with the first free number
    // appended across all three lists; null for a null item or an unknown kind.
    DialogItem* AddItemCopy(const DialogItem* item, int32_t kind);
    void CopyFrom(const DialogBranch& other);

    // Id 74: the default streaming; on reading, the older single enter and exit items join their lists.
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);

    String mName;
    DArray<int> mItems;
    int32_t mEnterItemID = 0;
    int32_t mExitItemID = 0;
    DArray<int> mEnterItems;
    DArray<int> mExitItems;
    String mEnterScript;
    String mExitScript;
    bool mPersistBGChore = true;
};

template <>
struct MetaTypeName<DialogBranch> {
    static constexpr auto kName = MetaName("DialogBranch");
};
template <>
struct MetaTypeSetUp<DialogBranch> {
    static void Describe(MetaTypeBuilder<DialogBranch>& b);
};
