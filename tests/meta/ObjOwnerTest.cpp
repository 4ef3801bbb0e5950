/*
 * Checks how an ObjOwner keeps named, typed objects: adding, finding by name and type, removing
 * one or all, and destroying what is left when the owner goes. Objects are made through their
 * description, handed over with it, and from then on belong to the owner. A destructor that bumps
 * a global counter shows how many objects were really destroyed.
 */
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/JSONBuffer.h"
#include "GameEngine/meta/Meta.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/ObjOwner.h"

#include <gtest/gtest.h>

namespace {

// Shared by the tests, so each one that reads it sets it to 0 first.
int gAttachmentsDestroyed = 0;

struct Attachment {
    ~Attachment() { ++gAttachmentsDestroyed; }
    int mValue = 0;
};

} // namespace

// Both specializations must come before the first TypeDescriptionOf<Attachment>(), which would
// otherwise instantiate the general templates.
template <>
struct MetaTypeName<Attachment> {
    static constexpr auto kName = MetaName("ObjOwnerTestAttachment");
};
template <>
struct MetaTypeSetUp<Attachment> {
    static void Describe(MetaTypeBuilder<Attachment>&) {}
};

namespace objownertest {

class ObjOwnerTest : public ::testing::Test {
protected:
    void TearDown() override { MetaFreeAllDescriptions(); }
};

TEST_F(ObjOwnerTest, AttachmentsAreFoundByNameAndTypeAndDestroyedWithTheOwner) {
    gAttachmentsDestroyed = 0;
    {
        ObjOwner owner;
        MetaClassDescription* type = TypeDescriptionOf<Attachment>();
        auto* first = static_cast<Attachment*>(type->New());
        auto* second = static_cast<Attachment*>(type->New());
        ASSERT_TRUE(first && second);
        second->mValue = 2;
        EXPECT_TRUE(owner.AddObjData(first, type, Symbol("first")));
        EXPECT_TRUE(owner.AddObjData(second, type, Symbol("second")));
        // A null object is refused and adds no entry, so the count below stays at 2.
        EXPECT_FALSE(owner.AddObjData(nullptr, type, Symbol("none")));
        EXPECT_EQ(owner.ObjDataCount(), 2);
        EXPECT_EQ(owner.FindObjData(Symbol("second"), type), second);
        // The name exists but belongs to an Attachment; both name and type have to match.
        EXPECT_EQ(owner.FindObjData(Symbol("second"), TypeDescriptionOf<JSONBuffer>()), nullptr);
        EXPECT_EQ(owner.FirstObjData()->mpObject, first) << "kept in the order added";
    }
    EXPECT_EQ(gAttachmentsDestroyed, 2);
}

TEST_F(ObjOwnerTest, RemoveAllObjDataEmptiesTheOwnerAndFreesJsonBuffers) {
    ObjOwner owner;
    JSONBuffer* buffer = EngineNew<JSONBuffer>();
    ASSERT_NE(buffer, nullptr);
    buffer->mpBytes = static_cast<uint8_t*>(EngineHeap::Alloc(64, 16));
    buffer->mSize = 64;
    EXPECT_TRUE(owner.AddJSONBuffer(buffer, Symbol::EmptySymbol));
    EXPECT_EQ(owner.FindObjData(Symbol::EmptySymbol, TypeDescriptionOf<JSONBuffer>()), buffer);
    owner.RemoveAllObjData();
    EXPECT_EQ(owner.ObjDataCount(), 0);
    EXPECT_EQ(owner.FirstObjData(), nullptr);
    // A second call on an owner that is already empty has to be harmless.
    owner.RemoveAllObjData();
}

TEST_F(ObjOwnerTest, OneAttachmentCanBeRemovedFromAnyPlace) {
    MetaClassDescription* type = TypeDescriptionOf<Attachment>();
    // Which of three to remove, and the values left in order.
    const struct {
        // Index 0 is the head of the list, 1 the middle and 2 the tail; each place needs different
        // links mended.
        int remove;
        int left[2];
    } cases[] = {{0, {1, 2}}, {1, {0, 2}}, {2, {0, 1}}};
    for (const auto& c : cases) {
        gAttachmentsDestroyed = 0;
        ObjOwner owner;
        Attachment* made[3] = {};
        for (int i = 0; i < 3; ++i) {
            made[i] = static_cast<Attachment*>(type->New());
            ASSERT_NE(made[i], nullptr);
            made[i]->mValue = i;
            ASSERT_TRUE(owner.AddObjData(made[i], type, Symbol::EmptySymbol));
        }
        EXPECT_TRUE(owner.RemoveObjData(made[c.remove]));
        // The same pointer no longer matches an entry, and the count of 1 shows that the object
        // was destroyed only once.
        EXPECT_FALSE(owner.RemoveObjData(made[c.remove]));
        EXPECT_EQ(gAttachmentsDestroyed, 1);
        ASSERT_EQ(owner.ObjDataCount(), 2);
        ObjData* first = owner.FirstObjData();
        // Two entries linked both ways with nothing after them. This also guards the reads through
        // mpNext below.
        ASSERT_TRUE(first && first->mpNext && !first->mpNext->mpNext && first->mpNext->mpPrev == first);
        EXPECT_EQ(static_cast<Attachment*>(first->mpObject)->mValue, c.left[0]) << c.remove;
        EXPECT_EQ(static_cast<Attachment*>(first->mpNext->mpObject)->mValue, c.left[1]) << c.remove;
        // The end is kept right: a new one goes after the survivors.
        auto* last = static_cast<Attachment*>(type->New());
        ASSERT_TRUE(owner.AddObjData(last, type, Symbol::EmptySymbol));
        EXPECT_EQ(first->mpNext->mpNext ? first->mpNext->mpNext->mpObject : nullptr, last) << c.remove;
    }
}

} // namespace objownertest
