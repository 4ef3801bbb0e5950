/*
 * Shows rich text made of inline boxes, on screen or in the world, for an agent whose property
 * keys drive it. Key setters pass their values to the TextLayout and mark the geometry dirty;
 * values that matter only for placement or reveal are just stored. RebuildGeometry lays out the
 * text, takes the page the reveal has reached and has its boxes write their quads into a new
 * TextGeometry. DrawIntoView rebuilds when needed, has ComputePlacement find position, scale and
 * projection for that view, and draws as many quads as the reveal allows. The layout must be
 * current before its pages are counted or read.
 */
#include "GameEngine/text/RenderObject_Text2.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/core/DisplayState.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/EngineEnumTypes.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderObjectDescription.h"
#include "GameEngine/resource/EngineCounters.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Selectable.h"

namespace {

const Symbol kText2VisibleKey("Runtime: Visible");
const Symbol kText2StringKey("Text String");
const Symbol kText2DlgFileKey("Text Dialog 2.0 File");
const Symbol kText2DlgNodeKey("Text Dialog 2.0 Node Name");
const Symbol kText2FontKey("Text Font");
const Symbol kText2KerningKey("Text Kerning");
const Symbol kText2LeadingKey("Text Leading");
const Symbol kText2SkewKey("Text Skew");
const Symbol kText2WidthKey("Text Width");
const Symbol kText2MaxLinesKey("Text Max Lines To Display");
const Symbol kText2ColorKey("Text Color");
const Symbol kText2ImageColorKey("Text Image Color");
const Symbol kText2ShadowColorKey("Text Shadow Color");
const Symbol kText2ShadowHeightKey("Text Shadow Height");
const Symbol kText2GlyphScaleKey("Text Glyph Scale");
const Symbol kText2ImageScaleKey("Text Image Scale");
const Symbol kText2HorizontalKey("Text Alignment Horizontal");
const Symbol kText2VerticalKey("Text Alignment Vertical");
const Symbol kText2OrientationKey("Text Orientation");
const Symbol kText2ScaleKey("Text Scale");
// Spelled differently from the key of the plain text object, "Non-Proportional Text Scale".
const Symbol kText2ScaleNonProportionalKey("Text Scale Non-Proportional");
const Symbol kText2BackgroundKey("Text Background");
const Symbol kText2BackgroundColorKey("Text Background Color");
const Symbol kText2MinWidthKey("Text Min Width");
const Symbol kText2MinHeightKey("Text Min Height");
const Symbol kText2ExtrudeXKey("Text Extrude X");
const Symbol kText2ExtrudeYKey("Text Extrude Y");
const Symbol kText2OffsetKey("Text Offset");
const Symbol kText2ConfineKey("Text Confine");
const Symbol kText2ReferenceScreenKey("Text Reference Screen Size");
const Symbol kText2PlaybackSpeedKey("Text Playback Speed");
const Symbol kText2PercentKey("Text Percent To Display");
const Symbol kText2RenderLayerKey("Text Render Layer");
const Symbol kText2SmoothnessKey("Text Distance Field Smoothness");
const Symbol kText2AlphaKey("Text Alpha Multiply");
const Symbol kText2BackgroundAlphaKey("Text Background Alpha Multiply");
const Symbol kText2PixelsPerUnitKey("Text Pixels Per World Unit");

// A reveal is complete this long before its controller ends, which leaves the full text standing
// for the rest: with a length of 4.75 seconds the last character appears at 4.
constexpr float kText2RevealTailSeconds = 0.75f;
// Set by AdvancePage on the root controller, whose time it moves; the next flag goes on the reveal
// controller itself.
constexpr uint32_t kText2TimeJumpedFlag = 0x100000;
constexpr uint32_t kText2RevealJumpedFlag = 0x2000000;
// Heights below this count as no shadow.
constexpr float kText2MinShadowHeight = 0.1f;

} // namespace

// ---- Construction and binding -------------------------------------------------------------------------------

RenderObject_Text2::RenderObject_Text2(Scene* scene)
    : RenderObjectBase_PerView(scene, eRegisterAppend), mpLayout(std::make_unique<TextLayout>()) {
    // The alignment is kept twice, in the layout and in mFlags, and the two must agree. Left in
    // both is the state that SetHorizontalAlignment produces for the value 1.
    mpLayout->SetAlignment(TextLayout::eLeft);
    mFlags = eLeftJustified | eMiddle | eScreen;
}

RenderObject_Text2::~RenderObject_Text2() {
    // The keys go first because their setters use mpLayout. The geometry goes while
    // mRebuildCallback, whose address it was given, still exists.
    mKeys.Release();
    mpGeometry.reset();
    mpLayout.reset();
}

