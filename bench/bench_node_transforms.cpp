#include "GameEngine/core/LockedHeap.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/scene/Node.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

// World transforms of a 1000-node chain: K changes of the root's local transform (each an invalidation),
// then one read of the deepest node. Against composing the same 1000 transforms on plain Transform values
// once per read. The node chain walks its subtree once per stale spell, not once per change, and
// recomputes the chain once on the read.

namespace {

constexpr int kChain = 1000;

Transform Step(int i) {
    const float angle = 0.001f * float(i % 7);
    return Transform(Quaternion(0.0f, std::sin(angle), 0.0f, std::cos(angle)), Vector3(0.5f, 0.0f, 0.25f));
}

struct Chain {
    std::vector<Ptr<Node>> mNodes;
    Chain() {
        ThreadContext::InitTable();
        LockedHeap::Create();
        mNodes.resize(kChain);
        for (int i = 0; i < kChain; ++i) {
            Node::Create(mNodes[size_t(i)]);
            mNodes[size_t(i)]->mLocalXform = Step(i);
            if (i > 0) mNodes[size_t(i)]->AttachTo(mNodes[size_t(i) - 1].Get());
        }
    }
};

void NodeChainInvalidateThenRead(benchmark::State& state) {
    static Chain chain;
    const int changes = int(state.range(0));
    Node* root = chain.mNodes.front().Get();
    Node* deepest = chain.mNodes.back().Get();
    float x = 0.0f;
    for (auto _ : state) {
        for (int k = 0; k < changes; ++k) root->SetLocalTransform(Transform(Quaternion(), Vector3(x += 0.001f, 0, 0)));
        benchmark::DoNotOptimize(deepest->GetGlobalTransform());
    }
}
BENCHMARK(NodeChainInvalidateThenRead)->Arg(1)->Arg(10)->Arg(100);

void PlainTransformChain(benchmark::State& state) {
    std::vector<Transform> locals(kChain);
    for (int i = 0; i < kChain; ++i) locals[size_t(i)] = Step(i);
    float x = 0.0f;
    for (auto _ : state) {
        locals[0] = Transform(Quaternion(), Vector3(x += 0.001f, 0, 0));
        Transform world = locals[0];
        for (int i = 1; i < kChain; ++i) {
            Vector3 rotated;
            Quaternion::RotateVector(rotated, locals[size_t(i)].mTrans, world.mRot);
            world = Transform(world.mRot * locals[size_t(i)].mRot, world.mTrans + rotated);
        }
        benchmark::DoNotOptimize(world);
    }
}
BENCHMARK(PlainTransformChain);

} // namespace
