#pragma once

#include <cstdint>
#include <memory>

#include "GameEngine/core/Color.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/MetaCoreTypes.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/text/Font.h"
#include "GameEngine/text/TextGeometry.h"
#include "GameEngine/text/TextLayout.h"
#include "GameEngine/text/TextKeyBinding.h"

class Agent;
class Dlg;
class PlaybackController;
class PropertySet;
class RenderView;
class ResourceConcreteLocation;
struct EnumTextOrientationType;

// Rich text (style markup, inline images, distance-field fonts) at its agent's place: on the screen, on the
// screen at the agent's depth, or in the world. Paged and revealed quad by quad like the plain text object;
// the agent's "Text ..." keys drive it through their change callbacks.
//
// Lifecycle: made by the text2 module for an agent that inherits "module_text2.prop" and attached to the
// agent's node under the empty name. Main thread only; the geometry's texture watch may mark it dirty from
// another thread.
class RenderObject_Text2 : public RenderObjectBase_PerView {
public:
    static constexpr const char* kModuleFile = "module_text2.prop";

    enum Flags : uint32_t {
        eLeftJustified = 0x1,
        eCentered = 0x2,
        eRightJustified = 0x4,
        eTop = 0x8,
        eMiddle = 0x10,
        eBottom = 0x20,
        eShadow = 0x40,
        eBackground = 0x80,
        eConfine = 0x200,
        eScreen = 0x400,
        eWorldZ = 0x800,
        eWorldXYZ = 0x1000,
        eHorizontalMask = 0x7,
        eVerticalMask = 0x38,
        eOrientationMask = 0x1C00,
    };

    explicit RenderObject_Text2(Scene* scene);
    ~RenderObject_Text2() override;

    MetaClassDescription* GetTypeDescription() override;

    void AttachToAgent(Agent* agent);

    static void AddModuleDefaults(PropertySet& set);
    static bool SetupText2ModuleProperties(ResourceConcreteLocation* location);
    static RenderObject_Text2* AttachText2Module(Agent* agent, const Handle<PropertySet>& moduleSet);
    static RenderObject_Text2* GetAgentText2(Agent* agent);
    // The frame of the last "refresh the rendered text" request; older geometry is rebuilt.
    static int32_t& RefreshFrame();

    // ---- Pages and reveal ----
    float RevealFraction() const;
    int32_t PageFromReveal();
    int32_t GetPageCount();
    int32_t GetCurrentPage() const { return mCurrentPage; }
    void SetCurrentPage(int32_t page);
    bool AdvancePage();
    void SetRevealController(PlaybackController* controller);
    PlaybackController* GetRevealController() const { return mpRevealController.Get(); }
    // Minimum and maximum corners: world units for WorldXYZ, virtual-screen units otherwise.
    void GetExtents(Vector2& minimum, Vector2& maximum);
    // The quads of the current page the reveal shows.
    int32_t VisibleQuadCount();

    // ---- Geometry and drawing ----
    void Update();
    void RebuildGeometry();
    void RenderIntoView(RenderView* view) override;
    void DrawIntoView(RenderView* view);
    void* GetObject() override { return this; }
    bool IsGeometryDirty() const { return mbGeometryDirty.load(std::memory_order_acquire); }
    TextLayout& GetLayout() { return *mpLayout; }
    TextGeometry* GetGeometry() { return mpGeometry.get(); }

    // Where and how large the text goes in a view; false when it is culled.
    struct Placement {
        Vector3 mPosition;
        Quaternion mRotation;
        Vector3 mScale;
        Matrix4 mProjection;
    };
    bool ComputePlacement(RenderView* view, Placement& out);

