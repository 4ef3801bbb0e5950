/*
 * Checks how Node builds a world transform from the local ones above it, caches it under the
 * eGlobalValid flag and drops it when something above changes. The transform tests link nodes with
 * AttachTo, read GetGlobalTransform to make the caches valid, change one node and then look at
 * values, flags and listener calls. That read matters, because a node that is already stale does
 * not tell its listeners again. A child does not keep its parent alive, so the tests hold their
 * nodes in Ptr. The stored form is tested under a separate fixture, since it needs the meta core
 * installed.
 */
#include "GameEngine/scene/Node.h"
#include "GameEngine/meta/MetaStream.h"
#include "meta/MetaStreamTestSupport.h"
#include "support/MetaRegistration.h"
#include "support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Counts calls without looking at which node made them, so a test needs one listener per node it
// wants to tell apart.
struct CountingListener : NodeListener {
    int mCalls = 0;
    void NodeChanged(Node*) override { ++mCalls; }
};

// Unlinks itself while it is told.
struct LeavingListener : NodeListener {
    int mCalls = 0;
    void NodeChanged(Node* node) override {
        ++mCalls;
        // The node is still going through its listeners here, so its walk must cope with the
        // current entry leaving the list during the call.
        node->RemoveListener(this);
    }
};

// A quaternion holds the sine and cosine of half the angle: a quarter turn gives y = w = 0.7071,
// and takes +z to +x.
Quaternion AboutY(float radians) { return Quaternion(0.0f, std::sin(radians / 2), 0.0f, std::cos(radians / 2)); }

Ptr<Node> NewNode() {
    Ptr<Node> node;
    // ASSERT_TRUE returns without a value and so cannot be used in a function that returns one.
    // After a failed Create the caller gets whatever Create left in node.
    EXPECT_TRUE(Node::Create(node));
    return node;
}

