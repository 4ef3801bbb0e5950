#pragma once

#include <cstdint>

#include "GameEngine/containers/DArray.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/dialog/DialogBase.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

class DialogBase;
class DialogDialog;
class DialogBranch;
class DialogItem;
class DialogExchange;
class DialogLine;
class DialogText;
class MetaStream;
class ResourceConcreteLocation;
struct DialogExportOptions;
struct TypedObjectCollector;
struct MetaClassDescription;
struct MetaMemberEntry;

// The resource of the older dialog system: its elements in one table per class, keyed by id. The tables
// own the elements (the pointers keep no count); elements name each other by id. Three
// lists name the top-level dialogs, the solo items and the texts in display order. The "dlg" file holds the
// described members, then the six tables' counts, then each table's keys and elements in key order.
class DialogResource {
public:
    template <class T>
    using Table = Map<int, Ptr<T>>;

    DialogResource();
    DialogResource(const DialogResource&) = delete;
    DialogResource& operator=(const DialogResource&) = delete;
    ~DialogResource();

    // The first free id from the table's counter on, wrapping from the largest int32 to 1; the counter stays
    // there, so two calls without an insertion answer the same id.
    int32_t NextDialogID();
    int32_t NextBranchID();
    int32_t NextItemID();
    int32_t NextExchangeID();
    int32_t NextLineID();
    int32_t NextTextID();

    // Lookups by id; null when the table lacks it.
    DialogDialog* GetResDialog(int32_t id) const;
    DialogBranch* GetResBranch(int32_t id) const;
    DialogItem* GetResItem(int32_t id) const;
    DialogExchange* GetResExchange(int32_t id) const;
    DialogLine* GetResLine(int32_t id) const;
    DialogText* GetResText(int32_t id) const;

    // Stores the pointer under the id; a replaced element is neither deleted nor told.
    void SetBranch(int32_t id, DialogBranch* branch);
    void SetItem(int32_t id, DialogItem* item);
    void SetExchange(int32_t id, DialogExchange* exchange);
    void SetLine(int32_t id, DialogLine* line);
    void SetText(int32_t id, DialogText* text);

    // Each answers the new id (0 when memory is short) and the element through `out`.
    int32_t CreateDialog(DialogDialog** out = nullptr);
    int32_t AddResDialog(const DialogDialog* source, DialogDialog** out = nullptr);
    int32_t CreateBranch(DialogBranch** out = nullptr);
    int32_t CreateItem(DialogItem** out = nullptr);
    int32_t CreateExchange(DialogExchange** out = nullptr);
    int32_t CreateLine(DialogLine** out = nullptr);
    int32_t CreateNamedItem(const String& name, DialogItem** out = nullptr);
    int32_t CreateNamedText(const String& name, DialogText** out = nullptr);
    // A copy is stored before it copies, so that its own children find their places; the source may belong
    // to another resource.
    int32_t AddResBranch(const DialogBranch* source, DialogBranch** out = nullptr);
    int32_t AddResItem(const DialogItem* source, DialogItem** out = nullptr);
    int32_t AddResExchange(const DialogExchange* source, DialogExchange** out = nullptr);
    int32_t AddResLine(const DialogLine* source, DialogLine** out = nullptr);
    int32_t AddResText(const DialogText* source, DialogText** out = nullptr);

    // Erases the entry, removes the element's children, deletes it. A missing id does nothing.
    void DeleteDialog(int32_t id);
    void DeleteBranch(int32_t id);
    void DeleteItem(int32_t id);
    void DeleteExchange(int32_t id);
    void DeleteLine(int32_t id);
    void DeleteText(int32_t id);
    // The same, and a dialog, item or text leaves its list too (every occurrence). A key without an element
    // does nothing: shared children are met twice.
    void RemoveResDialog(int32_t id);
    void RemoveResBranch(int32_t id) { DeleteBranch(id); }
    void RemoveResItem(int32_t id);
    void RemoveResExchange(int32_t id) { DeleteExchange(id); }
    void RemoveResLine(int32_t id) { DeleteLine(id); }
    void RemoveResText(int32_t id);
    void RemoveDialogByName(const String& name);
    void RemoveDialogByUID(int32_t uid);
    void RemoveSoloItemByName(const String& name);
    void RemoveItemByUID(int32_t uid);
    void RemoveTextByName(const String& name);
    // Drops what nothing in the resource reaches: unlisted dialogs, then branches no dialog names, items no
    // branch names (solo items stay), exchanges no item names, lines no exchange names, unlisted texts.
    void PurgeOrphans();
    // Keys, ascending, of the elements no parent of the kind above names (the target is emptied first).
    void CollectOrphanBranches(DArray<int>& target) const;
    void CollectOrphanItems(DArray<int>& target) const;
    void CollectOrphanExchanges(DArray<int>& target) const;
    void CollectOrphanLines(DArray<int>& target) const;

