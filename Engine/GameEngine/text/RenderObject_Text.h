#pragma once

#include <cstdint>
#include <vector>

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/text/Font.h"
#include "GameEngine/meta/MetaCoreTypes.h"
#include "GameEngine/text/TextKeyBinding.h"

class Agent;
class Dlg;
class DialogResource;
class PlaybackController;
class PropertySet;
class RenderView;
class ResourceConcreteLocation;
class RxVertexArray;

// One string in one bitmap font at its agent's place on screen: wrapped to a width, cut into pages of a few
// lines, revealed character by character under a playback controller, with a drop shadow and a plate. The
// agent's "Text ..." keys drive everything through their change callbacks.
//
// Lifecycle: made by the text module for an agent that inherits "module_text.prop" and attached to the
// agent's node under the empty name; it lives and dies with that attachment. Main thread only.
class RenderObject_Text : public RenderObjectInterface {
public:
    static constexpr const char* kModuleFile = "module_text.prop";

    enum Flags : uint32_t {
        eLeftJustified = 0x1,
        eCentered = 0x2,
        eRightJustified = 0x4,
        eTop = 0x8,
        eMiddle = 0x10,
        eBottom = 0x20,
        eShadow = 0x40,
        eBackground = 0x80,
        eWrap = 0x100,
        eConfine = 0x200,
        eHorizontalMask = 0x7,
        eVerticalMask = 0x38,
    };

    // A draw keeps to this many characters of a page: six 16-bit indices a quad.
    static constexpr int32_t kMaxPageChars = 10922;

    explicit RenderObject_Text(Scene* scene);
    ~RenderObject_Text() override;

    // Binds the object to the agent's property set and applies the agent's current values.
    void AttachToAgent(Agent* agent);

    // The module: publishes "module_text.prop"'s defaults, and attaches an object to an agent that inherits
    // it (none when it does not, or when it has one already).
    static void AddModuleDefaults(PropertySet& set);
    static bool SetupTextModuleProperties(ResourceConcreteLocation* location);
    static RenderObject_Text* AttachTextModule(Agent* agent, const Handle<PropertySet>& moduleSet);
    static RenderObject_Text* GetAgentText(Agent* agent);

    // The dialog binding's text when it has one, else "Text String".
    const String& GetDisplayText();

    void SetRevealController(PlaybackController* controller);
    PlaybackController* GetRevealController() const { return mpRevealController.Get(); }
    // The agent's text object follows the controller (null takes it away): the plain one when the agent has
    // one, else the rich one. An agent with neither is left alone.
    static void SetAgentRevealController(Agent* agent, PlaybackController* controller);
    // Subtitles bound to a display agent reach its text object through this (scenes sit below text).
    static void InstallSubtitleBinding();
    static void RemoveSubtitleBinding();

    // ---- Layout (font units) ----
    float MeasureLine(const String& text, int32_t cursor);
    float MeasureBlockHeight(const String& text);
    float GetLineHeight();
    void BuildPages(const String& text);
    int32_t GetPageCount();
    void SetCurrentPage(int32_t page);
    int32_t GetCurrentPage() const { return mCurrentPage; }
    // The page's first character and the next page's, or -1 outside 0 to pages - 1.
    int32_t GetPageStart(int32_t page) const;
    int32_t GetPageEnd(int32_t page) const;
    float RevealFraction() const;
    int32_t PageFromReveal(const String& text);
    bool AdvancePage();
    int32_t VisibleQuadCount(int32_t texturePage);
    int32_t CollectLines(DCArray<String>* lines, const String& text);
    int32_t CharCount(const String& text);
    // The line start for the line that begins at the character index.
    float LineStartX(const String& text, int32_t cursor);

    // ---- Geometry and drawing ----
    void BuildGeometry(const String& text);
    void Render(RenderSceneContext& context) override;
    void DrawIntoViews();
    void DrawIntoView(RenderView* view);
    // The layout, the page the reveal reached, or a refresh asks for new geometry.
    bool NeedsRebuild(const String& text);
    void* GetObject() override { return this; }

    // Engine-wide switches the script functions set.
    static bool& RenderEmptyChars();
    static int32_t& RefreshFrame();

    // ---- Key callbacks ----
    void SetVisible(bool visible);
    void SetColor(const Color& color);
    void SetFont(const Handle<Font>& font);
    void SetScale(float scale);
    void SetScaleNonProportional(const Vector3& scale);
    void SetKerning(float kerning);
    void SetLeading(float leading);
    void SetSkew(float skew);
    void SetTextValue(const String& text);
    void SetHorizontalAlignment(const EnumHTextAlignmentType& alignment);
    void SetVerticalAlignment(const EnumVTextAlignmentType& alignment);
    void SetBackground(bool on);
    void SetBackgroundColor(const Color& color);
    void SetShadowColor(const Color& color);
    void SetShadowHeight(float height);
    void SetWrapWidth(float width);
    void SetMinWidth(float width);
    void SetMinHeight(float height);
    void SetExtrudeX(float margin);
    void SetExtrudeY(float margin);
    void SetOffset(const Vector3& offset);
    void SetConfine(bool on);
    void SetReferenceScreenSize(const Vector2& size);
    void SetMaxLines(int32_t lines);
    void SetPlaybackSpeed(float speed);
    void SetPercentToDisplay(float percent);
    void SetTextRenderLayer(int32_t layer);
    void SetDialogResource(const Handle<DialogResource>& resource);
    void SetDialogTextName(const String& name);
    void SetDlg(const Handle<Dlg>& dlg);
    void SetDlgNodeName(const String& name);
    void SetWorldSpaceZ(bool on);
    void SetTextAlphaScale(float scale);
    void SetBackgroundAlphaScale(float scale);

