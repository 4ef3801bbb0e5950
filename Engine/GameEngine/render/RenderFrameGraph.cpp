/*
 * Builds one frame as scenes, views and passes on the graph's linear heap, then walks the views
 * and issues the device calls. The calls go in a fixed order: Setup, scenes, views with their
 * passes and draws, Finish, Execute. Linking a pass counts a use of each of its targets in the
 * target table, and running or skipping the pass gives those uses back, so a texture is taken at
 * its first binding and returned after its last use. Camera and post-effect blocks are shared by
 * passes with the same camera, size and viewport and are filled in Finish. While running, a small
 * stack of bindings in the execution state records what is bound, so that a pass changes targets
 * only where it differs from the one before.
 */
#include "GameEngine/render/RenderFrameGraph.h"

#include "GameEngine/core/DisplayState.h"
#include "GameEngine/core/FrameClock.h"
#include "GameEngine/render/DynamicDrawPool.h"
#include "GameEngine/render/EffectParameterBlocks.h"
#include "GameEngine/render/RenderTargetContext.h"
#include "GameEngine/render/RenderTargetPool.h"
#include "GameEngine/render/RenderFrameManager.h"
#include "GameEngine/render/RenderObjectInterface.h"
#include "GameEngine/render/RenderPreferences.h"
#include "GameEngine/render/RenderResourceUpdateQueue.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/render/StaticRenderResources.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneSettings.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// Longest name kept, without its terminator; buffers are declared one byte larger.
constexpr int32_t kMaxFormattedName = 1024;

// Names are formatted every frame, nearly all from plain "%s" formats: those are copied here, and any other
// directive goes to the C library. False, with the arguments untouched, when the format needs the library.
bool FormatPlain(char (&buffer)[kMaxFormattedName + 1], int32_t& length, const char* format, va_list args) {
    // The whole format is checked before an argument is read, so a refusal costs nothing. It also
    // guarantees that a '%' is followed by 's' or another '%', which lets the second loop step
    // over that character without meeting the terminator.
    for (const char* f = format; *f; ++f)
        if (*f == '%' && f[1] != 's' && f[1] != '%') return false;
    va_list strings;
    // The arguments are walked through a copy, which leaves the caller's list at its first
    // argument.
    va_copy(strings, args);
    int32_t used = 0;
    // Counts characters even when they no longer fit, as vsnprintf does: a name of 1030 characters
    // stores 1024 and reports 1030.
    auto put = [&](char c) {
        if (used < kMaxFormattedName) buffer[used] = c;
        ++used;
    };
    for (const char* f = format; *f; ++f) {
        if (*f != '%') {
            put(*f);
            continue;
        }
        ++f;
        if (*f == '%') {
            put('%');
            continue;
        }
        const char* text = va_arg(strings, const char*);
        // A null string argument is printed as "(null)" instead of being read.
        for (text = text ? text : "(null)"; *text; ++text) put(*text);
    }
    va_end(strings);
    buffer[std::min(used, kMaxFormattedName)] = '\0';
    length = used;
    return true;
}

// Formats on the stack first, so the heap gives up only the bytes the text needs. The fallback is
// the name the caller already had: it stays when formatting fails or the heap is full.
const char* FormatIntoHeap(LinearHeap& heap, const char* fallback, const char* format, va_list args) {
    char buffer[kMaxFormattedName + 1];
    int32_t length = 0;
    if (!FormatPlain(buffer, length, format, args)) length = std::vsnprintf(buffer, sizeof(buffer), format, args);
    if (length < 0) return fallback;
    // A length of 5 takes 6 bytes; a length of 3000 is cut to 1024 characters and takes 1025.
    const size_t size = std::min<size_t>(size_t(length), kMaxFormattedName) + 1;
    char* text = static_cast<char*>(heap.Alloc(uint32_t(size), 1));
    if (!text) return fallback;
    std::memcpy(text, buffer, size);
    text[size - 1] = '\0';
    return text;
}

// Puts a target index at the head of a release list. No use is counted here: the list only says
// which uses to give back later. A negative index means no target and is refused.
bool PushHold(RenderTargetHold*& list, LinearHeap& heap, int32_t index) {
    if (index < 0) return false;
    RenderTargetHold* hold = heap.New<RenderTargetHold>();
    if (!hold) return false;
    hold->mIndex = index;
    hold->mpNext = list;
    list = hold;
    return true;
}

// Gives back one use for each entry, so an index listed twice is released twice. The list itself
// is not emptied, so it must be walked once per frame.
void ReleaseHolds(RenderTargetHold* list, RenderTargetTable* table) {
    if (!table) return;
    for (RenderTargetHold* hold = list; hold; hold = hold->mpNext) table->Release(hold->mIndex);
}

// An index of -1 in the first member of the pair marks an empty colour slot.
bool SlotUsed(const RenderTargetPairs& targets, int32_t slot) { return targets.mColor[slot][0] != -1; }

constexpr float kSharpDetailConstant = 200.0f;
constexpr float kCameraFilterConstant = 800.0f;

// A field name as a template argument: each name is looked up in the field table once, not per frame.
template <size_t N>
struct FieldName {
    // N counts the terminator, so the stored text is a complete C string for the look-up.
    char text[N];
    constexpr FieldName(const char (&name)[N]) { std::copy_n(name, N, text); }
};

// Each name instantiates its own function and so its own static pointer. The result of the first
// look-up is kept for the whole run, a null one included, so the field table has to be ready
// before the first block is filled.
template <FieldName name>
const RxEffectParameterField* FieldNamed() {
    static const RxEffectParameterField* const sField = ParameterTypes::FindField(name.text);
    return sField;
}

// The field's offset counts floats, not bytes, as it is added to a float pointer. The copy stops
// at the field's own size, so four values for a three-float field cannot spill into its neighbour.
// An unknown field is skipped.
void PutBlockField(float* block, const RxEffectParameterField* field, const float* values, int32_t count) {
    if (!field) return;
    std::memcpy(block + field->offset, values, size_t(std::min(count, field->FloatCount())) * sizeof(float));
}

// Shaders read matrices by columns.
void PutBlockMatrix(float* block, const RxEffectParameterField* field, const Matrix4& m) {
    // Transposes the matrix: m[3][0] lands in columns[3] and m[0][3] in columns[12].
    float columns[16];
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j) columns[i * 4 + j] = m[j][i];
    PutBlockField(block, field, columns, 16);
}

// Zero in gives zero out, so an empty target or equal clip planes put no infinity into a shader
// block.
float SafeReciprocal(float value) { return value != 0.0f ? 1.0f / value : 0.0f; }

} // namespace

