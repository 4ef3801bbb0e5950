/*
 * Keeps a timeline of effect use and plays it back. While a recording runs, the two Track methods
 * put first-use times into a map of effects, each holding its variances, and WriteRecording
 * flattens that map into the package and saves it. Playback goes the other way: PreloadPackage
 * hands the binaries to the async loader with due times and queues the package, then Update walks
 * its variances in stored order and makes programs as the binaries turn up. The request and the
 * later lookup build the binary's name with the same function, so they agree as long as quality
 * and render features stay the same.
 */
#include "GameEngine/render/RxEffectPreloadManager.h"

#include <algorithm>

#include "GameEngine/core/Console.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderPreferences.h"
#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxEffectTypes.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/resource/AsyncLoadManager.h"
#include "GameEngine/resource/EngineCounters.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/resource/PreloadTimer.h"
#include "GameEngine/resource/ResourceConcreteLocation.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/stream/ResourceAddress.h"

namespace {

RxEffectPreloadManager* gpEffectPreloadManager = nullptr;

// The type fills the upper half and the features the lower: type 2 with features 0x3 gives
// 0x200000003. The map of recorded effects is therefore walked by type, then by features.
uint64_t EffectKey(int32_t effectType, uint32_t features) { return (uint64_t(uint32_t(effectType)) << 32) | features; }

// The object cache's preload timer, which the loader measures due times on.
WeakPtr<PreloadTimer> CachePreloadTimer(float& timeBase) {
    const AsyncLoadServices& services = AsyncLoadServices::Get();
    WeakPtr<PreloadTimer> timer;
    // The service hook wins over the object cache. With neither, the weak pointer stays empty and
    // the time base stays 0.
    if (services.mpCachePreloadTimer)
        timer = services.mpCachePreloadTimer();
    else if (ObjectCache* cache = ObjectCache::Get())
        timer = WeakPtr<PreloadTimer>(&cache->GetPreloadTimer());
    WeakPointerSlot* slot = timer.Slot();
    timeBase = 0.0f;
    // A weak pointer may have no slot, or a slot whose object is gone, so the time is read only
    // from a live timer.
    if (slot && slot->mpObject) timeBase = services.mpTimerTime ? services.mpTimerTime(timer) : timer.Get()->mTime;
    return timer;
}

// A package that is not loaded is read now when its record can be.
RxEffectPreloadPackage* PackageOf(const HandleBase& handle) {
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    if (!record) return nullptr;
    // Stamped before the object is fetched, even if GetObject then gives null; callers check the
    // result.
    record->SetFrameUsed(EngineCounters::FrameCounter());
    return static_cast<RxEffectPreloadPackage*>(handle.GetObject());
}

} // namespace

float RxEffectPreloadManager::EngineTime() { return spEngineTime ? spEngineTime() : FrameClock::Get().GetGameTime(); }

Symbol RxEffectPreloadManager::GetEffectBinaryName(int32_t effectType, uint32_t features, int32_t quality) {
    // Switched-off features go before the reduction because others depend on them: with normalmap
    // off, clearing BMP makes ReduceEffectFeatures drop SSS and GLOSS as well.
    if (!IsRenderFeatureEnabled(RenderFeatureTable::FindFeature(Symbol("brush")))) features &= ~uint32_t(0x200000);
    if (!IsRenderFeatureEnabled(RenderFeatureTable::FindFeature(Symbol("normalmap")))) features &= ~uint32_t(eEffectFeature_BMP);
    // The same fixed start value as in ResolveEffectBinaryHandle, so the reduction decides alike
    // in both. The reduced variance is thrown away, since the name carries only type, features and
    // quality.
    uint32_t variance = 0x7f;
    ReduceEffectFeatures(effectType, quality, features, variance);
    return EffectBinaryFileSymbol(effectType, features, quality);
}

bool RxEffectPreloadManager::BeginRecording(const String& name) {
    if (!mbRecordingEnabled) return false;
    // "<Location>/file" names its folder; a plain name is found where the resource already is.
    const size_t cut = name.rfind('/');
    // The slash stays with the folder part: "<A>/b" splits into "<A>/" and "b". If no such folder
    // is found, the whole name becomes the address.
    const Ptr<ResourceConcreteLocation> location =
        cut != String::npos ? ResourceConcreteLocation::FindByName(Symbol(String(name, 0, cut + 1))) : nullptr;
    const String file = cut != String::npos ? String(name.c_str() + cut + 1) : name;
    const ResourceAddress address = location ? location->GetAddress().Assign(Symbol(file)) : ResourceAddress(name);
    Handle<RxEffectPreloadPackage> handle(HandleObjectInfoTable::FindOrCreate(address, TypeDescriptionOf<RxEffectPreloadPackage>()));
    // A package the folder does not hold yet is not asked for: a failed load would be reported.
    const bool absent = location && !file.empty() && !location->HasResource(Symbol(file));
    if (absent || !handle.EnsureLoaded()) {
        // A new package: an empty one is written in the folder, then read like any other.
        if (location && !file.empty()) {
            RxEffectPreloadPackage empty;
            const Ptr<DataStream> bytes =
                SerializeResourceToMemory(&empty, TypeDescriptionOf<RxEffectPreloadPackage>(), address, false);
            bool written = false;
            if (bytes) {
                const Ptr<DataStream> output =
                    ResourceConcreteLocation::OpenResourceStream(location.Get(), file, eResourceAccess_Write);
                written = output && ResourceConcreteLocation::CopyWhole(bytes, output);
            }
            // Marked only after a complete copy, so that the EnsureLoaded below reads the file
            // just written.
            if (written)
                if (HandleObjectInfo* record = handle.GetHandleObjectInfo()) record->MarkForLoad();
        }
        if (!handle.EnsureLoaded()) return false;
    }
    mhRecordingPackage = handle;
    mRecordedVarianceCount = 0;
    mbRecording = true;
    // Zero stands for "no effect tracked yet". The first TrackEffectUse sets the real start, so
    // time spent before the first effect is not counted.
    mRecordStartTime = 0.0f;
    mLastWriteTime = EngineTime();
    return true;
}

