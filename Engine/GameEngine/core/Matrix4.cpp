/*
 * Builds and combines 4x4 float matrices for row vectors: a point multiplies from the left,
 * translation sits in row 3, and in a product the left matrix acts first. Setters overwrite the
 * whole matrix and return it for chaining, while the static arithmetic functions return a new one
 * that the in-place forms then assign. There are three inverses: by cofactors, by elimination with
 * pivoting, and a short one for rotation with uniform scale and translation. The projections map
 * depth to 0 at the near plane and 1 at the far plane, and the view matrices pair with them by
 * handedness.
 */
#include "GameEngine/core/Matrix4.h"

#include <cmath>
#include <utility>

Matrix4& Matrix4::SetIdentity() {
    *this = Matrix4();
    return *this;
}

Matrix4& Matrix4::SetZero() {
    for (auto& row : mEntries)
        for (float& e : row) e = 0.0f;
    return *this;
}

Matrix4& Matrix4::SetScale(float s) { return SetScale(s, s, s); }

Matrix4& Matrix4::SetScale(float sx, float sy, float sz) {
    *this = Matrix4(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
    return *this;
}

Matrix4& Matrix4::SetTranslation(const Vector3& t) {
    *this = Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, t.x, t.y, t.z, 1);
    return *this;
}

// The scale acts before the translation, so the offset is not scaled: x = 1 with scale 2 and
// offset 5 becomes 7.
Matrix4& Matrix4::SetScaleTranslation(const Vector3& s, const Vector3& t) {
    *this = Matrix4(s.x, 0, 0, 0, 0, s.y, 0, 0, 0, 0, s.z, 0, t.x, t.y, t.z, 1);
    return *this;
}

// Expects a unit quaternion; nothing is normalised here, so another length would distort the
// result. A quarter turn about z has z = w = 0.7071, which makes row 0 (0, 1, 0): the x axis goes
// to y.
Matrix4& Matrix4::SetRotation(const Quaternion& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    *this = Matrix4(1.0f - 2.0f * y * y - 2.0f * z * z, 2.0f * x * y + 2.0f * w * z, 2.0f * x * z - 2.0f * w * y, 0.0f,
                    2.0f * x * y - 2.0f * w * z, 1.0f - 2.0f * x * x - 2.0f * z * z, 2.0f * y * z + 2.0f * w * x, 0.0f,
                    2.0f * x * z + 2.0f * w * y, 2.0f * y * z - 2.0f * w * x, 1.0f - 2.0f * x * x - 2.0f * y * y, 0.0f,
                    0.0f, 0.0f, 0.0f, 1.0f);
    return *this;
}

// SetRotation writes all sixteen entries, so the translation has to be filled in after it.
Matrix4& Matrix4::Compose(const Quaternion& q, const Vector3& t) {
    SetRotation(q);
    mEntries[3][0] = t.x;
    mEntries[3][1] = t.y;
    mEntries[3][2] = t.z;
    return *this;
}

Matrix4& Matrix4::Compose(float s, const Quaternion& q, const Vector3& t) { return ComposeScaled(Vector3(s, s, s), q, t); }

Matrix4& Matrix4::ComposeScaled(const Vector3& scale, const Quaternion& q, const Vector3& t) {
    SetRotation(q);
    const float s[3] = {scale.x, scale.y, scale.z};
    // Multiplying row i by s[i] scales along the object's own axes before the rotation turns them.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) mEntries[i][j] *= s[i];
    // SetRotation left zeros in this row, so adding amounts to assigning, and the translation
    // stays unscaled.
    mEntries[3][0] += t.x;
    mEntries[3][1] += t.y;
    mEntries[3][2] += t.z;
    return *this;
}