void RenderObject_Text2::AttachToAgent(Agent* agent) {
    // A null agent only clears the pointer. An agent without properties gives the object its name
    // and leaves it with the constructor's state and no bindings.
    mpAgent = agent;
    if (!agent) return;
    mName = agent->mNameSymbol;
    PropertySet* props = agent->GetAgentProps();
    if (!props) return;
    mKeys.Begin(props, this);
    using T = RenderObject_Text2;
    mKeys.Bind(kText2VisibleKey, this, &T::SetVisible);
    mKeys.Bind(kText2StringKey, this, &T::SetText);
    mKeys.Bind(kText2DlgFileKey, this, &T::SetDlg);
    mKeys.Bind(kText2DlgNodeKey, this, &T::SetDlgNodeName);
    mKeys.Bind(kText2FontKey, this, &T::SetFont);
    mKeys.Bind(kText2KerningKey, this, &T::SetKerning);
    mKeys.Bind(kText2LeadingKey, this, &T::SetLeading);
    mKeys.Bind(kText2SkewKey, this, &T::SetSkew);
    mKeys.Bind(kText2WidthKey, this, &T::SetWrapWidth);
    mKeys.Bind(kText2MaxLinesKey, this, &T::SetMaxLines);
    mKeys.Bind(kText2ColorKey, this, &T::SetColor);
    mKeys.Bind(kText2ImageColorKey, this, &T::SetImageColor);
    mKeys.Bind(kText2ShadowColorKey, this, &T::SetShadowColor);
    mKeys.Bind(kText2ShadowHeightKey, this, &T::SetShadowHeight);
    mKeys.Bind(kText2GlyphScaleKey, this, &T::SetGlyphScale);
    mKeys.Bind(kText2ImageScaleKey, this, &T::SetImageScale);
    mKeys.Bind(kText2HorizontalKey, this, &T::SetHorizontalAlignment);
    mKeys.Bind(kText2VerticalKey, this, &T::SetVerticalAlignment);
    mKeys.Bind(kText2OrientationKey, this, &T::SetOrientation);
    mKeys.Bind(kText2ScaleKey, this, &T::SetScale);
    mKeys.Bind(kText2ScaleNonProportionalKey, this, &T::SetScaleNonProportional);
    mKeys.Bind(kText2BackgroundKey, this, &T::SetBackground);
    mKeys.Bind(kText2BackgroundColorKey, this, &T::SetBackgroundColor);
    mKeys.Bind(kText2MinWidthKey, this, &T::SetMinWidth);
    mKeys.Bind(kText2MinHeightKey, this, &T::SetMinHeight);
    mKeys.Bind(kText2ExtrudeXKey, this, &T::SetExtrudeX);
    mKeys.Bind(kText2ExtrudeYKey, this, &T::SetExtrudeY);
    mKeys.Bind(kText2OffsetKey, this, &T::SetOffset);
    mKeys.Bind(kText2ConfineKey, this, &T::SetConfine);
    mKeys.Bind(kText2ReferenceScreenKey, this, &T::SetReferenceScreenSize);
    mKeys.Bind(kText2PlaybackSpeedKey, this, &T::SetPlaybackSpeed);
    mKeys.Bind(kText2PercentKey, this, &T::SetPercentToDisplay);
    mKeys.Bind(kText2RenderLayerKey, this, &T::SetTextRenderLayer);
    mKeys.Bind(kText2SmoothnessKey, this, &T::SetSmoothness);
    mKeys.Bind(kText2AlphaKey, this, &T::SetAlphaMultiply);
    mKeys.Bind(kText2BackgroundAlphaKey, this, &T::SetBackgroundAlphaMultiply);
    mKeys.Bind(kText2PixelsPerUnitKey, this, &T::SetPixelsPerWorldUnit);
    // Runs after the last Bind, so that each setter passes on the agent's value. The setters can
    // write into the layout at this point because the constructor has already made it.
    mKeys.CallAll();
}

// ---- The module ---------------------------------------------------------------------------------------------

