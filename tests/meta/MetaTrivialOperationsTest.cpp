/*
 * Checks the small ready-made meta operations by their return codes and by what they do to the
 * word passed as user data. The checksum test builds two run-time descriptions, one with an
 * operation that fails and one that holds it as a member, and runs the default walk and the
 * wrapper over the same object.
 */
#include "MetaStreamTestSupport.h"

#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStateChecksum.h"
#include "GameEngine/meta/MetaTrivialOperations.h"

#include <gtest/gtest.h>

using namespace metatest;

namespace trivialopstest {

class TrivialOperationsTest : public MetaRegistered {};

TEST_F(TrivialOperationsTest, FixedAnswers) {
    uint32_t word = 0xDEADBEEF;
    EXPECT_EQ(MetaOpSucceed(nullptr, nullptr, nullptr, &word), eMetaOp_Succeed);
    EXPECT_EQ(MetaOpFail(nullptr, nullptr, nullptr, &word), eMetaOp_Fail);
    EXPECT_EQ(word, 0xDEADBEEFu) << "neither touches the user data";
    EXPECT_EQ(MetaOpWriteZero(nullptr, nullptr, nullptr, &word), eMetaOp_Succeed);
    EXPECT_EQ(word, 0u);
    // A null user pointer is accepted: there is no word to write, and the call still succeeds.
    EXPECT_EQ(MetaOpWriteZero(nullptr, nullptr, nullptr, nullptr), eMetaOp_Succeed);
}

// The default walk fails a member whose own checksum fails; the wrapper sums all the same and succeeds.
int32_t FailingChecksum(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Fail; }

TEST_F(TrivialOperationsTest, TheChecksumWrapperSumsLikeTheDefaultAndAlwaysSucceeds) {
    MetaClassDescription* failing = MetaClassDescription::NewRuntime("TrivialOpsFailing", 4);
    MetaDescriptionBuilder fb(*failing);
    fb.Operation(MetaOperation_StateChecksum, &FailingChecksum);
    failing->Publish();

    MetaClassDescription* record = MetaClassDescription::NewRuntime("TrivialOpsRecord", 12);
    MetaDescriptionBuilder rb(*record);
    // The failing member lies between the two ints, so the walk meets the failure before it
    // reaches mB at offset 8.
    rb.Member("mA", 0, TypeDescriptionOf<int>());
    rb.Member("mBad", 4, failing);
    rb.Member("mB", 8, TypeDescriptionOf<int>());
    record->Publish();

    int32_t object[3] = {7, 0, 9};
    MetaStateChecksumData viaDefault, viaWrapper;
    EXPECT_EQ(MetaDefaultStateChecksum(object, record, nullptr, &viaDefault), eMetaOp_Fail);
    EXPECT_EQ(MetaOpStateChecksumAlwaysSucceeds(object, record, nullptr, &viaWrapper), eMetaOp_Succeed);
    EXPECT_EQ(viaWrapper.mCrc, viaDefault.mCrc);
    // Equal sums would prove little if both were zero.
    EXPECT_NE(viaWrapper.mCrc, 0u);
}

} // namespace trivialopstest
