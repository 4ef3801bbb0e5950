#pragma once

#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaRegistration.h"

// The path-blocking value moves an agent along a keyed path while turning it towards focus targets. Its
// path, evaluation and controller binding come with the path code; here is the key type of its focus
// track, which keyframe tracks and constant values carry.
class CompressedPathBlockingValue {
public:
    // What the moved agent faces from a key on: an agent (or one of its bones) with an offset, and how fast
    // the turn towards it settles.
    struct CompressedPathInfoKey {
        Symbol mFocusAgentName;     // empty: face along the path
        Symbol mFocusAgentBoneName; // empty: the agent's node
        Vector3 mFocusAgentOffset{0.0f, 0.0f, 0.0f};
        float mfDampingFactor = 12.5f; // per second
    };
};

template <>
struct MetaTypeName<CompressedPathBlockingValue::CompressedPathInfoKey> {
    static constexpr auto kName = MetaName("CompressedPathBlockingValue::CompressedPathInfoKey");
};
template <>
struct MetaTypeSetUp<CompressedPathBlockingValue::CompressedPathInfoKey> {
    static void Describe(MetaTypeBuilder<CompressedPathBlockingValue::CompressedPathInfoKey>& b);
};
