/*
 * Checks the two footstep bank types through their meta descriptions rather than through C++
 * operators of their own. One test walks the described members and copies a bank through its type
 * description, the other compares banks with the meta Equals operation. Two small helpers turn
 * those calls into a list of names and a bool, and the tests share no objects.
 */
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/sound/FootstepBanks.h"
#include "GameEngine/sound/SoundContainers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> BankMemberNames(MetaClassDescription* type) {
    std::vector<std::string> names;
    // Follows the list from its first entry, so the comparisons fail on a reordering as well as on
    // a missing or extra member.
    for (MetaMemberEntry* m = type->mpFirstMember; m; m = m->mpNextMember) names.emplace_back(m->mName);
    return names;
}

template <class T>
bool BankEquals(T& a, const T& b) {
    MetaEqualsData data;
    data.mpOther = &b;
    MetaPerformOperation(&a, TypeDescriptionOf<T>(), nullptr, MetaOperation_Equals, &data);
    return data.mbResult;
}

SoundEventName<0> StepEvent(const char* guid) { return SoundEventName<0>(Symbol(guid)); }

} // namespace

TEST(FootstepBanks, BanksDescribeTheirStoredMembersInOrderAndCopiesKeepTheRunTimeParts) {
    EXPECT_EQ(BankMemberNames(TypeDescriptionOf<FootSteps::FootstepBank>()),
              (std::vector<std::string>{"mSounds", "mMaterialFootsteps"}));
    EXPECT_EQ(BankMemberNames(TypeDescriptionOf<Footsteps2::FootstepBank>()),
              (std::vector<std::string>{"mEventName", "mMaterialMap"}));
    using Banks = Map<Symbol, FootSteps::FootstepBank>;
    using Banks2 = Map<Symbol, Footsteps2::FootstepBank>;
    EXPECT_STREQ(TypeDescriptionOf<Banks>()->mTypeName, "Map<Symbol,FootSteps::FootstepBank,less<Symbol>>");
    EXPECT_STREQ(TypeDescriptionOf<Banks2>()->mTypeName, "Map<Symbol,Footsteps2::FootstepBank,less<Symbol>>");

    FootSteps::FootstepBank bank;
    bank.mNextSound = 3;
    bank.mNextMaterialSound[SoundFootsteps::EnumMaterial(SoundFootsteps::EnumMaterial::eWood)] = 2;
    MetaClassDescription* type = TypeDescriptionOf<FootSteps::FootstepBank>();
    // CopyConstruct builds in storage the caller supplies, so the buffer needs the bank's size and
    // alignment. Destroy has to end the object, as the array itself runs no destructor.
    alignas(FootSteps::FootstepBank) unsigned char raw[sizeof(FootSteps::FootstepBank)];
    ASSERT_NE(type->CopyConstruct(raw, &bank), nullptr);
    auto* copy = reinterpret_cast<FootSteps::FootstepBank*>(raw);
    // Neither position is among the described members checked above, so a copy made from those
    // alone would lose the 3.
    EXPECT_EQ(copy->mNextSound, 3);
    EXPECT_EQ(copy->mNextMaterialSound.size(), 1u);
    type->Destroy(raw);
}

TEST(FootstepBanks, MaterialMapsCompareByEntriesAndNamesByTheirEventAlone) {
    using Material = SoundFootsteps::EnumMaterial;
    Footsteps2::FootstepBank a, b;
    a.mEventName = StepEvent("{step}");
    b.mEventName = StepEvent("{step}");
    b.mEventName.mCompanionName = Symbol("event:/Steps");
    EXPECT_TRUE(BankEquals(a, b)) << "only the event GUID takes part";
    a.mMaterialMap[Material(Material::eGravel)] = StepEvent("{gravel}");
    a.mMaterialMap[Material(Material::eGrass)] = StepEvent("{grass}");
    b.mMaterialMap[Material(Material::eGrass)] = StepEvent("{grass}");
    b.mMaterialMap[Material(Material::eGravel)] = StepEvent("{gravel}");
    EXPECT_TRUE(BankEquals(a, b)) << "the same entries, whatever order they came in";
    b.mMaterialMap[Material(Material::eGravel)] = StepEvent("{stones}");
    EXPECT_FALSE(BankEquals(a, b));
}
