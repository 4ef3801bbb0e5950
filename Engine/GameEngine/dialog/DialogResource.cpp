#include "GameEngine/dialog/DialogResource.h"

#include <climits>
#include <new>

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/dialog/DialogBranch.h"
#include "GameEngine/dialog/DialogDialog.h"
#include "GameEngine/dialog/DialogExchange.h"
#include "GameEngine/dialog/DialogItem.h"
#include "GameEngine/dialog/DialogLine.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"

namespace {

template <class T>
int32_t NextFreeID(const DialogResource::Table<T>& table, int32_t& counter) {
    int32_t c = counter < 1 ? 1 : counter;
    // A table holds fewer than INT32_MAX elements, so this ends.
    while (table.find(c) != table.end()) c = c == INT32_MAX ? 1 : c + 1;
    counter = c;
    return c;
}

template <class T>
T* Lookup(const DialogResource::Table<T>& table, int32_t id) {
    const auto found = table.find(id);
    return found == table.end() ? nullptr : found->second.Get();
}

template <class T>
int32_t KeyOf(const DialogResource::Table<T>& table, const T* element) {
    if (!element) return 0;
    for (const auto& [id, held] : table)
        if (held.Get() == element) return id;
    return 0;
}

template <class T>
void DeleteEntry(DialogResource::Table<T>& table, int32_t id) {
    const auto found = table.find(id);
    if (found == table.end()) return;
    T* element = found->second.Get();
    table.erase(found);
    if (!element) return;
    element->RemoveChildren();
    delete element;
}

template <class T>
void ClearTable(DialogResource::Table<T>& table) {
    for (auto& [id, element] : table) delete element.Get();
    table.clear();
}

template <class T, class... Args>
int32_t Insert(DialogResource::Table<T>& table, int32_t id, T** out, Args&&... args) {
    T* element = new (std::nothrow) T(std::forward<Args>(args)...);
    if (out) *out = element;
    if (!element) return 0;
    table[id] = element;
    return id;
}

template <class T, class Copy>
int32_t InsertCopy(DialogResource& resource, DialogResource::Table<T>& table, int32_t id, const T* source, T** out,
                   Copy copy) {
    T* element = nullptr;
    if (!source || !Insert(table, id, &element, &resource)) {
        if (out) *out = nullptr;
        return 0;
    }
    copy(*element, *source);
    if (out) *out = element;
    return id;
}

template <class T>
String UniqueName(const DCArray<Ptr<T>>& elements, const String& prefix) {
    for (int32_t n = 1;; ++n) {
        String candidate = prefix + String(n);
        bool taken = false;
        for (const Ptr<T>& element : elements)
            if (element && element->mName.EqualsNoCase(candidate)) {
                taken = true;
                break;
            }
        if (!taken) return candidate;
    }
}

template <class T>
void CollectProxies(T& element, std::vector<LanguageResourceProxy*>& proxies) {
    if constexpr (requires { element.mLangResProxy; }) proxies.push_back(&element.mLangResProxy);
    if constexpr (requires { element.mDispTextProxy; }) proxies.push_back(&element.mDispTextProxy);
}

// Reads n keys and n elements; a failed element deletes those read so far and fails the read.
template <class T>
int32_t ReadTable(DialogResource& resource, DArray<int>& keys, DCArray<T*>& elems, int32_t n, MetaStream& stream) {
    keys.Clear();
    elems.Clear();
    if (n < 0) return eMetaOp_Fail;
    if (n == 0) return eMetaOp_Succeed;
    MetaClassDescription* type = TypeDescriptionOf<T>();
    const uint64_t elementBytes = std::max<uint64_t>(MetaMinimumStoredBytes(type, &stream), 1);
    if (!ContainerMetaDetail::CountFits(stream, n, 4 + elementBytes, type)) return eMetaOp_Fail;
    if (!keys.Grow(n) || !elems.Reserve(n)) return eMetaOp_Fail;
    for (int32_t i = 0; i < n; ++i) {
        int32_t key = 0;
        if (!stream.Value32(&key)) return eMetaOp_Fail;
        keys.Push(key);
    }
    for (int32_t i = 0; i < n; ++i) {
        T* element = new (std::nothrow) T();
        int32_t answer = element ? MetaPerformOperation(element, type, nullptr, MetaOperation_StreamMembers, &stream)
                                 : eMetaOp_Fail;
        if (answer == eMetaOp_Succeed && element) {
            element->SetResource(&resource);
            elems.Push(element);
            continue;
        }
        delete element;
        for (T* read : elems) delete read;
        elems.Clear();
        keys.Clear();
        return answer == eMetaOp_Succeed ? eMetaOp_Fail : answer;
    }
    return eMetaOp_Succeed;
}

} // namespace

