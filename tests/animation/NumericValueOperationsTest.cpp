/*
 * Runs the arithmetic, comparison and interpolation operations registered on type descriptions and
 * checks their results at the edges of the types. The three fixture helpers work alike: they fetch
 * T's description, look the operation up in it, call it with a parameter block that points at
 * local copies, and return the outcome. Tests therefore see what a caller going through the
 * description would see. SetUp installs the meta core first and then registers the operations on
 * top of it, before each test.
 */
#include "GameEngine/animation/NumericValueOperations.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/CoreTypeDeclarations.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"

#include "support/MetaRegistration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

class NumericValueOperationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::InstallMetaCore();
        RegisterLerpOperations();
        RegisterComparisonOperations();
        RegisterArithmeticOperations();
    }
    // Descriptions are freed after each test, so a description pointer must not be kept from one
    // test to the next.
    void TearDown() override {
        testsupport::UninstallMetaCore();
        MetaFreeAllDescriptions();
    }

    // Operation 42 of T's description on (a, b) into a result preset to `preset`; answers the result.
    template <class T>
    static T Arithmetic(T a, T b, int32_t code, T preset = T()) {
        // The preset makes a missing write visible: if the operation leaves the result alone, the
        // preset comes back.
        T result = preset;
        MetaArithmeticParams params;
        params.mOperation = code;
        params.mpOther = &b;
        params.mpResult = &result;
        MetaClassDescription* type = TypeDescriptionOf<T>();
        MetaOperationFn op = type->GetOperation(MetaOperation_Arithmetic);
        EXPECT_NE(op, nullptr) << type->GetTypeName().c_str();
        // The EXPECT above does not leave the function, so this check keeps a missing operation a
        // plain test failure instead of a call through null.
        if (op) {
            EXPECT_EQ(op(&a, type, nullptr, &params), eMetaOp_Succeed);
        }
        return result;
    }
    template <class T>
    static MetaComparisonParams Compare(T a, T b) {
        MetaComparisonParams params;
        // All three flags start true, so one that the operation does not write shows up wherever
        // false is expected.
        params.mbEqual = params.mbGreater = params.mbLess = true;
        params.mpOther = &b;
        MetaClassDescription* type = TypeDescriptionOf<T>();
        MetaOperationFn op = type->GetOperation(MetaOperation_Comparison);
        EXPECT_NE(op, nullptr) << type->GetTypeName().c_str();
        if (op) {
            EXPECT_EQ(op(&a, type, nullptr, &params), eMetaOp_Succeed);
        }
        return params;
    }
    template <class T>
    static T Lerp(T a, T target, float t) {
        // The operation moves the object itself, here the by-value copy a, so the caller's
        // argument stays as it was and a is the answer.
        MetaLerpParams params;
        params.mT = t;
        params.mpTarget = &target;
        MetaClassDescription* type = TypeDescriptionOf<T>();
        MetaOperationFn op = type->GetOperation(MetaOperation_Lerp);
        EXPECT_NE(op, nullptr) << type->GetTypeName().c_str();
        if (op) {
            EXPECT_EQ(op(&a, type, nullptr, &params), eMetaOp_Succeed);
        }
        return a;
    }
};

// Results are reduced modulo the type's width: 200 + 100 = 300, less 256 is 44, and 300 * 300 =
// 90000, less 65536 is 24464, which is also what the int16_t conversion of 90000 - 131072 gives.
TEST_F(NumericValueOperationsTest, IntegersWrapInTheirOwnWidth) {
    EXPECT_EQ(Arithmetic<int8_t>(127, 1, eArithmeticAdd), -128);
    EXPECT_EQ(Arithmetic<uint8_t>(200, 100, eArithmeticAdd), 44);
    EXPECT_EQ(Arithmetic<int8_t>(-128, 1, eArithmeticSubtract), 127);
    EXPECT_EQ(Arithmetic<int16_t>(300, 300, eArithmeticMultiply), int16_t(90000 - 131072));
    EXPECT_EQ(Arithmetic<uint16_t>(0, 1, eArithmeticSubtract), 65535);
    // Signed overflow is undefined in C++, so these wraps cannot be left to plain int32_t
    // arithmetic. INT32_MIN * -1 is 2^31, which wraps back to INT32_MIN.
    EXPECT_EQ(Arithmetic<int32_t>(INT32_MAX, 1, eArithmeticAdd), INT32_MIN);
    EXPECT_EQ(Arithmetic<int32_t>(INT32_MIN, -1, eArithmeticMultiply), INT32_MIN);
    EXPECT_EQ(Arithmetic<uint32_t>(0xFFFFFFFFu, 2, eArithmeticMultiply), 0xFFFFFFFEu);
    // Fixes the operand order: the object minus the other, 7 - (-3).
    EXPECT_EQ(Arithmetic<int32_t>(7, -3, eArithmeticSubtract), 10);
}

