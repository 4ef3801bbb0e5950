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
}
