/*
 * Runs one dialog item: picks which of its exchanges plays, starts that exchange's chore or timed
 * text, and works out the exit link when it ends. Begin starts the exchange, an end only raises a
 * flag, and the next Update turns that flag into scripts, rule actions, the advance to the
 * following exchange and the exited state. The current index, the shuffle marks and the visibility
 * live in a property set inside the manager's runtime state, read through a cache of value
 * pointers guarded by layout stamps. Scripts and UI callbacks may delete the instance, so the
 * steps after them check for that or use values saved beforehand.
 */
#include "GameEngine/dialog/DialogItemInstance.h"

#include <string>
#include <vector>

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/dialog/DialogExchange.h"
#include "GameEngine/dialog/DialogInstance.h"
#include "GameEngine/dialog/DialogItem.h"
#include "GameEngine/dialog/DialogLine.h"
#include "GameEngine/dialog/DialogManager.h"
#include "GameEngine/dialog/DialogSettings.h"
#include "GameEngine/dialog/DialogUI.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/scene/Subtitle.h"

namespace {

// The keys are made once per index: a shuffle reads one per exchange at every advance. Main thread only.
const Symbol& ShuffleKey(int32_t index) {
    // Grows to the highest index asked for. The returned reference lasts only until a later call
    // grows the vector, so use it at once; the index must not be negative.
    static std::vector<Symbol> keys;
    while (int32_t(keys.size()) <= index)
        keys.emplace_back((std::string(kDialogShufflePrefix) + std::to_string(keys.size())).c_str());
    return keys[size_t(index)];
}

const Symbol& CurrentIndexKey() {
    static const Symbol key(kDialogCurrentExchangeIndexKey);
    return key;
}

const Symbol& VisibleKey() {
    static const Symbol key(kDialogVisibleKey);
    return key;
}

const Symbol& UsedExchangeIDsKey() {
    static const Symbol key(kDialogUsedExchangeIDsKey);
    return key;
}

// A mark as ReadState reads it, from the state set and the defaults found once for a whole pass.
bool ReadMark(PropertySet* own, PropertySet* defaults, int32_t index) {
    bool mark = false;
    // The own key wins even when it is false; the defaults are asked only when the own set lacks
    // it. A mark found in neither is false.
    if (own && own->GetKeyValue(ShuffleKey(index), mark, PropertySet::eOwnKeysOnly)) return mark;
    if (defaults) defaults->GetKeyValue(ShuffleKey(index), mark, PropertySet::eWithParents);
    return mark;
}

bool HasRule(const DialogBase& element) {
    return (element.mFlags.Bits() & DialogBase::eFlagHasRule) != 0 && element.GetRule();
}

} // namespace

DialogItemInstance::DialogItemInstance(DialogItem* item, const String& name, int32_t dialogInstanceId,
                                       int32_t priority)
    : DialogBaseInstance<DialogItem>(item, name, dialogInstanceId, priority) {
    // Only an item without stored state is seeded; one that has it keeps its current exchange,
    // marks and visibility. The -1 matches no index, so the first shuffle pick excludes no
    // exchange.
    if (!HasRuntimeProps()) {
        ResetShuffle(-1);
        SetVisible(true);
    }
}

DialogItemInstance::~DialogItemInstance() {
    if (mpExchangePBC) {
        // The member is emptied and the end callback removed before the kill, so that ending the
        // chore cannot call back into an object being destroyed.
        Ptr<PlaybackController> controller = std::move(mpExchangePBC);
        controller->mEndCallbacks.RemoveByTarget(this);
        if (!controller->IsDone()) controller->Kill();
    }
}

int32_t DialogItemInstance::GetNumExchanges() const { return mpElement ? mpElement->GetNumExchanges() : 0; }

DialogItemInstance::TrustStateSet::TrustStateSet(DialogItemInstance& item) : mItem(item) {
    // The outermost scope refreshes the cache while the depth is still 0, because once it is
    // raised CachedOwnProps takes the short path that skips the state set lookup. Nested scopes
    // only deepen the count.
    if (mItem.mTrustDepth == 0) mItem.CachedOwnProps();
    ++mItem.mTrustDepth;
}

