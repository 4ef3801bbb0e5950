/*
 * Queues the resources a scene or a dialog node will need on the background load queue, and
 * describes the package records to the meta system. Both kinds of preload take the same path:
 * choose a timer, collect requests in a PreloadRequestList stamped with its time, hand the list
 * over as one batch and, if asked, wait for it. Dialog preloads first pick a resource list and a
 * time range for the node, and share a short list of recent nodes so that the same node is not
 * queued again and again. That list has no lock and belongs to the main thread.
 */
#include "GameEngine/resource/PreloadPackage.h"

#include "GameEngine/resource/PreloadPackageContainers.h"

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/resource/AsyncLoadManager.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/resource/PreloadTimer.h"

#include <algorithm>
#include <new>

namespace {

// Built at first use and never destroyed: its blocks come from pools that exit may already have torn down.
alignas(Deque<DlgObjID>) unsigned char gRecentDialogNodesStorage[sizeof(Deque<DlgObjID>)];
// Null until RecentDialogNodes is first called, which constructs the deque in the storage above
// and points here.
Deque<DlgObjID>* gpRecentDialogNodes = nullptr;

// An installed service decides the timer, even if the one it returns is no longer alive; the
// object cache is asked only when no service is set. With neither, the result is an empty pointer,
// which TimerTime reads as time 0.
WeakPtr<PreloadTimer> CacheTimer() {
    const AsyncLoadServices& services = AsyncLoadServices::Get();
    if (services.mpCachePreloadTimer) return services.mpCachePreloadTimer();
    ObjectCache* cache = ObjectCache::Get();
    return cache ? WeakPtr<PreloadTimer>(&cache->GetPreloadTimer()) : WeakPtr<PreloadTimer>();
}

WeakPtr<PreloadTimer> BottomSceneTimer() {
    const AsyncLoadServices& services = AsyncLoadServices::Get();
    return services.mpBottomScenePreloadTimer ? services.mpBottomScenePreloadTimer() : WeakPtr<PreloadTimer>();
}

// Tells two empty cases apart from a live timer: a pointer that has no slot, and a slot whose
// object pointer is null.
bool TimerLives(const WeakPtr<PreloadTimer>& timer) {
    WeakPointerSlot* slot = timer.Slot();
    return slot && slot->mpObject;
}

// A timer that is gone counts as none.
float TimerTime(const WeakPtr<PreloadTimer>& timer) {
    const AsyncLoadServices& services = AsyncLoadServices::Get();
    // Must come before the read below, which follows timer.Get() without a check of its own.
    if (!TimerLives(timer)) return 0.0f;
    return services.mpTimerTime ? services.mpTimerTime(timer) : timer.Get()->mTime;
}

bool IsRecent(const DlgObjID& node) {
    const Deque<DlgObjID>& recent = PreloadPackage::RecentDialogNodes();
    return std::find(recent.begin(), recent.end(), node) != recent.end();
}

// Puts the node in front and then trims from the back: with five nodes held, the sixth goes in and
// the oldest drops out. PreloadNode has already turned away nodes in the list, so its calls add no
// duplicates.
void RememberRecent(const DlgObjID& node) {
    Deque<DlgObjID>& recent = PreloadPackage::RecentDialogNodes();
    try {
        recent.push_front(node);
    } catch (const std::bad_alloc&) {
        return; // only forgets that the node was preloaded
    }
    while (recent.size() > size_t(PreloadPackage::kRecentDialogNodeCount)) recent.pop_back();
}

} // namespace

Deque<DlgObjID>& PreloadPackage::RecentDialogNodes() {
    if (!gpRecentDialogNodes) gpRecentDialogNodes = new (gRecentDialogNodesStorage) Deque<DlgObjID>();
    return *gpRecentDialogNodes;
}

void PreloadPackage::ClearRecentDialogNodes() { RecentDialogNodes().clear(); }

// ---------------------------------------------------------------------------------------------------------
// Scenes

void PreloadPackage::RuntimeDataScene::Preload(float delay, int32_t batchOffset, bool wait) {
    AsyncLoadManager* manager = AsyncLoadManager::Get();
    if (!manager) return;
    const WeakPtr<PreloadTimer> timer = CacheTimer();
    PreloadRequestList list(timer, TimerTime(timer));
    for (int32_t i = 0; i < mResources.GetSize(); ++i) {
        const ResourceKey& key = mResources[i];
        MetaClassDescription* type = MetaClassDescription::FindByHash(key.mMetaClassDescriptionCrc);
        // A type hash that no registered description matches skips that one resource; the rest of
        // the package is still queued.
        if (!type) continue;
        manager->Preload(list, ResourceAddress(key.mResourceName), type, delay, batchOffset, false, -1.0f);
    }
    // Waiting works on the list, so the batch has to be queued before WaitForLoads is called with
    // it.
    manager->EnqueueBatch(list);
    if (wait) manager->WaitForLoads(list);
}

