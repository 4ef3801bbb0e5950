/*
 * Edits and queries a dialog item whose exchanges live in the resource's table, while the item
 * holds just their ids in play order. Lookups go from list index to id to table entry, so an item
 * without a resource finds no exchange. Tree-wide jobs, such as gathering language ids, checking
 * UIDs or refreshing parent links, do the item's own part and then hand on to the exchanges found.
 * Adding and removing keep the table and the id list in step, and an added exchange takes this
 * item's UID as its parent. The last part describes the type for reflection.
 */
#include "GameEngine/dialog/DialogItem.h"

#include <utility>

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/dialog/DialogExchange.h"
#include "GameEngine/dialog/DialogItemInstance.h"
#include "GameEngine/dialog/DialogLine.h"
#include "GameEngine/dialog/DialogResource.h"
#include "GameEngine/dialog/DialogSettings.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaTrivialOperations.h"
#include "GameEngine/meta/TypedObjectCollector.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/resource/EnginePreferences.h"

// The named values chain from the last given to the first: the files list them from 6 down to 0.
void MetaTypeSetUp<DialogItem::EnumPlaybackMode>::Describe(MetaTypeBuilder<DialogItem::EnumPlaybackMode>& b) {
    // These pairs repeat the header's enum values by hand, so a mode added or renumbered there
    // needs the same change here.
    DescribeEnum(b, {{"sequential_looping", 0},
                     {"sequential_repeat_final", 1},
                     {"sequential_die_off", 2},
                     {"shuffle_repeat_all", 3},
                     {"shuffle_repeat_final", 4},
                     {"shuffle_die_off", 5},
                     {"first_then_shuffle_repeat_remaining", 6}});
}

namespace {

// "item " followed by a digit 1-9, in any letter case: a name the editor gave, not a text to show.
bool IsAutomaticItemName(const String& name) {
    // The match may start anywhere, but only its first occurrence is tested. "My Item 3" is found
    // at 3 and has '3' at 8, so it is automatic; "item 0" and a bare "item " (5 >= 5) are not.
    String lower = name;
    lower.ToLower();
    const size_t at = lower.find("item ");
    if (at == String::npos || at + 5 >= lower.size()) return false;
    const char digit = lower[at + 5];
    return digit >= '1' && digit <= '9';
}

// Shifts the later ids down so that play order survives: [7, 8, 9] with index 1 becomes [7, 9, 9],
// then the pop leaves [7, 9]. The caller checks the index first, because one past the end would
// skip the loop and still pop the last id.
void RemoveExchangeIndex(DArray<int>& list, int32_t index) {
    for (int32_t i = index; i + 1 < list.GetSize(); ++i) list[i] = list[i + 1];
    list.Pop();
}

} // namespace

DialogItem::DialogItem(DialogResource* resource) : DialogItem(resource, String()) {}

DialogItem::DialogItem(DialogResource* resource, const String& name) : DialogBase(resource), mName(name) {
    mDialogElemType = eItem;
    // Without loaded preferences, or without the key in them or their parents, the member's
    // initial sequential_looping stays.
    if (PropertySet* prefs = EnginePreferences().GetObject()) {
        EnumPlaybackMode mode;
        if (prefs->GetKeyValue(Symbol(kDialogDefaultItemPlaybackModeKey), mode, PropertySet::eWithParents))
            mPlaybackMode = mode;
    }
}

MetaClassDescription* DialogItem::GetMetaClassDescription() const { return TypeDescriptionOf<DialogItem>(); }

Handle<PropertySet> DialogItem::GetDefaultPropertySet() { return DialogDefaultPropertySet(kDialogDefaultItemProps); }

DialogExchange* DialogItem::GetExchange(int32_t index) const {
    if (index < 0 || index >= mExchanges.GetSize() || !GetResource()) return nullptr;
    return GetResource()->GetResExchange(mExchanges[index]);
}

// Empties the list from its end, so no ids need shifting, and takes each exchange out of the
// resource as well. The loop stops when RemoveLastExchange finds the list empty.
void DialogItem::RemoveChildren() {
    while (RemoveLastExchange()) {
    }
}

void DialogItem::CollectLangResIDs(DArray<int>& ids, bool skipOwn, bool recurse) {
    // skipOwn drops this item's own text id but not the walk below; it is handed on so that the
    // exchanges apply it too.
    if (!skipOwn && mDispTextProxy.HasLanguageResource()) ids.Push(mDispTextProxy.mLangID);
    if (!recurse) return;
    for (int32_t i = 0; i < mExchanges.GetSize(); ++i)
        if (DialogExchange* exchange = GetExchange(i)) exchange->CollectLangResIDs(ids, skipOwn, recurse);
}

