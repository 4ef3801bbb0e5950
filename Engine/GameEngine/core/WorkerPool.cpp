/*
 * Keeps the table of pools and, for each thread, the pool it works for; an index outside the table
 * reads as null, and writing to one does nothing.
 */
#include "GameEngine/core/WorkerPool.h"

namespace {

WorkerPool* gpWorkerPools[WorkerPool::kPoolCount] = {};

thread_local WorkerPool* tpWorkerPool = nullptr;

} // namespace

WorkerPool* WorkerPool::Get(int32_t index) { return index >= 0 && index < kPoolCount ? gpWorkerPools[index] : nullptr; }

WorkerPool* WorkerPool::CurrentWorkerPool() { return tpWorkerPool; }

void WorkerPool::SetPool(int32_t index, WorkerPool* pool) {
    if (index >= 0 && index < kPoolCount) gpWorkerPools[index] = pool;
}

void WorkerPool::SetCurrentWorkerPool(WorkerPool* pool) { tpWorkerPool = pool; }
