/*
 * Shows a small animated picture while saves run, either a flip book of numbered textures or one
 * texture turned in steps. Set-up loads and places the frames, BeginSave and EndSave count the
 * running saves, and each Draw asks NextQuad for the quad of that moment and hands it to the
 * installed sink. mCurrentFrame is both state and index: kHidden, kRestart or the step being
 * shown. Hiding and animation advance only inside NextQuad, so they depend on regular drawing. The
 * shared state is guarded by one recursive mutex, while the sink is a separate atomic.
 */
#include "GameEngine/props/SaveIndicator.h"

#include "GameEngine/core/DisplayState.h"
#include "GameEngine/core/ShellServices.h"
#include "GameEngine/core/ThreadContext.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
// Quads with less alpha than this are not drawn.
constexpr float kMinimumAlpha = 0.003921569f;
// Width over height, used when the renderer reports no positive ratio.
constexpr float kFallbackAspect = 1.7777778f;

uint64_t Now() { return ShellServices::Get().Ticks(); }

} // namespace

SaveIndicator::SaveIndicator() {
    // Both clocks start at the present, so the first elapsed times are not measured from zero.
    mLastAdvance = Now();
    mStarted = mLastAdvance;
}

SaveIndicator::~SaveIndicator() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    ReleaseFrames();
}

// The name is made from a script's text, so it is never handed to printf: one integer conversion (flags,
// width and precision allowed) takes the number, "%%" is a percent sign, anything else is refused.
bool SaveIndicator::FormatFrameName(const String& format, uint32_t number, String& out) {
    // Example: "icon_%03d" with 7 gives "icon_007", and "icon" without a directive stays "icon"
    // for every number.
    std::string result;
    bool used = false;
    const std::string text(format.c_str());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            result += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            result += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < text.size() && std::strchr("-+ #0", text[j])) ++j;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        if (j < text.size() && text[j] == '.') {
            ++j;
            while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        }
        // Refuses a percent sign at the end, any other conversion, a second number, and more than
        // seven characters of flags, width and precision.
        if (j >= text.size() || !std::strchr("diuxX", text[j]) || used || j - i > 8) return false;
        const std::string directive = text.substr(i, j - i + 1);
        char buffer[64];
        const char conversion = text[j];
        // snprintf does not convert its variable arguments, so the number is cast to the
        // signedness the letter expects.
        int written = (conversion == 'd' || conversion == 'i')
                          ? std::snprintf(buffer, sizeof buffer, directive.c_str(), int(number))
                          : std::snprintf(buffer, sizeof buffer, directive.c_str(), unsigned(number));
        // A wide field such as "%99d" would not fit the buffer; it is refused, not cut short.
        if (written < 0 || size_t(written) >= sizeof buffer) return false;
        result += buffer;
        used = true;
        // Stops on the conversion letter; the loop's own increment steps past it.
        i = j;
    }
    // Written only on success, so a refused format leaves the caller's string unchanged.
    out = String(result.c_str());
    return true;
}

double SaveIndicator::SecondsSince(uint64_t ticks) const {
    return ShellServices::Get().SecondsBetween(ticks, Now());
}

bool SaveIndicator::SetupFlipBook(const String& format, uint32_t first, uint32_t last) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // Frames and mode stay fixed while the indicator is shown, because NextQuad is still using
    // them.
    if (mCurrentFrame != kHidden) return false;
    String probe;
    if (!FormatFrameName(format, first, probe)) return false;
    // Summed in 64 bits so that a first number near the top of the range cannot wrap. When the
    // limit applies, it is below last and therefore fits 32 bits again.
    const uint64_t bound = uint64_t(first) + (kMaxFrames - 1);
    if (uint64_t(last) > bound) last = uint32_t(bound);
    const bool changed = !(format == mName) || first != mFirstFrame || last != mLastFrame || mMode != eFlipBook;
    mMode = eFlipBook;
    mSpinnerSteps = 0;
    if (changed) {
        mName = format;
        mFirstFrame = first;
        mLastFrame = last;
        // LoadFrames returns at once while frames are held, so the old ones must go first. Its
        // result is ignored: a set-up away from the main thread loads nothing here, and BeginSave
        // tries again.
        ReleaseFrames();
        LoadFrames();
    }
    return true;
}

bool SaveIndicator::SetupSpinner(const String& name, int32_t steps) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (mCurrentFrame != kHidden) return false;
    String probe;
    if (!FormatFrameName(name, 0, probe)) return false;
    const bool changed = !(name == mName) || mMode != eSpinner;
    mMode = eSpinner;
    // The step count later divides a full turn, so zero must not remain. One step means no
    // rotation, and a negative count turns the other way. A change of steps alone needs no reload.
    mSpinnerSteps = (steps == 0 || steps == -1) ? 1 : steps;
    if (changed) {
        mName = name;
        ReleaseFrames();
        LoadFrames();
    }
    return true;
}

