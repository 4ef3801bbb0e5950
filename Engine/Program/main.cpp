#include "GameEngine/app/ProgramEntry.h"

#if defined(ENGINE_UNDER_SANITIZER)
// The desktop bus library, which the window layer loads to talk to the desktop, keeps allocations of a
// connection it could not make once it is unloaded, and Mesa's drivers keep what they made for the process's
// life; the leak checker is told (the sanitizer runtime's own hook, read in builds with sanitizers only).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:_dri.so\nleak:libgallium\nleak:libLLVM\nleak:libEGL_mesa\nleak:libGLX_mesa\nleak:libglapi\n";
}
#endif

#if defined(__SANITIZE_THREAD__)
#define ENGINE_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ENGINE_UNDER_TSAN 1
#endif
#endif

#if defined(ENGINE_UNDER_TSAN)
#include <dlfcn.h>

#include <atomic>

// The software GL driver builds a JIT for every shader variant it compiles, and each build opens the program's
// own handle (dlopen of no file) and closes it again, four calls a variant. The thread sanitizer rescans every
// loaded module on each dlopen and dlclose, unmapping its scratch pages each time: a TLB shootdown on every
// core the program's threads ran on, which a loaded machine makes seconds per shader. The program's handle
// is the same for the process's life and never unloads, so it is opened once and kept; every other load and
// unload goes to the sanitizer's own interceptor as before (the plain function where there is none).
extern "C" void* __interceptor_dlopen(const char* file, int flags) __attribute__((weak));
extern "C" int __interceptor_dlclose(void* handle) __attribute__((weak));

namespace {
std::atomic<void*> sProgramHandle{nullptr};

void* OpenThrough(const char* file, int flags) {
    if (__interceptor_dlopen) return __interceptor_dlopen(file, flags);
    static auto* const sNext = reinterpret_cast<void* (*)(const char*, int)>(dlsym(RTLD_NEXT, "dlopen"));
    return sNext(file, flags);
}

int CloseThrough(void* handle) {
    if (__interceptor_dlclose) return __interceptor_dlclose(handle);
    static auto* const sNext = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_NEXT, "dlclose"));
    return sNext(handle);
}
} // namespace

extern "C" void* dlopen(const char* file, int flags) {
    if (file) return OpenThrough(file, flags);
    if (void* kept = sProgramHandle.load(std::memory_order_acquire)) return kept;
    void* handle = OpenThrough(nullptr, flags);
    void* expected = nullptr;
    // A thread that lost the race gives its reference back and shares the kept one.
    if (handle && !sProgramHandle.compare_exchange_strong(expected, handle, std::memory_order_acq_rel)) {
        CloseThrough(handle);
        return expected;
    }
    return handle;
}

extern "C" int dlclose(void* handle) {
    if (void* kept = sProgramHandle.load(std::memory_order_acquire); kept && handle == kept) return 0;
    return CloseThrough(handle);
}
#endif

int main(int argc, char** argv) { return ProgramMain(argc, argv); }
