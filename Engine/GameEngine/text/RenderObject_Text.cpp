/*
 * Connects a bitmap-font text object to its agent's property keys and works out which string it
 * shows. AttachToAgent binds the keys to setters and then pushes the agent's current values
 * through them. The setters store their value and, where line breaking or page cutting depends on
 * it, raise mbLayoutDirty; the dialog setters also raise mbDialogDirty, which makes GetDisplayText
 * look the line up again at its next call. The module functions publish the default value of each
 * key, and the static binding functions lead a subtitle's playback controller to the text object
 * of an agent. Binding must come before the values are applied, and the bindings must be released
 * before the object's members go.
 */
#include "GameEngine/text/RenderObject_Text.h"

#include <algorithm>
#include <cmath>

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/dialog/DialogLine.h"
#include "GameEngine/dialog/DialogResource.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/dlg/DlgManager.h"
#include "GameEngine/dlg/model/DlgNodeKinds.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/PropertySetFromLocation.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Node.h"
#include "GameEngine/scene/Subtitle.h"
#include "GameEngine/text/RenderObject_Text2.h"
#include "GameEngine/text/TextBreak.h"

namespace {

const Symbol kVisibleKey("Runtime: Visible");
const Symbol kColorKey("Text Color");
const Symbol kFontKey("Text Font");
const Symbol kScaleKey("Text Scale");
// The rich text module spells its key "Text Scale Non-Proportional", so a value set under one name
// does not reach the other kind of text object.
const Symbol kScaleNonProportionalKey("Non-Proportional Text Scale");
const Symbol kKerningKey("Text Kerning");
const Symbol kLeadingKey("Text Leading");
const Symbol kSkewKey("Text Skew");
const Symbol kStringKey("Text String");
const Symbol kHorizontalKey("Text Alignment Horizontal");
const Symbol kVerticalKey("Text Alignment Vertical");
const Symbol kBackgroundKey("Text Background");
const Symbol kBackgroundColorKey("Text Background Color");
const Symbol kShadowColorKey("Text Shadow Color");
const Symbol kShadowHeightKey("Text Shadow Height");
const Symbol kWidthKey("Text Width");
const Symbol kMinWidthKey("Text Min Width");
const Symbol kMinHeightKey("Text Min Height");
const Symbol kExtrudeXKey("Text Extrude X");
const Symbol kExtrudeYKey("Text Extrude Y");
const Symbol kOffsetKey("Text Offset");
const Symbol kConfineKey("Text Confine");
const Symbol kReferenceScreenKey("Text Reference Screen Size");
const Symbol kMaxLinesKey("Text Max Lines To Display");
const Symbol kPlaybackSpeedKey("Text Playback Speed");
const Symbol kPercentKey("Text Percent To Display");
const Symbol kRenderLayerKey("Text Render Layer");
const Symbol kDialogFileKey("Text Dialog File");
const Symbol kDialogTextKey("Text Dialog Text Resource");
const Symbol kDlgFileKey("Text Dialog 2.0 File");
const Symbol kDlgNodeKey("Text Dialog 2.0 Node Name");
const Symbol kWorldSpaceZKey("Text World Space Z");
const Symbol kAlphaKey("Text Alpha Multiply");
const Symbol kBackgroundAlphaKey("Text Background Alpha Multiply");
// These three keys get defaults in AddModuleDefaults, but AttachToAgent binds no setter to them:
// changing one calls nothing in this object.
const Symbol kKeyAgentNameKey("Text Key Agent Name");
const Symbol kKeyNameKey("Text Key Name");
const Symbol kKeyFormatKey("Text Key Format String");


// The caller has only a void pointer, so the cast back to the concrete type is what lets the right
// destructor run. Null is accepted and does nothing.
void DeleteText(void* object) {
    if (object) EngineDelete(static_cast<RenderObject_Text*>(object));
}

// Only the delete entry is filled; the other lifetime operations are null for this type.
constexpr MetaLifetimeTable kTextLifetime{nullptr, &DeleteText, nullptr, nullptr, nullptr, nullptr};

} // namespace

// ---- Construction and binding -------------------------------------------------------------------------------

RenderObject_Text::RenderObject_Text(Scene* scene) : RenderObjectInterface(scene, eRegisterAppend) {}

// The bindings hold this object's address, so they are released while every member still exists.
// Left to member destruction, mChars and mCharsText would go before mKeys, because they are
// declared after it.
RenderObject_Text::~RenderObject_Text() {
    mKeys.Release();
}