void SaveIndicator::ReleaseFrames() {
    for (uint32_t i = 0; i < mFrameCount && i < uint32_t(kMaxFrames); ++i) {
        // The mark is taken off while the handle still leads to the record; after Clear it could
        // not be reached.
        if (HandleObjectInfo* record = mFrames[i].GetHandleObjectInfo()) record->SetNonPurgable(false);
        mFrames[i].Clear();
    }
    mFrameCount = 0;
}

bool SaveIndicator::LoadFrames() {
    if (mFrameCount > 0) return true;
    if (!IsMainThread()) return false;
    uint32_t first = 0, last = 0;
    if (mMode == eFlipBook) {
        first = mFirstFrame;
        last = mLastFrame;
    }
    mFramesTried = 0;
    String previous;
    bool havePrevious = false;
    // The 64-bit counter lets the loop end even when last is the largest 32-bit number. A last
    // below first loads nothing.
    for (uint64_t n = first; n <= last && mFrameCount < uint32_t(kMaxFrames); ++n) {
        String name;
        if (!FormatFrameName(mName, uint32_t(n), name)) break;
        // A format without a number gives the same name each time, so its texture is loaded once.
        if (havePrevious && name == previous) continue;
        previous = name;
        havePrevious = true;
        ++mFramesTried;
        HandleBase handle;
        ObjectCache::HandleFromName(handle, ResourceAddressString(name));
        if (handle.GetTypeDescription() == TypeDescriptionOf<RxTexture>() && handle.EnsureLoaded()) {
            handle.GetHandleObjectInfo()->SetNonPurgable(true);
            mFrames[mFrameCount++] = Handle<RxTexture>(handle);
        }
        // A missing first texture ends the attempt. Later gaps are skipped and the frames close
        // up: numbers 0, 1 and 3 become frames 0, 1 and 2.
        if (n == first && mFrameCount == 0) return false;
    }
    Layout();
    return mFrameCount > 0;
}

void SaveIndicator::Layout() {
    if (mFrameCount == 0) return;
    // The first frame's proportions; a texture without a size yet is drawn square.
    const RxTexture* first = mFrames[0].IsEmpty() ? nullptr : mFrames[0].GetObject();
    const float w = mSize;
    const float h = first && first->mWidth > 0 && first->mHeight > 0
                        ? mSize * (float(first->mHeight) / float(first->mWidth))
                        : mSize;
    const float margin = std::min(w, h);
    float aspect = RenderAspectRatioGet();
    if (!(aspect > 0.0f)) aspect = kFallbackAspect;
    // Positions are in units of the screen width, so the lower edge lies at 1 / aspect. With
    // aspect 1.6, size 0.1 and a square texture, the bottom is 0.625 and the bottom right corner
    // gives x 0.8 and y 0.425.
    const float bottom = 1.0f / aspect;
    mDrawWidth = w;
    mDrawHeight = h;
    switch (mCorner) {
        case eTopLeft:
            mX = margin, mY = margin;
            break;
        case eBottomLeft:
            mX = margin, mY = bottom - h - margin;
            break;
        case eBottomRight:
            mX = 1.0f - w - margin, mY = bottom - h - margin;
            break;
        // Any other corner value means top right.
        default:
            mX = 1.0f - w - margin, mY = margin;
            break;
    }
}

bool SaveIndicator::SetDisplay(int32_t corner, float size, float minimumSeconds, float framesPerSecond) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (mCurrentFrame != kHidden) return false;
    mCorner = corner;
    mSize = size;
    mMinimumDisplay = minimumSeconds;
    // NaN frame rates take the slowest rate too.
    mFrameInterval = 1.0f / (framesPerSecond > 0.01f ? framesPerSecond : 0.01f);
    // Does nothing until frames are held; LoadFrames repeats it once they are.
    Layout();
    return true;
}

bool SaveIndicator::SetColors(const Color& a, uint32_t pulseSteps, const Color& b) {
    // Accepted even while the indicator is shown; the next quad takes the new colours.
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mColorA = a;
    mPulseSteps = pulseSteps;
    mColorB = b;
    return true;
}

void SaveIndicator::BeginSave() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (mMode == eNotSetUp) return;
    const int32_t old = mBusyCount++;
    if (old == 0 || old == -1) {
        // Only the first of overlapping saves loads frames or restarts the animation. If loading
        // fails, the count returns to zero and nothing is shown; the matching EndSave then finds
        // zero and leaves it.
        if (!LoadFrames())
            mBusyCount = 0;
        else if (mCurrentFrame < 0)
            mCurrentFrame = kRestart;
    }
    // Every save restarts the minimum display time, but the clock is read in NextQuad, so time
    // spent before the first draw does not count.
    mbRestartTimer = true;
}

void SaveIndicator::EndSave() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    // Only lowers the count; NextQuad decides when to hide.
    if (mMode != eNotSetUp && mBusyCount != 0) --mBusyCount;
}

bool SaveIndicator::IsVisible() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mCurrentFrame != kHidden;
}