TEST_F(NumericValueOperationsTest, LargerAndSmallerFollowEachTypesComparison) {
    // The same bytes order differently signed and unsigned.
    EXPECT_EQ(Arithmetic<uint8_t>(200, 100, eArithmeticMax), 200);
    // -56 and 200 are the same byte, so an unsigned comparison would pick -56 here.
    EXPECT_EQ(Arithmetic<int8_t>(int8_t(-56), 100, eArithmeticMax), 100);
    EXPECT_EQ(Arithmetic<uint8_t>(200, 100, eArithmeticMin), 100);
    EXPECT_EQ(Arithmetic<int8_t>(int8_t(-56), 100, eArithmeticMin), -56);
    EXPECT_EQ(Arithmetic<uint32_t>(0xFFFFFFFFu, 1, eArithmeticMax), 0xFFFFFFFFu);
    EXPECT_EQ(Arithmetic<int32_t>(-1, 1, eArithmeticMax), 1);
    EXPECT_EQ(Arithmetic<double>(2.0, 2.0, eArithmeticMin), 2.0);
    EXPECT_EQ(Arithmetic<double>(-3.5, 2.0, eArithmeticMin), -3.5);
    EXPECT_EQ(Arithmetic<float>(1.5f, 2.5f, eArithmeticMax), 2.5f);
    EXPECT_EQ(Arithmetic<float>(1.5f, 2.5f, eArithmeticMin), 1.5f);

    // A NaN operand: float's larger is always the other operand, its smaller always the object.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Every ordering comparison with NaN is false, so these results match a > b ? a : b for the
    // larger and b < a ? b : a for the smaller. Rewriting either with its operands swapped changes
    // which one survives.
    EXPECT_EQ(Arithmetic<float>(nan, 3.0f, eArithmeticMax), 3.0f);
    EXPECT_TRUE(std::isnan(Arithmetic<float>(3.0f, nan, eArithmeticMax)));
    EXPECT_TRUE(std::isnan(Arithmetic<float>(nan, 3.0f, eArithmeticMin)));
    EXPECT_EQ(Arithmetic<float>(3.0f, nan, eArithmeticMin), 3.0f);
}

TEST_F(NumericValueOperationsTest, UnknownCodesWriteNothing) {
    // Neither 7 nor -1 is a known code. The call still reports success, which the helper checks,
    // and the preset 99 comes back untouched.
    EXPECT_EQ(Arithmetic<int32_t>(5, 6, 7, 99), 99);
    EXPECT_EQ(Arithmetic<double>(5.0, 6.0, -1, 99.0), 99.0);
    // The result may be the object itself.
    int32_t value = 20;
    // The sum 20 + 22 is stored over the object, so both operands must be read before the result
    // is written.
    const int32_t other = 22;
    MetaArithmeticParams params{eArithmeticAdd, &other, &value};
    MetaClassDescription* type = TypeDescriptionOf<int32_t>();
    EXPECT_EQ(type->GetOperation(MetaOperation_Arithmetic)(&value, type, nullptr, &params), eMetaOp_Succeed);
    EXPECT_EQ(value, 42);
}

TEST_F(NumericValueOperationsTest, ComparisonsWriteAllThreeAnswers) {
    struct Case {
        const char* what;
        // The helper runs while the table is built, so each row holds the finished answers beside
        // the expected ones.
        MetaComparisonParams result;
        bool equal, greater, less;
    };
    // NaN is neither equal, greater nor less. An operation that derived one flag from the other
    // two being false would report a true one here.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"uint32 max against 1", Compare<uint32_t>(0xFFFFFFFFu, 1), false, true, false},
        {"int32 -1 against 1", Compare<int32_t>(-1, 1), false, false, true},
        {"uint8 200 against 100", Compare<uint8_t>(200, 100), false, true, false},
        {"int8 -56 against 100", Compare<int8_t>(int8_t(-56), 100), false, false, true},
        {"int16 equal", Compare<int16_t>(-7, -7), true, false, false},
        {"uint16 smaller", Compare<uint16_t>(1, 65535), false, false, true},
        {"float NaN", Compare<float>(nan, 1.0f), false, false, false},
        {"double NaN", Compare<double>(1.0, double(nan)), false, false, false},
        {"double greater", Compare<double>(2.5, -1.0), false, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result.mbEqual, c.equal) << c.what;
        EXPECT_EQ(c.result.mbGreater, c.greater) << c.what;
        EXPECT_EQ(c.result.mbLess, c.less) << c.what;
    }
}

