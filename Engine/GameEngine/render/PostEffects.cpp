/*
 * Describes full-screen effects as rows of one shared table and turns a requested row into render
 * passes. BuildPostEffectTable has to fill the table before a row is drawn, and it links inputs to
 * the rows that produce them. RenderPostEffect follows these links recursively, drawing a producer
 * first when its target is needed and not yet ready, with the RenderTargetContext remembering what
 * is ready. The glow and colour entry points choose rows and features from the scene settings and
 * go through the same function. DrawSmaaLookupPass stands apart from the table and adds one draw
 * to a pass its caller made.
 */
#include "GameEngine/render/PostEffects.h"

#include <algorithm>
#include <initializer_list>

#include "GameEngine/core/DisplayState.h"
#include "GameEngine/render/DebugDraw.h"
#include "GameEngine/render/RenderDevice.h"
#include "GameEngine/render/RenderFrameGraph.h"
#include "GameEngine/render/RenderPreferences.h"
#include "GameEngine/render/RxHlslEffect.h"
#include "GameEngine/render/StaticRenderResources.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneSettings.h"

namespace {

PostEffectPassDesc gPostEffectRows[kPostEffectRowCount];

// The scene colour target stands for itself in the rows below.
constexpr int32_t kS = -100;

// One input of a row: the target to read and the row that produces it. A source of -1 leaves the
// producer to the search at the end of BuildPostEffectTable.
struct Input {
    int32_t target;
    int32_t source = -1;
};

// Appends to the counts already in the row, so the row must be freshly reset. kS is replaced by
// `scene` in inputs and outputs, but not in the depth target, which is stored as given.
void WriteRow(int32_t row, RxEffectType type, std::initializer_list<Input> inputs, std::initializer_list<int32_t> outputs,
              int32_t depth, int32_t scene) {
    PostEffectPassDesc& desc = gPostEffectRows[row];
    desc.mEffectType = type;
    for (const Input& input : inputs) {
        desc.mInputTargets[desc.mInputCount] = input.target == kS ? scene : input.target;
        desc.mInputSources[desc.mInputCount] = input.source;
        ++desc.mInputCount;
    }
    for (int32_t output : outputs) desc.mOutputTargets[desc.mOutputCount++] = output == kS ? scene : output;
    desc.mDepthTarget = depth;
}

} // namespace

PostEffectPassDesc::PostEffectPassDesc() : mRenderState(RxRenderStateBlock::sDefault) {
    std::fill(std::begin(mInputSources), std::end(mInputSources), -1);
    std::fill(std::begin(mInputTargets), std::end(mInputTargets), -1);
    std::fill(std::begin(mOutputTargets), std::end(mOutputTargets), -1);
    mRenderState.SetField(RxRenderStateBlock::eRSCullMode, 0);
}

// Targets for which no producer row is looked up; 8 is not among them. A row reading one depends
// on its caller having filled it, since RenderPostEffect will not draw another row for it.
bool IsPersistentRenderTarget(int32_t target) { return (target >= 0 && target <= 7) || (target >= 9 && target <= 12); }

