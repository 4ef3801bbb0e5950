#include "GameEngine/scene/Subtitle.h"

#include <atomic>
#include <bit>
#include <climits>
#include <vector>

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaCountedPtr.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/EnginePreferences.h"
#include "GameEngine/scene/Agent.h"

namespace {

// The keys of the sequences whose first line has begun and whose last has not ended.
std::set<String>& ActiveSubtitleSequences() {
    static std::set<String>* keys = new std::set<String>();
    return *keys;
}

Callbacks& SubtitleCallbackList(int which) {
    static Callbacks* lists = new Callbacks[4];
    return lists[which];
}

} // namespace

Callbacks& Subtitle::CreateCallbacks() { return SubtitleCallbackList(0); }
Callbacks& Subtitle::DestroyCallbacks() { return SubtitleCallbackList(1); }
Callbacks& Subtitle::BeginSequenceCallbacks() { return SubtitleCallbackList(2); }
Callbacks& Subtitle::EndSequenceCallbacks() { return SubtitleCallbackList(3); }

int32_t Subtitle::NextFreeID() {
    int32_t id = sNextID < 1 ? 1 : sNextID;
    // Fewer subtitles than ids exist, so this ends.
    while (FindByID(id)) id = id == INT32_MAX ? 1 : id + 1;
    sNextID = id == INT32_MAX ? 1 : id + 1;
    return id;
}

Subtitle::Subtitle() : mFrameIndex(sFrames.size()), mID(NextFreeID()) {
    sFrames.push_back(FrameEntry{});
    sOwners.push_back(this);
    ++sCount;
}

Subtitle::Subtitle(const Subtitle& other) : Subtitle() {
    if (PlaybackController* controller = other.mpController.Get()) {
        mpController = controller;
        Frame().mpController = controller;
        Frame().mWatch.mLastContribution = other.Frame().mWatch.mLastContribution;
        controller->mStoppedCallbacks.Add(NewMethod(this, &Subtitle::OnControllerStopped));
    }
    mhLegacyLine = other.mhLegacyLine;
    mhLine = other.mhLine;
    mSequenceKey = other.mSequenceKey;
    mChoreName = other.mChoreName;
    mFlags = other.mFlags;
    mDialogInstanceID = other.mDialogInstanceID;
    mDisplayAgent = other.mDisplayAgent;
}

Subtitle::~Subtitle() {
    Stop();
    // Left in place: a pass may be walking the array.
    Frame().mpController = nullptr;
    sOwners[mFrameIndex] = nullptr;
    ++sDestroyedEntries;
    --sCount;
}

void Subtitle::DropDestroyedEntries() {
    if (sDestroyedEntries == 0 || sWalkDepth > 0) return;
    size_t kept = 0;
    for (size_t i = 0; i < sFrames.size(); ++i) {
        Subtitle* owner = sOwners[i];
        if (!owner) continue;
        sFrames[kept] = sFrames[i];
        sOwners[kept] = owner;
        owner->mFrameIndex = kept;
        ++kept;
    }
    sFrames.resize(kept);
    sOwners.resize(kept);
    sDestroyedEntries = 0;
}

void Subtitle::UpdateAll() {
    DropDestroyedEntries();
    ++sWalkDepth;
    // Newest first, as the periodic objects; entries added meanwhile are past the start and wait.
    // The step of a line whose contribution kept its very bits, with no skip asked, writes and calls nothing:
    // that costs one compare of the watch word. Only a step that ran (its callbacks may add subtitles) makes
    // the walk read the array's place again.
    // The steady line falls through to the next: one taken branch a line, the loop's own.
    const FrameEntry* frames = sFrames.data();
    for (const FrameEntry* entry = frames + sFrames.size(); entry != frames;) {
        --entry;
        const PlaybackController* controller = entry->mpController;
        if (controller == nullptr) [[unlikely]]
            continue;
        const Watch steady{controller->GetActiveContribution(), 0};
        if (std::bit_cast<uint64_t>(entry->mWatch) != std::bit_cast<uint64_t>(steady)) [[unlikely]] {
            const size_t index = size_t(entry - frames);
            UpdateFrame(index);
            frames = sFrames.data();
            entry = frames + index;
        }
    }
    --sWalkDepth;
}

