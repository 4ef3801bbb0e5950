// The save indicator's set-up, visibility and animation timing over a stepped clock.

#include "props/PropsTestSupport.h"

#include "GameEngine/core/ShellServices.h"
#include "GameEngine/props/SaveIndicator.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace {

using propstest::PropsTest;

// Time stands still between calls to Advance, so each frame is drawn at an exactly known moment.
// One tick is a microsecond.
class SteppedClock final : public NullShellServices {
public:
    uint64_t Ticks() const override { return mTicks; }
    uint64_t TicksPerSecond() const override { return 1000000; }
    // Adding 0.5 rounds to the nearest tick. Without it a product just under a whole number, as
    // 0.1001 * 1e6 may be, would lose a tick in the conversion.
    void Advance(double seconds) { mTicks += uint64_t(seconds * 1e6 + 0.5); }
    // Starts at five seconds, so time since the start of the clock cannot pass for time since the
    // start of a save.
    uint64_t mTicks = 5000000;
};

class SaveIndicatorTest : public PropsTest {
protected:
    void SetUp() override {
        PropsTest::SetUp();
        ShellServices::Install(&mClock);
    }
    void TearDown() override {
        for (RxTexture* texture : mTextures) {
            // The record outlives the texture, so its pointer is cleared before the delete;
            // otherwise it would point at freed memory.
            HandleBase handle = HandleObjectInfoTable::FindByObject(texture);
            if (HandleObjectInfo* record = handle.GetHandleObjectInfo()) {
                record->SetNonPurgable(false);
                record->mpObject.store(nullptr);
            }
            delete texture;
        }
        // The clock is a member of the fixture and has to be uninstalled before it is destroyed.
        ShellServices::Install(nullptr);
        PropsTest::TearDown();
    }
    // A texture held in memory under the name, which the indicator finds by name.
    void AddTexture(const char* name) {
        RxTexture* texture = new RxTexture();
        mTextures.push_back(texture);
        HandleObjectInfoTable::CreateForObject(texture, TypeDescriptionOf<RxTexture>(), true, Symbol(name));
    }
    // One frame's draw: whether something was drawn.
    bool Frame(SaveIndicator& indicator, SaveIndicator::Quad* quad = nullptr) {
        // The quad is copied out even when nothing was drawn, so callers check the result before
        // using it.
        SaveIndicator::Quad drawn;
        const bool result = indicator.NextQuad(drawn);
        if (quad) *quad = drawn;
        return result;
    }

    SteppedClock mClock;
    std::vector<RxTexture*> mTextures;
};

TEST_F(SaveIndicatorTest, StartsUnsetInTheTopRightCorner) {
    SaveIndicator indicator;
    EXPECT_EQ(indicator.GetMode(), SaveIndicator::eNotSetUp);
    EXPECT_EQ(indicator.GetCorner(), 1);
    EXPECT_FLOAT_EQ(indicator.GetSize(), 0.035f);
    EXPECT_FLOAT_EQ(indicator.GetMinimumDisplay(), 1.5f);
    EXPECT_FLOAT_EQ(indicator.GetFrameInterval(), 0.1f);
    EXPECT_FALSE(indicator.IsVisible());
    indicator.BeginSave();
    EXPECT_EQ(indicator.GetBusyCount(), 0) << "an indicator that is not set up ignores saves";
    EXPECT_FALSE(Frame(indicator));
}

TEST_F(SaveIndicatorTest, AFlipBookTriesAtMostThirtyTwoFrames) {
    // Forty textures exist and a hundred frames are asked for, so neither missing files nor the
    // request can be what stops the count at 32.
    for (int n = 1; n <= 40; ++n) AddTexture(String::Format("save_%02d.d3dtx", n).c_str());
    SaveIndicator indicator;
    ASSERT_TRUE(indicator.SetupFlipBook("save_%02d.d3dtx", 1, 100));
    EXPECT_EQ(indicator.GetFramesTried(), 32);
    EXPECT_EQ(indicator.GetFrameCount(), 32);
    // Formats that would read anything but one integer are refused.
    for (const char* format : {"save_%s.d3dtx", "save_%d_%d.d3dtx", "save_%n.d3dtx", "save_%.999999d"})
        EXPECT_FALSE(indicator.SetupFlipBook(format, 1, 3)) << format;
    String name;
    // The doubled percent sign gives a single one and %03u pads 7 to 007.
    EXPECT_TRUE(SaveIndicator::FormatFrameName("100%%_%03u.d3dtx", 7, name));
    EXPECT_EQ(name, String("100%_007.d3dtx"));
    // A flip book whose first frame is missing has no frames, and a save then shows nothing.
    SaveIndicator missing;
    // Set-up succeeds without a single frame; the save that follows is then not even counted.
    ASSERT_TRUE(missing.SetupFlipBook("gone_%d.d3dtx", 0, 5));
    EXPECT_EQ(missing.GetFrameCount(), 0);
    missing.BeginSave();
    EXPECT_EQ(missing.GetBusyCount(), 0);
    EXPECT_FALSE(missing.IsVisible());
}

