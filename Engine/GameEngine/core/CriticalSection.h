#pragma once

#include <mutex>

// The engine's critical section. Re-entrant: code holding one may call code that enters it again.
using CriticalSection = std::recursive_mutex;

// Enters a critical section for the life of the scope.
class ScopedCriticalSection {
public:
    explicit ScopedCriticalSection(CriticalSection& section) : mSection(section) { mSection.lock(); }
    ~ScopedCriticalSection() { mSection.unlock(); }
    ScopedCriticalSection(const ScopedCriticalSection&) = delete;
    ScopedCriticalSection& operator=(const ScopedCriticalSection&) = delete;

private:
    CriticalSection& mSection;
};