// Writes everything the shaders need to know about one camera drawing into one target. The width
// and height are the whole target's, while the viewport is the part of it in use. It runs from
// PrepareViewParameters, once per distinct set of view parameters.
void FillCameraParameterBlock(float* block, Camera& camera, const Viewport& viewport, int32_t width, int32_t height) {
    const Matrix4 view = camera.GetViewMatrix();
    const Matrix4 projection = camera.GetProjectionMatrix();
    Matrix4 previous;
    camera.GetPreviousViewMatrix(previous);
    float horizontal = 0.0f, vertical = 0.0f;
    camera.GetFieldOfViewExtents(horizontal, vertical);
    const float nearClip = camera.mNearClip, farClip = camera.mFarClip;
    // The width and height of the view at distance 1, twice the tangent of the half angle: a field
    // of view of 90 degrees gives 2 * tan(45) = 2.
    const float tanH = 2.0f * std::tan(horizontal * 0.5f), tanV = 2.0f * std::tan(vertical * 0.5f);
    const float w = float(width), h = float(height);
    int32_t renderWidth = 0, renderHeight = 0;
    RenderResolutionGet(renderWidth, renderHeight);
    const Vector3& position = camera.GetTransform().mTrans;

    PutBlockMatrix(block, FieldNamed<"sViewProjectionMatrix">(), view * projection);
    // The third column of the view matrix. Its dot product with (x, y, z, 1) is the depth in view
    // space, so a shader needs no full matrix for it.
    const float viewZ[4] = {view[0][2], view[1][2], view[2][2], view[3][2]};
    PutBlockField(block, FieldNamed<"sTransposeViewZ">(), viewZ, 4);
    const float params[4] = {tanH, tanV, camera.GetAspectRatio(), farClip};
    PutBlockField(block, FieldNamed<"sCameraParams">(), params, 4);
    const float where[3] = {position.x, position.y, position.z};
    PutBlockField(block, FieldNamed<"sCameraPosition">(), where, 3);
    // Scales with the width of one pixel at distance 1: for tanH 2 and a target 1000 wide, 200 * 2
    // / 1000 = 0.4.
    const float sharp = kSharpDetailConstant * tanH * SafeReciprocal(w);
    PutBlockField(block, FieldNamed<"sSharpDetailFilter">(), &sharp, 1);
    // The viewport as shares of the target, size first and then offset: the right half of a 1280 x
    // 720 target gives 0.5, 1, 0.5, 0.
    const float area[4] = {float(viewport.mWidth) * SafeReciprocal(w), float(viewport.mHeight) * SafeReciprocal(h),
                           float(viewport.mX) * SafeReciprocal(w), float(viewport.mY) * SafeReciprocal(h)};
    PutBlockField(block, FieldNamed<"sViewport">(), area, 4);
    const float backBuffer[4] = {SafeReciprocal(w), SafeReciprocal(h), SafeReciprocal(w), -SafeReciprocal(h)};
    PutBlockField(block, FieldNamed<"sBackbufferParams">(), backBuffer, 4);
    // Taken from the render resolution and not from the target, so it stays the same for passes
    // that draw into smaller targets.
    const float gameSize[2] = {SafeReciprocal(float(renderWidth)), SafeReciprocal(float(renderHeight))};
    PutBlockField(block, FieldNamed<"sInvGameSize">(), gameSize, 2);
    const float filter[2] = {SafeReciprocal(tanH * farClip * kCameraFilterConstant),
                             SafeReciprocal(tanV * farClip * kCameraFilterConstant)};
    PutBlockField(block, FieldNamed<"sCameraFilterSize">(), filter, 2);
    PutBlockMatrix(block, FieldNamed<"sProjectionMatrix">(), projection);
    PutBlockMatrix(block, FieldNamed<"sViewMatrix">(), view);
    PutBlockMatrix(block, FieldNamed<"sInvViewMatrix">(), view.Inverse());
    // Last frame's view goes with this frame's projection, so a change of the field of view alone
    // does not show up as movement.
    PutBlockMatrix(block, FieldNamed<"sPrevViewProjectionMatrix">(), previous * projection);
    const float range = farClip - nearClip;
    // Two terms of a perspective depth mapping: near 1 and far 101 give 101 / 100 = 1.01 and -1 /
    // 100 = -0.01.
    const float unproject[2] = {farClip * SafeReciprocal(range), -nearClip * SafeReciprocal(range)};
    PutBlockField(block, FieldNamed<"sUnprojectDepthParam">(), unproject, 2);
    // The camera's exposure is a power of two: 0 leaves brightness alone, 1 doubles it, -1 halves
    // it. The result is above zero for ordinary values, which gives the reciprocal below a
    // meaning.
    const float exposure = std::exp2(camera.mExposure);
    PutBlockField(block, FieldNamed<"sExposure">(), &exposure, 1);
    const float inverse = SafeReciprocal(exposure);
    PutBlockField(block, FieldNamed<"sInvExposure">(), &inverse, 1);
}

// Copies the colours as they are. AddScene has already turned them linear where gamma correction
// is on, and a second conversion here would darken them.
void FillSceneParameterBlock(float* block, const RenderScene& scene) {
    SceneShadingSettings settings;
    settings.mFogColor = scene.mFogColor;
    settings.mColorPlaneColor = scene.mColorFxColor;
    settings.mShadowColor = scene.mShadowColor;
    settings.mFogNear = scene.mFogNear;
    settings.mFogFar = scene.mFogFar;
    settings.mbHDR = scene.mbHDRValue;
    FillSceneBlock(block, settings);
}

// The preference colour with alpha 0, converted to linear when gamma correction is on. ExecutePass
// asks for it each time it binds the back buffer, so a changed preference shows at the next
// binding.
Color GetWindowBackgroundColor() {
    const DisplayState& state = DisplayState::Get();
    Color color(state.mClearColor[0], state.mClearColor[1], state.mClearColor[2], 0.0f);
    if (RenderPrefs::Get().mbGammaCorrect) color.GammaToLinear();
    return color;
}

// ---- Target pairs and the target table --------------------------------------------------------------------------

void RenderTargetPairs::Init(int32_t index, int32_t value) {
    *this = RenderTargetPairs();
    // The assignment above has reset all pairs and the depth, so just slot 0 is in use afterwards.
    mColor[0][0] = index;
    mColor[0][1] = value;
}

// Slots outside 0 to 3 are ignored. An index of -1 empties a slot again.
void RenderTargetPairs::SetPair(int32_t index, int32_t slot, int32_t value) {
    if (slot < 0 || slot >= 4) return;
    mColor[slot][0] = index;
    mColor[slot][1] = value;
}

// The source installed at this moment decides where the texture goes, so the source must not
// change while the table still holds textures.
void RenderTargetTable::GiveBack(Ptr<RxTexture>& texture) {
    // A texture of the pool returns to it; one from an installed source just goes.
    if (texture && !spSource) RenderTargetPool::Release(texture.Get());
    texture = nullptr;
}

// Describes a target without making a texture; that happens in Acquire, when a pass first binds
// it. The returned index is the target's identity for the rest of the frame. A full table gives
// -1, the value that marks an empty slot in the pairs.
int32_t RenderTargetTable::Register(const char* name, int32_t usage, int32_t width, int32_t height,
                                   const Color& clearColor, float clearDepth, uint32_t clearStencil) {
    if (mCount >= kMaxTargets) return -1;
    Entry& entry = mEntries[mCount];
    entry.mpName = name ? name : "RenderTarget";
    entry.mUsage = usage;
    entry.mWidth = std::max(width, 0);
    entry.mHeight = std::max(height, 0);
    entry.mClearColor = clearColor;
    entry.mClearDepth = clearDepth;
    entry.mClearStencil = clearStencil;
    entry.mbRegistered = false;
    return mCount++;
}

void RenderTargetTable::FinishRegistration(int32_t index) {
    if (Entry* entry = GetEntry(index)) entry->mbRegistered = true;
}

// Takes over what the target context learned after registration: the final names and the owners
// outside the graph. Finish releases the dynamic targets just before, because only the released
// list is read here.
void RenderTargetTable::Build(const RenderTargetContext& context) {
    // By now every dynamic target of the frame is on the released list.
    for (const DynamicRenderTarget* record = context.GetFirstReleased(); record; record = record->mpNext) {
        Entry* entry = GetEntry(record->mTableIndex);
        if (!entry) continue;
        if (record->mpName) entry->mpName = record->mpName;
        // The outside owner's use keeps the texture until the frame has ended.
        if (record->mpOwner) {
            entry->mpOwner = record->mpOwner;
            // This use belongs to no pass. It keeps the count above zero when the last pass is
            // done, and EndFrame takes it off again.
            ++entry->mUseCount;
        }
    }
    mbBuilt = true;
}

// Counts once per slot, so a target in two slots has two uses. ReleaseUses walks the same slots
// and must be called once for each call made here.
void RenderTargetTable::AddUses(const RenderTargetPairs& targets) {
    for (int32_t slot = 0; slot < 4; ++slot)
        if (Entry* entry = GetEntry(targets.mColor[slot][0])) ++entry->mUseCount;
    if (Entry* entry = GetEntry(targets.mDepth)) ++entry->mUseCount;
}

