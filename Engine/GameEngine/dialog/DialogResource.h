#pragma once

#include <cstdint>

#include "GameEngine/containers/DArray.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

class DialogBase;
class DialogDialog;
class DialogBranch;
class DialogItem;
class DialogExchange;
class DialogLine;
class DialogText;
class MetaStream;

// The resource of the older dialog system: its elements in one table per class, keyed by id. The tables
// own the elements (the pointers keep no count); elements name each other by id. Its stored layout and
// editing commands come with the resource file itself; here are the tables and their operations.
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
    int32_t CreateDialogCopy(const DialogDialog* source, DialogDialog** out = nullptr);
    int32_t CreateBranch(DialogBranch** out = nullptr);
    int32_t CreateItem(DialogItem** out = nullptr);
    int32_t CreateExchange(DialogExchange** out = nullptr);
    int32_t CreateLine(DialogLine** out = nullptr);
    int32_t CreateNamedItem(const String& name, DialogItem** out = nullptr);
    int32_t CreateNamedText(const String& name, DialogText** out = nullptr);
    // A copy is stored before it copies, so that its own children find their places; the source may belong
    // to another resource.
    int32_t CreateBranchCopy(const DialogBranch* source, DialogBranch** out = nullptr);
    int32_t CreateItemCopy(const DialogItem* source, DialogItem** out = nullptr);
    int32_t CreateExchangeCopy(const DialogExchange* source, DialogExchange** out = nullptr);
    int32_t CreateLineCopy(const DialogLine* source, DialogLine** out = nullptr);
    int32_t CreateTextCopy(const DialogText* source, DialogText** out = nullptr);

    // Erases the entry, removes the element's children, deletes it. A missing id does nothing.
    void DeleteDialog(int32_t id);
    void DeleteBranch(int32_t id);
    void DeleteItem(int32_t id);
    void DeleteExchange(int32_t id);
    void DeleteLine(int32_t id);
    void DeleteText(int32_t id);
    void RemoveResDialog(int32_t id) { DeleteDialog(id); }
    void RemoveResBranch(int32_t id) { DeleteBranch(id); }
    void RemoveResItem(int32_t id) { DeleteItem(id); }
    void RemoveResExchange(int32_t id) { DeleteExchange(id); }
    void RemoveResLine(int32_t id) { DeleteLine(id); }
    void RemoveResText(int32_t id) { DeleteText(id); }

    // Deletes every element of the table without removing children (all six are emptied together).
    void ClearDialogs();
    void ClearBranches();
    void ClearItems();
    void ClearExchanges();
    void ClearLines();
    void ClearTexts();
    void Clear();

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
    // The same over all six tables.
    int32_t CountLangResUses(int32_t langID) const;
    void RemapLangResID(int32_t oldID, int32_t newID);
    void DetachLangRes();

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
    // Every dialog's trees gather their effective style guides again.
    void RebuildStyleGuides();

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
};

template <>
struct MetaTypeName<DialogResource> {
    static constexpr auto kName = MetaName("DialogResource");
};
template <>
struct MetaTypeSetUp<DialogResource> {
    static void Describe(MetaTypeBuilder<DialogResource>& b);
};

