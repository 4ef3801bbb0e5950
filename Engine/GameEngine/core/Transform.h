#pragma once

#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"

// A rigid transform: rotate by mRot, then translate by mTrans. Default the identity.
struct Transform {
    Quaternion mRot;
    Vector3 mTrans;

    Transform() = default;
    Transform(const Quaternion& rot, const Vector3& trans) : mRot(rot), mTrans(trans) {}

    Vector3 TransformPoint(const Vector3& p) const { return mRot.Rotate(p) + mTrans; }
    // The transform that undoes this one (for a unit rotation).
    Transform Inverse() const {
        const Quaternion inverse = mRot.Conjugate();
        return Transform(inverse, -inverse.Rotate(mTrans));
    }

    // The text of mRot, "|", the text of mTrans: "0.000000,0.000000,0.000000,1.000000|1.000000,2.000000,3.000000".
    void FormatText(String& out) const;
    // Reads both parts around the first "|"; text without one leaves the transform as it is.
    void ParseText(const String& text);
};

// a, then b: the order of the matrix product (Matrix4::Compose(a) * Matrix4::Compose(b)).
inline Transform operator*(const Transform& a, const Transform& b) {
    return Transform(b.mRot * a.mRot, b.mRot.Rotate(a.mTrans) + b.mTrans);
}
