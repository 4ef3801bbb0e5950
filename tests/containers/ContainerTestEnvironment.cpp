#include <gtest/gtest.h>

#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/resource/DataStreamMemory.h"
#include "GameEngine/resource/ResourceAddress.h"

namespace {

// What engine start-up provides before any meta stream exists (the stream tests of containers need it):
// the main thread's context with its scratch stack, the locked heap that section streams take their
// pages from, and the interned address set.
class ContainerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        ResourceAddress::InitializeInternedSet();
    }
    void TearDown() override {
        MemoryStreamPagePool::ReleaseAll();
        ResourceAddress::ShutdownInternedSet();
        LockedHeap::Destroy();
        ThreadContext::ShutdownTable();
    }
};

const ::testing::Environment* const gpEnvironment = ::testing::AddGlobalTestEnvironment(new ContainerEnvironment);

} // namespace
