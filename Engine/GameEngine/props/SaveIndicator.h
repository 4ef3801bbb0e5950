#pragma once

#include "GameEngine/core/Color.h"
#include "GameEngine/core/String.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/resource/Handle.h"

#include <cstdint>
#include <mutex>

// The small animated image shown in a corner of the screen while the game saves: a flip book of up to 32
// textures or one texture turned like a spinner, with an optional colour pulse. Saves mark their start and
// end (BeginSave, EndSave); the renderer asks IsVisible and calls Draw every frame. Once started it stays
// visible for the minimum display time even when the save ends sooner.
//
// States: not set up (mode 0: never shown), set up and hidden (current frame -2; the frame textures are
// loaded and kept from the object cache), showing (from BeginSave until the saves have ended and the
// minimum time since the last start has passed).
//
// Coordinates are fractions of the screen width; the screen's height is 1 / aspect ratio in these units.
// Every operation holds the indicator's lock: the saves change it on the main thread, the draw runs while
// frames are built. Textures are loaded on the main thread only.
class SaveIndicator {
public:
    static constexpr int32_t kMaxFrames = 32;
    static constexpr int32_t kHidden = -2;
    static constexpr int32_t kRestart = -1;

    enum Mode : int32_t { eNotSetUp = 0, eFlipBook = 1, eSpinner = 2 };
    enum Corner : int32_t { eTopLeft = 0, eTopRight = 1, eBottomLeft = 2, eBottomRight = 3 };

    // What one draw puts on the screen.
    struct Quad {
        Handle<RxTexture> mhTexture;
        float mX = 0.0f, mY = 0.0f;
        float mWidth = 0.0f, mHeight = 0.0f;
        float mRotation = 0.0f; // radians
        Color mColor;
    };

    SaveIndicator();
    ~SaveIndicator();
    SaveIndicator(const SaveIndicator&) = delete;
    SaveIndicator& operator=(const SaveIndicator&) = delete;

    // The format names the frame textures by number ("save_%02d.d3dtx"); it may hold one integer conversion
    // and nothing else that reads an argument. False while showing, or for a format that reads anything but
    // one integer.
    bool SetupFlipBook(const String& format, uint32_t first, uint32_t last);
    bool SetupSpinner(const String& name, int32_t steps);
    bool SetDisplay(int32_t corner, float size, float minimumSeconds, float framesPerSecond);
    bool SetColors(const Color& a, uint32_t pulseSteps, const Color& b);

    void BeginSave();
    void EndSave();
    bool IsVisible();

    // Advances the animation and draws the frame into the render context, the render pass the frame's
    // overlays go to (nothing while hidden).
    void Draw(void* renderContext);
    // Draw's steps without the drawing: false when nothing is to be drawn, else the quad.
    bool NextQuad(Quad& quad);
    // Draws a quad into a render context (a render pass). The renderer installs it before its first
    // indicator pass; without one, Draw draws nothing.
    using QuadSink = void (*)(void* renderContext, const Quad& quad);
    static void InstallQuadSink(QuadSink sink);
    static QuadSink InstalledQuadSink();

    // State for the script layer and tests.
    int32_t GetMode();
    int32_t GetFrameCount();
    int32_t GetCurrentFrame();
    int32_t GetBusyCount();
    int32_t GetCorner();
    float GetSize();
    float GetMinimumDisplay();
    float GetFrameInterval();
    // The names LoadFrames tried, in order (for the last load only).
    int32_t GetFramesTried();

    // The name of frame n: the format with the number put in, or false when the format reads anything but
    // one integer conversion.
    static bool FormatFrameName(const String& format, uint32_t number, String& out);

private:
    void ReleaseFrames();
    bool LoadFrames();
    void Layout();
    double SecondsSince(uint64_t ticks) const;

    Handle<RxTexture> mFrames[kMaxFrames];
    String mName;
    uint32_t mFirstFrame = 0;
    uint32_t mLastFrame = 0;
    int32_t mSpinnerSteps = 0;
    uint32_t mPulseSteps = 0;
    uint32_t mFrameCount = 0;
    int32_t mCorner = eTopRight;
    float mSize = 0.035f;
    float mFrameInterval = 0.1f;
    float mMinimumDisplay = 1.5f;
    int32_t mBusyCount = 0;
    int32_t mCurrentFrame = kHidden;
    uint32_t mPulseCounter = 0;
    uint64_t mLastAdvance = 0;
    uint64_t mStarted = 0;
    float mDrawWidth = 0.0f, mDrawHeight = 0.0f;
    float mX = 0.0f, mY = 0.0f;
    Color mColorA{1.0f, 1.0f, 1.0f, 1.0f};
    Color mColorB{0.0f, 0.0f, 0.0f, 1.0f};
    std::recursive_mutex mLock;
    int32_t mMode = eNotSetUp;
    bool mbRestartTimer = false;
    int32_t mFramesTried = 0;
};