// Returns the item's own set inside the runtime state, or null if there is none; it never creates
// one. The cached value pointers hold only while both layout stamps and the number of exchanges
// are unchanged, so a difference in any of these rebuilds them all.
PropertySet* DialogItemInstance::CachedOwnProps() {
    StateCache& cache = mCache;
    const int32_t n = GetNumExchanges();
    // Within a trust scope the state set's handle is not resolved again, so that set must stay
    // loaded for as long as the scope is open.
    if (mTrustDepth > 0 && cache.mpState && cache.mpOwn && cache.mpState->GetLayoutStamp() == cache.mStateStamp &&
        cache.mpOwn->GetLayoutStamp() == cache.mOwnStamp && int32_t(cache.mMarks.size()) == n)
        return cache.mpOwn;
    PropertySet* state = DialogManager::GetRuntimeStateSet().GetObject();
    if (state && state == cache.mpState && cache.mpOwn && state->GetLayoutStamp() == cache.mStateStamp &&
        cache.mpOwn->GetLayoutStamp() == cache.mOwnStamp && int32_t(cache.mMarks.size()) == n)
        return cache.mpOwn;
    // Everything is cleared before the lookup, so a missing set leaves no old pointers behind.
    cache.mpState = nullptr;
    cache.mpOwn = nullptr;
    cache.mpCurrentIndex = nullptr;
    cache.mMarks.clear();
    PropertySet* own = state ? state->GetEmbeddedPropertySet(Symbol(mInstanceName), false) : nullptr;
    if (!own) return nullptr;
    cache.mpState = state;
    cache.mStateStamp = state->GetLayoutStamp();
    cache.mpOwn = own;
    cache.mOwnStamp = own->GetLayoutStamp();
    MetaClassDescription* markType = TypeDescriptionOf<bool>();
    cache.mMarks.assign(size_t(n), nullptr);
    for (int32_t i = 0; i < n; ++i) {
        PropertySet::KeyInfo* key = own->FindKeyInfo(ShuffleKey(i), PropertySet::eSearchOwnKeys);
        // A missing key or one of another type stays null, which sends readers to the slower path
        // that also looks at the defaults.
        if (key && key->GetType() == markType) cache.mMarks[size_t(i)] = static_cast<bool*>(key->GetValue());
    }
    PropertySet::KeyInfo* key = own->FindKeyInfo(CurrentIndexKey(), PropertySet::eSearchOwnKeys);
    if (key && key->GetType() == TypeDescriptionOf<int32_t>()) cache.mpCurrentIndex = static_cast<int32_t*>(key->GetValue());
    return own;
}

// The writing counterpart of CachedOwnProps: the own set is created when it does not exist yet.
PropertySet* DialogItemInstance::OwnPropsForWrite() {
    if (PropertySet* own = CachedOwnProps()) return own;
    return GetRuntimeProps(true);
}

// Gives -1 only for an item without exchanges, and 0 when no index was stored. A stored index may
// lie past a list that has since shrunk, so callers check the range.
int32_t DialogItemInstance::GetCurrentExchangeIndex() {
    if (GetNumExchanges() == 0) return -1;
    if (CachedOwnProps() && mCache.mpCurrentIndex) return *mCache.mpCurrentIndex;
    int32_t index = 0;
    ReadState(CurrentIndexKey(), index);
    return index;
}

void DialogItemInstance::SetCurrentExchangeIndex(int32_t index) {
    if (PropertySet* props = OwnPropsForWrite()) props->SetKeyValue(CurrentIndexKey(), index, true);
}

bool DialogItemInstance::IsVisible() {
    bool visible = true;
    ReadState(VisibleKey(), visible);
    return visible;
}

void DialogItemInstance::SetVisible(bool visible) {
    if (PropertySet* props = OwnPropsForWrite()) props->SetKeyValue(VisibleKey(), visible, true);
}