// Called only from the Track methods, so a recording that sees no further use is not rewritten
// until EndRecording.
void RxEffectPreloadManager::WriteIfDue() {
    const float now = EngineTime();
    if (now - mLastWriteTime > kWriteInterval) {
        WriteRecording();
        mLastWriteTime = now;
    }
}

void RxEffectPreloadManager::TrackEffectUse(int32_t effectType, uint32_t features) {
    if (!mbRecording) return;
    if (mRecordStartTime == 0.0f) mRecordStartTime = EngineTime();
    const float t = EngineTime() - mRecordStartTime;
    // Makes an entry only for a new key; a repeated use keeps the variances already gathered under
    // it.
    auto [it, inserted] = mRecordedEffects.try_emplace(EffectKey(effectType, features));
    if (inserted) {
        it->second.mEffectType = effectType;
        it->second.mFeatures = features;
        it->second.mTimeNeeded = t;
    } else {
        // Later uses normally have larger times, so the first one stands; the minimum matters only
        // if the clock steps back.
        it->second.mTimeNeeded = std::min(it->second.mTimeNeeded, t);
    }
    WriteIfDue();
}

void RxEffectPreloadManager::TrackVarianceUse(int32_t effectType, uint32_t features, uint32_t variance, int32_t blendMode) {
    if (!mbRecording) return;
    // Alpha blending and testing follow from the blend mode.
    if (blendMode != -1) variance &= ~uint32_t(eEffectVariance_A | eEffectVariance_ATST);
    // A variance is kept only under an effect that TrackEffectUse has already recorded, which also
    // means the start time used below has been set.
    auto effect = mRecordedEffects.find(EffectKey(effectType, features));
    if (effect == mRecordedEffects.end()) return;
    const float t = EngineTime() - mRecordStartTime;
    // Blend mode -1 fills the upper half with ones: variance 0x9 without a blend mode gets the key
    // 0xFFFFFFFF00000009. The same bits under two blend modes are two entries.
    const uint64_t key = (uint64_t(uint32_t(blendMode)) << 32) | variance;
    auto [it, inserted] = effect->second.mVariances.try_emplace(key, VarianceEntry{variance, blendMode, t});
    if (inserted)
        ++mRecordedVarianceCount;
    else
        it->second.mTimeNeeded = std::min(it->second.mTimeNeeded, t);
    WriteIfDue();
}

// Replaces the package's contents with a full snapshot of the maps, so repeated writes need no
// merging. False when the package cannot be reached, otherwise the result of the save.
bool RxEffectPreloadManager::WriteRecording() {
    RxEffectPreloadPackage* package = PackageOf(mhRecordingPackage);
    if (!package) return false;
    package->mEffectEntries.Clear();
    package->mVarianceEntries.Clear();
    package->mEffectEntries.Reserve(int32_t(mRecordedEffects.size()));
    package->mVarianceEntries.Reserve(mRecordedVarianceCount);
    for (const auto& [key, effect] : mRecordedEffects) {
        package->mEffectEntries.Push(RxEffectPreloadPackage::EffectEntry{effect.mEffectType, effect.mFeatures, effect.mTimeNeeded});
        // The variances of all effects go into one flat array, so each one carries its effect's
        // type and features.
        for (const auto& [variantKey, variance] : effect.mVariances)
            package->mVarianceEntries.Push(RxEffectPreloadPackage::VarianceEntry
                {effect.mEffectType, effect.mFeatures, variance.mVariance, variance.mBlendMode, variance.mTimeNeeded});
    }
    auto byTime = [](const auto& a, const auto& b) { return a.mTimeNeeded < b.mTimeNeeded; };
    // Update depends on time order when it compares entries with the elapsed time. The maps are
    // walked in key order and the sort is stable, so entries with equal times stay in key order.
    std::stable_sort(package->mEffectEntries.begin(), package->mEffectEntries.end(), byTime);
    std::stable_sort(package->mVarianceEntries.begin(), package->mVarianceEntries.end(), byTime);
    return mhRecordingPackage.Save();
}

