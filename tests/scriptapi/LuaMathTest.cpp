// Vector and rotation arithmetic as scripts call it.

#include "script/ScriptTestSupport.h"

#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/resource/ScriptAgentLink.h"

namespace {

using scripttest::ScriptTest;

// One agent, "crate", whose selection box spans (0, 0, 0) to (1, 1, 1).
struct BoxAgent {};

} // namespace

// Evaluates vector, quaternion and ray functions in Lua and checks their results from C++. Most
// tests are lists of Lua expressions that must be true, written with the comparison helpers that
// SetUp defines in the script state. Others run statements and count the script errors they log.
// The ray test installs a link that knows a single agent with a unit box, and TearDown removes it
// again. The type descriptions of that agent are specialised outside the unnamed namespace and
// ahead of the link, which asks for them.
template <>
struct MetaTypeName<BoxAgent> {
    // Scripts deal with agents, so the type goes by the name "Agent" and not by its C++ name.
    static constexpr auto kName = MetaName("Agent");
};
template <>
struct MetaTypeSetUp<BoxAgent> {
    // The type has no members to describe; its address is all the link needs.
    static void Describe(MetaTypeBuilder<BoxAgent>&) {}
};

namespace {

class BoxAgentLink final : public ScriptAgentLink {
public:
    MetaClassDescription* GetAgentType() override { return TypeDescriptionOf<BoxAgent>(); }
    // Any other name gives null, which is how the ray test gets an agent that is not there.
    void* FindAgent(const Symbol& name) override { return name == Symbol("crate") ? &mAgent : nullptr; }
    HandleBase GetAgentProperties(void*) override { return HandleBase(); }
    // Recognises its agent by address. For another pointer it returns false and leaves the box
    // untouched.
    bool GetSelectionBox(void* agent, BoundingBox& box) override {
        if (agent != &mAgent) return false;
        box.mMin = Vector3(0, 0, 0);
        box.mMax = Vector3(1, 1, 1);
        return true;
    }
    BoxAgent mAgent;
};

class LuaMathTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // The helpers allow a difference of 1e-5 per component, and a NaN fails them because it
        // compares false. The pieces form one Lua chunk, so each later piece starts with a space
        // to keep "end" and "function" apart.
        ASSERT_TRUE(Run("function near(v, x, y, z) return math.abs(v.x - x) < 1e-5 and math.abs(v.y - y) < 1e-5"
                        " and math.abs(v.z - z) < 1e-5 end"
                        " function qnear(q, x, y, z, w) return near(q, x, y, z) and math.abs(q.w - w) < 1e-5 end"
                        " function close(a, b) return math.abs(a - b) < 1e-5 end"));
    }
    // Runs after every test, also one that failed early, so no later test can reach a link that
    // was local to the ray test.
    void TearDown() override {
        ScriptAgentLink::Install(nullptr);
        ScriptTest::TearDown();
    }
};

TEST_F(LuaMathTest, VectorArithmetic) {
    // Vector(3, 0, 4) has length 5, which makes the scaled results easy to follow: clamped to 2 it
    // becomes (1.2, 0, 1.6), and with 10 and 6 it is raised to length 6, (3.6, 0, 4.8). A zero
    // vector has no direction and stays zero in both normalising and clamping. Infinity counts as
    // finite here and NaN does not, so projecting onto a zero vector, a division of zero by zero,
    // is caught by VectorIsFinite.
    const char* const truths[] = {
        "near(Vector(), 0, 0, 0)",
        "near(Vector(1, 2), 1, 2, 0)",
        "near(Vector({x = 1}), 1, 0, 0)",
        "near(Vector('1,2,3'), 1, 2, 3)",
        "select('#', Vector(1, 2, 3, 4)) == 4",
        "near(VectorAdd(Vector(1, 2, 3), {x = 1, y = 1, z = 1}), 2, 3, 4)",
        "near(VectorSubtract(Vector(1, 2, 3), Vector(1, 1, 1)), 0, 1, 2)",
        "near(VectorScale(Vector(1, 2, 3), 2), 2, 4, 6)",
        "near(VectorNegate(Vector(1, -2, 3)), -1, 2, -3)",
        "near(VectorCross(Vector(1, 0, 0), Vector(0, 1, 0)), 0, 0, 1)",
        "VectorDot(Vector(1, 2, 3), Vector(4, 5, 6)) == 32",
        "VectorLength(Vector(3, 0, 4)) == 5",
        "VectorLengthSq(Vector(3, 0, 4)) == 25",
        "VectorDistance(Vector(1, 1, 1), Vector(4, 1, 5)) == 5",
        "VectorDistanceSq(Vector(1, 1, 1), Vector(4, 1, 5)) == 25",
        "VectorCompare(Vector(1, 1, 1), Vector(1, 1, 1.00001))",
        "not VectorCompare(Vector(1, 1, 1), Vector(1, 1, 1.001))",
        "VectorIsFinite(Vector(math.huge, 0, 0))",
        "not VectorIsFinite(Vector(0/0, 0, 0))",
        "near(VectorNormalize(Vector(0, 0, 0)), 0, 0, 0)",
        "near(VectorNormalize(Vector(3, 0, 4)), 0.6, 0, 0.8)",
        "near(VectorNormalize(Vector(3, 0, 4), 10), 6, 0, 8)",
        "near(VectorSetLength(Vector(3, 0, 4), 10), 6, 0, 8)",
        "near(VectorSetLength(Vector(3, 0, 4)), 0, 0, 0)",
        "near(VectorClamp(Vector(3, 0, 4), 2), 1.2, 0, 1.6)",
        "near(VectorClamp(Vector(3, 0, 4), 10, 6), 3.6, 0, 4.8)",
        "near(VectorClamp(Vector(3, 0, 4), 10, 6, 1), 3, 0, 4)",
        "near(VectorClamp(Vector(0, 0, 0), 10, 6), 0, 0, 0)",
        "near(VectorProject(Vector(2, 3, 0), Vector(1, 0, 0)), 2, 0, 0)",
        "not VectorIsFinite(VectorProject(Vector(2, 3, 0), Vector(0, 0, 0)))",
    };
    for (const char* truth : truths) EXPECT_TRUE(True(truth)) << truth;
}