// A null agent only clears mpAgent. An agent without properties still gives the object its name,
// but nothing is bound and the initial values from the class stay in force. Those differ from the
// module defaults: the class starts with two lines a page and margins of 20, the module publishes
// 0 lines and margins of 2.
void RenderObject_Text::AttachToAgent(Agent* agent) {
    mpAgent = agent;
    if (!agent) return;
    mName = agent->mNameSymbol;
    PropertySet* props = agent->GetAgentProps();
    if (!props) return;
    mKeys.Begin(props, this);
    mKeys.Bind(kVisibleKey, this, &RenderObject_Text::SetVisible);
    mKeys.Bind(kColorKey, this, &RenderObject_Text::SetColor);
    mKeys.Bind(kFontKey, this, &RenderObject_Text::SetFont);
    mKeys.Bind(kScaleKey, this, &RenderObject_Text::SetScale);
    mKeys.Bind(kScaleNonProportionalKey, this, &RenderObject_Text::SetScaleNonProportional);
    mKeys.Bind(kKerningKey, this, &RenderObject_Text::SetKerning);
    mKeys.Bind(kLeadingKey, this, &RenderObject_Text::SetLeading);
    mKeys.Bind(kSkewKey, this, &RenderObject_Text::SetSkew);
    mKeys.Bind(kStringKey, this, &RenderObject_Text::SetTextValue);
    mKeys.Bind(kHorizontalKey, this, &RenderObject_Text::SetHorizontalAlignment);
    mKeys.Bind(kVerticalKey, this, &RenderObject_Text::SetVerticalAlignment);
    mKeys.Bind(kBackgroundKey, this, &RenderObject_Text::SetBackground);
    mKeys.Bind(kBackgroundColorKey, this, &RenderObject_Text::SetBackgroundColor);
    mKeys.Bind(kShadowColorKey, this, &RenderObject_Text::SetShadowColor);
    mKeys.Bind(kShadowHeightKey, this, &RenderObject_Text::SetShadowHeight);
    mKeys.Bind(kWidthKey, this, &RenderObject_Text::SetWrapWidth);
    mKeys.Bind(kMinWidthKey, this, &RenderObject_Text::SetMinWidth);
    mKeys.Bind(kMinHeightKey, this, &RenderObject_Text::SetMinHeight);
    mKeys.Bind(kExtrudeXKey, this, &RenderObject_Text::SetExtrudeX);
    mKeys.Bind(kExtrudeYKey, this, &RenderObject_Text::SetExtrudeY);
    mKeys.Bind(kOffsetKey, this, &RenderObject_Text::SetOffset);
    mKeys.Bind(kConfineKey, this, &RenderObject_Text::SetConfine);
    mKeys.Bind(kReferenceScreenKey, this, &RenderObject_Text::SetReferenceScreenSize);
    mKeys.Bind(kMaxLinesKey, this, &RenderObject_Text::SetMaxLines);
    mKeys.Bind(kPlaybackSpeedKey, this, &RenderObject_Text::SetPlaybackSpeed);
    mKeys.Bind(kPercentKey, this, &RenderObject_Text::SetPercentToDisplay);
    mKeys.Bind(kRenderLayerKey, this, &RenderObject_Text::SetTextRenderLayer);
    mKeys.Bind(kDialogFileKey, this, &RenderObject_Text::SetDialogResource);
    mKeys.Bind(kDialogTextKey, this, &RenderObject_Text::SetDialogTextName);
    mKeys.Bind(kDlgFileKey, this, &RenderObject_Text::SetDlg);
    mKeys.Bind(kDlgNodeKey, this, &RenderObject_Text::SetDlgNodeName);
    mKeys.Bind(kWorldSpaceZKey, this, &RenderObject_Text::SetWorldSpaceZ);
    mKeys.Bind(kAlphaKey, this, &RenderObject_Text::SetTextAlphaScale);
    mKeys.Bind(kBackgroundAlphaKey, this, &RenderObject_Text::SetBackgroundAlphaScale);
    // Comes after the last Bind so that each setter receives the agent's value. Setters such as
    // SetWrapWidth mark the layout without comparing, so the object leaves here with mbLayoutDirty
    // set even when the values equal the initial ones.
    mKeys.CallAll();
}

// ---- The module ---------------------------------------------------------------------------------------------