template <class T>
int32_t DialogResource::CountLangResUses(const Table<T>& table, int32_t langID) {
    DialogLangResCounts counts;
    for (const auto& [id, element] : table)
        if (element) element->CountLangResIDs(counts, false, false);
    const auto found = counts.find(langID);
    return found == counts.end() ? 0 : found->second;
}

template <class T>
void DialogResource::RemapLangResID(const Table<T>& table, int32_t oldID, int32_t newID) {
    std::vector<LanguageResourceProxy*> proxies;
    for (const auto& [id, element] : table)
        if (element) CollectProxies(*element, proxies);
    for (LanguageResourceProxy* proxy : proxies)
        if (proxy->mLangID == oldID) proxy->mLangID = newID;
}

template <class T>
void DialogResource::DetachLangRes(const Table<T>& table) {
    std::vector<LanguageResourceProxy*> proxies;
    for (const auto& [id, element] : table)
        if (element) CollectProxies(*element, proxies);
    for (LanguageResourceProxy* proxy : proxies) proxy->Detach();
}

#define DIALOG_TABLE_INSTANCES(T)                                                                                  \
    template int32_t DialogResource::CountLangResUses<T>(const Table<T>&, int32_t);                             \
    template void DialogResource::RemapLangResID<T>(const Table<T>&, int32_t, int32_t);                         \
    template void DialogResource::DetachLangRes<T>(const Table<T>&);
DIALOG_TABLE_INSTANCES(DialogDialog)
DIALOG_TABLE_INSTANCES(DialogBranch)
DIALOG_TABLE_INSTANCES(DialogItem)
DIALOG_TABLE_INSTANCES(DialogExchange)
DIALOG_TABLE_INSTANCES(DialogLine)
DIALOG_TABLE_INSTANCES(DialogText)
#undef DIALOG_TABLE_INSTANCES

DialogResource::DialogResource() = default;

DialogResource::~DialogResource() { Clear(); }

int32_t DialogResource::NextDialogID() { return NextFreeID(mResDialogs, miNextDialogID); }
int32_t DialogResource::NextBranchID() { return NextFreeID(mResBranches, miNextBranchID); }
int32_t DialogResource::NextItemID() { return NextFreeID(mResItems, miNextItemID); }
int32_t DialogResource::NextExchangeID() { return NextFreeID(mResExchanges, miNextExchangeID); }
int32_t DialogResource::NextLineID() { return NextFreeID(mResLines, miNextLineID); }
int32_t DialogResource::NextTextID() { return NextFreeID(mResTexts, miNextTextID); }

DialogDialog* DialogResource::GetResDialog(int32_t id) const { return Lookup(mResDialogs, id); }
DialogBranch* DialogResource::GetResBranch(int32_t id) const { return Lookup(mResBranches, id); }
DialogItem* DialogResource::GetResItem(int32_t id) const { return Lookup(mResItems, id); }
DialogExchange* DialogResource::GetResExchange(int32_t id) const { return Lookup(mResExchanges, id); }
DialogLine* DialogResource::GetResLine(int32_t id) const { return Lookup(mResLines, id); }
DialogText* DialogResource::GetResText(int32_t id) const { return Lookup(mResTexts, id); }

void DialogResource::SetBranch(int32_t id, DialogBranch* branch) { mResBranches[id] = branch; }
void DialogResource::SetItem(int32_t id, DialogItem* item) { mResItems[id] = item; }
void DialogResource::SetExchange(int32_t id, DialogExchange* exchange) { mResExchanges[id] = exchange; }
void DialogResource::SetLine(int32_t id, DialogLine* line) { mResLines[id] = line; }
void DialogResource::SetText(int32_t id, DialogText* text) { mResTexts[id] = text; }