bool DialogItemInstance::GetShuffleMark(int32_t index) {
    if (CachedOwnProps() && index >= 0 && size_t(index) < mCache.mMarks.size())
        if (const bool* mark = mCache.mMarks[size_t(index)]) return *mark;
    bool mark = false;
    ReadState(ShuffleKey(index), mark);
    return mark;
}

void DialogItemInstance::SetShuffleMark(int32_t index, bool mark) {
    if (PropertySet* props = OwnPropsForWrite()) props->SetKeyValue(ShuffleKey(index), mark, true);
}

bool DialogItemInstance::IsExchangeVisible(int32_t index) {
    DialogExchange* exchange = mpElement ? mpElement->GetExchange(index) : nullptr;
    if (!exchange) {
        ConsoleMessage(0, kDialogSystemChannel, "Item \"%s\" has no exchange %d", mpElement ? mpElement->mName.c_str() : "",
                       index);
        // A missing exchange is reported and counts as hidden, so the advance loops pass over it.
        return false;
    }
    return exchange->TestRule();
}

// Stops as soon as the limit is reached, so callers pay only for what they ask: 1 for "is there
// any", 2 for "is there more than one". Missing exchanges are skipped without a message.
int32_t DialogItemInstance::CountVisible(int32_t limit) {
    int32_t visible = 0;
    for (int32_t i = 0, n = GetNumExchanges(); i < n && visible < limit; ++i)
        if (DialogExchange* exchange = mpElement->GetExchange(i); exchange && exchange->TestRule()) ++visible;
    return visible;
}

void DialogItemInstance::ClearMarks(int32_t first, int32_t end) {
    PropertySet* props = OwnPropsForWrite();
    if (!props) return;
    // A mark already false is left alone unless unchanged sets are announced too.
    const bool skipCleared = !PropertySet::GetCallbacksForUnchangedKeySets();
    for (int32_t i = first; i < end; ++i) {
        // Each write below may add a key and move the layout, so the cached marks are used only
        // while the set and its stamp still match; after that the marks are simply written.
        if (skipCleared && props == mCache.mpOwn && props->GetLayoutStamp() == mCache.mOwnStamp &&
            size_t(i) < mCache.mMarks.size())
            if (const bool* mark = mCache.mMarks[size_t(i)]; mark && !*mark) continue;
        props->SetKeyValue(ShuffleKey(i), false, true);
    }
}

void DialogItemInstance::ClearShuffleMarks() { ClearMarks(0, GetNumExchanges()); }

// Picks at random among the unmarked indices of [first, end), makes the pick current and marks it.
// Visibility is left to the caller: a hidden pick is marked too, so repeated calls run out and
// return false. The range must lie within the exchange list.
bool DialogItemInstance::PickUnmarked(int32_t first, int32_t end) {
    std::vector<int32_t>& candidates = mCandidates;
    candidates.clear();
    PropertySet* own = CachedOwnProps();
    bool* const* marks = own ? mCache.mMarks.data() : nullptr;
    // Found on the first mark the own set lacks.
    PropertySet* defaults = nullptr;
    bool haveDefaults = false;
    for (int32_t i = first; i < end; ++i) {
        if (const bool* cached = marks ? marks[i] : nullptr) {
            if (!*cached) candidates.push_back(i);
            continue;
        }
        if (!haveDefaults) {
            defaults = GetDefaults();
            haveDefaults = true;
        }
        if (!ReadMark(own, defaults, i)) candidates.push_back(i);
    }
    if (candidates.empty()) return false;
    // With marks true, false, false over [0, 3) the candidates are 1 and 2; a random 7 gives 7 % 2
    // = 1, which is exchange 2.
    const uint32_t pick = Random::Shared().Next() % uint32_t(candidates.size());
    const int32_t index = candidates[pick];
    SetCurrentExchangeIndex(index);
    SetShuffleMark(index, true);
    return true;
}

