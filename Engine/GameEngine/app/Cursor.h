#pragma once

#include "GameEngine/core/Color.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/resource/Handle.h"

#include <cstdint>

class Agent;
class RenderView;
class ResourceConcreteLocation;

// One engine-drawn pointer: its place (following a pointing device while enabled), whether it is shown,
// and its look (size, offset, colour, texture) taken from a cursor property set, or from the cursor set of
// the rollover an agent carries while the cursor is over it.
//
// Lifecycle: cursor 0 is made by engine start-up (CursorEnsureOne); more come from the scripts
// (CursorEnableMultiple) and from further raw mice; the input step moves them from their devices
// (CursorSyncFromDevices); the frame checks what each is over (CursorUpdateRollovers) and the scene renderer
// draws them (CursorDrawAll); engine shutdown destroys all.
//
// The stored place is the device position plus the render area's offset at the time it was stored, so a
// change of letterboxing moves the reading, not the stored value. Main thread only.
class Cursor {
public:
    static constexpr float kInitialSize = 24.0f;
    static constexpr float kInitialOffset = 1.0f;

    explicit Cursor(int32_t index) : mIndex(index) {}
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    int32_t GetIndex() const { return mIndex; }
    void SetVisible(bool visible) { mbVisible = visible; }
    bool IsVisible() const { return mbVisible; }
    void SetEnabled(bool enabled) { mbEnabled = enabled; }
    bool IsEnabled() const { return mbEnabled; }

    // Stores the place (plus the render offset) and moves this cursor's pointing device there; nothing
    // when the cursor is there already.
    void SetDevicePosition(int32_t x, int32_t y);
    // The stored place less the current render offset.
    void GetDevicePosition(int32_t& x, int32_t& y) const;
    // The place a device reports, stored without moving the device back.
    void TakeDevicePosition(int32_t x, int32_t y);
    // The device position over the window resolution; (0, 0) without a game window.
    void GetPosition(float& x, float& y) const;

    void SetSize(float size) { mSize = size; }
    float GetSize() const { return mSize; }
    void SetOffset(float x, float y) {
        mOffsetX = x;
        mOffsetY = y;
    }
    void GetOffset(float& x, float& y) const {
        x = mOffsetX;
        y = mOffsetY;
    }
    void SetColor(const Color& color) { mColor = color; }
    const Color& GetColor() const { return mColor; }
    void SetTexture(const Handle<RxTexture>& texture) { mhTexture = texture; }
    Handle<RxTexture> GetTexture() const { return mhTexture; }

    // Base and current properties take the set, then the look is applied from it.
    void SetProperties(const Handle<PropertySet>& properties);
    const Handle<PropertySet>& GetProperties() const { return mhBaseProperties; }
    const Handle<PropertySet>& GetCurrentProperties() const { return mhCurrentProperties; }
    // Reads the look from the current properties (parents searched) when they load; nothing otherwise.
    void ApplyProperties();

    void SetRolloverOnFunction(const String& name) { mRolledOnFunction = name; }
    void SetRolloverOffFunction(const String& name) { mRolledOffFunction = name; }
    const String& GetRolloverOnFunction() const { return mRolledOnFunction; }
    const String& GetRolloverOffFunction() const { return mRolledOffFunction; }
    Agent* GetRolloverAgent() const;
    void ClearRolloverAgent();
    // The cursor has come over the agent: with a rollover attachment, the agent becomes the rollover agent
    // and either the rolled-on function hears of it or the cursor takes the rollover's look. An agent
    // without one changes nothing.
    void RolloverOn(Agent* agent);
    // The cursor has left its rollover agent: the rolled-off function hears of it, or the cursor goes back
    // to its own look; then the agent is dropped.
    void RolloverOff();
    void ClearRolloverFunctions() {
        mRolledOnFunction.clear();
        mRolledOffFunction.clear();
    }

    // Empties the base and current properties and the texture.
    void ClearHandles();

private:
    int32_t mIndex = 0;
    int32_t mX = 0;
    int32_t mY = 0;
    bool mbVisible = false;
    bool mbEnabled = true;
    Handle<PropertySet> mhBaseProperties;
    Handle<PropertySet> mhCurrentProperties;
    Handle<RxTexture> mhTexture;
    WeakPtr<Agent> mRolloverAgent;
    String mRolledOnFunction;
    String mRolledOffFunction;
    float mSize = kInitialSize;
    Color mColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
    float mOffsetX = kInitialOffset;
    float mOffsetY = kInitialOffset;
};

// ---- The cursor list (index order; a cursor's index is its place) --------------------------------------

// The cursor at the index, or null.
Cursor* CursorGet(int32_t index);
int32_t CursorGetCount();
Cursor* CursorGetFirst();
// A new cursor with the next index.
Cursor* CursorCreate();
// Cursor 0 when the list is empty (engine start-up).
void CursorEnsureOne();
// Every cursor destroyed (engine shutdown, after the input mappers are gone).
void CursorDestroyAll();
// The input step: every enabled cursor takes the place its device reports through the game window.
void CursorSyncFromDevices();
// Device position and normalised position of a cursor; false (and (0, 0)) when there is none.
bool CursorGetDevicePos(int32_t index, Vector2& position);
bool CursorGetPos(int32_t index, Vector2& position);
void CursorReleaseAllHandles();
void CursorClearAllRolloverAgents();
void CursorClearAllRolloverFunctions();
// Writes "module_cursor.prop" with the cursor property defaults when the location does not hold it, and adds
// the defaults a file already there lacks (its values are kept). Run by the module-defaults pass.
bool CursorCreateModuleProperties(ResourceConcreteLocation* location);
// The cursor property keys with their defaults.
void CursorAddModuleDefaults(PropertySet& set);
void CursorSetMultipleEnabled(bool enabled);
bool CursorIsMultipleEnabled();

// The per-frame rollover check of every visible cursor, in index order: the agent picked under its device
// position becomes its rollover agent (the one it was over is left first); no agent there leaves the one it
// was over. Run by the frame before the scene renderer draws the cursors.
void CursorUpdateRollovers();
// The frame's drawing of the visible cursors into the window's overlay view: each with its texture (cursor
// 0's when it has none), clamped into the window's resolution. Answers how many were drawn.
int32_t CursorDrawAll(RenderView& view);