void RenderObject_Text2::AddModuleDefaults(PropertySet& set) {
    const Color white(1.0f, 1.0f, 1.0f, 1.0f);
    set.SetKeyValue<String>(kText2StringKey, String(), true);
    set.SetKeyValue<Handle<Dlg>>(kText2DlgFileKey, Handle<Dlg>(), true);
    set.SetKeyValue<String>(kText2DlgNodeKey, String(), true);
    set.SetKeyValue<Handle<Font>>(kText2FontKey, Handle<Font>(), true);
    set.SetKeyValue<float>(kText2KerningKey, 1.0f, true);
    set.SetKeyValue<float>(kText2LeadingKey, 1.0f, true);
    set.SetKeyValue<float>(kText2SkewKey, 0.0f, true);
    set.SetKeyValue<float>(kText2WidthKey, 0.0f, true);
    set.SetKeyValue<int32_t>(kText2MaxLinesKey, 0, true);
    set.SetKeyValue<Color>(kText2ColorKey, white, true);
    set.SetKeyValue<Color>(kText2ImageColorKey, white, true);
    set.SetKeyValue<Color>(kText2ShadowColorKey, Color(0.0f, 0.0f, 0.0f, 1.0f), true);
    // Below the 0.1 threshold, so the shadow is off by default; the plain text object's default of
    // 1 turns it on.
    set.SetKeyValue<float>(kText2ShadowHeightKey, 0.0f, true);
    set.SetKeyValue<float>(kText2GlyphScaleKey, 1.0f, true);
    set.SetKeyValue<float>(kText2ImageScaleKey, 1.0f, true);
    EnumHTextAlignmentType horizontal;
    // Left, where the plain module's default is centred. Together with the vertical 2, which is
    // the middle, it gives the same alignment flags as the constructor.
    horizontal.mVal = 1;
    set.SetKeyValue<EnumHTextAlignmentType>(kText2HorizontalKey, horizontal, true);
    EnumVTextAlignmentType vertical;
    vertical.mVal = 2;
    set.SetKeyValue<EnumVTextAlignmentType>(kText2VerticalKey, vertical, true);
    set.SetKeyValue<EnumTextOrientationType>(kText2OrientationKey, EnumTextOrientationType(), true);
    set.SetKeyValue<float>(kText2ScaleKey, 1.0f, true);
    set.SetKeyValue<Vector3>(kText2ScaleNonProportionalKey, Vector3(1.0f, 1.0f, 1.0f), true);
    set.SetKeyValue<bool>(kText2BackgroundKey, false, true);
    set.SetKeyValue<Color>(kText2BackgroundColorKey, Color(0.27451f, 0.447059f, 0.843137f, 1.0f), true);
    set.SetKeyValue<float>(kText2MinWidthKey, 0.0f, true);
    set.SetKeyValue<float>(kText2MinHeightKey, 0.0f, true);
    set.SetKeyValue<float>(kText2ExtrudeXKey, 2.0f, true);
    set.SetKeyValue<float>(kText2ExtrudeYKey, 2.0f, true);
    set.SetKeyValue<Vector3>(kText2OffsetKey, Vector3(0.0f, 0.0f, 0.0f), true);
    set.SetKeyValue<bool>(kText2ConfineKey, false, true);
    set.SetKeyValue<Vector2>(kText2ReferenceScreenKey, Vector2(800.0f, 600.0f), true);
    set.SetKeyValue<float>(kText2PlaybackSpeedKey, 1.0f, true);
    set.SetKeyValue<float>(kText2PercentKey, 1.0f, true);
    set.SetKeyValue<int32_t>(kText2RenderLayerKey, 0, true);
    set.SetKeyValue<float>(kText2SmoothnessKey, 0.0f, true);
    set.SetKeyValue<float>(kText2AlphaKey, 1.0f, true);
    set.SetKeyValue<float>(kText2BackgroundAlphaKey, 1.0f, true);
    // Used only for text oriented fully in the world: at scale 1, a text 250 units wide is then
    // 2.5 world units wide.
    set.SetKeyValue<float>(kText2PixelsPerUnitKey, 100.0f, true);
    for (const char* key : {"Text Key Agent Name", "Text Key Name", "Text Key Format String"})
        set.SetKeyValue<String>(Symbol(key), String(), true);
}

bool RenderObject_Text2::SetupText2ModuleProperties(ResourceConcreteLocation* location) {
    return SetupTextModuleFile(location, kModuleFile, &AddModuleDefaults);
}

RenderObject_Text2* RenderObject_Text2::AttachText2Module(Agent* agent, const Handle<PropertySet>& moduleSet) {
    return AttachTextObject<RenderObject_Text2>(agent, moduleSet);
}

RenderObject_Text2* RenderObject_Text2::GetAgentText2(Agent* agent) { return FindTextObject<RenderObject_Text2>(agent); }

// DrawIntoView rebuilds geometry whose frame is lower than this number. Set to 500, it makes
// geometry from frame 480 rebuild at its next draw; the rebuild stamps the current frame, so this
// happens once. The initial -1 makes nothing stale.
int32_t& RenderObject_Text2::RefreshFrame() {
    static int32_t frame = -1;
    return frame;
}

// ---- Key callbacks ------------------------------------------------------------------------------------------

void RenderObject_Text2::SetVisible(bool visible) { SetFlag(eCategoryVisible, visible); }

// Unlike the plain text object's setter, this one does not compare: setting the same string again
// also returns to page 0 and rebuilds.
void RenderObject_Text2::SetText(const String& text) {
    mpLayout->SetText(text);
    mCurrentPage = 0;
    MarkDirty();
}

void RenderObject_Text2::SetDlg(const Handle<Dlg>& dlg) {
    // The layout resolves the dialog line itself, so this object keeps no copy of the handle or of
    // the text.
    mpLayout->SetDialog(dlg);
    MarkDirty();
}