// The first pair with a valid index decides, colour slots 0 to 3 before the depth target. With no
// valid target the outputs are left as they were, so callers set them beforehand.
bool RenderTargetTable::GetSize(const RenderTargetPairs& targets, int32_t& width, int32_t& height) const {
    for (int32_t slot = 0; slot <= 4; ++slot) {
        const int32_t index = slot < 4 ? targets.mColor[slot][0] : targets.mDepth;
        if (index < 0 || index >= mCount) continue;
        width = mEntries[index].mWidth;
        height = mEntries[index].mHeight;
        return true;
    }
    return false;
}

// Turns table indices into textures just before a pass binds them. A target that already has a
// texture keeps it, so later passes add to the same image until Retire or the last Release takes
// it away. The clear values come along, while the clear flags are left to the caller.
void RenderTargetTable::Acquire(const RenderTargetPairs& targets, uint64_t, RenderTargetSet& set,
                                RenderClearParams& clear) {
    set.Init(nullptr, 0);
    bool clearTaken = false;
    auto texture = [&](int32_t index) -> RxTexture* {
        Entry* entry = GetEntry(index);
        if (!entry) return nullptr;
        if (!entry->mpTexture)
            entry->mpTexture = spSource ? spSource(entry->mWidth, entry->mHeight, entry->mUsage)
                                        : Ptr<RxTexture>(RenderTargetPool::Acquire(entry->mUsage, entry->mWidth, entry->mHeight, 1));
        // One set of clear values serves the whole binding, taken from the first target found.
        // With a colour and a depth target bound, the depth value comes from the colour target's
        // entry; the depth target's own counts when no colour slot is used.
        if (!clearTaken) {
            clear.mColor = entry->mClearColor;
            clear.mDepth = entry->mClearDepth;
            clear.mStencil = entry->mClearStencil;
            clearTaken = true;
        }
        return entry->mpTexture.Get();
    };
    // A negative second value in a pair is passed on as 0.
    for (int32_t slot = 0; slot < 4; ++slot)
        if (RxTexture* colour = texture(targets.mColor[slot][0]))
            set.SetTarget(colour, slot, std::max(targets.mColor[slot][1], 0));
    if (RxTexture* depth = texture(targets.mDepth)) set.SetDepth(depth);
}

void RenderTargetTable::ReleaseUses(const RenderTargetPairs& targets) {
    for (int32_t slot = 0; slot < 4; ++slot) Release(targets.mColor[slot][0]);
    Release(targets.mDepth);
}

void RenderTargetTable::Release(int32_t index) {
    Entry* entry = GetEntry(index);
    // Surplus releases are ignored, so the count never drops below zero here.
    if (!entry || entry->mUseCount <= 0) return;
    // The last use gives the texture back; the previous one stays readable until the frame ends.
    if (--entry->mUseCount == 0) GiveBack(entry->mpTexture);
}

// Ends the drawing into the current texture and keeps it readable as the previous one; the next
// Acquire then starts a new texture. With A current and B previous, B goes back and A becomes
// previous. Called again before a new Acquire, it gives A back as well. The use count does not
// change.
void RenderTargetTable::Retire(int32_t index) {
    Entry* entry = GetEntry(index);
    if (!entry) return;
    GiveBack(entry->mpPrevious);
    entry->mpPrevious = std::move(entry->mpTexture);
    entry->mpTexture = nullptr;
    ++entry->mRetireCount;
}

// Hands finished textures to their outside owners, then empties the table. The order matters:
// ReleaseAll would send those textures back to the pool before the owners got them.
void RenderTargetTable::EndFrame() {
    for (int32_t i = 0; i < mCount; ++i) {
        Entry& entry = mEntries[i];
        if (!entry.mpOwner) continue;
        if (entry.mUseCount > 0) --entry.mUseCount;
        // A retired texture is the last finished image, so it goes first; the current one serves
        // when nothing was retired.
        Ptr<RxTexture>& drawn = entry.mpPrevious ? entry.mpPrevious : entry.mpTexture;
        PooledRenderTarget* record = nullptr;
        if (drawn) {
            record = spSource ? nullptr : RenderTargetPool::Detach(drawn.Get());
            // A texture from an installed source (or one the pool lost) gets a record of its own.
            if (!record && (record = EngineNew<PooledRenderTarget>())) {
                record->mpTexture = drawn;
                record->mUsage = entry.mUsage;
            }
            // The record holds the texture now. Clearing the table's pointer keeps ReleaseAll from
            // returning it to the pool as well. Without a record the pointer stays and the texture
            // is released as usual.
            if (record) drawn = nullptr;
        }
        RenderTargetOwner* owner = entry.mpOwner;
        // Cleared before the call so that the entry delivers once. The owner is also told when
        // nothing was drawn: it then receives null.
        entry.mpOwner = nullptr;
        owner->Receive(record);
    }
    ReleaseAll();
}

// Drops every texture whatever its use count says; the entries themselves remain registered.
void RenderTargetTable::ReleaseAll() {
    for (int32_t i = 0; i < mCount; ++i) {
        mEntries[i].mUseCount = 0;
        GiveBack(mEntries[i].mpTexture);
        GiveBack(mEntries[i].mpPrevious);
    }
}

// ---- Passes -----------------------------------------------------------------------------------------------------

void RenderPass::SetName(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The name already set is the fallback, so a failed format leaves it in place.
    mpName = FormatIntoHeap(*mpHeap, mpName, format, args);
    va_end(args);
}

// Starts from the pass's own parameters, which bring in the frame, the scene and the camera.
RenderInst* RenderPass::AllocRenderInst() { return AllocRenderInst(mParameters); }

// The instance is in the draw list before the caller has filled it in, so one that has been asked
// for must also be completed before the graph runs.
RenderInst* RenderPass::AllocRenderInst(const ParameterChain& binding) {
    RenderInst* inst = mpHeap->New<RenderInst>();
    if (!inst) return nullptr;
    inst->mParameters = binding;
    mDrawList.Push(inst);
    return inst;
}

RenderInst* RenderPass::CopyRenderInst(const RenderInst& source) {
    RenderInst* inst = mpHeap->New<RenderInst>();
    if (!inst) return nullptr;
    // The copy is pushed below; its own link and sorted state start afresh.
    inst->mSortKey = source.mSortKey;
    inst->mpEffect = source.mpEffect;
    // The copy draws with this pass's parameters and not the source's, which is how one object is
    // drawn again under another camera.
    inst->mParameters = mParameters;
    inst->mRenderState = source.mRenderState;
    inst->mpRanges = source.mpRanges;
    inst->mpVertexArray = source.mpVertexArray;
    inst->mEffectPass = source.mEffectPass;
    inst->mMinIndex = source.mMinIndex;
    inst->mMaxIndex = source.mMaxIndex;
    mDrawList.Push(inst);
    return inst;
}

// Names a target whose use is given back right after this pass, whether the pass ran or was
// skipped.
void RenderPass::HoldTarget(int32_t index) { PushHold(mpReleaseList, *mpHeap, index); }

// ---- Views ------------------------------------------------------------------------------------------------------

void RenderView::SetName(const char* format, ...) {
    va_list args;
    va_start(args, format);
    mpName = FormatIntoHeap(*mpHeap, mpName, format, args);
    va_end(args);
}

