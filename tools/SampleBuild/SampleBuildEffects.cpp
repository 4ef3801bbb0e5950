/*
 * Builds one effect source and stores each binary that results from it. The source is built in
 * memory first, so a failed build writes nothing. Each result then goes through ReplaceOutput with
 * a test that loads it again, and the first failure ends the run.
 */
#include "SampleBuildRules.h"

#include "EffectBuild/EffectBuild.h"
#include "GameEngine/render/RxEffectBinary.h"

#include <cstdio>
#include <filesystem>

bool BuildEffectFiles(const std::string& source, const std::string& output, std::string& error) {
    // The initialiser of a static local runs once, on the first call.
    static const bool prepared = [] {
        PrepareEffectBuild();
        return true;
    }();
    (void)prepared;
    EffectBuildResult result;
    if (!BuildEffect(source, result, error)) return false;
    if (!result.mbChecked)
        std::fprintf(SampleBuildWarnings(),
                     "SampleBuild: %s: no OpenGL device without a screen here; the programs are written unchecked\n",
                     source.c_str());
    std::filesystem::path folder = std::filesystem::path(output).parent_path();
    // For "out/effects/a" the names are joined to "out"; another folder is used as it is.
    if (folder.filename() == "effects") folder = folder.parent_path();
    for (const EffectBuildFile& file : result.mFiles) {
        const std::string name = file.mName;
        if (!ReplaceOutput(
                (folder / name).string(), file.mBytes.data(), file.mBytes.size(), "the effect binary",
                [&](const std::string& fresh) {
                    RxEffectBinary binary;
                    return ReadStoredFile(fresh, &binary, TypeDescriptionOf<RxEffectBinary>()) && binary.GetEntryCount() > 0;
                },
                "the written effect binary does not read back", error))
            return false;
    }
    return true;
}