void RenderObject_Text2::SetDlgNodeName(const String& name) {
    mpLayout->SetDialogNodeName(name);
    MarkDirty();
}

void RenderObject_Text2::SetFont(const Handle<Font>& font) {
    mpLayout->SetFont(font);
    MarkDirty();
}

// Makes a setter that hands its value to the layout and marks the geometry. Call is pasted into
// the body, so its argument has to use the parameter's name, value.
#define TEXT2_LAYOUT_SETTER(Name, Type, Call)                                                                     \
    void RenderObject_Text2::Name(Type value) {                                                                   \
        mpLayout->Call;                                                                                           \
        MarkDirty();                                                                                              \
    }
// The key counts in hundreds of layout units: 3 wraps at 300.
TEXT2_LAYOUT_SETTER(SetWrapWidth, float, SetWrapWidth(value * 100.0f))
TEXT2_LAYOUT_SETTER(SetMaxLines, int32_t, SetMaxLines(value))
TEXT2_LAYOUT_SETTER(SetImageColor, const Color&, SetImageColor(value))
TEXT2_LAYOUT_SETTER(SetShadowColor, const Color&, SetShadowColor(value))
#undef TEXT2_LAYOUT_SETTER

// The style numbers of the keys go through the markup's checks: a key is a second road for outside text.
#define TEXT2_STYLE_NUMBER_SETTER(Name, Key, Range)                                                               \
    void RenderObject_Text2::Name(float value) {                                                                  \
        float checked = 0.0f;                                                                                     \
        if (!CheckStyleNumber(Key.ToNameText(), Range, value, checked)) return;                                   \
        mpLayout->Name(checked);                                                                                  \
        MarkDirty();                                                                                              \
    }
TEXT2_STYLE_NUMBER_SETTER(SetKerning, kText2KerningKey, kKerningRange)
TEXT2_STYLE_NUMBER_SETTER(SetLeading, kText2LeadingKey, kLeadingRange)
TEXT2_STYLE_NUMBER_SETTER(SetSkew, kText2SkewKey, kSkewRange)
TEXT2_STYLE_NUMBER_SETTER(SetGlyphScale, kText2GlyphScaleKey, kGlyphScaleRange)
TEXT2_STYLE_NUMBER_SETTER(SetImageScale, kText2ImageScaleKey, kImageScaleRange)
#undef TEXT2_STYLE_NUMBER_SETTER

void RenderObject_Text2::SetColor(const Color& color) {
    // The colour is kept twice. DrawIntoView reads mColor to skip invisible text, while the
    // layout's copy colours the boxes. The draw parameters carry no text colour, so a change needs
    // new geometry.
    mColor = color;
    mpLayout->SetColor(color);
    MarkDirty();
}

void RenderObject_Text2::SetShadowHeight(float value) {
    float height = 0.0f;
    // A rejected number leaves the previous shadow untouched; an accepted one is used as the check
    // returned it, not as the key gave it.
    if (!CheckStyleNumber(kText2ShadowHeightKey.ToNameText(), kShadowHeightRange, value, height)) return;
    const bool on = height >= kText2MinShadowHeight;
    // Flag and layout height are set together: 0.05 clears the flag and gives the layout 0, so
    // neither side shows a shadow the other lacks.
    SetFlagBits(eShadow, on ? eShadow : 0u);
    mpLayout->SetShadowHeight(on ? height : 0.0f);
    MarkDirty();
}

void RenderObject_Text2::SetHorizontalAlignment(const EnumHTextAlignmentType& alignment) {
    uint32_t flag = 0;
    int32_t layout = TextLayout::eNone;
    // Flag and layout code are chosen as a pair: RebuildGeometry places each line by the flag, and
    // the layout works from its own code. Any value other than 1 to 3 clears the flag and selects
    // eNone.
    switch (alignment.mVal) {
    case 1: flag = eLeftJustified; layout = TextLayout::eLeft; break;
    case 2: flag = eCentered; layout = TextLayout::eCentre; break;
    case 3: flag = eRightJustified; layout = TextLayout::eRight; break;
    default: break;
    }
    SetFlagBits(eHorizontalMask, flag);
    mpLayout->SetAlignment(layout);
    MarkDirty();
}

void RenderObject_Text2::SetVerticalAlignment(const EnumVTextAlignmentType& alignment) {
    const uint32_t flag = alignment.mVal == 1 ? eTop : alignment.mVal == 2 ? eMiddle : alignment.mVal == 3 ? eBottom : 0u;
    // The layout is not told. RebuildGeometry reads the flag for the height of the first line,
    // which is why new geometry is needed, and ComputePlacement reads it for the edge of the
    // agent's selectable box.
    SetFlagBits(eVerticalMask, flag);
    MarkDirty();
}