void RenderObject_Text::AddModuleDefaults(PropertySet& set) {
    // Each value here has the type that the setter bound to the same key takes; a new key needs
    // its default, its Bind and its setter to agree on that type.
    set.SetKeyValue<Color>(kColorKey, Color(1.0f, 1.0f, 1.0f, 1.0f), true);
    set.SetKeyValue<Handle<Font>>(kFontKey, Handle<Font>(), true);
    set.SetKeyValue<float>(kScaleKey, 1.0f, true);
    set.SetKeyValue<Vector3>(kScaleNonProportionalKey, Vector3(1.0f, 1.0f, 1.0f), true);
    set.SetKeyValue<float>(kKerningKey, 1.0f, true);
    set.SetKeyValue<float>(kLeadingKey, 1.0f, true);
    set.SetKeyValue<float>(kSkewKey, 0.0f, true);
    set.SetKeyValue<String>(kStringKey, String(), true);
    EnumHTextAlignmentType horizontal;
    // SetHorizontalAlignment uses this number as an index into its table, where 2 gives eCentered.
    horizontal.mVal = 2;
    set.SetKeyValue<EnumHTextAlignmentType>(kHorizontalKey, horizontal, true);
    set.SetKeyValue<EnumVTextAlignmentType>(kVerticalKey, EnumVTextAlignmentType(), true);
    set.SetKeyValue<bool>(kBackgroundKey, false, true);
    set.SetKeyValue<Color>(kBackgroundColorKey, Color(0.27451f, 0.447059f, 0.843137f, 1.0f), true);
    set.SetKeyValue<Color>(kShadowColorKey, Color(0.0f, 0.0f, 0.0f, 1.0f), true);
    // At or above the 0.1 threshold of SetShadowHeight, so a text with default values has its
    // shadow on.
    set.SetKeyValue<float>(kShadowHeightKey, 1.0f, true);
    // Zero keeps wrapping off: SetWrapWidth turns on eWrap only above 10 after multiplying by 100.
    set.SetKeyValue<float>(kWidthKey, 0.0f, true);
    set.SetKeyValue<float>(kMinWidthKey, 0.0f, true);
    set.SetKeyValue<float>(kMinHeightKey, 0.0f, true);
    set.SetKeyValue<float>(kExtrudeXKey, 2.0f, true);
    set.SetKeyValue<float>(kExtrudeYKey, 2.0f, true);
    set.SetKeyValue<Vector3>(kOffsetKey, Vector3(0.0f, 0.0f, 0.0f), true);
    set.SetKeyValue<bool>(kConfineKey, false, true);
    set.SetKeyValue<Vector2>(kReferenceScreenKey, Vector2(800.0f, 600.0f), true);
    set.SetKeyValue<int32_t>(kMaxLinesKey, 0, true);
    set.SetKeyValue<float>(kPlaybackSpeedKey, 5.0f, true);
    set.SetKeyValue<float>(kPercentKey, 1.0f, true);
    set.SetKeyValue<int32_t>(kRenderLayerKey, 0, true);
    set.SetKeyValue<Handle<DialogResource>>(kDialogFileKey, Handle<DialogResource>(), true);
    set.SetKeyValue<String>(kDialogTextKey, String(), true);
    set.SetKeyValue<Handle<Dlg>>(kDlgFileKey, Handle<Dlg>(), true);
    set.SetKeyValue<String>(kDlgNodeKey, String(), true);
    set.SetKeyValue<bool>(kWorldSpaceZKey, false, true);
    set.SetKeyValue<float>(kAlphaKey, 1.0f, true);
    set.SetKeyValue<float>(kBackgroundAlphaKey, 1.0f, true);
    set.SetKeyValue<String>(kKeyAgentNameKey, String(), true);
    set.SetKeyValue<String>(kKeyNameKey, String(), true);
    set.SetKeyValue<String>(kKeyFormatKey, String(), true);
}

bool RenderObject_Text::SetupTextModuleProperties(ResourceConcreteLocation* location) {
    return SetupTextModuleFile(location, kModuleFile, &AddModuleDefaults);
}

bool SetupDialogModuleProperties(ResourceConcreteLocation* location) {
    // Without a location there is nowhere to load from, so the call fails before the default set
    // is built.
    if (!location) return false;
    PropertySet set;
    set.SetKeyValue<Handle<DialogResource>>(Symbol("Dialog Resource"), Handle<DialogResource>(), true);
    // The one key of the three with a non-empty default: an agent that sets nothing asks for the
    // dialog named "default".
    set.SetKeyValue<String>(Symbol("Dialog Name"), String("default"), true);
    set.SetKeyValue<String>(Symbol("Dialog Branch"), String(), true);
    return LoadPropertySetFromLocation(location, String("module_dialog.prop"), set);
}