void BuildPostEffectTable(int32_t quality) {
    // WriteRow appends, so without this reset a second call, such as after a change of quality,
    // would add to the old inputs and outputs.
    for (PostEffectPassDesc& row : gPostEffectRows) row = PostEffectPassDesc();
    // The scene colour is target 2 at quality 0 and target 1 otherwise. Row 14, for example, then
    // reads 2 and 6 and writes 2, or reads 1 and 6 and writes 1.
    const int32_t s = quality == 0 ? 2 : 1;
    WriteRow(0, 26, {{kS}, {28}}, {0}, 3, s);
    WriteRow(1, 19, {{kS}, {20}, {21}, {22}, {23}}, {kS}, 3, s);
    WriteRow(2, 18, {{kS}, {4}}, {20}, -1, s);
    WriteRow(3, 21, {{20}}, {20}, -1, s);
    WriteRow(4, 21, {{20}}, {21}, -1, s);
    WriteRow(5, 21, {{21}}, {22}, -1, s);
    WriteRow(6, 21, {{22}}, {23}, -1, s);
    WriteRow(7, 20, {{kS}}, {24}, -1, s);
    WriteRow(8, 20, {{kS}}, {25}, -1, s);
    WriteRow(9, 21, {{24, 7}}, {25}, -1, s);
    WriteRow(10, 21, {{25, 8}}, {25}, -1, s);
    // Target 25 is written by rows 8, 9 and 10, and a search would stop at row 8. Naming row 9
    // gives the chain 7, 9, 11, through targets 24, 25 and 26; row 12 continues it into 27.
    WriteRow(11, 21, {{25, 9}}, {26}, -1, s);
    WriteRow(12, 21, {{26}}, {27}, -1, s);
    WriteRow(13, 28, {{kS}}, {28}, -1, s);
    WriteRow(14, 25, {{kS}, {6}}, {kS}, -1, s);
    WriteRow(15, 30, {{0}}, {29}, 3, s);
    gPostEffectRows[15].mbClearColor = gPostEffectRows[15].mbClearDepth = gPostEffectRows[15].mbClearStencil = true;
    // Only colour is cleared here, so the depth and stencil that row 15 left in target 3 remain
    // for this row. Row 17 reads 30, whose producer is this row, and this row reads 29 from row
    // 15, so asking for row 17 can bring in all three.
    WriteRow(16, 31, {{29}}, {30}, 3, s);
    gPostEffectRows[16].mbClearColor = true;
    WriteRow(17, 32, {{0}, {30}}, {0}, -1, s);
    WriteRow(18, 29, {{0}}, {0}, -1, s);
    WriteRow(19, 39, {{0}}, {0}, -1, s);
    // The linear depth reads the depth buffer, so the buffer is not attached while it draws (a texture read
    // while it is attached is undefined on OpenGL); the pass tests and writes no depth.
    WriteRow(20, 34, {{3}}, {7}, -1, s);
    // The targets are given as numbers, not through kS, so this row goes from 1 to 2 at either
    // quality.
    WriteRow(21, 33, {{1}}, {2}, 3, s);
    WriteRow(22, 37, {{9}}, {9}, 3, s);
    WriteRow(23, 42, {}, {13}, 3, s);
    WriteRow(24, 54, {{13}}, {14}, -1, s);
    WriteRow(25, 54, {{kS}}, {14}, -1, s);
    WriteRow(26, 43, {{kS}, {14, 24}}, {15}, -1, s);
    WriteRow(27, 23, {{15, 26}}, {16}, -1, s);
    WriteRow(28, 23, {{16, 27}}, {17}, -1, s);
    // Rows 26 to 28 go through targets 15, 16 and 17, and rows 30 and 29 come back through 16 and
    // 15. Row 30 has to be named as the source of 16, because the search would stop at row 27,
    // which writes the same target.
    WriteRow(29, 24, {{15}, {16, 30}}, {15}, -1, s);
    WriteRow(30, 24, {{16, 27}, {17, 28}}, {16}, -1, s);
    WriteRow(31, 44, {{15}}, {19}, 3, s);
    WriteRow(32, 45, {{15}, {kS}}, {kS}, 3, s);
    WriteRow(33, 46, {{kS}, {19}}, {kS}, 3, s);
    WriteRow(34, 47, {{kS}, {15}, {7}}, {kS}, 3, s);
    {
        PostEffectPassDesc& row = gPostEffectRows[34];
        // Row 34 starts from a stencil cleared to 128, and its read and write masks limit it to
        // that one bit.
        row.mbClearDepth = row.mbClearStencil = true;
        row.mClearStencil = 128;
        row.mDeviceStateValue = 1;
        row.mRenderState.SetField(RxRenderStateBlock::eRSStencilEnable, 1);
        row.mRenderState.SetField(RxRenderStateBlock::eRSStencilFunc, 7);
        row.mRenderState.SetField(RxRenderStateBlock::eRSStencilPass, 2);
        row.mRenderState.SetField(RxRenderStateBlock::eRSStencilRef, 0);
        row.mRenderState.SetField(RxRenderStateBlock::eRSStencilMask, 128);
        row.mRenderState.SetField(RxRenderStateBlock::eRSStencilWriteMask, 128);
    }
    // Row 35 uses the same depth target and does not clear it, so it tests the stencil bit as row
    // 34 left it. The table holds no link between the two, so the caller has to draw row 34 first.
    WriteRow(35, 48, {{kS}, {15}, {7}}, {kS}, 3, s);
    {
        PostEffectPassDesc& row = gPostEffectRows[35];
        row.mDeviceStateValue = 2;
        row.mbFirstPassSwap = false;
        row.mRenderState.SetField(RxRenderStateBlock::eRSStencilEnable, 1);
        row.mRenderState.SetField(RxRenderStateBlock::eRSStencilFunc, 5);
        row.mRenderState.SetField(RxRenderStateBlock::eRSStencilPass, 0);
        row.mRenderState.SetField(RxRenderStateBlock::eRSStencilRef, 0);
        row.mRenderState.SetField(RxRenderStateBlock::eRSStencilMask, 128);
    }
    WriteRow(36, 36, {{3}}, {11}, -1, s);
    WriteRow(37, 35, {}, {12}, -1, s);
    WriteRow(38, 41, {{kS}, {10}}, {kS}, 3, s);

    // The sources the table leaves open are found now that every row is written.
    for (int32_t row = 0; row < kPostEffectRowCount; ++row) {
        PostEffectPassDesc& desc = gPostEffectRows[row];
        // Sources named in the table are kept. The producer may stand further down than its
        // reader: target 28, read by row 0, is written by row 13. For a persistent target the
        // result stays -1.
        for (int32_t i = 0; i < desc.mInputCount; ++i)
            if (desc.mInputSources[i] == -1) desc.mInputSources[i] = FindPostEffectProducer(row, desc.mInputTargets[i]);
    }
}

