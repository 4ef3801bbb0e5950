/*
 * Keeps the elements of one dialog resource in six tables keyed by id and owns them there:
 * dialogs, branches, items, exchanges, lines and texts. Parents name their children by id, and
 * three ordered lists name the dialogs, solo items and texts at the top level, so an element can
 * sit in a table without being listed. File-local templates do the work for a table of any element
 * type, and most methods hand them the right table, counter and list. A load reads all six tables
 * aside and commits them together, after which it purges what nothing names, sets the parent links
 * and names the rules.
 */
#include "GameEngine/dialog/DialogResource.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <new>
#include <unordered_set>
#include <vector>

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/dialog/DialogBranch.h"
#include "GameEngine/dialog/DialogDialog.h"
#include "GameEngine/dialog/DialogExchange.h"
#include "GameEngine/dialog/DialogItem.h"
#include "GameEngine/dialog/DialogLine.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/MetaTrivialOperations.h"
#include "GameEngine/dialog/DialogSettings.h"
#include "GameEngine/lang/LanguageDatabase.h"
#include "GameEngine/lang/LanguageResource.h"
#include "GameEngine/meta/TypedObjectCollector.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/resource/EnginePreferences.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/ResourceLogicalLocation.h"

namespace {

// Finds a free id from the counter on and leaves the counter at that id, not past it. With the
// counter at 5 and ids 5 and 6 held, it returns 7 and leaves 7. Until an element is stored under
// 7, a second call returns 7 again.
template <class T>
int32_t NextFreeID(const DialogResource::Table<T>& table, int32_t& counter) {
    // The counter is loaded from the file and may be below 1. An id of 0 means no element to KeyOf
    // and Insert, so the search starts at 1 at the lowest.
    int32_t c = counter < 1 ? 1 : counter;
    // A table holds fewer than INT32_MAX elements, so this ends.
    while (table.find(c) != table.end()) c = c == INT32_MAX ? 1 : c + 1;
    counter = c;
    return c;
}

// Null means either that the id is not in the table or that its entry holds no element. Callers
// treat the two alike.
template <class T>
T* Lookup(const DialogResource::Table<T>& table, int32_t id) {
    const auto found = table.find(id);
    return found == table.end() ? nullptr : found->second.Get();
}

// The reverse of Lookup, by comparing pointers over the whole table, so its cost grows with the
// table. The answer is 0 for an element the table does not hold.
template <class T>
int32_t KeyOf(const DialogResource::Table<T>& table, const T* element) {
    // An entry may hold a null pointer, so without this test a null argument could match one and
    // return its id.
    if (!element) return 0;
    for (const auto& [id, held] : table)
        if (held.Get() == element) return id;
    return 0;
}

// Takes one element out together with what its RemoveChildren removes. An unknown id does nothing,
// so a caller may pass one that has already gone.
template <class T>
void DeleteEntry(DialogResource::Table<T>& table, int32_t id) {
    const auto found = table.find(id);
    if (found == table.end()) return;
    T* element = found->second.Get();
    // The entry is erased before RemoveChildren runs, so the table no longer leads to an element
    // that is being taken apart.
    table.erase(found);
    if (!element) return;
    element->RemoveChildren();
    delete element;
}

// Deletes the elements without RemoveChildren: children sit in tables of their own and are cleared
// there. Until the final clear the entries still hold pointers to deleted elements, so nothing may
// look into the table during the loop.
template <class T>
void ClearTable(DialogResource::Table<T>& table) {
    for (auto& [id, element] : table) delete element.Get();
    table.clear();
}

// Makes an element and stores it under the id, returning 0 with a null out when the allocation
// fails. The id must be a free one, as the Next methods give, because the element a key held
// before is not deleted here.
template <class T, class... Args>
int32_t Insert(DialogResource::Table<T>& table, int32_t id, T** out, Args&&... args) {
    T* element = new (std::nothrow) T(std::forward<Args>(args)...);
    if (out) *out = element;
    if (!element) return 0;
    // Stored after the constructor has run, so what the constructor makes in other tables is there
    // before the element itself.
    table[id] = element;
    return id;
}

// Makes a copy in two steps: an empty element joins the table under its id, then the copy function
// fills it from the source. The element is therefore already held under its id while its contents
// are copied.
template <class T, class Copy>
int32_t InsertCopy(DialogResource& resource, DialogResource::Table<T>& table, int32_t id, const T* source, T** out,
                   Copy copy) {
    T* element = nullptr;
    // A null source is refused before the insert, so it leaves no empty element behind.
    if (!source || !Insert(table, id, &element, &resource)) {
        if (out) *out = nullptr;
        return 0;
    }
    copy(*element, *source);
    if (out) *out = element;
    return id;
}

// Counts up from 1 until no element has the name, compared without regard to case: with "Item 1"
// and "item 2" present, the prefix "item " gives "item 3". Null entries are passed over.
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

// Picks the proxies by what the element type has: both, one or neither. This lets one template
// serve all six tables, and a type without proxies adds nothing.
template <class T>
void CollectProxies(T& element, std::vector<LanguageResourceProxy*>& proxies) {
    if constexpr (requires { element.mLangResProxy; }) proxies.push_back(&element.mLangResProxy);
    if constexpr (requires { element.mDispTextProxy; }) proxies.push_back(&element.mDispTextProxy);
}

// Reads n keys and n elements; a failed element deletes those read so far and fails the read.
// `anyRule`, when given, is set if a read element carries a rule (noted while the element is still in cache).
template <class T>
int32_t ReadTable(DialogResource& resource, DArray<int>& keys, DCArray<T*>& elems, int32_t n, MetaStream& stream,
                  bool* anyRule = nullptr) {
    keys.Clear();
    elems.Clear();
    // The count comes from the stream. A negative one fails, and zero succeeds without reading
    // anything more.
    if (n < 0) return eMetaOp_Fail;
    if (n == 0) return eMetaOp_Succeed;
    MetaClassDescription* type = TypeDescriptionOf<T>();
    // The minimum is raised to at least 1, so an element type that may store nothing still counts
    // towards the size asked for below.
    const uint64_t elementBytes = std::max<uint64_t>(MetaMinimumStoredBytes(type, &stream), 1);
    // Checked before any memory is taken, so a damaged count cannot ask for a huge allocation.
    // Each entry needs 4 bytes for its key besides its element: an element minimum of 20 makes
    // that 24 per entry.
    if (!ContainerMetaDetail::CountFits(stream, n, 4 + elementBytes, type)) return eMetaOp_Fail;
    if (!keys.Grow(n) || !elems.Reserve(n)) return eMetaOp_Fail;
    // All the keys come first and the elements follow in the same order, so keys[i] belongs to
    // elems[i].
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
            // The element was made without a resource. It learns its owner here, before it joins
            // any table.
            element->SetResource(&resource);
            if (anyRule && (element->GetFlags().Bits() & DialogBase::eFlagHasRule)) *anyRule = true;
            elems.Push(element);
            continue;
        }
        // The failed element is not in the list yet and is deleted by itself. The list is cleared
        // after its elements are deleted, so an owner that deletes what the list holds does not
        // meet them again.
        delete element;
        for (T* read : elems) delete read;
        elems.Clear();
        keys.Clear();
        return answer == eMetaOp_Succeed ? eMetaOp_Fail : answer;
    }
    return eMetaOp_Succeed;
}

} // namespace