void RenderObject_Text2::SetOrientation(const EnumTextOrientationType& orientation) {
    // Placement only: the geometry stays.
    const uint32_t flag = orientation.mVal == EnumTextOrientationType::eWorldZ     ? eWorldZ
                          : orientation.mVal == EnumTextOrientationType::eWorldXYZ ? eWorldXYZ
                                                                                   : eScreen;
    SetFlagBits(eOrientationMask, flag);
}

void RenderObject_Text2::SetBackground(bool on) {
    if (((mFlags & eBackground) != 0) == on) return;
    SetFlagBits(eBackground, on ? eBackground : 0u);
    // The flags are handed to TextGeometry when it is made, so adding or removing the plate takes
    // a new one.
    MarkDirty();
}

void RenderObject_Text2::SetMinWidth(float value) {
    // In layout units, a hundred to one unit of the key. The value goes to the TextGeometry
    // constructor and takes effect at the next rebuild.
    mMinWidth = value * 100.0f;
    MarkDirty();
}

void RenderObject_Text2::SetMinHeight(float value) {
    mMinHeight = value * 100.0f;
    MarkDirty();
}

void RenderObject_Text2::SetExtrudeX(float value) {
    // Clamped before the comparison, so that a negative value over a margin of 0 causes no
    // rebuild.
    const float margin = std::max(value, 0.0f);
    if (margin == mExtrudeX) return;
    mExtrudeX = margin;
    MarkDirty();
}

void RenderObject_Text2::SetExtrudeY(float value) {
    const float margin = std::max(value, 0.0f);
    if (margin == mExtrudeY) return;
    mExtrudeY = margin;
    MarkDirty();
}

// Read by ComputePlacement for each view, so the geometry stays.
void RenderObject_Text2::SetConfine(bool on) { SetFlagBits(eConfine, on ? eConfine : 0u); }

void RenderObject_Text2::SetPixelsPerWorldUnit(float value) {
    // WorldScale divides by this number, so zero, negative values and NaN are ignored and the last
    // good value stays.
    if (value > 0.0f) mPixelsPerWorldUnit = value;
}

// ---- Pages and reveal ---------------------------------------------------------------------------------------

float RenderObject_Text2::RevealFraction() const {
    // A percent below 1 overrides the controller. The tiny addition lifts a value that rounding
    // left just under a quad boundary, which VisibleQuadCount would otherwise truncate to one quad
    // fewer.
    if (mPercentToDisplay < 1.0f) return std::clamp(mPercentToDisplay + 0.000001f, 0.0f, 1.0f);
    const PlaybackController* controller = mpRevealController.Get();
    // The length must exceed the tail for the divisor to be positive; a shorter controller shows
    // the whole text at once. With a length of 4.75, time 1 gives 1 / 4 = 0.25, and from time 4 on
    // the result is 1.
    if (controller && controller->mLength > kText2RevealTailSeconds) {
        const float fraction = controller->mTime / (controller->mLength - kText2RevealTailSeconds);
        // The clamp would let NaN through, so NaN is turned into 0 first.
        return std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    }
    return 1.0f;
}

int32_t RenderObject_Text2::PageFromReveal() {
    // Without a controller the page is 0, whatever percent is set. With one, the fraction may
    // still come from the percent, and a negative page from the layout counts as 0.
    if (!mpRevealController.Get()) return 0;
    return std::max(mpLayout->PageFromFraction(RevealFraction()), 0);
}

int32_t RenderObject_Text2::GetPageCount() { return mpLayout->GetPageCount(); }

void RenderObject_Text2::SetCurrentPage(int32_t page) {
    if (page == mCurrentPage) return;
    // Pages run from 0 to the count less one; a request outside that range is ignored, and with no
    // pages every request is.
    if (page < 0 || page > mpLayout->GetPageCount() - 1) return;
    mCurrentPage = page;
    MarkDirty();
}

bool RenderObject_Text2::AdvancePage() {
    PlaybackController* controller = mpRevealController.Get();
    if (!controller) return false;
    // Jumps the playback ahead to the next page. The start fraction of that page times the
    // controller's length gives the target time, and the distance to it is added to the root's
    // time. For example, with length 10, fraction 0.4 and time 1.5 the step is 2.5 seconds, so a
    // root at 7 moves to 9.5.
    const float fraction = mpLayout->PageStartFraction(mCurrentPage + 1);
    const float missing = controller->mLength * fraction - controller->mTime;
    PlaybackController* root = controller->GetRoot();
    // The step is applied to the root, whose own time can differ from the controller's, and is
    // capped at the root's length.
    root->SetTime(std::min(root->mTime + missing, root->mLength));
    root->mFlags |= kText2TimeJumpedFlag;
    controller->mFlags |= kText2RevealJumpedFlag;
    return true;
}

void RenderObject_Text2::SetRevealController(PlaybackController* controller) { mpRevealController = controller; }