// Returns the lowest-numbered other row that writes the target, as colour or as depth, or -1.
// Later writers are not considered, so a row that needs one of them must name it in the table. For
// target 25, asked by row 10, the answer is row 8.
int32_t FindPostEffectProducer(int32_t row, int32_t target) {
    if (target < 0 || IsPersistentRenderTarget(target)) return -1;
    for (int32_t other = 0; other < kPostEffectRowCount; ++other) {
        // A row may read and write the same target, as row 10 does with 25, and must not become
        // its own source: RenderPostEffect would then call itself for the same row.
        if (other == row) continue;
        const PostEffectPassDesc& desc = gPostEffectRows[other];
        if (desc.mDepthTarget == target) return other;
        for (int32_t i = 0; i < desc.mOutputCount; ++i)
            if (desc.mOutputTargets[i] == target) return other;
    }
    return -1;
}

// The pointer leads into the shared table, so a later BuildPostEffectTable changes the contents
// behind it.
const PostEffectPassDesc* GetPostEffectPassDesc(int32_t row) {
    return row >= 0 && row < kPostEffectRowCount ? &gPostEffectRows[row] : nullptr;
}

// Row 17 needs the anti-aliasing switched on with both quality level and type at 0. Any other
// level or type gives row 18, and switched off gives row 19.
int32_t GetAntiAliasingPostEffectRow() {
    if (!RenderDevice::GetFxAntiAliasing()) return 19;
    if (GetEffectQualityLevel() != 0 || RenderDevice::GetFxAntiAliasingType() != 0) return 18;
    return 17;
}

// Maps a render target to the effect parameter type through which a program reads it directly,
// apart from the numbered inputs of a row; -1 means it has none.
int32_t GetPostEffectTargetParameter(int32_t target) {
    switch (target) {
    case 0: return 32;
    case 1: return 33;
    case 3: return 34;
    case 7: return 35;
    case 4: return 36;
    case 5: return 37;
    case 9: return 38;
    case 25: return 39;
    case 26: return 40;
    case 27: return 41;
    default: return -1;
    }
}

// Derives the feature bits of the colour pass from the settings. The depth of field bit is
// returned apart from the others, because RenderColorPostEffect may add it only once the matching
// row has been drawn.
PostColorFeatures ComputePostColorFeatures(const SceneSettings& settings, bool cameraRadialBlur, bool cameraDof) {
    PostColorFeatures out;
    uint32_t& f = out.mFeatures;
    if (settings.mbFXTonemapEnabled) {
        f |= eEffectFeature_TONE;
        // Type 2 selects the film curve, the only case that can add TDOF. The other types add
        // TINT, and only above an intensity of 0.01.
        if (int32_t(settings.mFXTonemapType.mVal) == 2) {
            f |= eEffectFeature_FILM;
            if (settings.mbFXTonemapDOFEnabled) f |= eEffectFeature_TDOF;
        } else if (settings.mFXTonemapIntensity > 0.01f) {
            f |= eEffectFeature_TINT;
        }
    }
    // White point 1, black point 0 and intensity 1 count as neutral, so enabled levels with
    // exactly these values do not ask for the feature.
    if (settings.mbFXLevelsEnabled &&
        (settings.mFXLevelsWhitePoint != 1.0f || settings.mFXLevelsBlackPoint != 0.0f || settings.mFXLevelsIntensity != 1.0f))
        f |= eEffectFeature_LVL;
    if (cameraRadialBlur) f |= eEffectFeature_RAD;
    if (settings.mbFXVignetteTintEnabled) f |= eEffectFeature_VIGN;
    const int32_t dofBit = RenderFeatureTable::FindFeature(Symbol("dof"));
    if (dofBit >= 0 && IsRenderFeatureEnabled(dofBit) && (settings.mbFXDOFEnabled || cameraDof)) {
        // The larger of the two maxima picks the row: near 0.2 and far 0.5 give 0.5, which is row
        // 11 with DOF2. Exactly 0.33 already belongs to row 11 and 0.66 to row 12.
        const float m = std::max(settings.mFXDOFNearMax, settings.mFXDOFFarMax);
        if (m < 0.33f) {
            out.mDofRow = 10;
            out.mDofFeature = eEffectFeature_DOF1;
        } else if (m < 0.66f) {
            out.mDofRow = 11;
            out.mDofFeature = eEffectFeature_DOF2;
        } else {
            out.mDofRow = 12;
            out.mDofFeature = eEffectFeature_DOF3;
        }
    }
    return out;
}