int32_t DialogResource::CreateDialog(DialogDialog** out) {
    // The id is taken first: the dialog's own default branch takes a branch id while it is made.
    const int32_t id = NextDialogID();
    return Insert(mResDialogs, id, out, this);
}

int32_t DialogResource::CreateDialogCopy(const DialogDialog* source, DialogDialog** out) {
    return InsertCopy(*this, mResDialogs, NextDialogID(), source, out,
                      [](DialogDialog& copy, const DialogDialog& from) { copy.CopyFrom(from); });
}

int32_t DialogResource::CreateBranch(DialogBranch** out) { return Insert(mResBranches, NextBranchID(), out, this); }
int32_t DialogResource::CreateItem(DialogItem** out) { return Insert(mResItems, NextItemID(), out, this); }
int32_t DialogResource::CreateExchange(DialogExchange** out) {
    return Insert(mResExchanges, NextExchangeID(), out, this);
}
int32_t DialogResource::CreateLine(DialogLine** out) { return Insert(mResLines, NextLineID(), out, this); }

int32_t DialogResource::CreateNamedItem(const String& name, DialogItem** out) {
    return Insert(mResItems, NextItemID(), out, this, name);
}

int32_t DialogResource::CreateNamedText(const String& name, DialogText** out) {
    return Insert(mResTexts, NextTextID(), out, this, name);
}

int32_t DialogResource::CreateBranchCopy(const DialogBranch* source, DialogBranch** out) {
    return InsertCopy(*this, mResBranches, NextBranchID(), source, out,
                      [](DialogBranch& copy, const DialogBranch& from) { copy.CopyFrom(from); });
}

int32_t DialogResource::CreateItemCopy(const DialogItem* source, DialogItem** out) {
    return InsertCopy(*this, mResItems, NextItemID(), source, out,
                      [](DialogItem& copy, const DialogItem& from) { copy.CopyFrom(from); });
}

int32_t DialogResource::CreateExchangeCopy(const DialogExchange* source, DialogExchange** out) {
    return InsertCopy(*this, mResExchanges, NextExchangeID(), source, out,
                      [](DialogExchange& copy, const DialogExchange& from) { copy.CopyFrom(from); });
}

int32_t DialogResource::CreateLineCopy(const DialogLine* source, DialogLine** out) {
    return InsertCopy(*this, mResLines, NextLineID(), source, out,
                      [](DialogLine& copy, const DialogLine& from) { copy.CopyFrom(from); });
}

int32_t DialogResource::CreateTextCopy(const DialogText* source, DialogText** out) {
    return InsertCopy(*this, mResTexts, NextTextID(), source, out,
                      [](DialogText& copy, const DialogText& from) { copy.CopyFrom(from); });
}

void DialogResource::DeleteDialog(int32_t id) { DeleteEntry(mResDialogs, id); }
void DialogResource::DeleteBranch(int32_t id) { DeleteEntry(mResBranches, id); }
void DialogResource::DeleteItem(int32_t id) { DeleteEntry(mResItems, id); }
void DialogResource::DeleteExchange(int32_t id) { DeleteEntry(mResExchanges, id); }
void DialogResource::DeleteLine(int32_t id) { DeleteEntry(mResLines, id); }
void DialogResource::DeleteText(int32_t id) { DeleteEntry(mResTexts, id); }

void DialogResource::ClearDialogs() { ClearTable(mResDialogs); }
void DialogResource::ClearBranches() { ClearTable(mResBranches); }
void DialogResource::ClearItems() { ClearTable(mResItems); }
void DialogResource::ClearExchanges() { ClearTable(mResExchanges); }
void DialogResource::ClearLines() { ClearTable(mResLines); }
void DialogResource::ClearTexts() { ClearTable(mResTexts); }

void DialogResource::Clear() {
    ClearDialogs();
    ClearBranches();
    ClearItems();
    ClearExchanges();
    ClearLines();
    ClearTexts();
}

String DialogResource::MakeUniqueDialogName(const DCArray<Ptr<DialogDialog>>& dialogs, const String& prefix) {
    return UniqueName(dialogs, prefix);
}
String DialogResource::MakeUniqueBranchName(const DCArray<Ptr<DialogBranch>>& branches, const String& prefix) {
    return UniqueName(branches, prefix);
}
String DialogResource::MakeUniqueItemName(const DCArray<Ptr<DialogItem>>& items, const String& prefix) {
    return UniqueName(items, prefix);
}
String DialogResource::MakeUniqueTextName(const DCArray<Ptr<DialogText>>& texts, const String& prefix) {
    return UniqueName(texts, prefix);
}

