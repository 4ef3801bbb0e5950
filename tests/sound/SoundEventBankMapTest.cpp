/*
 * Checks that a map from names to lists of bank files is described, found by its extension and
 * streamed without loss. TwoKeys supplies the sample that the tests assign a name to, write and
 * read back. The fixture comes from MetaRegistered, so both tests run with its meta set-up in
 * place.
 */
#include "meta/MetaStreamTestSupport.h"

#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/sound/SoundEventBankMap.h"
#include "support/DescriptionExpect.h"

#include <gtest/gtest.h>

using namespace metatest;
using namespace testsupport;

namespace soundeventbankmaptest {

class SoundEventBankMapTest : public MetaRegistered {};

const RefLayout kBankLists = RefNodeContainer("Map<String,DCArray<String>,less<String>>");
const RefLayout kBankMap{"SoundEventBankMap", false, {{"mBankMap", &kBankLists}}};

// Covers a filled list and an empty one. "Music.bank" comes before "Hill.bank", out of
// alphabetical order, so a list that came back sorted would fail the index checks.
SoundEventBankMap TwoKeys() {
    SoundEventBankMap map;
    DCArray<String> hill;
    hill.Push(String("Music.bank"));
    hill.Push(String("Hill.bank"));
    map.mBankMap[String("hill")] = hill;
    map.mBankMap[String("cellar")] = DCArray<String>();
    return map;
}

TEST_F(SoundEventBankMapTest, DescriptionMatchesItsStoredFormAndIsFoundByExtension) {
    ExpectDescription({TypeDescriptionOf<SoundEventBankMap>(),
                       &kBankMap,
                       "soundeventbankmap",
                       0,
                       {{"mBankMap", "Map<String,DCArray<String>,less<String>>"}},
                       {MetaOperation_AssignName}});
    EXPECT_EQ(MetaClassDescription::FindByExtension("soundeventbankmap"), TypeDescriptionOf<SoundEventBankMap>());

    // A loaded map is given no resource name, and that is no failure.
    SoundEventBankMap map = TwoKeys();
    MetaOperationFn assign = TypeDescriptionOf<SoundEventBankMap>()->GetOperation(MetaOperation_AssignName);
    ASSERT_NE(assign, nullptr);
    String name("hill.soundeventbankmap");
    EXPECT_EQ(assign(&map, TypeDescriptionOf<SoundEventBankMap>(), nullptr, &name), eMetaOp_Succeed);
    // Both keys are still there, so assigning a name left the contents alone.
    EXPECT_EQ(map.mBankMap.size(), 2u);
}

TEST_F(SoundEventBankMapTest, ListsSurviveAWriteAndARead_ATruncatedFileIsRefused) {
    MetaClassDescription* type = TypeDescriptionOf<SoundEventBankMap>();
    SoundEventBankMap stored = TwoKeys();
    const Bytes file = WriteObject(&stored, type);

    SoundEventBankMap read;
    ASSERT_EQ(ReadObject(file, &read, type), eMetaOp_Succeed);
    // The size is checked before any lookup, because operator[] adds a missing key and would
    // change the count.
    ASSERT_EQ(read.mBankMap.size(), 2u);
    EXPECT_EQ(read.mBankMap[String("cellar")].GetSize(), 0);
    const DCArray<String>& hill = read.mBankMap[String("hill")];
    ASSERT_EQ(hill.GetSize(), 2);
    EXPECT_EQ(std::string(hill[0].c_str()), "Music.bank");
    EXPECT_EQ(std::string(hill[1].c_str()), "Hill.bank");

    // Cuts one byte off the end, then six, then half the file, so the data runs out at different
    // depths.
    for (size_t cut : {file.size() - 1, file.size() - 6, file.size() / 2}) {
        SoundEventBankMap partial;
        uint32_t errors = 0;
        const int32_t result = ReadObject(Bytes(file.begin(), file.begin() + std::ptrdiff_t(cut)), &partial, type, &errors);
        // A refusal may arrive as a failed result or as a counted error; either is enough. What
        // partial holds afterwards is not checked.
        EXPECT_TRUE(result != eMetaOp_Succeed || errors > 0) << "cut at " << cut;
    }
}

} // namespace soundeventbankmaptest
