#pragma once

#include "GameEngine/meta/Meta.h"
#include "GameEngine/meta/SerializedVersionInfo.h"
#include "support/ReferenceVersionCrc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

struct ExpectedMember {
    ExpectedMember(const char* name, const char* typeName, uint32_t flags = 0)
        : mName(name), mTypeName(typeName), mFlags(flags) {}

    const char* mName;
    const char* mTypeName; // the member type's cleaned name
    uint32_t mFlags;
};

// What a description must hold, as the file format and the engine's callers rely on it.
struct ExpectedDescription {
    MetaClassDescription* mpType;
    const RefLayout* mpLayout;     // the name and the stored layout
    const char* mExtension;        // null: none
    uint32_t mFlags;               // without MetaFlag_Initialized
    std::vector<ExpectedMember> mMembers;
    std::vector<int32_t> mOperations; // in installation order
};

// The name hash and the version CRC against the hand-written layout, then the extension, flags, members
// and installed operations.
inline void ExpectDescription(const ExpectedDescription& e) {
    const RefLayout& layout = *e.mpLayout;
    SCOPED_TRACE(layout.mName);
    MetaClassDescription* type = e.mpType;
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->mTypeName, layout.mName);
    EXPECT_EQ(type->mHash, ReferenceNameHash(layout.mName)) << "name hash";
    EXPECT_EQ(MetaClassDescription::FindByHash(ReferenceNameHash(layout.mName)), type);
    const SerializedVersionInfo* info = MetaGetVersionInfo(type);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->mVersionCrc, ReferenceVersionCrc(layout)) << "version CRC";
    EXPECT_EQ(info->mbBlocked, !layout.mbNoBlock);

    if (e.mExtension)
        EXPECT_STREQ(type->mExtension, e.mExtension);
    else
        EXPECT_EQ(type->mExtension, nullptr);
    EXPECT_EQ(type->mFlags.load() & ~MetaFlag_Initialized, e.mFlags) << "flags";

    const MetaMemberEntry* m = type->mpFirstMember;
    for (const ExpectedMember& expected : e.mMembers) {
        ASSERT_NE(m, nullptr) << "missing " << expected.mName;
        EXPECT_STREQ(m->mName, expected.mName);
        ASSERT_NE(m->mpType, nullptr) << expected.mName;
        EXPECT_STREQ(m->mpType->mTypeName, expected.mTypeName) << expected.mName;
        EXPECT_EQ(m->mFlags & ~MetaFlag_RuntimeAllocated, expected.mFlags) << expected.mName;
        EXPECT_EQ(m->mpHost, type) << expected.mName;
        m = m->mpNextMember;
    }
    EXPECT_EQ(m, nullptr) << "more members than listed";

    // The list holds the last installed first.
    std::vector<int32_t> installed;
    for (const MetaOperationEntry* op = type->mpFirstOperation.load(); op; op = op->mpNext)
        installed.insert(installed.begin(), op->mId);
    EXPECT_EQ(installed, e.mOperations) << "operations";
}

} // namespace testsupport
