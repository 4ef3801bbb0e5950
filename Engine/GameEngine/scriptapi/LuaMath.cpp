// Script functions of vector and rotation arithmetic, all in single precision: Vector3 values, lengths,
// products, clamping, signed angles, Euler angles and quaternions, and ray tests. A bad vector or
// quaternion argument is a script error, and the function goes on with (0, 0, 0) or the identity.

#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/resource/ScriptAgentLink.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"
#include "GameEngine/scriptapi/ScriptApiLists.h"

#include <bit>
#include <cmath>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace LuaMathDetail {

// The constants as the single-precision values the arithmetic is defined with.
const float kTiny = std::bit_cast<float>(0x1E3CE508u);          // 1e-20
// Compared with a squared distance in VectorCompare, so it stands for a distance of 0.0001, not
// 1e-8.
const float kCompareLimit = std::bit_cast<float>(0x322BCC77u);  // 1e-8
const float kDegreesToRadians = std::bit_cast<float>(0x3C8EFA35u);
// This bit pattern lies one step below the float nearest to 180/pi, so rewriting it as a decimal
// or a quotient would change the last bit of the angles from MathGetEulars.
const float kRadiansToDegrees = std::bit_cast<float>(0x42652EE0u);
const float kUnitLow = std::bit_cast<float>(0x3F7FFFEFu);       // 0.999999
const float kUnitHigh = std::bit_cast<float>(0x3F800008u);      // 1.000001
// Compared with half the sine of the attitude in QuaternionGetEuler, so 0.499 means a sine of
// 0.998, or about 86.4 degrees.
const float kPoleLimit = std::bit_cast<float>(0x3EFF7CEEu);     // 0.499
const float kHalfPi = std::bit_cast<float>(0x3FC90FDBu);
const float kSlerpLimit = std::bit_cast<float>(0x358637BDu);    // 1e-6

// The arctangent is taken in double and rounded to single once at the end. The argument order is y
// first, and the answer is in radians between -pi and pi.
float Atan2(float y, float x) { return static_cast<float>(std::atan2(double(y), double(x))); }

// A vector shorter than about 1e-10 is divided by 1 and comes back as it was, so a zero vector
// stays zero instead of becoming NaN. Callers therefore can't assume that the result has length 1;
// QuaternionMake checks it.
Vector3 Normalized(const Vector3& v) {
    const float s = v.x * v.x + v.y * v.y + v.z * v.z;
    const float divisor = s - kTiny >= 0.0f ? std::sqrt(s) : 1.0f;
    return Vector3(v.x / divisor, v.y / divisor, v.z / divisor);
}

Quaternion NormalizedQuaternion(const Quaternion& q) {
    const float s = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    // The test is written as a negation so that a NaN sum also ends here: every ordered comparison
    // with NaN is false. Turning it round to s < kTiny would let NaN through to the division.
    if (!(s - kTiny >= 0.0f)) return Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    const float scale = 1.0f / std::sqrt(s);
    return Quaternion(q.x * scale, q.y * scale, q.z * scale, q.w * scale);
}

Vector3 Rotated(const Vector3& v, const Quaternion& q) {
    Vector3 out;
    return Quaternion::RotateVector(out, v, q);
}

// The length clamp: min is tested before max; a zero vector stays zero.
Vector3 Clamped(const Vector3& a, float max, float min) {
    const float squared = Dot(a, a);
    const float length = std::sqrt(squared);
    float target;
    // With max 2 and min 0, (3, 0, 4) has length 5, so target is 2, the factor is 2 / 5 = 0.4 and
    // the result is (1.2, 0, 1.6). If min is greater than max, a vector shorter than min still
    // gets length min. A NaN length fails both tests and the vector is returned as it came.
    if (min > length)
        target = min;
    else if (length > max)
        target = max;
    else
        return a;
    const float divisor = squared - kTiny >= 0.0f ? length : 1.0f;
    return a * (target / divisor);
}

// The cross product carries the sine and the turning direction, the dot product the cosine, so
// atan2 gives a signed angle in radians over the full circle. From (0, 0, 1) to (1, 0, 0) about
// (0, 1, 0) the pair is (1, 0), which gives +pi/2. The vectors are not projected onto the plane
// across the axis first.
float SignedAngle(const Vector3& a, const Vector3& b, const Vector3& axis) {
    const Vector3 na = Normalized(a);
    const Vector3 nb = Normalized(b);
    return Atan2(Dot(axis, Cross(na, nb)), Dot(na, nb));
}

