#pragma once

// The render values that animation drives (vertex samples, mesh and texture handles): keyframe tracks,
// compressed key tracks and constant values of each, instantiated once in RenderAnimatedValueTypes.cpp.

#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/render/D3DMesh.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/render/RxVertexSampleData.h"

#define ENGINE_RENDER_ANIMATED_VALUE_TYPES(X)                                                                      \
    X(RxVertexBufferSample<RxPositionSampleData, RxHeapAllocator>)                                                 \
    X(RxVertexBufferSample<RxNormalSampleData, RxHeapAllocator>)                                                   \
    X(Handle<D3DMesh>)                                                                                             \
    X(Handle<RxTexture>)

ENGINE_RENDER_ANIMATED_VALUE_TYPES(ENGINE_EXTERN_ANIMATED_VALUE)