    // The characters of a text with their glyphs, decoded once per query.
    struct Chars {
        // What the layout loops ask of each character, decided at decode so that a walk reads one byte.
        enum CharFlags : uint8_t {
            eBreakAfter = 0x01, // a line may break between this character and the next
            eLineEnd = 0x02,
            eWhiteSpace = 0x04,
            eSpace = 0x08,
            eTab = 0x10,
            eHasGlyph = 0x20,
            eInked = 0x40, // a glyph wider than 0
        };
        std::vector<uint32_t> mCodes;
        // One entry more than characters, 0: a look at the character after the last needs no bounds test.
        std::vector<uint8_t> mFlags;
        std::vector<const Font::GlyphInfo*> mGlyphs;
        std::vector<float> mAdvances;
        // The byte where each character starts, then the end.
        std::vector<int32_t> mByteStarts;
        // Running sums of the advances (one more entry than characters), and for each character the index
        // where its unbreakable run ends: every next-word width is one subtraction, made at decode.
        std::vector<float> mAdvanceSums;
        std::vector<int32_t> mWordEnds;
        // For each character, the width of the run after it (0 after the last): what a break after the
        // character must still fit, read in one load by the line loops.
        std::vector<float> mNextWordWidths;
        int32_t Size() const { return int32_t(mCodes.size()); }
    };
    // Null while the font does not load.
    Font* GetLoadedFont();

    WeakPtr<Agent> mpAgent;
    Handle<Font> mhFont;
    // Four per character of the current page (the drawn ones: at most kMaxPageChars).
    int32_t mGlyphVertexCount = 0;
    float mExtents[4] = {};
    Handle<DialogResource> mhDialogResource;
    String mDialogTextName;
    Handle<Dlg> mhDlg;
    String mDlgNodeName;
    String mDialogText;
    String mTextValue;
    bool mbDialogDirty = false;
    bool mbLayoutDirty = false;
    uint32_t mFlags = 0;
    bool mbDraw = true;
    float mScale = 1.0f;
    Vector3 mScaleNonProportional = Vector3(1.0f, 1.0f, 1.0f);
    float mKerning = 1.0f;
    float mLeading = 1.0f;
    float mSkew = 0.0f;
    Color mColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
    float mShadowHeight = 2.0f;
    int32_t mGeometryFrame = -1;
    float mWrapWidth = 0.0f;
    float mMinWidth = 0.0f;
    float mMinHeight = 0.0f;
    float mExtrudeX = 20.0f;
    float mExtrudeY = 20.0f;
    float mPercentToDisplay = 1.0f;
    Vector3 mOffset = Vector3(0.0f, 0.0f, 0.0f);
    Color mBackgroundColor = Color(0.5f, 0.0f, 0.0f, 1.0f);
    Color mShadowColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    float mTextAlphaScale = 1.0f;
    float mBackgroundAlphaScale = 1.0f;
    int32_t mMaxLines = 2;
    int32_t mCurrentPage = 0;
    DCArray<int32_t> mPageStarts;
    Vector2 mReferenceScreenSize = Vector2(800.0f, 450.0f);
    Ptr<PlaybackController> mpRevealController;
    float mPlaybackSpeed = 0.0f;
    bool mbWorldSpaceZ = false;
    // Per font texture page, every page of the font (not only the first four).
    DCArray<int32_t> mPageQuadEnds;
    DCArray<int32_t> mCharTexturePages;
    // The built vertices (x, y, z, u, v per glyph vertex; x, y per plate vertex), copied into the frame at
    // each draw: an unchanged text lays nothing out again.
    std::vector<float> mGlyphVertices;
    std::vector<float> mPlateVertices;

private:
    void DecodeChars(const String& text, Chars& out);
    Chars& CharsOf(const String& text);
    float WrapLimit(Font& font) const;
    bool Wrapping() const { return (mFlags & eWrap) != 0; }
    float MeasureLineAt(const Chars& chars, int32_t cursor, Font& font) const;
    float MeasureBlockHeightOf(const Chars& chars, Font& font) const;
    float LineStartAt(const Chars& chars, int32_t cursor, Font& font) const;
    void BuildPagesOf(const Chars& chars, Font& font);
    void SetFlagBits(uint32_t mask, uint32_t bits);
    // Runs the line breaking of the current page, calling place(index, glyph, x, y) for each glyph placed.
    template <class Place>
    void LayoutPage(const Chars& chars, Font& font, int32_t pageStart, int32_t pageEnd, Place&& place) const;

    TextKeyBinding mKeys;
    // The last decoded text and the font and kerning it was decoded with.
    String mCharsText;
    const Font* mpCharsFont = nullptr;
    float mCharsKerning = 0.0f;
    bool mbCharsValid = false;
    Chars mChars;
};

// "module_dialog.prop", the older dialog system's agent keys; its module attaches no object.
bool SetupDialogModuleProperties(ResourceConcreteLocation* location);

template <>
struct MetaTypeName<RenderObject_Text> {
    static constexpr auto kName = MetaName("RenderObject_Text");
};
template <>
struct MetaTypeSetUp<RenderObject_Text> {
    static void Describe(MetaTypeBuilder<RenderObject_Text>& b);
};