bool SaveIndicator::NextQuad(Quad& quad) {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    if (mMode == eNotSetUp || mFrameCount == 0) return false;
    const uint64_t now = Now();
    if (mbRestartTimer) {
        mStarted = now;
        mbRestartTimer = false;
    }
    // With no save running, the picture stays until the minimum time is over: a save of 0.5
    // seconds with a minimum of 2 shows for 2. A pending restart is not hidden, so even a save
    // that ended before any draw gets its first step.
    if (mBusyCount == 0) {
        if (mCurrentFrame != kHidden && mCurrentFrame != kRestart &&
            ShellServices::Get().SecondsBetween(mStarted, now) >= double(mMinimumDisplay))
            mCurrentFrame = kHidden;
        if (mCurrentFrame == kHidden) return false;
    }
    const uint32_t total = mMode == eFlipBook ? mFrameCount : uint32_t(std::abs(mSpinnerSteps));
    if (mCurrentFrame == kRestart) {
        mCurrentFrame = 0;
        mPulseCounter = 0;
        mLastAdvance = now;
    } else if (ShellServices::Get().SecondsBetween(mLastAdvance, now) >= double(mFrameInterval)) {
        // A late call advances one step, not several: with an interval of 0.1, a gap of 0.35 still
        // moves by one. The last step wraps to 0.
        mCurrentFrame = total ? int32_t((uint32_t(mCurrentFrame) + 1) % total) : 0;
        mPulseCounter = mPulseSteps ? (mPulseCounter + 1) % (2 * mPulseSteps) : 0;
        mLastAdvance = now;
    }
    const uint32_t shown = mMode == eFlipBook ? uint32_t(mCurrentFrame) : 0u;
    Color color = mColorA;
    if (mPulseSteps != 0) {
        // The counter runs over twice the pulse steps, up and back. With 4 steps, t goes 0, 0.25,
        // 0.5, 0.75, 1, 0.75, 0.5, 0.25 and starts again.
        float t = float(mPulseCounter) / float(mPulseSteps);
        if (t >= 1.0f) t = 2.0f - t;
        // Eases the blend with a cosine: t 0 gives u 0 (colour A), t 0.5 gives 0.5 and t 1 gives 1
        // (colour B).
        const float u = (std::cos(t * kPi + kPi) + 1.0f) * 0.5f;
        color = Color(mColorA.r * (1.0f - u) + mColorB.r * u, mColorA.g * (1.0f - u) + mColorB.g * u,
                      mColorA.b * (1.0f - u) + mColorB.b * u, mColorA.a * (1.0f - u) + mColorB.a * u);
    }
    float rotation = 0.0f;
    if (mMode == eSpinner && total > 1) {
        // Kept between -pi and pi. With 8 steps, step 3 gives about -2.356; step 5 gives -3.927,
        // which becomes 2.356.
        rotation = -(1.0f / float(mSpinnerSteps)) * kTwoPi * float(mCurrentFrame);
        if (rotation > kPi)
            rotation -= kTwoPi;
        else if (rotation < -kPi)
            rotation += kTwoPi;
    }
    // Tested after the animation has advanced, so a pulse that fades to nothing can come back.
    if (color.a < kMinimumAlpha) return false;
    quad.mhTexture = mFrames[shown < mFrameCount ? shown : 0];
    quad.mX = mX;
    quad.mY = mY;
    quad.mWidth = mDrawWidth;
    quad.mHeight = mDrawHeight;
    quad.mRotation = rotation;
    quad.mColor = color;
    return true;
}

namespace {
// Kept outside the lock: the release store and acquire loads let a drawing thread see what was
// written before the sink was installed.
std::atomic<SaveIndicator::QuadSink> sQuadSink{nullptr};
}

void SaveIndicator::InstallQuadSink(QuadSink sink) { sQuadSink.store(sink, std::memory_order_release); }

SaveIndicator::QuadSink SaveIndicator::InstalledQuadSink() { return sQuadSink.load(std::memory_order_acquire); }

void SaveIndicator::Draw(void* renderContext) {
    Quad quad;
    // Loaded once, so the pointer tested is the one called. Without a sink NextQuad is not run and
    // the animation stands still. The lock is already released when the sink runs.
    QuadSink sink = sQuadSink.load(std::memory_order_acquire);
    if (sink && NextQuad(quad)) sink(renderContext, quad);
}

int32_t SaveIndicator::GetMode() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mMode;
}
int32_t SaveIndicator::GetFrameCount() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return int32_t(mFrameCount);
}
int32_t SaveIndicator::GetCurrentFrame() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mCurrentFrame;
}
int32_t SaveIndicator::GetBusyCount() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mBusyCount;
}
int32_t SaveIndicator::GetCorner() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mCorner;
}
float SaveIndicator::GetSize() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mSize;
}
float SaveIndicator::GetMinimumDisplay() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mMinimumDisplay;
}
// Seconds per step, the reciprocal of the rate given to SetDisplay: 10 frames per second reads
// back as 0.1.
float SaveIndicator::GetFrameInterval() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mFrameInterval;
}
// Counts the distinct names the latest load asked for, including those that gave no texture.
int32_t SaveIndicator::GetFramesTried() {
    std::lock_guard<std::recursive_mutex> lock(mLock);
    return mFramesTried;
}