// Makes a pass with this view's camera, viewport and parameters and lists it in the scene, but
// does not place it in a drawing sequence. LinkPass does that, perhaps in another view.
RenderPass* RenderView::CreatePass(const RenderPassDesc& desc, RenderTargetTable& targets) {
    RenderPass* pass = mpHeap->New<RenderPass>();
    if (!pass) return nullptr;
    pass->mpView = this;
    pass->mpHeap = mpHeap;
    pass->mDesc = desc;
    int32_t width = 0, height = 0;
    if (desc.mbBackBuffer)
        WindowResolutionGet(width, height);
    else
        targets.GetSize(desc.mTargets, width, height);
    pass->mWidth = width;
    pass->mHeight = height;
    const float* relative = mDesc.mRelativeViewport;
    const int32_t border = mDesc.mBorder;
    // The relative viewport holds shares of the target, cut to whole pixels: with no border, 0.5,
    // 0, 0.5, 1 on 1280 x 720 gives 640, 0, 640, 720.
    pass->mViewport.Set(int32_t(relative[0] * float(width)) - 2 * border, int32_t(relative[1] * float(height)) - 2 * border,
                        int32_t(relative[2] * float(width)) + border, int32_t(relative[3] * float(height)) + border,
                        mDesc.mMinDepth, mDesc.mMaxDepth);
    // Without parameters the pass keeps its default chain and is still created.
    if (const ParameterChain* parameters =
            mpScene->GetViewParameters(mDesc.mpCamera, width, height, pass->mViewport))
        pass->mParameters = *parameters;
    RenderScene& scene = *mpScene;
    pass->mpScenePrev = scene.mpLastPass;
    if (scene.mpLastPass)
        scene.mpLastPass->mpSceneNext = pass;
    else
        scene.mpFirstPass = pass;
    scene.mpLastPass = pass;
    ++scene.mPassCount;
    return pass;
}

// The sequence is the order of execution. The links sit in the node itself, so a node can be in
// one view's sequence at a time.
void RenderView::AppendNode(RenderPassNode* node) {
    node->mpNext = nullptr;
    node->mpPrev = mpLastNode;
    if (mpLastNode)
        mpLastNode->mpNext = node;
    else
        mpFirstNode = node;
    mpLastNode = node;
    ++mNodeCount;
}

void RenderView::LinkPass(RenderPass* pass, RenderTargetTable& targets) {
    const int32_t index = pass->mDesc.mPassIndex;
    // A pass made for another view (a viewport's pass run in the main view's sequence) takes that view's
    // draws: objects attached to it find the pass through its own table, and this view's pass stays its own.
    RenderView& owner = pass->mpView ? *pass->mpView : *this;
    // The table keeps the last pass linked under an index, and that is where objects find it. An
    // earlier pass with the same index still runs in the sequence.
    if (index >= 0 && index < RenderPass::kPassTableSize) owner.mpPassTable[index] = pass;
    // Every use counted here is given back by Execute or ReleaseTargets. The back buffer is no
    // table entry and has no count.
    if (!pass->mDesc.mbBackBuffer) targets.AddUses(pass->mDesc.mTargets);
    // The mask has 32 bits, so higher indices wrap around: index 35 shares bit 3 with index 3.
    owner.mPassMask |= 1u << (uint32_t(index) % 32u);
    AppendNode(pass);
}

RenderPass* RenderView::AddPass(const RenderPassDesc& desc, RenderTargetTable& targets) {
    return AddPassFrom(*this, desc, targets);
}

// The pass belongs to the other view, with its camera, viewport and pass table, but it runs at
// this point of this view's sequence.
RenderPass* RenderView::AddPassFrom(RenderView& other, const RenderPassDesc& desc, RenderTargetTable& targets) {
    RenderPass* pass = other.CreatePass(desc, targets);
    if (pass) LinkPass(pass, targets);
    return pass;
}

// Sets up two passes on the back buffer: index 3 clears as asked, and index 4 draws over it with
// no clear of its own requested. False means that at least one pass could not be made; the first
// may then already be linked.
bool RenderView::AddBackBufferPasses(const RenderClearParams& clear, RenderTargetTable& targets) {
    RenderPassDesc desc;
    desc.mbBackBuffer = true;
    desc.mPassIndex = 3;
    desc.mClearColor = clear.mColor;
    desc.mClearDepth = clear.mDepth;
    desc.mClearStencil = clear.mStencil;
    desc.mbClearColor = clear.mbClearColor;
    desc.mbClearDepth = clear.mbClearDepth;
    desc.mbClearStencil = clear.mbClearStencil;
    desc.mbUseClearValues = true;
    if (!AddPass(desc, targets)) return false;
    RenderPassDesc second;
    second.mbBackBuffer = true;
    second.mPassIndex = 4;
    return AddPass(second, targets) != nullptr;
}

// The sub view runs at this place among the passes, so earlier passes are finished when it starts.
// With the flag set, ExecutePass issues an extra full clear before the sub view pushes its own
// targets.
bool RenderView::AddSubView(bool flag, RenderView* view) {
    if (!view) return false;
    RenderSubViewNode* node = mpHeap->New<RenderSubViewNode>();
    if (!node) return false;
    node->mKind = RenderPassNode::eKind_SubView;
    node->mbFlag = flag;
    node->mpView = view;
    AppendNode(node);
    return true;
}

// Null when the view has no pass under this index or the heap is full, so callers have to check.
RenderInst* RenderView::AllocRenderInst(int32_t passIndex) {
    RenderPass* pass = GetPass(passIndex);
    return pass ? pass->AllocRenderInst() : nullptr;
}

// The test against the camera is its excluded names. Bounds are tested against the frustum by each object's
// own draw, per view: a mesh's skeleton bounds are brought up to date there, and a mesh outside a main view
// still takes that view's camera for its texture detail.
int32_t RenderView::CollectObjects(Scene* scene, uint32_t mask) {
    if (!scene) return 0;
    // A camera that excludes no one needs no look-up per object.
    const Camera* camera = mDesc.mpCamera;
    if (camera && camera->mExcludedAgents.empty()) camera = nullptr;
    int32_t attached = 0;
    for (RenderObjectInterface* object = scene->mRenderObjects.GetHead(); object;
         object = LinkedList<RenderObjectInterface>::Next(object)) {
        // An object needs all the bits of the mask: for mask 6, category 7 is taken and category 2
        // is not. A mask of 0 takes all objects.
        if ((object->mRenderCategory & mask) != mask) continue;
        if (camera && camera->mExcludedAgents.count(object->mName) != 0) continue;
        // An object may decline the view; the returned count covers those that accepted.
        if (object->AttachView(this)) ++attached;
    }
    return attached;
}

// Does the work of the single-view version in one walk over the objects, so that an object can
// prepare itself once for several views.
void RenderView::CollectObjects(RenderView* const* views, int32_t count, Scene* scene, uint32_t mask) {
    if (!scene || count <= 0) return;
    // Sets the size of the two stack arrays below. More views than this are collected one after
    // the other, each with its own walk.
    constexpr int32_t kBatch = 8;
    if (count > kBatch) {
        for (int32_t i = 0; i < count; ++i) views[i]->CollectObjects(scene, mask);
        return;
    }
    const Camera* cameras[kBatch];
    bool excluding = false;
    for (int32_t i = 0; i < count; ++i) {
        cameras[i] = views[i]->mDesc.mpCamera;
        // Null stands for a view that takes everyone, as in the single-view version. If all are
        // null, the look-ups by name are left out for the whole walk.
        if (cameras[i] && cameras[i]->mExcludedAgents.empty()) cameras[i] = nullptr;
        excluding = excluding || cameras[i];
    }
    // Each object takes its views in one call: all of them when no camera excludes anyone.
    RenderView* taking[kBatch];
    for (RenderObjectInterface* object = scene->mRenderObjects.GetHead(); object;
         object = LinkedList<RenderObjectInterface>::Next(object)) {
        if ((object->mRenderCategory & mask) != mask) continue;
        if (!excluding) {
            object->AttachViews(views, count);
            continue;
        }
        int32_t taken = 0;
        for (int32_t i = 0; i < count; ++i)
            if (!cameras[i] || cameras[i]->mExcludedAgents.count(object->mName) == 0) taking[taken++] = views[i];
        // Views keep their relative order. An object excluded by every camera still gets the call,
        // with a count of 0.
        object->AttachViews(taking, taken);
    }
}

void RenderView::HoldTarget(int32_t index) { PushHold(mpReleaseList, *mpHeap, index); }