TEST_F(SaveIndicatorTest, ASpinnerTurnsOneStepPerInterval) {
    AddTexture("spinner.d3dtx");
    // One step is a full turn divided by the steps, with a negative sign: 360 / 8 gives -45 and
    // 360 / 4 gives -90. Zero or negative counts do not turn the image.
    const struct {
        int32_t steps;
        float degreesPerAdvance;
    } cases[] = {{8, -45.0f}, {0, 0.0f}, {-1, 0.0f}, {4, -90.0f}};
    for (const auto& c : cases) {
        SaveIndicator indicator;
        ASSERT_TRUE(indicator.SetupSpinner("spinner.d3dtx", c.steps));
        EXPECT_EQ(indicator.GetFrameCount(), 1);
        indicator.BeginSave();
        SaveIndicator::Quad quad;
        ASSERT_TRUE(Frame(indicator, &quad));
        EXPECT_FLOAT_EQ(quad.mRotation, 0.0f);
        // Slightly more than the interval of 0.1 s, so that rounding cannot hold the step back.
        mClock.Advance(0.1001);
        ASSERT_TRUE(Frame(indicator, &quad));
        // mRotation is in radians; the factor is the number of degrees in one radian.
        EXPECT_NEAR(quad.mRotation * 57.29578f, c.degreesPerAdvance, 1e-3) << c.steps;
        mClock.Advance(0.05);
        ASSERT_TRUE(Frame(indicator, &quad));
        EXPECT_NEAR(quad.mRotation * 57.29578f, c.degreesPerAdvance, 1e-3) << "no advance before the interval";
        indicator.EndSave();
    }
}

TEST_F(SaveIndicatorTest, StaysVisibleForTheMinimumTimeAndWhileAnySaveRuns) {
    AddTexture("spinner.d3dtx");
    SaveIndicator indicator;
    ASSERT_TRUE(indicator.SetupSpinner("spinner.d3dtx", 8));
    indicator.BeginSave();
    EXPECT_TRUE(indicator.IsVisible());
    EXPECT_FALSE(indicator.SetDisplay(0, 0.1f, 1.0f, 10.0f)) << "refused while showing";
    EXPECT_FALSE(indicator.SetupSpinner("spinner.d3dtx", 4));
    EXPECT_TRUE(Frame(indicator)); // the start time is taken here
    // The save ends 0.2 s after the first frame, well inside the minimum of 1.5 s, so the
    // indicator has to outlast it. The later steps bring the time to 1.4 s and then just past 1.5
    // s.
    mClock.Advance(0.2);
    indicator.EndSave();
    EXPECT_TRUE(Frame(indicator));
    mClock.Advance(1.2);
    EXPECT_TRUE(Frame(indicator)) << "1.4 s after the start";
    mClock.Advance(0.1001);
    EXPECT_FALSE(Frame(indicator)) << "1.5 s after the start";
    EXPECT_FALSE(indicator.IsVisible());

    // Two overlapping saves: shown once, kept while either runs.
    indicator.BeginSave();
    EXPECT_TRUE(Frame(indicator));
    indicator.BeginSave();
    EXPECT_EQ(indicator.GetBusyCount(), 2);
    mClock.Advance(2.0);
    // Ends one of the two saves: the busy count falls from 2 to 1, which keeps the indicator up.
    indicator.EndSave();
    EXPECT_TRUE(Frame(indicator));
    mClock.Advance(2.0);
    EXPECT_TRUE(Frame(indicator)) << "the second save restarted the timer";
    indicator.EndSave();
    mClock.Advance(2.0);
    EXPECT_FALSE(Frame(indicator));
    // One end too many: the count stays at zero instead of going negative, which would spoil the
    // next save.
    indicator.EndSave();
    EXPECT_EQ(indicator.GetBusyCount(), 0);
}