    // Deletes every element of the table without removing children (all six are emptied together).
    void ClearDialogs();
    void ClearBranches();
    void ClearItems();
    void ClearExchanges();
    void ClearLines();
    void ClearTexts();
    void Clear();
    // Every element goes; the lists and counters stay, so their ids then name nothing.
    void DeleteAllElements() { Clear(); }

    // Steps the chore counter first (the largest int32 goes to 1) and answers it; nothing is checked.
    int32_t NextChoreID();
    // The first element of the kind, in key order, whose own uid is the value; null when none.
    DialogDialog* FindResDialogByUID(int32_t uid) const;
    DialogBranch* FindResBranchByUID(int32_t uid) const;
    DialogItem* FindResItemByUID(int32_t uid) const;
    DialogExchange* FindResExchangeByUID(int32_t uid) const;
    DialogLine* FindResLineByUID(int32_t uid) const;
    DialogText* FindResTextByUID(int32_t uid) const;
    DialogBase* FindResElementByUID(int32_t uid) const { return FindElementByUID(uint32_t(uid)); }
    // The key holding that very element; 0 when this resource does not hold it.
    int32_t GetDialogID(const DialogDialog* dialog) const { return FindDialogID(dialog); }
    int32_t GetItemID(const DialogItem* item) const { return FindItemID(item); }
    int32_t GetTextID(const DialogText* text) const { return FindTextID(text); }
    // The element listed at that index; null outside the list or for a listed id without an element.
    DialogDialog* GetDialog(int32_t index) const;
    DialogItem* GetSoloItem(int32_t index) const;
    DialogText* GetText(int32_t index) const;
    // By name, letter case ignored, in list order; listed ids without an element are skipped.
    DialogDialog* FindDialog(const String& name) const;
    DialogItem* FindSoloItem(const String& name, bool onlyIfVisible) const;
    DialogText* FindText(const String& name) const;
    DialogItem* FindItemByTaskID(int32_t taskID) const;
    DialogDialog* FindDialogByTaskID(int32_t taskID) const;
    // One place towards the front (up) or the back of its list; false when it is not listed or at that end.
    bool MoveDialog(const DialogDialog* dialog, bool up);
    bool MoveSoloItem(const DialogItem* item, bool up);
    bool MoveText(const DialogText* text, bool up);
    // The uid as a dialog, else an item, else a text.
    bool MoveElement(int32_t uid, bool up);

    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    static int32_t MetaOperation_AssignName(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                            void* userData);

    // The prefix and the first n = 1, 2, ... that no element of the list is named (letter case ignored).
    static String MakeUniqueDialogName(const DCArray<Ptr<DialogDialog>>& dialogs, const String& prefix);
    static String MakeUniqueBranchName(const DCArray<Ptr<DialogBranch>>& branches, const String& prefix);
    static String MakeUniqueItemName(const DCArray<Ptr<DialogItem>>& items, const String& prefix);
    static String MakeUniqueTextName(const DCArray<Ptr<DialogText>>& texts, const String& prefix);

    // Uses of a language-resource id by the elements of one table (each counts only its own references).
    template <class T>
    static int32_t CountLangResUses(const Table<T>& table, int32_t langID);
    template <class T>
    static void RemapLangResID(const Table<T>& table, int32_t oldID, int32_t newID);
    template <class T>
    static void DetachLangRes(const Table<T>& table);
    // (Defined for the six element classes in DialogResource.cpp.)

    // ---- the language passes over the whole resource: six tables in turn, each in key order
    // Appends each id the elements use that the target lacks, in first-seen order. Excluding display texts
    // leaves out the texts and the items' and exchanges' display texts.
    void CollectLanguageResourceIDs(DArray<int>& target, bool excludeDisplayTexts) const;
    void CountLanguageResourceReferences(DialogLangResCounts& counts) const;
    int32_t GetLanguageResourceReferenceCount(int32_t langID) const;
    // Marks every used line the game language database holds as shared; false without a database.
    bool MarkLanguageResourcesShared() const;
    void RemapLanguageResourceID(int32_t oldID, int32_t newID);
    // Every proxy whose line the database holds keeps the texts for good and refers to no line any more.
    void BakeLanguageResources();
    // The resource's own collect step, then every element's.
    void CollectTyped(TypedObjectCollector& collector);
    // One export row per line of every item reachable from the listed dialogs (enter, choice and exit items
    // of each branch), then of the solo items; rows are numbered 10, 20, 30, ... Null options: the defaults.
    void BuildLineReport(DCArray<String>& target, const DialogExportOptions* options) const;

