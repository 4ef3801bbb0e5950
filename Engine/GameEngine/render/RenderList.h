#pragma once

#include "GameEngine/containers/LinkedList.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/render/RxEffectParameters.h"
#include "GameEngine/render/RxRenderStateBlock.h"

#include <cstdint>

class LinearHeap;
class RenderResourceUpdateQueue;
class RenderTargetTable;
class RxVertexArray;
struct RenderExecutionState;
struct RenderInst;

// An effect program as the render list drives it: for a run of items that share it, each pass is begun,
// every item of the run drawn, the pass cleared; after the last pass the effect ends. Its id is given at
// creation (20 bits, used by sort keys instead of addresses, so that frames sort the same every run).
//
// Render thread (or the game thread while rendering is single-threaded).
// Effects made by a binary stand on its list of effects.
class RxEffect : public ListNode<RxEffect> {
public:
    explicit RxEffect(uint32_t id = 0) : mId(id & 0xFFFFFu) {}
    RxEffect(const RxEffect&) = delete;
    RxEffect& operator=(const RxEffect&) = delete;
    virtual ~RxEffect() = default;

    virtual int32_t GetPassCount() const { return 1; }
    virtual void BeginPass(int32_t pass, RenderExecutionState& state);
    virtual void Draw(const RenderInst& inst, RenderExecutionState& state);
    virtual void ClearCurrentPass(RenderExecutionState& state);
    virtual void EndEffect(RenderExecutionState& state);

    uint32_t GetId() const { return mId; }

private:
    uint32_t mId;
};

// A table from parameter types to where their values are: a parameter buffer and word offset (kind 1), raw
// data and its size (kind 2), a texture (kind 3) or a render target index (kind 4). One array of words:
// the entries (type, kind, data index) in type order, then the data. Pointers take two words.
class RxEffectParameterGroup {
public:
    enum Kind : uint32_t { eKind_None = 0, eKind_Buffer = 1, eKind_Data = 2, eKind_Texture = 3, eKind_Target = 4 };

    RxEffectParameterGroup() = default;
    RxEffectParameterGroup(const RxEffectParameterGroup&) = delete;
    RxEffectParameterGroup& operator=(const RxEffectParameterGroup&) = delete;
    ~RxEffectParameterGroup();

    // Lays out the set; from the heap, or owned from the engine heap without one. False when memory is
    // short (the group is then empty).
    bool Init(LinearHeap* heap, const RxEffectParameterTypeSet& set);
    // An empty group in the heap, made without a destructor to run at the heap's reset: a group whose words come
    // from the heap owns nothing, so only Init, Copy and CopyWithData with that heap may fill it. Null without room.
    static RxEffectParameterGroup* NewInHeap(LinearHeap& heap);
    // A group in the heap with one data block for its buffer types (kind 2), pushed on the chain.
    static RxEffectParameterGroup* Create(struct ParameterChain& chain, LinearHeap& heap,
                                          const RxEffectParameterTypeSet& set);

    bool SetBuffer(int32_t type, RxEffectParameterBuffer* buffer, uint32_t wordOffset);
    void SetBuffers(RxEffectParameterBuffer* buffer, const int32_t offsets[kEffectBufferTypeCount]);
    bool SetData(int32_t type, const void* data, uint32_t words);
    void SetDataBlocks(float* block, const int32_t offsets[kEffectBufferTypeCount], int32_t total);
    bool SetTexture(int32_t type, RxRenderResource* texture);
    // A fixed render target id (0-30), found in the frame's target table when the draw executes.
    bool SetTarget(int32_t type, int32_t targetId);
    // An entry of the frame's target table itself: how a draw reads a dynamic target (a shadow map).
    bool SetTableTarget(int32_t type, int32_t tableIndex);
    // values[i] is (kind, value) for type 14 + i; kinds 3 (value: index into the textures) and 4.
    void Fill(const uint32_t values[kEffectTextureTypeCount][2], RxRenderResource* const* textures = nullptr);
    bool Copy(LinearHeap* heap, const RxEffectParameterGroup& other);
    // A copy that carries the values of the other's data entries too, in one allocation behind its words, so
    // that it holds nothing of the other's.
    bool CopyWithData(LinearHeap* heap, const RxEffectParameterGroup& other);
    // Whether the other group has the same entries with the same values: data entries by the values they
    // point at (bit for bit), the others by their words.
    bool SameValues(const RxEffectParameterGroup& other) const;

