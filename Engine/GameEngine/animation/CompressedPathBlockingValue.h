#pragma once

#include "GameEngine/animation/KeyframedValue.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaRegistration.h"

class Mover;

// A path-blocking value moves one agent along a keyed path (its Transform keys) while turning it towards
// focus targets named by a second track of focus keys. Each evaluation finds the agent in the bottom scene,
// turns the path's facing towards the focus target, smooths that turn by the key's damping from the agent
// Mover's base rotation, and yields the node transform. Chores apply it under "pathDistanceNode".
//
// Life of a value:
//   loaded     with its chore or animation (path keys, agent name, focus keys);
//   attached   Attach, by the chore agent that applies it: the playing controller's parent becomes the
//              time source and the value listens for that controller's stop;
//   evaluated  ComputeValue every frame, keeping no state of its own (the smoothing state is the Mover's);
//   detached   OnControllerStopped (or the value's destruction) lets the time source and the controller go.
class CompressedPathBlockingValue : public KeyframedValue<Transform> {
public:
    // What the moved agent faces from a key on: an agent (or one of its bones) with an offset, and how fast
    // the turn towards it settles.
    struct CompressedPathInfoKey {
        Symbol mFocusAgentName;     // empty: face along the path
        Symbol mFocusAgentBoneName; // empty: the agent's node
        Vector3 mFocusAgentOffset{0.0f, 0.0f, 0.0f};
        float mfDampingFactor = 12.5f; // per second
    };

    // What evaluation reads of the moved agent: its node's world and local transforms and its Mover.
    struct MovedAgent {
        Transform mGlobal;
        Transform mLocal;
        Mover* mpMover = nullptr;
    };

    // The damping when the focus keys give none.
    static constexpr float kDefaultDamping = 12.5f;

    CompressedPathBlockingValue() = default;
    // Copies the keys, the agent name and the time source (counted); a copy does not listen to the
    // controller the original is attached to.
    CompressedPathBlockingValue(const CompressedPathBlockingValue& other);
    CompressedPathBlockingValue& operator=(const CompressedPathBlockingValue& other) = delete;
    // Stops listening to the attached controller, so that its stop never calls a value that is gone.
    ~CompressedPathBlockingValue() override;

    void ComputeValue(void* result, PlaybackController* controller, float time, const float* contribution) override;
    MetaClassDescription* GetTypeDescription() const override;
    // Clone is the path track's: a plain KeyframedValue<Transform> with the same keys.

    // Takes the controller's parent as time source and listens for the controller's stop; a value attached
    // elsewhere first lets that controller go.
    void Attach(PlaybackController* controller);
    // The controller stopped: the time source and the controller are let go.
    void OnControllerStopped(PlaybackController*& controller);

    // The rotation towards the focus at a time, for an agent at position facing direction; damping is set
    // from the focus key in force (left as it is without focus keys).
    Quaternion ComputeFocusRotation(float time, const Vector3& position, const Vector3& direction, float& damping) const;
    // The rotation that faces one key's focus point from position; without a focus agent, the direction.
    Quaternion GetFocusRotation(const CompressedPathInfoKey& key, const Vector3& position,
                                const Vector3& direction) const;
    // Evaluation for an agent that was found, with the frame time that the smoothing steps by.
    void ComputeForAgent(ComputedValue<Transform>& result, PlaybackController* controller, float time,
                         const float* contribution, const MovedAgent& agent, float frameTime);

    PlaybackController* GetTimeSource() const { return mpTimeSource.Get(); }
    PlaybackController* GetAttachedController() const { return mpAttachedTo.Get(); }

    Symbol mAgentName;
    KeyframedValue<CompressedPathInfoKey> mCompressedPathInfoKeys;

private:
    void Detach();

    Ptr<PlaybackController> mpTimeSource;
    Ptr<PlaybackController> mpAttachedTo;
};

// Focus keys: the names of the earlier key, the offset and damping blended as numbers.
template <>
struct KeyframedInterpolation<CompressedPathBlockingValue::CompressedPathInfoKey> {
    using Key = CompressedPathBlockingValue::CompressedPathInfoKey;
    static constexpr bool kEvaluates = true;
    static Key Lerp(const Key& a, const Key& b, float u) {
        Key out = a;
        out.mFocusAgentOffset = KeyframedInterpolation<Vector3>::Lerp(a.mFocusAgentOffset, b.mFocusAgentOffset, u);
        out.mfDampingFactor = a.mfDampingFactor + u * (b.mfDampingFactor - a.mfDampingFactor);
        return out;
    }
    static Key Reflect(const Key& a, const Key& b) {
        Key out = a;
        const Vector3& oa = a.mFocusAgentOffset;
        const Vector3& ob = b.mFocusAgentOffset;
        out.mFocusAgentOffset = Vector3(2.0f * ob.x - oa.x, 2.0f * ob.y - oa.y, 2.0f * ob.z - oa.z);
        out.mfDampingFactor = 2.0f * b.mfDampingFactor - a.mfDampingFactor;
        return out;
    }
    static Key Spline(const Key& p0, float, const Key& p1, float, const Key& p2, float, const Key& p3, float,
                      float u) {
        using ValueInterpolationDetail::Curve;
        Key out = p0;
        const Vector3 &o0 = p0.mFocusAgentOffset, &o1 = p1.mFocusAgentOffset, &o2 = p2.mFocusAgentOffset,
                      &o3 = p3.mFocusAgentOffset;
        out.mFocusAgentOffset = Vector3(Curve(o0.x, o1.x, o2.x, o3.x, u), Curve(o0.y, o1.y, o2.y, o3.y, u),
                                        Curve(o0.z, o1.z, o2.z, o3.z, u));
        out.mfDampingFactor = Curve(p0.mfDampingFactor, p1.mfDampingFactor, p2.mfDampingFactor, p3.mfDampingFactor, u);
        return out;
    }
    static Key Empty() { return Key(); }
};

template <>
struct MetaTypeName<CompressedPathBlockingValue::CompressedPathInfoKey> {
    static constexpr auto kName = MetaName("CompressedPathBlockingValue::CompressedPathInfoKey");
};
template <>
struct MetaTypeSetUp<CompressedPathBlockingValue::CompressedPathInfoKey> {
    static void Describe(MetaTypeBuilder<CompressedPathBlockingValue::CompressedPathInfoKey>& b);
};
template <>
struct MetaTypeName<CompressedPathBlockingValue> {
    static constexpr auto kName = MetaName("CompressedPathBlockingValue");
};
template <>
struct MetaTypeSetUp<CompressedPathBlockingValue> {
    static void Describe(MetaTypeBuilder<CompressedPathBlockingValue>& b);
};