// Counts how many quads of the current page the reveal has reached. Take 40 quads on a page that
// covers fractions 0.5 to 0.75: at 0.625 half of them show, which is 20, and a playback speed of 2
// shows all 40 by then.
int32_t RenderObject_Text2::VisibleQuadCount() {
    const TextPage* page = mpLayout->GetPage(mCurrentPage);
    if (!page) return 0;
    int32_t g = page->mQuadCount;
    const float f = RevealFraction();
    if (f < 1.0f) {
        const float s0 = mpLayout->PageStartFraction(mCurrentPage);
        const float s1 = mpLayout->PageStartFraction(mCurrentPage + 1);
        // A page that covers no part of the reveal would divide by zero below; the negated test
        // also catches NaN.
        if (!(s1 > s0)) return 0;
        const float shown = float(g) * (f - s0) / (s1 - s0) * mPlaybackSpeed;
        // The bounds are tested before the cast, because converting a float too large for the
        // integer is undefined. NaN fails the first test and gives 0.
        g = std::min(g, shown > 0.0f ? (shown >= float(g) ? g : int32_t(shown)) : 0);
    }
    return std::max(g, 0);
}

Vector3 RenderObject_Text2::WorldScale() const {
    Vector3 s(mScale * mScaleNonProportional.x, mScale * mScaleNonProportional.y, mScale * mScaleNonProportional.z);
    // Only text oriented fully in the world is measured in world units. With scale 2, a factor of
    // 0.5 on x and 100 pixels per unit, x becomes 0.01; in the other orientations it stays 1.
    if (mFlags & eWorldXYZ) {
        s.x /= mPixelsPerWorldUnit;
        s.y /= mPixelsPerWorldUnit;
        s.z /= mPixelsPerWorldUnit;
    }
    return s;
}

void RenderObject_Text2::GetExtents(Vector2& minimum, Vector2& maximum) {
    // The extents belong to the page last built, so they are brought up to date first. The result
    // is relative to the text's own origin: scaled, but without offset or agent position.
    if (IsGeometryDirty() || PageFromReveal() != mCurrentPage || !mpGeometry) RebuildGeometry();
    const Vector3 s = WorldScale();
    minimum = Vector2(mExtents[0] * s.x, mExtents[1] * s.y);
    maximum = Vector2(mExtents[2] * s.x, mExtents[3] * s.y);
}

// ---- Geometry -----------------------------------------------------------------------------------------------

void RenderObject_Text2::Update() {
    // The page comparison catches a reveal that has moved to another page, which happens without
    // any setter being called.
    if (!IsGeometryDirty() && PageFromReveal() == mCurrentPage) return;
    RebuildGeometry();
}

void RenderObject_Text2::RebuildGeometry() {
    // Cleared before the work starts, so that a mark raised while the rebuild runs survives and
    // leads to another one.
    mbGeometryDirty.store(false, std::memory_order_release);
    mGeometryFrame = int32_t(EngineCounters::FrameCounter());
    mpLayout->Layout();
    const int32_t pages = mpLayout->GetPageCount();
    // Without pages a plate can still be shown, so only a text with neither stops here.
    // DrawIntoView leaves early in the same case.
    if (pages <= 0 && !(mFlags & eBackground)) return;
    // The old geometry is freed before the new one is made, so the two never exist together.
    mpGeometry.reset();
    mpGeometry = std::make_unique<TextGeometry>(mpLayout->GetTotalQuads(), mMinWidth, mMinHeight, mExtrudeX,
                                                mExtrudeY, mFlags, &mRebuildCallback);
    float minX = 0.0f, maxX = 0.0f, minY = 0.0f, maxY = 0.0f;
    bool any = false;
    // Grows the bounds by one point. The first point replaces the initial zeros, so the origin
    // does not stretch the bounds of a text that lies away from it; with no points they stay 0.
    auto take = [&](float x, float y) {
        if (!any) {
            minX = maxX = x;
            minY = maxY = y;
            any = true;
            return;
        }
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    };
    if (pages > 0) {
        // The reveal decides the page. The clamp keeps it within the pages of the new layout,
        // which may be fewer than before.
        mCurrentPage = std::clamp(PageFromReveal(), 0, pages - 1);
        const TextPage* page = mpLayout->GetPage(mCurrentPage);
        QuadBatchPair* batches = mpGeometry->BeginQuads(page ? page->mQuadCount : 0);
        float y = 0.0f;
        if (page) {
            // The height of the first line's top, with y growing upwards. For a page 60 high,
            // middle starts at 30 and runs down to -30, bottom starts at 60 and ends at 0, and
            // otherwise the text hangs down from 0.
            if (mFlags & eMiddle) y = page->mHeight * 0.5f;
            else if (mFlags & eBottom) y = page->mHeight;
            int32_t quad = 0;
            for (const TextLine& line : page->mLines) {
                const float bottom = y - line.mHeight;
                float x = (mFlags & eCentered) ? -line.mWidth / 2.0f : (mFlags & eRightJustified) ? -line.mWidth : 0.0f;
                const float baseline = line.mDepth + bottom;
                // The line's start counts at its top and bottom even if no box follows, so an
                // empty line still adds its height to the plate.
                take(x, y);
                take(x, bottom);
                for (const Ptr<IInlineBox>& box : line.mBoxes) {
                    if (!box) continue;
                    take(x, y);
                    // Each box writes its quads from this index on, and the count then moves past
                    // them, so boxes do not overwrite each other. Quads end up in reading order,
                    // the order in which VisibleQuadCount reveals them.
                    box->Emit(x, baseline, line.mReferenceDescent, quad, *batches);
                    quad += box->GetQuadCount();
                    x += box->GetWidth();
                    take(x, bottom);
                }
                y = bottom;
            }
        }
    } else {
        mpGeometry->BeginQuads(0);
    }
    mpGeometry->Build(minX, maxX, minY, maxY);
    // Taken back from the geometry, which was also given the minimum size and the margins;
    // placement, confinement and the visibility tests use these values.
    std::copy(mpGeometry->GetExtents(), mpGeometry->GetExtents() + 4, mExtents);
}