TEST_F(LuaMathTest, SignedAnglesAndEulerAngles) {
    // The deltas are signed and in radians, while MathGetEulars and MathRotateAroundAxis use
    // degrees. Turning from z to x is a positive yaw, and looking straight up is a pitch of -90. A
    // ray parallel to the plane gives the zero vector, which could also be a real hit at the
    // origin; MathDoRayAndPlaneIntersect tells the two apart.
    const char* const truths[] = {
        "close(VectorGetYawDelta(Vector(0, 0, 1), Vector(1, 0, 0)), math.pi / 2)",
        "close(VectorGetYawDelta(Vector(1, 0, 0), Vector(0, 0, 1)), -math.pi / 2)",
        "close(VectorGetPitchDelta(Vector(1, 0, 0), Vector(0, 0, 1)), 0)",
        "close(VectorGetRollDelta(Vector(1, 0, 0), Vector(0, 1, 0)), math.pi / 2)",
        "near(MathGetEulars(Vector(0, 0, 1)), 0, 0, 0)",
        "near(MathGetEulars(Vector(1, 0, 0)), 0, 90, 0)",
        "near(MathGetEulars(Vector(0, 1, 0)), -90, 0, 0)",
        "near(MathGetEulars(Vector(0, 0, 0)), 0, 0, 0)",
        "near(MathRotateAroundAxis(Vector(1, 0, 0), Vector(0, 1, 0), 90), 0, 0, -1)",
        "close(MathPointLineDistance(Vector(0, 2, 0), Vector(0, 0, 0), Vector(1, 0, 0)), 2)",
        "near(MathRayPlaneIntersect(Vector(0, 5, 0), Vector(0, -1, 0), Vector(0, 1, 0), Vector(0, 1, 0)), 0, 1, 0)",
        "near(MathRayPlaneIntersect(Vector(0, 5, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 1, 0)), 0, 0, 0)",
        "MathDoRayAndPlaneIntersect(Vector(0, 5, 0), Vector(0, -1, 0), Vector(), Vector(0, 1, 0))",
        "not MathDoRayAndPlaneIntersect(Vector(0, 5, 0), Vector(1, 0, 0), Vector(), Vector(0, 1, 0))",
    };
    for (const char* truth : truths) EXPECT_TRUE(True(truth)) << truth;
}

TEST_F(LuaMathTest, Quaternions) {
    // One vector is a direction to face, a vector with a number is an axis and an angle in
    // radians. The components hold half the angle: pi about y gives y = sin(pi/2) = 1 and w = 0,
    // and two turns of 1 composed give sin(1) and cos(1). A w of -1 is the same rotation as the
    // identity, and the slerp towards it ends at +1.
    const char* const truths[] = {
        "qnear(Quaternion(), 0, 0, 0, 1)",
        "select('#', Quaternion(1, 2, 3)) == 3",
        "near(QuaternionGetForward(Quaternion(Vector(1, 0, 0))), 1, 0, 0)",
        "near(QuaternionGetForward(Quaternion(VectorNormalize(Vector(1, 2, 3)))), 0.26726, 0.53452, 0.80178)",
        "qnear(Quaternion(Vector(2, 0, 0)), 0, 0, 0, 1) == false",
        "qnear(Quaternion(Vector(0, 1, 0), math.pi), 0, 1, 0, 0)",
        "near(QuaternionGetEuler(Quaternion()), 0, 0, 0)",
        "qnear(QuaternionSlerp(Quaternion(), Quaternion(Vector(0, 1, 0), 1), 0), 0, 0, 0, 1)",
        "qnear(QuaternionSlerp(Quaternion(), Quaternion(Vector(0, 1, 0), 1), 1), 0, math.sin(0.5), 0, math.cos(0.5))",
        "qnear(QuaternionSlerp(Quaternion(), {x = 0, y = 0, z = 0, w = -1}, 1), 0, 0, 0, 1)",
        "qnear(QuaternionSlerp(Quaternion(), Quaternion(), 0.5), 0, 0, 0, 1)",
        ("qnear(QuaternionComposite(Quaternion(Vector(0, 1, 0), 1), Quaternion(Vector(0, 1, 0), 1)),"
         " 0, math.sin(1), 0, math.cos(1))"),
    };
    for (const char* truth : truths) EXPECT_TRUE(True(truth)) << truth;
}