Vector3 ReadVector(lua_State* L, int index) {
    // The fallback is set before the call because the reader's outcome is not looked at here; v is
    // returned whatever happened.
    Vector3 v(0.0f, 0.0f, 0.0f);
    ScriptManager::GetVector3Argument(L, index, v);
    return v;
}

Quaternion ReadRotation(lua_State* L, int index) {
    Quaternion q(0.0f, 0.0f, 0.0f, 1.0f);
    ScriptManager::ReadQuaternion(L, index, q);
    return q;
}

float ReadNumber(lua_State* L, int index) { return ScriptManager::GetNumberArgument(L, index); }

// Clearing the stack destroys the arguments, so the result must be fully computed in C++ values
// before this call. The same holds for the other Answer functions, and it leaves the answer as the
// only value on the stack.
int AnswerVector(lua_State* L, const Vector3& v) {
    lua_settop(L, 0);
    ScriptManager::PushVector3(L, v);
    return 1;
}

int AnswerNumber(lua_State* L, float value) {
    lua_settop(L, 0);
    lua_pushnumber(L, value);
    return 1;
}

int AnswerBool(lua_State* L, bool value) {
    lua_settop(L, 0);
    lua_pushboolean(L, value);
    return 1;
}

int AnswerQuaternion(lua_State* L, const Quaternion& q) {
    lua_settop(L, 0);
    ScriptManager::PushQuaternion(L, q);
    return 1;
}

// Arguments: the target and x, y, z; assigns the fields as Lua assignments do (metamethods included).
int AssignFields(lua_State* L) {
    for (int i = 0; i < 3; ++i) {
        // The loop relies on the key numbers for x, y and z being consecutive, starting at eKey_X.
        ScriptManager::PushInternedKey(L, ScriptManager::InternedKey(ScriptManager::eKey_X + i));
        lua_pushvalue(L, 2 + i);
        // lua_settable pops the key and the value pushed in this round, so the target stays at
        // index 1 and the three numbers stay at 2 to 4 throughout the loop.
        lua_settable(L, 1);
    }
    return 0;
}

// Stores x, y and z into the value at index 1: a Vector3 value changes in place, a table gets the fields.
// Anything else cannot take them: a script error, and nothing changes.
void StoreInto(lua_State* L, const Vector3& v) {
    const int type = lua_type(L, 1);
    if (!ScriptManager::IsVector3Argument(L, 1) && type != LUA_TTABLE) {
        ScriptManager::ReportArgumentError("a Vector3 or a table was expected to store into", 1);
        return;
    }
    // Everything above the target is dropped here, so callers must have read their other arguments
    // already. Inserting the function below the target then builds the order lua_pcall needs:
    // function, target, x, y, z.
    lua_settop(L, 1);
    lua_pushcfunction(L, &AssignFields);
    lua_insert(L, 1);
    lua_pushnumber(L, v.x);
    lua_pushnumber(L, v.y);
    lua_pushnumber(L, v.z);
    // The assignment runs protected because a metamethod may raise an error, which would otherwise
    // jump out of this function. On failure one error value is left and has to be popped; fields
    // assigned before the failing one keep their new values.
    if (lua_pcall(L, 4, 0, 0) != LUA_OK) {
        lua_pop(L, 1);
        ScriptManager::ReportArgumentError("its fields could not be assigned", 1);
    }
}

// The in-place forms: the result of the plain form written into argument 1 (which the vector reader turned
// into a Vector3 value when it was a table or a text, so only Vector3 values really change).
int AnswerInPlace(lua_State* L, const Vector3& v) {
    StoreInto(L, v);
    lua_settop(L, 0);
    return 0;
}

// ---- Vectors ---------------------------------------------------------------------------------------------