void RxEffectPreloadManager::EndRecording() {
    if (!mbRecording) return;
    // Must come before the clearing, since it reads the map and the package handle that are
    // dropped below.
    WriteRecording();
    mRecordedEffects.clear();
    mRecordedVarianceCount = 0;
    mRecordStartTime = 0.0f;
    mLastWriteTime = 0.0f;
    mbRecording = false;
    mhRecordingPackage = HandleLock<RxEffectPreloadPackage>();
}

void RxEffectPreloadManager::PreloadPackage(const Handle<RxEffectPreloadPackage>& handle, float timeOffset,
                                            int32_t priority) {
    RxEffectPreloadPackage* package = PackageOf(handle);
    if (!package) return;
    ConsoleMessage(0, "Render", "Preloading the effects of %s: %d effects, %d variances", handle.GetObjectName().ToNameText(),
                   int(package->mEffectEntries.GetSize()), int(package->mVarianceEntries.GetSize()));
    // Without a load manager nothing is requested, but the package is still queued and its
    // programs are made once the binaries are present.
    if (AsyncLoadManager* loads = AsyncLoadManager::Get()) {
        float timeBase = 0.0f;
        const WeakPtr<PreloadTimer> timer = CachePreloadTimer(timeBase);
        // The requests share one timer and time base and are handed over as one batch. An entry
        // recorded at 1.5 with an offset of 2 is asked for with time 3.5.
        PreloadRequestList list(timer, timeBase);
        const int32_t quality = GetEffectQualityLevel();
        for (const RxEffectPreloadPackage::EffectEntry& entry : package->mEffectEntries)
            loads->Preload(list, ResourceAddress(GetEffectBinaryName(entry.mEffectType, entry.mFeatures, quality)),
                           TypeDescriptionOf<RxEffectBinary>(), entry.mTimeNeeded + timeOffset, priority, false, -1.0f);
        loads->EnqueueBatch(list);
    }
    PreloadEntry entry;
    entry.mhPackage = handle;
    entry.mQueueTime = EngineTime();
    mPreloadQueue.push_back(std::move(entry));
    // Makes a start in this same call. Update serves the front of the queue, which may be an
    // earlier package.
    Update();
}

void RxEffectPreloadManager::Update() {
    if (mPreloadQueue.empty()) return;
    // Packages are played one at a time, oldest first. The reference points into the vector, so it
    // must not be used after the erase at the end.
    PreloadEntry& entry = mPreloadQueue.front();
    RxEffectPreloadPackage* package = PackageOf(entry.mhPackage);
    if (!package) return;
    const int32_t quality = GetEffectQualityLevel();
    const uint64_t frame = RenderFrameManager::CurrentFrameNumber();
    const float elapsed = EngineTime() - entry.mQueueTime;
    int32_t made = 0;
    const int32_t count = package->mVarianceEntries.GetSize();
    while (entry.mNextVariance < count) {
        const RxEffectPreloadPackage::VarianceEntry& v = package->mVarianceEntries[entry.mNextVariance];
        // Only looked up: the frame never waits for a binary still on its way.
        const HandleBase found = HandleObjectInfoTable::Find(
            ResourceAddress(GetEffectBinaryName(v.mEffectType, v.mFeatures, quality)));
        HandleObjectInfo* record = found.GetHandleObjectInfo();
        auto* binary = record ? static_cast<RxEffectBinary*>(record->GetObjectPointerIfPresent()) : nullptr;
        // mNextVariance is not advanced, so the next call comes back to this variance; the ones
        // behind it wait too, which keeps the order.
        if (!binary) return;
        uint32_t variance = v.mVariance;
        // Recording took the alpha bits out when a blend mode was given, so they are derived from
        // that mode again.
        if (v.mBlendMode != -1) variance |= GetBlendModeEffectFeatures(v.mBlendMode);
        // A variance for which the binary gives no effect is passed over and does not count toward
        // the frame's limit.
        if (binary->GetEffect(variance)) {
            record->SetFrameUsed(EngineCounters::FrameCounter());
            binary->SetLastUsedFrame(frame);
            ++made;
        }
        ++entry.mNextVariance;
        // The test looks at the entry just handled. With 2.0 elapsed and times 0.5, 1.0, 1.5, 2.5
        // and 3.0, the third does not stop the loop because it is due; the fourth is made, is not
        // due and ends the pass.
        if (made >= kProgramsPerFrame && !(v.mTimeNeeded <= elapsed)) break;
    }
    // Also true for a package without variances: count is 0, the loop never runs and the package
    // leaves the queue on its first turn.
    if (entry.mNextVariance >= count) mPreloadQueue.erase(mPreloadQueue.begin());
}

void CreateEffectPreloadManager() {
    if (!gpEffectPreloadManager) gpEffectPreloadManager = new RxEffectPreloadManager();
}

void DestroyEffectPreloadManager() {
    delete gpEffectPreloadManager;
    // Cleared so that GetEffectPreloadManager gives null from here on and a later create makes a
    // fresh manager.
    gpEffectPreloadManager = nullptr;
}

RxEffectPreloadManager* GetEffectPreloadManager() { return gpEffectPreloadManager; }