int32_t DialogResource::CountLangResUses(int32_t langID) const {
    return CountLangResUses(mResDialogs, langID) + CountLangResUses(mResBranches, langID) +
           CountLangResUses(mResItems, langID) + CountLangResUses(mResExchanges, langID) +
           CountLangResUses(mResLines, langID) + CountLangResUses(mResTexts, langID);
}

void DialogResource::RemapLangResID(int32_t oldID, int32_t newID) {
    RemapLangResID(mResDialogs, oldID, newID);
    RemapLangResID(mResBranches, oldID, newID);
    RemapLangResID(mResItems, oldID, newID);
    RemapLangResID(mResExchanges, oldID, newID);
    RemapLangResID(mResLines, oldID, newID);
    RemapLangResID(mResTexts, oldID, newID);
}

void DialogResource::DetachLangRes() {
    DetachLangRes(mResDialogs);
    DetachLangRes(mResBranches);
    DetachLangRes(mResItems);
    DetachLangRes(mResExchanges);
    DetachLangRes(mResLines);
    DetachLangRes(mResTexts);
}

int32_t DialogResource::ReadDialogTable(DArray<int>& keys, DCArray<DialogDialog*>& elems, int32_t n,
                                        MetaStream& stream) {
    return ReadTable(*this, keys, elems, n, stream);
}
int32_t DialogResource::ReadBranchTable(DArray<int>& keys, DCArray<DialogBranch*>& elems, int32_t n,
                                        MetaStream& stream) {
    return ReadTable(*this, keys, elems, n, stream);
}
int32_t DialogResource::ReadItemTable(DArray<int>& keys, DCArray<DialogItem*>& elems, int32_t n, MetaStream& stream) {
    return ReadTable(*this, keys, elems, n, stream);
}
int32_t DialogResource::ReadExchangeTable(DArray<int>& keys, DCArray<DialogExchange*>& elems, int32_t n,
                                          MetaStream& stream) {
    return ReadTable(*this, keys, elems, n, stream);
}
int32_t DialogResource::ReadLineTable(DArray<int>& keys, DCArray<DialogLine*>& elems, int32_t n, MetaStream& stream) {
    return ReadTable(*this, keys, elems, n, stream);
}
int32_t DialogResource::ReadTextTable(DArray<int>& keys, DCArray<DialogText*>& elems, int32_t n, MetaStream& stream) {
    return ReadTable(*this, keys, elems, n, stream);
}

int32_t DialogResource::FindDialogID(const DialogDialog* dialog) const { return KeyOf(mResDialogs, dialog); }
int32_t DialogResource::FindBranchID(const DialogBranch* branch) const { return KeyOf(mResBranches, branch); }
int32_t DialogResource::FindItemID(const DialogItem* item) const { return KeyOf(mResItems, item); }
int32_t DialogResource::FindExchangeID(const DialogExchange* exchange) const {
    return KeyOf(mResExchanges, exchange);
}
int32_t DialogResource::FindLineID(const DialogLine* line) const { return KeyOf(mResLines, line); }
int32_t DialogResource::FindTextID(const DialogText* text) const { return KeyOf(mResTexts, text); }

DialogBase* DialogResource::FindElementByUID(uint32_t uid) const {
    DialogBase* found = nullptr;
    auto search = [&](const auto& table) {
        if (found) return;
        for (const auto& [id, element] : table)
            if (element && element->mUID == uid) {
                found = element.Get();
                return;
            }
    };
    search(mResDialogs);
    search(mResBranches);
    search(mResItems);
    search(mResExchanges);
    search(mResLines);
    search(mResTexts);
    return found;
}

void DialogResource::RebuildStyleGuides() {
    const DialogStyleGuideMap none;
    for (const auto& [id, dialog] : mResDialogs)
        if (dialog) dialog->CollectStyleGuides(none);
}

void MetaTypeSetUp<DialogResource>::Describe(MetaTypeBuilder<DialogResource>& b) { b.Extension("dlg"); }