namespace {

// The half turn about y, from the engine's own value of pi/2.
const Quaternion& HalfTurnAboutY() {
    static const Quaternion sTurn = [] {
        // A quaternion holds the sine and cosine of half its angle, so a half turn uses pi/2. This
        // value is slightly below pi/2, which leaves w near 1.2e-8 instead of 0.
        const double half = 1.5707963146269321;
        return Quaternion(0.0f, static_cast<float>(std::sin(half)), 0.0f, static_cast<float>(std::cos(half))).Normalize();
    }();
    return sTurn;
}

void SetRow(Matrix4& m, int row, const Vector3& v, float w) {
    m[row][0] = v.x;
    m[row][1] = v.y;
    m[row][2] = v.z;
    m[row][3] = w;
}

} // namespace

Matrix4& Matrix4::SetRotationTurned(const Quaternion& q) { return SetRotation(q * HalfTurnAboutY()); }

// Row 1 is the world's up whatever q is; q decides only row 0 and, through it, row 2. The identity
// quaternion gives right = (-1, 0, 0) and row 2 = (0, 0, -1), so row 2 points against forward.
Matrix4& Matrix4::SetFacingUpright(const Quaternion& q) {
    const Vector3 up(0.0f, 1.0f, 0.0f);
    const Vector3 forward = q.Rotate(Vector3(0.0f, 0.0f, 1.0f));
    const Vector3 right = Cross(forward, q.Rotate(up)).Normalized();
    SetRow(*this, 0, right, 0.0f);
    SetRow(*this, 1, up, 0.0f);
    SetRow(*this, 2, Cross(right, up).Normalized(), 0.0f);
    SetRow(*this, 3, Vector3(), 1.0f);
    return *this;
}

// Takes forward from qa and up from qb. Up is kept exactly, and row 2 becomes the reverse of
// forward with its part along up removed, so the rows are perpendicular even when the two inputs
// are not. Forward and up must not be parallel, as their cross product would vanish.
Matrix4& Matrix4::SetFacing(const Quaternion& qa, const Quaternion& qb) {
    const Vector3 forward = qa.Rotate(Vector3(0.0f, 0.0f, 1.0f));
    const Vector3 up = qb.Rotate(Vector3(0.0f, 1.0f, 0.0f));
    const Vector3 right = Cross(forward, up).Normalized();
    SetRow(*this, 0, right, 0.0f);
    SetRow(*this, 1, up, 0.0f);
    SetRow(*this, 2, Cross(right, up).Normalized(), 0.0f);
    SetRow(*this, 3, Vector3(), 1.0f);
    return *this;
}

// ---- Arithmetic ---------------------------------------------------------------------------------------

Matrix4 Matrix4::Multiply(const Matrix4& a, const Matrix4& b) {
    // The result is gathered in its own matrix, so either operand may also be the destination of
    // the in-place form, as when a matrix is squared.
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
    return r;
}

Matrix4& Matrix4::Multiply(const Matrix4& b) {
    *this = Multiply(*this, b);
    return *this;
}

Matrix4 Matrix4::Add(const Matrix4& a, const Matrix4& b) {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r[i][j] = a[i][j] + b[i][j];
    return r;
}

Matrix4& Matrix4::Add(const Matrix4& b) {
    *this = Add(*this, b);
    return *this;
}

Matrix4 Matrix4::Subtract(const Matrix4& a, const Matrix4& b) {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r[i][j] = a[i][j] - b[i][j];
    return r;
}

Matrix4& Matrix4::Subtract(const Matrix4& b) {
    *this = Subtract(*this, b);
    return *this;
}

Matrix4 Matrix4::Scale(const Matrix4& a, float f) {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r[i][j] = a[i][j] * f;
    return r;
}

Matrix4& Matrix4::Scale(float f) {
    *this = Scale(*this, f);
    return *this;
}

// Multiplies by the inverse on the right, which undoes b when b was applied last. For a b with
// determinant 0, Inverse answers the identity and a comes back unchanged.
Matrix4 Matrix4::Divide(const Matrix4& a, const Matrix4& b) { return Multiply(a, b.Inverse()); }

Matrix4& Matrix4::Divide(const Matrix4& b) {
    *this = Divide(*this, b);
    return *this;
}