// ---------------------------------------------------------------------------------------------------------
// Dialogs

bool PreloadPackage::RuntimeDataDialog::PreloadFrom(const DlgObjID& node, float delay, float window,
                                                int32_t batchOffset, bool wait, bool useSceneTimer) {
    // Stays null when the node has no start offset; then only the node's own resource list can be
    // used.
    const DlgObjIdAndStartNodeOffset* start = nullptr;
    for (int32_t i = 0; i < mStartNodeOffsets.GetSize() && !start; ++i)
        if (mStartNodeOffsets[i].mID == node) start = &mStartNodeOffsets[i];
    // Widens the window for both attempts below: a window of 5 seconds with a minimum duration of
    // 2 becomes 7.
    if (start) window += start->mOffset.mfMinDurationToPreload;

    // The node's own list is tried first, from time 0 and its first entry. Only when that answers
    // false is the list of the chain used, beginning at the node's start time within the chain.
    if (PreloadNode(node, node, delay, window, 0.0f, true, batchOffset, wait, useSceneTimer)) return true;
    if (!start) return false;
    return PreloadNode(start->mOffset.mStartNodeChain, node, delay, window, start->mOffset.fStartTimeSeconds, false,
                       batchOffset, wait, useSceneTimer);
}

// Here key selects the resource list while node is what the recent list remembers. They differ
// when a chain's list stands in for a node, so another node of the same chain can still be
// preloaded from its own start time.
bool PreloadPackage::RuntimeDataDialog::PreloadNode(const DlgObjID& key, const DlgObjID& node,
                                                    float delay, float window, float start, bool fromFirst,
                                                    int32_t batchOffset, bool wait, bool useSceneTimer) {
    if (IsRecent(node)) return true;
    const DlgObjIdAndResourceVector* resources = nullptr;
    for (int32_t i = 0; i < mDialogResourceVectors.GetSize() && !resources; ++i)
        if (mDialogResourceVectors[i].mID == key) resources = &mDialogResourceVectors[i];
    if (!resources) return false;

    AsyncLoadManager* manager = AsyncLoadManager::Get();
    if (!manager) return false;

    WeakPtr<PreloadTimer> timer;
    if (useSceneTimer) timer = BottomSceneTimer();
    // Covers both a caller that did not ask for the scene timer and a scene timer that is missing
    // or gone.
    if (!TimerLives(timer)) timer = CacheTimer();
    PreloadRequestList list(timer, TimerTime(timer));

    const DCArray<DialogResourceInfo>& infos = resources->mVector;
    int32_t first = 0;
    // With wait set, the search is skipped and the loop starts at index 0, so resources first seen
    // before the start but still in use at it are loaded as well; the mfLatest test below drops
    // those already finished.
    if (!fromFirst && !wait) {
        // The first resource not seen before the start.
        int32_t low = 0, high = infos.GetSize();
        // Relies on the list being sorted by mfEarliest. For earliest times 0, 2, 5, 9 and a start
        // of 5, the range shrinks from 0..4 to 0..2 to 2..2, so loading begins at index 2.
        while (low < high) {
            const int32_t middle = low + (high - low) / 2;
            if (infos[middle].mResourceSeenTimes.mfEarliest < start)
                low = middle + 1;
            else
                high = middle;
        }
        first = low;
    }

    for (int32_t i = first; i < infos.GetSize(); ++i) {
        const DialogResourceInfo& info = infos[i];
        MetaClassDescription* type = MetaClassDescription::FindByHash(info.mResourceKey.mMetaClassDescriptionCrc);
        if (!type) continue;
        const ResourceSeenTimes& seen = info.mResourceSeenTimes;
        // Ends the loop instead of skipping, because later entries are seen no earlier. With a
        // start of 10 and a window of 5, an entry at 15 is still taken and one at 15.5 stops the
        // loop.
        if (window > 0.0f && seen.mfEarliest > start + window) break;
        if (start > seen.mfLatest) continue;
        // Turns chain time into a wait from now: first seen at 12, start 10 and delay 1 give 3
        // seconds. A resource first seen at 4 would give -5 and is clamped to 0.
        const float resourceDelay = std::max(0.0f, seen.mfEarliest - start + delay);
        // Computed from the last sighting in the same way: last seen at 20, start 10 and delay 1
        // give 11. Without the scene timer it is -1, the value scene packages pass too.
        const float keep = useSceneTimer ? std::max(0.0f, seen.mfLatest - start + delay) : -1.0f;
        manager->Preload(list, ResourceAddress(info.mResourceKey.mResourceName), type, resourceDelay, batchOffset,
                         false, keep);
    }
    manager->EnqueueBatch(list);
    // Reached even if no entry passed the tests above, so such a node also counts as recent.
    RememberRecent(node);
    if (wait) manager->WaitForLoads(list);
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Descriptions

void MetaTypeSetUp<PreloadPackage::RuntimeDataScene>::Describe(MetaTypeBuilder<PreloadPackage::RuntimeDataScene>& b) {
    b.Extension("preloadpackagerts");
    // mName is left out of the description and so is not stored; it arrives through the
    // assign-name operation instead.
    b.Member("mResources", &PreloadPackage::RuntimeDataScene::mResources);
    b.Operation(MetaOperation_AssignName, &PreloadPackage::RuntimeDataScene::MetaOperation_AssignName);
}

// Expects userData to point to a String, which is copied into the object. A null object or name
// fails and changes nothing.
int32_t PreloadPackage::RuntimeDataScene::MetaOperation_AssignName(void* object, MetaClassDescription*,
                                                                   MetaMemberEntry*, void* userData) {
    const String* name = static_cast<const String*>(userData);
    if (!object || !name) return eMetaOp_Fail;
    static_cast<RuntimeDataScene*>(object)->mName = *name;
    return eMetaOp_Succeed;
}

void MetaTypeSetUp<PreloadPackage::RuntimeDataDialog>::Describe(
    MetaTypeBuilder<PreloadPackage::RuntimeDataDialog>& b) {
    using D = PreloadPackage::RuntimeDataDialog;
    b.Extension("preloadpackagertd");
    b.Member("mDialogResourceVectors", &D::mDialogResourceVectors);
    b.Member("mStartNodeOffsets", &D::mStartNodeOffsets);
    b.Operation(MetaOperation_AssignName, &D::MetaOperation_AssignName);
}

int32_t PreloadPackage::RuntimeDataDialog::MetaOperation_AssignName(void* object, MetaClassDescription*,
                                                                    MetaMemberEntry*, void* userData) {
    const String* name = static_cast<const String*>(userData);
    if (!object || !name) return eMetaOp_Fail;
    static_cast<RuntimeDataDialog*>(object)->mName = *name;
    return eMetaOp_Succeed;
}

void MetaTypeSetUp<PreloadPackage::RuntimeDataDialog::DlgObjIdAndResourceVector>::Describe(
    MetaTypeBuilder<PreloadPackage::RuntimeDataDialog::DlgObjIdAndResourceVector>& b) {
    using R = PreloadPackage::RuntimeDataDialog::DlgObjIdAndResourceVector;
    // Swapping these two lines would change the stored layout of the record, and packages already
    // written would no longer match it.
    b.Member("mID", &R::mID);
    b.Member("mVector", &R::mVector);
}

void MetaTypeSetUp<PreloadPackage::RuntimeDataDialog::StartNodeOffset>::Describe(
    MetaTypeBuilder<PreloadPackage::RuntimeDataDialog::StartNodeOffset>& b) {
    using O = PreloadPackage::RuntimeDataDialog::StartNodeOffset;
    b.Member("mStartNodeChain", &O::mStartNodeChain);
    b.Member("fStartTimeSeconds", &O::fStartTimeSeconds);
    b.Member("mfMinDurationToPreload", &O::mfMinDurationToPreload);
}

void MetaTypeSetUp<PreloadPackage::RuntimeDataDialog::DlgObjIdAndStartNodeOffset>::Describe(
    MetaTypeBuilder<PreloadPackage::RuntimeDataDialog::DlgObjIdAndStartNodeOffset>& b) {
    using S = PreloadPackage::RuntimeDataDialog::DlgObjIdAndStartNodeOffset;
    b.Member("mID", &S::mID);
    b.Member("mOffset", &S::mOffset);
}

void MetaTypeSetUp<PreloadPackage::ResourceKey>::Describe(MetaTypeBuilder<PreloadPackage::ResourceKey>& b) {
    b.Member("mResourceName", &PreloadPackage::ResourceKey::mResourceName);
    b.Member("mMetaClassDescriptionCrc", &PreloadPackage::ResourceKey::mMetaClassDescriptionCrc);
}

void MetaTypeSetUp<PreloadPackage::ResourceSeenTimes>::Describe(MetaTypeBuilder<PreloadPackage::ResourceSeenTimes>& b) {
    b.Member("mfEarliest", &PreloadPackage::ResourceSeenTimes::mfEarliest);
    b.Member("mfLatest", &PreloadPackage::ResourceSeenTimes::mfLatest);
    b.Member("mAdditionalScenes", &PreloadPackage::ResourceSeenTimes::mAdditionalScenes);
}

void MetaTypeSetUp<PreloadPackage::RuntimeDataDialog::DialogResourceInfo>::Describe(
    MetaTypeBuilder<PreloadPackage::RuntimeDataDialog::DialogResourceInfo>& b) {
    using Info = PreloadPackage::RuntimeDataDialog::DialogResourceInfo;
    b.Member("mResourceKey", &Info::mResourceKey);
    b.Member("mResourceSeenTimes", &Info::mResourceSeenTimes);
}