void ExpectNear(const Vector3& a, const Vector3& b) {
    // Compares by component with a fixed tolerance, which suits the small coordinates used here;
    // the very deep chain further down uses a wider one.
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

TEST(NodeTest, WorldTransformsComposeDownTheChain) {
    Ptr<Node> root = NewNode();
    Ptr<Node> child = NewNode();
    Ptr<Node> leaf = NewNode();
    ASSERT_TRUE(child->AttachTo(root.Get()));
    ASSERT_TRUE(leaf->AttachTo(child.Get()));
    // Linking computes nothing: a node that has never been read has no valid world transform.
    EXPECT_EQ(root->mFlags & Node::eGlobalValid, 0u);

    root->SetLocalTransform(Transform(AboutY(float(M_PI) / 2), Vector3(10, 0, 0)));
    child->SetLocalTransform(Transform(Quaternion(), Vector3(0, 0, 1)));
    leaf->SetLocalTransform(Transform(AboutY(float(M_PI) / 2), Vector3(1, 0, 0)));

    ExpectNear(root->GetGlobalTransform().mTrans, Vector3(10, 0, 0));
    // A quarter turn about y takes +z to +x and +x to -z.
    ExpectNear(child->GetGlobalTransform().mTrans, Vector3(11, 0, 0));
    // The child has no turn of its own, so it passes on the root's quarter turn. That takes the
    // leaf's (1, 0, 0) to (0, 0, -1), which is added to the child's (11, 0, 0).
    ExpectNear(leaf->GetGlobalTransform().mTrans, Vector3(11, 0, -1));
    const Quaternion half = leaf->GetGlobalTransform().mRot;
    // Two quarter turns make a half turn, whose y is 1 or -1 and whose w is 0. Both signs mean the
    // same rotation, hence the absolute value.
    EXPECT_NEAR(std::fabs(half.y), 1.0f, 1e-5f);

    // A stale parent is recomputed first, not read from its old cache.
    root->SetLocalTransform(Transform(Quaternion(), Vector3(0, 5, 0)));
    // The root no longer turns, so the offsets simply add up: (0, 5, 0) + (0, 0, 1) + (1, 0, 0).
    ExpectNear(leaf->GetGlobalTransform().mTrans, Vector3(1, 5, 1));
    leaf->UpdateGlobalTransform();
    // Reads the cached field itself, to show that the explicit update wrote its result there.
    ExpectNear(leaf->mGlobalXform.mTrans, Vector3(1, 5, 1));
}

// Turns about two different axes do not commute: a child's local turn applies first, then its parent's.
// (Turns about one axis, as above, give the same answer in either order.)
TEST(NodeTest, AChildsTurnAppliesBeforeItsParentsAboutAnotherAxis) {
    // A quarter turn about x, which takes +z to -y.
    const Quaternion aboutX(std::sin(float(M_PI) / 4), 0.0f, 0.0f, std::cos(float(M_PI) / 4));
    const Quaternion aboutY = AboutY(float(M_PI) / 2);
    Ptr<Node> root = NewNode();
    Ptr<Node> child = NewNode();
    Ptr<Node> leaf = NewNode();
    ASSERT_TRUE(child->AttachTo(root.Get()));
    ASSERT_TRUE(leaf->AttachTo(child.Get()));
    root->SetLocalTransform(Transform(aboutY, Vector3(10, 0, 0)));
    child->SetLocalTransform(Transform(aboutX, Vector3(0, 0, 2)));
    leaf->SetLocalTransform(Transform(Quaternion(), Vector3(0, 0, 1)));

    const Vector3 forward(0, 0, 1);
    // Child first, +z goes to -y and the turn about y leaves it there. Parent first, +z goes to +x
    // and the turn about x leaves it there. The two results lie about 1.41 apart, well over the
    // 0.5 asked for below.
    const Vector3 childFirst = aboutY.Rotate(aboutX.Rotate(forward));
    const Vector3 parentFirst = aboutX.Rotate(aboutY.Rotate(forward));
    ASSERT_GT((childFirst - parentFirst).Length(), 0.5f) << "the two orders must differ for this case to tell";
    ExpectNear(child->GetGlobalTransform().mRot.Rotate(forward), childFirst);
    ExpectNear(child->GetGlobalTransform().mTrans, Vector3(10, 0, 0) + aboutY.Rotate(Vector3(0, 0, 2)));
    // The child stands at (10, 0, 0) + (2, 0, 0) = (12, 0, 0). The leaf is one unit further along
    // the child's turned forward axis, at (12, -1, 0).
    ExpectNear(leaf->GetGlobalTransform().mTrans, child->GetGlobalTransform().mTrans + childFirst);
}

TEST(NodeTest, InvalidationTellsListenersOncePerStaleSpell) {
    Ptr<Node> root = NewNode();
    Ptr<Node> child = NewNode();
    ASSERT_TRUE(child->AttachTo(root.Get()));
    CountingListener rootListener, childListener;
    LeavingListener leaving;
    root->AddListener(&rootListener);
    root->AddListener(&leaving);
    child->AddListener(&childListener);

    // Reading the child makes the root valid too, since a stale parent is computed first. Without
    // this read neither node would have a valid state to lose, and no listener would be told.
    child->GetGlobalTransform();
    root->Invalidate();
    // The second call finds the root already stale and tells nobody, so the counts below stay at
    // 1.
    root->Invalidate();
    EXPECT_EQ(rootListener.mCalls, 1);
    EXPECT_EQ(childListener.mCalls, 1);
    EXPECT_EQ(leaving.mCalls, 1);
    EXPECT_EQ(child->mFlags & Node::eGlobalValid, 0u);

    // Reading only the parent leaves the child stale, so its listener is not told again.
    root->GetGlobalTransform();
    // The root is valid again and tells its listener a second time. The walk stops at the stale
    // child, and the listener that left during the first round is not called.
    root->Invalidate();
    EXPECT_EQ(rootListener.mCalls, 2);
    EXPECT_EQ(childListener.mCalls, 1);
    EXPECT_EQ(leaving.mCalls, 1);
}

TEST(NodeTest, AttachmentsKeepTheTreeATree) {
    Ptr<Node> a = NewNode();
    Ptr<Node> b = NewNode();
    Ptr<Node> c = NewNode();
    ASSERT_TRUE(b->AttachTo(a.Get()));
    ASSERT_TRUE(c->AttachTo(b.Get()));
    struct Case {
        Node* node;
        Node* parent;
        bool allowed;
    };
    // The rows run in order on one tree that starts as a over b over c, so each row depends on the
    // ones before it. Moving a under b is refused in the third row, while b is still below a, and
    // allowed in the last one, after b has become a root. The tree ends as b over a over c.
    const Case cases[] = {
        {a.Get(), a.Get(), false}, {a.Get(), c.Get(), false}, {a.Get(), b.Get(), false},
        {b.Get(), c.Get(), false}, {c.Get(), a.Get(), true},   {b.Get(), nullptr, true},
        {a.Get(), b.Get(), true},
    };
    for (const Case& k : cases) {
        Node* before = k.node->mpParent;
        EXPECT_EQ(k.node->AttachTo(k.parent), k.allowed);
        if (!k.allowed) {
            // A refused move must leave the old link in place, not detach the node first and then
            // give up.
            EXPECT_EQ(k.node->mpParent, before);
        }
        // If a node's subtree held its own parent, the links would form a ring and the walks up or
        // down would not end.
        for (Node* n : {a.Get(), b.Get(), c.Get()}) EXPECT_FALSE(n->mpParent && n->ContainsNode(n->mpParent));
    }
    EXPECT_EQ(a->mpParent, b.Get());
    EXPECT_EQ(c->mpParent, a.Get());

    // Re-parenting moves the world transform with the new parent.
    b->SetLocalTransform(Transform(Quaternion(), Vector3(3, 0, 0)));
    a->SetLocalTransform(Transform(Quaternion(), Vector3(0, 1, 0)));
    ExpectNear(c->GetGlobalTransform().mTrans, Vector3(3, 1, 0));
    // The local transform is kept over the move: c loses the (0, 1, 0) that came from a and keeps
    // only b's (3, 0, 0).
    ASSERT_TRUE(c->AttachTo(b.Get()));
    ExpectNear(c->GetGlobalTransform().mTrans, Vector3(3, 0, 0));
}

TEST(NodeTest, ALetGoParentFreesItsChildren) {
    Ptr<Node> child = NewNode();
    {
        Ptr<Node> parent = NewNode();
        ASSERT_TRUE(child->AttachTo(parent.Get()));
        parent->SetLocalTransform(Transform(Quaternion(), Vector3(4, 0, 0)));
        // Fills the child's cache with (4, 0, 0) while the parent lives. The check after the block
        // can then tell whether losing the parent also made that cache stale.
        child->GetGlobalTransform();
    }
    // The block's end released the only Ptr to the parent. Its destruction must clear this link,
    // or the next read would follow a pointer to freed memory.
    EXPECT_EQ(child->mpParent, nullptr);
    ExpectNear(child->GetGlobalTransform().mTrans, Vector3(0, 0, 0));
    EXPECT_EQ(child->ObjDataCount(), 0);
    // Called on a node that holds no object data, where there is nothing to remove.
    child->RemoveAllObjData();
}

// Records the order in which nodes are told.
struct OrderListener : NodeListener {
    // Must be set before the node can change, because the callback uses it unchecked. The
    // listeners of one test share a single list, which is what shows the order between nodes.
    std::vector<Node*>* mpOrder = nullptr;
    void NodeChanged(Node* node) override { mpOrder->push_back(node); }
};

// The nodes a walk must tell, depth first from `node`, children in their list order, skipping stale subtrees.
void ExpectedOrder(Node* node, std::vector<Node*>& out) {
    // Relies on the flags as they stand before the walk under test. It must run before Invalidate,
    // which clears them, or it would return an empty list. The recursion is fine for the depths
    // used here.
    if (!(node->mFlags & Node::eGlobalValid)) return;
    out.push_back(node);
    for (Node* child = node->mpFirstChild; child; child = child->mpNextSibling) ExpectedOrder(child, out);
}

TEST(NodeTest, InvalidationTellsASubtreeDepthFirstSkippingStaleParts) {
    // A spine whose every node has a leaf sibling after it, a few leaves with children of their own, and one
    // such leaf already stale: deep spines leave more branches than the walk keeps at hand.
    for (int depth : {1, 3, 10, 31, 32, 33, 80}) {
        SCOPED_TRACE(depth);
        std::vector<Ptr<Node>> nodes;
        std::vector<Node*> spine;
        Ptr<Node> root = NewNode();
        nodes.push_back(root);
        spine.push_back(root.Get());
        for (int i = 1; i < depth; ++i) {
            Ptr<Node> leaf = NewNode();
            Ptr<Node> next = NewNode();
            // A new child goes to the front of the list, so the leaf is attached before the next
            // spine node to end up behind it.
            ASSERT_TRUE(leaf->AttachTo(spine.back()));
            ASSERT_TRUE(next->AttachTo(spine.back())); // first child, the leaf its next sibling
            if (i % 7 == 0) {
                Ptr<Node> below = NewNode();
                ASSERT_TRUE(below->AttachTo(leaf.Get()));
                nodes.push_back(below);
            }
            nodes.push_back(leaf);
            nodes.push_back(next);
            spine.push_back(next.Get());
        }
        // Sized once and never grown, since the nodes keep pointers to these elements and a
        // reallocation would leave them dangling.
        std::vector<OrderListener> listeners(nodes.size());
        std::vector<Node*> told;
        for (size_t i = 0; i < nodes.size(); ++i) {
            listeners[i].mpOrder = &told;
            nodes[i]->AddListener(&listeners[i]);
            // Makes each node valid, so that the walk has something to tell it.
            nodes[i]->GetGlobalTransform();
        }
        // Needs spine[14], hence the depth check. That leaf was made at i = 14, a multiple of 7,
        // so it has a child of its own and a whole stale subtree must be skipped. The calls this
        // makes are cleared from the record below.
        if (depth > 14) spine[13]->mpFirstChild->mpNextSibling->Invalidate(); // the leaf beside spine[14]
        std::vector<Node*> expected;
        ExpectedOrder(root.Get(), expected);
        told.clear();
        root->Invalidate();
        EXPECT_EQ(told, expected);
        for (const Ptr<Node>& node : nodes) EXPECT_EQ(node->mFlags & Node::eGlobalValid, 0u);
        // Only the spine below a middle node is told when that node changes again after a read.
        spine.back()->GetGlobalTransform();
        expected.clear();
        ExpectedOrder(spine[size_t(depth / 2)], expected);
        told.clear();
        spine[size_t(depth / 2)]->Invalidate();
        EXPECT_EQ(told, expected);
        // The record is destroyed before the listeners that point to it, and the nodes go last.
        // Detaching now keeps the teardown from reaching a listener.
        for (OrderListener& listener : listeners) listener.DetachFromNode();
    }
}

TEST(NodeTest, AReadDownAStaleChainGivesWhatNodeByNodeUpdatesGive) {
    constexpr int kDepth = 64;
    std::vector<Ptr<Node>> chain(kDepth);
    for (int i = 0; i < kDepth; ++i) {
        chain[size_t(i)] = NewNode();
        // The turns cycle through five angles, from -0.6 to 0.88 radians, and the offsets differ
        // from node to node, so a step left out or done twice would change the result. The field
        // is written directly, which is fine only because the new node has not been read yet.
        chain[size_t(i)]->mLocalXform = Transform(AboutY(0.37f * float(i % 5) - 0.6f),
                                                      Vector3(0.5f + 0.1f * float(i), -0.25f, 1.0f / float(i + 3)));
        if (i > 0) {
            ASSERT_TRUE(chain[size_t(i)]->AttachTo(chain[size_t(i) - 1].Get()));
        }
    }
    // The same values, bit for bit, however much of the chain is stale when it is read, whether the last
    // node is read alone (the whole stale stretch at once) or every node from the top (each one a stale node
    // under a valid parent, or a stale root).
    const struct {
        int mStaleFrom;
        bool mReadEach;
    } cases[] = {{0, false}, {1, false}, {kDepth / 2, false}, {kDepth - 1, false},
                 {0, true},  {1, true},  {kDepth / 2, true},  {kDepth - 1, true}};
    for (const auto& c : cases) {
        const int staleFrom = c.mStaleFrom;
        SCOPED_TRACE(testing::Message() << staleFrom << (c.mReadEach ? " each" : " last"));
        std::vector<Transform> expected(kDepth);
        for (int i = 0; i < kDepth; ++i) {
            // Going from the top down, each update finds its parent valid and computes just one
            // step. These results are the reference for the reads below.
            chain[size_t(i)]->UpdateGlobalTransform();
            expected[size_t(i)] = chain[size_t(i)]->mGlobalXform;
        }
        // Makes this node and the ones below it stale. With 32, nodes 0 to 31 stay valid and the
        // read must start from node 31's cache.
        chain[size_t(staleFrom)]->Invalidate();
        if (c.mReadEach) {
            for (int i = 0; i < kDepth; ++i) {
                const Transform& read = chain[size_t(i)]->GetGlobalTransform();
                // The read hands out the node's own cache and not a temporary, so the reference
                // stays good for as long as the node does.
                EXPECT_EQ(&read, &chain[size_t(i)]->mGlobalXform);
            }
        } else {
            chain.back()->GetGlobalTransform();
        }
        for (int i = 0; i < kDepth; ++i) {
            const Transform& got = chain[size_t(i)]->mGlobalXform;
            const Transform& want = expected[size_t(i)];
            // Compares bytes because a tolerance would hide a different order of operations. The
            // two parts are compared one by one, so other bytes a Transform may hold do not count.
            EXPECT_EQ(std::memcmp(&got.mRot, &want.mRot, sizeof(Quaternion)), 0) << i;
            EXPECT_EQ(std::memcmp(&got.mTrans, &want.mTrans, sizeof(Vector3)), 0) << i;
        }
        // Gives the next case a different root, so the values of this case cannot pass for correct
        // ones there.
        chain[0]->SetLocalTransform(Transform(AboutY(0.1f * float(staleFrom)), Vector3(float(staleFrom), 1, 2)));
    }
}

TEST(NodeTest, DeepChainsNeedNoDeepStack) {
    // Deep enough that a walk recursing once per node would run out of stack under the sanitizers.
    constexpr int kDepth = 200000;
    std::vector<Ptr<Node>> chain(kDepth);
    for (int i = 0; i < kDepth; ++i) {
        ASSERT_TRUE(Node::Create(chain[size_t(i)]));
        chain[size_t(i)]->mLocalXform.mTrans = Vector3(1, 0, 0);
        if (i > 0) {
            ASSERT_TRUE(chain[size_t(i)]->AttachTo(chain[size_t(i) - 1].Get()));
        }
    }
    // The bottom node is 199999 units from the top, one for each node below the root plus the
    // root's own, less rounding over 200000 steps; the tolerance of 1 covers both.
    EXPECT_NEAR(chain.back()->GetGlobalTransform().mTrans.x, float(kDepth - 1), 1.0f);
    chain.front()->SetLocalTransform(Transform(Quaternion(), Vector3(0, 2, 0)));
    // The flag at the far end shows that the invalidation walked the whole chain.
    EXPECT_EQ(chain.back()->mFlags & Node::eGlobalValid, 0u);
    EXPECT_NEAR(chain.back()->GetGlobalTransform().mTrans.y, 2.0f, 1e-5f);
    // The vector holds its own Ptr to each node, so releasing a parent unlinks its child but does
    // not destroy it, and destructors do not nest.
    chain.clear(); // from the top down
}

} // namespace