RenderObject_Text* RenderObject_Text::AttachTextModule(Agent* agent, const Handle<PropertySet>& moduleSet) {
    return AttachTextObject<RenderObject_Text>(agent, moduleSet);
}

RenderObject_Text* RenderObject_Text::GetAgentText(Agent* agent) { return FindTextObject<RenderObject_Text>(agent); }

void RenderObject_Text::SetAgentRevealController(Agent* agent, PlaybackController* controller) {
    if (RenderObject_Text* text = GetAgentText(agent))
        text->SetRevealController(controller);
    else if (RenderObject_Text2* rich = RenderObject_Text2::GetAgentText2(agent))
        rich->SetRevealController(controller);
}

void RenderObject_Text::InstallSubtitleBinding() {
    // The lambda captures nothing and looks the text object up at each call, so the hook keeps no
    // pointer that could outlive an agent's text.
    Subtitle::spSetTextController = [](Agent& agent, PlaybackController* controller) {
        SetAgentRevealController(&agent, controller);
    };
}

void RenderObject_Text::RemoveSubtitleBinding() { Subtitle::spSetTextController = nullptr; }

// One switch for the whole program: the static is created at the first call, and the returned
// reference lets a caller read or set it in place.
bool& RenderObject_Text::RenderEmptyChars() {
    static bool on = false;
    return on;
}

// Starts at -1, the same value as a new object's mGeometryFrame. RenderObject_Text2 keeps a
// separate number of its own, so a refresh of both kinds has to write both.
int32_t& RenderObject_Text::RefreshFrame() {
    static int32_t frame = -1;
    return frame;
}

// ---- Display text -------------------------------------------------------------------------------------------

const String& RenderObject_Text::GetDisplayText() {
    // The lookup runs only after a dialog key changed. The mark is cleared and the old text
    // dropped first, so a lookup that finds nothing leaves mDialogText empty instead of keeping
    // the previous line, and it is not repeated until the mark is raised again.
    if (mbDialogDirty) {
        mbDialogDirty = false;
        mDialogText = String();
        // The older dialog resource has priority. Once it loads, the Dlg binding is not consulted,
        // even when the resource has no text under mDialogTextName; the result is then "Text
        // String".
        if (mhDialogResource.EnsureLoaded()) {
            HandleLock<DialogResource> lock;
            static_cast<Handle<DialogResource>&>(lock) = mhDialogResource;
            if (DialogResource* resource = mhDialogResource.GetObject()) {
                if (DialogText* text = resource->FindText(mDialogTextName)) {
                    mDialogText = text->GetLangResProxy()->GetText(true);
                    mDialogText.StripBracketed();
                }
            }
        } else if (mhDlg.EnsureLoaded() && !mDlgNodeName.empty() && DlgManager::Instance()) {
            // Reached only when the older resource did not load, the Dlg did, a node name is set
            // and the dialog manager exists.
            if (Dlg* dlg = mhDlg.GetObject()) {
                DlgNode* node = dlg->FindNodeByName(Symbol(mDlgNodeName));
                // The class id is checked before the cast because a name can belong to a node of
                // another kind, which has no mLangResProxy to read. Such a node leaves the dialog
                // text empty.
                if (node && node->GetType() == DlgNodeText::kClassID) {
                    mDialogText = static_cast<DlgNodeText*>(node)->mLangResProxy.GetText();
                    mDialogText.StripBracketed();
                }
            }
        }
    }
    // Emptiness decides, not whether a binding exists: a dialog line that StripBracketed reduced
    // to nothing also falls back to mTextValue. The result refers to a member, so a caller must
    // not hold it across a setter or another call of this method.
    return mDialogText.empty() ? mTextValue : mDialogText;
}

// No layout mark is raised, because the controller changes how much of the text is revealed and
// not where its characters stand.
void RenderObject_Text::SetRevealController(PlaybackController* controller) {
    mpRevealController = Ptr<PlaybackController>(controller);
}

// ---- Key callbacks ------------------------------------------------------------------------------------------

void RenderObject_Text::SetFlagBits(uint32_t mask, uint32_t bits) { mFlags = (mFlags & ~mask) | bits; }

// Visibility is a category flag of the base class, kept apart from the text bits in mFlags.
void RenderObject_Text::SetVisible(bool visible) { SetFlag(eCategoryVisible, visible); }