// Vector() / Vector(v) / Vector(x, y) / Vector(x, y, z); four or more arguments come back unchanged.
int VectorMake(lua_State* L) {
    const int count = lua_gettop(L);
    // Returning count hands the topmost count stack values back to Lua, which here are the
    // arguments themselves.
    if (count >= 4) return count;
    if (count == 0) return AnswerVector(L, Vector3(0.0f, 0.0f, 0.0f));
    if (count == 1) return AnswerVector(L, ReadVector(L, 1));
    const float z = count == 3 ? ReadNumber(L, 3) : 0.0f;
    // C++ does not fix the order in which the two reads run, but each names its own index, so the
    // values can't be swapped. The same goes for the one-line functions below that read two
    // arguments.
    return AnswerVector(L, Vector3(ReadNumber(L, 1), ReadNumber(L, 2), z));
}

// VectorSet(target, x, y, z): assigns the fields of a Vector3 value or a table.
int VectorSet(lua_State* L) {
    // The numbers are read first because StoreInto cuts the stack down to the target.
    const Vector3 v(ReadNumber(L, 2), ReadNumber(L, 3), ReadNumber(L, 4));
    StoreInto(L, v);
    lua_settop(L, 0);
    return 0;
}

int VectorAdd(lua_State* L) { return AnswerVector(L, ReadVector(L, 1) + ReadVector(L, 2)); }
int VectorSubtract(lua_State* L) { return AnswerVector(L, ReadVector(L, 1) - ReadVector(L, 2)); }
int VectorScale(lua_State* L) { return AnswerVector(L, ReadVector(L, 1) * ReadNumber(L, 2)); }
int VectorNegate(lua_State* L) { return AnswerVector(L, ReadVector(L, 1) * -1.0f); }
int VectorCross(lua_State* L) { return AnswerVector(L, Cross(ReadVector(L, 1), ReadVector(L, 2))); }
int VectorDot(lua_State* L) { return AnswerNumber(L, Dot(ReadVector(L, 1), ReadVector(L, 2))); }

int VectorLength(lua_State* L) {
    const Vector3 a = ReadVector(L, 1);
    return AnswerNumber(L, std::sqrt(Dot(a, a)));
}

int VectorLengthSq(lua_State* L) {
    const Vector3 a = ReadVector(L, 1);
    return AnswerNumber(L, Dot(a, a));
}

int VectorDistance(lua_State* L) {
    const Vector3 d = ReadVector(L, 1) - ReadVector(L, 2);
    return AnswerNumber(L, std::sqrt(Dot(d, d)));
}

int VectorDistanceSq(lua_State* L) {
    const Vector3 d = ReadVector(L, 1) - ReadVector(L, 2);
    return AnswerNumber(L, Dot(d, d));
}

int VectorCompare(lua_State* L) {
    const Vector3 d = ReadVector(L, 1) - ReadVector(L, 2);
    // Points 0.00005 apart give 2.5e-9 and count as equal; points 0.0002 apart give 4e-8 and do
    // not. A NaN component makes the comparison false, so such a vector is not even equal to
    // itself.
    return AnswerBool(L, Dot(d, d) < kCompareLimit);
}

// Infinite components count as finite; only NaN does not.
int VectorIsFinite(lua_State* L) {
    const Vector3 a = ReadVector(L, 1);
    // NaN is the one value that differs from itself. A compiler setting that assumes there are no
    // NaNs could reduce this to a constant true.
    return AnswerBool(L, a.x == a.x && a.y == a.y && a.z == a.z);
}

// Shared by VectorNormalize, which takes an optional length, and VectorNormalizeInPlace, which
// passes false and so ignores a second argument. A zero vector stays zero whatever length is asked
// for.
Vector3 NormalizeForm(lua_State* L, bool withLength) {
    const Vector3 a = ReadVector(L, 1);
    const float length = withLength && lua_gettop(L) >= 2 ? ReadNumber(L, 2) : 1.0f;
    return Normalized(a) * length;
}

// A negative length turns the vector round, since the normalized vector is simply multiplied by
// it.
Vector3 SetLengthForm(lua_State* L) { return Normalized(ReadVector(L, 1)) * ReadNumber(L, 2); }

Vector3 ClampForm(lua_State* L) {
    const Vector3 a = ReadVector(L, 1);
    const float max = ReadNumber(L, 2);
    // Without a third argument min is 0, which no length is below, so only the upper limit acts.
    const float min = lua_gettop(L) == 3 ? ReadNumber(L, 3) : 0.0f;
    return Clamped(a, max, min);
}

