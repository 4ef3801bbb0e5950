#pragma once

#include "GameEngine/platform/ThreadPool.h"
#include "GameEngine/stream/AsyncStreamManager.h"
#include "GameEngine/stream/Blowfish.h"
#include "GameEngine/stream/DataStreamContainer.h"

namespace testsupport {

// The pools, the stream manager, this thread's page cache and the keyed cipher that archive reading needs,
// as engine start-up provides them; stopped in the reverse order.
inline void StartArchiveServices() {
    ThreadPool::CreatePools(2);
    AsyncStreamManager::Create();
    CreateContainerPageCache();
    SetDefaultBlowfishKey();
}

inline void StopArchiveServices() {
    ReleaseDefaultBlowfish();
    AsyncStreamManager::Destroy();
    ThreadPool::DestroyPools();
    DestroyContainerPageCache();
}

} // namespace testsupport