// A round of [first, end) that meets no visible exchange stops: one reset per call, never a second one.
bool DialogItemInstance::AdvanceShuffle(int32_t first, int32_t end) {
    int32_t resets = 0;
    for (;;) {
        if (PickUnmarked(first, end)) {
            if (IsExchangeVisible(GetCurrentExchangeIndex())) return true;
            continue;
        }
        if (resets++ > 0) return false;
        // Saved before the marks are cleared, so that the new round does not open with the
        // exchange that closed the old one when two or more are visible.
        const int32_t current = GetCurrentExchangeIndex();
        ClearMarks(first, end);
        // Only a shuffle over the whole list is restarted by ResetShuffle, which also picks and
        // marks. If its pick is hidden, the loop goes on with the rest of the round.
        if (first == 0) {
            ResetShuffle(current);
            if (IsExchangeVisible(GetCurrentExchangeIndex())) return true;
        }
    }
}

// Moves to the exchange that the playback mode plays next and returns whether a visible one was
// found. False does not mean that nothing changed: depending on the mode, the index, the marks or
// the item's visibility may have been written.
bool DialogItemInstance::AdvanceExchange() {
    const TrustStateSet trust(*this);
    const int32_t n = GetNumExchanges();
    if (n == 0) return false;
    const int32_t c = GetCurrentExchangeIndex();
    switch (mpElement->mPlaybackMode.mVal) {
    case DialogItem::EnumPlaybackMode::sequential_looping:
        // Runs up to step n so that the current exchange is tried last: with n = 3 and c = 2 the
        // order is 0, 1, 2. The index is written only on success.
        for (int32_t step = 1; step <= n; ++step) {
            const int32_t index = (c + step) % n;
            if (IsExchangeVisible(index)) {
                SetCurrentExchangeIndex(index);
                return true;
            }
        }
        return false;
    case DialogItem::EnumPlaybackMode::sequential_repeat_final:
    case DialogItem::EnumPlaybackMode::sequential_die_off:
        for (int32_t index = c + 1; index < n; ++index) {
            // Written before the test, so hidden exchanges are passed for good and the index comes
            // to rest on the last one. With n = 4, c = 1 and exchange 2 hidden, it goes to 2 and
            // then 3.
            SetCurrentExchangeIndex(index);
            if (IsExchangeVisible(index)) return true;
        }
        // Both modes stop at the end; die-off also hides the item, which CanExecute then refuses
        // until it is made visible again.
        if (mpElement->mPlaybackMode.mVal == DialogItem::EnumPlaybackMode::sequential_die_off) SetVisible(false);
        return false;
    case DialogItem::EnumPlaybackMode::shuffle_repeat_all:
        // With nothing visible, the marks and the index stay as they are instead of running
        // through a whole round.
        if (CountVisible(1) == 0) return false;
        return AdvanceShuffle(0, n);
    case DialogItem::EnumPlaybackMode::shuffle_repeat_final: {
        const auto last = [&] {
            SetCurrentExchangeIndex(n - 1);
            SetShuffleMark(n - 1, true);
            return IsExchangeVisible(n - 1);
        };
        // The final exchange repeats once reached, and a lone exchange is final from the start.
        // Before that, the shuffle below covers [0, n - 1) and keeps the final one out until the
        // others are used up.
        if (c == n - 1 || n == 1) return last();
        if (CountVisible(1) == 0) return false;
        while (PickUnmarked(0, n - 1))
            if (IsExchangeVisible(GetCurrentExchangeIndex())) return true;
        return last();
    }
    case DialogItem::EnumPlaybackMode::shuffle_die_off:
        while (PickUnmarked(0, n))
            if (IsExchangeVisible(GetCurrentExchangeIndex())) return true;
        SetVisible(false);
        return false;
    case DialogItem::EnumPlaybackMode::first_then_shuffle_repeat_remaining:
        // The first exchange opens; the others follow shuffled, round after round.
        if (n == 1) return IsExchangeVisible(0);
        return AdvanceShuffle(1, n);
    default:
        return false;
    }
}

