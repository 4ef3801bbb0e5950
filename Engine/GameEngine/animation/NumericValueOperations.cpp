#include "GameEngine/animation/NumericValueOperations.h"

#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/CoreTypeDeclarations.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <type_traits>

namespace {

// Integers add, subtract and multiply in their own width and wrap: the work is done in the unsigned type of
// that width, where wrapping is defined, and converted back (modular since C++20).
template <class T>
T Wrapped(T a, T b, int32_t code) {
    using U = std::make_unsigned_t<T>;
    using Wide = std::conditional_t<(sizeof(U) < sizeof(unsigned)), unsigned, U>;
    const Wide x = Wide(U(a)), y = Wide(U(b));
    switch (code) {
    case eArithmeticAdd: return T(U(x + y));
    case eArithmeticSubtract: return T(U(x - y));
    default: return T(U(x * y));
    }
}

template <class T>
int32_t Arithmetic(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    const auto* params = static_cast<const MetaArithmeticParams*>(userData);
    if (!object || !params || !params->mpOther || !params->mpResult) return eMetaOp_Fail;
    const T a = *static_cast<const T*>(object);
    const T b = *static_cast<const T*>(params->mpOther);
    T& result = *static_cast<T*>(params->mpResult);
    switch (params->mOperation) {
    case eArithmeticAdd:
    case eArithmeticSubtract:
    case eArithmeticMultiply:
        if constexpr (std::is_integral_v<T>) {
            result = Wrapped(a, b, params->mOperation);
        } else {
            result = params->mOperation == eArithmeticAdd ? T(a + b) : params->mOperation == eArithmeticSubtract ? T(a - b) : T(a * b);
        }
        break;
    case eArithmeticMax:
        // float decides by the sign of the difference, double by comparison: with a NaN both give the other
        // operand as the larger and the object as the smaller.
        if constexpr (std::is_same_v<T, float>)
            result = a - b >= 0.0f ? a : b;
        else
            result = a > b ? a : b;
        break;
    case eArithmeticMin:
        if constexpr (std::is_same_v<T, float>)
            result = a - b >= 0.0f ? b : a;
        else
            result = b <= a ? b : a;
        break;
    default:
        break;
    }
    return eMetaOp_Succeed;
}

template <class T>
int32_t Comparison(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* params = static_cast<MetaComparisonParams*>(userData);
    if (!object || !params || !params->mpOther) return eMetaOp_Fail;
    const T a = *static_cast<const T*>(object);
    const T b = *static_cast<const T*>(params->mpOther);
    params->mbEqual = a == b;
    params->mbGreater = a > b;
    params->mbLess = a < b;
    return eMetaOp_Succeed;
}

float LerpFloat(float a, float b, float t) { return a + (b - a) * t; }

// A float truncated towards zero into the 64-bit range: not-a-number gives 0 and values beyond it the
// nearest end (a plain conversion of those is undefined).
int64_t Truncate64(float value) {
    if (!(value == value)) return 0;
    if (value >= 9.2233720368547758e18f) return INT64_MAX;
    if (value <= -9.2233720368547758e18f) return INT64_MIN;
    return int64_t(value);
}

template <class T>
void LerpValue(T& object, const T& target, float t);

template <>
void LerpValue(bool& object, const bool& target, float t) {
    if (t >= 0.5f) object = target;
}
template <>
void LerpValue(String& object, const String& target, float t) {
    if (t >= 0.5f) object = target;
}
template <>
void LerpValue(float& object, const float& target, float t) {
    object = LerpFloat(object, target, t);
}
// The integer steps wrap in the type's width, as the engine's integers do; the difference is taken wide
// and with its sign, so that an unsigned value moves towards a smaller target too.
template <>
void LerpValue(int32_t& object, const int32_t& target, float t) {
    const int64_t step = Truncate64(float(int64_t(target) - int64_t(object)) * t);
    object = int32_t(uint32_t(object) + uint32_t(uint64_t(step)));
}
template <>
void LerpValue(uint32_t& object, const uint32_t& target, float t) {
    const int64_t step = Truncate64(float(int64_t(target) - int64_t(object)) * t);
    object = object + uint32_t(uint64_t(step));
}
template <>
void LerpValue(Vector3& object, const Vector3& target, float t) {
    object = Vector3(LerpFloat(object.x, target.x, t), LerpFloat(object.y, target.y, t), LerpFloat(object.z, target.z, t));
}
template <>
void LerpValue(Quaternion& object, const Quaternion& target, float t) {
    object.Slerp(target, t, object);
}
template <>
void LerpValue(Transform& object, const Transform& target, float t) {
    object.mRot.Slerp(target.mRot, t, object.mRot);
    LerpValue(object.mTrans, target.mTrans, t);
}

template <class T>
int32_t Lerp(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    const auto* params = static_cast<const MetaLerpParams*>(userData);
    if (!object || !params || !params->mpTarget) return eMetaOp_Fail;
    LerpValue(*static_cast<T*>(object), *static_cast<const T*>(params->mpTarget), params->mT);
    return eMetaOp_Succeed;
}

// One static entry per type and operation: an entry belongs to one description's list.
template <class T, int32_t Id>
struct OperationEntry {
    static inline MetaOperationEntry sEntry{};
};

template <class T, int32_t Id>
void Install(MetaOperationFn fn) {
    MetaClassDescription* type = TypeDescriptionOf<T>();
    if (!type || type->GetOperation(Id)) return;
    MetaOperationEntry& entry = OperationEntry<T, Id>::sEntry;
    entry.mId = Id;
    entry.mFn = fn;
    entry.mpNext = nullptr;
    type->InstallOperation(&entry);
}

} // namespace

void RegisterLerpOperations() {
    Install<String, MetaOperation_Lerp>(&Lerp<String>);
    Install<bool, MetaOperation_Lerp>(&Lerp<bool>);
    Install<int32_t, MetaOperation_Lerp>(&Lerp<int32_t>);
    Install<float, MetaOperation_Lerp>(&Lerp<float>);
    Install<uint32_t, MetaOperation_Lerp>(&Lerp<uint32_t>);
    Install<Vector3, MetaOperation_Lerp>(&Lerp<Vector3>);
    Install<Quaternion, MetaOperation_Lerp>(&Lerp<Quaternion>);
    Install<Transform, MetaOperation_Lerp>(&Lerp<Transform>);
}

#define ENGINE_NUMERIC_OPERAND_TYPES(X) X(int8_t) X(uint8_t) X(int16_t) X(uint16_t) X(int32_t) X(uint32_t) X(float) X(double)

void RegisterComparisonOperations() {
#define ENGINE_INSTALL_COMPARISON(T) Install<T, MetaOperation_Comparison>(&Comparison<T>);
    ENGINE_NUMERIC_OPERAND_TYPES(ENGINE_INSTALL_COMPARISON)
#undef ENGINE_INSTALL_COMPARISON
}

void RegisterArithmeticOperations() {
#define ENGINE_INSTALL_ARITHMETIC(T) Install<T, MetaOperation_Arithmetic>(&Arithmetic<T>);
    ENGINE_NUMERIC_OPERAND_TYPES(ENGINE_INSTALL_ARITHMETIC)
#undef ENGINE_INSTALL_ARITHMETIC
}
