#pragma once

#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/resource/Handle.h"

#include <cstddef>
#include <cstdint>
#include <map>

class Agent;
class Camera;
class ResourceConcreteLocation;
class Scene;

// The agent module that makes an agent pickable with the cursor and testable by triggers: a box in the
// agent's local frame, whether the game may pick it, and a screen outline of the box cached for one frame.
//
// Life of a selectable (main thread only):
//   made       SetupAgent, for an agent whose own set inherits "module_selectable.prop": the constructor links
//              it into the global list, SetAgent binds "Extents Min", "Extents Max" and "Game Selectable" and
//              applies them once, then the agent's node takes it as an attachment under the empty name;
//   follows    the three keys through their callbacks; "Game Selectable" moves it within the list;
//   destroyed  with the node's attachments: its key callbacks go, it leaves the list.
//
// Every live selectable is on one list, in the order picking and triggers rely on: first the game-selectable
// agents whose names begin with "blocker", then the other game-selectable ones, last the non-selectable ones.
class MemoryPool;

class Selectable : private ListNode<Selectable> {
    friend class LinkedList<Selectable>;

public:
    static constexpr int32_t kHullCapacity = 12;

    Selectable();
    Selectable(const Selectable&) = delete;
    Selectable& operator=(const Selectable&) = delete;
    ~Selectable();

    // Every selectable comes from the "Selectable" pool, through its description's New and Delete.
    static MemoryPool& Pool();

    // ---- Module --------------------------------------------------------------------------------------------
    static void AddModuleDefaults(PropertySet& set);
    // Writes "module_selectable.prop" with the defaults into the location (a project tool's pass).
    static bool CreateModuleProps(ResourceConcreteLocation* location);
    // Attaches a selectable to the agent when its own set inherits the module set; otherwise nothing.
    static void SetupAgent(Agent* agent, const Handle<PropertySet>& moduleSet);
    // The selectable attached to the agent's node under the empty name; null when none.
    static Selectable* GetAgentSelectable(Agent* agent);
    // The selectable on the list whose agent this is; null when none.
    static Selectable* FindOnList(const Agent* agent);

    // Binds the keys on the agent's own set, applies them, and gives the box a thickness of at least 0.001
    // on each axis. Once, at attach.
    void SetAgent(Agent* agent);
    Agent* GetAgent() const { return mpAgent.Get(); }

    void SetExtentsMin(const Vector3& min) { mBoundingBox.mMin = min; }
    void SetExtentsMax(const Vector3& max) { mBoundingBox.mMax = max; }
    void SetGameSelectable(bool selectable);
    bool IsGameSelectable() const { return mbGameSelectable; }
    const BoundingBox& GetBoundingBox() const { return mBoundingBox; }

    // ---- The list ------------------------------------------------------------------------------------------
    static Selectable* GetHead() { return sList.GetHead(); }
    static Selectable* GetTail() { return sList.GetTail(); }
    static int32_t GetCount() { return sList.GetCount(); }
    Selectable* GetNext() const { return mpNext; }
    Selectable* GetPrev() const { return mpPrev; }

    // ---- Picking -------------------------------------------------------------------------------------------
    // The region-code crossing of the segment o-e with the box (all in the box's frame): the smallest face
    // parameter in [0, 1], or kNoHit. An origin inside answers 0 when `originInsideHits`, else kNoHit; an end
    // inside answers 1.
    static constexpr float kNoHit = 2.0f;
    static float CrossBox(const BoundingBox& box, const Vector3& o, const Vector3& e, bool originInsideHits);
    // Where o-e enters the box: 0 when o is inside, the face crossing otherwise (an end inside gives the
    // entry, not 1), or kNoHit.
    static float EnterBox(const BoundingBox& box, const Vector3& o, const Vector3& e);

    // The nearest hit under a window pixel (pixel ray) or a logical position of the render area (logical ray):
    // highest scene render priority first, then the smallest crossing parameter, then list order.
    static Selectable* FindAtScreenPos(int32_t x, int32_t y, bool gameSelectableOnly, Scene* sceneFilter);
    static Selectable* FindAtLogicalScreenPos(float x, float y, bool gameSelectableOnly, Scene* sceneFilter);
    // Every agent hit at a logical position, under its crossing parameter; of equal parameters the first in
    // list order stays.
    static void FindAllAtLogicalScreenPos(std::map<float, Ptr<Agent>>& out, float x, float y,
                                          bool gameSelectableOnly, Scene* sceneFilter);
    bool IsUnderScreenPos(int32_t x, int32_t y);
    bool IsAtLogicalScreenPos(float x, float y);

    // The box's outline on screen (x, y in render-area fractions, z the depth), recomputed at most once per
    // frame: the convex hull of the projected corners, closed by repeating its first point.
    void UpdateScreenHull();
    int32_t GetScreenHull(Vector3 out[kHullCapacity]);
    bool IsOnScreen();
    // Whether the agent's box is hidden, or covered on screen by a nearer game-selectable box of its scene.
    // False for an agent without a selectable or whose scene has no camera.
    static bool IsOccluded(Agent* agent);

    // Reflected members (described in this order: mbGameSelectable, mSelectionOrder, mBoundingBox).
    BoundingBox mBoundingBox;
    int32_t mSelectionOrder = 0;
    bool mbGameSelectable = true;

private:
    void LinkGameSelectable();
    bool IsBlockerEntry() const;
    // The segment's ends carried into the agent's frame.
    void ToLocal(const Vector3& worldO, const Vector3& worldE, Vector3& o, Vector3& e);

    static inline LinkedList<Selectable> sList;

    Ptr<Agent> mpAgent; // holds no count: the agent's node owns this module
    // The outline cache; the frame starts at one no frame has, so the first query computes it.
    int32_t mHullFrame = -1;
    Vector3 mHull[kHullCapacity + 1];
    int32_t mHullCount = 0;
    bool mbHullVisible = false;
};

template <>
struct MetaTypeName<Selectable> {
    static constexpr auto kName = MetaName("Selectable");
};
template <>
struct MetaTypeSetUp<Selectable> {
    static void Describe(MetaTypeBuilder<Selectable>& b);
};
