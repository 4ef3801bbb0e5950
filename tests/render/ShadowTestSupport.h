#pragma once

// A scene camera, a light and a frame heap for the shadow builders, with casters given as world boxes.

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/LightInstance.h"
#include "GameEngine/render/RxRenderStateBlock.h"
#include "GameEngine/render/ShadowCamera.h"
#include "GameEngine/render/ShadowRecord.h"
#include "GameEngine/scene/Camera.h"

#include <cmath>
#include <vector>

namespace shadowtest {

// The eight corners of a box in the order meshes give them, and their mean.
inline ShadowCaster BoxCaster(const Vector3& lo, const Vector3& hi) {
    ShadowCaster caster;
    const Vector3 c[8] = {{lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z},
                          {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z}};
    Vector3 sum;
    for (int i = 0; i < 8; ++i) {
        caster.mCorners[i] = c[i];
        sum += c[i];
    }
    caster.mCenter = sum * 0.125f;
    return caster;
}

inline bool IsFinite(const Matrix4& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(m[r][c])) return false;
    return true;
}

// A scene camera at the origin looking along +z (near 1, far 100), and a light of the given kind.
class ShadowBuildFixture {
public:
    explicit ShadowBuildFixture(int32_t lightType = 9) : mLight(static_cast<Scene*>(nullptr)) {
        RxRenderStateBlock::InitLayout();
        mCamera.SetNearClip(1.0f);
        mCamera.SetFarClip(100.0f);
        mCamera.SetFieldOfView(60.0f);
        mCamera.SetAspectRatioSetting(16.0f / 9.0f);
        mLight.mLightType.mLightType = lightType;
        mLight.shadowBias = 0.2f;
        mLight.shadowMaxDistance = 100.0f;
        SetLightDirection(Vector3(0.0f, -1.0f, 0.3f));
        mContext.mpHeap = &mHeap;
        mContext.mpCamera = &mCamera;
    }
    ~ShadowBuildFixture() { mHeap.Reset(); }

    void SetLightDirection(const Vector3& d) { mLight.cachedWorldTransform.mRot.SetFromDirection(d.Normalized()); }
    void AddCaster(const Vector3& lo, const Vector3& hi) { mCasters.push_back(BoxCaster(lo, hi)); }
    ShadowCasterList Casters() { return ShadowCasterList{mCasters.data(), int32_t(mCasters.size())}; }

    std::vector<ShadowRecord*> Records() const {
        std::vector<ShadowRecord*> out;
        for (ShadowRecord* r = mContext.mpFirstRecord; r; r = r->mpNext) out.push_back(r);
        return out;
    }

    LinearHeap mHeap{256 * 1024};
    Camera mCamera;
    LightInstance mLight;
    std::vector<ShadowCaster> mCasters;
    ShadowContext mContext;
};

} // namespace shadowtest