    int32_t FindIndex(int32_t type) const;
    uint32_t GetKind(int32_t type) const;
    // Kind 2: the data pointer; else null.
    void* FindDirect(int32_t type) const;
    RxEffectParameterBuffer* GetBuffer(int32_t type, uint32_t* wordOffset = nullptr) const;
    RxRenderResource* GetTexture(int32_t type) const;
    // The fixed id, or with tableIndex the table entry when SetTableTarget gave one; -1 when none.
    int32_t GetTarget(int32_t type, bool* tableIndex = nullptr) const;
    // Kind 1: a new parameter write of `words` words at the entry's offset, whose block the caller fills;
    // kind 2: the data pointer; else null.
    void* GetParameterData(RenderResourceUpdateQueue* queue, int32_t type, uint32_t words);
    void MarkResourcesUsed(uint64_t frame);
    void MarkUsedThisFrame();

    uint16_t GetEntryCount() const { return mEntryCount; }
    uint16_t GetWordCount() const { return mWordCount; }
    const uint32_t* GetWords() const { return mpWords; }
    // The value words of entry `index` (of GetEntryCount()), for a walk over the entries that has the index
    // at hand: a pointer in the first two (buffer, data, texture), then a word offset (buffer) or a count
    // (data); a target's id and whether it is a table index.
    const uint32_t* GetEntryData(int32_t index) const { return EntryData(index); }

private:
    void FreeOwned();
    uint32_t* EntryData(int32_t index) const { return mpWords + (mpWords[index] >> 16); }
    void SetKind(int32_t index, uint32_t kind) {
        mpWords[index] = (mpWords[index] & 0xFFFF00FFu) | (kind << 8);
    }

    uint32_t* mpWords = nullptr;
    uint16_t mEntryCount = 0;
    uint16_t mWordCount = 0;
    bool mbOwned = false;
};

// Groups found newest first: object, view, scene, frame.
struct ParameterChainLink {
    RxEffectParameterGroup* mpGroup = nullptr;
    ParameterChainLink* mpNext = nullptr;
};

struct ParameterChain {
    RxEffectParameterGroup* mpGroup = nullptr;
    ParameterChainLink* mpLink = nullptr;

    bool PushGroup(LinearHeap& heap, RxEffectParameterGroup* group);
    // A copy of the group in the heap, pushed.
    RxEffectParameterGroup* PushCopy(LinearHeap& heap, const RxEffectParameterGroup& group);
    RxEffectParameterGroup* PushNew(LinearHeap& heap, const RxEffectParameterTypeSet& set);
    // Pushes the other chain's groups, oldest first, so that they are found before this chain's.
    bool Append(LinearHeap& heap, const ParameterChain& other);
    // The newest group that declares the type.
    RxEffectParameterGroup* Find(int32_t type) const;
};

struct RenderDrawRange {
    uint16_t mStart = 0;
    uint16_t mPrimitiveCount = 0;
    uint16_t mInstanceCount = 0;
    uint16_t mPrimitiveType = 0;
    RenderDrawRange* mpNext = nullptr;
};

// One draw item of a pass, in the frame heap.
struct RenderInst {
    // Layers are clamped to 16 bits and biased so that lower layers sort first.
    static uint64_t BiasedLayer(int32_t layer);
    static uint64_t QuantisedDepth(float depth);
    static uint64_t KeyByIds(uint32_t keyClass, int32_t layer, uint32_t idA, uint32_t idB);
    static uint64_t KeyByDepth(bool flagA, int32_t layer, bool flagB, float depth, uint32_t id);
    static uint64_t KeyBackToFront(uint32_t keyClass, int32_t layer, int32_t order, float depth);
    static uint64_t KeyLayerOrder(uint32_t keyClass, int32_t layer, int32_t order);
    static uint64_t DepthKeyPart(float depth) { return QuantisedDepth(depth) << 34; }

