// The hashing script functions: gic's signed CRC-32 and CogwheelHashString's tag under the project's key.
#include "script/ScriptTestSupport.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/online/Sha2.h"
#include "GameEngine/resource/EnginePreferences.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"

namespace {

using scripttest::ScriptTest;

// Puts an empty property set in place of the engine preferences for the length of a test, so a key
// set elsewhere cannot reach it. Tests write the key through mpPreferences, which points at the
// same object as the installed handle.
class ScriptHashFunctionsTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        mPrevious = EnginePreferences();
        mpPreferences = EngineNew<PropertySet>();
        EnginePreferences() = Handle<PropertySet>(
            HandleObjectInfoTable::CreateForObject(mpPreferences, TypeDescriptionOf<PropertySet>(), true, Symbol("prefs.prop")));
    }
    void TearDown() override {
        EnginePreferences() = mPrevious;
        // Released here, because a member would otherwise keep its handle until after the base
        // class has torn down.
        mPrevious.Clear();
        ScriptTest::TearDown();
    }
    PropertySet* mpPreferences = nullptr;
    Handle<PropertySet> mPrevious;
};

TEST_F(ScriptHashFunctionsTest, GicIsTheSignedCrcOfTheJoinedTexts) {
    // The texts are joined without a separator into "123456789". Its CRC-32 is 0xCBF43926, or
    // 3421780262, and less 2^32 that is -873187034 as a signed number.
    EXPECT_EQ(Eval("gic('1234', '5678', '9', '')"), "-873187034");
    EXPECT_EQ(Eval("gic('', '', '', '')"), "0");
    EXPECT_EQ(Eval("gic('123456789')"), "-873187034") << "absent texts are empty";
    EXPECT_EQ(Eval("gic(1, '', '', '') == gic('1', '', '', '')"), "true");
}

TEST_F(ScriptHashFunctionsTest, TagsNeedTheProjectsKey) {
    EXPECT_EQ(Eval("CogwheelHashString('the notice')"), "");
    EXPECT_EQ(CountLines("ScriptError"), 1) << "no key is built in";
    // A usable key has exactly 64 lower-case hex digits. The other rows break this by a capital
    // letter, by being too short and by one character too many. The keys change between calls, so
    // the function must read the preference each time.
    const struct {
        const char* key;
        bool usable;
    } cases[] = {{"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", true},
                 {"0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef", false},
                 {"0123456789abcdef", false},
                 {"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdefa", false}};
    for (const auto& c : cases) {
        mpPreferences->SetKeyValue<String>(Symbol("Cogwheel Hash Key"), String(c.key), true);
        const std::string tag = Eval("CogwheelHashString('the notice')");
        if (!c.usable) {
            EXPECT_EQ(tag, "") << c.key;
            continue;
        }
        // The key's 64 characters are the key bytes, a full block: used as they are.
        uint8_t expected[32];
        ASSERT_TRUE(HmacSha256(c.key, 64, "the notice", 10, expected, 32));
        static const char kHex[] = "0123456789abcdef";
        std::string hex;
        // The high half of a byte comes first, so 0x0a is written "0a" and 32 bytes give 64
        // digits.
        for (uint8_t byte : expected) hex += std::string{kHex[byte >> 4], kHex[byte & 15]};
        EXPECT_EQ(tag, hex);
        // An empty text is still tagged, so an empty answer means that no usable key was found.
        EXPECT_EQ(Eval("#CogwheelHashString('')"), "64");
    }
}

} // namespace