String DialogItem::GetDisplayText(bool refresh) {
    DialogExchange* first = GetExchange(0);
    if (!mName.empty() && !IsAutomaticItemName(mName)) return mName;
    // The refresh is asked for on each text tried. When the exchange has neither a text nor a
    // line, the item's own empty text is the answer.
    const String& own = mDispTextProxy.GetText(refresh);
    if (!own.empty() || !first) return own;
    const String& shown = first->mDispTextProxy.GetText(refresh);
    if (!shown.empty()) return shown;
    if (DialogLine* line = first->GetLine(0)) return line->mLangResProxy.GetText(refresh);
    return mDispTextProxy.GetText(false);
}

void DialogItem::CollectStyleGuides(const DialogStyleGuideMap& inherited) {
    // The exchanges get a map of their own, so what this item adds does not leak back into the
    // caller's map or to sibling items.
    DialogStyleGuideMap local;
    if (GetStyleGuides())
        MergeStyleGuides(inherited, local);
    else
        local = inherited;
    for (int32_t i = 0; i < mExchanges.GetSize(); ++i)
        if (DialogExchange* exchange = GetExchange(i)) exchange->CollectStyleGuides(local);
}

bool DialogItem::TestRule() {
    // The item's own run-time state, as an instance of it reads it: an item that died off is not visible.
    DialogItemInstance probe(this, String(), -1, 0);
    if (!probe.IsVisible() || !IsDependentBranchVisible()) return false;
    // The flag and the rule object must both be present before conditions count; otherwise
    // visibility alone decides.
    if ((mFlags.Bits() & eFlagHasRule) && GetRule()) return GetRule()->TestConditions();
    return true;
}

bool DialogItem::CheckUIDs() {
    bool ok = mUID != 0;
    // The exchange's check stands before "&& ok" so that it still runs after an earlier failure;
    // swapping the two would stop checking at the first bad UID.
    for (int32_t i = 0; i < mExchanges.GetSize(); ++i)
        if (DialogExchange* exchange = GetExchange(i)) ok = exchange->CheckUIDs() && ok;
    return ok;
}

// True says that the child belongs to this item, not that it moved: at either end of the list the
// order stays as it was.
bool DialogItem::MoveChild(int32_t childID, bool earlier) {
    if (!HasExchange(childID) || !GetResource()) return false;
    MoveExchange(GetResource()->GetResExchange(childID), earlier);
    return true;
}

int32_t DialogItem::GetID() { return GetResource() ? GetResource()->FindItemID(this) : 0; }

void DialogItem::RefreshParentLinks() {
    for (int32_t i = 0; i < mExchanges.GetSize(); ++i)
        if (DialogExchange* exchange = GetExchange(i)) {
            // The exchange's link is set before it refreshes its own children, so the links are
            // renewed from the top down.
            exchange->SetParentUID(mUID);
            exchange->RefreshParentLinks();
        }
}

// Compares object identity through the table, so a copy with equal content is not found and gives
// -1.
int32_t DialogItem::IndexOfExchange(const DialogExchange* exchange) const {
    if (!exchange) return -1;
    for (int32_t i = 0; i < mExchanges.GetSize(); ++i)
        if (GetExchange(i) == exchange) return i;
    return -1;
}

bool DialogItem::HasExchange(int32_t id) const {
    for (int32_t held : mExchanges)
        if (held == id) return true;
    return false;
}

DialogExchange* DialogItem::AddNewExchange() {
    DialogResource* resource = GetResource();
    if (!resource) return nullptr;
    DialogExchange* exchange = nullptr;
    const int32_t id = resource->CreateExchange(&exchange);
    // An exchange counts as added only once its id is in the list; the parent link follows after
    // that.
    if (!exchange || !mExchanges.Push(id)) return nullptr;
    exchange->SetParentUID(mUID);
    return exchange;
}

// The argument stays where it is: its content goes into a newly made exchange with its own id,
// appended at the end of this item's list.
DialogExchange* DialogItem::AddExchange(const DialogExchange* exchange) {
    if (!exchange) return nullptr;
    DialogExchange* added = AddNewExchange();
    if (added) added->CopyFrom(*exchange);
    return added;
}

void DialogItem::RemoveExchangeAt(int32_t index) {
    if (index < 0 || index >= mExchanges.GetSize()) return;
    // The id is read before the shift overwrites its slot. It leaves the list before the table
    // drops the exchange, so the list does not name an entry that is already gone.
    const int32_t id = mExchanges[index];
    RemoveExchangeIndex(mExchanges, index);
    if (DialogResource* resource = GetResource()) resource->RemoveResExchange(id);
}

bool DialogItem::RemoveLastExchange() {
    if (mExchanges.GetSize() == 0) return false;
    RemoveExchangeAt(mExchanges.GetSize() - 1);
    return true;
}

