#include "GameEngine/animation/LipSync.h"

void LipSync::PhonemeChannel::SetPriority(int32_t priority) {
    if (mpController) mpController->SetPriority(priority);
}

void LipSync::PhonemeChannel::SetContribution(float contribution) {
    for (float& value : mBlendState) value = 0.0f;
    mContribution = contribution;
    if (mpController) mpController->SetContribution(contribution);
}

void LipSync::PhonemeChannel::ReleaseController() {
    if (mpController && !mpController->IsDone()) mpController->Kill();
    mpController = nullptr;
}

void LipSync::SetEnabled(bool enabled) {
    if (enabled == mbEnabled) return;
    mbEnabled = enabled;
    for (auto& [phoneme, channel] : mChannels)
        if (channel.mpController) channel.mpController->SetContribution(enabled ? 1.0f : 0.0f);
    for (auto& [name, entry] : mTables)
        if (entry->mpMaster) entry->mpMaster->SetContribution(enabled ? 1.0f : 0.0f);
}

namespace {

void KillUnlessDone(Ptr<PlaybackController>& controller) {
    if (controller && !controller->IsDone()) controller->Kill();
    controller = nullptr;
}

} // namespace

LipSync::TableEntry::~TableEntry() {
    if (mpMaster) mpMaster->Kill();
    mpMaster = nullptr;
    for (auto& phoneme : mActive) KillUnlessDone(phoneme->mpController);
    for (auto& [name, phoneme] : mIdle) KillUnlessDone(phoneme->mpController);
}

LipSync::ActivePhoneme* LipSync::TableEntry::CreatePhoneme(const Symbol& phoneme) {
    const PhonemeTable* table = mhTable.GetObject() ? static_cast<const PhonemeTable*>(mhTable.GetObject()) : nullptr;
    if (!table) return nullptr;
    const Symbol shape = table->GetAnimationName(phoneme);
    if (shape.IsEmpty()) return nullptr;
    auto* controller = new PlaybackController();
    if (!controller) return nullptr;
    Ptr<PlaybackController> held(controller);
    controller->SetName(shape);
    controller->SetParent(mpMaster.Get());
    controller->mFlags |= PlaybackController::eFlagLooping;
    controller->SetContribution(0.0f);
    controller->SetLength(table->GetAnimationLength(phoneme));
    controller->SetPriority(mpMaster ? mpMaster->mPriority : kMasterPriority);
    auto made = std::make_unique<ActivePhoneme>();
    made->mpController = held;
    made->mPhoneme = phoneme;
    ActivePhoneme* raw = made.get();
    mIdle.emplace(phoneme, std::move(made));
    return raw;
}

LipSync::ActivePhoneme* LipSync::TableEntry::StartPhoneme(const Symbol& phoneme) {
    auto idle = mIdle.find(phoneme);
    if (idle == mIdle.end()) {
        if (!CreatePhoneme(phoneme)) return nullptr;
        idle = mIdle.find(phoneme);
    }
    std::unique_ptr<ActivePhoneme> started = std::move(idle->second);
    mIdle.erase(idle);
    started->mpController->Play();
    mActive.push_front(std::move(started));
    return mActive.front().get();
}

void LipSync::TableEntry::UpdateActive(float dt) {
    for (auto it = mActive.begin(); it != mActive.end();) {
        ActivePhoneme& p = **it;
        const float total = p.mFadeIn + p.mHold + p.mFadeOut;
        if (p.mTime < total) {
            p.mpController->SetContribution(PhonemeContribution(p.mTime, p.mFadeIn, p.mHold, p.mFadeOut, p.mTarget));
            p.mTime += dt;
        }
        if (p.mTime < total) {
            ++it;
            continue;
        }
        std::unique_ptr<ActivePhoneme> retired = std::move(*it);
        it = mActive.erase(it);
        retired->mpController->Stop();
        retired->mTime = retired->mFadeIn = retired->mHold = retired->mFadeOut = retired->mTarget = 0.0f;
        retired->mpController->SetContribution(0.0f);
        retired->mpController->SetPriority(kMasterPriority);
        const Symbol name = retired->mPhoneme;
        mIdle.emplace(name, std::move(retired));
    }
}

LipSync::~LipSync() {
    mpCurrent = nullptr;
    mTables.clear();
    PlaybackController::UpdateAllNoTime();
}

float LipSync::PhonemeContribution(float t, float a, float h, float o, float c) {
    auto unit = [](float u) { return u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u); };
    if (a > 0.0f && t < a) {
        const float u = unit(t / a);
        return 0.5f * c * u + 1.5f * c * u * u - c * u * u * u;
    }
    if (h > 0.0f && t < a + h) {
        const float u = unit((t - a) / h);
        return c + 0.5f * c * u - 0.5f * c * u * u;
    }
    if (o > 0.0f) {
        const float u = unit((t - a - h) / o);
        return c - 0.5f * c * u - 1.5f * c * u * u + c * u * u * u;
    }
    return 0.0f;
}

void LipSync::OnPhonemeKey(const PhonemeKey& key) {
    mLastKey = key;
    if (!mpCurrent) return;
    ActivePhoneme* p = mpCurrent->StartPhoneme(key.mPhoneme);
    if (!p) return;
    p->mTarget = key.mTargetContribution;
    p->mTime = 0.0f;
    p->mFadeIn = key.mFadeInTime;
    p->mHold = key.mHoldTime;
    p->mFadeOut = key.mFadeOutTime;
    p->mpController->SetPriority(mNextPriority);
    mNextPriority += kPriorityStep;
}

std::unique_ptr<LipSync::TableEntry> LipSync::CreateTableEntry(const Handle<PhonemeTable>& table) {
    auto* object = static_cast<PhonemeTable*>(table.GetObject());
    if (!object) return nullptr;
    auto entry = std::make_unique<TableEntry>();
    auto* master = new PlaybackController();
    if (!master) return nullptr;
    entry->mpMaster = Ptr<PlaybackController>(master);
    master->SetName(table.GetObjectName());
    master->SetLength(1.0f);
    master->SetContribution(mbEnabled ? 1.0f : 0.0f);
    master->mFlags |= PlaybackController::eFlagLooping;
    master->SetPriority(kMasterPriority);
    entry->mhTable = HandleLock<PhonemeTable>(static_cast<const HandleBase&>(table));
    for (const auto& [phoneme, shape] : object->mAnimations) entry->CreatePhoneme(phoneme);
    return entry;
}

void LipSync::SetTable(const Handle<PhonemeTable>& table) {
    const Symbol name = table.GetObjectName();
    if (mpCurrent && mpCurrent->mhTable.GetObjectName() == name) return;
    if (!table.GetObject()) {
        mpCurrent = nullptr;
        return;
    }
    auto found = mTables.find(name);
    if (found != mTables.end()) {
        mpCurrent = found->second.get();
        return;
    }
    std::unique_ptr<TableEntry> entry = CreateTableEntry(table);
    if (!entry) {
        mpCurrent = nullptr;
        return;
    }
    mpCurrent = entry.get();
    entry->mpMaster->Play();
    mTables[name] = std::move(entry);
}

void LipSync::Update(float dt) {
    for (auto& [name, entry] : mTables) entry->UpdateActive(dt);
    int32_t active = 0;
    for (auto it = mTables.begin(); it != mTables.end();) {
        active += it->second->CountActive();
        if (it->second.get() != mpCurrent && it->second->CountActive() == 0)
            it = mTables.erase(it);
        else
            ++it;
    }
    if (active == 0) mNextPriority = kFirstPhonemePriority;
}