// The built vertices carry only positions and texture coordinates, so a new colour needs no
// layout. The same holds for the plate and shadow colours and for the two alpha scales.
void RenderObject_Text::SetColor(const Color& color) {
    mColor = color;
}

void RenderObject_Text::SetFont(const Handle<Font>& font) {
    if (mhFont == font) return;
    mhFont = font;
    // The decoded characters hold pointers to glyphs of the font they were decoded with, so they
    // must not be used with another font.
    mbCharsValid = false;
    mbLayoutDirty = true;
}

// Layout works in font units, before scaling, so neither scale setter marks it.
void RenderObject_Text::SetScale(float scale) { mScale = scale; }
void RenderObject_Text::SetScaleNonProportional(const Vector3& scale) { mScaleNonProportional = scale; }

// The character advances depend on kerning, yet mbCharsValid is left alone: the decoded text
// records its own kerning in mCharsKerning.
void RenderObject_Text::SetKerning(float kerning) {
    if (mKerning == kerning) return;
    mKerning = kerning;
    mbLayoutDirty = true;
}

void RenderObject_Text::SetLeading(float leading) {
    if (mLeading == leading) return;
    mLeading = leading;
    mbLayoutDirty = true;
}

void RenderObject_Text::SetSkew(float skew) {
    if (mSkew == skew) return;
    mSkew = skew;
    mbLayoutDirty = true;
}

void RenderObject_Text::SetTextValue(const String& text) {
    // Setting the same string again changes nothing, so a text that is being read keeps its page.
    if (mTextValue == text) return;
    mTextValue = text;
    // The old page number may not exist in the new text.
    mCurrentPage = 0;
    mbLayoutDirty = true;
}

void RenderObject_Text::SetHorizontalAlignment(const EnumHTextAlignmentType& alignment) {
    static constexpr uint32_t kBits[] = {0, eLeftJustified, eCentered, eRightJustified};
    // A value outside 0 to 3 would read past the table, so it counts as 0 and clears the alignment
    // bits. For example, 3 gives eRightJustified (0x4) and 7 gives no bit.
    const uint32_t bits = alignment.mVal >= 0 && alignment.mVal <= 3 ? kBits[alignment.mVal] : 0;
    if ((mFlags & eHorizontalMask) == bits) return;
    SetFlagBits(eHorizontalMask, bits);
    mbLayoutDirty = true;
}

void RenderObject_Text::SetVerticalAlignment(const EnumVTextAlignmentType& alignment) {
    static constexpr uint32_t kBits[] = {0, eTop, eMiddle, eBottom};
    // Same scheme as the horizontal setter, in the bits of eVerticalMask: 1 gives 0x8, 2 gives
    // 0x10 and 3 gives 0x20.
    const uint32_t bits = alignment.mVal >= 0 && alignment.mVal <= 3 ? kBits[alignment.mVal] : 0;
    if ((mFlags & eVerticalMask) == bits) return;
    SetFlagBits(eVerticalMask, bits);
    mbLayoutDirty = true;
}

void RenderObject_Text::SetBackground(bool on) {
    // The bit test yields 0 or 0x80, so it is turned into a bool before it is compared with the
    // argument.
    if (((mFlags & eBackground) != 0) == on) return;
    SetFlagBits(eBackground, on ? uint32_t(eBackground) : 0u);
    mbLayoutDirty = true;
}

void RenderObject_Text::SetBackgroundColor(const Color& color) {
    mBackgroundColor = color;
}

void RenderObject_Text::SetShadowColor(const Color& color) {
    mShadowColor = color;
}

void RenderObject_Text::SetShadowHeight(float height) {
    mShadowHeight = height;
    // The height is stored either way and the flag alone decides whether there is a shadow: 0.1
    // turns it on, 0.05 turns it off.
    SetFlagBits(eShadow, height >= 0.1f ? uint32_t(eShadow) : 0u);
}

// The key counts in hundreds of layout units: 2.5 becomes 250 and turns wrapping on.
void RenderObject_Text::SetWrapWidth(float width) {
    // Single precision throughout: 0.1 x 100 is 10 and leaves wrapping off.
    mWrapWidth = width * 100.0f;
    SetFlagBits(eWrap, mWrapWidth > 10.0f ? uint32_t(eWrap) : 0u);
    mbLayoutDirty = true;
}