bool DialogItem::RemoveExchange(const DialogExchange* exchange) {
    const int32_t index = IndexOfExchange(exchange);
    if (index < 0) return false;
    RemoveExchangeAt(index);
    return true;
}

// Swaps two neighbouring ids and leaves the table alone: in [4, 5, 6], moving 5 earlier gives [5,
// 4, 6]. Moving the first one earlier or the last one later returns false.
bool DialogItem::MoveExchange(const DialogExchange* exchange, bool earlier) {
    const int32_t i = IndexOfExchange(exchange);
    if (i < 0) return false;
    const int32_t j = earlier ? i - 1 : i + 1;
    if (j < 0 || j >= mExchanges.GetSize()) return false;
    std::swap(mExchanges[i], mExchanges[j]);
    return true;
}

void DialogItem::CopyFrom(const DialogItem& other) {
    // Copying onto itself must stop here, since the next step would remove the very exchanges to
    // be copied.
    if (&other == this) return;
    RemoveChildren();
    DialogBase::CopyFrom(other);
    mName = other.mName;
    mPlaybackMode = other.mPlaybackMode;
    mExitTrigger = other.mExitTrigger;
    mEnterScript = other.mEnterScript;
    mExitScript = other.mExitScript;
    mBranchLink = other.mBranchLink;
    mbSpoken = other.mbSpoken;
    mbAllowAutoActing = other.mbAllowAutoActing;
    mbCutscene = other.mbCutscene;
    mbResetCurExchangeOnBranchReEntry = other.mbResetCurExchangeOnBranchReEntry;
    mhTexture = other.mhTexture;
    mbFallbackModeOn = other.mbFallbackModeOn;
    mFallbackInput = other.mFallbackInput;
    mDispTextProxy = other.mDispTextProxy;
    DialogResource* from = other.GetResource();
    DialogResource* to = GetResource();
    // Ids mean something only within their own resource, so when either side has none the plain
    // fields are copied and the exchange list stays empty.
    if (!from || !to) return;
    for (int32_t id : other.mExchanges) {
        DialogExchange* copy = nullptr;
        const int32_t newID = to->AddResExchange(from->GetResExchange(id), &copy);
        // A failed copy is left out, so the list holds ids of real exchanges only and the later
        // ones close up.
        if (!copy) continue;
        mExchanges.Push(newID);
        copy->SetParentUID(mUID);
    }
}

namespace {

int32_t DialogItemCollectTyped(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    // The reflected member is an array of plain ids, so the default walk cannot reach the exchange
    // objects. They are visited below through the resource, and only when the collector asks for
    // children.
    CollectTypedDefault(object, type, member, userData);
    auto* item = static_cast<DialogItem*>(object);
    auto* collector = static_cast<TypedObjectCollector*>(userData);
    if (collector->mFlags & TypedObjectCollector::eDescendIntoChildren)
        for (int32_t i = 0; i < item->GetNumExchanges(); ++i)
            if (DialogExchange* exchange = item->GetExchange(i))
                MetaPerformOperation(exchange, TypeDescriptionOf<DialogExchange>(), nullptr,
                                     MetaOperation_CollectTyped, userData);
    return eMetaOp_Succeed;
}

} // namespace

void MetaTypeSetUp<DialogItem>::Describe(MetaTypeBuilder<DialogItem>& b) {
    b.Lifetime(&MetaLifetimeVirtual<DialogItem>::kTable);
    b.Base<DialogBase>();
    b.Member("mExchanges", &DialogItem::mExchanges);
    b.Member("mName", &DialogItem::mName);
    b.Member("mDispTextProxy", &DialogItem::mDispTextProxy);
    b.Member("mPlaybackMode", &DialogItem::mPlaybackMode);
    b.Member("mEnterScript", &DialogItem::mEnterScript);
    b.Member("mExitScript", &DialogItem::mExitScript);
    b.Member("mExitTrigger", &DialogItem::mExitTrigger);
    b.Member("mBranchLink", &DialogItem::mBranchLink);
    b.Member("mbSpoken", &DialogItem::mbSpoken);
    b.Member("mbFallbackModeOn", &DialogItem::mbFallbackModeOn);
    b.Member("mFallbackInput", &DialogItem::mFallbackInput);
    b.Member("mbResetCurExchangeOnBranchReEntry", &DialogItem::mbResetCurExchangeOnBranchReEntry);
    b.Member("mbAllowAutoActing", &DialogItem::mbAllowAutoActing);
    b.Member("mbCutscene", &DialogItem::mbCutscene);
    b.Member("mhTexture", &DialogItem::mhTexture);
    b.Member("mUserData", &DialogItem::mUserData);
    b.Operation(MetaOperation_Reserved4, &MetaOpSucceed);
    b.Operation(MetaOperation_CollectTyped, &DialogItemCollectTyped);
}