// Stands in for Execute when a view is switched off: it gives back the same uses without drawing,
// sub views included. Without it the counts would stay up and the textures would be held until the
// end of the frame.
void RenderView::ReleaseTargets(RenderTargetTable* table) {
    for (RenderPassNode* node = mpFirstNode; node; node = node->mpNext) {
        if (node->mKind == RenderPassNode::eKind_SubView) {
            if (RenderView* view = static_cast<RenderSubViewNode*>(node)->mpView) view->ReleaseTargets(table);
            continue;
        }
        RenderPass* pass = static_cast<RenderPass*>(node);
        if (table && !pass->mDesc.mbBackBuffer) table->ReleaseUses(pass->mDesc.mTargets);
        ReleaseHolds(pass->mpReleaseList, table);
    }
    ReleaseHolds(mpReleaseList, table);
}

// Runs the nodes in sequence. A top-level view gets no sub-view node and draws on the current
// binding level; a sub view pushes a level of its own at its first pass that draws or clears, and
// pops it here at the end.
void RenderView::Execute(RenderExecutionState& state, RenderTargetTable* table, uint32_t parentMask,
                         RenderSubViewNode* subView) {
    if (!mDesc.mbEnabled) {
        ReleaseTargets(table);
        return;
    }
    // Bit i says that pass i has something to draw. The bits of the parent count too, so a sub
    // view's pass can depend on draws in the view around it.
    uint32_t mask = parentMask;
    for (int32_t i = 0; i < RenderPass::kPassTableSize; ++i)
        if (mpPassTable[i] && !mpPassTable[i]->mDrawList.IsEmpty()) mask |= 1u << i;
    // Passes of other views that run here count with this view's own.
    for (const RenderPassNode* node = mpFirstNode; node; node = node->mpNext) {
        if (node->mKind != RenderPassNode::eKind_Pass) continue;
        const RenderPass& pass = *static_cast<const RenderPass*>(node);
        const int32_t index = pass.mDesc.mPassIndex;
        // Foreign passes are registered in their owner's table, so the loop over this view's table
        // cannot have seen them.
        if (pass.mpView != this && index >= 0 && index < RenderPass::kPassTableSize && !pass.mDrawList.IsEmpty())
            mask |= 1u << uint32_t(index);
    }
    // The push waits for the first pass that has work. A sub view with nothing to do leaves the
    // parent's targets bound and undisturbed.
    bool pushPending = subView != nullptr;
    bool pushed = false;
    for (RenderPassNode* node = mpFirstNode; node; node = node->mpNext) {
        if (node->mKind == RenderPassNode::eKind_SubView) {
            RenderSubViewNode* sub = static_cast<RenderSubViewNode*>(node);
            if (sub->mpView) sub->mpView->Execute(state, table, mask, sub);
            continue;
        }
        RenderPass& pass = *static_cast<RenderPass*>(node);
        const RenderPassDesc& desc = pass.mDesc;
        // Passes can depend on others having draws. With passes 3 and 4 the bits are 0x18: as the
        // all-mask both must have draws, as the any-mask one is enough. If both masks are set,
        // meeting either will do, and with neither set the pass always qualifies.
        const uint32_t all = desc.mRequiredAllMask, any = desc.mRequiredAnyMask;
        const bool runs = desc.mbEnabled && ((all != 0 && (mask & all) == all) || (any != 0 && (mask & any) != 0) ||
                                              (all == 0 && any == 0));
        const bool clears = desc.mbClearColor || desc.mbClearDepth || desc.mbClearStencil;
        // A pass without draws or a requested clear is skipped entirely, so it does not disturb
        // the bound targets.
        if (runs && (!pass.mDrawList.IsEmpty() || clears)) ExecutePass(pass, state, table, pushPending, pushed, subView);
        // Outside the condition on purpose: LinkPass counted the uses without knowing whether the
        // pass would run.
        if (table && !desc.mbBackBuffer) table->ReleaseUses(desc.mTargets);
        ReleaseHolds(pass.mpReleaseList, table);
    }
    if (pushed) {
        // Leaving the level ends the drawing into its targets, so they are retired and become
        // readable as previous textures. The record is reset to its defaults for the next sub view
        // that uses the level.
        RenderTargetBinding& top = state.mBindings[state.mLevel];
        if (table)
            for (int32_t slot = 0; slot < 4; ++slot) table->Retire(top.mTargets[slot][0]);
        top = RenderTargetBinding();
        --state.mLevel;
        RenderDevice::PopRenderTargets();
    }
    // The view's own holds go last, after its passes and sub views have had their chance to read
    // those targets.
    ReleaseHolds(mpReleaseList, table);
}