namespace {

// Input i of a row is read through parameter type 48 + i, so the order of inputs in the table must
// match what the programs expect.
constexpr int32_t kFirstPostInputParameter = 48;
const char* EffectTypeName(int32_t type) {
    const RxEffectTypeInfo* info = GetEffectTypeInfo(type);
    return info && info->mName ? info->mName : "?";
}

} // namespace

// Draws one row, after the rows its inputs come from. False means that a row, an effect, a view, a
// pass or a draw could not be had; source rows and earlier passes added before that point stay in
// the view.
bool RenderPostEffect(RenderView& view, RenderTargetContext& state, int32_t row, const PostEffectParams& params) {
    const PostEffectPassDesc* desc = GetPostEffectPassDesc(row);
    if (!desc || !view.mpHeap || !state.GetTargetTable()) return false;
    RenderScene* renderScene = view.mpScene;
    Scene* scene = renderScene ? renderScene->mpEngineScene : nullptr;
    const uint32_t variance = scene && scene->mSettings.mbFXSharpShadowsEnabled ? uint32_t(eEffectVariance_SHARP) : 0u;
    RxEffect* effect = DebugDraw::GetEffectForDraw(desc->mEffectType, params.mFeatures, variance, 0);
    if (!effect) return false;
    // What the program reads: only the programs of the effect files carry that; any other reads nothing.
    RxEffectParameterTypeSet needed;
    if (auto* program = dynamic_cast<RxHlslEffect_D3D*>(effect)) needed = program->mNeededParameters;

    RenderView* target = &view;
    // Only this row's own passes go into the new sub-view; its sources are still drawn into
    // `view`. Without a render scene the request is ignored and `view` is used.
    if (params.mbOwnView && renderScene) {
        RenderView* own = renderScene->AddView(view.mDesc);
        if (!own) return false;
        own->SetName("Post Effect \"%s\"", EffectTypeName(desc->mEffectType));
        view.AddSubView(false, own);
        target = own;
    }
    LinearHeap& heap = *target->mpHeap;
    RenderTargetTable& table = *state.GetTargetTable();

    for (int32_t i = 0; i < desc->mInputCount; ++i) {
        const int32_t source = desc->mInputSources[i];
        // An input is produced only if the program reads it, so an unused one costs no passes. For
        // the glow row, 20 comes from row 2, then 21, 22 and 23 from rows 4, 5 and 6, each finding
        // its own input already marked ready.
        if (source < 0 || !needed.Test(RxEffectParameterType(kFirstPostInputParameter + i))) continue;
        if (state.IsReady(desc->mInputTargets[i])) continue;
        PostEffectParams sourceParams = params;
        // A source must write its own target for this row to read, so it may not go to the back
        // buffer even when this row does. The feature bits and the required mask are passed on
        // unchanged.
        sourceParams.mbFinal = false;
        sourceParams.mbOwnView = false;
        if (!RenderPostEffect(view, state, source, sourceParams)) return false;
    }

    const int32_t passCount = effect->GetPassCount();
    for (int32_t p = 0; p < passCount; ++p) {
        RenderPassDesc passDesc;
        passDesc.mRequiredAllMask = params.mRequiredAllMask;
        passDesc.mbReserved = p == 0 && params.mbFirstPassMark;
        passDesc.mbSwap = p == 0 ? desc->mbFirstPassSwap : desc->mbLaterPassSwap;
        passDesc.mDeviceState2 = uint32_t(desc->mDeviceStateValue);
        // Only the last pass of a final draw goes to the back buffer. With two passes, the first
        // still writes the row's targets, which the second reads.
        const bool backBuffer = params.mbFinal && p == passCount - 1;
        if (backBuffer) {
            const float* clear = DisplayState::Get().mClearColor;
            passDesc.mbBackBuffer = true;
            passDesc.mbClearColor = passDesc.mbClearDepth = passDesc.mbClearStencil = true;
            passDesc.mClearColor = Color(clear[0], clear[1], clear[2], 1.0f);
            passDesc.mbClearOnChange = passDesc.mbUseClearValues = true;
        } else {
            for (int32_t j = 0; j < desc->mOutputCount; ++j)
                passDesc.mTargets.SetPair(state.GetTargetIndex(desc->mOutputTargets[j]), j, 0);
            passDesc.mTargets.SetFifthId(desc->mDepthTarget >= 0 ? state.GetTargetIndex(desc->mDepthTarget) : -1);
            passDesc.mClearColor =
                Color(desc->mClearColor[0], desc->mClearColor[1], desc->mClearColor[2], desc->mClearColor[3]);
            passDesc.mClearDepth = desc->mClearDepth;
            passDesc.mClearStencil = uint32_t(desc->mClearStencil);
            passDesc.mbClearColor = desc->mbClearColor;
            passDesc.mbClearDepth = desc->mbClearDepth;
            passDesc.mbClearStencil = desc->mbClearStencil;
            passDesc.mbClearOnChange = desc->mbClearColor || desc->mbClearDepth || desc->mbClearStencil;
            passDesc.mbUseClearValues = true;
        }
        RenderPass* pass = target->AddPass(passDesc, table);
        if (!pass) return false;
        pass->SetName("Post Effect \"%s\", pass %d", EffectTypeName(desc->mEffectType), p);
        RenderInst* inst = pass->AllocRenderInst();
        if (!inst) return false;
        inst->mRenderState = desc->mRenderState;
        inst->mpEffect = effect;
        inst->mEffectPass = p;
        DebugDraw::DrawFullScreenQuad(*inst, heap);

        // The samplers this pass binds: a render target id or a lookup texture per parameter type.
        int32_t targets[kEffectTextureTypeCount];
        // One entry per texture parameter type, holding a target id; -1 means that no target is
        // bound to that type.
        std::fill(std::begin(targets), std::end(targets), -1);
        const RxEffectParameterTypeSet lookups = AvailableLookupTextures(needed);
        // Starting from the lookups makes a parameter group necessary even for a pass that reads
        // no target.
        RxEffectParameterTypeSet bound = lookups;
        auto slot = [](int32_t type) { return type - eEffectParameter_FirstTexture; };
        int32_t firstInput = 0;
        if (p > 0) {
            // Ping-pong: a later pass reads what the previous one wrote.
            for (int32_t j = 0; j < desc->mOutputCount && j < kPostEffectMaxOutputs && j < kPostEffectMaxInputs; ++j) {
                const int32_t type = kFirstPostInputParameter + j;
                if (needed.Test(RxEffectParameterType(type))) targets[slot(type)] = desc->mOutputTargets[j];
            }
            // The outputs take the place of the first inputs and the rest keep their numbers. In a
            // second pass of row 12, parameter 48 reads 27 instead of 26; in one of row 1, 48
            // reads the scene and 49 to 52 still read 20 to 23.
            firstInput = desc->mOutputCount;
        }
        for (int32_t i = firstInput; i < desc->mInputCount; ++i) {
            const int32_t type = kFirstPostInputParameter + i;
            if (needed.Test(RxEffectParameterType(type))) targets[slot(type)] = desc->mInputTargets[i];
        }
        // Persistent targets with a parameter of their own are bound whenever the program reads
        // them, even if the row does not list them. Their types lie below 48, so they cannot
        // displace a numbered input.
        for (int32_t id = 0; id < RenderTargetContext::kTargetCount; ++id) {
            const int32_t type = GetPostEffectTargetParameter(id);
            if (type >= 0 && IsPersistentRenderTarget(id) && needed.Test(RxEffectParameterType(type))) targets[slot(type)] = id;
        }
        for (int32_t i = 0; i < kEffectTextureTypeCount; ++i) {
            if (targets[i] < 0) continue;
            const int32_t index = state.GetTargetIndex(targets[i]);
            if (index < 0) {
                // Dropping the entry keeps the SetTarget loop below from setting a type that was
                // never added to `bound`.
                targets[i] = -1;
                continue;
            }
            // The set has to be complete before the group is created, since the group is made for
            // exactly these types.
            bound.Set(RxEffectParameterType(eEffectParameter_FirstTexture + i));
            state.RegisterPassInput(targets[i]);
            // The pass holds what it reads until it has drawn.
            table.AddUse(index);
            pass->HoldTarget(index);
        }
        if (bound.Any())
            if (RxEffectParameterGroup* group = RxEffectParameterGroup::Create(inst->mParameters, heap, bound)) {
                BindLookupTextures(*group, lookups);
                for (int32_t i = 0; i < kEffectTextureTypeCount; ++i)
                    if (targets[i] >= 0) group->SetTarget(eEffectParameter_FirstTexture + i, targets[i]);
            }
        // After a back buffer pass the row's targets were not written by it, so they are not
        // marked. In the other case the mark lets a later row use them without drawing this one
        // again.
        if (!backBuffer)
            for (int32_t j = 0; j < desc->mOutputCount; ++j) state.MarkReady(desc->mOutputTargets[j]);
    }
    return true;
}