void RenderObject_Text::SetMinWidth(float width) {
    // Scaled by 100 like the wrap width, so that the two can be compared: a key value of 1.5 is
    // 150.
    mMinWidth = width * 100.0f;
    mbLayoutDirty = true;
}

void RenderObject_Text::SetMinHeight(float height) {
    mMinHeight = height * 100.0f;
    mbLayoutDirty = true;
}

void RenderObject_Text::SetExtrudeX(float margin) {
    // Negative margins and NaN both fail the comparison and become 0. Clamping before the equality
    // test means that -3 over a margin of 0 causes no new layout.
    margin = margin > 0.0f ? margin : 0.0f;
    if (mExtrudeX == margin) return;
    mExtrudeX = margin;
    mbLayoutDirty = true;
}

void RenderObject_Text::SetExtrudeY(float margin) {
    margin = margin > 0.0f ? margin : 0.0f;
    if (mExtrudeY == margin) return;
    mExtrudeY = margin;
    mbLayoutDirty = true;
}

// Offset, confinement and reference size affect where the finished text is placed, so they leave
// the layout mark alone.
void RenderObject_Text::SetOffset(const Vector3& offset) { mOffset = offset; }
void RenderObject_Text::SetConfine(bool on) { SetFlagBits(eConfine, on ? uint32_t(eConfine) : 0u); }
void RenderObject_Text::SetReferenceScreenSize(const Vector2& size) { mReferenceScreenSize = size; }

void RenderObject_Text::SetMaxLines(int32_t lines) {
    // The number of lines decides where pages are cut, so the page starts have to be found again.
    mMaxLines = lines;
    mbLayoutDirty = true;
}

void RenderObject_Text::SetPlaybackSpeed(float speed) { mPlaybackSpeed = speed; }
void RenderObject_Text::SetPercentToDisplay(float percent) { mPercentToDisplay = percent; }
void RenderObject_Text::SetTextRenderLayer(int32_t layer) { mRenderLayer = layer; }

void RenderObject_Text::SetDialogResource(const Handle<DialogResource>& resource) {
    if (mhDialogResource == resource) return;
    mhDialogResource = resource;
    // Both marks are needed: the first makes GetDisplayText look up the string, the second has
    // that string laid out. The other dialog setters do the same.
    mbDialogDirty = mbLayoutDirty = true;
}

void RenderObject_Text::SetDialogTextName(const String& name) {
    if (mDialogTextName == name) return;
    mDialogTextName = name;
    mbDialogDirty = mbLayoutDirty = true;
}

void RenderObject_Text::SetDlg(const Handle<Dlg>& dlg) {
    if (mhDlg == dlg) return;
    mhDlg = dlg;
    mbDialogDirty = mbLayoutDirty = true;
}

void RenderObject_Text::SetDlgNodeName(const String& name) {
    if (mDlgNodeName == name) return;
    mDlgNodeName = name;
    mbDialogDirty = mbLayoutDirty = true;
}

void RenderObject_Text::SetWorldSpaceZ(bool on) { mbWorldSpaceZ = on; }
void RenderObject_Text::SetTextAlphaScale(float scale) { mTextAlphaScale = scale; }
void RenderObject_Text::SetBackgroundAlphaScale(float scale) { mBackgroundAlphaScale = scale; }

// ---- Type description ---------------------------------------------------------------------------------------

void MetaTypeSetUp<RenderObject_Text>::Describe(MetaTypeBuilder<RenderObject_Text>& b) {
    // The strings are the names under which the members are published, independent of the C++
    // names, so renaming a member here leaves its published name as it was. Only the listed
    // members are described.
    b.Lifetime(&kTextLifetime);
    b.Member("mFlags", &RenderObject_Text::mFlags);
    b.Member("mhFont", &RenderObject_Text::mhFont);
    b.Member("mbDraw", &RenderObject_Text::mbDraw);
    b.Member("mTextValue", &RenderObject_Text::mTextValue);
    b.Member("mScale", &RenderObject_Text::mScale);
    b.Member("mScaleNonProportional", &RenderObject_Text::mScaleNonProportional);
    b.Member("mColor", &RenderObject_Text::mColor);
    b.Member("mShadowColor", &RenderObject_Text::mShadowColor);
    b.Member("mbWorldSpaceZ", &RenderObject_Text::mbWorldSpaceZ);
    b.Member("mTextAlphaScale", &RenderObject_Text::mTextAlphaScale);
    b.Member("mBackgroundAlphaScale", &RenderObject_Text::mBackgroundAlphaScale);
}