// Opens a new shuffle round: clears the marks, then picks and marks a first exchange. It does
// nothing outside the modes 3 to 5, or when no exchange is visible. The avoided index is used only
// where the whole list is shuffled.
void DialogItemInstance::ResetShuffle(int32_t avoid) {
    const TrustStateSet trust(*this);
    const int32_t mode = mpElement ? mpElement->mPlaybackMode.mVal : 0;
    if (mode < DialogItem::EnumPlaybackMode::shuffle_repeat_all || mode > DialogItem::EnumPlaybackMode::shuffle_die_off)
        return;
    const int32_t n = GetNumExchanges();
    const int32_t visible = CountVisible(2);
    if (visible == 0) return;
    ClearShuffleMarks();
    DCArray<int32_t> candidates;
    if (mode == DialogItem::EnumPlaybackMode::shuffle_repeat_final) {
        for (int32_t i = 0; i < n - 1; ++i)
            if (IsExchangeVisible(i)) candidates.Push(i);
        // The final exchange opens only when each one before it is hidden. This also keeps the
        // list from being empty for the modulo below.
        if (candidates.IsEmpty()) candidates.Push(n - 1);
    } else {
        for (int32_t i = 0; i < n; ++i)
            if (visible < 2 || (i != avoid && IsExchangeVisible(i))) candidates.Push(i);
    }
    const int32_t index = candidates[int32_t(Random::Shared().Next() % uint32_t(candidates.GetSize()))];
    SetCurrentExchangeIndex(index);
    SetShuffleMark(index, true);
}

void DialogItemInstance::Reset() {
    if (GetNumExchanges() == 0) return;
    // Must come before ResetShuffle, whose pick replaces this 0 in the shuffle modes. Making the
    // item visible also brings back one that died off.
    SetCurrentExchangeIndex(0);
    ResetShuffle(-1);
    SetVisible(true);
}

// Not a pure query: when the current exchange is hidden it advances, which writes state and may
// hide the item. An item without exchanges can still run if its dependent branch and its rule
// allow it.
bool DialogItemInstance::CanExecute() {
    if (!mpElement || !IsVisible()) return false;
    const int32_t n = GetNumExchanges();
    if (n > 0) {
        const int32_t c = GetCurrentExchangeIndex();
        if (c < 0 || c >= n) return false;
        if (!IsExchangeVisible(c) && !AdvanceExchange()) return false;
    }
    if (!mpElement->IsDependentBranchVisible()) return false;
    if (HasRule(*mpElement)) return mpElement->GetRule()->TestConditions();
    return true;
}

bool DialogItemInstance::GetExit(String& link) const {
    if (!mbExited) return false;
    link = mExitBranchLink;
    return true;
}

