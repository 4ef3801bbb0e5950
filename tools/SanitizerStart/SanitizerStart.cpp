// Linked into every program of the GCC sanitizer build (cmake/BuildSpeed.cmake).
//
// g++ gives each of the million or so UndefinedBehaviorSanitizer check sites of a program a small static record
// (its source location and types, named "*.Lubsan_data<n>"), and AddressSanitizer then treats each record as a
// global of the program: it registers it at start, pads it and poisons the padding. Only the sanitizer runtime
// reads or writes those records; the program never addresses them. Registering them was most of what every
// start of a sanitized program cost (about a million registrations, where the program's own globals and string
// literals are some eighty thousand), and every test and every tool run the tests start pays it.
//
// These two entry points stand in front of the runtime's: they pass on every global except those records, so
// each global of the program and each string literal keeps its redzones, and the records are left as plain
// memory, as clang leaves them.

#include <dlfcn.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace {

// The runtime's description of one global (sanitizer/asan_interface_internal.h, as g++ 12 emits it).
struct SanitizerGlobal {
    uintptr_t mBegin;
    uintptr_t mSize;
    uintptr_t mSizeWithRedzone;
    const char* mName;
    const char* mModuleName;
    uintptr_t mHasDynamicInit;
    void* mLocation;
    uintptr_t mOdrIndicator;
};

using GlobalsEntry = void (*)(SanitizerGlobal*, size_t);

__attribute__((no_sanitize("address", "undefined"))) bool IsCheckRecord(const char* name) {
    static const char kPrefix[] = "*.Lubsan_data";
    if (!name) return false;
    for (size_t i = 0; i + 1 < sizeof(kPrefix); ++i)
        if (name[i] != kPrefix[i]) return false;
    return true;
}

// The globals to pass on: `globals` itself when there is nothing to leave out, else a copy of the others in
// memory of its own (the runtime keeps pointers to the descriptions for the life of the program).
__attribute__((no_sanitize("address", "undefined"))) SanitizerGlobal* Kept(SanitizerGlobal* globals, size_t count,
                                                                              size_t& kept) {
    kept = 0;
    for (size_t i = 0; i < count; ++i)
        if (!IsCheckRecord(globals[i].mName)) ++kept;
    if (kept == count || kept == 0) return globals;
    void* memory = ::mmap(nullptr, kept * sizeof(SanitizerGlobal), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        kept = count;
        return globals;
    }
    auto* copy = static_cast<SanitizerGlobal*>(memory);
    size_t next = 0;
    for (size_t i = 0; i < count; ++i)
        if (!IsCheckRecord(globals[i].mName)) copy[next++] = globals[i];
    return copy;
}

__attribute__((no_sanitize("address", "undefined"))) GlobalsEntry RuntimeEntry(const char* name) {
    return reinterpret_cast<GlobalsEntry>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

__attribute__((no_sanitize("address", "undefined"))) void __asan_register_globals(SanitizerGlobal* globals,
                                                                                   size_t count) {
    static const GlobalsEntry runtime = RuntimeEntry("__asan_register_globals");
    size_t kept = 0;
    SanitizerGlobal* passed = Kept(globals, count, kept);
    if (runtime && kept > 0) runtime(passed, kept);
}

__attribute__((no_sanitize("address", "undefined"))) void __asan_unregister_globals(SanitizerGlobal* globals,
                                                                                     size_t count) {
    static const GlobalsEntry runtime = RuntimeEntry("__asan_unregister_globals");
    size_t kept = 0;
    SanitizerGlobal* passed = Kept(globals, count, kept);
    if (runtime && kept > 0) runtime(passed, kept);
}

} // extern "C"
