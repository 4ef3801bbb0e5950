#pragma once

// The render-state block layout, the render-state and render-resource tables and the render preferences.
//
// Not built yet: nothing is set up.
class RxRenderStateBlock {
public:
    static void InitLayout() {}
};

class RenderPreferences {
public:
    static void Initialize() {}
};
