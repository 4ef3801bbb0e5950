// Picking selectables under a point of the screen, their screen outlines and the occlusion test. Every
// query walks the selectable list in its order and casts one segment per scene camera into each candidate's
// local frame, where the box is axis-aligned and crossed with region codes.

#include "GameEngine/core/DisplayState.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/Selectable.h"

#include <algorithm>
#include <cmath>

namespace {

// Crossing parameters are fractions of the segment, so those of a pixel ray and of a logical ray
// are on different scales and must not be compared with each other.
constexpr float kPixelRayLength = 10000.0f;
constexpr float kLogicalRayDepth = 500.0f;
// Start value of the search: a scene whose render priority is below this is passed over.
constexpr int32_t kLowestPriority = -10000;
constexpr float kFarthestParameter = 10000000.0f;
constexpr float kBehindCamera = -1e-6f;
constexpr float kPushInFront = 0.01f;

// One bit for each side of the box a point can lie beyond. Code 0 means inside or exactly on a
// face, since the tests are strict.
enum RegionBit : uint32_t {
    eAboveY = 1,
    eBelowY = 2,
    eBelowX = 4,
    eAboveX = 8,
    eBelowZ = 16,
    eAboveZ = 32,
};

// For a box from -0.5 to 0.5 on each axis, the point (1, 0, -2) gives eAboveX | eBelowZ = 8 + 16 =
// 24.
uint32_t RegionCode(const BoundingBox& box, const Vector3& p) {
    uint32_t code = 0;
    if (p.x < box.mMin.x) code |= eBelowX;
    if (p.x > box.mMax.x) code |= eAboveX;
    if (p.y < box.mMin.y) code |= eBelowY;
    if (p.y > box.mMax.y) code |= eAboveY;
    if (p.z < box.mMin.z) code |= eBelowZ;
    if (p.z > box.mMax.z) code |= eAboveZ;
    return code;
}

bool Within(float v, float lo, float hi) { return v >= lo && v <= hi; }

// A NaN fails every comparison of the region codes and would count as inside: a box or segment that is not
// finite (a script's 0/0, a damaged property file) crosses nothing.
bool IsFiniteQuery(const BoundingBox& box, const Vector3& o, const Vector3& e) {
    return IsFinite(box.mMin) && IsFinite(box.mMax) && IsFinite(o) && IsFinite(e);
}

// The camera through which a list entry may be picked; null when the entry is no candidate (filter steps
// hidden agent or scene, other scene, no camera, the camera's own agent, scene input off).
Camera* CandidateCamera(Selectable* s, Scene* sceneFilter) {
    Agent* agent = s->GetAgent();
    if (!agent || agent->IsHidden()) return nullptr;
    Scene* scene = agent->GetScene();
    if (!scene || scene->mbHidden) return nullptr;
    if (sceneFilter && scene != sceneFilter) return nullptr;
    Camera* camera = scene->GetActiveCamera();
    // The camera's own agent is left out, as the ray starts at that agent's camera.
    if (!camera || camera->mpAgent.Get() == agent) return nullptr;
    if (!scene->mbInputEnabled) return nullptr;
    return camera;
}

// The world segment of a screen point through one camera; recomputed only when the camera changes.
struct RayCache {
    // The camera is the whole key; the screen point is not part of it. A cache therefore serves
    // one point only, and each query makes its own.
    Camera* mpCamera = nullptr;
    Vector3 mOrigin;
    Vector3 mEnd;
};

Vector3 CameraPosition(Camera* camera) { return camera->GetTransform().mTrans; }

void PixelRay(RayCache& ray, Camera* camera, int32_t x, int32_t y) {
    if (ray.mpCamera == camera) return;
    ray.mpCamera = camera;
    int32_t offsetX = 0, offsetY = 0;
    RenderViewportOffsetGet(offsetX, offsetY);
    // Window pixels become viewport pixels: x = 110 with an offset of 10 gives 100.
    const float px = std::trunc(float(x) - float(offsetX));
    const float py = std::trunc(float(y) - float(offsetY));
    ray.mOrigin = CameraPosition(camera);
    ray.mEnd = ray.mOrigin + camera->PixelToWorldDirection(px, py) * kPixelRayLength;
}

void LogicalRay(RayCache& ray, Camera* camera, float x, float y) {
    if (ray.mpCamera == camera) return;
    ray.mpCamera = camera;
    ray.mOrigin = CameraPosition(camera);
    // The segment ends at the depth given here, so a box wholly beyond it is not hit.
    ray.mEnd = camera->ScreenToWorld(x, y, kLogicalRayDepth);
}

// Twice the signed area of the triangle o, a, b: positive when the path turns counter-clockwise
// with y up, zero when the points are in line. For (0,0), (1,0), (1,1) it is 1.
float Cross2(const Vector3& o, const Vector3& a, const Vector3& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Even-odd rule against a closed outline of `count` entries.
bool InsideOutline(const Vector3* outline, int32_t count, const Vector3& p) {
    bool inside = false;
    // The first pass pairs the first entry with the last. In a closed outline these are the same
    // point, an edge without length that cannot toggle the result. An empty outline contains
    // nothing.
    for (int32_t i = 0, j = count - 1; i < count; j = i++) {
        const Vector3& a = outline[i];
        const Vector3& b = outline[j];
        // The differing sides of p.y also rule out a horizontal edge, so the division never meets
        // b.y == a.y. For a unit square and p = (0.5, 0.5) only the edge at x = 1 toggles, which
        // leaves p inside.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
    return inside;
}

} // namespace

namespace {

// The smallest parameter at which o-e crosses one of the named faces within the box's other two extents.
float FaceCrossing(const BoundingBox& box, const Vector3& o, const Vector3& e, uint32_t faces) {
    const Vector3 d = e - o;
    float best = Selectable::kNoHit;
    auto face = [&](float plane, float oAxis, float dAxis, int axis) {
        // Callers name only faces that have one end beyond the plane and the other not, so dAxis
        // is not zero. With a box from -0.5 to 0.5, o.x = -2 and e.x = 2, the lower face gives 1.5
        // / 4 = 0.375 and the upper one 2.5 / 4 = 0.625; the smaller is the entry.
        const float t = (plane - oAxis) / dAxis;
        const Vector3 p = o + d * t;
        // The face's own axis is not tested: the point lies on that plane by construction, and
        // rounding could put it just outside.
        const bool inside = axis == 0   ? Within(p.y, box.mMin.y, box.mMax.y) && Within(p.z, box.mMin.z, box.mMax.z)
                            : axis == 1 ? Within(p.x, box.mMin.x, box.mMax.x) && Within(p.z, box.mMin.z, box.mMax.z)
                                        : Within(p.x, box.mMin.x, box.mMax.x) && Within(p.y, box.mMin.y, box.mMax.y);
        if (inside && t < best) best = t;
    };
    if (faces & eBelowX) face(box.mMin.x, o.x, d.x, 0);
    if (faces & eAboveX) face(box.mMax.x, o.x, d.x, 0);
    if (faces & eBelowY) face(box.mMin.y, o.y, d.y, 1);
    if (faces & eAboveY) face(box.mMax.y, o.y, d.y, 1);
    if (faces & eBelowZ) face(box.mMin.z, o.z, d.z, 2);
    if (faces & eAboveZ) face(box.mMax.z, o.z, d.z, 2);
    return best;
}

} // namespace

float Selectable::CrossBox(const BoundingBox& box, const Vector3& o, const Vector3& e, bool originInsideHits) {
    if (!IsFiniteQuery(box, o, e)) return kNoHit;
    const uint32_t codeO = RegionCode(box, o);
    if (codeO == 0) return originInsideHits ? 0.0f : kNoHit;
    const uint32_t codeE = RegionCode(box, e);
    // A fixed answer rather than the true entry, so in a search such a box loses to one the
    // segment really passes through. EnterBox is the one that gives the entry.
    if (codeE == 0) return 1.0f;
    // A shared bit means both ends lie beyond the same face, so the segment cannot reach the box.
    // Past this test the codes have no bit in common, which is what FaceCrossing needs.
    if (codeO & codeE) return kNoHit;
    return FaceCrossing(box, o, e, codeO ^ codeE);
}

float Selectable::EnterBox(const BoundingBox& box, const Vector3& o, const Vector3& e) {
    if (!IsFiniteQuery(box, o, e)) return kNoHit;
    const uint32_t codeO = RegionCode(box, o);
    if (codeO == 0) return 0.0f;
    const uint32_t codeE = RegionCode(box, e);
    if (codeO & codeE) return kNoHit;
    // An end inside has code 0, which leaves just the faces on the origin's side. From o.x = -2 to
    // e.x = 0 with a face at -0.5 the result is 0.75, where CrossBox answers 1.
    return FaceCrossing(box, o, e, codeO | codeE);
}

// The caller has to make sure that the agent is there. The conjugate is the inverse of a unit
// rotation, and no scale is applied. Moving both ends alike keeps the parameter along the segment,
// so results from different agents' frames can be compared for one ray.
void Selectable::ToLocal(const Vector3& worldO, const Vector3& worldE, Vector3& o, Vector3& e) {
    const Transform& world = mpAgent->GetWorldTransform();
    const Quaternion inverse = world.mRot.Conjugate();
    o = inverse.Rotate(worldO - world.mTrans);
    e = inverse.Rotate(worldE - world.mTrans);
}

// ---- Finding ----------------------------------------------------------------------------------------------

namespace {

template <class MakeRay>
Selectable* FindNearest(bool gameSelectableOnly, Scene* sceneFilter, bool originInsideHits, MakeRay makeRay) {
    Selectable* found = nullptr;
    int32_t bestPriority = kLowestPriority;
    float bestT = kFarthestParameter;
    RayCache ray;
    for (Selectable* s = Selectable::GetHead(); s; s = s->GetNext()) {
        // The list keeps the non-selectable entries last.
        if (gameSelectableOnly && !s->mbGameSelectable) break;
        Camera* camera = CandidateCamera(s, sceneFilter);
        if (!camera) continue;
        const int32_t priority = s->GetAgent()->GetScene()->GetRenderPriority();
        // Tested before the ray and the crossing are computed, since a lower priority can no
        // longer win.
        if (priority < bestPriority) continue;
        makeRay(ray, camera);
        const Transform& world = s->GetAgent()->GetWorldTransform();
        const Quaternion inverse = world.mRot.Conjugate();
        const float t = Selectable::CrossBox(s->mBoundingBox, inverse.Rotate(ray.mOrigin - world.mTrans),
                                             inverse.Rotate(ray.mEnd - world.mTrans), originInsideHits);
        if (t == Selectable::kNoHit) continue;
        // A higher priority wins at any distance: a hit at 0.9 in a scene of priority 10 replaces
        // one at 0.1 in a scene of priority 0. Within one priority the strict comparison keeps the
        // earlier entry, so blockers win ties.
        if (priority > bestPriority || t < bestT) {
            found = s;
            bestT = t;
            bestPriority = priority;
        }
    }
    return found;
}

} // namespace

Selectable* Selectable::FindAtScreenPos(int32_t x, int32_t y, bool gameSelectableOnly, Scene* sceneFilter) {
    // Here a box that contains the camera is not hit, so one can pick through it to what lies
    // beyond.
    return FindNearest(gameSelectableOnly, sceneFilter, false,
                       [x, y](RayCache& ray, Camera* camera) { PixelRay(ray, camera, x, y); });
}

Selectable* Selectable::FindAtLogicalScreenPos(float x, float y, bool gameSelectableOnly, Scene* sceneFilter) {
    // Unlike the pixel query, a box around the camera counts as a hit at 0, which no other box of
    // the same priority can beat.
    return FindNearest(gameSelectableOnly, sceneFilter, true,
                       [x, y](RayCache& ray, Camera* camera) { LogicalRay(ray, camera, x, y); });
}

void Selectable::FindAllAtLogicalScreenPos(std::map<float, Ptr<Agent>>& out, float x, float y,
                                           bool gameSelectableOnly, Scene* sceneFilter) {
    out.clear();
    RayCache ray;
    for (Selectable* s = sList.GetHead(); s; s = s->mpNext) {
        if (gameSelectableOnly && !s->mbGameSelectable) break;
        Camera* camera = CandidateCamera(s, sceneFilter);
        if (!camera) continue;
        LogicalRay(ray, camera, x, y);
        Vector3 o, e;
        s->ToLocal(ray.mOrigin, ray.mEnd, o, e);
        const float t = CrossBox(s->mBoundingBox, o, e, true);
        // Render priority plays no part here: hits from all scenes share one map, ordered by
        // parameter. emplace leaves an existing key alone, so an equal parameter does not replace
        // the earlier agent.
        if (t != kNoHit) out.emplace(t, Ptr<Agent>(s->GetAgent()));
    }
}

bool Selectable::IsUnderScreenPos(int32_t x, int32_t y) {
    // Takes the agent's camera directly, without CandidateCamera: a hidden agent or a scene with
    // input off is not turned away here, unlike in the searches.
    Camera* camera = GetAgent() ? GetAgent()->GetCamera() : nullptr;
    if (!camera) return false;
    RayCache ray;
    PixelRay(ray, camera, x, y);
    Vector3 o, e;
    ToLocal(ray.mOrigin, ray.mEnd, o, e);
    return CrossBox(mBoundingBox, o, e, false) != kNoHit;
}

bool Selectable::IsAtLogicalScreenPos(float x, float y) {
    Camera* camera = GetAgent() ? GetAgent()->GetCamera() : nullptr;
    if (!camera) return false;
    RayCache ray;
    LogicalRay(ray, camera, x, y);
    Vector3 o, e;
    ToLocal(ray.mOrigin, ray.mEnd, o, e);
    return CrossBox(mBoundingBox, o, e, true) != kNoHit;
}

// ---- Screen outline ---------------------------------------------------------------------------------------

void Selectable::UpdateScreenHull() {
    const int32_t frame = FrameClock::Get().GetFrameNumber();
    if (mHullFrame == frame) return;
    // Stamped before the early returns, so an empty outcome is cached for the frame too. A move of
    // the agent or camera later in the same frame does not show until the next one.
    mHullFrame = frame;
    mHullCount = 0;
    mbHullVisible = false;
    Agent* agent = mpAgent.Get();
    Camera* camera = agent ? agent->GetCamera() : nullptr;
    if (!camera) return;
    const Transform& world = agent->GetWorldTransform();
    mbHullVisible = camera->IsBoxVisible(mBoundingBox, world, Vector3(1.0f, 1.0f, 1.0f));
    if (!mbHullVisible) return;

    const Vector3 lo = world.mRot.Rotate(mBoundingBox.mMin) + world.mTrans;
    const Vector3 hi = world.mRot.Rotate(mBoundingBox.mMax) + world.mTrans;
    const Transform& view = camera->GetTransform();
    const Vector3 forward = view.mRot.Rotate(Vector3(0.0f, 0.0f, 1.0f));
    const float forwardSq = Dot(forward, forward);
    // Together with the dot product below this gives each corner's signed distance along the view
    // direction; negative is behind the camera.
    const float cameraSide = Dot(forward, view.mTrans);
    Vector3 points[8];
    for (int32_t i = 0; i < 8; ++i) {
        // Each bit of i picks lo or hi for one axis: i = 5 gives lo.x, hi.y, lo.z.
        Vector3 corner((i & 1) ? lo.x : hi.x, (i & 2) ? lo.y : hi.y, (i & 4) ? lo.z : hi.z);
        const float s = Dot(forward, corner) - cameraSide;
        if (s < kBehindCamera) {
            // A point behind the camera would project mirrored. It is slid along the view
            // direction onto the camera's plane, then moved slightly in front: with a unit
            // forward, s = -3 adds 3 and then 0.01.
            if (forwardSq != 0.0f) corner -= forward * (s / forwardSq);
            corner += forward * kPushInFront;
        }
        points[i] = camera->WorldToScreen(corner);
    }
    // The chain below needs the points from left to right, with equal x ordered by y.
    std::sort(points, points + 8,
              [](const Vector3& a, const Vector3& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });

    // After the sort these are the two extremes, so equal x means that all eight share it. The
    // outline then has three entries, or two when the points coincide.
    if (points[0].x == points[7].x) {
        // One vertical line: its lowest and highest points.
        mHull[mHullCount++] = points[0];
        if (points[7].y != points[0].y) mHull[mHullCount++] = points[7];
        mHull[mHullCount++] = points[0];
        return;
    }
    // Andrew's monotone chain: lower chain left to right, upper chain right to left.
    Vector3 hull[17];
    int32_t k = 0;
    // Dropping the middle point at a cross product of zero removes duplicates and points in line
    // as well, so only true corners stay.
    for (int32_t i = 0; i < 8; ++i) {
        while (k >= 2 && Cross2(hull[k - 2], hull[k - 1], points[i]) <= 0.0f) --k;
        hull[k++] = points[i];
    }
    // Starts at 6 because point 7 already ends the lower chain. The bound of k + 1 keeps the upper
    // chain from removing points of the lower one.
    for (int32_t i = 6, lower = k + 1; i >= 0; --i) {
        while (k >= lower && Cross2(hull[k - 2], hull[k - 1], points[i]) <= 0.0f) --k;
        hull[k++] = points[i];
    }
    // hull[k - 1] is the first point again: the closed outline.
    k = std::min(k, kHullCapacity);
    // Eight points give at most eight corners and the closing entry, nine in all, so the capacity
    // does not cut the outline short.
    std::copy(hull, hull + k, mHull);
    mHullCount = k;
}

int32_t Selectable::GetScreenHull(Vector3 out[kHullCapacity]) {
    UpdateScreenHull();
    // Writes only as many entries as it returns; with 0 the caller's array stays untouched.
    std::copy(mHull, mHull + mHullCount, out);
    return mHullCount;
}

bool Selectable::IsOnScreen() {
    UpdateScreenHull();
    // A visible box yields at least two entries, so an empty outline means no camera or a box out
    // of view.
    return mHullCount > 0;
}

// ---- Occlusion --------------------------------------------------------------------------------------------

bool Selectable::IsOccluded(Agent* agent) {
    Selectable* self = GetAgentSelectable(agent);
    if (!self) return false;
    Scene* scene = agent->GetScene();
    // Something hidden counts as occluded, even without a camera.
    if (agent->IsHidden() || (scene && scene->mbHidden)) return true;
    Camera* camera = agent->GetCamera();
    if (!camera) return false;

    self->UpdateScreenHull();
    const Vector3 cameraPos = CameraPosition(camera);
    const Transform& world = agent->GetWorldTransform();
    const Vector3 centre =
        world.mRot.Rotate((self->mBoundingBox.mMin + self->mBoundingBox.mMax) * 0.5f) + world.mTrans;
    // Runs through the box's centre to twice its distance, so the centre lies at 0.5: a centre 10
    // units away puts the end at 20.
    const Vector3 end = cameraPos + (centre - cameraPos) * 2.0f;
    Vector3 o, e;
    self->ToLocal(cameraPos, end, o, e);
    // With the camera inside the agent's own box this is 0, and nothing can then be nearer.
    const float own = CrossBox(self->mBoundingBox, o, e, true);

    for (Selectable* k = sList.GetHead(); k; k = k->mpNext) {
        // The non-selectable entries come last, so no possible cover follows this one.
        if (!k->mbGameSelectable) return false;
        Agent* other = k->GetAgent();
        if (!other || other == agent || other->IsHidden() || other->GetScene() != scene) continue;
        // Also drops covers whose scene has input off, and the camera's own agent.
        if (CandidateCamera(k, scene) == nullptr) continue;
        k->UpdateScreenHull();
        if (k->mHullCount == 0) continue;
        // One box has to contain every point of the outline by itself; two boxes that each cover
        // half do not count.
        bool covered = true;
        for (int32_t i = 0; i < self->mHullCount && covered; ++i)
            covered = InsideOutline(k->mHull, k->mHullCount, self->mHull[i]);
        if (!covered) continue;
        // The same world segment as for the agent's own box, so b and own are on one scale.
        k->ToLocal(cameraPos, end, o, e);
        const float b = CrossBox(k->mBoundingBox, o, e, true);
        if (b == kNoHit) continue;
        // 1 is CrossBox's answer for a segment that ends inside the box, not a measured crossing,
        // so it is no proof of being nearer.
        if (b < own && b != 1.0f) return true;
    }
    return false;
}
