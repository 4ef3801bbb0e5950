#pragma once

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/meta/ObjOwner.h"

#include <cstdint>

class Agent;
class Node;

// Told when a node's world transform goes stale. A listener may unlink itself while it is told. It knows
// the node it listens to, and leaves it when it goes; a node that goes first lets its listeners go untold.
class NodeListener {
public:
    NodeListener() = default;
    NodeListener(const NodeListener&) = delete;
    NodeListener& operator=(const NodeListener&) = delete;
    virtual ~NodeListener() { DetachFromNode(); }
    virtual void NodeChanged(Node* node) = 0;

    void DetachFromNode();

    Node* mpNode = nullptr; // the node listened to; not counted
    NodeListener* mpNextListener = nullptr;
};

// Places an agent, bone or camera holder: a local transform relative to its parent and a cached world
// transform that is recomputed on demand. Changing the local transform and calling Invalidate makes the
// node and its subtree stale with one walk; the next read recomputes up the chain as far as it is stale.
// Nodes come from the "Node" pool and are counted: the last Ptr<Node> let go destroys the node, which
// first leaves its parent and lets its children go to the root.
class Node : public ObjOwner {
public:
    enum : uint32_t { eGlobalValid = 0x1 };

    // A new root node with identity transforms; false (and `out` unchanged) when the pool is exhausted.
    static bool Create(Ptr<Node>& out);

    // A valid node answers in line: the call is made once per read, in per-element loops.
    const Transform& GetGlobalTransform() {
        if (mFlags & eGlobalValid) [[likely]]
            return mGlobalXform;
        return ComputeGlobalTransform();
    }
    void UpdateGlobalTransform();
    // A stale node has a stale subtree already, so only a valid one is walked: the common case of a node
    // moved every frame and read less often costs a flag test in line.
    void Invalidate() {
        if (mFlags & eGlobalValid) InvalidateSubtree();
    }

    // Makes the node a child of `parent` (its first child), or a root for null. Refused, with nothing
    // changed, when the parent is the node itself or one of its descendants: the tree stays a tree.
    bool AttachTo(Node* parent);
    // The same, keeping the node's world place: its local transform becomes that place relative to the new
    // parent.
    bool AttachToKeepingWorld(Node* parent);
    // Makes the node a root. Keeping the world place, its local transform becomes that place; otherwise the
    // local transform stays and becomes its world one. A root is left as it is.
    void Detach(bool keepWorld);
    // True when the node is this one or lies in its subtree. It climbs from the node rather than searching
    // down from this one: the same answer over the subtree, in the length of one chain.
    bool ContainsNode(const Node* node) const;
    // The first node of that name in this node's subtree (the node itself first, then depth first); null
    // when none.
    Node* FindNode(const Symbol& name);

    // Turns the local rotation to look at a world point (yaw and pitch, no roll). A point at the node's own
    // place leaves no direction to look along: the local rotation becomes the identity.
    void FacePosition(const Vector3& target);

    void SetLocalTransform(const Transform& local) {
        mLocalXform = local;
        Invalidate();
    }
    void SetLocalPosition(const Vector3& position) {
        mLocalXform.mTrans = position;
        Invalidate();
    }
    void SetLocalRotation(const Quaternion& rotation) {
        mLocalXform.mRot = rotation;
        Invalidate();
    }
    // The local part that puts the world part at the given value under the current parent.
    void SetWorldPosition(const Vector3& position);
    void SetWorldRotation(const Quaternion& rotation);

    // A listener listens to one node at most: adding it here takes it off any other first.
    void AddListener(NodeListener* listener);
    void RemoveListener(NodeListener* listener);

    static void RefCountHook(Node* node, int delta);

    Transform mLocalXform;
    Transform mGlobalXform;
    uint32_t mFlags = 0;
    Node* mpParent = nullptr;
    Node* mpFirstChild = nullptr;
    Node* mpNextSibling = nullptr;
    NodeListener* mpFirstListener = nullptr;
    Agent* mpAgent = nullptr; // the owning agent, if any; not counted
    Symbol mName;
    int32_t mRefCount = 0;

private:
    // Its lifetime functions make and take down nodes as Create and the last count do.
    friend struct MetaTypeSetUp<Node>;
    Node() = default;
    ~Node();
    void Unlink();
    void InvalidateSubtree();
    bool WouldMakeLoop(const Node* parent) const;
    void ComputeFromParent();
    const Transform& ComputeGlobalTransform();
};

template <>
struct MetaTypeName<Node> {
    static constexpr auto kName = MetaName("Node");
};
// Stored members: the name, the flags and both transforms; the links, the count and the agent are run-time
// state. Nodes are not copied: a copy would share links it cannot own.
template <>
struct MetaTypeSetUp<Node> {
    static void Describe(MetaTypeBuilder<Node>& b);
    static void* New();
    static void Delete(void* object);
    static void Construct(void* object);
    static void Destroy(void* object);
};
