#pragma once

// The built-in textures and geometry made once the device exists.
//
// Not built yet: there are none to make.
inline void CreateStaticRenderResources() {}