// Compares the pass with what is bound, retires what is being left, acquires the new textures and
// picks the narrowest device call that makes the change. The two references carry the sub view's
// push state from pass to pass.
void RenderView::ExecutePass(RenderPass& pass, RenderExecutionState& state, RenderTargetTable* table,
                             bool& pushPending, bool& pushed, RenderSubViewNode* subView) {
    const RenderPassDesc& desc = pass.mDesc;
    const RenderTargetPairs& targets = desc.mTargets;
    RenderTargetBinding* binding = &state.mBindings[state.mLevel];

    // Looks at all four slots, so a slot that is merely dropped counts as a difference as well.
    bool colourPairsDiffer = false;
    for (int32_t slot = 0; slot < 4; ++slot)
        if (binding->mTargets[slot][0] != targets.mColor[slot][0] || binding->mTargets[slot][1] != targets.mColor[slot][1])
            colourPairsDiffer = true;
    bool changed = pushPending || binding->mbBackBuffer != desc.mbBackBuffer || colourPairsDiffer ||
                   binding->mDepth != targets.mDepth;
    const bool depthChanged = binding->mbBackBuffer != desc.mbBackBuffer || binding->mDepth != targets.mDepth;
    // Looks only at slots the new pass uses. Going from two colour targets to the first one alone
    // sets changed but not colourChanged, which leads to the cheap unbind branch below.
    bool colourChanged = depthChanged || pushPending;
    uint32_t slotMask = 0;
    for (int32_t slot = 0; slot < 4; ++slot) {
        if (!SlotUsed(targets, slot)) continue;
        slotMask |= 1u << slot;
        if (binding->mTargets[slot][0] != targets.mColor[slot][0] || binding->mTargets[slot][1] != targets.mColor[slot][1])
            colourChanged = true;
    }

    if (!binding->mbBackBuffer && table) {
        if (!pushPending) {
            // Targets that the new pass no longer draws to are finished and become readable. The
            // comparison is by index alone: a pair that differs just in its second value keeps its
            // texture. When a push is pending nothing is retired, as the parent will go on drawing
            // after the pop.
            for (int32_t slot = 0; slot < 4; ++slot)
                if (desc.mbBackBuffer || binding->mTargets[slot][0] != targets.mColor[slot][0])
                    table->Retire(binding->mTargets[slot][0]);
        } else if (subView && subView->mbFlag) {
            // Happens on the parent's level, before the push, with no colour targets and all three
            // clears on.
            RenderTargetSet empty;
            empty.Init(nullptr, 0);
            RenderClearParams full;
            full.mbClearColor = full.mbClearDepth = full.mbClearStencil = true;
            RenderDevice::SetColorTargetsAndClear(empty, full);
            ++state.mCounters.mBinds;
            ++state.mCounters.mClears;
        }
    }
    if (desc.mbSwap && !desc.mbBackBuffer && !pushPending) {
        // Equal slots are drawn into fresh textures; what they held stays readable as the previous textures.
        for (int32_t slot = 0; slot < 4; ++slot) {
            if (binding->mTargets[slot][0] != targets.mColor[slot][0]) continue;
            if (table) table->Retire(binding->mTargets[slot][0]);
            // The indices are equal, so the comparison above found nothing to do. Without these
            // flags the fresh texture would be acquired but never bound.
            changed = colourChanged = true;
        }
    }

    RenderTargetSet set;
    set.Init(nullptr, 0);
    RenderClearParams clear;
    // Has to follow the retiring above: in the other order the old texture would be bound and then
    // retired. Acquire supplies the table's clear values, which the pass may replace below.
    if (!desc.mbBackBuffer && table) table->Acquire(targets, state.mFrameNumber, set, clear);
    // Clear-on-change applies when a target is newly bound, so the first pass clears and a second
    // one on the same target keeps what was drawn. Depth and stencil follow the depth target
    // alone: new colour with the same depth leaves depth intact.
    clear.mbClearColor = desc.mbClearColor || (colourChanged && desc.mbClearOnChange);
    clear.mbClearDepth = desc.mbClearDepth || (depthChanged && desc.mbClearOnChange);
    clear.mbClearStencil = desc.mbClearStencil || (depthChanged && desc.mbClearOnChange);
    if (desc.mbUseClearValues) {
        // The pass's own values replace the table's only for clears it asks for outright; a
        // clear-on-change keeps the registered value.
        if (desc.mbClearColor) clear.mColor = desc.mClearColor;
        if (desc.mbClearDepth) clear.mDepth = desc.mClearDepth;
        if (desc.mbClearStencil) clear.mStencil = desc.mClearStencil;
    }
    const bool anyClear = clear.mbClearColor || clear.mbClearDepth || clear.mbClearStencil;

    RenderGraphCounters& counters = state.mCounters;
    if (changed) {
        if (pushPending) {
            if (state.mLevel + 1 < 4) ++state.mLevel;
            binding = &state.mBindings[state.mLevel];
            RenderDevice::PushRenderTargets(set, clear);
            // Later passes of the sub view compare themselves with the new level and switch
            // targets in the ordinary way. The pushed flag makes Execute pop it.
            pushPending = false;
            pushed = true;
            ++counters.mPushes;
            ++counters.mBinds;
            if (anyClear) ++counters.mClears;
            RenderDevice::SetViewport(pass.mViewport);
            ++counters.mViewports;
        } else if (desc.mbBackBuffer) {
            // On this path the window's background colour overrides both the table's and the
            // pass's clear colour.
            const Color colour = GetWindowBackgroundColor();
            clear.mColor = colour;
            RenderDevice::SetBackBufferTarget(clear);
            state.mbBackBufferDrawn = true;
            ++counters.mBinds;
            if (anyClear) ++counters.mClears;
        } else if (!colourChanged && !depthChanged) {
            // Slots were only dropped: the mask names those still in use, and their contents stay.
            // Any clear is then a separate call.
            RenderDevice::UnbindRenderTargets(slotMask);
            ++counters.mBinds;
            RenderDevice::SetViewport(pass.mViewport);
            ++counters.mViewports;
            if (anyClear) {
                RenderDevice::Clear(clear);
                ++counters.mClears;
            }
        } else if (colourChanged && !depthChanged && !clear.mbClearDepth && !clear.mbClearStencil) {
            // Just the colour targets change and depth is not cleared, so the set goes out without
            // its depth target. A depth or stencil clear needs the full call below.
            RenderTargetSet colourOnly = set;
            colourOnly.mpDepth = nullptr;
            RenderDevice::SetColorTargetsAndClear(colourOnly, clear);
            ++counters.mBinds;
            if (anyClear) ++counters.mClears;
            RenderDevice::SetViewport(pass.mViewport);
            ++counters.mViewports;
        } else {
            RenderDevice::SetRenderTargetsAndClear(set, clear);
            ++counters.mBinds;
            if (anyClear) ++counters.mClears;
            RenderDevice::SetViewport(pass.mViewport);
            ++counters.mViewports;
        }
        // The record is brought in line with the device after each kind of change, because the
        // next pass decides by it.
        binding->mbBackBuffer = desc.mbBackBuffer;
        for (int32_t slot = 0; slot < 4; ++slot) {
            binding->mTargets[slot][0] = targets.mColor[slot][0];
            binding->mTargets[slot][1] = targets.mColor[slot][1];
        }
        binding->mDepth = targets.mDepth;
    } else {
        // Passes on the same targets can still have different viewports, so this is set even when
        // nothing else changes.
        RenderDevice::SetViewport(pass.mViewport);
        ++counters.mViewports;
        if (anyClear) {
            RenderDevice::Clear(clear);
            ++counters.mClears;
        }
    }

    if (!pass.mDrawList.IsEmpty()) {
        // Sent to the device only when they differ from the last ones sent. A pass that merely
        // clears leaves them alone.
        if (desc.mDepthBounds[0] != state.mDepthBounds[0] || desc.mDepthBounds[1] != state.mDepthBounds[1]) {
            uint32_t low = 0, high = 0;
            // The device call takes the bit patterns of the floats, not converted integers: 1.0
            // goes over as 0x3F800000, where a cast would give 1.
            std::memcpy(&low, &desc.mDepthBounds[0], 4);
            std::memcpy(&high, &desc.mDepthBounds[1], 4);
            RenderDevice::SetDepthBounds(low, high);
            state.mDepthBounds[0] = desc.mDepthBounds[0];
            state.mDepthBounds[1] = desc.mDepthBounds[1];
        }
        pass.mDrawList.Draw(*mpHeap, state);
        ++counters.mPassesDrawn;
    }
}

// ---- Scenes -----------------------------------------------------------------------------------------------------

void RenderScene::SetName(const char* format, ...) {
    va_list args;
    va_start(args, format);
    mpName = FormatIntoHeap(*mpHeap, mpName, format, args);
    va_end(args);
}

// Makes a view that nothing runs yet. It has to be listed through the graph or attached to another
// view with AddSubView.
RenderView* RenderScene::AddView(const RenderViewDesc& desc) {
    RenderView* view = mpHeap->New<RenderView>();
    if (!view) return nullptr;
    view->mpHeap = mpHeap;
    view->mpScene = this;
    view->mDesc = desc;
    if (!view->mDesc.mpCamera) {
        Camera* camera = mpHeap->New<Camera>();
        if (!camera) return nullptr;
        camera->SetNearClip(0.0f);
        camera->SetFarClip(1.0f);
        // Identity view and projection: what such a view draws is already in clip space.
        camera->SetRawProjection(Matrix4());
        // Set in the view's own description; the caller's keeps its null camera.
        view->mDesc.mpCamera = camera;
    }
    return view;
}

// Finds or makes the parameters for one combination of camera, target size and viewport. Only the
// storage is made here: the values are written in PrepareViewParameters, so camera changes made
// before Finish still count. Entries are not moved once made, and the returned pointer stays good
// as long as the heap's contents do.
const ParameterChain* RenderScene::GetViewParameters(Camera* camera, int32_t width, int32_t height,
                                                     const Viewport& viewport) {
    for (RenderViewParameters* entry = mpFirstViewParameters; entry; entry = entry->mpNext)
        if (entry->mWidth == width && entry->mHeight == height && entry->mViewport == viewport &&
            entry->mpCamera == camera)
            return &entry->mParameters;
    RenderViewParameters* entry = mpHeap->New<RenderViewParameters>();
    if (!entry) return nullptr;
    entry->mpCamera = camera;
    entry->mWidth = width;
    entry->mHeight = height;
    entry->mViewport = viewport;
    // Continues the scene's chain as it is now; what is added to the scene's parameters later does
    // not reach this entry.
    entry->mParameters = mParameters;
    RxEffectParameterTypeSet set;
    set.Set(eEffectParameter_BufferCamera);
    if (mpEngineScene && mpEngineScene->mSettings.mbAfterEffectsEnabled) {
        set.Set(eEffectParameter_BufferPost);
        set.Set(eEffectParameter_BufferBrush);
    }
    entry->mpGroup = RxEffectParameterGroup::Create(entry->mParameters, *mpHeap, set);
    // The entry is not linked yet, so a later request for the same combination tries again instead
    // of finding a half-made one.
    if (!entry->mpGroup) return nullptr;
    if (mpLastViewParameters)
        mpLastViewParameters->mpNext = entry;
    else
        mpFirstViewParameters = entry;
    mpLastViewParameters = entry;
    ++mViewParameterCount;
    return &entry->mParameters;
}

