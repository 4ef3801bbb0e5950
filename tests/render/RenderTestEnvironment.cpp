#include "support/EngineTestEnvironment.h"
#include "support/SceneSubsystemsEnvironment.h"

namespace {

const ::testing::Environment* const gpEnvironment =
    ::testing::AddGlobalTestEnvironment(new EngineTestEnvironment(EngineTestEnvironment::eWithStreams));

const ::testing::Environment* const gpSceneSubsystems =
    ::testing::AddGlobalTestEnvironment(new SceneSubsystemsEnvironment);

} // namespace

#if defined(ENGINE_UNDER_SANITIZER)
// Mesa's drivers keep what they made for the process's life; the leak checker is told (the sanitizer
// runtime's own hook).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:_dri.so\nleak:libgallium\nleak:libLLVM\nleak:libEGL_mesa\nleak:libglapi\n";
}
#endif