    void SetSortKey(uint32_t keyClass, int32_t layer, int32_t order) { mSortKey = KeyLayerOrder(keyClass, layer, order); }
    // False when the heap cannot give the record.
    bool AddBinding(LinearHeap& heap, uint32_t primitiveType, uint32_t start, uint32_t primitiveCount,
                    uint32_t instanceCount);
    void SetDrawRange(uint16_t lowest, uint16_t highest) {
        mMinIndex = lowest;
        mMaxIndex = highest;
    }

    uint64_t mSortKey = 0;
    RxEffect* mpEffect = nullptr;
    ParameterChain mParameters;
    RxRenderStateBlock mRenderState = RxRenderStateBlock::sDefault;
    RenderDrawRange* mpRanges = nullptr;
    RxVertexArray* mpVertexArray = nullptr;
    int32_t mEffectPass = -1;
    uint16_t mMinIndex = 0;
    uint16_t mMaxIndex = 0xFFFF;
    RenderInst* mpNext = nullptr;
};

// What the draw of a frame carries from pass to pass on the thread that draws.
struct RenderTargetBinding {
    int32_t mTargets[4][2] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
    int32_t mDepth = -1;
    bool mbBackBuffer = false;
};

// What the passes of one execution did on the device.
struct RenderGraphCounters {
    int32_t mBinds = 0;
    int32_t mViewports = 0;
    int32_t mClears = 0;
    int32_t mPassesDrawn = 0;
    int32_t mPushes = 0;
};

struct RenderExecutionState {
    RenderTargetBinding mBindings[4];
    int32_t mLevel = 0;
    float mDepthBounds[2] = {-1.0f, -1.0f};
    uint64_t mFrameNumber = 0;
    bool mbBackBufferDrawn = false;
    RenderGraphCounters mCounters;
    // The frame's targets, through which parameters that name a fixed render target id find their texture.
    RenderTargetTable* mpTargets = nullptr;
    // The effect bindings made in the current pass; reset when a pass begins.
    uint64_t mBindingCache[4] = {};
    uint32_t mBindingCacheResets = 0;

    // Each reset takes a number no earlier state had: the effects' own caches compare it, and a new frame's
    // state must never look like the last frame's (the device's bindings change between frames).
    void ResetBindingCache() {
        for (uint64_t& word : mBindingCache) word = 0;
        mBindingCacheResets = ++sBindingCacheGeneration;
    }
    static inline uint32_t sBindingCacheGeneration = 0;
};

// The items of one pass: pushed at the front while the frame is built, sorted once and drawn effect by
// effect, pass by pass, on the thread that draws.
class RenderList {
public:
    RenderList();

    void Push(RenderInst* inst);
    // The sorted array (count items and the terminator), made once; null when empty or out of memory.
    RenderInst** Sort(LinearHeap& heap);
    void Draw(LinearHeap& heap, RenderExecutionState& state);

    int32_t GetCount() const { return mCount; }
    bool IsEmpty() const { return mCount == 0; }
    RenderInst* GetHead() const { return mpHead; }

private:
    int32_t mCount = 0;
    RenderInst** mpSorted = nullptr;
    RenderInst* mpHead = nullptr;
    RenderInst mTerminator;
};

// The per-object constants' extra settings.
struct ObjectDrawSettings {
    Matrix4 mFirst;
    Matrix4 mSecond;
    float mBrushScale = 0.0f;
    float mNearDetailBias = 0.0f;
    float mFarDetailBias = 0.0f;
    bool mbFirstFlag = false;
    bool mbSecondFlag = false;
    bool mbThirdFlag = false;

    void Reset() { *this = ObjectDrawSettings(); }
};

// Fills a "BufferObject" block.
void SetObjectParameterBuffer(float* out, const Matrix4& world, const ObjectDrawSettings& settings);

// "BufferSimple" blocks.
namespace SimpleParameterBlock {
void Init(float* block, const float color[4], const float clipPlane[4]);
void Copy(float* block, const float* source);
} // namespace SimpleParameterBlock
