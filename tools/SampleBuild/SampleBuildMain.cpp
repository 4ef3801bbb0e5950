// The project tool's command line (see SampleBuild.cpp):
//
//     SampleBuild SOURCE_FOLDER OUTPUT_FOLDER

#include "SampleBuildRules.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    SampleBuildEnvironment environment;
    return RunSampleBuild(arguments, stdout, stderr);
}
