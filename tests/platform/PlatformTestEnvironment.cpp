#include <gtest/gtest.h>

#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"

namespace {

// What engine start-up provides before the thread pools are made: the main thread's context with its
// scratch stack, and the locked heap.
class PlatformEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
    }
    void TearDown() override {
        LockedHeap::Destroy();
        ThreadContext::ShutdownTable();
    }
};

const ::testing::Environment* const gpEnvironment = ::testing::AddGlobalTestEnvironment(new PlatformEnvironment);

} // namespace