    // ---- Key callbacks ----
    void SetVisible(bool visible);
    void SetText(const String& text);
    void SetDlg(const Handle<Dlg>& dlg);
    void SetDlgNodeName(const String& name);
    void SetFont(const Handle<Font>& font);
    void SetKerning(float value);
    void SetLeading(float value);
    void SetSkew(float value);
    void SetWrapWidth(float value);
    void SetMaxLines(int32_t value);
    void SetColor(const Color& color);
    void SetImageColor(const Color& color);
    void SetShadowColor(const Color& color);
    void SetShadowHeight(float height);
    void SetGlyphScale(float value);
    void SetImageScale(float value);
    void SetHorizontalAlignment(const EnumHTextAlignmentType& alignment);
    void SetVerticalAlignment(const EnumVTextAlignmentType& alignment);
    void SetOrientation(const EnumTextOrientationType& orientation);
    void SetScale(float scale) { mScale = scale; }
    void SetScaleNonProportional(const Vector3& scale) { mScaleNonProportional = scale; }
    void SetBackground(bool on);
    void SetBackgroundColor(const Color& color) { mBackgroundColor = color; }
    void SetMinWidth(float value);
    void SetMinHeight(float value);
    void SetExtrudeX(float value);
    void SetExtrudeY(float value);
    void SetOffset(const Vector3& offset) { mOffset = offset; }
    void SetConfine(bool on);
    void SetReferenceScreenSize(const Vector2& size) { mReferenceScreenSize = size; }
    void SetPlaybackSpeed(float speed) { mPlaybackSpeed = speed; }
    void SetPercentToDisplay(float percent) { mPercentToDisplay = percent; }
    void SetTextRenderLayer(int32_t layer) { mRenderLayer = layer; }
    void SetSmoothness(float value) { mSmoothness = value; }
    void SetAlphaMultiply(float value) { mAlphaMultiply = value; }
    void SetBackgroundAlphaMultiply(float value) { mBackgroundAlphaMultiply = value; }
    // Values of 0 or below keep the previous one: the world size divides by it.
    void SetPixelsPerWorldUnit(float value);

    WeakPtr<Agent> mpAgent;
    float mAlphaMultiply = 1.0f;
    float mBackgroundAlphaMultiply = 1.0f;
    float mMinWidth = 0.0f;
    float mMinHeight = 0.0f;
    float mExtrudeX = 20.0f;
    float mExtrudeY = 20.0f;
    Vector3 mOffset = Vector3(0.0f, 0.0f, 0.0f);
    float mPercentToDisplay = 1.0f;
    float mPlaybackSpeed = 1.0f;
    float mSmoothness = 0.0f;
    float mScale = 1.0f;
    Vector3 mScaleNonProportional = Vector3(1.0f, 1.0f, 1.0f);
    Color mColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
    Color mBackgroundColor = Color(0.5f, 0.0f, 0.0f, 1.0f);
    Vector2 mReferenceScreenSize = Vector2(800.0f, 450.0f);
    uint32_t mFlags = 0;
    float mPixelsPerWorldUnit = 100.0f;
    bool mbDraw = true;
    int32_t mGeometryFrame = -1;
    int32_t mCurrentPage = 0;
    float mExtents[4] = {};

private:
    // Told by the geometry, possibly off the main thread, that a texture it drew went away.
    class ForceRebuildGeometryCallback final : public TextGeometry::IDeletedCallback {
    public:
        explicit ForceRebuildGeometryCallback(RenderObject_Text2& owner) : mOwner(owner) {}
        void OnGeometryTextureDeleted() override { mOwner.MarkDirty(); }

    private:
        RenderObject_Text2& mOwner;
    };
    void MarkDirty() { mbGeometryDirty.store(true, std::memory_order_release); }
    void SetFlagBits(uint32_t mask, uint32_t bits) { mFlags = (mFlags & ~mask) | bits; }
    Vector3 WorldScale() const;

    Ptr<PlaybackController> mpRevealController;
    std::atomic<bool> mbGeometryDirty{false};
    std::unique_ptr<TextLayout> mpLayout;
    std::unique_ptr<TextGeometry> mpGeometry;
    ForceRebuildGeometryCallback mRebuildCallback{*this};
    TextKeyBinding mKeys;
};

template <>
struct MetaTypeName<RenderObject_Text2> {
    static constexpr auto kName = MetaName("RenderObject_Text2");
};
template <>
struct MetaTypeSetUp<RenderObject_Text2> {
    static void Describe(MetaTypeBuilder<RenderObject_Text2>& b);
};