// Asks for row 1 alone; the smaller targets it reads are drawn through the source links.
bool RenderGlowPostEffect(RenderView& view, RenderTargetContext& state) {
    return RenderPostEffect(view, state, 1, PostEffectParams());
}

// Draws the colour row, with the depth of field row before it when the settings or the camera ask
// for one. `final` applies to the colour row only.
bool RenderColorPostEffect(RenderView& view, RenderTargetContext& state, bool final, bool cameraRadialBlur,
                           bool cameraDof) {
    Scene* scene = view.mpScene ? view.mpScene->mpEngineScene : nullptr;
    // Without a scene the features come from default-constructed settings, together with the two
    // camera flags.
    static const SceneSettings kNoSettings{};
    PostColorFeatures found = ComputePostColorFeatures(scene ? scene->mSettings : kNoSettings, cameraRadialBlur, cameraDof);
    // The depth of field row must come first, and its bit is added only if it succeeded. If it
    // fails, the colour row is still drawn, without that feature.
    if (found.mDofRow >= 0 && RenderPostEffect(view, state, found.mDofRow, PostEffectParams()))
        found.mFeatures |= found.mDofFeature;
    PostEffectParams params;
    params.mFeatures = found.mFeatures;
    params.mbFinal = final;
    return RenderPostEffect(view, state, 0, params);
}