namespace {

// The post-effect and brush blocks of one camera of a scene with after effects.
void FillPostEffectBlocks(RxEffectParameterGroup& group, Scene& scene, Camera& camera, int32_t width, int32_t height) {
    const SceneSettings& s = scene.mSettings;
    const bool gamma = RenderPrefs::Get().mbGammaCorrect;
    float horizontal = 0.0f, vertical = 0.0f;
    camera.GetFieldOfViewExtents(horizontal, vertical);
    if (float* block = static_cast<float*>(group.FindDirect(eEffectParameter_BufferPost))) {
        PostSettings post;
        post.mLevelsWhitePoint = s.mFXLevelsWhitePoint;
        post.mLevelsBlackPoint = s.mFXLevelsBlackPoint;
        post.mLevelsIntensity = s.mFXLevelsIntensity;
        post.mTonemapPivot = s.mFXTonemapFilmicPivot;
        // The order inside both arrays is fixed: white point, black point, pivot, shoulder, toe.
        const float nearCurve[5] = {s.mFXTonemapWhitePoint, s.mFXTonemapBlackPoint, s.mFXTonemapFilmicPivot,
                                    s.mFXTonemapFilmicShoulderIntensity, s.mFXTonemapFilmicToeIntensity};
        const float farCurve[5] = {s.mFXTonemapFarWhitePoint, s.mFXTonemapFarBlackPoint, s.mFXTonemapFarFilmicPivot,
                                   s.mFXTonemapFarFilmicShoulderIntensity, s.mFXTonemapFarFilmicToeIntensity};
        std::copy(std::begin(nearCurve), std::end(nearCurve), post.mNearCurve);
        std::copy(std::begin(farCurve), std::end(farCurve), post.mFarCurve);
        post.mBloomThreshold = s.mFXBloomThreshold;
        post.mBloomIntensity = s.mFXBloomIntensity;
        // The camera's own depth of field wins over the scene's.
        if (camera.mbDOFEnabled) {
            camera.GetDepthOfField(post.mDofFar, post.mDofNear, post.mDofFarFalloff, post.mDofNearFalloff);
        } else if (s.mbFXDOFEnabled) {
            post.mDofNear = s.mFXDOFNear;
            post.mDofFar = s.mFXDOFFar;
            post.mDofNearFalloff = s.mFXDOFNearFalloff;
            post.mDofFarFalloff = s.mFXDOFFarFalloff;
        }
        if (s.mbFXDOFAutoFocusEnabled) {
            float nearFocus = 0.0f, farFocus = 0.0f;
            // Auto focus replaces the near and far distances chosen above, while the falloffs keep
            // the values set there.
            scene.ComputeAutoFocusRange(camera, &nearFocus, &farFocus);
            // Written as a negation so that equal values and NaN are caught too. The range then
            // spans from 0 to the far clip plane.
            if (!(farFocus > nearFocus)) {
                nearFocus = 0.0f;
                farFocus = camera.mFarClip;
            }
            post.mDofNear = nearFocus;
            post.mDofFar = farFocus;
        }
        post.mDofNearMax = s.mFXDOFNearMax;
        post.mDofFarMax = s.mFXDOFFarMax;
        post.mDofVignetteMax = s.mFXDOFVignetteMax;
        post.mVignetteTint = s.mFXVignetteTint;
        if (gamma) post.mVignetteTint.GammaToLinear();
        post.mVignetteFalloff = s.mFXVignetteFalloff;
        post.mVignetteStart = s.mFXVignetteCenter;
        post.mVignetteEnd = s.mFXVignetteCorners;
        post.mCameraFarClip = camera.mFarClip;
        // A target without a size counts as one pixel each way.
        post.mTargetWidth = std::max(width, 1);
        post.mTargetHeight = std::max(height, 1);
        post.mMotionBlurIntensity = camera.mMotionBlurIntensity;
        post.mFrameTime = FrameClock::Get().GetFrameTime();
        FillPostBlock(block, post);
    }
    if (float* block = static_cast<float*>(group.FindDirect(eEffectParameter_BufferBrush))) {
        BrushSettings brush;
        brush.mOutlineSize = s.mFXBrushOutlineSize;
        brush.mOutlineThreshold = s.mFXBrushOutlineThreshold;
        brush.mOutlineColorThreshold = s.mFXBrushOutlineColorThreshold;
        brush.mOutlineFalloff = s.mFXBrushOutlineFalloff;
        brush.mNearOutlineScale = s.mFXBrushNearOutlineScale;
        brush.mFarPlane = s.mFXBrushFarPlane;
        brush.mFarPlaneFalloff = s.mFXBrushFarPlaneFalloff;
        brush.mNearScale = s.mFXBrushNearScale;
        brush.mNearDetail = s.mFXBrushNearDetail;
        brush.mFarScale = s.mFXBrushFarScale;
        brush.mFarDetail = s.mFXBrushFarDetail;
        brush.mFarPlaneMaxScale = s.mFXBrushFarPlaneMaxScale;
        brush.mFarScaleBoost = s.mFXBrushFarScaleBoost;
        brush.mCameraFarClip = camera.mFarClip;
        brush.mFovX = horizontal;
        brush.mFovY = vertical;
        brush.mTargetWidth = std::max(width, 1);
        brush.mTargetHeight = std::max(height, 1);
        FillBrushBlock(block, brush);
    }
}

} // namespace

// Fills the blocks once all passes exist, so each shared combination is computed a single time
// however many passes use it.
void RenderScene::PrepareViewParameters() {
    const bool afterEffects = mpEngineScene && mpEngineScene->mSettings.mbAfterEffectsEnabled;
    for (RenderViewParameters* entry = mpFirstViewParameters; entry; entry = entry->mpNext) {
        if (!entry->mpGroup || !entry->mpCamera) continue;
        if (float* block = static_cast<float*>(entry->mpGroup->FindDirect(eEffectParameter_BufferCamera)))
            FillCameraParameterBlock(block, *entry->mpCamera, entry->mViewport, entry->mWidth, entry->mHeight);
        if (afterEffects)
            FillPostEffectBlocks(*entry->mpGroup, *mpEngineScene, *entry->mpCamera, entry->mWidth, entry->mHeight);
    }
}

// ---- Graph ------------------------------------------------------------------------------------------------------

bool RenderFrameGraph::Setup() {
    // Each row belongs to one texture type, counted from the first one, and holds the kind of
    // binding and a value for it. The method must run before scenes are added, because every scene
    // starts from a copy of the graph's parameters.
    uint32_t values[kEffectTextureTypeCount][2];
    ClearTextureParameterValues(values);
    // Bound by target id and not by texture, as targets get their textures only while the graph
    // runs.
    values[eEffectParameter_SamplerOcclusionMap - eEffectParameter_FirstTexture][0] = RxEffectParameterGroup::eKind_Target;
    values[eEffectParameter_SamplerOcclusionMap - eEffectParameter_FirstTexture][1] = eRenderTargetID_Occlusion;
    RxEffectParameterTypeSet set;
    set.Set(RxEffectParameterType(eEffectParameter_SamplerOcclusionMap));
    // The bump-lightmap lookup is bound for the whole frame when the game has it.
    RxRenderResource* textures[1] = {GetBumpLightmapLookupTexture()};
    if (textures[0]) {
        values[eEffectParameter_SamplerBumpLightmapLookup - eEffectParameter_FirstTexture][0] = RxEffectParameterGroup::eKind_Texture;
        // The value is the position in the textures array, which has a single entry.
        values[eEffectParameter_SamplerBumpLightmapLookup - eEffectParameter_FirstTexture][1] = 0;
        set.Set(RxEffectParameterType(eEffectParameter_SamplerBumpLightmapLookup));
    }
    mpFrameGroup = RxEffectParameterGroup::Create(mParameters, mHeap, set);
    if (!mpFrameGroup) return false;
    mpFrameGroup->Fill(values, textures);
    return true;
}