Matrix4 Matrix4::Transpose() const {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r[i][j] = mEntries[j][i];
    return r;
}

namespace {

// The six 2x2 minors of the first two rows (s) and of the last two rows (c), the terms of both the
// determinant and the cofactors.
struct Minors {
    // Both arrays take the column pairs in the order 01, 02, 03, 12, 13, 23, so s[i] and c[5 - i]
    // use complementary columns. Determinant and Inverse rely on this order.
    float s[6];
    float c[6];
    explicit Minors(const Matrix4& m) {
        const auto& a = m.mEntries;
        s[0] = a[0][0] * a[1][1] - a[0][1] * a[1][0];
        s[1] = a[0][0] * a[1][2] - a[0][2] * a[1][0];
        s[2] = a[0][0] * a[1][3] - a[0][3] * a[1][0];
        s[3] = a[0][1] * a[1][2] - a[0][2] * a[1][1];
        s[4] = a[0][1] * a[1][3] - a[0][3] * a[1][1];
        s[5] = a[0][2] * a[1][3] - a[0][3] * a[1][2];
        c[0] = a[2][0] * a[3][1] - a[2][1] * a[3][0];
        c[1] = a[2][0] * a[3][2] - a[2][2] * a[3][0];
        c[2] = a[2][0] * a[3][3] - a[2][3] * a[3][0];
        c[3] = a[2][1] * a[3][2] - a[2][2] * a[3][1];
        c[4] = a[2][1] * a[3][3] - a[2][3] * a[3][1];
        c[5] = a[2][2] * a[3][3] - a[2][3] * a[3][2];
    }
    // Expansion along the first two rows: each minor times the one from the other two columns,
    // with alternating signs by column pair. For the identity only s[0] * c[5] = 1 remains.
    float Determinant() const { return s[0] * c[5] - s[1] * c[4] + s[2] * c[3] + s[3] * c[2] - s[4] * c[1] + s[5] * c[0]; }
};

} // namespace

float Matrix4::Determinant() const { return Minors(*this).Determinant(); }

Matrix4 Matrix4::Inverse() const {
    const Minors m(*this);
    const float det = m.Determinant();
    // Only a determinant of exactly 0 counts as singular and gives the identity, so a caller that
    // must tell the cases apart has to check Determinant itself.
    if (det == 0.0f) return Matrix4();
    const auto& a = mEntries;
    const float* s = m.s;
    const float* c = m.c;
    // These are the cofactors, already transposed: result columns 0 and 1 use the minors of the
    // lower rows, columns 2 and 3 those of the upper rows. For a diagonal of 2, 4, 5, 1 the first
    // entry is 4 * 5 = 20, and dividing by the determinant 40 gives 0.5.
    Matrix4 r(a[1][1] * c[5] - a[1][2] * c[4] + a[1][3] * c[3], -a[0][1] * c[5] + a[0][2] * c[4] - a[0][3] * c[3],
              a[3][1] * s[5] - a[3][2] * s[4] + a[3][3] * s[3], -a[2][1] * s[5] + a[2][2] * s[4] - a[2][3] * s[3],
              -a[1][0] * c[5] + a[1][2] * c[2] - a[1][3] * c[1], a[0][0] * c[5] - a[0][2] * c[2] + a[0][3] * c[1],
              -a[3][0] * s[5] + a[3][2] * s[2] - a[3][3] * s[1], a[2][0] * s[5] - a[2][2] * s[2] + a[2][3] * s[1],
              a[1][0] * c[4] - a[1][1] * c[2] + a[1][3] * c[0], -a[0][0] * c[4] + a[0][1] * c[2] - a[0][3] * c[0],
              a[3][0] * s[4] - a[3][1] * s[2] + a[3][3] * s[0], -a[2][0] * s[4] + a[2][1] * s[2] - a[2][3] * s[0],
              -a[1][0] * c[3] + a[1][1] * c[1] - a[1][2] * c[0], a[0][0] * c[3] - a[0][1] * c[1] + a[0][2] * c[0],
              -a[3][0] * s[3] + a[3][1] * s[1] - a[3][2] * s[0], a[2][0] * s[3] - a[2][1] * s[1] + a[2][2] * s[0]);
    for (auto& row : r.mEntries)
        for (float& e : row) e /= det;
    return r;
}