namespace {

// Where the node's own forward axis (+z) points in the world.
Vector3 Forward(Node& node) {
    Vector3 forward;
    // The result is written through the first argument. A rotation without a turn gives (0, 0, 1).
    Quaternion::RotateVector(forward, Vector3(0.0f, 0.0f, 1.0f), node.GetGlobalTransform().mRot);
    return forward;
}

TEST(NodeTest, FacingAPointTurnsTheLocalRotationTowardsIt) {
    const float h = std::sqrt(0.5f);
    const struct {
        const char* mWhat;
        Vector3 mParentPos;
        float mParentYaw;
        Vector3 mLocalPos;
        Vector3 mTarget;
        Vector3 mForward; // world forward afterwards
    } cases[] = {
        {"ahead", Vector3(), 0.0f, Vector3(), Vector3(0, 0, 5), Vector3(0, 0, 1)},
        {"to the side", Vector3(), 0.0f, Vector3(1, 0, 0), Vector3(3, 0, 0), Vector3(1, 0, 0)},
        {"behind", Vector3(), 0.0f, Vector3(), Vector3(0, 0, -2), Vector3(0, 0, -1)},
        {"up and ahead", Vector3(), 0.0f, Vector3(), Vector3(0, 1, 1), Vector3(0, h, h)},
        {"under a turned parent", Vector3(2, 0, 0), 1.5707964f, Vector3(0, 0, 1), Vector3(3, 0, 5), Vector3(0, 0, 1)},
        {"at its own place", Vector3(), 0.0f, Vector3(1, 2, 3), Vector3(1, 2, 3), Vector3(0, 0, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        Ptr<Node> parent = NewNode();
        Ptr<Node> node = NewNode();
        parent->mLocalXform.mTrans = c.mParentPos;
        parent->mLocalXform.mRot = AboutY(c.mParentYaw);
        ASSERT_TRUE(node->AttachTo(parent.Get()));
        node->mLocalXform.mTrans = c.mLocalPos;
        node->mLocalXform.mRot = AboutY(0.7f); // replaced, not added to
        // Makes the node valid before the listener is added, as otherwise facing the target would
        // have no valid state to end and the count would stay 0.
        node->GetGlobalTransform();
        CountingListener listener;
        node->AddListener(&listener);

        node->FacePosition(c.mTarget);
        EXPECT_EQ(listener.mCalls, 1) << "the world transform goes stale";
        ExpectNear(Forward(*node), c.mForward);
        // Turning must not move the node: its place still follows from the parent's transform and
        // the unchanged local offset.
        ExpectNear(node->GetGlobalTransform().mTrans, node->mpParent->GetGlobalTransform().mTrans +
                                                          node->mpParent->GetGlobalTransform().mRot.Rotate(c.mLocalPos));
        node->RemoveListener(&listener);
    }
}

TEST(NodeTest, ANewChildGoesFirstSoTheNewestOfTwoNamesIsFound) {
    Ptr<Node> root = NewNode();
    Ptr<Node> older = NewNode();
    Ptr<Node> newer = NewNode();
    older->mName = Symbol("hand");
    newer->mName = Symbol("hand");
    ASSERT_TRUE(older->AttachTo(root.Get()));
    ASSERT_TRUE(newer->AttachTo(root.Get()));
    EXPECT_EQ(root->mpFirstChild, newer.Get());
    EXPECT_EQ(newer->mpNextSibling, older.Get());
    EXPECT_EQ(root->FindNode(Symbol("hand")), newer.Get());
    // Leaving from the front or from behind keeps the rest linked.
    newer->Detach(false);
    EXPECT_EQ(root->mpFirstChild, older.Get());
    // The link of the node that left must be cleared as well, or it would still lead into the
    // root's child list.
    EXPECT_EQ(newer->mpNextSibling, nullptr);
}

TEST(NodeTest, DetachingAndWorldSettersKeepOrMoveTheWorldPlace) {
    struct Case {
        const char* name;
        bool keepWorld;
        Vector3 worldAfter;
    };
    // The parent stands at (0, 0, 5) turned a quarter about y; the child 1 along its x.
    const Case cases[] = {{"keeping the world place", true, Vector3(0, 0, 4)}, {"keeping the local one", false, Vector3(1, 0, 0)}};
    for (const Case& c : cases) {
        Ptr<Node> parent = NewNode();
        Ptr<Node> child = NewNode();
        parent->SetLocalTransform(Transform(AboutY(1.5707964f), Vector3(0, 0, 5)));
        child->SetLocalPosition(Vector3(1, 0, 0));
        ASSERT_TRUE(child->AttachTo(parent.Get()));
        ExpectNear(child->GetGlobalTransform().mTrans, Vector3(0, 0, 4));
        CountingListener listener;
        child->AddListener(&listener);
        child->Detach(c.keepWorld);
        EXPECT_EQ(child->mpParent, nullptr) << c.name;
        EXPECT_EQ(listener.mCalls, 1) << c.name;
        ExpectNear(child->GetGlobalTransform().mTrans, c.worldAfter);
        // The read above made the node valid again, so a detach that did more than return would
        // raise the count to 2.
        child->Detach(true);
        EXPECT_EQ(listener.mCalls, 1) << "a root is left alone: " << c.name;
    }

    Ptr<Node> parent = NewNode();
    Ptr<Node> child = NewNode();
    parent->SetLocalTransform(Transform(AboutY(1.5707964f), Vector3(0, 0, 5)));
    ASSERT_TRUE(child->AttachTo(parent.Get()));
    // The setter has to go back through the parent: (2, 3, 4) - (0, 0, 5) = (2, 3, -1), which the
    // inverse quarter turn makes the local position (1, 3, 2).
    child->SetWorldPosition(Vector3(2, 3, 4));
    // Set after the position, to show that changing the rotation leaves the world position alone.
    child->SetWorldRotation(AboutY(0.5f));
    ExpectNear(child->GetGlobalTransform().mTrans, Vector3(2, 3, 4));
    const Quaternion world = child->GetGlobalTransform().mRot;
    EXPECT_NEAR(std::fabs(world.Dot(AboutY(0.5f))), 1.0f, 1e-5f);
}

TEST(NodeTest, ListenersKnowTheirNodeAndOutliveItSafely) {
    Ptr<Node> first = NewNode();
    Ptr<Node> second = NewNode();
    CountingListener listener;
    first->AddListener(&listener);
    EXPECT_EQ(listener.mpNode, first.Get());
    // No RemoveListener comes first: adding the listener to a second node has to unlink it from
    // the first.
    second->AddListener(&listener);
    EXPECT_EQ(listener.mpNode, second.Get());
    EXPECT_EQ(first->mpFirstListener, nullptr) << "a listener listens to one node";
    // Read and then made stale, the first node would call the listener here if it still held it.
    first->GetGlobalTransform();
    first->Invalidate();
    EXPECT_EQ(listener.mCalls, 0);
    listener.DetachFromNode();
    EXPECT_EQ(second->mpFirstListener, nullptr);
    EXPECT_EQ(listener.mpNode, nullptr);

    {
        CountingListener scoped;
        second->AddListener(&scoped);
    }
    EXPECT_EQ(second->mpFirstListener, nullptr) << "a listener that goes leaves its node";

    // On the heap, so that it can outlive the node. Releasing the last Ptr destroys the node,
    // which must clear the listener's mpNode, since the listener's destructor uses it to unlink.
    auto* outliving = new CountingListener;
    second->AddListener(outliving);
    second = nullptr;
    EXPECT_EQ(outliving->mpNode, nullptr);
    delete outliving; // must not reach the freed node
}

} // namespace

namespace {

// What start-up provides to a stored node: the meta core.
class NodeDescriptionTest : public ::testing::Test {
protected:
    // Runs around each test, so the descriptions are looked up inside the test body while the core
    // is in place.
    void SetUp() override { testsupport::InstallMetaCore(); }
    void TearDown() override { testsupport::UninstallMetaCore(); }
};

TEST_F(NodeDescriptionTest, StoresNameFlagsAndBothTransformsInThatOrder) {
    MetaClassDescription* type = TypeDescriptionOf<Node>();
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->mTypeName, "Node");
    std::vector<std::string> names;
    for (const MetaMemberEntry* m = type->mpFirstMember; m; m = m->mpNextMember) names.push_back(m->mName);
    EXPECT_EQ(names, (std::vector<std::string>{"mName", "mFlags", "mLocalXform", "mGlobalXform"}));

    Ptr<Node> parent = NewNode();
    Ptr<Node> node = NewNode();
    node->mName = Symbol("lantern");
    node->AttachTo(parent.Get());
    parent->SetLocalPosition(Vector3(1, 2, 3));
    node->SetLocalTransform(Transform(AboutY(0.5f), Vector3(4, 5, 6)));
    // Reading fills mGlobalXform and sets eGlobalValid before the node is written, so both go into
    // the stored bytes. The copy keeps the expected value apart from the node.
    const Transform world = node->GetGlobalTransform();
    const testsupport::Bytes file = metatest::WriteObject(node.Get(), type);

    // Made and taken down by the description, as a stored node is read: links and count stay run-time state.
    ASSERT_NE(type->mpLifetime, nullptr);
    // The description offers no copying, only making and deleting.
    EXPECT_EQ(type->mpLifetime->mCopyConstruct, nullptr);
    auto* read = static_cast<Node*>(type->mpLifetime->mNew());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(metatest::ReadObject(file, read, type), eMetaOp_Succeed);
    EXPECT_EQ(read->mName, Symbol("lantern"));
    EXPECT_EQ(read->mFlags, uint32_t(Node::eGlobalValid));
    EXPECT_EQ(std::memcmp(&read->mLocalXform, &node->mLocalXform, sizeof(Transform)), 0);
    EXPECT_EQ(std::memcmp(&read->mGlobalXform, &world, sizeof(Transform)), 0);
    EXPECT_EQ(read->mpParent, nullptr);
    // No Ptr has taken hold of this node, so it is deleted through the description and not by a
    // release.
    EXPECT_EQ(read->mRefCount, 0);
    type->mpLifetime->mDelete(read);
}

TEST(NodeTest, ContainsNodeAnswersForTheNodeAndItsSubtreeOnly) {
    // root -> a -> a1, root -> b; c is a free root.
    Ptr<Node> root = NewNode(), a = NewNode(), a1 = NewNode(), b = NewNode(), c = NewNode();
    a->AttachTo(root.Get());
    a1->AttachTo(a.Get());
    b->AttachTo(root.Get());
    struct Case {
        Node* from;
        Node* sought;
        bool contains;
    } cases[] = {
        {root.Get(), root.Get(), true}, {root.Get(), a1.Get(), true}, {a.Get(), a1.Get(), true},
        {a.Get(), b.Get(), false},      {a1.Get(), a.Get(), false},   {b.Get(), a.Get(), false},
        {root.Get(), c.Get(), false},   {c.Get(), root.Get(), false}, {root.Get(), nullptr, false},
    };
    for (const Case& t : cases) {
        EXPECT_EQ(t.from->ContainsNode(t.sought), t.contains);
    }
}

} // namespace