int VectorNormalize(lua_State* L) { return AnswerVector(L, NormalizeForm(L, true)); }
int VectorSetLength(lua_State* L) { return AnswerVector(L, SetLengthForm(L)); }
int VectorClamp(lua_State* L) { return AnswerVector(L, ClampForm(L)); }

int VectorProject(lua_State* L) {
    const Vector3 a = ReadVector(L, 1);
    const Vector3 b = ReadVector(L, 2);
    // Dividing by b's squared length means b need not be normalized: for a = (3, 4, 0) and b = (2,
    // 0, 0) the factor is 6 / 4 = 1.5 and the result is (3, 0, 0).
    return AnswerVector(L, b * (Dot(a, b) / Dot(b, b)));
}

// The three delta functions differ only in the axis, x, y or z, and answer in radians, unlike
// MathGetEulars, which answers in degrees.
int VectorGetPitchDelta(lua_State* L) {
    return AnswerNumber(L, SignedAngle(ReadVector(L, 1), ReadVector(L, 2), Vector3(1.0f, 0.0f, 0.0f)));
}
int VectorGetYawDelta(lua_State* L) {
    return AnswerNumber(L, SignedAngle(ReadVector(L, 1), ReadVector(L, 2), Vector3(0.0f, 1.0f, 0.0f)));
}
int VectorGetRollDelta(lua_State* L) {
    return AnswerNumber(L, SignedAngle(ReadVector(L, 1), ReadVector(L, 2), Vector3(0.0f, 0.0f, 1.0f)));
}

int VectorAddInPlace(lua_State* L) { return AnswerInPlace(L, ReadVector(L, 1) + ReadVector(L, 2)); }
int VectorSubtractInPlace(lua_State* L) { return AnswerInPlace(L, ReadVector(L, 1) - ReadVector(L, 2)); }
int VectorScaleInPlace(lua_State* L) { return AnswerInPlace(L, ReadVector(L, 1) * ReadNumber(L, 2)); }
int VectorNegateInPlace(lua_State* L) { return AnswerInPlace(L, ReadVector(L, 1) * -1.0f); }
int VectorCrossInPlace(lua_State* L) { return AnswerInPlace(L, Cross(ReadVector(L, 1), ReadVector(L, 2))); }
int VectorNormalizeInPlace(lua_State* L) { return AnswerInPlace(L, NormalizeForm(L, false)); }
int VectorSetLengthInPlace(lua_State* L) { return AnswerInPlace(L, SetLengthForm(L)); }
int VectorClampInPlace(lua_State* L) { return AnswerInPlace(L, ClampForm(L)); }

// ---- Lines, planes and boxes -----------------------------------------------------------------------------

int MathPointLineDistance(lua_State* L) {
    const Vector3 p = ReadVector(L, 1);
    const Vector3 a = ReadVector(L, 2);
    const Vector3 b = ReadVector(L, 3);
    // The length of this cross product is the distance times the length of b - a, so dividing the
    // squares and taking one root gives the distance to the endless line, not to the segment. For
    // p = (0, 3, 0), a = (0, 0, 0) and b = (2, 0, 0) that is sqrt(36 / 4) = 3.
    const Vector3 c = Cross(a - p, b - a);
    const Vector3 line = b - a;
    return AnswerNumber(L, std::sqrt(Dot(c, c) / Dot(line, line)));
}

int MathRayPlaneIntersect(lua_State* L) {
    const Vector3 o = ReadVector(L, 1);
    const Vector3 d = ReadVector(L, 2);
    const Vector3 q = ReadVector(L, 3);
    const Vector3 n = ReadVector(L, 4);
    const float k = Dot(n, d);
    // A direction parallel to the plane answers (0, 0, 0), which can also be a real intersection
    // point; MathDoRayAndPlaneIntersect makes the same exact zero test and tells the two apart.
    if (k == 0.0f) return AnswerVector(L, Vector3(0.0f, 0.0f, 0.0f));
    // t has the opposite sign to the usual ray parameter, which is why d * t is subtracted. For o
    // = (0, 5, 0), d = (0, -1, 0), q = (0, 1, 0) and n = (0, 1, 0), t is (5 - 1) / -1 = -4 and the
    // point is (0, 1, 0). Points behind the origin are returned too.
    const float t = (Dot(n, o) - Dot(n, q)) / k;
    return AnswerVector(L, o - d * t);
}