// Inverts in place by elimination, taking the largest remaining entry as pivot in each pass to
// limit rounding error. A singular matrix gives the identity.
Matrix4 Matrix4::InverseGaussJordan() const {
    Matrix4 m(*this);
    int pivotCount[4] = {0, 0, 0, 0};
    int pivotRow[4];
    int pivotColumn[4];
    for (int pass = 0; pass < 4; ++pass) {
        float largest = 0.0f;
        int row = -1;
        int column = -1;
        for (int j = 0; j < 4; ++j) {
            // A count of 1 marks a row and column already reduced; neither may supply another
            // pivot.
            if (pivotCount[j] == 1) continue;
            for (int k = 0; k < 4; ++k) {
                if (pivotCount[k] == 0) {
                    const float v = std::fabs(m[j][k]);
                    // With >= a remainder made only of zeros still yields a position, and the test
                    // for a zero pivot below catches it. A NaN fails the comparison and is never
                    // picked.
                    if (v >= largest) {
                        largest = v;
                        row = j;
                        column = k;
                    }
                } else if (pivotCount[k] > 1) {
                    return Matrix4();
                }
            }
        }
        // Only NaNs left to pick from.
        if (row < 0) return Matrix4();
        ++pivotCount[column];
        // The row swap brings the pivot onto the diagonal. Both indices are kept because the swap
        // must be undone at the end.
        if (row != column)
            for (int k = 0; k < 4; ++k) std::swap(m[row][k], m[column][k]);
        pivotRow[pass] = row;
        pivotColumn[pass] = column;

        const float pivot = m[column][column];
        if (pivot == 0.0f) return Matrix4();
        const float inverse = 1.0f / pivot;
        // Writing 1 before the row is scaled leaves 1/pivot in this place, so the inverse grows in
        // the same storage. A row 2, 6 with pivot 2 becomes 0.5, 3.
        m[column][column] = 1.0f;
        for (int k = 0; k < 4; ++k) m[column][k] *= inverse;
        for (int other = 0; other < 4; ++other) {
            if (other == column) continue;
            const float factor = m[other][column];
            // Clearing the entry first makes the subtraction leave minus factor/pivot here, the
            // inverse's part, rather than the 0 of plain elimination.
            m[other][column] = 0.0f;
            for (int k = 0; k < 4; ++k) m[other][k] -= m[column][k] * factor;
        }
    }
    // Swapped rows of the input show up as swapped columns of the inverse, so columns are
    // exchanged, last swap first.
    for (int pass = 3; pass >= 0; --pass)
        if (pivotRow[pass] != pivotColumn[pass])
            for (int k = 0; k < 4; ++k) std::swap(m[k][pivotRow[pass]], m[k][pivotColumn[pass]]);
    return m;
}

// Valid only for a rotation with one nonzero scale for all axes, plus a translation. The scale is
// read from row 0 alone, and the input's last column is ignored.
Matrix4 Matrix4::InverseAffineUniform() const {
    const auto& a = mEntries;
    // This is the squared scale. The transpose still carries the scale once, so dividing by the
    // square leaves its reciprocal: scale 2 gives 2 / 4 = 0.5.
    const float scale = a[0][0] * a[0][0] + a[0][1] * a[0][1] + a[0][2] * a[0][2];
    Matrix4 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = a[j][i] / scale;
    // Uses the finished 3x3 part, as the offset has to be turned and scaled back too: with scale 2
    // and no rotation, an offset of 6 becomes -3.
    for (int j = 0; j < 3; ++j) r[3][j] = -(a[3][0] * r[0][j] + a[3][1] * r[1][j] + a[3][2] * r[2][j]);
    r[0][3] = r[1][3] = r[2][3] = 0.0f;
    r[3][3] = 1.0f;
    return r;
}

