#include "GameEngine/app/ProgramEntry.h"

#if defined(ENGINE_UNDER_SANITIZER)
// The desktop bus library, which the window layer loads to talk to the desktop, keeps allocations of a
// connection it could not make once it is unloaded, and Mesa's drivers keep what they made for the process's
// life; the leak checker is told (the sanitizer runtime's own hook, read in builds with sanitizers only).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:_dri.so\nleak:libgallium\nleak:libLLVM\nleak:libEGL_mesa\nleak:libGLX_mesa\nleak:libglapi\n";
}
#endif

int main(int argc, char** argv) { return ProgramMain(argc, argv); }