int MathDoRayAndPlaneIntersect(lua_State* L) {
    // The start and the plane point don't affect the answer; they are read so that a bad value
    // there is still reported.
    ReadVector(L, 1);
    const Vector3 d = ReadVector(L, 2);
    ReadVector(L, 3);
    const Vector3 n = ReadVector(L, 4);
    return AnswerBool(L, Dot(n, d) != 0.0f);
}

// The fraction along s + t d where the segment enters the box (the picking test with a start inside
// counting at 0), or a negative value for none.
float EntryFraction(const Vector3& s, const Vector3& d, const BoundingBox& box) {
    const float t = Selectable::CrossBox(box, s, s + d, true);
    // The no-hit marker becomes -1, so the caller needs only a sign test.
    return t == Selectable::kNoHit ? -1.0f : t;
}

// MathRayAgentIntersect(start, offset, agent): where the segment enters the agent's selection box, or nil.
int MathRayAgentIntersect(lua_State* L) {
    const Vector3 s = ReadVector(L, 1);
    const Vector3 d = ReadVector(L, 2);
    void* agent = ScriptManager::GetAgentArgument(L, 3);
    lua_settop(L, 0);
    BoundingBox box;
    ScriptAgentLink* link = ScriptAgentLink::Get();
    // The order matters: the link is tested before it is used, and box is used further down only
    // after GetSelectionBox has reported success.
    if (!agent || !link || !link->GetSelectionBox(agent, box)) {
        lua_pushnil(L);
        return 1;
    }
    // The answer is a share of d, not a distance: with d = (0, 0, 10), a fraction of 0.25 means
    // the point s + (0, 0, 2.5).
    const float fraction = EntryFraction(s, d, box);
    if (fraction < 0.0f)
        lua_pushnil(L);
    else
        lua_pushnumber(L, fraction);
    return 1;
}

int MathRotateAroundAxis(lua_State* L) {
    const Vector3 v = ReadVector(L, 1);
    const Vector3 axis = ReadVector(L, 2);
    // The angle comes in degrees here, while QuaternionMake takes radians. For 90 degrees about
    // (0, 1, 0), half is about 0.785 and the quaternion is (0, 0.7071, 0, 0.7071).
    const float half = ReadNumber(L, 3) * kDegreesToRadians * 0.5f;
    const float s = std::sin(half);
    const Quaternion q = NormalizedQuaternion(Quaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(half)));
    return AnswerVector(L, Rotated(v, q));
}

// Pitch and yaw of a direction (no roll); asin is kept to its domain against rounding.
void DirectionAngles(const Vector3& direction, float& pitch, float& yaw) {
    const Vector3 u = Normalized(direction);
    const float y = u.y > 1.0f ? 1.0f : u.y < -1.0f ? -1.0f : u.y;
    // The minus sign makes an upward direction a negative pitch: (0, 1, 0) gives -pi/2. Yaw is
    // measured from +z towards +x, so (1, 0, 0) gives +pi/2, and a zero direction gives zero for
    // both.
    pitch = -std::asin(y);
    yaw = Atan2(u.x, u.z);
}

int MathGetEulars(lua_State* L) {
    float pitch = 0.0f;
    float yaw = 0.0f;
    DirectionAngles(ReadVector(L, 1), pitch, yaw);
    return AnswerVector(L, Vector3(pitch * kRadiansToDegrees, yaw * kRadiansToDegrees, 0.0f));
}

// ---- Quaternions -----------------------------------------------------------------------------------------

