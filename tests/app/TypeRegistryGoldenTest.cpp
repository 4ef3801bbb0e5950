// The whole registry after start-up registration against a golden dump: every published description in the
// order of the global list (name, hash, extension, flags, size, version CRC, members, installed operation ids),
// the master table's rows and the refused installations. Moving registration code between groups must leave
// every line as it is. TYPE_REGISTRY_GOLDEN_OUT=<file> writes the dump this build makes, to compare or adopt.

#include "GameEngine/app/ProgramTypeRegistration.h"
#include "GameEngine/meta/EngineTypeRegistration.h"
#include "GameEngine/meta/Meta.h"
#include "GameEngine/meta/SerializedVersionInfo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Tests run in tests/.
constexpr const char* kGoldenPath = "app/data/TypeRegistry.golden.txt";

// Pads to 16 digits, so 255 becomes 00000000000000ff; with the terminator that takes 17 of the 24
// bytes. The cast matches the ll in the format, since uint64_t is plain unsigned long on some
// platforms.
std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Needs the types registered and not yet freed. The descriptions are gathered before any line is
// written because the first line states their number.
std::vector<std::string> DumpRegistry() {
    std::vector<MetaClassDescription*> published;
    MetaForEachDescription(
        [](MetaClassDescription* d, void* user) { static_cast<std::vector<MetaClassDescription*>*>(user)->push_back(d); },
        &published);
    std::vector<std::string> lines;
    lines.push_back("descriptions " + std::to_string(published.size()) + ", head of the list first");
    for (MetaClassDescription* d : published) {
        std::string line = std::string(d->mTypeName ? d->mTypeName : "?") + " hash=" + Hex(d->mHash) +
                           " ext=" + (d->mExtension ? d->mExtension : "") + " flags=" + std::to_string(d->mFlags.load()) +
                           " size=" + std::to_string(d->mSize);
        const SerializedVersionInfo* info = MetaGetVersionInfo(d);
        line += " crc=" + (info ? std::to_string(info->mVersionCrc) : std::string("none"));
        line += " members=";
        for (const MetaMemberEntry* m = d->mpFirstMember; m; m = m->mpNextMember) {
            // A member whose type is missing or has no name is written as a question mark, so the
            // dump still gets its line.
            line += std::string(m->mName) + ":" + (m->mpType && m->mpType->mTypeName ? m->mpType->mTypeName : "?") +
                    ":" + std::to_string(m->mFlags) + ":" + std::to_string(m->mOffset);
            for (const MetaEnumValueEntry* v = m->FirstEnumValue(); v; v = v->mpNext)
                line += std::string("=") + v->mName + "/" + std::to_string(v->mValue);
            line += ",";
        }
        line += " ops=";
        for (const MetaOperationEntry* op = d->mpFirstOperation.load(); op; op = op->mpNext)
            line += std::to_string(op->mId) + ",";
        lines.push_back(line);
    }
    const auto table = MetaRegistration::MasterTypeTable();
    lines.push_back("master rows " + std::to_string(table.size()));
    for (const MetaRegistration::MasterTypeRow& row : table) {
        // The getters run after the description lines are complete, so a type built only on this
        // call could not slip into that part of the dump.
        MetaClassDescription* type = row.mGetter ? row.mGetter() : nullptr;
        // Shows the row's name beside the name in the description, so a getter bound to the wrong
        // type changes the line.
        lines.push_back(std::string(row.mName) + " -> " + (type ? std::string(type->mTypeName) : "waiting"));
    }
    lines.push_back("refused installations " + std::to_string(MetaRefusedInstallations().size()));
    return lines;
}

TEST(TypeRegistryGoldenTest, StartUpRegistersExactlyTheGoldenRegistry) {
    InstallProgramTypeRegistration();
    MetaRegistration::FreeAllTypes();
    MetaRegistration::RegisterAllTypes();
    // The dump consists of plain strings, so the registry can be freed before the comparison. That
    // way a failed assertion below leaves nothing registered for later tests.
    const std::vector<std::string> actual = DumpRegistry();
    MetaRegistration::FreeAllTypes();
    RemoveProgramTypeRegistration();

    // Written before the golden file is opened, so the dump is produced even when that file is
    // missing or differs.
    if (const char* out = std::getenv("TYPE_REGISTRY_GOLDEN_OUT")) {
        std::ofstream file(out);
        for (const std::string& line : actual) file << line << "\n";
    }

    std::ifstream golden(kGoldenPath);
    ASSERT_TRUE(golden) << "cannot read " << kGoldenPath;
    std::vector<std::string> expected;
    // getline drops the line ends, which matches the dumped lines, as they hold none either.
    for (std::string line; std::getline(golden, line);) expected.push_back(line);

    // Stops at the first difference, because one added or missing line shifts the lines after it
    // and would report them too.
    for (size_t i = 0; i < std::min(actual.size(), expected.size()); ++i) {
        if (actual[i] != expected[i]) {
            ADD_FAILURE() << "first difference at line " << i + 1 << ":\nexpected: " << expected[i]
                          << "\nactual:   " << actual[i];
            break;
        }
    }
    // Catches a dump that matches as far as it goes but is shorter or longer than the golden file.
    EXPECT_EQ(actual.size(), expected.size());
}

} // namespace
