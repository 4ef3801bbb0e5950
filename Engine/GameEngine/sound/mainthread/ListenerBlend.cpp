/*
 * Follows the listener pose and player origin and posts the pose to be heard. Targets take each
 * accepted move at once; the current pose either snaps along with them or, after a jump, is
 * interpolated from a saved start pose. One timer drives the blend for both parts, and an update
 * posts at most once.
 */
#include "GameEngine/sound/mainthread/ListenerBlend.h"

#include <algorithm>
#include <cmath>

namespace SoundSystemInternal::MainThread {

namespace {

float SquaredDistance(const float a[3], const float b[3]) {
    const float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

void Store(float out[3], const Vector3& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

void Lerp(float out[3], const float a[3], const float b[3], float t) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] + (b[i] - a[i]) * t;
}

Quaternion QuaternionOf(const float q[4]) {
    Quaternion out;
    out.x = q[0];
    out.y = q[1];
    out.z = q[2];
    out.w = q[3];
    return out;
}

} // namespace

// Detects changes first, then advances any blend, so a jump already takes its first blend step in
// the frame it is seen.
void ListenerBlend::Update(bool hasScene, float maxMove, const std::optional<Placement>& listener,
                           const std::optional<Vector3>& playerOrigin, double now, const Post& post) {
    bool changed = false;
    bool startBlend = false;
    if (hasScene) {
        // Distances stay squared to avoid a root: a max move of 3 makes anything above 9 a jump.
        const float jumpSquared = maxMove * maxMove;
        const bool present = playerOrigin.has_value();
        if (uint8_t(present) != mTarget.mbUsePlayerOrigin) {
            // The flag is set in both poses because it cannot be interpolated; it takes effect at
            // once, even during a blend.
            mTarget.mbUsePlayerOrigin = mCurrent.mbUsePlayerOrigin = uint8_t(present);
            changed = true;
        }
        if (present) {
            float at[3];
            Store(at, *playerOrigin);
            const float moved = SquaredDistance(at, mTarget.mPlayerOrigin);
            // Measured from the last accepted target, so slow drift adds up until it passes 0.01
            // units and is not lost.
            if (moved > 1e-4f) {
                Store(mTarget.mPlayerOrigin, *playerOrigin);
                changed = true;
                if (maxMove > 0.0f && moved > jumpSquared) {
                    startBlend = true;
                } else {
                    Store(mStart.mPlayerOrigin, *playerOrigin);
                    Store(mCurrent.mPlayerOrigin, *playerOrigin);
                }
            }
        }
        if (listener) {
            float at[3];
            Store(at, listener->mPosition);
            const float moved = SquaredDistance(at, mTarget.mListenerPosition);
            const float q[4] = {listener->mOrientation.x, listener->mOrientation.y, listener->mOrientation.z,
                                listener->mOrientation.w};
            bool turned = false;
            for (int i = 0; i < 4; ++i) turned = turned || std::fabs(q[i] - mTarget.mListenerOrientation[i]) > 0.001f;
            if (moved > 1e-4f || turned) {
                Store(mTarget.mListenerPosition, listener->mPosition);
                std::copy(q, q + 4, mTarget.mListenerOrientation);
                changed = true;
                if (maxMove > 0.0f && moved > jumpSquared) {
                    startBlend = true;
                } else {
                    // The start pose is written too, since a blend recomputes the current pose
                    // from it: with start and target equal, a blend begun by the player origin
                    // holds this part at its new place.
                    Store(mStart.mListenerPosition, listener->mPosition);
                    Store(mCurrent.mListenerPosition, listener->mPosition);
                    std::copy(q, q + 4, mStart.mListenerOrientation);
                    std::copy(q, q + 4, mCurrent.mListenerOrientation);
                }
            }
        }
    }
    if (startBlend) {
        // Starting from the current pose keeps a second jump during a blend continuous; the timer
        // begins again in full.
        mStart = mCurrent;
        mTimeLeft = kBlendSeconds;
    }
    if (mTimeLeft > 0.0f) {
        // The last step time advances only while blending, so after a rest the difference can be
        // huge. The cap limits that first step to 0.05 s: 0.20 s remain and t is 0.2. A clock that
        // goes backwards counts as no step.
        const float step = std::min(float(now - mLastStep), kMaxStep);
        mLastStep = now;
        mTimeLeft = std::max(0.0f, mTimeLeft - std::max(step, 0.0f));
        const float t = 1.0f - mTimeLeft / kBlendSeconds;
        Lerp(mCurrent.mListenerPosition, mStart.mListenerPosition, mTarget.mListenerPosition, t);
        Lerp(mCurrent.mPlayerOrigin, mStart.mPlayerOrigin, mTarget.mPlayerOrigin, t);
        Quaternion turned;
        Quaternion::SlerpInto(turned, QuaternionOf(mStart.mListenerOrientation),
                              QuaternionOf(mTarget.mListenerOrientation), t);
        const float q[4] = {turned.x, turned.y, turned.z, turned.w};
        std::copy(q, q + 4, mCurrent.mListenerOrientation);
        post(mCurrent);
        return;
    }
    if (changed) post(mCurrent);
}

} // namespace SoundSystemInternal::MainThread