    // ---- authoring
    // A new element named base 1, base 2, ... (the first that no listed one takes, case ignored), listed
    // last; null when memory is short.
    DialogDialog* NewDialog();
    DialogItem* NewSoloItem();
    DialogText* NewText();
    // A copy of the element (which may be this resource's own) under a unique name, listed last: the
    // name gets 1, 2, ... while a listed one takes it, unless the postfix preference is false (dialogs
    // always). Answers the new id, 0 when memory is short.
    int32_t AddDialog(DialogDialog** out, const DialogDialog* dialog);
    int32_t AddSoloItem(DialogItem** out, const DialogItem* item);
    int32_t AddText(DialogText** out, const DialogText* text);
    // Writes "tool_dialog.prop" with the six tool settings at their defaults (the module-defaults pass).
    static bool WriteToolDefaults(ResourceConcreteLocation* location);

    // Table readers: n keys, then n elements read through their class's stream operation, each owned by
    // this resource. A failed element read fails the read, and the elements read so far are deleted; a count
    // the bytes left cannot hold fails at once.
    int32_t ReadDialogTable(DArray<int>& keys, DCArray<DialogDialog*>& elems, int32_t n, MetaStream& stream);
    int32_t ReadBranchTable(DArray<int>& keys, DCArray<DialogBranch*>& elems, int32_t n, MetaStream& stream);
    int32_t ReadItemTable(DArray<int>& keys, DCArray<DialogItem*>& elems, int32_t n, MetaStream& stream);
    int32_t ReadExchangeTable(DArray<int>& keys, DCArray<DialogExchange*>& elems, int32_t n, MetaStream& stream);
    int32_t ReadLineTable(DArray<int>& keys, DCArray<DialogLine*>& elems, int32_t n, MetaStream& stream);
    int32_t ReadTextTable(DArray<int>& keys, DCArray<DialogText*>& elems, int32_t n, MetaStream& stream);

    int32_t FindDialogID(const DialogDialog* dialog) const;
    int32_t FindBranchID(const DialogBranch* branch) const;
    int32_t FindItemID(const DialogItem* item) const;
    int32_t FindExchangeID(const DialogExchange* exchange) const;
    int32_t FindLineID(const DialogLine* line) const;
    int32_t FindTextID(const DialogText* text) const;
    // The element with that UID, searching dialogs, branches, items, exchanges, lines and texts in turn.
    DialogBase* FindElementByUID(uint32_t uid) const;
    // The listed dialogs' and solo items' trees gather their effective style guides again.
    void RefreshStyleGuides();
    // Refreshes them, then hands the guide and the number to each listed dialog, then each solo item, without
    // a rebuild.
    void ApplyStyleGuide(StyleGuide* guide, int32_t value);

    String mName;
    Table<DialogDialog> mResDialogs;
    Table<DialogBranch> mResBranches;
    Table<DialogItem> mResItems;
    Table<DialogExchange> mResExchanges;
    Table<DialogLine> mResLines;
    Table<DialogText> mResTexts;
    int32_t miNextDialogID = 1;
    int32_t miNextBranchID = 1;
    int32_t miNextItemID = 1;
    int32_t miNextExchangeID = 1;
    int32_t miNextLineID = 1;
    int32_t miNextTextID = 1;
    int32_t miNextChoreID = 1;
    uint32_t mTaskID = 0;
    int32_t mProjectID = -1;
    String mResourcePath;
    DArray<int> mDialogs;
    DArray<int> mSoloItems;
    DArray<int> mTexts;
};

// The element kinds' default property sets, made in memory (dialog, branch, item, exchange, line; a text
// has none). The module-defaults pass runs it, never the game's start-up.
void RegisterDialogElementDefaults();
// The passes over every "dlg" the game's locations hold; a file that does not load is skipped.
void CollectAllDialogLanguageResourceIDs(DArray<int>& target, bool excludeDisplayTexts);
void CountAllDialogLanguageResourceReferences(DialogLangResCounts& counts);
void CollectDialogLanguageResourceIDsByFile(Map<String, DArray<int>>& byFile, bool excludeDisplayTexts);
// Replaces the first occurrence of the search text (nothing when absent); answers the result.
String StringReplaceFirst(String& text, const String& search, const String& replacement);

// The dialog system's consistency check: there is nothing left for it to find.
bool DialogSystemSanityCheck();

template <>
struct MetaTypeName<DialogResource> {
    static constexpr auto kName = MetaName("DialogResource");
};
template <>
struct MetaTypeSetUp<DialogResource> {
    static void Describe(MetaTypeBuilder<DialogResource>& b);
};