// Adds one full-screen draw to the caller's pass, which already determines the targets. It returns
// false without adding a draw if the effect, the pass heap or the draw cannot be had.
bool DrawSmaaLookupPass(RenderPass& pass, int32_t effectType, const ParameterChain& source,
                        const RxRenderStateBlock& renderState, int32_t value) {
    RxEffect* effect = DebugDraw::GetEffectForDraw(effectType, 0, 0, 0);
    if (!effect || !pass.mpHeap) return false;
    LinearHeap& heap = *pass.mpHeap;
    RenderInst* inst = pass.AllocRenderInst();
    if (!inst) return false;
    inst->mpEffect = effect;
    inst->mEffectPass = 0;
    inst->mRenderState = renderState;
    // The change is made in the draw's own copy, so the caller's state block keeps its cull mode.
    inst->mRenderState.SetField(RxRenderStateBlock::eRSCullMode, 0);
    inst->SetSortKey(0, 0, value);
    DebugDraw::DrawFullScreenQuad(*inst, heap);
    // The source's values complete the pass's (its camera); the lookups come first of all.
    inst->mParameters.Append(heap, source);
    RxEffectParameterTypeSet lookups;
    lookups.Set(RxEffectParameterType(42));
    lookups.Set(RxEffectParameterType(43));
    // Narrows the two lookup types to those that have a texture, so the group is never asked for
    // one that is not there. With neither available no group is made and the draw still counts as
    // a success.
    lookups = AvailableLookupTextures(lookups);
    if (lookups.Any())
        if (RxEffectParameterGroup* group = RxEffectParameterGroup::Create(inst->mParameters, heap, lookups))
            BindLookupTextures(*group, lookups);
    return true;
}
