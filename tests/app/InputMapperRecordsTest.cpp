/*
 * Compares the type descriptions of an input event and of a mapper pointer with reference layouts,
 * then makes, copies and ends an event through its description alone. The layouts are constants
 * that point at one another, with the mapper array's layout used by the event's. The copy test
 * shows that the two filter arrays have separate storage.
 */
#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/app/InputMapper.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "support/DescriptionExpect.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace inputmapperrecordstest {

class InputMapperRecordsTest : public metatest::MetaRegistered {};

const RefLayout kMapperPointers = RefDArray("DArray<InputMapper*>");
const RefLayout kRawEvent{"InputMapper::RawEvent",
                          false,
                          {{"mKey", &kRefInt32},
                           {"mType", &kRefInt32},
                           {"mX", &kRefFloat},
                           {"mY", &kRefFloat},
                           {"mController", &kRefInt32},
                           {"mIMAPFilter", &kMapperPointers}}};
const RefLayout kMapperPointer{"InputMapper*", false};

TEST_F(InputMapperRecordsTest, DescriptionsMatchTheirStoredForm) {
    const ExpectedDescription cases[] = {
        {TypeDescriptionOf<InputMapper::RawEvent>(), &kRawEvent, nullptr, 0,
         {{"mKey", "int32", MetaMemberFlag_EnumValue},
          {"mType", "int32", MetaMemberFlag_EnumValue},
          {"mX", "float"},
          {"mY", "float"},
          {"mController", "int32"},
          {"mIMAPFilter", "DArray<InputMapper*>"}},
         {}},
        {TypeDescriptionOf<InputMapper*>(), &kMapperPointer, nullptr, 0, {}, {}},
    };
    for (const ExpectedDescription& c : cases) ExpectDescription(c);
    // mKey is flagged as an enum value, but its list of named values is empty.
    EXPECT_EQ(TypeDescriptionOf<InputMapper::RawEvent>()->mpFirstMember->FirstEnumValue(), nullptr)
        << "the code names are not attached here";
}

TEST_F(InputMapperRecordsTest, CopiedEventsOwnTheirFilter) {
    MetaClassDescription* type = TypeDescriptionOf<InputMapper::RawEvent>();
    // The filter only holds the mappers' addresses.
    alignas(InputMapper*) unsigned char storage[3][16];
    InputMapper* mappers[3];
    // No mapper is ever constructed in these blocks. The pointers may be copied and compared but
    // must not be followed.
    for (int i = 0; i < 3; ++i) mappers[i] = reinterpret_cast<InputMapper*>(storage[i]);

    auto* event = static_cast<InputMapper::RawEvent*>(type->New());
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->mIMAPFilter.GetSize(), 0);
    event->mKey = 65;
    event->mX = 0.5f;
    for (InputMapper* mapper : mappers) event->mIMAPFilter.Push(mapper);

    // The copy is built in a local buffer, so it ends with Destroy, which frees no memory for the
    // object itself. The event from New ends with Delete.
    alignas(InputMapper::RawEvent) unsigned char place[sizeof(InputMapper::RawEvent)];
    auto* copy = static_cast<InputMapper::RawEvent*>(type->CopyConstruct(place, event));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mKey, 65);
    EXPECT_EQ(copy->mX, 0.5f);
    ASSERT_EQ(copy->mIMAPFilter.GetSize(), 3);
    EXPECT_NE(&copy->mIMAPFilter[0], &event->mIMAPFilter[0]) << "storage of its own";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(copy->mIMAPFilter[i], mappers[i]);
    // The original goes first on purpose: if the arrays shared storage, the next read would touch
    // freed memory.
    type->Delete(event);
    EXPECT_EQ(copy->mIMAPFilter[2], mappers[2]) << "the copy outlives the original";
    type->Destroy(copy);
}

} // namespace inputmapperrecordstest
