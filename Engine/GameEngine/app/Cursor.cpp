/*
 * Keeps a process-wide list of engine cursors and carries three things through it: positions from
 * the pointing devices, looks from property sets, and the agent each cursor is over. Positions are
 * stored with the render offset added, and the pick, the drawing and the queries read them back
 * with the current offset taken off. RolloverOn and RolloverOff form a pair around a weakly held
 * agent, and each either calls a named script function or works on the cursor's property set.
 * CursorDrawAll finally copies the state into plain records for DebugDraw.
 */
#include "GameEngine/app/Cursor.h"

#include "GameEngine/app/DisplayResolution.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/app/GameWindow.h"
#include "GameEngine/core/DisplayState.h"
#include "GameEngine/render/DebugDraw.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Rollover.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"

#include <memory>
#include <vector>

namespace {

// Owns the cursors by pointer, so a Cursor* stays good when the vector grows. Entries are only
// appended or cleared all together, which keeps a cursor's mIndex equal to its slot.
std::vector<std::unique_ptr<Cursor>> sCursors;
bool sbMultipleEnabled = false;

constexpr const char* kSizeKey = "Cursor Size";
constexpr const char* kOffsetXKey = "Cursor Offset X";
constexpr const char* kOffsetYKey = "Cursor Offset Y";
constexpr const char* kColorKey = "Cursor Color";
constexpr const char* kTextureKey = "Cursor Texture";

void RenderOffset(int32_t& x, int32_t& y) {
    x = 0;
    y = 0;
    RenderViewportOffsetGet(x, y);
}

} // namespace

// ---- Cursor ----------------------------------------------------------------------------------------------

void Cursor::SetDevicePosition(int32_t x, int32_t y) {
    // The test is made in device coordinates: with a stored x of 260 and an offset of 160, a
    // request for 100 matches on x. When both axes match, the device is not moved again.
    int32_t currentX = 0;
    int32_t currentY = 0;
    GetDevicePosition(currentX, currentY);
    if (currentX == x && currentY == y) return;
    TakeDevicePosition(x, y);
    if (GameWindow* window = GameWindow::Get()) window->SetCursorPosition(mIndex, x, y);
}

void Cursor::GetDevicePosition(int32_t& x, int32_t& y) const {
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    RenderOffset(offsetX, offsetY);
    // Uses the offset of this moment, not the one at storing time: a stored 260 reads as 100 under
    // an offset of 160, and as 260 once the bars are gone.
    x = mX - offsetX;
    y = mY - offsetY;
}

void Cursor::TakeDevicePosition(int32_t x, int32_t y) {
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    RenderOffset(offsetX, offsetY);
    mX = x + offsetX;
    mY = y + offsetY;
}

void Cursor::GetPosition(float& x, float& y) const {
    x = 0.0f;
    y = 0.0f;
    if (!GameWindow::Get()) return;
    int32_t deviceX = 0;
    int32_t deviceY = 0;
    GetDevicePosition(deviceX, deviceY);
    const Vector2 normalized = GameWindow::PointToNormalized(deviceX, deviceY);
    x = normalized.x;
    y = normalized.y;
}

void Cursor::SetProperties(const Handle<PropertySet>& properties) {
    // Both handles change, so a rollover's look is dropped at once. The rollover agent stays, and
    // a later RolloverOff goes back to this new base.
    mhBaseProperties = properties;
    mhCurrentProperties = properties;
    ApplyProperties();
}

void Cursor::ApplyProperties() {
    PropertySet* set = mhCurrentProperties.GetObject();
    // A set that gives no object leaves the whole look, texture included, as it was.
    if (!set) return;
    set->GetKeyValue<float>(Symbol(kSizeKey), mSize, PropertySet::eWithParents);
    set->GetKeyValue<float>(Symbol(kOffsetXKey), mOffsetX, PropertySet::eWithParents);
    set->GetKeyValue<float>(Symbol(kOffsetYKey), mOffsetY, PropertySet::eWithParents);
    set->GetKeyValue<Color>(Symbol(kColorKey), mColor, PropertySet::eWithParents);
    // A missing texture key, or one of another type, leaves the cursor without a texture.
    Handle<RxTexture> texture;
    if (!set->GetKeyValue<Handle<RxTexture>>(Symbol(kTextureKey), texture, PropertySet::eWithParents))
        texture = Handle<RxTexture>();
    mhTexture = texture;
}

// Null both when there is no agent and when the agent has died; RolloverOff handles the two alike.
Agent* Cursor::GetRolloverAgent() const { return mRolloverAgent.Get(); }

