/*
 * Checks enumerations that are declared at run time by name and value list. Declare hands the list
 * to ScriptEnumSetValues and returns the resulting description, which the tests then inspect
 * directly or drive through its installed operations. Values are plain text: they are compared,
 * parsed and formatted as strings, and mixed by the same mixer type as the generic ScriptEnum. The
 * last test creates computed values both inside and outside a caller's buffer and ends each one
 * before the buffer is used again.
 */
#include "GameEngine/animation/ScriptEnum.h"
#include "GameEngine/core/MemoryPool.h"

#include "MixerTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mixertest;

namespace {

class ScriptEnumTest : public MixerTest {
protected:
    // Returns the description itself, so a repeated declaration can be recognised by pointer
    // equality with the first one.
    static MetaClassDescription* Declare(const char* name, std::vector<String> values) {
        return ScriptEnumSetValues(String(name), values);
    }
    // The operation ids of a description, in the order they were installed.
    static std::vector<int32_t> InstalledOrder(const MetaClassDescription* type) {
        std::vector<int32_t> ids;
        // Each id goes in at the front, which reverses the linked list: entries linked as C, B, A
        // come out as A, B, C. The expected orders below therefore read from the first installed
        // to the last.
        for (const MetaOperationEntry* e = type->mpFirstOperation.load(); e; e = e->mpNext) ids.insert(ids.begin(), e->mId);
        return ids;
    }
    static std::vector<std::string> ValueNames(const MetaClassDescription* type) {
        std::vector<std::string> names;
        // Reads the values through the first member, so the description must have one. An
        // enumeration without values skips the loop and gives an empty vector.
        for (MetaEnumValueEntry* v = type->mpFirstMember->FirstEnumValue(); v; v = v->mpNext)
            names.push_back(std::string(v->mName) + "=" + std::to_string(v->mValue));
        return names;
    }
};

TEST_F(ScriptEnumTest, DeclaredEnumerationsGetADescriptionOfTheirOwn) {
    MetaClassDescription* generic = TypeDescriptionOf<ScriptEnum>();
    MetaClassDescription* door = Declare("Door State", {"Open", "Closed", "Locked"});
    ASSERT_NE(door, nullptr);
    EXPECT_NE(door, generic);
    EXPECT_EQ(door->GetTypeName(), String("ScriptEnum:DoorState")) << "cleaned as every type name";
    // The lookup uses the cleaned name: the space in "Door State" is gone, which is also why the
    // later declaration of "DoorState" meets this same description.
    EXPECT_EQ(MetaClassDescription::FindBySymbol(Symbol("ScriptEnum:DoorState")), door);
    EXPECT_TRUE(door->IsInitialized());
    EXPECT_EQ(door->mSize, uint32_t(sizeof(ScriptEnum)));
    EXPECT_TRUE(door->HasFlags(MetaFlag_ScriptEnum | MetaFlag_RuntimeAllocated | MetaFlag_Enum | 0x4));
    EXPECT_EQ(door->mpLifetime, generic->mpLifetime);

    ASSERT_NE(door->mpFirstMember, nullptr);
    EXPECT_STREQ(door->mpFirstMember->mName, "mCurValue");
    EXPECT_EQ(door->mpFirstMember->mOffset, 0);
    EXPECT_EQ(door->mpFirstMember->mpType, TypeDescriptionOf<String>());
    // Compared for equality, unlike the HasFlags check on the type, so an additional flag on the
    // member fails here.
    EXPECT_EQ(door->mpFirstMember->mFlags, MetaMemberFlag_StringValues | MetaFlag_RuntimeAllocated);
    EXPECT_EQ(door->mpFirstMember->mpNextMember, nullptr);
    EXPECT_EQ(ValueNames(door), (std::vector<std::string>{"Open=0", "Closed=1", "Locked=2"}));

    // The operations every enumeration needs, in their order; the generic description keeps its own.
    EXPECT_EQ(InstalledOrder(door), (std::vector<int32_t>{MetaOperation_Equals, MetaOperation_FormatText,
                                                          MetaOperation_ParseText, MetaOperation_NewAnimationMixer,
                                                          MetaOperation_NewComputedValue}));
    // Read after the declaration, so an operation installed into the generic description by
    // mistake would show up as an extra id.
    EXPECT_EQ(InstalledOrder(generic), (std::vector<int32_t>{MetaOperation_NewAnimationMixer,
                                                             MetaOperation_NewComputedValue, MetaOperation_Equals,
                                                             MetaOperation_FormatText, MetaOperation_ParseText}));

    // A second declaration of the name changes nothing; no values is a declaration too.
    EXPECT_EQ(Declare("DoorState", {"Ajar"}), door);
    // Had the second list replaced the first, this would read "Ajar=0".
    EXPECT_EQ(ValueNames(door), (std::vector<std::string>{"Open=0", "Closed=1", "Locked=2"}));
    MetaClassDescription* empty = Declare("Nothing", {});
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(ValueNames(empty).empty());
}

TEST_F(ScriptEnumTest, ValuesCompareAsTextAndParseAnything) {
    MetaClassDescription* door = Declare("Door", {"Open", "Closed"});
    ASSERT_NE(door, nullptr);
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {{"Open", "Open", true}, {"Open", "open", false}, {"", "", true}, {"Open", "Open ", false}};
    for (const Case& c : cases) {
        ScriptEnum a{String(c.a)}, b{String(c.b)};
        // The result starts as the opposite of what is expected, so an operation that succeeds
        // without writing it fails the case. For "Open" against "open" it starts true and must
        // become false.
        MetaEqualsData data{!c.equal, &b};
        EXPECT_EQ(MetaPerformOperation(&a, door, nullptr, MetaOperation_Equals, &data), eMetaOp_Succeed);
        EXPECT_EQ(data.mbResult, c.equal) << c.a << "|" << c.b;
    }
    ScriptEnum value;
    String text("Ajar");
    EXPECT_EQ(MetaPerformOperation(&value, door, nullptr, MetaOperation_ParseText, &text), eMetaOp_Succeed);
    EXPECT_EQ(value.mCurValue, String("Ajar")) << "a name that was never declared is taken as it is";
    String back;
    EXPECT_EQ(MetaPerformOperation(&value, door, nullptr, MetaOperation_FormatText, &back), eMetaOp_Succeed);
    // Parsing and then formatting gives back the same text, even for a name outside the declared
    // list.
    EXPECT_EQ(back, text);
}

TEST_F(ScriptEnumTest, MixedAsTextByTheDiscreteRule) {
    // The two rows bracket the threshold. At 0.5 the group of priority 10 gives the value and
    // reports a contribution of 1, not 0.5; at 0.49 it drops out and the group of priority 5 gives
    // "B".
    struct Case {
        const char* what;
        std::vector<Play<ScriptEnum>> plays;
        const char* value;
        float contribution;
    } cases[] = {
        {"a half-weight group on top", {{10, 0.5f, {String("A")}}, {5, 1.0f, {String("B")}}}, "A", 1.0f},
        {"under half weight", {{10, 0.49f, {String("A")}}, {5, 1.0f, {String("B")}}}, "B", 1.0f},
    };
    for (const Case& c : cases) {
        MixerHarness<ScriptEnum> mixer;
        mixer.AddAll(c.plays);
        const ComputedValue<ScriptEnum> result = mixer.Mix();
        EXPECT_EQ(result.mValue.mCurValue, String(c.value)) << c.what;
        EXPECT_FLOAT_EQ(result.mContribution, c.contribution) << c.what;
        EXPECT_TRUE(result.mAdditiveValue.mCurValue.empty()) << c.what;
    }

    // Inside a group the entry that stands last in the list gives the value, whatever the weights.
    for (float first : {0.9f, 0.1f}) {
        MixerHarness<ScriptEnum> mixer;
        mixer.Add({1, first, {String("A")}});
        mixer.Add({1, 1.0f - first, {String("B")}});
        const ComputedValue<ScriptEnum> result = mixer.Mix();
        // Takes the tail from the mixer's own list instead of assuming that it is the value added
        // last. The cast holds because the harness plays FixedValue objects.
        const auto* last = static_cast<animtest::FixedValue<ScriptEnum>*>(mixer.Mixer().mActiveValues.mpTail->mpValue);
        EXPECT_EQ(result.mValue.mCurValue, last->mFixed.mCurValue) << first;
        // The contribution does not follow the entry that gave the value: it is the larger weight,
        // 0.9, for the weights 0.9 and 0.1 in either order.
        EXPECT_FLOAT_EQ(result.mContribution, 0.9f);
    }

    // A declared enumeration's mixer is the generic one: it mixes the values of every enumeration.
    MetaClassDescription* door = Declare("Door", {"Open", "Closed"});
    AnimationMixerBase* mixer = NewAnimationMixer(door);
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(mixer->GetValueType(), TypeDescriptionOf<ScriptEnum>());
    EXPECT_EQ(mixer->GetTypeDescription(), TypeDescriptionOf<AnimationMixer<ScriptEnum>>());
    EXPECT_EQ(mixer->GetTypeDescription()->GetTypeName(), String("AnimationMixer<ScriptEnum>"));
    // The created mixer belongs to the caller, who deletes it through the base pointer.
    delete mixer;
    NewAnimationMixerParams suppressed;
    // A suppressed request still counts as handled: the operation answers success and leaves the
    // mixer pointer null, so a caller has to look at the pointer and not just at the result.
    suppressed.mSuppress = 1;
    EXPECT_EQ(door->GetOperation(MetaOperation_NewAnimationMixer)(nullptr, door, nullptr, &suppressed), eMetaOp_Succeed);
    EXPECT_EQ(suppressed.mpMixer, nullptr);
}

TEST_F(ScriptEnumTest, ComputedValuesStartEmpty) {
    MetaClassDescription* door = Declare("Door", {"Open", "Closed"});
    using Derived = ComputedValueDerived<ScriptEnum>;
    // One buffer serves every case, so a value placed in it has to be ended before the next case
    // starts.
    alignas(16) unsigned char buffer[1024];
    const ScriptEnum initial{String("X")};
    struct Case {
        const char* what;
        void* buffer;
        uint32_t size;
        bool inBuffer;
    } cases[] = {
        {"no buffer", nullptr, 0, false},
        {"a size without a buffer", nullptr, 1024, false},
        {"a buffer too small", buffer, uint32_t(sizeof(Derived)) - 1, false},
        {"a buffer large enough", buffer, 1024, true},
    };
    // The declared and the generic description must behave alike, so both run through the same
    // cases.
    for (MetaClassDescription* type : {door, TypeDescriptionOf<ScriptEnum>()}) {
        for (const Case& c : cases) {
            NewComputedValueParams params;
            params.mpBuffer = c.buffer;
            params.mBufferSize = c.size;
            params.mpInitialValue = &initial;
            MetaOperationFn create = type->GetOperation(MetaOperation_NewComputedValue);
            ASSERT_NE(create, nullptr);
            EXPECT_EQ(create(nullptr, type, nullptr, &params), eMetaOp_Succeed);
            ComputedValueBase* value = params.mpResult;
            ASSERT_NE(value, nullptr) << c.what;
            // Comparing addresses tells where the value was built. With one byte less than
            // sizeof(Derived) the buffer is passed over and the value stands elsewhere, yet
            // creation still succeeds.
            EXPECT_EQ(static_cast<void*>(value) == static_cast<void*>(buffer), c.inBuffer) << c.what;
            const auto& record = *static_cast<const ComputedValue<ScriptEnum>*>(value->GetComputedValue());
            EXPECT_TRUE(record.mValue.mCurValue.empty()) << c.what << ": the initial value is not taken";
            EXPECT_TRUE(record.mAdditiveValue.mCurValue.empty()) << c.what;
            EXPECT_EQ(record.mContribution, 0.0f) << c.what;
            EXPECT_EQ(record.mAdditiveMix, 1.0f) << c.what;
            // Gets the buffer as well as the value, since the value may or may not lie inside it.
            // It comes last because record refers to data reached through the value.
            EndComputedValue(value, buffer);
        }
    }
}

} // namespace