TEST_F(LuaMathTest, InPlaceFormsChangeVector3ValuesOnly) {
    ASSERT_TRUE(Run("a = Vector(1, 1, 1) b = a VectorAddInPlace(a, Vector(1, 2, 3))"
                    " t = {x = 1, y = 1, z = 1} VectorAddInPlace(t, Vector(1, 2, 3))"
                    " s = {x = 0} VectorSet(s, 4, 5, 6) VectorNormalizeInPlace(b)"));
    // Both names hold one value: the sum is (2, 3, 4), of length sqrt(4 + 9 + 16), and normalising
    // through b is seen through a.
    EXPECT_TRUE(True("rawequal(a, b) and near(a, 2 / math.sqrt(29), 3 / math.sqrt(29), 4 / math.sqrt(29))"));
    EXPECT_TRUE(True("t.x == 1 and t.y == 1")) << "a table is replaced by a copy while it is read";
    EXPECT_TRUE(True("s.x == 4 and s.y == 5 and s.z == 6"));
    // Nothing that can take fields: a script error and no Lua error.
    for (const char* statement : {"VectorAddInPlace(nil, Vector(1, 1, 1))", "VectorSet(true, 1, 2, 3)",
                                  "VectorSet(setmetatable({}, {__newindex = function() error('no') end}), 1, 2, 3)"}) {
        mLines.clear();
        // Run must succeed even for the table whose __newindex raises an error: that error ends up
        // as a logged script error and does not stop the chunk.
        EXPECT_TRUE(Run(statement)) << statement << ": " << mLastError;
        EXPECT_GE(CountLines("ScriptError"), 1) << statement;
    }
}

TEST_F(LuaMathTest, BadVectorsAreScriptErrorsAndComputeWithZero) {
    mLines.clear();
    // The bad operand counts as (0, 0, 0), so the sum is the other vector.
    EXPECT_TRUE(True("near(VectorAdd(true, Vector(1, 2, 3)), 1, 2, 3)"));
    EXPECT_GE(CountLines("ScriptError"), 1);
    mLines.clear();
    // With a function in place of a quaternion the result is the identity, not four zeros.
    EXPECT_TRUE(True("qnear(QuaternionComposite(print, Quaternion()), 0, 0, 0, 1)"));
    EXPECT_GE(CountLines("ScriptError"), 1);
}

TEST_F(LuaMathTest, RaysEnterAnAgentsSelectionBox) {
    BoxAgentLink link;
    ScriptAgentLink::Install(&link);
    // The second vector is the whole length of the ray and the answer a fraction of it: from x =
    // -1 with length 4 the box is met at x = 0, after 1 of 4, so 0.25. A start inside the box
    // gives 0. A ray that ends inside it, here at x = 0.5, gives 1 and not the 0.67 where it
    // enters. A miss and an unknown agent both give nil.
    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"MathRayAgentIntersect(Vector(0.5, 0.5, 0.5), Vector(5, 0, 0), 'crate')", "0"},
        {"MathRayAgentIntersect(Vector(-1, 0.5, 0.5), Vector(1.5, 0, 0), 'crate')", "1"},
        {"MathRayAgentIntersect(Vector(-1, 0.5, 0.5), Vector(4, 0, 0), 'crate')", "0.25"},
        {"MathRayAgentIntersect(Vector(2, 0.5, 0.5), Vector(-4, 0, 0), 'crate')", "0.25"},
        {"MathRayAgentIntersect(Vector(-1, 0.5, 0.5), Vector(0, 5, 0), 'crate')", "nil"},
        {"MathRayAgentIntersect(Vector(-1, 5, 0.5), Vector(4, 0, 0), 'crate')", "nil"},
        {"MathRayAgentIntersect(Vector(-1, 0.5, 0.5), Vector(4, 0, 0), 'nobody')", "nil"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
}

} // namespace
