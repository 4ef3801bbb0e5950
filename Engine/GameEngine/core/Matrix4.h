#pragma once

#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Vector.h"

// A 4x4 float matrix, row-major: mEntries[i][j] is row i, column j (float number 4i + j). Vectors are rows
// multiplied on the left (v' = v M), so the translation is the fourth row and A * B applies A first.
// The rotation of a quaternion maps a row vector exactly as Quaternion::RotateVector does.
// Default the identity.
struct Matrix4 {
    float mEntries[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    Matrix4() = default;
    Matrix4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13, float m20,
            float m21, float m22, float m23, float m30, float m31, float m32, float m33)
        : mEntries{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}} {}

    float* operator[](int row) { return mEntries[row]; }
    const float* operator[](int row) const { return mEntries[row]; }

    // Construction: each writes all sixteen floats.
    Matrix4& SetIdentity();
    Matrix4& SetZero();
    Matrix4& SetScale(float s);
    Matrix4& SetScale(float sx, float sy, float sz);
    Matrix4& SetTranslation(const Vector3& t);
    Matrix4& SetScaleTranslation(const Vector3& s, const Vector3& t);
    Matrix4& SetRotation(const Quaternion& q);
    // Rotation by q, then translation by t.
    Matrix4& Compose(const Quaternion& q, const Vector3& t);
    // Uniform scale, rotation, translation.
    Matrix4& Compose(float s, const Quaternion& q, const Vector3& t);
    Matrix4& ComposeScaled(const Vector3& scale, const Quaternion& q, const Vector3& t);
    // The rotation of q after a half turn about y (q * h).
    Matrix4& SetRotationTurned(const Quaternion& q);
    // An upright frame facing where q faces: rows right, up (0, 1, 0), forward.
    Matrix4& SetFacingUpright(const Quaternion& q);
    // A frame facing where qa faces with qb's up: rows right, up, forward.
    Matrix4& SetFacing(const Quaternion& qa, const Quaternion& qb);

    // Arithmetic. The in-place forms change this matrix (the left operand).
    static Matrix4 Multiply(const Matrix4& a, const Matrix4& b);
    Matrix4& Multiply(const Matrix4& b);
    static Matrix4 Add(const Matrix4& a, const Matrix4& b);
    Matrix4& Add(const Matrix4& b);
    static Matrix4 Subtract(const Matrix4& a, const Matrix4& b);
    Matrix4& Subtract(const Matrix4& b);
    static Matrix4 Scale(const Matrix4& a, float f);
    Matrix4& Scale(float f);
    // a times the inverse of b.
    static Matrix4 Divide(const Matrix4& a, const Matrix4& b);
    Matrix4& Divide(const Matrix4& b);
    Matrix4 Transpose() const;
    float Determinant() const;
    // By cofactors; the identity when the determinant is exactly 0.
    Matrix4 Inverse() const;
    // Gauss-Jordan elimination with full pivoting; the identity for a singular matrix.
    Matrix4 InverseGaussJordan() const;
    // For a rotation with uniform scale plus translation only.
    Matrix4 InverseAffineUniform() const;
    // False as soon as an element differs from the identity's by tolerance or more.
    bool IsIdentity(float tolerance) const;

    // The row vector (p, 1) times the matrix, without the division by w.
    Vector3 TransformPoint(const Vector3& p) const;
    // The row vector (v, 0) times the matrix.
    Vector3 TransformDirection(const Vector3& v) const;

    // Projections (depth 0 at zn, 1 at zf) and views, left- and right-handed.
    Matrix4& SetPerspectiveLH(float w, float h, float zn, float zf);
    Matrix4& SetPerspectiveRH(float w, float h, float zn, float zf);
    Matrix4& SetPerspectiveFovLH(float fovy, float aspect, float zn, float zf);
    Matrix4& SetPerspectiveFovRH(float fovy, float aspect, float zn, float zf);
    Matrix4& SetOrthographicLH(float w, float h, float zn, float zf);
    Matrix4& SetOrthographicRH(float w, float h, float zn, float zf);
    Matrix4& SetOrthographic(float l, float r, float b, float t, float zn, float zf);
    Matrix4& SetOrthographicRHOffCenter(float l, float r, float b, float t, float zn, float zf);
    Matrix4& SetLookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up);
    Matrix4& SetLookAtRH(const Vector3& eye, const Vector3& at, const Vector3& up);
};

inline Matrix4 operator*(const Matrix4& a, const Matrix4& b) { return Matrix4::Multiply(a, b); }
inline Vector3 operator*(const Vector3& p, const Matrix4& m) { return m.TransformPoint(p); }