// Counts uses, not elements: one that gives the same id for both its text and its display text
// adds 2.
template <class T>
int32_t DialogResource::CountLangResUses(const Table<T>& table, int32_t langID) {
    // One scratch list for the whole table: the ids each element gathers are counted as they come.
    DArray<int> ids;
    int32_t uses = 0;
    for (const auto& [id, element] : table) {
        if (!element) continue;
        ids.Clear();
        element->CollectLangResIDs(ids, false, false);
        for (int32_t used : ids) uses += used == langID;
    }
    return uses;
}

// Changes the proxies that hold the old id and leaves the rest. The display text proxies are
// included.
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

// The three templates are defined in a source file, so other files can link to them only for the
// types instantiated here. A further element type needs its own line below.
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

// The tables' pointers do not delete their elements, so the destructor has to.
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

// The Set methods replace the pointer under the id and do not delete the element that was there.
// The new element is deleted along with the table from then on.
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

// The copy joins the table but not mDialogs. AddDialog does both. A dialog left unlisted is an
// orphan to PurgeOrphans, and the same holds for texts, and for items that no branch names.
int32_t DialogResource::AddResDialog(const DialogDialog* source, DialogDialog** out) {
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

int32_t DialogResource::AddResBranch(const DialogBranch* source, DialogBranch** out) {
    return InsertCopy(*this, mResBranches, NextBranchID(), source, out,
                      [](DialogBranch& copy, const DialogBranch& from) { copy.CopyFrom(from); });
}

int32_t DialogResource::AddResItem(const DialogItem* source, DialogItem** out) {
    return InsertCopy(*this, mResItems, NextItemID(), source, out,
                      [](DialogItem& copy, const DialogItem& from) { copy.CopyFrom(from); });
}

int32_t DialogResource::AddResExchange(const DialogExchange* source, DialogExchange** out) {
    return InsertCopy(*this, mResExchanges, NextExchangeID(), source, out,
                      [](DialogExchange& copy, const DialogExchange& from) { copy.CopyFrom(from); });
}

int32_t DialogResource::AddResLine(const DialogLine* source, DialogLine** out) {
    return InsertCopy(*this, mResLines, NextLineID(), source, out,
                      [](DialogLine& copy, const DialogLine& from) { copy.CopyFrom(from); });
}

int32_t DialogResource::AddResText(const DialogText* source, DialogText** out) {
    return InsertCopy(*this, mResTexts, NextTextID(), source, out,
                      [](DialogText& copy, const DialogText& from) { copy.CopyFrom(from); });
}

// The Delete methods take the element out of its table and leave the ordered lists as they are.
// RemoveResDialog, RemoveResItem and RemoveResText also strike the id from the list.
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

// Empties the tables and nothing else. The ordered lists and the id counters keep their values,
// and a listed id then looks up as null.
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

// ---- the language passes

namespace {

// Runs the step on each of the six tables, in the order every pass keeps.
template <class Step>
void EachTable(const DialogResource& resource, Step step) {
    step(resource.mResDialogs);
    step(resource.mResBranches);
    step(resource.mResItems);
    step(resource.mResExchanges);
    step(resource.mResLines);
    step(resource.mResTexts);
}

template <class T>
void CollectTableIDs(const DialogResource::Table<T>& table, DArray<int>& scratch, bool excludeDisplayTexts) {
    // Every element is met through its own table, so no element walks its children.
    for (const auto& [id, element] : table)
        if (element) element->CollectLangResIDs(scratch, excludeDisplayTexts, false);
}

} // namespace

// Adds the ids the target does not hold yet, in the order they are met. With 7 in the target and
// 7, 9, 9 found, the target becomes 7, 9.
void DialogResource::CollectLanguageResourceIDs(DArray<int>& target, bool excludeDisplayTexts) const {
    // Seeded from the target, so a caller can pass one target through several resources and still
    // get each new id once.
    std::unordered_set<int32_t> held(target.begin(), target.end());
    DArray<int> scratch;
    EachTable(*this, [&](const auto& table) {
        scratch.Clear();
        CollectTableIDs(table, scratch, excludeDisplayTexts);
        for (int32_t id : scratch)
            if (held.insert(id).second) target.Push(id);
    });
}

// Adds to the counts already there and counts repeats, so one map can gather the uses of many
// resources. Display texts are included.
void DialogResource::CountLanguageResourceReferences(DialogLangResCounts& counts) const {
    DArray<int> scratch;
    EachTable(*this, [&](const auto& table) {
        scratch.Clear();
        CollectTableIDs(table, scratch, false);
        for (int32_t id : scratch) ++counts[id];
    });
}

int32_t DialogResource::GetLanguageResourceReferenceCount(int32_t langID) const {
    int32_t uses = 0;
    EachTable(*this, [&](const auto& table) { uses += CountLangResUses(table, langID); });
    return uses;
}

// False means there is no language database. An id the database does not know is passed over and
// does not change the answer.
bool DialogResource::MarkLanguageResourcesShared() const {
    DArray<int> ids;
    CollectLanguageResourceIDs(ids, false);
    LanguageDatabase* database = LanguageDatabase::GetGameLangDBObject();
    if (!database) return false;
    for (int32_t id : ids)
        if (LanguageResource* line = database->FindResource(id)) line->SetShared(true);
    return true;
}

void DialogResource::RemapLanguageResourceID(int32_t oldID, int32_t newID) {
    EachTable(*this, [&](const auto& table) { RemapLangResID(table, oldID, newID); });
}

void DialogResource::BakeLanguageResources() {
    EachTable(*this, [&](const auto& table) { DetachLangRes(table); });
}

// The resource's described members are collected first, then the elements one by one, each with
// the object pointer and type description it reports for itself.
void DialogResource::CollectTyped(TypedObjectCollector& collector) {
    MetaPerformOperation(this, TypeDescriptionOf<DialogResource>(), nullptr, MetaOperation_CollectTyped, &collector);
    EachTable(*this, [&](const auto& table) {
        for (const auto& [id, element] : table)
            if (element)
                MetaPerformOperation(element->GetObjectPointer(), element->GetMetaClassDescription(), nullptr,
                                     MetaOperation_CollectTyped, &collector);
    });
}

// Appends one row for each line that gives text, in playing order of the lists: dialogs as listed,
// their branches in turn, then the solo items. An item that two lists name is reported twice.
void DialogResource::BuildLineReport(DCArray<String>& target, const DialogExportOptions* options) const {
    // Stands in when the caller passes no options. It has to outlive the reference below.
    const DialogExportOptions defaults;
    const DialogExportOptions& chosen = options ? *options : defaults;
    int32_t number = 10;
    String entry;
    auto report = [&](const DialogItem* item) {
        if (!item) return;
        for (int32_t e = 0; e < item->GetNumExchanges(); ++e) {
            const DialogExchange* exchange = item->GetExchange(e);
            if (!exchange) continue;
            for (int32_t l = 0, n = exchange->GetNumLines(); l < n; ++l) {
                DialogLine* line = exchange->GetLine(l);
                if (!line) continue;
                line->GetExportRow(entry, number, 6, chosen);
                // A line with an empty row takes no number, so the rows that are kept run 10, 20,
                // 30 without gaps.
                if (entry.empty()) continue;
                target.Push(entry);
                number += 10;
            }
        }
    };
    auto reportAll = [&](const DArray<int>& items) {
        for (int32_t id : items) report(GetResItem(id));
    };
    for (int32_t dialogID : mDialogs) {
        const DialogDialog* dialog = GetResDialog(dialogID);
        if (!dialog) continue;
        for (int32_t b = 0; b < dialog->mBranches.GetSize(); ++b) {
            const DialogBranch* branch = dialog->GetBranch(b);
            if (!branch) continue;
            // Within a branch the enter items come before the main items and the exit items come
            // last, whatever order their ids have.
            reportAll(branch->mEnterItems);
            reportAll(branch->mItems);
            reportAll(branch->mExitItems);
        }
    }
    reportAll(mSoloItems);
}

namespace {

// Every "dlg" the game's locations hold, each loaded in turn; one that does not load is skipped.
template <class Visit>
void EachDialogFile(Visit visit) {
    // The extension comes from the type's own description, with "dlg" as the answer if that has
    // none.
    const char* extension = TypeDescriptionOf<DialogResource>()->mExtension;
    ResourceNameSet names;
    ResourceLocations::GetNames(names, String("*.") + String(extension ? extension : "dlg"));
    for (const String& name : names) {
        Handle<DialogResource> handle{name};
        if (DialogResource* resource = handle.GetObject()) visit(name, *resource);
    }
}

} // namespace

// One list for all files: an id used by several of them appears once, because each collection
// starts from what the target already holds.
void CollectAllDialogLanguageResourceIDs(DArray<int>& target, bool excludeDisplayTexts) {
    EachDialogFile([&](const String&, DialogResource& resource) {
        resource.CollectLanguageResourceIDs(target, excludeDisplayTexts);
    });
}

void CountAllDialogLanguageResourceReferences(DialogLangResCounts& counts) {
    EachDialogFile([&](const String&, DialogResource& resource) { resource.CountLanguageResourceReferences(counts); });
}

void CollectDialogLanguageResourceIDsByFile(Map<String, DArray<int>>& byFile, bool excludeDisplayTexts) {
    EachDialogFile([&](const String& name, DialogResource& resource) {
        // The entry is made when a file has loaded, so a file that does not load adds none. The
        // list is cleared before it is filled, and an id that two files use appears under both.
        DArray<int>& ids = byFile[name];
        ids.Clear();
        resource.CollectLanguageResourceIDs(ids, excludeDisplayTexts);
    });
}

// ---- authoring

namespace {

// Compares against listed elements alone, so an element that sits in the table without being
// listed does not block a name. Listed ids without an element are passed over.
template <class T>
String GeneratedName(const DialogResource::Table<T>& table, const DArray<int>& list, const char* base) {
    DCArray<Ptr<T>> listed;
    for (int32_t id : list)
        if (T* element = Lookup(table, id)) listed.Push(Ptr<T>(element));
    return UniqueName(listed, String(base));
}

bool PostfixPreference(const char* key) {
    // True stands when there is no preference set to ask, so taken names get a number by default.
    bool postfix = true;
    if (PropertySet* prefs = EnginePreferences().GetObject())
        prefs->GetKeyValue(Symbol(key), postfix, PropertySet::eWithParents);
    return postfix;
}

// The element's name, or the name followed by 1, 2, ... while a listed element takes it.
template <class Find>
String UnusedName(const String& name, bool postfix, Find find) {
    // With "door" and "door1" taken the result is "door2", with no space before the number. When
    // postfix is false the loop does not run, and the name comes back even if it is taken.
    String candidate = name;
    for (int32_t n = 1; postfix && find(candidate); ++n) candidate = name + String(n);
    return candidate;
}

} // namespace

DialogDialog* DialogResource::NewDialog() {
    // With "dialog 1" and "dialog 2" listed the name is "dialog 3". Once "dialog 1" has been
    // removed, the next new dialog gets that name again.
    const String name = GeneratedName(mResDialogs, mDialogs, "dialog ");
    DialogDialog* dialog = nullptr;
    const int32_t id = CreateDialog(&dialog);
    if (!dialog) return nullptr;
    dialog->mName = name;
    // Listing comes last, after the dialog is known to exist, so a failed creation leaves the list
    // as it was.
    mDialogs.Push(id);
    return dialog;
}

DialogItem* DialogResource::NewSoloItem() {
    DialogItem* item = nullptr;
    // The name is worked out before the item exists and handed to its constructor. The new item
    // becomes a solo item only with the push below.
    const int32_t id = CreateNamedItem(GeneratedName(mResItems, mSoloItems, "item "), &item);
    if (!item) return nullptr;
    mSoloItems.Push(id);
    return item;
}

DialogText* DialogResource::NewText() {
    DialogText* text = nullptr;
    const int32_t id = CreateNamedText(GeneratedName(mResTexts, mTexts, "text "), &text);
    if (!text) return nullptr;
    mTexts.Push(id);
    return text;
}

int32_t DialogResource::AddDialog(DialogDialog** out, const DialogDialog* dialog) {
    if (out) *out = nullptr;
    if (!dialog) return 0;
    // Dialogs get a number whatever the preferences say. FindDialog returns the first listed
    // match, so a second dialog of the same name could not be reached by name.
    const String name = UnusedName(dialog->mName, true, [this](const String& n) { return FindDialog(n) != nullptr; });
    DialogDialog* copy = nullptr;
    const int32_t id = AddResDialog(dialog, &copy);
    if (!copy) return 0;
    mDialogs.Push(id);
    // Set after the copy, because CopyFrom works from the source and may have brought its name
    // along.
    copy->mName = name;
    if (out) *out = copy;
    return id;
}

// Copies an item in as a solo item, from this resource or another, and returns its new id, or 0
// with a null out.
int32_t DialogResource::AddSoloItem(DialogItem** out, const DialogItem* item) {
    if (out) *out = nullptr;
    if (!item) return 0;
    // With the preference off, several solo items may share a name. FindSoloItem can then choose
    // among them by their rules. The check ignores the rules, so a hidden item's name counts as
    // taken too.
    const String name = UnusedName(item->mName, PostfixPreference(kDialogPostfixSoloItemsKey),
                                   [this](const String& n) { return FindSoloItem(n, false) != nullptr; });
    DialogItem* copy = nullptr;
    const int32_t id = AddResItem(item, &copy);
    if (!copy) return 0;
    mSoloItems.Push(id);
    copy->mName = name;
    if (out) *out = copy;
    return id;
}

int32_t DialogResource::AddText(DialogText** out, const DialogText* text) {
    if (out) *out = nullptr;
    if (!text) return 0;
    // Texts follow a preference of their own, separate from the one for solo items.
    const String name = UnusedName(text->mName, PostfixPreference(kDialogPostfixTextItemsKey),
                                   [this](const String& n) { return FindText(n) != nullptr; });
    DialogText* copy = nullptr;
    const int32_t id = AddResText(text, &copy);
    if (!copy) return 0;
    mTexts.Push(id);
    copy->mName = name;
    if (out) *out = copy;
    return id;
}

// Builds the set of tool defaults and saves it at the location. The two postfix keys are the ones
// AddSoloItem and AddText ask for. Without a location nothing is saved and the answer is false.
bool DialogResource::WriteToolDefaults(ResourceConcreteLocation* location) {
    PropertySet defaults;
    DialogItem::EnumPlaybackMode mode;
    mode.mVal = DialogItem::EnumPlaybackMode::sequential_looping;
    defaults.SetKeyValue(Symbol(kDialogDefaultItemPlaybackModeKey), mode, true);
    defaults.SetKeyValue(Symbol(kDialogDefaultBranchPersistKey), true, true);
    defaults.SetKeyValue(Symbol(kDialogPostfixSoloItemsKey), true, true);
    defaults.SetKeyValue(Symbol(kDialogPostfixTextItemsKey), true, true);
    defaults.SetKeyValue(Symbol(kDialogCutPasteWarningKey), true, true);
    defaults.SetKeyValue(Symbol(kDialogSuppressLocalizationWarningKey), false, true);
    return location && SavePropertySetToLocation(location, String(kDialogToolSettingsName), defaults);
}

void RegisterDialogElementDefaults() { DialogRegisterDefaultPropertySets(); }

// Changes the caller's text in place and returns a copy of the result. Replacing "a" with "b" in
// "aXa" gives "bXa".
String StringReplaceFirst(String& text, const String& search, const String& replacement) {
    // An empty search string would be found at position 0, and the replacement would be put in
    // front of the text.
    if (search.empty()) return text;
    const size_t at = text.find(search);
    if (at != String::npos) text.replace(at, search.size(), replacement);
    return text;
}

// The Read methods fill the caller's two lists and do not touch the tables. The elements know this
// resource as theirs, but the caller has to store or delete them.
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

// Searches the tables one after another, in the order of the calls below, and stops looking once
// there is a match. The whole search is linear, so it is costly for repeated use.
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

void DialogResource::RefreshStyleGuides() {
    // Collection starts from an empty map at each dialog and solo item, so nothing is passed on
    // from one to the next.
    const DialogStyleGuideMap none;
    for (int32_t id : mDialogs)
        if (DialogDialog* dialog = GetResDialog(id)) dialog->CollectStyleGuides(none);
    for (int32_t id : mSoloItems)
        if (DialogItem* item = GetResItem(id)) item->CollectStyleGuides(none);
}

void DialogResource::ApplyStyleGuide(StyleGuide* guide, int32_t value) {
    // The collection runs before the apply, so the guides are gathered from the elements as they
    // stand now.
    RefreshStyleGuides();
    for (int32_t id : mDialogs)
        if (DialogDialog* dialog = GetResDialog(id)) dialog->ApplyStyleGuide(guide, value, false);
    for (int32_t id : mSoloItems)
        if (DialogItem* item = GetResItem(id)) item->ApplyStyleGuide(guide, value, false);
}

// ---- lists, lookups and ordering

namespace {

void RemoveAllOf(DArray<int>& list, int32_t id) {
    // The index stays put after a removal, because the next id slides into the same place.
    // Removing 4 from 4, 4, 5 takes two turns at index 0 and leaves 5.
    for (int32_t i = 0; i < list.GetSize();)
        if (list[i] == id)
            list.RemoveAt(i);
        else
            ++i;
}

// Null for an index outside the list, and also for a listed id whose element has gone.
template <class T>
T* Listed(const DialogResource::Table<T>& table, const DArray<int>& list, int32_t index) {
    if (index < 0 || index >= list.GetSize()) return nullptr;
    return Lookup(table, list[index]);
}

// Walks the table in key order and returns the first match. The uid is compared as unsigned, so -1
// asks for 4294967295.
template <class T>
T* ByUID(const DialogResource::Table<T>& table, int32_t uid) {
    for (const auto& [id, element] : table)
        if (element && element->mUID == uint32_t(uid)) return element.Get();
    return nullptr;
}

template <class T>
T* ByTaskID(const DialogResource::Table<T>& table, int32_t taskID) {
    for (const auto& [id, element] : table)
        if (element && element->mTaskID == uint32_t(taskID)) return element.Get();
    return nullptr;
}

// Goes by the order of the list, not by id. The accept test comes last, so a rule is tested only
// on elements whose name already matches.
template <class T, class Accept>
T* ListedByName(const DialogResource::Table<T>& table, const DArray<int>& list, const String& name, Accept accept) {
    for (int32_t id : list) {
        T* element = Lookup(table, id);
        if (element && element->mName.EqualsNoCase(name) && accept(*element)) return element;
    }
    return nullptr;
}

// Swaps the id with its neighbour. An id of 0 means the element was not found in its table. At the
// ends of the list the neighbour's index is -1 or the size, and Swap's answer is passed on.
bool MoveListed(DArray<int>& list, int32_t id, bool up) {
    if (id == 0) return false;
    for (int32_t i = 0; i < list.GetSize(); ++i)
        if (list[i] == id) return list.Swap(i, up ? i - 1 : i + 1);
    return false;
}

template <class T>
void ElementsInKeyOrder(const DialogResource::Table<T>& table, DArray<int>& keys) {
    keys.Clear();
    for (const auto& [id, element] : table) keys.Push(id);
}

} // namespace

// Steps first and returns the new value, so a counter at 5 gives 6. No table is asked whether the
// id is in use, unlike for the element ids.
int32_t DialogResource::NextChoreID() {
    miNextChoreID = miNextChoreID == INT32_MAX ? 1 : miNextChoreID + 1;
    return miNextChoreID;
}

DialogDialog* DialogResource::FindResDialogByUID(int32_t uid) const { return ByUID(mResDialogs, uid); }
DialogBranch* DialogResource::FindResBranchByUID(int32_t uid) const { return ByUID(mResBranches, uid); }
DialogItem* DialogResource::FindResItemByUID(int32_t uid) const { return ByUID(mResItems, uid); }
DialogExchange* DialogResource::FindResExchangeByUID(int32_t uid) const { return ByUID(mResExchanges, uid); }
DialogLine* DialogResource::FindResLineByUID(int32_t uid) const { return ByUID(mResLines, uid); }
DialogText* DialogResource::FindResTextByUID(int32_t uid) const { return ByUID(mResTexts, uid); }

DialogDialog* DialogResource::GetDialog(int32_t index) const { return Listed(mResDialogs, mDialogs, index); }
DialogItem* DialogResource::GetSoloItem(int32_t index) const { return Listed(mResItems, mSoloItems, index); }
DialogText* DialogResource::GetText(int32_t index) const { return Listed(mResTexts, mTexts, index); }

DialogDialog* DialogResource::FindDialog(const String& name) const {
    return ListedByName(mResDialogs, mDialogs, name, [](DialogDialog&) { return true; });
}

// With onlyIfVisible set, items of the same name act as alternatives: the first in the list whose
// rule passes is returned.
DialogItem* DialogResource::FindSoloItem(const String& name, bool onlyIfVisible) const {
    return ListedByName(mResItems, mSoloItems, name,
                        [onlyIfVisible](DialogItem& item) { return !onlyIfVisible || item.TestRule(); });
}

DialogText* DialogResource::FindText(const String& name) const {
    return ListedByName(mResTexts, mTexts, name, [](DialogText&) { return true; });
}

DialogItem* DialogResource::FindItemByTaskID(int32_t taskID) const { return ByTaskID(mResItems, taskID); }
DialogDialog* DialogResource::FindDialogByTaskID(int32_t taskID) const { return ByTaskID(mResDialogs, taskID); }

bool DialogResource::MoveDialog(const DialogDialog* dialog, bool up) {
    return MoveListed(mDialogs, GetDialogID(dialog), up);
}
bool DialogResource::MoveSoloItem(const DialogItem* item, bool up) {
    return MoveListed(mSoloItems, GetItemID(item), up);
}
bool DialogResource::MoveText(const DialogText* text, bool up) { return MoveListed(mTexts, GetTextID(text), up); }

// Looks the uid up among dialogs, items and texts and moves the first kind that has it. An item
// that is not a solo item is found but is not in mSoloItems, so the answer is false.
bool DialogResource::MoveElement(int32_t uid, bool up) {
    DialogDialog* dialog = FindResDialogByUID(uid);
    DialogItem* item = FindResItemByUID(uid);
    DialogText* text = FindResTextByUID(uid);
    if (dialog) return MoveDialog(dialog, up);
    if (item) return MoveSoloItem(item, up);
    if (text) return MoveText(text, up);
    return false;
}

bool DialogSystemSanityCheck() { return true; }

// ---- removal and the orphan purge

void DialogResource::RemoveResDialog(int32_t id) {
    // The id is struck from the list even when the table did not hold it, so this also clears a
    // listed id that has lost its element.
    DeleteDialog(id);
    RemoveAllOf(mDialogs, id);
}

void DialogResource::RemoveResItem(int32_t id) {
    DeleteItem(id);
    RemoveAllOf(mSoloItems, id);
}

void DialogResource::RemoveResText(int32_t id) {
    DeleteText(id);
    RemoveAllOf(mTexts, id);
}

// Removes one dialog, the first listed under the name. Others of the same name stay.
void DialogResource::RemoveDialogByName(const String& name) {
    if (DialogDialog* dialog = FindDialog(name)) RemoveResDialog(GetDialogID(dialog));
}
void DialogResource::RemoveDialogByUID(int32_t uid) {
    if (DialogDialog* dialog = FindResDialogByUID(uid)) RemoveResDialog(GetDialogID(dialog));
}
void DialogResource::RemoveSoloItemByName(const String& name) {
    if (DialogItem* item = FindSoloItem(name, false)) RemoveResItem(GetItemID(item));
}
void DialogResource::RemoveItemByUID(int32_t uid) {
    if (DialogItem* item = FindResItemByUID(uid)) RemoveResItem(GetItemID(item));
}
void DialogResource::RemoveTextByName(const String& name) {
    if (DialogText* text = FindText(name)) RemoveResText(GetTextID(text));
}

namespace {

// The keys of the child table that no parent names. The named ids are gathered once and sorted, and the
// children, already in key order, are matched against them in one walk: no per-id allocation and no
// quadratic walk however many orphans there are.
template <class Parent, class Child, class Names>
void CollectUnnamed(const DialogResource::Table<Parent>& parents, const DialogResource::Table<Child>& children,
                    DArray<int>& target, Names names) {
    target.Clear();
    std::vector<int32_t> named;
    // Most children are named once: their count spares the growth steps.
    named.reserve(children.size());
    // A null parent names nothing, so children that no other parent names come out as unnamed.
    for (const auto& [id, parent] : parents)
        if (parent) names(*parent, named);
    // Parents made in order name their children in order: a file as written needs no sort.
    if (!std::is_sorted(named.begin(), named.end())) std::sort(named.begin(), named.end());
    // Both sides ascend, so one pass is enough. With 1, 3, 3 named and children 1, 2, 3, 4, the
    // target gets 2 and 4, and repeated names are stepped over. This depends on the table being
    // walked in key order.
    auto next = named.begin();
    for (const auto& [id, child] : children) {
        while (next != named.end() && *next < id) ++next;
        if (next == named.end() || *next != id) target.Push(id);
    }
}

void NameAll(const DArray<int>& ids, std::vector<int32_t>& named) { named.insert(named.end(), ids.begin(), ids.end()); }

// The keys of a table that its list does not name, in key order.
template <class T>
void CollectUnlisted(const DialogResource::Table<T>& table, const DArray<int>& list, DArray<int>& target) {
    target.Clear();
    // The ids are sorted in a copy, because the list's own order is the order of the dialogs or
    // texts and has to stay.
    std::vector<int32_t> listed(list.begin(), list.end());
    if (!std::is_sorted(listed.begin(), listed.end())) std::sort(listed.begin(), listed.end());
    for (const auto& [id, element] : table)
        if (!std::binary_search(listed.begin(), listed.end(), id)) target.Push(id);
}

} // namespace

// An orphan is a branch that no dialog in the table names. A dialog that is itself unlisted still
// counts as a parent, so such dialogs have to be removed first if their branches are to go as
// well.
void DialogResource::CollectOrphanBranches(DArray<int>& target) const {
    CollectUnnamed(mResDialogs, mResBranches, target,
                   [](const DialogDialog& dialog, auto& named) { NameAll(dialog.mBranches, named); });
}

// Solo items come out here too unless a branch names them. PurgeOrphans takes them out again by
// the solo list.
void DialogResource::CollectOrphanItems(DArray<int>& target) const {
    CollectUnnamed(mResBranches, mResItems, target, [](const DialogBranch& branch, auto& named) {
        NameAll(branch.mItems, named);
        NameAll(branch.mEnterItems, named);
        NameAll(branch.mExitItems, named);
    });
}

void DialogResource::CollectOrphanExchanges(DArray<int>& target) const {
    CollectUnnamed(mResItems, mResExchanges, target,
                   [](const DialogItem& item, auto& named) { NameAll(item.mExchanges, named); });
}

// An exchange lists several kinds of element with one id field. The kind is checked because the
// other kinds' ids are not line ids.
void DialogResource::CollectOrphanLines(DArray<int>& target) const {
    CollectUnnamed(mResExchanges, mResLines, target, [](const DialogExchange& exchange, auto& named) {
        for (const DialogExchange::ExchangeElem& elem : exchange.mElems)
            if (elem.mType == DialogExchange::ExchangeElem::eLine) named.push_back(elem.mID);
    });
}

// Works from the top down, and the order matters: removing an unlisted dialog can leave its
// branches unnamed, and they are found by the next step. Started from the lines, one purge would
// leave the lower elements of a removed dialog behind.
void DialogResource::PurgeOrphans() {
    // One line for the whole purge: a file with thousands of orphans would otherwise spend its load printing.
    int32_t removed[6] = {};
    DArray<int> orphans;

    CollectUnlisted(mResDialogs, mDialogs, orphans);
    for (int32_t id : orphans) RemoveResDialog(id);
    removed[0] = orphans.GetSize();

    CollectOrphanBranches(orphans);
    for (int32_t id : orphans) RemoveResBranch(id);
    removed[1] = orphans.GetSize();

    CollectOrphanItems(orphans);
    {
        // Both lists ascend (the solo list as written needs no copy), so one merge walk spares the solo items.
        std::vector<int32_t> sorted;
        // With orphans 2, 5, 9 and solo items 5, 12, the walk removes 2 and 9 and spares 5. The
        // solo list is copied only if it needs sorting, because its own order must not change.
        const int32_t* solo = mSoloItems.begin();
        const int32_t* soloEnd = mSoloItems.end();
        if (!std::is_sorted(solo, soloEnd)) {
            sorted.assign(solo, soloEnd);
            std::sort(sorted.begin(), sorted.end());
            solo = sorted.data();
            soloEnd = solo + sorted.size();
        }
        for (int32_t id : orphans) {
            while (solo != soloEnd && *solo < id) ++solo;
            if (solo != soloEnd && *solo == id) continue;
            // This call also strikes the id from mSoloItems, which the two pointers may be
            // walking. The id was just found not to be in that list, so no entry moves.
            RemoveResItem(id);
            // Counted one by one, since the size of the orphan list would include the solo items
            // that were spared.
            ++removed[2];
        }
    }

    CollectOrphanExchanges(orphans);
    for (int32_t id : orphans) RemoveResExchange(id);
    removed[3] = orphans.GetSize();

    CollectOrphanLines(orphans);
    for (int32_t id : orphans) RemoveResLine(id);
    removed[4] = orphans.GetSize();

    // Texts have no parent element, so the list alone decides which of them stay.
    CollectUnlisted(mResTexts, mTexts, orphans);
    for (int32_t id : orphans) RemoveResText(id);
    removed[5] = orphans.GetSize();

    // Nothing is printed when nothing was removed, the case for a file that holds no orphans.
    if (removed[0] + removed[1] + removed[2] + removed[3] + removed[4] + removed[5] == 0) return;
    ConsoleMessage(0, kDialogSystemChannel,
                   "%s: removed orphans: %d dialogs, %d branches, %d items, %d exchanges, %d lines, %d texts",
                   mName.c_str(), removed[0], removed[1], removed[2], removed[3], removed[4], removed[5]);
}

// ---- the "dlg" file

namespace {

template <class T>
int32_t WriteTable(const DialogResource::Table<T>& table, MetaStream& stream) {
    std::vector<T*> elements;
    elements.reserve(table.size());
    // Writes all keys and then all elements, the layout ReadTable expects. The count is not
    // written here: the caller has put the counts of all six tables in front.
    for (const auto& [id, element] : table) {
        int32_t key = id;
        if (!stream.Value32(&key)) return eMetaOp_Fail;
        elements.push_back(element.Get());
    }
    for (T* element : elements) {
        if constexpr (std::is_same_v<T, DialogLine>) {
            // Lines are saved without rule conditions or actions: the format holds none.
            if (element && (element->GetFlags().Bits() & DialogBase::eFlagHasRule)) {
                // The live line's rule is emptied, not a copy, so the conditions and actions are
                // gone from memory after a save as well.
                Rule& rule = element->GetOrCreateRule();
                rule.mConditions.Reset();
                rule.mActions.Reset();
            }
        }
        if (element) {
            MetaPerformOperation(element->GetObjectPointer(), element->GetMetaClassDescription(), nullptr,
                                 MetaOperation_StreamMembers, &stream);
        } else {
            // A hole in a table still takes its place, as a default element.
            T blank;
            // Leaving the hole out would shift the elements after it to the wrong keys on reading,
            // since the two are matched by position.
            MetaPerformOperation(&blank, TypeDescriptionOf<T>(), nullptr, MetaOperation_StreamMembers, &stream);
        }
    }
    return eMetaOp_Succeed;
}

// The elements of one table as read, before any of them joins the resource.
template <class T>
struct ReadTableScratch {
    DArray<int> keys;
    DCArray<T*> elements;
    // Whether the table needs the rule-naming walk after the load: an element read or already held may
    // carry a rule.
    bool mayHoldRules = false;
    // Deletes what Commit has not taken over. A load that fails at any table thereby frees the
    // elements of the tables read before it.
    ~ReadTableScratch() {
        for (T* element : elements) delete element;
    }
    int32_t Read(DialogResource& resource, int32_t n, MetaStream& stream) {
        return ReadTable(resource, keys, elements, n, stream, &mayHoldRules);
    }
    // Strictly ascending keys cannot repeat. Keys such as 1, 3, 2 go on to the sort and pass,
    // while 1, 3, 1 are refused.
    bool KeysUnique() const {
        // The writer puts keys in ascending order; only other files need the sort.
        if (std::adjacent_find(keys.begin(), keys.end(), std::greater_equal<int32_t>()) == keys.end()) return true;
        std::vector<int32_t> sorted(keys.begin(), keys.end());
        std::sort(sorted.begin(), sorted.end());
        return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    }
    // Moves the elements into the table; an element displaced from its key is deleted (its children are
    // the new element's as well, so they stay).
    void Commit(DialogResource::Table<T>& table) {
        // The table held elements before this load, and those may carry rules that the read did
        // not see.
        if (!table.empty()) mayHoldRules = true;
        for (int32_t i = 0; i < keys.GetSize(); ++i) {
            // Keys come in ascending order, so the hint at the end makes each insertion constant time.
            Ptr<T>& slot = table.try_emplace(table.end(), keys[i])->second;
            // A new slot holds null and the delete does nothing. For a key that was already in the
            // table this frees the old element, without RemoveChildren. Old elements under keys
            // the file does not use stay in the table.
            delete slot.Get();
            slot = elements[i];
        }
        // The table owns the elements now. Without the clear the destructor would delete them a
        // second time.
        elements.Clear();
    }
};

template <class T>
void FinishTable(const DialogResource::Table<T>& table, MetaStream& stream) {
    for (const auto& [id, element] : table)
        if (element)
            MetaPerformOperation(element->GetObjectPointer(), element->GetMetaClassDescription(), nullptr,
                                 MetaOperation_StreamFinish, &stream);
}

// Look-ups in one table that remember where the last one ended: elements made one after another have
// neighbouring keys, so the next key asked for is most often the next in the table, one step on.
template <class T>
class TableCursor {
public:
    // Starts at the end of the table, which stands for no position, so the first call makes a full
    // search.
    explicit TableCursor(const DialogResource::Table<T>& table) : mTable(table), mLast(table.end()) {}
    T* Find(int32_t id) {
        // The end has no next entry, so stepping on from it is not allowed.
        if (mLast != mTable.end()) {
            const auto next = std::next(mLast);
            if (next != mTable.end() && next->first == id) {
                mLast = next;
                return next->second.Get();
            }
        }
        // Any id other than the next one takes a full search. When that fails the cursor stays
        // put: after 10 in a table of 10, 11 and 14, asking for 12 gives null, and 11 is still one
        // step away.
        const auto found = mTable.find(id);
        if (found == mTable.end()) return nullptr;
        mLast = found;
        return found->second.Get();
    }

private:
    // Held by reference together with an iterator into it, so the table must outlive the cursor
    // and must not change while the cursor is in use.
    const DialogResource::Table<T>& mTable;
    typename DialogResource::Table<T>::const_iterator mLast;
};

// The walk of RefreshParentLinks from every dialog and solo item, in the same order, with the look-ups of the
// elements this resource owns through cursors; an element of another resource takes its own walk.
void RefreshParentLinksAfterRead(DialogResource& resource) {
    TableCursor<DialogBranch> branches(resource.mResBranches);
    TableCursor<DialogItem> items(resource.mResItems);
    TableCursor<DialogExchange> exchanges(resource.mResExchanges);
    TableCursor<DialogLine> lines(resource.mResLines);
    // Links an item's exchanges to the item and their lines to the exchange. The item's own parent
    // is set by the caller, which for a solo item sets none.
    const auto refreshItem = [&](DialogItem& item) {
        // The ids in an element of another resource belong to that resource's tables, so looking
        // them up through these cursors could find unrelated elements.
        if (item.GetResource() != &resource) return item.RefreshParentLinks();
        for (int32_t exchangeID : item.mExchanges) {
            DialogExchange* exchange = exchanges.Find(exchangeID);
            if (!exchange) continue;
            exchange->SetParentUID(item.mUID);
            if (exchange->GetResource() != &resource) {
                exchange->RefreshParentLinks();
                continue;
            }
            for (const DialogExchange::ExchangeElem& elem : exchange->mElems)
                if (elem.mType == DialogExchange::ExchangeElem::eLine)
                    if (DialogLine* line = lines.Find(elem.mID)) line->SetParentUID(exchange->mUID);
        }
    };
    for (int32_t dialogID : resource.mDialogs) {
        DialogDialog* dialog = resource.GetResDialog(dialogID);
        if (!dialog) continue;
        if (dialog->GetResource() != &resource) {
            dialog->RefreshParentLinks();
            continue;
        }
        for (int32_t branchID : dialog->mBranches) {
            DialogBranch* branch = branches.Find(branchID);
            if (!branch) continue;
            branch->SetParentUID(dialog->mUID);
            if (branch->GetResource() != &resource) {
                branch->RefreshParentLinks();
                continue;
            }
            // An item that several lists or branches name keeps the parent set last, so the order
            // of this walk decides which branch that is.
            for (DialogBranch::ListKind kind : {DialogBranch::eMainItems, DialogBranch::eEnterItems, DialogBranch::eExitItems})
                for (int32_t itemID : branch->GetList(kind))
                    if (DialogItem* item = items.Find(itemID)) {
                        item->SetParentUID(branch->mUID);
                        refreshItem(*item);
                    }
        }
    }
    for (int32_t itemID : resource.mSoloItems)
        if (DialogItem* item = items.Find(itemID)) refreshItem(*item);
}

// Asks each element that is flagged as having a rule to name it. The caller runs this after the
// purge, so elements about to be removed are not visited.
template <class T>
void NameRules(const DialogResource::Table<T>& table) {
    for (const auto& [id, element] : table)
        if (element && (element->GetFlags().Bits() & DialogBase::eFlagHasRule)) element->NameRule();
}

} // namespace

int32_t DialogResource::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                    void* userData) {
    auto* resource = static_cast<DialogResource*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);

    // Writes the described members, then six counts, then six tables. The read below takes them in
    // the same order, so a change to one side needs the same change to the other.
    if (stream.mMode == eMetaStream_Write) {
        const int32_t answer = MetaDefaultStreamMembers(object, type, member, userData);
        if (answer != eMetaOp_Succeed) return answer;
        int32_t counts[6] = {int32_t(resource->mResDialogs.size()),   int32_t(resource->mResBranches.size()),
                             int32_t(resource->mResItems.size()),     int32_t(resource->mResExchanges.size()),
                             int32_t(resource->mResLines.size()),     int32_t(resource->mResTexts.size())};
        for (int32_t& count : counts)
            if (!stream.Value32(&count)) return eMetaOp_Fail;
        // A braced list is evaluated from left to right, so the tables reach the stream in this
        // order. All six are written before the first answer is looked at, and the first failure
        // is the one returned.
        for (int32_t answerOf :
             {WriteTable(resource->mResDialogs, stream), WriteTable(resource->mResBranches, stream),
              WriteTable(resource->mResItems, stream), WriteTable(resource->mResExchanges, stream),
              WriteTable(resource->mResLines, stream), WriteTable(resource->mResTexts, stream)})
            if (answerOf != eMetaOp_Succeed) return answerOf;
        return eMetaOp_Succeed;
    }

    // A failed load leaves the resource as it was: the described members are kept aside first.
    const int32_t counters[7] = {resource->miNextDialogID,   resource->miNextBranchID, resource->miNextItemID,
                                 resource->miNextExchangeID, resource->miNextLineID,   resource->miNextTextID,
                                 resource->miNextChoreID};
    const DArray<int> dialogs(resource->mDialogs), soloItems(resource->mSoloItems), texts(resource->mTexts);
    const int32_t projectID = resource->mProjectID;
    const String resourcePath = resource->mResourcePath;
    const uint32_t taskID = resource->mTaskID;
    // Puts back every member that the default read may have changed. The tables are not among
    // them, because nothing touches them before the commits.
    auto fail = [&](int32_t answer) {
        resource->miNextDialogID = counters[0];
        resource->miNextBranchID = counters[1];
        resource->miNextItemID = counters[2];
        resource->miNextExchangeID = counters[3];
        resource->miNextLineID = counters[4];
        resource->miNextTextID = counters[5];
        resource->miNextChoreID = counters[6];
        resource->mDialogs = dialogs;
        resource->mSoloItems = soloItems;
        resource->mTexts = texts;
        resource->mProjectID = projectID;
        resource->mResourcePath = resourcePath;
        resource->mTaskID = taskID;
        // A repeated key in the last table arrives here with an answer that still says success, so
        // it is turned into a failure.
        return answer == eMetaOp_Succeed ? eMetaOp_Fail : answer;
    };

    const int32_t walked = MetaDefaultStreamMembers(object, type, member, userData);
    if (walked != eMetaOp_Succeed) return fail(walked);
    int32_t counts[6] = {};
    for (int32_t& count : counts)
        if (!stream.Value32(&count) || count < 0) return fail(eMetaOp_Fail);

    // Each table is read into a holder of its own, so each early return below frees what has been
    // read and leaves the resource's tables as they were.
    ReadTableScratch<DialogDialog> dialogTable;
    ReadTableScratch<DialogBranch> branchTable;
    ReadTableScratch<DialogItem> itemTable;
    ReadTableScratch<DialogExchange> exchangeTable;
    ReadTableScratch<DialogLine> lineTable;
    ReadTableScratch<DialogText> textTable;
    // A table that names one key twice would lose an element to the other: the read is refused.
    const auto unique = [&](const auto& table, const char* name) {
        if (table.KeysUnique()) return true;
        stream.ReadError("The %s table of a dialog resource holds a key twice", name);
        return false;
    };
    // Each table is read only if the one before it was read and has no repeated key. Once the
    // answer is a failure the remaining steps all take their else branch, so no more is read from
    // the stream.
    int32_t answer = dialogTable.Read(*resource, counts[0], stream);
    if (answer == eMetaOp_Succeed && unique(dialogTable, "dialog"))
        answer = branchTable.Read(*resource, counts[1], stream);
    else
        answer = eMetaOp_Fail;
    if (answer == eMetaOp_Succeed && unique(branchTable, "branch"))
        answer = itemTable.Read(*resource, counts[2], stream);
    else
        answer = eMetaOp_Fail;
    if (answer == eMetaOp_Succeed && unique(itemTable, "item"))
        answer = exchangeTable.Read(*resource, counts[3], stream);
    else
        answer = eMetaOp_Fail;
    if (answer == eMetaOp_Succeed && unique(exchangeTable, "exchange"))
        answer = lineTable.Read(*resource, counts[4], stream);
    else
        answer = eMetaOp_Fail;
    if (answer == eMetaOp_Succeed && unique(lineTable, "line"))
        answer = textTable.Read(*resource, counts[5], stream);
    else
        answer = eMetaOp_Fail;
    if (answer != eMetaOp_Succeed || !unique(textTable, "text")) return fail(answer);

    // Nothing from here on can make the load fail, so the six tables change together or not at
    // all. The elements now belong to the resource.
    dialogTable.Commit(resource->mResDialogs);
    branchTable.Commit(resource->mResBranches);
    itemTable.Commit(resource->mResItems);
    exchangeTable.Commit(resource->mResExchanges);
    lineTable.Commit(resource->mResLines);
    textTable.Commit(resource->mResTexts);

    // Comes first after the commits: the later walks then skip what is about to go. In a resource
    // that was loaded before, it also removes old elements that the new lists and parents no
    // longer name.
    resource->PurgeOrphans();
    RefreshParentLinksAfterRead(*resource);
    // A table none of whose elements carries a rule is not walked again: the walk would fetch every element anew.
    if (dialogTable.mayHoldRules) NameRules(resource->mResDialogs);
    if (branchTable.mayHoldRules) NameRules(resource->mResBranches);
    if (itemTable.mayHoldRules) NameRules(resource->mResItems);
    if (exchangeTable.mayHoldRules) NameRules(resource->mResExchanges);
    if (lineTable.mayHoldRules) NameRules(resource->mResLines);
    if (textTable.mayHoldRules) NameRules(resource->mResTexts);
    return eMetaOp_Succeed;
}