// A difference equal to the tolerance already fails, so a tolerance of 0 rejects even the exact
// identity.
bool Matrix4::IsIdentity(float tolerance) const {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (std::fabs(mEntries[i][j] - (i == j ? 1.0f : 0.0f)) >= tolerance) return false;
    return true;
}

// Treats the point as having w = 1 and neither computes nor divides by the resulting w, so it
// suits affine matrices, not perspective ones.
Vector3 Matrix4::TransformPoint(const Vector3& p) const {
    const auto& a = mEntries;
    return Vector3(p.x * a[0][0] + p.y * a[1][0] + p.z * a[2][0] + a[3][0],
                   p.x * a[0][1] + p.y * a[1][1] + p.z * a[2][1] + a[3][1],
                   p.x * a[0][2] + p.y * a[1][2] + p.z * a[2][2] + a[3][2]);
}

// Leaves out row 3, so translation has no effect; scale does, and the length can change.
Vector3 Matrix4::TransformDirection(const Vector3& v) const {
    const auto& a = mEntries;
    return Vector3(v.x * a[0][0] + v.y * a[1][0] + v.z * a[2][0], v.x * a[0][1] + v.y * a[1][1] + v.z * a[2][1],
                   v.x * a[0][2] + v.y * a[1][2] + v.z * a[2][2]);
}

// ---- Projections and views ----------------------------------------------------------------------------

Matrix4& Matrix4::SetPerspectiveLH(float w, float h, float zn, float zf) {
    SetZero();
    // w and h are the view's size at the near plane. A point there at x = w / 2 becomes zn, and
    // dividing by its w of zn gives 1.
    mEntries[0][0] = 2.0f * zn / w;
    mEntries[1][1] = 2.0f * zn / h;
    // With zn = 1 and zf = 5 this is 1.25 and the offset -1.25: z = 1 gives 0, and z = 5 gives 5,
    // which is 1 after division by w. The planes must differ.
    mEntries[2][2] = zf / (zf - zn);
    mEntries[2][3] = 1.0f;
    mEntries[3][2] = -zn * zf / (zf - zn);
    return *this;
}

Matrix4& Matrix4::SetPerspectiveRH(float w, float h, float zn, float zf) {
    SetZero();
    mEntries[0][0] = 2.0f * zn / w;
    mEntries[1][1] = 2.0f * zn / h;
    mEntries[2][2] = zf / (zn - zf);
    // The view looks along negative z, so w becomes -z and stays positive in front of the eye.
    // With planes 1 and 5, z = -5 gives depth 5 over w 5, which is 1.
    mEntries[2][3] = -1.0f;
    mEntries[3][2] = zn * zf / (zn - zf);
    return *this;
}

Matrix4& Matrix4::SetPerspectiveFovLH(float fovy, float aspect, float zn, float zf) {
    SetZero();
    // fovy is the full vertical angle in radians. At 90 degrees the tangent of half of it is 1, so
    // this entry is 1, and an aspect (width over height) of 16/9 makes the x entry 0.5625.
    mEntries[1][1] = 1.0f / std::tan(fovy * 0.5f);
    mEntries[0][0] = mEntries[1][1] / aspect;
    mEntries[2][2] = zf / (zf - zn);
    mEntries[2][3] = 1.0f;
    mEntries[3][2] = -zn * zf / (zf - zn);
    return *this;
}

Matrix4& Matrix4::SetPerspectiveFovRH(float fovy, float aspect, float zn, float zf) {
    SetZero();
    mEntries[1][1] = 1.0f / std::tan(fovy * 0.5f);
    mEntries[0][0] = mEntries[1][1] / aspect;
    // The same depth terms as SetPerspectiveRH; only the x and y scales come from the angle.
    mEntries[2][2] = zf / (zn - zf);
    mEntries[2][3] = -1.0f;
    mEntries[3][2] = zn * zf / (zn - zf);
    return *this;
}

