#pragma once

// Where this build put the programs under test and the sample game. The paths are absolute and differ between
// clones, so they live in one small generated source of the build: the tests themselves then compile to the
// same text everywhere, and the compiler cache serves them to a fresh clone. They are values, not literals:
// join them as strings (std::string(SAMPLE_DATA_DIR) + "/file").

namespace programtest {
extern const char* const kEngineProgramPath;
extern const char* const kSampleBuildPath;
extern const char* const kModuleDefaultsPath;
extern const char* const kSampleSourceDir;
extern const char* const kSampleDataDir;
} // namespace programtest

#define ENGINE_PROGRAM_PATH (::programtest::kEngineProgramPath)
#define SAMPLE_BUILD_PATH (::programtest::kSampleBuildPath)
#define MODULE_DEFAULTS_PATH (::programtest::kModuleDefaultsPath)
#define SAMPLE_SOURCE_DIR (::programtest::kSampleSourceDir)
#define SAMPLE_DATA_DIR (::programtest::kSampleDataDir)