// Starts the item but never finishes it directly: a refusal or a missing exchange goes through
// OnExchangeEnded, and the next Update does the rest. The id and the alive flag are copied first
// because each callback or script may delete this instance.
void DialogItemInstance::Begin() {
    const std::shared_ptr<bool> alive = mpAlive;
    const int32_t id = mDialogInstanceID;
    // Decides what a refused item does at its end: with the flag set, ProcessExchangeEnd still
    // runs the scripts, links and advance; without it, the item just exits.
    mbExecuting = (DialogManager::mBehaviorFlags & DialogManager::eDialogBehavior_BCItemExecute) != 0;
    mbExchangeRunning = false;
    if (!CanExecute()) {
        OnExchangeEnded(true);
        return;
    }
    mbExecuting = true;
    DialogUI::FireItemBegin(id);
    if (!*alive) return;
    if (DialogInstance* owner = GetOwner()) owner->SetItemSpoken(mpElement->mbSpoken);
    StartBGChore();
    if (!RunScript(mpElement->mEnterScript)) return;
    // Read after the enter script, so a change of exchange made there takes effect.
    const int32_t index = GetCurrentExchangeIndex();
    DialogExchange* exchange = index >= 0 ? mpElement->GetExchange(index) : nullptr;
    if (!exchange) {
        OnExchangeEnded(true);
        return;
    }
    mbExchangeRunning = true;
    DialogUI::FireExchangeBegin(id);
    if (!*alive) return;

    PropertySet* props = GetRuntimeProps(true);
    DCArray<unsigned int> used;
    ReadState(UsedExchangeIDsKey(), used);
    bool repeated = false;
    // With used ids 11 and 12, an exchange with UID 12 is reported as repeated and the list stays
    // as it is; UID 13 would be appended and stored.
    for (unsigned int uid : used) repeated = repeated || uid == exchange->mUID;
    if (repeated) {
        DialogManager::CallExchangeRepeated(exchange->mUID);
        if (!*alive) return;
    } else if (props) {
        used.Push(exchange->mUID);
        props->SetKeyValue(UsedExchangeIDsKey(), used, true);
    }
    if (!RunScript(exchange->mEnterScript)) return;

    Chore* chore = exchange->mhChore.EnsureLoaded() ? exchange->mhChore.GetObject() : nullptr;
    if (chore) {
        // Set only while the chore's instance is being built, and put back to -1 before Play, so
        // that nothing started later is tied to this dialog by mistake.
        gCurrentDialogInstanceID = id;
        Ptr<PlaybackController> controller(new PlaybackController());
        if (controller) {
            chore->CreateInstance(kExchangeChorePriority, &DialogManager::mChoreAgentRemap, controller.Get(), false);
            controller->mEndCallbacks.Add(NewMethod(this, &DialogItemInstance::OnExchangeChoreEnded));
            // A looping controller would not come to an end, and the item waits for that end. The
            // callback and the member are both in place before Play, so an early end finds them.
            controller->mFlags &= ~PlaybackController::eFlagLooping;
            mpExchangePBC = controller;
        }
        gCurrentDialogInstanceID = -1;
        if (controller) controller->Play();
        if (!controller) OnExchangeEnded(true);
        return;
    }
    mpExchangePBC = nullptr;
    if (*GetTimedTextFlags() & 1)
        ConsoleMessage(0, kDialogSystemChannel, "Item \"%s\" shows an exchange without a chore", mpElement->mName.c_str());
    // Without a chore there is no controller to end the exchange; the end comes from outside,
    // through OnExchangeEnded.
    DialogUI::AddTimedText(id, exchange);
}

void DialogItemInstance::OnExchangeChoreEnded(PlaybackController*&) { OnExchangeEnded(true); }

// Only records the end and lets go of the controller; scripts and links wait for Update. Passing
// false withdraws an end that was not yet processed.
void DialogItemInstance::OnExchangeEnded(bool ended) {
    mbExchangeEnded = ended;
    if (!ended) return;
    if (mpExchangePBC) {
        Ptr<PlaybackController> controller = std::move(mpExchangePBC);
        controller->mEndCallbacks.RemoveByTarget(this);
    }
    // Told once: a chore's end and a timed text's end may both arrive.
    if (mbExchangeRunning) {
        // Cleared before the callback, so a second end arriving during it is not told again. The
        // callback comes last because no member may be touched after it.
        mbExchangeRunning = false;
        DialogUI::FireExchangeEnd(mDialogInstanceID);
    }
}

// The advance request goes first, so if cutting the subtitle short ends the exchange at once, the
// same pass also processes that end.
void DialogItemInstance::Update() {
    if (mbAdvanceRequested) {
        mbAdvanceRequested = false;
        if (Subtitle* subtitle = Subtitle::FindActiveByDialogInstance(mDialogInstanceID)) subtitle->AdvanceToEnd();
    }
    if (mbExchangeEnded) ProcessExchangeEnd();
}