Matrix4& Matrix4::SetOrthographicLH(float w, float h, float zn, float zf) {
    SetZero();
    mEntries[0][0] = 2.0f / w;
    mEntries[1][1] = 2.0f / h;
    // Depth is linear here because w stays 1: zn maps to 0 and zf to 1.
    mEntries[2][2] = 1.0f / (zf - zn);
    mEntries[3][2] = -zn / (zf - zn);
    mEntries[3][3] = 1.0f;
    return *this;
}

Matrix4& Matrix4::SetOrthographicRH(float w, float h, float zn, float zf) {
    SetZero();
    mEntries[0][0] = 2.0f / w;
    mEntries[1][1] = 2.0f / h;
    // The sign is turned for a view along negative z: z = -zn gives 0 and z = -zf gives 1.
    mEntries[2][2] = 1.0f / (zn - zf);
    mEntries[3][2] = zn / (zn - zf);
    mEntries[3][3] = 1.0f;
    return *this;
}

Matrix4& Matrix4::SetOrthographic(float l, float r, float b, float t, float zn, float zf) {
    SetZero();
    mEntries[0][0] = 2.0f / (r - l);
    mEntries[1][1] = 2.0f / (t - b);
    mEntries[2][2] = 1.0f / (zf - zn);
    // Moves the middle of the range to 0. For l = 0 and r = 800 the scale is 0.0025 and the offset
    // -1, so 0 goes to -1 and 800 to 1. Passing b greater than t flips y, which puts the origin at
    // the top.
    mEntries[3][0] = -(l + r) / (r - l);
    mEntries[3][1] = -(t + b) / (t - b);
    mEntries[3][2] = -zn / (zf - zn);
    mEntries[3][3] = 1.0f;
    return *this;
}

// The same x and y mapping as SetOrthographic, with the depth terms of SetOrthographicRH.
Matrix4& Matrix4::SetOrthographicRHOffCenter(float l, float r, float b, float t, float zn, float zf) {
    SetZero();
    mEntries[0][0] = 2.0f / (r - l);
    mEntries[1][1] = 2.0f / (t - b);
    mEntries[2][2] = 1.0f / (zn - zf);
    mEntries[3][0] = -(l + r) / (r - l);
    mEntries[3][1] = -(t + b) / (t - b);
    mEntries[3][2] = zn / (zn - zf);
    mEntries[3][3] = 1.0f;
    return *this;
}

namespace {

// z must be a unit vector and up must not be parallel to it, or x has no direction. The axes are
// stored as columns, which inverts the camera's rotation, and the negative dot products move the
// eye to the origin. With the eye at (0, 0, -5) and z = (0, 0, 1), the world origin lands at depth
// 5.
Matrix4 View(const Vector3& eye, const Vector3& z, const Vector3& up) {
    const Vector3 x = Cross(up, z).Normalized();
    const Vector3 y = Cross(z, x);
    return Matrix4(x.x, y.x, z.x, 0.0f, x.y, y.y, z.y, 0.0f, x.z, y.z, z.z, 0.0f, -Dot(eye, x), -Dot(eye, y),
                   -Dot(eye, z), 1.0f);
}

} // namespace

// z runs from the eye to the target, so things ahead have positive z, as the LH projections
// expect.
Matrix4& Matrix4::SetLookAtLH(const Vector3& eye, const Vector3& at, const Vector3& up) {
    *this = View(eye, (at - eye).Normalized(), up);
    return *this;
}

// z runs from the target back to the eye, so things ahead have negative z, to match the RH
// projections.
Matrix4& Matrix4::SetLookAtRH(const Vector3& eye, const Vector3& at, const Vector3& up) {
    *this = View(eye, (eye - at).Normalized(), up);
    return *this;
}
