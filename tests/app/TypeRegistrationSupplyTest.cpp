// What the groups supply to start-up registration once the program has installed it: every row of the master
// table has its getter, and every named type, handle type and mixer the program orders is supplied by some
// group and ordered by the program.

#include "GameEngine/animation/HandleMixerTypes.h"
#include "GameEngine/app/ProgramTypeRegistration.h"
#include "GameEngine/meta/EngineTypeRegistration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += name + "; ";
    return text;
}

class TypeRegistrationSupplyTest : public ::testing::Test {
protected:
    void SetUp() override { InstallProgramTypeRegistration(); }
    void TearDown() override { RemoveProgramTypeRegistration(); }
};

TEST_F(TypeRegistrationSupplyTest, NoRowOfTheMasterTableWaits) {
    EXPECT_EQ(Joined(MetaRegistration::WaitingMasterRows()), "");
    for (const MetaRegistration::MasterTypeRow& row : MetaRegistration::MasterTypeTable()) {
        EXPECT_NE(row.mGetter, nullptr) << row.mName;
        EXPECT_EQ(row.mWaitsFor, nullptr) << row.mName;
    }
}

TEST_F(TypeRegistrationSupplyTest, EveryOrderedStepIsSuppliedAndEverySuppliedEntryOrdered) {
    const struct {
        const char* step;
        const TypeRegistrationList& list;
    } steps[] = {
        {"named types", MetaRegistration::NamedTypes()},
        {"handle types", HandleTypeRegistrations()},
        {"handle mixers", HandleMixerRegistrations()},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        EXPECT_EQ(Joined(s.list.Waiting()), "");
        EXPECT_EQ(Joined(s.list.Unordered()), "");
    }
}

// The program's removal takes every supplied getter and entry away; installing again, even twice, supplies
// each once.
TEST_F(TypeRegistrationSupplyTest, RemovalTakesEverythingSuppliedAwayAndReinstallingSuppliesOnce) {
    RemoveProgramTypeRegistration();
    EXPECT_GT(MetaRegistration::WaitingMasterRows().size(), 100u);
    EXPECT_TRUE(MetaRegistration::NamedTypes().Waiting().empty());
    EXPECT_TRUE(MetaRegistration::NamedTypes().Unordered().empty());
    EXPECT_TRUE(HandleMixerRegistrations().Unordered().empty());
    InstallProgramTypeRegistration();
    InstallProgramTypeRegistration();
    EXPECT_EQ(Joined(MetaRegistration::NamedTypes().Unordered()), "");
    EXPECT_EQ(Joined(HandleMixerRegistrations().Waiting()), "");
}

} // namespace