// The integer step is the difference times t, cut to a whole number: -10 + trunc(15 * 0.5) = -10 +
// 7 = -3. For uint32_t, 10 towards 6 needs the negative step -4 * 0.5 = -2, which a wrapped
// unsigned difference would not give.
TEST_F(NumericValueOperationsTest, InterpolationMovesTowardsTheTarget) {
    EXPECT_EQ(Lerp<int32_t>(10, 6, 0.5f), 8);
    EXPECT_EQ(Lerp<uint32_t>(10, 6, 0.5f), 8u);
    EXPECT_EQ(Lerp<uint32_t>(6, 10, 0.5f), 8u);
    EXPECT_EQ(Lerp<int32_t>(-10, 5, 0.5f), -3) << "the step is truncated towards zero";
    // Differences beyond the type's range are taken wide, so the value still lands on the target.
    EXPECT_EQ(Lerp<int32_t>(-2000000000, 2000000000, 1.0f), 2000000000);
    // Like the case before, this spans 4000000000, more than an int32_t holds. A float holds that
    // number exactly, so the end value can be compared for equality.
    EXPECT_EQ(Lerp<uint32_t>(4000000000u, 0u, 1.0f), 0u);
    EXPECT_EQ(Lerp<float>(1.0f, 3.0f, 0.25f), 1.5f);
    // Types with nothing in between switch whole, at t = 0.5 and not at 0.49.
    EXPECT_TRUE(Lerp<bool>(false, true, 0.5f));
    EXPECT_FALSE(Lerp<bool>(false, true, 0.49f));
    EXPECT_EQ(Lerp<String>(String("a"), String("b"), 0.5f), String("b"));
    EXPECT_EQ(Lerp<String>(String("a"), String("b"), 0.49f), String("a"));

    const Vector3 v = Lerp<Vector3>(Vector3(0, 2, 4), Vector3(2, 2, 0), 0.5f);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.0f);
    EXPECT_EQ(v.z, 2.0f);
    // This turn is 1 radian, so half way is 0.5 radians. The absolute dot product accepts q and -q
    // alike, and the bound 0.99999 allows an error of roughly 0.009 radians.
    const Quaternion quarter = Quaternion::FromAxisAngle(Vector3(0, 0, 1), 1.0f);
    const Quaternion half = Lerp<Quaternion>(Quaternion(), quarter, 0.5f);
    EXPECT_GT(std::fabs(half.Dot(Quaternion::FromAxisAngle(Vector3(0, 0, 1), 0.5f))), 0.99999f);
    // Translation and rotation move by the same t: x reaches 4 * 0.25 = 1 and the angle 0.25
    // radians.
    const Transform t = Lerp<Transform>(Transform(Quaternion(), Vector3(0, 0, 0)), Transform(quarter, Vector3(4, 0, 0)), 0.25f);
    EXPECT_EQ(t.mTrans.x, 1.0f);
    EXPECT_GT(std::fabs(t.mRot.Dot(Quaternion::FromAxisAngle(Vector3(0, 0, 1), 0.25f))), 0.99999f);
}

// Each set of operations covers its own types: double compares and computes but has no
// interpolation, while Vector3 interpolates but has no arithmetic.
TEST_F(NumericValueOperationsTest, OperationsGoOnTheirTypesOnly) {
    EXPECT_EQ(TypeDescriptionOf<double>()->GetOperation(MetaOperation_Lerp), nullptr);
    EXPECT_EQ(TypeDescriptionOf<Vector3>()->GetOperation(MetaOperation_Arithmetic), nullptr);
    EXPECT_NE(TypeDescriptionOf<int8_t>()->GetOperation(MetaOperation_Comparison), nullptr);
    // Installing again keeps the first entries.
    MetaOperationFn before = TypeDescriptionOf<float>()->GetOperation(MetaOperation_Arithmetic);
    // The function pointer is compared before and after, so a second registration that replaced
    // the operation would be noticed.
    RegisterArithmeticOperations();
    EXPECT_EQ(TypeDescriptionOf<float>()->GetOperation(MetaOperation_Arithmetic), before);

    // The two ends of the range rule out comparing by subtraction, since their difference
    // overflows 64 bits.
    EXPECT_EQ(MaxInt64(INT64_MIN, INT64_MAX), INT64_MAX);
    EXPECT_EQ(MaxInt64(-5, -7), -5);
}

} // namespace