void Subtitle::UpdateFrame(size_t index) {
    FrameEntry* entry = &sFrames[index];
    if (PlaybackController* controller = entry->mpController) {
        const float now = controller->GetActiveContribution();
        const float before = entry->mWatch.mLastContribution;
        // Written only when it moved: a frame of steady lines leaves the array clean.
        if (now != before) {
            entry->mWatch.mLastContribution = now;
            if ((before <= 0.0f) != (now <= 0.0f)) {
                Subtitle* owner = sOwners[index];
                if (!owner->OnContributionCrossed(before, now)) return;
                // The callbacks may have made subtitles, which can move the array.
                index = owner->mFrameIndex;
                entry = &sFrames[index];
            }
        }
        if (entry->mWatch.mAdvanceToEnd && entry->mpController) sOwners[index]->SkipToEnd();
    }
}

void Subtitle::DisplayLegacyLine(PlaybackController* controller, const Handle<LanguageResource>& line) {
    const int32_t id = mID;
    if (mpController) {
        ConsoleMessage(1, nullptr, "Warning: Subtitle::DisplayCommon, Subtitle object asked to display >1 time");
        Stop();
        // A callback of the stop may have destroyed this subtitle.
        if (FindByID(id) != this) return;
    }
    mpController = controller;
    Frame().mpController = controller;
    if (controller) controller->mStoppedCallbacks.Add(NewMethod(this, &Subtitle::OnControllerStopped));
    mhLegacyLine = line;
    mhLine = HandleLock<LanguageRes>();
}

void Subtitle::DisplayLine(PlaybackController* controller, const Handle<LanguageRes>& line) {
    const int32_t id = mID;
    DisplayLegacyLine(controller, Handle<LanguageResource>());
    if (FindByID(id) != this) return;
    mhLegacyLine = HandleLock<LanguageResource>();
    mhLine = line;
}

void Subtitle::OnControllerStopped(PlaybackController*&) { Stop(); }

namespace {
// Lang may make its first line off the main thread (a loading database).
std::atomic<const SubtitleLineReads*> gInstalledLineReads{nullptr};
} // namespace

const SubtitleLineReads* SubtitleLineReads::Get() { return gInstalledLineReads.load(std::memory_order_acquire); }

void SubtitleLineReads::Install(const SubtitleLineReads* reads) {
    gInstalledLineReads.store(reads, std::memory_order_release);
}

String Subtitle::LineField(bool prefix) const {
    const SubtitleLineReads* reads = SubtitleLineReads::Get();
    return reads && reads->mLineField ? reads->mLineField(mhLegacyLine, mhLine, prefix) : String();
}

bool Subtitle::IsSuppressed() const {
    const SubtitleLineReads* reads = SubtitleLineReads::Get();
    return reads && reads->mIsSuppressed && reads->mIsSuppressed(mhLegacyLine, mhLine, mpController.Get(), mDialogInstanceID);
}

String Subtitle::GetText() const {
    String text = GetFullText();
    text.StripBracketed();
    return text;
}

void Subtitle::CallWithID(Callbacks& list) {
    const int32_t id = mID;
    list.CallInt32(&id);
}

void Subtitle::BeginSequence() {
    if (IsSuppressed()) return;
    std::set<String>& keys = ActiveSubtitleSequences();
    const bool call = !BeginSequenceCallbacks().IsEmpty() && keys.empty();
    keys.insert(mSequenceKey);
    if (call) CallWithID(BeginSequenceCallbacks());
}

void Subtitle::EndSequence() {
    if (IsSuppressed()) return;
    std::set<String>& keys = ActiveSubtitleSequences();
    if (!keys.erase(mSequenceKey)) return;
    if (keys.empty()) CallWithID(EndSequenceCallbacks());
}