void Cursor::ClearRolloverAgent() { mRolloverAgent = nullptr; }

namespace {

Ptr<ScriptObject> AgentScriptObject(Agent* agent) {
    return agent ? ScriptManager::GetScriptObject(agent, TypeDescriptionOf<Agent>()) : nullptr;
}

} // namespace

void Cursor::RolloverOn(Agent* agent) {
    // Checked before anything is stored, so an agent without a rollover is not remembered, and
    // CursorUpdateRollovers tries it again on each pass while it stays under the cursor.
    Rollover* rollover = Rollover::GetAgentRollover(agent);
    if (!rollover) return;
    // Stored before the script call, so a function that asks the cursor for its rollover agent
    // gets the one it is being told about.
    mRolloverAgent = agent;
    if (!mRolledOnFunction.empty()) {
        // A copy: the called function may set another name.
        const String function = mRolledOnFunction;
        ScriptManager::CallGlobal(function, AgentScriptObject(agent));
        return;
    }
    mhCurrentProperties = rollover->GetCursorProps();
    if (mhCurrentProperties.GetObject())
        ApplyProperties();
    else
        mhCurrentProperties = mhBaseProperties;
}

void Cursor::RolloverOff() {
    Agent* agent = mRolloverAgent.Get();
    if (!agent) {
        // The agent died while the cursor showed its look: nobody is left to be told, but the cursor must not
        // keep a dead agent's look.
        mRolloverAgent = nullptr;
        // This branch also serves a cursor that is simply over nothing. Equal handles mean there
        // is no other set to go back from, so values put in through SetSize or SetColor are not
        // overwritten on every pass.
        if (mhCurrentProperties != mhBaseProperties) {
            mhCurrentProperties = mhBaseProperties;
            ApplyProperties();
        }
        return;
    }
    if (!mRolledOffFunction.empty()) {
        const String function = mRolledOffFunction;
        ScriptManager::CallGlobal(function, AgentScriptObject(agent));
    } else {
        mhCurrentProperties = mhBaseProperties;
        ApplyProperties();
    }
    // Dropped last, so the rolled-off function can still read which agent is being left.
    mRolloverAgent = nullptr;
}

void Cursor::ClearHandles() {
    mhBaseProperties = Handle<PropertySet>();
    mhCurrentProperties = Handle<PropertySet>();
    mhTexture = Handle<RxTexture>();
}

// ---- The cursor list -------------------------------------------------------------------------------------

Cursor* CursorGet(int32_t index) {
    // The sign is tested before the cast, because -1 as a size_t would become a huge index.
    if (index < 0 || size_t(index) >= sCursors.size()) return nullptr;
    return sCursors[size_t(index)].get();
}

int32_t CursorGetCount() { return int32_t(sCursors.size()); }

Cursor* CursorGetFirst() { return CursorGet(0); }

Cursor* CursorCreate() {
    // The rollover functions name script functions: they go with the script state.
    ScriptManager::AddReleaseHook(&CursorClearAllRolloverFunctions);
    // The size is read before the push, so the new index is the slot about to be filled: with two
    // cursors present the third gets 2.
    sCursors.push_back(std::make_unique<Cursor>(int32_t(sCursors.size())));
    return sCursors.back().get();
}

void CursorEnsureOne() {
    if (sCursors.empty()) CursorCreate();
}

void CursorDestroyAll() {
    ScriptManager::RemoveReleaseHook(&CursorClearAllRolloverFunctions);
    // Every Cursor* handed out earlier dangles after this.
    sCursors.clear();
    sbMultipleEnabled = false;
}

void CursorSyncFromDevices() {
    GameWindow* window = GameWindow::Get();
    if (!window) return;
    const int32_t count = window->GetCursorCount();
    for (int32_t i = 0; i < count; ++i) {
        // The loop counts the window's devices, not the cursors: the id picks the cursor, while
        // the position is asked for by device number. A device whose cursor has not been created
        // is passed over.
        Cursor* cursor = CursorGet(window->GetCursorId(i));
        if (!cursor || !cursor->IsEnabled()) continue;
        const WindowPoint point = window->GetCursorPosition(i);
        cursor->TakeDevicePosition(point.x, point.y);
    }
}

bool CursorGetDevicePos(int32_t index, Vector2& position) {
    position = Vector2();
    const Cursor* cursor = CursorGet(index);
    if (!cursor) return false;
    int32_t x = 0;
    int32_t y = 0;
    cursor->GetDevicePosition(x, y);
    position = Vector2(float(x), float(y));
    return true;
}

