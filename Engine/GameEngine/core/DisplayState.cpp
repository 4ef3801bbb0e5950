/*
 * Holds the one shared display state and answers questions about the window and the render area
 * inside it. The getters read that state on each call and keep no copies, so a change of
 * resolution shows at the next call. The count of skipped frames lives apart from it, in a plain
 * variable of this file.
 */
#include "GameEngine/core/DisplayState.h"

namespace {

int32_t gRenderSkipCount = 0;

} // namespace

DisplayState& DisplayState::Get() {
    static DisplayState state;
    return state;
}

// Assigns over the same object, so references obtained from Get earlier stay valid and see the
// starting values.
void DisplayState::Reset() { Get() = DisplayState(); }

void WindowResolutionGet(int32_t& width, int32_t& height) {
    const DisplayState& state = DisplayState::Get();
    width = state.mWindowWidth;
    height = state.mWindowHeight;
}

void RenderResolutionGet(int32_t& width, int32_t& height) {
    const DisplayState& state = DisplayState::Get();
    width = state.mRenderWidth;
    height = state.mRenderHeight;
}

void RenderViewportOffsetGet(int32_t& x, int32_t& y) {
    const DisplayState& state = DisplayState::Get();
    // A 1024x768 window with a 1024x576 render area gives x = 0 and y = 96; a render area larger
    // than the window gives negative offsets.
    x = (state.mWindowWidth - state.mRenderWidth) / 2;
    y = (state.mWindowHeight - state.mRenderHeight) / 2;
}

void RenderViewportGetNormalized(float& width, float& height, float& x, float& y) {
    const DisplayState& state = DisplayState::Get();
    width = height = x = y = 0.0f;
    if (state.mWindowWidth <= 0 || state.mWindowHeight <= 0) return;
    int32_t offsetX = 0, offsetY = 0;
    // Uses the whole-pixel offset, so the fractions match it: a width difference of 25 counts as
    // 12, not 12.5.
    RenderViewportOffsetGet(offsetX, offsetY);
    const float inverseWidth = 1.0f / float(state.mWindowWidth);
    const float inverseHeight = 1.0f / float(state.mWindowHeight);
    width = float(state.mRenderWidth) * inverseWidth;
    height = float(state.mRenderHeight) * inverseHeight;
    x = float(offsetX) * inverseWidth;
    y = float(offsetY) * inverseHeight;
}

float RenderAspectRatioGet() {
    const DisplayState& state = DisplayState::Get();
    if (state.mRenderHeight == 0) return 0.0f;
    return float(static_cast<long double>(state.mRenderWidth) / static_cast<long double>(state.mRenderHeight));
}

float ReferenceAspectRatioGet() { return DisplayState::kReferenceAspectRatio; }

int32_t RenderSkipCountGet() { return gRenderSkipCount; }

void RenderSkipCountSet(int32_t count) { gRenderSkipCount = count; }
