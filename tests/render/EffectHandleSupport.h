#pragma once

// Effect binaries built by the effect builder, put behind the handles the device resolves, as the game's
// effect package would: the tests that draw through real effects share this.

#include "meta/MetaStreamTestSupport.h"

#include "EffectBuild/EffectBuild.h"
#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxEffectManager.h"
#include "GameEngine/render/RxRenderResource.h"
#include "GameEngine/resource/Handle.h"

#include <gtest/gtest.h>

#include <vector>

namespace rendertest {

// Reads each built file of the first technique and sets it behind its resolved handle (appended to handles).
inline ::testing::AssertionResult InstallBuiltEffects(const std::vector<EffectBuildFile>& files,
                                                      std::vector<Handle<RxEffectBinary>>& handles) {
    MetaClassDescription* type = TypeDescriptionOf<RxEffectBinary>();
    for (const EffectBuildFile& file : files) {
        auto* binary = static_cast<RxEffectBinary*>(type->New());
        const testsupport::Bytes bytes(file.mBytes.begin(), file.mBytes.end());
        if (metatest::ReadObject(bytes, binary, type) != eMetaOp_Succeed) {
            RxRenderResource::Release(binary);
            return ::testing::AssertionFailure() << file.mName << " does not read";
        }
        if (binary->mEffectTechnique != 0) {
            RxRenderResource::Release(binary);
            continue;
        }
        Handle<RxEffectBinary>& handle = handles.emplace_back();
        ResolveEffectBinaryHandle(handle, binary->mEffectType, binary->mEffectFeatures, 0);
        if (handle.IsEmpty()) {
            RxRenderResource::Release(binary);
            return ::testing::AssertionFailure() << file.mName << " resolves to no handle";
        }
        handle.GetHandleObjectInfo()->SetObject(binary);
    }
    return ::testing::AssertionSuccess();
}

// Takes the binaries from behind their handles and releases them.
inline void ReleaseEffectHandles(std::vector<Handle<RxEffectBinary>>& handles) {
    for (Handle<RxEffectBinary>& handle : handles)
        if (auto* binary = static_cast<RxEffectBinary*>(handle.GetHandleObjectInfo()->GetObject())) {
            handle.GetHandleObjectInfo()->SetObject(nullptr);
            RxRenderResource::Release(binary);
        }
    handles.clear();
}

} // namespace rendertest
