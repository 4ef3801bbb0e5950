#pragma once

#include <gtest/gtest.h>

#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "GameEngine/stream/ResourceAddress.h"

// What engine start-up provides before a test program's cases run: the main thread's context with its
// scratch stack and the locked heap (section streams take their pages from it); programs that make streams
// also get the interned address set, and their memory-stream pages are handed back at the end.
class EngineTestEnvironment : public ::testing::Environment {
public:
    enum eStreams { eNoStreams, eWithStreams };

    explicit EngineTestEnvironment(eStreams streams) : mbStreams(streams == eWithStreams) {}

    void SetUp() override {
        ThreadContext::InitTable();
        ScratchStack::InitDefault();
        LockedHeap::Create();
        if (mbStreams)
            ResourceAddress::InitializeInternedSet();
    }
    void TearDown() override {
        if (mbStreams) {
            MemoryStreamPagePool::ReleaseAll();
            ResourceAddress::ShutdownInternedSet();
        }
        LockedHeap::Destroy();
        ThreadContext::ShutdownTable();
    }

private:
    bool mbStreams;
};
