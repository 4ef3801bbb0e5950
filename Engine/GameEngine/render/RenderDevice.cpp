#include "GameEngine/render/RenderDevice.h"

#include "GameEngine/meta/MetaRegistration.h"

void RenderTargetSet::Init(RxRenderTarget* first, int32_t index) {
    for (RenderTargetSlot& slot : mSlots) slot = RenderTargetSlot();
    mDepth = RenderTargetSlot();
    mSlots[0].mpTarget = first;
    mSlots[0].mIndex = first ? index : 0;
    mWidth = first ? first->mWidth : 0;
    mHeight = first ? first->mHeight : 0;
}

// Described for the array of stack entries: a name, a size and the lifetime functions, no members.
void MetaTypeSetUp<RenderDevice::RenderTargetStackEntry>::Describe(
    MetaTypeBuilder<RenderDevice::RenderTargetStackEntry>&) {}