// Quaternion() / Quaternion(direction) / Quaternion(axis, angle); three or more arguments come back
// unchanged.
int QuaternionMake(lua_State* L) {
    const int count = lua_gettop(L);
    if (count >= 3) return count;
    if (count == 0) return AnswerQuaternion(L, Quaternion(0.0f, 0.0f, 0.0f, 1.0f));
    if (count == 1) {
        const Vector3 u = Normalized(ReadVector(L, 1));
        const float length = std::sqrt(Dot(u, u));
        Quaternion q(0.0f, 0.0f, 0.0f, 1.0f);
        // Normalized leaves a zero or tiny direction unscaled, so its length falls outside this
        // range and the identity is answered. NaN fails the test as well.
        if (length >= kUnitLow && length <= kUnitHigh) {
            float pitch = 0.0f;
            float yaw = 0.0f;
            DirectionAngles(u, pitch, yaw);
            const float cp = std::cos(pitch * 0.5f), sp = std::sin(pitch * 0.5f);
            const float cy = std::cos(yaw * 0.5f), sy = std::sin(yaw * 0.5f);
            // This is the product of a yaw about y and a pitch about x, written out with the roll
            // left at zero. For direction (1, 0, 0), yaw is pi/2 and pitch 0, which gives (0,
            // 0.7071, 0, 0.7071).
            q = NormalizedQuaternion(Quaternion(cy * sp, sy * cp, -sy * sp, cy * cp));
        }
        return AnswerQuaternion(L, q);
    }
    const Vector3 axis = Normalized(ReadVector(L, 1));
    const float half = ReadNumber(L, 2) * 0.5f;
    const float s = std::sin(half);
    return AnswerQuaternion(L, NormalizedQuaternion(Quaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(half))));
}

// QuaternionGetEuler(q): (bank, heading, attitude) in radians.
int QuaternionGetEuler(lua_State* L) {
    const Quaternion q = ReadRotation(L, 1);
    // For a unit quaternion this is half the sine of the attitude and lies between -0.5 and 0.5.
    // Near the ends heading and bank turn about the same axis and can't be separated, so the pole
    // branches put the whole turn into heading and set bank to 0. They also keep the asin argument
    // in the last branch within its domain.
    const float test = q.x * q.y + q.z * q.w;
    float heading, attitude, bank;
    if (test > kPoleLimit) {
        heading = 2.0f * Atan2(q.x, q.w);
        attitude = kHalfPi;
        bank = 0.0f;
    } else if (test < -kPoleLimit) {
        heading = -2.0f * Atan2(q.x, q.w);
        attitude = -kHalfPi;
        bank = 0.0f;
    } else {
        // For (0, 0.7071, 0, 0.7071) test is 0 and heading is atan2(1, 0) = pi/2, with attitude
        // and bank 0, so the script gets about (0, 1.571, 0).
        heading = Atan2(2.0f * q.y * q.w - 2.0f * q.x * q.z, 1.0f - 2.0f * q.y * q.y - 2.0f * q.z * q.z);
        attitude = std::asin(2.0f * test);
        bank = Atan2(2.0f * q.x * q.w - 2.0f * q.y * q.z, 1.0f - 2.0f * q.x * q.x - 2.0f * q.z * q.z);
    }
    return AnswerVector(L, Vector3(bank, heading, attitude));
}

int QuaternionGetForward(lua_State* L) { return AnswerVector(L, Rotated(Vector3(0.0f, 0.0f, 1.0f), ReadRotation(L, 1))); }

int QuaternionSlerp(lua_State* L) {
    const Quaternion q1 = ReadRotation(L, 1);
    Quaternion q2 = ReadRotation(L, 2);
    const float t = ReadNumber(L, 3);
    float c = q1.Dot(q2);
    if (c < 0.0f) {
        // q and -q are the same rotation; flipping one when the dot product is negative makes the
        // blend take the shorter way round.
        q2 = -q2;
        c = -c;
    }
    float k0 = 1.0f - t;
    float k1 = t;
    // Nearly equal quaternions keep the linear weights, because the sine below would be close to
    // zero. A dot product rounded above 1 also fails this test, so acos is not given a value
    // outside its domain. At 90 degrees and t = 0.5, both weights are 0.7071. t is not clamped.
    if (1.0f - c > kSlerpLimit) {
        const float theta = std::acos(c);
        const float sine = std::sin(theta);
        k0 = std::sin((1.0f - t) * theta) / sine;
        k1 = std::sin(t * theta) / sine;
    }
    return AnswerQuaternion(L, q1 * k0 + q2 * k1);
}

// Quaternion multiplication is not commutative, so swapping the two arguments generally gives a
// different rotation.
int QuaternionComposite(lua_State* L) { return AnswerQuaternion(L, ReadRotation(L, 1) * ReadRotation(L, 2)); }

constexpr ScriptEmptyAnswer kComputed = ScriptEmptyAnswer::eDefaultResult;

