#include "GameEngine/scene/Node.h"

#include "GameEngine/core/MemoryPool.h"
#include "GameEngine/meta/CoreTypeDeclarations.h"
#include "GameEngine/meta/MetaLifetime.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <cmath>
#include <new>
#include <vector>

namespace {

MemoryPool& NodePool() {
    // A node per agent, made and freed by the thousand when a scene opens and closes: cached per thread, off
    // the lock.
    static PersistentMemoryPool pool(TypePoolSettings("Node", sizeof(Node)), true);
    return pool.Get();
}

} // namespace

bool Node::Create(Ptr<Node>& out) {
    void* block = NodePool().Alloc(sizeof(Node), "Node");
    if (!block) return false;
    out = new (block) Node;
    return true;
}

Node::~Node() {
    Unlink();
    // The children become roots; each walk stops at a subtree that is stale already, so taking down a
    // chain from its top costs one walk in all.
    while (Node* child = mpFirstChild) {
        child->Invalidate();
        child->Unlink();
    }
    for (NodeListener* listener = mpFirstListener; listener;) {
        NodeListener* next = listener->mpNextListener;
        listener->mpNode = nullptr;
        listener->mpNextListener = nullptr;
        listener = next;
    }
    mpFirstListener = nullptr;
}

void Node::RefCountHook(Node* node, int delta) {
    node->mRefCount += delta;
    if (node->mRefCount > 0) return;
    node->~Node();
    NodePool().Free(node);
}

namespace {

// The world transform of a child from its parent's world transform and its own local one.
void ComposeWorld(const Transform& parent, const Transform& local, Transform& out) {
    out.mRot = parent.mRot * local.mRot;
    Vector3 rotated;
    Quaternion::RotateVector(rotated, local.mTrans, parent.mRot);
    out.mTrans = parent.mTrans + rotated;
}

} // namespace

void Node::ComputeFromParent() { ComposeWorld(mpParent->mGlobalXform, mLocalXform, mGlobalXform); }

const Transform& Node::ComputeGlobalTransform() {
    // The usual stale node (moved since it was read) has a valid parent or none: one step, without the
    // path buffer.
    Node* parent = mpParent;
    if (!parent || (parent->mFlags & eGlobalValid)) {
        if (parent)
            ComputeFromParent();
        else
            mGlobalXform = mLocalXform;
        mFlags |= eGlobalValid;
        return mGlobalXform;
    }
    // The stale stretch of the chain is recomputed from its top down, without recursion, so that deep
    // chains cost no stack. The path is kept in a buffer that lives with the thread. The world transform
    // composed last is carried down in a local rather than read back from the node it was stored in.
    thread_local std::vector<Node*> path;
    path.clear();
    Node* node = this;
    for (; node && !(node->mFlags & eGlobalValid); node = node->mpParent) path.push_back(node);
    Transform world;
    if (node) world = node->mGlobalXform;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        Node* stale = *it;
        if (stale->mpParent) {
            Transform child;
            ComposeWorld(world, stale->mLocalXform, child);
            world = child;
        } else {
            world = stale->mLocalXform;
        }
        stale->mGlobalXform = world;
        stale->mFlags |= eGlobalValid;
    }
    return mGlobalXform;
}

void Node::UpdateGlobalTransform() {
    if (mpParent) {
        if (!(mpParent->mFlags & eGlobalValid)) mpParent->UpdateGlobalTransform();
        ComputeFromParent();
    } else {
        mGlobalXform = mLocalXform;
    }
    mFlags |= eGlobalValid;
}

void Node::InvalidateSubtree() {
    // A stale node has a stale subtree: children become valid only after their parent did, so the walk
    // skips every subtree whose top is stale. It follows the tree links rather than recursing, so deep
    // chains cost no stack. Where a walk leaves a subtree it goes on at the next sibling of the nearest
    // ancestor that has one: the ancestors it went down through with a sibling are kept on a small stack,
    // so a chain is not climbed back up. When the stack is full the walk climbs the parent links instead.
    constexpr int kBranches = 32;
    Node* branches[kBranches];
    int branchCount = 0;
    bool climb = false;
    Node* node = this;
    while (node) {
        bool descend = false;
        if (node->mFlags & eGlobalValid) {
            node->mFlags &= ~eGlobalValid;
            for (NodeListener* listener = node->mpFirstListener; listener;) {
                NodeListener* next = listener->mpNextListener;
                listener->NodeChanged(node);
                listener = next;
            }
            descend = node->mpFirstChild != nullptr;
        }
        if (descend) {
            if (node != this && node->mpNextSibling && !climb) {
                if (branchCount == kBranches)
                    climb = true;
                else
                    branches[branchCount++] = node;
            }
            node = node->mpFirstChild;
            continue;
        }
        if (climb) {
            while (node != this && !node->mpNextSibling) node = node->mpParent;
            node = node == this ? nullptr : node->mpNextSibling;
            continue;
        }
        if (node != this && node->mpNextSibling) {
            node = node->mpNextSibling;
            continue;
        }
        node = nullptr;
        while (!node && branchCount > 0) node = branches[--branchCount]->mpNextSibling;
    }
}