bool CursorGetPos(int32_t index, Vector2& position) {
    position = Vector2();
    const Cursor* cursor = CursorGet(index);
    if (!cursor) return false;
    cursor->GetPosition(position.x, position.y);
    return true;
}

void CursorReleaseAllHandles() {
    for (auto& cursor : sCursors) cursor->ClearHandles();
}

void CursorClearAllRolloverAgents() {
    // No rolled-off function is called. The look stays until the next CursorUpdateRollovers, where
    // RolloverOff finds no agent and puts a visible cursor back to its base set.
    for (auto& cursor : sCursors) cursor->ClearRolloverAgent();
}

void CursorUpdateRollovers() {
    // By index, each cursor fetched afresh: a called function may add cursors.
    for (int32_t i = 0; i < CursorGetCount(); ++i) {
        Cursor* cursor = CursorGet(i);
        // A hidden cursor is neither rolled on nor off here, so it keeps its rollover agent until
        // it is shown again.
        if (!cursor || !cursor->IsVisible()) continue;
        int32_t x = 0;
        int32_t y = 0;
        cursor->GetDevicePosition(x, y);
        Agent* picked = GameWindow::AgentAtScreenPos(x, y, true, nullptr);
        if (!picked) {
            cursor->RolloverOff();
            continue;
        }
        if (picked == cursor->GetRolloverAgent()) continue;
        // The rolled-off function may destroy the agent now under the cursor.
        const WeakPtr<Agent> next(picked);
        // Must come before RolloverOn, since it ends by clearing mRolloverAgent and would
        // otherwise drop the new agent.
        cursor->RolloverOff();
        if (Agent* alive = next.Get()) cursor->RolloverOn(alive);
    }
}

void CursorClearAllRolloverFunctions() {
    for (auto& cursor : sCursors) cursor->ClearRolloverFunctions();
}

void CursorAddModuleDefaults(PropertySet& set) {
    // These differ from the values a Cursor is constructed with: size 32 and offset 0 here,
    // against 24 and 1 for a cursor that was never given a set.
    set.SetKeyValue<float>(Symbol(kSizeKey), 32.0f, true);
    set.SetKeyValue<float>(Symbol(kOffsetXKey), 0.0f, true);
    set.SetKeyValue<float>(Symbol(kOffsetYKey), 0.0f, true);
    set.SetKeyValue<Color>(Symbol(kColorKey), Color(1.0f, 1.0f, 1.0f, 1.0f), true);
    set.SetKeyValue<Handle<RxTexture>>(Symbol(kTextureKey), Handle<RxTexture>(), true);
}

bool CursorCreateModuleProperties(ResourceConcreteLocation* location) {
    PropertySet set;
    CursorAddModuleDefaults(set);
    return LoadPropertySetFromLocation(location, String("module_cursor.prop"), set);
}

void CursorSetMultipleEnabled(bool enabled) { sbMultipleEnabled = enabled; }

bool CursorIsMultipleEnabled() { return sbMultipleEnabled; }

int32_t CursorDrawAll(RenderView& view) {
    // Also guards the access to cursor 0 below.
    if (sCursors.empty()) return 0;
    int32_t width = 0;
    int32_t height = 0;
    WindowResolutionGet(width, height);
    RxTexture* fallback = sCursors[0]->GetTexture().GetObject();
    std::vector<DebugCursor> cursors(sCursors.size());
    for (size_t i = 0; i < sCursors.size(); ++i) {
        const Cursor& cursor = *sCursors[i];
        DebugCursor& drawn = cursors[i];
        drawn.mbVisible = cursor.IsVisible();
        // A hidden cursor still takes its slot, with nothing but the flag written, so record and
        // cursor indices agree.
        if (!drawn.mbVisible) continue;
        int32_t x = 0;
        int32_t y = 0;
        cursor.GetDevicePosition(x, y);
        drawn.mX = float(x);
        drawn.mY = float(y);
        RxTexture* texture = i == 0 ? fallback : cursor.GetTexture().GetObject();
        // Stays null when neither this cursor nor cursor 0 has a texture.
        drawn.mpTexture = texture ? texture : fallback;
        drawn.mSize = cursor.GetSize();
        cursor.GetOffset(drawn.mOffsetX, drawn.mOffsetY);
        const Color& color = cursor.GetColor();
        drawn.mColor[0] = color.r;
        drawn.mColor[1] = color.g;
        drawn.mColor[2] = color.b;
        drawn.mColor[3] = color.a;
    }
    return DebugDraw::DrawCursors(view, cursors.data(), int32_t(cursors.size()), width, height);
}