RenderScene* RenderFrameGraph::NewScene() {
    RenderScene* scene = mHeap.New<RenderScene>();
    if (!scene) return nullptr;
    scene->mpHeap = &mHeap;
    scene->mpGraph = this;
    // The copy brings the frame-wide group to every scene; the scene's own group is added on top
    // in AddScene.
    scene->mParameters = mParameters;
    scene->mpPrev = mpLastScene;
    if (mpLastScene)
        mpLastScene->mpNext = scene;
    else
        mpFirstScene = scene;
    mpLastScene = scene;
    ++mSceneCount;
    return scene;
}

// Takes a snapshot of the engine scene's fog, tint and shadow colours and binds the scene's
// parameters. Its views have to be added afterwards, since they copy the scene's chain.
RenderScene* RenderFrameGraph::AddScene(Scene* engineScene, bool hdr) {
    RenderScene* scene = NewScene();
    if (!scene) return nullptr;
    scene->mpEngineScene = engineScene;
    scene->mbHDR = hdr;
    scene->mbHDRValue = hdr;
    // Stays in force when there is no engine scene, or when its fog or colour effect is off.
    scene->mFogColor = scene->mColorFxColor = Color(0.0f, 0.0f, 0.0f, 0.0f);
    if (engineScene) {
        const SceneSettings& settings = engineScene->mSettings;
        if (settings.mbFogEnabled) {
            scene->mFogColor = settings.mFogColor;
            scene->mFogNear = settings.mFogNearPlane;
            scene->mFogFar = settings.mFogFarPlane;
        }
        if (engineScene->IsColorFxEnabled()) {
            scene->mColorFxColor = engineScene->GetFXColorTint();
            // The opacity travels in the alpha channel of the tint.
            scene->mColorFxColor.a = engineScene->GetFXColorOpacity();
        }
        scene->mShadowColor = engineScene->mShadowColor;
    }
    // The one place where these colours are converted, ahead of the block being filled from them
    // below.
    if (RenderPrefs::Get().mbGammaCorrect) {
        scene->mFogColor.GammaToLinear();
        scene->mColorFxColor.GammaToLinear();
        scene->mShadowColor.GammaToLinear();
    }
    RxEffectParameterTypeSet set;
    set.Set(eEffectParameter_BufferScene);
    // The scene's own textures (brush near and far, its light environment's reflection) are drawn this frame.
    uint32_t values[kEffectTextureTypeCount][2];
    ClearTextureParameterValues(values);
    RxRenderResource* textures[3] = {};
    if (engineScene) {
        const SceneSettings& settings = engineScene->mSettings;
        RxTexture* const present[3] = {settings.mhFXBrushNearTexture.GetObject(), settings.mhFXBrushFarTexture.GetObject(),
                                       settings.mhLightEnvReflectionTexture.GetObject()};
        const int32_t types[3] = {eEffectParameter_SamplerBrushNearMap, eEffectParameter_SamplerBrushFarMap,
                                  eEffectParameter_SamplerEnvironmentMap};
        RenderResourceUpdateQueue* queue = RenderFrameManager::CurrentUpdateQueue();
        for (int32_t i = 0; i < 3; ++i) {
            RxTexture* texture = present[i];
            if (!texture) continue;
            texture->MarkUsedThisFrame();
            // Drawn over the whole screen: every level of a streamed texture is wanted.
            if (queue) queue->AddTextureRequest(texture, 2, 0.0f);
            textures[i] = texture;
            values[types[i] - eEffectParameter_FirstTexture][0] = RxEffectParameterGroup::eKind_Texture;
            // The index keeps its place even when others are absent: with only the far brush
            // texture present the array is null, far, null and the value is 1.
            values[types[i] - eEffectParameter_FirstTexture][1] = uint32_t(i);
            set.Set(RxEffectParameterType(types[i]));
        }
    }
    RxEffectParameterGroup* group = RxEffectParameterGroup::Create(scene->mParameters, mHeap, set);
    // If the group cannot be made, the scene is still returned, without its own block and
    // textures.
    if (group) {
        group->Fill(values, textures);
        if (float* block = static_cast<float*>(group->FindDirect(eEffectParameter_BufferScene)))
            FillSceneParameterBlock(block, *scene);
    }
    return scene;
}

// Numbers start at 1, which leaves 0 free. The atomic step keeps them distinct across threads;
// relaxed order is enough because nothing but the number itself is shared.
uint64_t RenderView::NextSerial() {
    static std::atomic<uint64_t> sNext{0};
    return sNext.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Besides making the view it lists it at the top level, where Execute runs the views in this
// order.
RenderView* RenderFrameGraph::AddView(RenderScene* scene, const RenderViewDesc& desc) {
    if (!scene) return nullptr;
    RenderView* view = scene->AddView(desc);
    if (!view) return nullptr;
    view->mpPrev = mpLastView;
    view->mpNext = nullptr;
    if (mpLastView)
        mpLastView->mpNext = view;
    else
        mpFirstView = view;
    mpLastView = view;
    ++mViewCount;
    return view;
}

// Puts a view at the front, whether it is already listed or comes straight from its scene. With A,
// B, C listed, passing C gives C, A, B and the count stays 3; an unlisted view makes it 4.
void RenderFrameGraph::AddViewFirst(RenderView* view) {
    if (!view) return;
    bool listed = false;
    // The links alone do not tell: a sole listed view and an unlisted one both have null
    // neighbours, so the list is searched.
    for (RenderView* v = mpFirstView; v; v = v->mpNext) listed = listed || v == view;
    if (listed) {
        if (view->mpPrev) view->mpPrev->mpNext = view->mpNext;
        else
            mpFirstView = view->mpNext;
        if (view->mpNext) view->mpNext->mpPrev = view->mpPrev;
        else
            mpLastView = view->mpPrev;
        --mViewCount;
    }
    view->mpPrev = nullptr;
    view->mpNext = mpFirstView;
    // The list can be empty here even when the view was listed, namely when it was the only one.
    if (mpFirstView) mpFirstView->mpPrev = view;
    else
        mpLastView = view;
    mpFirstView = view;
    ++mViewCount;
}

// Closes the building phase. It must come after the last pass has been added, as a pass created
// later could bring a parameter entry whose blocks are never filled. Without a target table the
// graph still runs, but binds no table textures.
void RenderFrameGraph::Finish(RenderTargetTable* targets, RenderTargetContext* context) {
    if (targets && context) {
        context->ReleaseAllDynamic();
        targets->Build(*context);
    } else if (targets) {
        targets->Build();
    }
    mpTargets = targets;
    for (RenderScene* scene = mpFirstScene; scene; scene = scene->mpNext) scene->PrepareViewParameters();
}

bool RenderFrameGraph::Execute(uint64_t frameNumber) {
    mCounters = RenderGraphCounters();
    RenderExecutionState state;
    state.mFrameNumber = frameNumber;
    state.mpTargets = mpTargets;
    // Done before the first pass of the frame acquires a texture.
    RenderTargetPool::Collect();
    if (mpFirstView) {
        RenderDevice::BeginScene();
        // Top-level views start with no parent bits and no sub-view node, so they never push.
        for (RenderView* view = mpFirstView; view; view = view->mpNext) view->Execute(state, mpTargets, 0, nullptr);
        RenderDevice::EndScene();
    }
    // Runs even when there are no views, so waiting owners still get their answer.
    if (mpTargets) mpTargets->EndFrame();
    mCounters = state.mCounters;
    // True when a pass bound the back buffer directly, which tells the caller whether that image
    // was touched.
    return state.mbBackBufferDrawn;
}