bool Node::WouldMakeLoop(const Node* parent) const {
    // A node without children is an ancestor of itself only: no walk up the new parent's chain, so that
    // building a chain leaf by leaf stays linear.
    return parent == this || (mpFirstChild && ContainsNode(parent));
}

bool Node::ContainsNode(const Node* node) const {
    for (; node; node = node->mpParent)
        if (node == this) return true;
    return false;
}

void Node::Unlink() {
    if (!mpParent) return;
    Node** link = &mpParent->mpFirstChild;
    while (*link && *link != this) link = &(*link)->mpNextSibling;
    if (*link) *link = mpNextSibling;
    mpParent = nullptr;
    mpNextSibling = nullptr;
}

bool Node::AttachTo(Node* parent) {
    if (parent && WouldMakeLoop(parent)) return false;
    if (parent == mpParent) return true;
    Unlink();
    if (parent) {
        mpNextSibling = parent->mpFirstChild;
        parent->mpFirstChild = this;
        mpParent = parent;
    }
    // The world transform changes with the parent, even where the local one stays.
    Invalidate();
    return true;
}

void Node::Detach(bool keepWorld) {
    if (!mpParent) return;
    if (keepWorld) mLocalXform = GetGlobalTransform();
    Unlink();
    Invalidate();
}

void Node::SetWorldPosition(const Vector3& position) {
    if (mpParent) {
        const Transform& parent = mpParent->GetGlobalTransform();
        Quaternion::RotateVector(mLocalXform.mTrans, position - parent.mTrans, parent.mRot.Conjugate());
    } else {
        mLocalXform.mTrans = position;
    }
    Invalidate();
}

void Node::SetWorldRotation(const Quaternion& rotation) {
    mLocalXform.mRot = mpParent ? mpParent->GetGlobalTransform().mRot.Conjugate() * rotation : rotation;
    Invalidate();
}

bool Node::AttachToKeepingWorld(Node* parent) {
    if (parent && WouldMakeLoop(parent)) return false;
    const Transform world = GetGlobalTransform();
    const Transform local = parent ? world * parent->GetGlobalTransform().Inverse() : world;
    AttachTo(parent);
    SetLocalTransform(local);
    return true;
}

Node* Node::FindNode(const Symbol& name) {
    // Iterates the tree links, as the invalidation does, so deep trees cost no stack.
    Node* node = this;
    while (node) {
        if (node->mName == name) return node;
        if (node->mpFirstChild) {
            node = node->mpFirstChild;
            continue;
        }
        while (node != this && !node->mpNextSibling) node = node->mpParent;
        node = node == this ? nullptr : node->mpNextSibling;
    }
    return nullptr;
}

void Node::AddListener(NodeListener* listener) {
    if (!listener) return;
    listener->DetachFromNode();
    listener->mpNextListener = mpFirstListener;
    listener->mpNode = this;
    mpFirstListener = listener;
}

void Node::RemoveListener(NodeListener* listener) {
    for (NodeListener** link = &mpFirstListener; *link; link = &(*link)->mpNextListener)
        if (*link == listener) {
            *link = listener->mpNextListener;
            listener->mpNextListener = nullptr;
            listener->mpNode = nullptr;
            return;
        }
}

void NodeListener::DetachFromNode() {
    if (mpNode) mpNode->RemoveListener(this);
}

void Node::FacePosition(const Vector3& target) {
    Vector3 local = target;
    if (mpParent) {
        const Transform& parent = mpParent->GetGlobalTransform();
        Quaternion::RotateVector(local, target - parent.mTrans, parent.mRot.Conjugate());
    }
    Vector3 direction = local - mLocalXform.mTrans;
    const float lengthSquared = direction.LengthSquared();
    if (lengthSquared - 1e-20f >= 0.0f) direction = direction / std::sqrt(lengthSquared);
    // A direction that is not a unit one leaves the identity.
    Quaternion rotation;
    rotation.SetFromDirection(direction);
    mLocalXform.mRot = rotation;
    Invalidate();
}

void* MetaTypeSetUp<Node>::New() {
    void* block = NodePool().Alloc(sizeof(Node), "Node");
    return block ? new (block) Node : nullptr;
}

void MetaTypeSetUp<Node>::Delete(void* object) {
    if (!object) return;
    static_cast<Node*>(object)->~Node();
    NodePool().Free(object);
}

void MetaTypeSetUp<Node>::Construct(void* object) {
    if (object) new (object) Node;
}

void MetaTypeSetUp<Node>::Destroy(void* object) {
    if (object) static_cast<Node*>(object)->~Node();
}

namespace {
constexpr MetaLifetimeTable kNodeLifetime{&MetaTypeSetUp<Node>::New,       &MetaTypeSetUp<Node>::Delete,
                                          &MetaTypeSetUp<Node>::Construct, nullptr,
                                          &MetaTypeSetUp<Node>::Destroy,   nullptr};
} // namespace

void MetaTypeSetUp<Node>::Describe(MetaTypeBuilder<Node>& b) {
    b.Lifetime(&kNodeLifetime);
    b.Member("mName", &Node::mName);
    b.Member("mFlags", &Node::mFlags);
    b.Member("mLocalXform", &Node::mLocalXform);
    b.Member("mGlobalXform", &Node::mGlobalXform);
}