int32_t DialogResource::MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                   void* userData) {
    auto* resource = static_cast<DialogResource*>(object);
    MetaStream& stream = *static_cast<MetaStream*>(userData);
    MetaDefaultStreamFinish(object, type, member, userData);
    // The tables are marked as not serialized, so their elements get their finish step here, after
    // the resource's own members. On writing the elements are left out.
    if (stream.mMode != eMetaStream_Write) {
        FinishTable(resource->mResDialogs, stream);
        FinishTable(resource->mResBranches, stream);
        FinishTable(resource->mResItems, stream);
        FinishTable(resource->mResExchanges, stream);
        FinishTable(resource->mResLines, stream);
        FinishTable(resource->mResTexts, stream);
    }
    return eMetaOp_Succeed;
}

// The user data is the name as a String. The name is what the purge message and StartDialog's
// messages print for this resource.
int32_t DialogResource::MetaOperation_AssignName(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                 void* userData) {
    if (!object || !userData) return eMetaOp_Fail;
    static_cast<DialogResource*>(object)->mName = *static_cast<const String*>(userData);
    return eMetaOp_Succeed;
}

void MetaTypeSetUp<DialogResource>::Describe(MetaTypeBuilder<DialogResource>& b) {
    // The extension EachDialogFile builds its search pattern from.
    b.Extension("dlg");
    // The thirteen members from here to mTaskID are the ones stored ahead of the tables. One added
    // to them must also be kept aside and put back in MetaOperation_StreamMembers, or a failed
    // load would leave it changed.
    b.Member("miNextDialogID", &DialogResource::miNextDialogID);
    b.Member("miNextBranchID", &DialogResource::miNextBranchID);
    b.Member("miNextItemID", &DialogResource::miNextItemID);
    b.Member("miNextExchangeID", &DialogResource::miNextExchangeID);
    b.Member("miNextLineID", &DialogResource::miNextLineID);
    b.Member("miNextTextID", &DialogResource::miNextTextID);
    b.Member("miNextChoreID", &DialogResource::miNextChoreID);
    b.Member("mDialogs", &DialogResource::mDialogs);
    b.Member("mSoloItems", &DialogResource::mSoloItems);
    b.Member("mTexts", &DialogResource::mTexts);
    b.Member("mProjectID", &DialogResource::mProjectID);
    b.Member("mResourcePath", &DialogResource::mResourcePath);
    b.Member("mTaskID", &DialogResource::mTaskID);
    // The element maps are written by the resource's own serializer, behind the members above.
    b.Member("mResDialogs", &DialogResource::mResDialogs, MetaFlag_NotSerialized);
    // The flag keeps the default member stream away from the tables. Without it they would be
    // stored once as members and once more by WriteTable.
    b.Member("mResBranches", &DialogResource::mResBranches, MetaFlag_NotSerialized);
    b.Member("mResItems", &DialogResource::mResItems, MetaFlag_NotSerialized);
    b.Member("mResExchanges", &DialogResource::mResExchanges, MetaFlag_NotSerialized);
    b.Member("mResLines", &DialogResource::mResLines, MetaFlag_NotSerialized);
    b.Member("mResTexts", &DialogResource::mResTexts, MetaFlag_NotSerialized);
    b.Operation(16, &MetaOpSucceed);
    // The custom stream and finish operations call the default ones themselves, so the described
    // members are still handled when these take their place.
    b.Operation(MetaOperation_StreamMembers, &DialogResource::MetaOperation_StreamMembers);
    b.Operation(MetaOperation_StreamFinish, &DialogResource::MetaOperation_StreamFinish);
    b.Operation(MetaOperation_AssignName, &DialogResource::MetaOperation_AssignName);
}
