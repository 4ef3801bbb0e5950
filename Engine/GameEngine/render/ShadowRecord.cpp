/*
 * Reads what the device and the settings allow into one options value, and keeps a frame's
 * records, caster jobs and gobo jobs as linked lists in the order appended.
 */
#include "GameEngine/render/ShadowRecord.h"

#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RenderPreferences.h"
#include "GameEngine/render/RxEffectTypes.h"

namespace {

enum : int32_t {
    eShadowCapDepthTextures = 0,
    eShadowCapDepthBounds = 4,
    eShadowFeatureHighQuality = 2,
};

template <class T>
void AppendShadowLink(T*& first, T*& last, T* item) {
    item->mpNext = nullptr;
    if (last)
        last->mpNext = item;
    else
        first = item;
    last = item;
}

} // namespace

// mbReversedDepth and mMinimumBias are not set here and keep the struct's defaults, false and 0.
ShadowBuildOptions ShadowBuildOptions::FromDevice() {
    ShadowBuildOptions options;
    options.mQualityLevel = GetEffectQualityLevel();
    options.mbDepthTextures = RenderDevice::HasCapability(eShadowCapDepthTextures);
    options.mbDepthBounds = RenderDevice::HasCapability(eShadowCapDepthBounds);
    options.mbHighQualityEffect = IsRenderFeatureEnabled(eShadowFeatureHighQuality);
    return options;
}

void ShadowContext::AppendRecord(ShadowRecord* record) {
    // The old tail has to be read here, since AppendShadowLink sets only mpNext and then moves the
    // tail on to this record.
    record->mpPrev = mpLastRecord;
    AppendShadowLink(mpFirstRecord, mpLastRecord, record);
    ++mRecordCount;
}

void ShadowContext::AppendJob(ShadowCasterJob* job) {
    AppendShadowLink(mpFirstCasterJob, mpLastCasterJob, job);
    ++mCasterJobCount;
}

void ShadowContext::AppendJob(GoboJob* job) {
    AppendShadowLink(mpFirstGoboJob, mpLastGoboJob, job);
    ++mGoboJobCount;
}