// Most frames only see the contribution stay on its side of zero: that path stays a small leaf, and the
// crossing that calls the scripts is out of line.
[[gnu::noinline]] bool Subtitle::OnContributionCrossed(float before, float now) {
    const int32_t id = mID;
    if (before <= 0.0f && now > 0.0f) {
        if (mFlags & eBeginsSequence) {
            BeginSequence();
            if (FindByID(id) != this) return false;
        }
        if (HasText() && !IsSuppressed()) {
            CallWithID(CreateCallbacks());
            if (FindByID(id) != this) return false;
        }
    } else if (before > 0.0f && now <= 0.0f) {
        if (HasText() && !IsSuppressed()) {
            CallWithID(DestroyCallbacks());
            if (FindByID(id) != this) return false;
        }
        if (mFlags & eEndsSequence) {
            EndSequence();
            if (FindByID(id) != this) return false;
        }
    }
    return true;
}

void Subtitle::SkipToEnd() {
    PlaybackController* root = mpController->GetRoot();
    root->SetTime(root->mTime + (mpController->mLength - mpController->mTime));
    root->mFlags |= PlaybackController::eFlagTimeJumped;
    mpController->mFlags |= 0x2000000u;
    Frame().mWatch.mAdvanceToEnd = 0;
}

void Subtitle::Stop() {
    const int32_t id = mID;
    SetDisplayAgent(nullptr);
    if (mpController) {
        mpController->mStoppedCallbacks.RemoveByTarget(this);
        mpController = nullptr;
        Frame().mpController = nullptr;
    }
    if (Frame().mWatch.mLastContribution > 0.0f) {
        Frame().mWatch.mLastContribution = 0.0f;
        if (HasText() && !IsSuppressed()) {
            CallWithID(DestroyCallbacks());
            if (FindByID(id) != this) return;
        }
    }
    if ((mFlags & eEndsSequence) && ActiveSubtitleSequences().count(mSequenceKey)) EndSequence();
}

void Subtitle::StopAll() {
    // Callbacks may destroy subtitles: walk a snapshot of ids and find each again.
    std::vector<int32_t> ids;
    for (const Subtitle* owner : sOwners)
        if (owner) ids.push_back(owner->mID);
    for (int32_t id : ids)
        if (Subtitle* subtitle = FindByID(id)) subtitle->Stop();
}

void Subtitle::ReleaseScriptCallbacks() {
    StopAll();
    for (int which = 0; which < 4; ++which) SubtitleCallbackList(which).Clear();
}

void Subtitle::SetDisplayAgent(Agent* agent) {
    if (agent == mDisplayAgent.Get()) return;
    // A destroyed agent is never touched: its weak pointer answers null.
    if (Agent* previous = mDisplayAgent.Get(); previous && spSetTextController) spSetTextController(*previous, nullptr);
    mDisplayAgent = nullptr;
    if (!agent) return;
    mDisplayAgent = agent;
    if (mpController && !mpController->GetScene()) mpController->SetScene(agent->GetScene());
    if (spSetTextController) spSetTextController(*agent, mpController.Get());
}

void Subtitle::AdvanceActive() {
    Subtitle* soonest = nullptr;
    float left = 0.0f;
    for (Subtitle* s : sOwners) {
        if (!s || !s->mpController || s->mpController->GetActiveContribution() <= 0.0f) continue;
        const float remaining = s->mpController->mLength - s->mpController->mTime;
        if (!soonest || remaining < left) {
            soonest = s;
            left = remaining;
        }
    }
    if (soonest) soonest->AdvanceToEnd();
}

Subtitle* Subtitle::FindByID(int32_t id) {
    for (Subtitle* owner : sOwners)
        if (owner && owner->mID == id) return owner;
    return nullptr;
}

Subtitle* Subtitle::FindActiveByDialogInstance(int32_t dialogInstanceID) {
    for (Subtitle* s : sOwners)
        if (s && s->mDialogInstanceID == dialogInstanceID && s->mpController &&
            s->mpController->GetActiveContribution() > 0.0f)
            return s;
    return nullptr;
}

bool Subtitle::AreSubtitlesEnabled() {
    bool enabled = true;
    if (PropertySet* prefs = EnginePreferences().GetObject())
        prefs->GetKeyValue(Symbol("Enable Subtitles"), enabled, PropertySet::eWithParents);
    return enabled;
}

void Subtitle::ClearSequences() { ActiveSubtitleSequences().clear(); }