// ---- Drawing ------------------------------------------------------------------------------------------------

bool RenderObject_Text2::ComputePlacement(RenderView* view, Placement& out) {
    // Finds where the text goes in one view. False means that nothing should be drawn: the text
    // lies outside the view, or a camera or usable size is lacking.
    Agent* agent = mpAgent.Get();
    Vector3 offset = mOffset;
    const Selectable* selectable = agent && agent->GetNode() ? agent->GetNode()->FindObjData<Selectable>(Symbol()) : nullptr;
    // With a selectable and a vertical alignment, the height comes from the selectable's box and
    // replaces mOffset.y; x and z keep the offset. For a box from 0 to 2 that is 1 for the middle,
    // 2 for the top and 0 for the bottom.
    if (selectable && (mFlags & eVerticalMask)) {
        const BoundingBox& box = selectable->GetBoundingBox();
        offset.y = (box.mMin.y + box.mMax.y) / 2.0f;
        if (mFlags & eTop) offset.y += (box.mMax.y - box.mMin.y) / 2.0f;
        if (mFlags & eBottom) offset.y -= (box.mMax.y - box.mMin.y) / 2.0f;
    }
    Vector3 world = offset;
    Quaternion rotation;
    if (agent) {
        rotation = agent->GetWorldRotation();
        Vector3 turned;
        // The offset is given in the agent's space, so it turns with the agent before the position
        // is added.
        Quaternion::RotateVector(turned, offset, rotation);
        world = agent->GetWorldPosition() + turned;
    }
    Vector3 s = WorldScale();
    Camera* camera = view ? view->mDesc.mpCamera : nullptr;
    if (mFlags & eWorldXYZ) {
        // World text takes its projection from the camera, so without one it cannot be placed. Its
        // flat box, with no depth, is tested against the view before anything is filled in.
        if (!camera) return false;
        BoundingBox box;
        box.mMin = Vector3(mExtents[0], mExtents[1], 0.0f);
        box.mMax = Vector3(mExtents[2], mExtents[3], 0.0f);
        Transform transform;
        transform.mRot = rotation;
        transform.mTrans = world;
        if (!camera->IsBoxVisible(box, transform, s)) return false;
        out.mPosition = world;
        out.mRotation = rotation;
        out.mScale = s;
        out.mProjection = camera->GetViewMatrix() * camera->GetProjectionMatrix();
        return true;
    }
    // Screen coordinates run from 0 to 1, and without a camera the text goes to the centre. The y
    // is then flipped, 0.2 becoming 0.8, because the projection below counts upwards.
    Vector3 screen(0.5f, 0.5f, 0.0f);
    if (camera) screen = camera->WorldToScreen(world);
    screen.y = 1.0f - screen.y;
    int32_t width = 0, height = 0;
    RenderResolutionGet(width, height);
    RenderPass* pass = view ? view->GetPass(4) : nullptr;
    // Sizes are tried in order: the display's resolution, then the size of the view's pass, then
    // the reference size.
    if (width <= 0 || height <= 0) {
        width = pass && pass->mWidth > 0 ? pass->mWidth : int32_t(mReferenceScreenSize.x);
        height = pass && pass->mHeight > 0 ? pass->mHeight : int32_t(mReferenceScreenSize.y);
    }
    const float rw = mReferenceScreenSize.x, rh = mReferenceScreenSize.y;
    // The sizes are divided by below. The negated comparisons turn away NaN as well as zero and
    // negative sizes.
    if (!(rw > 0.0f) || !(rh > 0.0f) || height <= 0) return false;
    const float a = float(width) / float(height);
    if (mFlags & eConfine) {
        // The width as a share of the screen: 400 units at scale 1 give 0.4. With a margin of
        // 0.025 at each side, x may then lie between 0.025 and 0.575 for left-justified text,
        // 0.225 and 0.775 for centred, and 0.425 and 0.975 otherwise.
        const float w = (mExtents[2] - mExtents[0]) * s.x * 0.001f;
        float low = w + 0.025f, high = 0.975f;
        if (mFlags & eLeftJustified) {
            low = 0.025f;
            high = 0.975f - w;
        } else if (mFlags & eCentered) {
            low = w / 2.0f + 0.025f;
            high = 0.975f - w / 2.0f;
        }
        // If the text is too wide for the screen, low exceeds high and the upper limit wins.
        // std::clamp would be undefined for such a range.
        screen.x = std::min(std::max(screen.x, low), high);
        // Half the text's height as a share of the screen, stretched by the aspect ratio as the
        // margin is. A text 100 high at an aspect of 1.6 gives 0.08, which keeps y between 0.12
        // and 0.88.
        const float k = (mExtents[3] - mExtents[1]) * s.y * 0.001f * 0.5f * a;
        screen.y = std::min(std::max(screen.y, k + 0.025f * a), 1.0f - 0.025f * a - k);
    }
    // The reference height stays fixed and the width follows the display's shape: an 800 by 600
    // reference on a 1920 by 1080 display gives about 1067 by 600, so glyphs are not stretched.
    const float vw = rw * a / (rw / rh);
    float z = 0.0f;
    // Here the text keeps the depth of its world position although it is placed on the screen, and
    // its z scale is set to 1. Plain screen text stays at depth 0.
    if ((mFlags & eWorldZ) && camera) {
        z = screen.z;
        s.z = 1.0f;
    }
    out.mProjection.SetOrthographic(0.0f, vw, 0.0f, rh, 0.0f, 100.0f);
    out.mPosition = Vector3(vw * screen.x, rh * screen.y, z);
    out.mRotation = Quaternion();
    out.mScale = s;
    const Vector3& q = out.mPosition;
    // Leaves out text that lies wholly beyond one edge of the view; a partly visible one is drawn.
    // With a view 1067 wide, a text at x 1100 whose left extent is -20 starts at 1080 and is
    // skipped.
    if (mExtents[2] * s.x + q.x < 0.0f || mExtents[0] * s.x + q.x >= vw || mExtents[3] * s.y + q.y < 0.0f ||
        mExtents[1] * s.y + q.y >= rh)
        return false;
    return true;
}