TEST_F(SaveIndicatorTest, ColoursPulseAndFaintOnesAreNotDrawn) {
    AddTexture("spinner.d3dtx");
    SaveIndicator indicator;
    ASSERT_TRUE(indicator.SetupSpinner("spinner.d3dtx", 1));
    // The colour takes ten advances to go from red to blue and ten to return. After five it is
    // halfway, with red at 0.5.
    ASSERT_TRUE(indicator.SetColors(Color(1, 0, 0, 1), 10, Color(0, 0, 1, 1)));
    indicator.BeginSave();
    SaveIndicator::Quad quad;
    ASSERT_TRUE(Frame(indicator, &quad));
    EXPECT_FLOAT_EQ(quad.mColor.r, 1.0f);
    for (int advance = 1; advance <= 20; ++advance) {
        mClock.Advance(0.1001);
        ASSERT_TRUE(Frame(indicator, &quad));
        if (advance == 10) {
            EXPECT_NEAR(quad.mColor.r, 0.0f, 1e-6);
            EXPECT_NEAR(quad.mColor.b, 1.0f, 1e-6);
        }
        if (advance == 5) {
            EXPECT_NEAR(quad.mColor.r, 0.5f, 1e-6);
        }
    }
    EXPECT_NEAR(quad.mColor.r, 1.0f, 1e-6) << "back at the first colour after twenty advances";
    // Colours may change while the indicator shows, although SetDisplay and SetupSpinner are
    // refused then. An alpha of 0.002 is below what gets drawn.
    ASSERT_TRUE(indicator.SetColors(Color(1, 1, 1, 0.002f), 0, Color(0, 0, 0, 0)));
    mClock.Advance(0.1001);
    EXPECT_FALSE(Frame(indicator));
    EXPECT_TRUE(indicator.IsVisible()) << "still showing, only too faint to draw";
    indicator.EndSave();
}

TEST_F(SaveIndicatorTest, CornersPlaceTheImageWithAMargin) {
    AddTexture("spinner.d3dtx");
    const struct {
        int32_t corner;
        bool right;
        bool bottom;
    } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}, {9, true, false}};
    // Corner 9 does not exist and falls back to corner 1, the top right.
    for (const auto& c : cases) {
        SaveIndicator indicator;
        // A rate of zero cannot be turned into an interval by division, so it is limited to the
        // slowest rate checked below.
        ASSERT_TRUE(indicator.SetDisplay(c.corner, 0.05f, 0.5f, 0.0f));
        EXPECT_FLOAT_EQ(indicator.GetFrameInterval(), 100.0f) << "the slowest rate is one frame in 100 s";
        ASSERT_TRUE(indicator.SetupSpinner("spinner.d3dtx", 1));
        indicator.BeginSave();
        SaveIndicator::Quad quad;
        ASSERT_TRUE(Frame(indicator, &quad));
        EXPECT_FLOAT_EQ(quad.mWidth, 0.05f);
        // mX is the left edge. On the right it is the full width less image and margin: 1 - 0.05 -
        // 0.05 = 0.9.
        EXPECT_FLOAT_EQ(quad.mX, c.right ? 1.0f - 0.05f - 0.05f : 0.05f) << c.corner;
        if (c.bottom) {
            // Y grows downwards. At the bottom a lower bound is checked, at the top the exact
            // margin.
            EXPECT_GT(quad.mY, 0.3f) << c.corner;
        } else {
            EXPECT_FLOAT_EQ(quad.mY, 0.05f) << c.corner;
        }
        indicator.EndSave();
    }
}

// The saves change the indicator on one thread while frames are drawn on another.
TEST_F(SaveIndicatorTest, SavesAndDrawsOnTwoThreads) {
    ShellServices::Install(nullptr); // the host's clock, which any thread may read
    AddTexture("spinner.d3dtx");
    SaveIndicator indicator;
    ASSERT_TRUE(indicator.SetupSpinner("spinner.d3dtx", 8));
    // No minimum time and a thousand frames a second make showing, hiding and advancing happen as
    // often as possible.
    ASSERT_TRUE(indicator.SetDisplay(3, 0.05f, 0.0f, 1000.0f));
    std::atomic<bool> done{false};
    // Counted but not compared with anything, because the number of frames drawn depends on how
    // the threads are scheduled.
    std::atomic<int> drawn{0};
    std::thread renderer([&] {
        while (!done.load(std::memory_order_acquire)) {
            SaveIndicator::Quad quad;
            if (indicator.NextQuad(quad)) drawn.fetch_add(1, std::memory_order_relaxed);
            indicator.IsVisible();
        }
    });
    for (int i = 0; i < 20000; ++i) {
        indicator.BeginSave();
        // Runs while a save is counted. Over fifteen passes the pulse length takes each value from
        // 0 to 4, zero included.
        if (i % 3 == 0) indicator.SetColors(Color(1, 1, 1, 1), uint32_t(i % 5), Color(0, 0, 0, 1));
        indicator.EndSave();
    }
    done.store(true, std::memory_order_release);
    // The thread uses the indicator and both atomics by reference, so it has to end before they go
    // out of scope.
    renderer.join();
    // Each BeginSave had its EndSave; any other count would mean an update was lost between the
    // threads.
    EXPECT_EQ(indicator.GetBusyCount(), 0);
}

} // namespace
