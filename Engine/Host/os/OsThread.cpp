#include "Host/os/OsThread.h"

#include "Host/os/OsEvent.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

#if defined(ENGINE_UNDER_SANITIZER)
// Sanitizer run-times keep their own frames and bookkeeping on the stack.
constexpr size_t kStackFloor = 1u << 20;
#else
constexpr size_t kStackFloor = 64u << 10;
#endif

} // namespace

// Everything the parked thread needs. Held by the creator and by the thread; the last to let go frees it.
struct OsThread::Gate {
    OsEvent open;
    Procedure procedure = nullptr;
    void* argument = nullptr;
    bool cancelled = false; // written before open is set, read after it
    std::atomic<int> holders{2};

    void Drop() {
        if (holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
};

void* OsThread::Start(void* raw) {
    Gate* gate = static_cast<Gate*>(raw);
    gate->open.Wait();
    const bool run = !gate->cancelled;
    Procedure procedure = gate->procedure;
    void* argument = gate->argument;
    gate->Drop();
    if (run) procedure(argument);
    return nullptr;
}

OsThread::~OsThread() {
    if (!mbHasThread) return;
    if (mpGate) {
        mpGate->cancelled = true;
        Release();
    }
    pthread_detach(mHandle);
}

size_t OsThread::StackSizeFor(size_t requested) {
    size_t size = requested < kStackFloor ? kStackFloor : requested;
    const long systemMin = sysconf(_SC_THREAD_STACK_MIN);
    if (systemMin > 0 && size < size_t(systemMin)) size = size_t(systemMin);
    const long page = sysconf(_SC_PAGESIZE);
    const size_t pageSize = page > 0 ? size_t(page) : 4096;
    if (size > SIZE_MAX - (pageSize - 1)) return size; // the system refuses it anyway
    return (size + pageSize - 1) / pageSize * pageSize;
}

bool OsThread::Create(Procedure procedure, void* argument, size_t stackSize) {
    if (mbHasThread || !procedure) return false;
    Gate* gate = new (std::nothrow) Gate;
    if (!gate) return false;
    gate->procedure = procedure;
    gate->argument = argument;

    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        delete gate;
        return false;
    }
    bool made = pthread_attr_setstacksize(&attributes, StackSizeFor(stackSize)) == 0 &&
                pthread_create(&mHandle, &attributes, &OsThread::Start, gate) == 0;
    pthread_attr_destroy(&attributes);
    if (!made) {
        delete gate;
        return false;
    }
    mpGate = gate;
    mbHasThread = true;
    return true;
}

size_t OsThread::SystemNameLength(const char* name) {
    size_t length = std::strlen(name);
    if (length <= kMaxSystemNameLength) return length;
    length = kMaxSystemNameLength;
    // Step back over continuation bytes so that a character is kept whole or dropped whole.
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
    return length;
}

bool OsThread::SetName(const char* name) {
    if (!mbHasThread || !name) return false;
    char cut[kMaxSystemNameLength + 1];
    const size_t length = SystemNameLength(name);
    std::memcpy(cut, name, length);
    cut[length] = 0;
    return pthread_setname_np(mHandle, cut) == 0;
}

void OsThread::Release() {
    if (!mpGate) return;
    mpGate->open.Set();
    mpGate->Drop();
    mpGate = nullptr;
}

bool OsThread::Join() {
    if (!mbHasThread || IsCurrent()) return false;
    Release();
    mbHasThread = false;
    return pthread_join(mHandle, nullptr) == 0;
}

bool OsThread::IsCurrent() const { return mbHasThread && pthread_equal(mHandle, pthread_self()); }

void OsThread::CurrentName(char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    if (pthread_getname_np(pthread_self(), buffer, size) != 0) buffer[0] = 0;
}