// In the patterns, v, n and q line up with ReadVector, ReadNumber and ReadRotation, and what
// follows the bar can be left out. A change to the arguments a function reads needs the same
// change in its row. The last column goes with the function's answer: eNothing for those that
// return no value, eNil for the one that can answer nil.
const ScriptFunctionEntry kEntries[] = {
    {"Vector", &VectorMake, "|...", kComputed},
    {"VectorSet", &VectorSet, ".nnn", ScriptEmptyAnswer::eNothing},
    {"VectorAdd", &VectorAdd, "vv", kComputed},
    {"VectorSubtract", &VectorSubtract, "vv", kComputed},
    {"VectorScale", &VectorScale, "vn", kComputed},
    {"VectorNegate", &VectorNegate, "v", kComputed},
    {"VectorCross", &VectorCross, "vv", kComputed},
    {"VectorDot", &VectorDot, "vv", kComputed},
    {"VectorLength", &VectorLength, "v", kComputed},
    {"VectorLengthSq", &VectorLengthSq, "v", kComputed},
    {"VectorDistance", &VectorDistance, "vv", kComputed},
    {"VectorDistanceSq", &VectorDistanceSq, "vv", kComputed},
    {"VectorCompare", &VectorCompare, "vv", kComputed},
    {"VectorIsFinite", &VectorIsFinite, "v", kComputed},
    {"VectorNormalize", &VectorNormalize, "v|n", kComputed},
    {"VectorSetLength", &VectorSetLength, "vn", kComputed},
    {"VectorClamp", &VectorClamp, "vn|n", kComputed},
    {"VectorProject", &VectorProject, "vv", kComputed},
    {"VectorGetPitchDelta", &VectorGetPitchDelta, "vv", kComputed},
    {"VectorGetYawDelta", &VectorGetYawDelta, "vv", kComputed},
    {"VectorGetRollDelta", &VectorGetRollDelta, "vv", kComputed},
    {"VectorAddInPlace", &VectorAddInPlace, "vv", ScriptEmptyAnswer::eNothing},
    {"VectorSubtractInPlace", &VectorSubtractInPlace, "vv", ScriptEmptyAnswer::eNothing},
    {"VectorScaleInPlace", &VectorScaleInPlace, "vn", ScriptEmptyAnswer::eNothing},
    {"VectorNegateInPlace", &VectorNegateInPlace, "v", ScriptEmptyAnswer::eNothing},
    {"VectorCrossInPlace", &VectorCrossInPlace, "vv", ScriptEmptyAnswer::eNothing},
    {"VectorNormalizeInPlace", &VectorNormalizeInPlace, "v", ScriptEmptyAnswer::eNothing},
    {"VectorSetLengthInPlace", &VectorSetLengthInPlace, "vn", ScriptEmptyAnswer::eNothing},
    {"VectorClampInPlace", &VectorClampInPlace, "vn|n", ScriptEmptyAnswer::eNothing},
    {"MathPointLineDistance", &MathPointLineDistance, "vvv", kComputed},
    {"MathRayPlaneIntersect", &MathRayPlaneIntersect, "vvvv", kComputed},
    {"MathDoRayAndPlaneIntersect", &MathDoRayAndPlaneIntersect, "vvvv", kComputed},
    {"MathRayAgentIntersect", &MathRayAgentIntersect, "vv.", ScriptEmptyAnswer::eNil},
    {"MathRotateAroundAxis", &MathRotateAroundAxis, "vvn", kComputed},
    {"MathGetEulars", &MathGetEulars, "v", kComputed},
    {"Quaternion", &QuaternionMake, "|..", kComputed},
    {"QuaternionGetEuler", &QuaternionGetEuler, "q", kComputed},
    {"QuaternionGetForward", &QuaternionGetForward, "q", kComputed},
    {"QuaternionSlerp", &QuaternionSlerp, "qqn", kComputed},
    {"QuaternionComposite", &QuaternionComposite, "qq", kComputed},
};

} // namespace LuaMathDetail

// A const object at namespace scope is local to its file unless an earlier declaration says
// extern, so other files can reach this list only through such a declaration.
const ScriptFunctionList gLuaMathFunctions{nullptr, LuaMathDetail::kEntries};