void DialogItemInstance::ProcessExchangeEnd() {
    const std::shared_ptr<bool> alive = mpAlive;
    const int32_t id = mDialogInstanceID;
    mbExchangeEnded = false;
    // The pop waits for the scripts below, and happens even when they delete this instance.
    Symbol pushed;
    const bool pop = mbPushedBGChore;
    if (pop) {
        // The name is taken now because the item may be out of reach after the scripts. The pop
        // then finds the owner again by id, as the owner may be gone too.
        pushed = mpElement->GetBackgroundChore(false).GetObjectName();
        mbPushedBGChore = false;
    }
    const auto popPushed = [&] {
        if (!pop) return;
        if (DialogInstance* owner = DialogManager::FindDialogInstance(id)) owner->PopBGChore(pushed);
    };
    // Reached when Begin refused the item and the behavior flag was off: it exits without scripts,
    // rule actions or a link.
    if (!mbExecuting) {
        popPushed();
        mbExited = true;
        return;
    }
    DialogItem* item = mpElement;
    const int32_t index = GetCurrentExchangeIndex();
    DialogExchange* exchange = index >= 0 ? item->GetExchange(index) : nullptr;
    String link;
    if (exchange) {
        if (HasRule(*exchange)) exchange->GetRule()->PerformActions();
        if (!RunScript(exchange->mExitScript)) return popPushed();
        link = exchange->mBranchLink;
        mExchangeExitTrigger = exchange->mExitTrigger;
    }
    // The exchange's link beats the item's. If both are empty, mExitBranchLink keeps its value.
    if (!link.empty()) {
        mExitBranchLink = link;
        if (!item->mBranchLink.empty())
            ConsoleMessage(0, kDialogSystemChannel, "Item \"%s\" links to \"%s\" and its exchange to \"%s\"",
                           item->mName.c_str(), item->mBranchLink.c_str(), link.c_str());
    } else if (!item->mBranchLink.empty()) {
        mExitBranchLink = item->mBranchLink;
    }
    // Done after the exchange's script and link are read, since it changes the current index. The
    // next run of the item then starts on the following exchange.
    AdvanceExchange();
    if (HasRule(*item)) item->GetRule()->PerformActions();
    // Set before the exit script, after which this instance may no longer exist.
    mbExited = true;
    if (!RunScript(item->mExitScript)) return popPushed();
    DialogUI::FireItemEnd(id);
    popPushed();
}

// A display query can move the item on: if the current exchange is hidden, this advances and
// stores the new index, so the text shown belongs to the exchange that would play.
DialogExchange* DialogItemInstance::CurrentVisibleExchange() {
    const int32_t n = GetNumExchanges();
    if (n == 0) return nullptr;
    const int32_t c = GetCurrentExchangeIndex();
    if (c < 0 || c >= n) return nullptr;
    if (IsExchangeVisible(c) || AdvanceExchange()) return mpElement->GetExchange(GetCurrentExchangeIndex());
    return nullptr;
}

String DialogItemInstance::GetDispText() {
    if (DialogExchange* exchange = CurrentVisibleExchange()) {
        // An exchange without lines gives its text only when the behavior flag allows it;
        // otherwise, or when that text is empty, the item's own text is used.
        if (exchange->GetNumLines() > 0 ||
            (DialogManager::mBehaviorFlags & DialogManager::eDialogBehavior_AllowDispTextForEmptyExchanges)) {
            const String text = exchange->mDispTextProxy.GetText(false);
            if (!text.empty()) return text;
        }
    }
    return mpElement ? mpElement->mDispTextProxy.GetText(false) : String();
}

String DialogItemInstance::GetFirstLine() {
    DialogExchange* exchange = CurrentVisibleExchange();
    DialogLine* line = exchange ? exchange->GetLine(0) : nullptr;
    return line ? line->mLangResProxy.GetText(false) : String();
}

Handle<RxTexture> DialogItemInstance::GetTexture() {
    if (!mpElement) return Handle<RxTexture>();
    Handle<RxTexture> texture = mpElement->mhTexture;
    // Uses the stored index as it is, without advancing past a hidden exchange as the text queries
    // do. The exchange's texture replaces the item's only if it loads.
    const int32_t c = GetCurrentExchangeIndex();
    DialogExchange* exchange = c >= 0 ? mpElement->GetExchange(c) : nullptr;
    if (exchange && exchange->mhTexture.EnsureLoaded()) texture = exchange->mhTexture;
    return texture;
}