void RenderObject_Text2::RenderIntoView(RenderView* view) { DrawIntoView(view); }

void RenderObject_Text2::DrawIntoView(RenderView* view) {
    if (!view || !mbDraw) return;
    const bool plate = (mFlags & eBackground) != 0;
    // Transparent text can be skipped only without a plate, because the plate has its own opacity.
    if (mColor.a * mAlphaMultiply < 0.000001f && !plate) return;
    // Must run before the pages are counted, since a setter may have changed the text since the
    // last layout. With no pages, a plate is drawn only if a minimum width or height gives it a
    // size.
    mpLayout->Layout();
    if (mpLayout->GetPageCount() <= 0 && (!plate || (mMinWidth < 0.000001f && mMinHeight < 0.000001f))) return;
    if (IsGeometryDirty() || PageFromReveal() != mCurrentPage || mGeometryFrame < RefreshFrame() || !mpGeometry)
        RebuildGeometry();
    // The rebuild can return without making geometry.
    if (!mpGeometry) return;
    Placement placement;
    if (!ComputePlacement(view, placement)) return;
    TextGeometryDrawParams params;
    params.mProjection = placement.mProjection;
    params.mRenderLayer = mRenderLayer;
    params.mPosition = placement.mPosition;
    params.mRotation = placement.mRotation;
    params.mScale = placement.mScale;
    params.mPlateColor = mBackgroundColor;
    params.mOpacity = mAlphaMultiply;
    params.mPlateOpacity = mBackgroundAlphaMultiply;
    params.mSmoothness = mSmoothness;
    // The geometry holds the current page alone: its quads count from 0.
    params.mFirstQuad = 0;
    // The reveal only moves this end as it goes through a page, so the geometry is rebuilt when
    // the page changes and not for each new character.
    params.mEndQuad = VisibleQuadCount();
    mpGeometry->Draw(*view, params);
}

MetaClassDescription* RenderObject_Text2::GetTypeDescription() { return TypeDescriptionOf<RenderObject_Text2>(); }

// Described as the render-object base is: the base leads the object, so its members lie where the base's do.
void MetaTypeSetUp<RenderObject_Text2>::Describe(MetaTypeBuilder<RenderObject_Text2>& b) {
    // The description uses the offsets of the base's members, which are right for this type only
    // while the base sits at offset 0. The inner parentheses keep the comma between the template
    // arguments from splitting the macro's argument.
    assert((MetaBaseOffset<RenderObject_Text2, RenderObjectInterface>() == 0));
    DescribeAsRenderObject(b);
}
