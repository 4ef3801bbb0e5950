#pragma once

// What the object cache's tests share: stand-ins for the render layer, the application shell and the script
// manager that record what they were asked, a resource type whose objects count their bytes, and a fixture
// with the handle table and one cache.

#include "GameEngine/core/ConsoleBase.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ScriptServices.h"
#include "GameEngine/core/ShellServices.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resource/EngineCounters.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/HandleObjectInfoTable.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/resource/RenderServices.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Objects of the test types hold "bytes" that the render stand-in reports as in use while they live.
struct CacheTestObject {
    static inline uint64_t sLiveBytes = 0;
    static inline int32_t sLiveCount = 0;

    CacheTestObject() { ++sLiveCount; }
    ~CacheTestObject() {
        --sLiveCount;
        sLiveBytes -= mBytes;
    }
    CacheTestObject(const CacheTestObject&) = delete;
    CacheTestObject& operator=(const CacheTestObject&) = delete;

    void SetBytes(uint64_t bytes) {
        sLiveBytes += bytes - mBytes;
        mBytes = bytes;
    }

    uint64_t mBytes = 0;
    uint64_t mVideoBytes = 0; // answered by operation 77 of the video type
    int32_t mValue = 0;
};

struct CacheTestResource : CacheTestObject {};
// Holds video memory (description flag 0x200000, operation 77).
struct CacheTestTexture : CacheTestObject {};
// Named as the dialog-tree and effect-binary types, which the cache knows by name.
struct CacheTestDlg : CacheTestObject {};
struct CacheTestEffectBinary : CacheTestObject {};

// What the type operations were asked.
struct CacheTestCalls {
    int attaches = 0, detaches = 0, destroys = 0, deletes = 0, copies = 0;
    int32_t deleteAnswer = eMetaOp_Succeed;
    int32_t copyAnswer = eMetaOp_Succeed;
    bool copyMakesObject = true;
    const ResourceSaveRequest* lastDelete = nullptr;
    std::vector<std::string> assignedNames;
};
inline CacheTestCalls gCacheCalls;

namespace CacheTestOps {

inline int32_t Attach(void*, MetaClassDescription*, MetaMemberEntry*, void*) {
    ++gCacheCalls.attaches;
    return eMetaOp_Succeed;
}
inline int32_t Detach(void*, MetaClassDescription*, MetaMemberEntry*, void*) {
    ++gCacheCalls.detaches;
    return eMetaOp_Succeed;
}
inline int32_t Destroy(void* object, MetaClassDescription* type, MetaMemberEntry*, void*) {
    ++gCacheCalls.destroys;
    type->Delete(object);
    return eMetaOp_Succeed;
}
inline int32_t Delete(void*, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    ++gCacheCalls.deletes;
    gCacheCalls.lastDelete = static_cast<const ResourceSaveRequest*>(userData);
    return gCacheCalls.deleteAnswer;
}
inline int32_t Copy(void*, MetaClassDescription* type, MetaMemberEntry*, void* userData) {
    ++gCacheCalls.copies;
    ResourceCopyRequest* request = static_cast<ResourceCopyRequest*>(userData);
    if (gCacheCalls.copyMakesObject) {
        CacheTestObject* object = static_cast<CacheTestObject*>(type->New());
        object->mValue = 77;
        request->mpObject = object;
    }
    return gCacheCalls.copyAnswer;
}
inline int32_t AssignName(void*, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    gCacheCalls.assignedNames.push_back(static_cast<const String*>(userData)->c_str());
    return eMetaOp_Succeed;
}
// The stored form of the test types: their value as one 32-bit word.
inline int32_t Stream(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    uint32_t value = static_cast<uint32_t>(static_cast<CacheTestObject*>(object)->mValue);
    if (!static_cast<MetaStream*>(userData)->ValueU32(&value)) return eMetaOp_Fail;
    static_cast<CacheTestObject*>(object)->mValue = static_cast<int32_t>(value);
    return eMetaOp_Succeed;
}
inline int32_t VideoMemory(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    *static_cast<uint64_t*>(userData) = static_cast<CacheTestObject*>(object)->mVideoBytes;
    return eMetaOp_Succeed;
}
inline void Describe(MetaDescriptionBuilder& b) {
    b.Operation(MetaOperation_OnAttachToHandle, &Attach);
    b.Operation(MetaOperation_OnDetachFromHandle, &Detach);
    b.Operation(MetaOperation_DeleteUnloadedObject, &Destroy);
    b.Operation(MetaOperation_DeleteResource, &Delete);
    b.Operation(MetaOperation_LoadFromLocation, &Copy);
    b.Operation(MetaOperation_AssignName, &AssignName);
    b.Operation(MetaOperation_StreamMembers, &Stream);
}

} // namespace CacheTestOps

template <>
struct MetaTypeName<CacheTestResource> {
    static constexpr auto kName = MetaName("CacheTestResource");
};
template <>
struct MetaTypeSetUp<CacheTestResource> {
    static void Describe(MetaTypeBuilder<CacheTestResource>& b) {
        b.Extension("ctr");
        CacheTestOps::Describe(b);
    }
};
template <>
struct MetaTypeName<CacheTestTexture> {
    static constexpr auto kName = MetaName("CacheTestTexture");
};
template <>
struct MetaTypeSetUp<CacheTestTexture> {
    static void Describe(MetaTypeBuilder<CacheTestTexture>& b) {
        b.AddFlags(MetaFlag_VideoMemory);
        b.Operation(MetaOperation_QueryVideoMemory, &CacheTestOps::VideoMemory);
        CacheTestOps::Describe(b);
    }
};
template <>
struct MetaTypeName<CacheTestDlg> {
    static constexpr auto kName = MetaName("Dlg");
};
template <>
struct MetaTypeSetUp<CacheTestDlg> {
    static void Describe(MetaTypeBuilder<CacheTestDlg>& b) { CacheTestOps::Describe(b); }
};
template <>
struct MetaTypeName<CacheTestEffectBinary> {
    static constexpr auto kName = MetaName("RxEffectBinary");
};
template <>
struct MetaTypeSetUp<CacheTestEffectBinary> {
    static void Describe(MetaTypeBuilder<CacheTestEffectBinary>& b) { CacheTestOps::Describe(b); }
};

// The render layer: a device flag, render bytes = a base plus the live test objects' bytes, and counts of
// what was submitted.
class TestRenderServices final : public RenderServices {
public:
    bool IsDeviceCreated() const override { return mbDevice; }
    uint64_t ResourceBytesInUse() const override { return mBaseBytes + CacheTestObject::sLiveBytes; }
    uint64_t ReleaseIdleDynamicDrawData(uint64_t bytes) override {
        mReleaseRequests.push_back(bytes);
        return 0;
    }
    void SubmitIdleFrame() override { ++mIdleFrames; }
    void SubmitDeferredDeletesFrame() override { ++mDeferredDeleteFrames; }

    bool mbDevice = true;
    uint64_t mBaseBytes = 0;
    int mIdleFrames = 0;
    int mDeferredDeleteFrames = 0;
    std::vector<uint64_t> mReleaseRequests;
};

// The shell: a clock the test moves (in milliseconds), optionally advancing by itself on every read.
class TestShellServices final : public ShellServices {
public:
    uint64_t Ticks() const override {
        const uint64_t now = mNowMs;
        mNowMs += mAutoAdvanceMs;
        return now;
    }
    uint64_t TicksPerSecond() const override { return 1000; }
    float FrameDeltaTime() const override { return mDeltaTime; }
    float GameTime() const override { return mGameTime; }
    float TimeScale() const override { return mTimeScale; }
    int32_t FrameCount() const override { return mFrameCount; }
    int32_t IdleFrameCount() const override { return mIdleFrameCount; }
    void SetIdleFrameCount(int32_t count) override { mIdleFrameCount = count; }
    void LoadingPump() override { ++mPumps; }

    void AdvanceSeconds(double seconds) { mNowMs += static_cast<uint64_t>(seconds * 1000.0 + 0.5); }

    mutable uint64_t mNowMs = 1000000;
    uint64_t mAutoAdvanceMs = 0;
    float mDeltaTime = 0.0f;
    float mGameTime = 0.0f;
    float mTimeScale = 1.0f;
    int32_t mFrameCount = 0;
    int32_t mIdleFrameCount = 0;
    int mPumps = 0;
};

class TestScriptServices final : public ScriptServices {
public:
    void CollectGarbage(int32_t code) override { mCollections.push_back(code); }
    bool ExecuteString(const String& text) override {
        mExecuted.push_back(text.c_str());
        mKeepDuringRun.push_back(mbKeep);
        if (mOnExecute) mOnExecute();
        return true;
    }
    bool GetKeepYieldedThreads() const override { return mbKeep; }
    void SetKeepYieldedThreads(bool keep) override { mbKeep = keep; }
    void DetachScriptObject(HandleObjectInfo* record) override { mDetached.push_back(record); }

    std::vector<int32_t> mCollections;
    std::vector<std::string> mExecuted;
    std::vector<bool> mKeepDuringRun;
    std::vector<HandleObjectInfo*> mDetached;
    std::function<void()> mOnExecute;
    bool mbKeep = true;
};

class CacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        EngineCounters::Reset();
        // Fresh records are stamped with the generation before the current one.
        gCacheCalls = CacheTestCalls();
        CacheTestObject::sLiveBytes = 0;
        CacheTestObject::sLiveCount = 0;
        RenderServices::Install(&mRender);
        ShellServices::Install(&mShell);
        ScriptServices::Install(&mScripts);
        mConsole.mbEchoToStderr = false;
        mConsole.mListeners.Add(NewMethod(this, &CacheTest::OnLine));
        ConsoleBase::SetInstance(&mConsole);
        ASSERT_TRUE(HandleObjectInfoTable::Create());
        mpCache = std::make_unique<ObjectCache>();
        ObjectCache::ResetLoadThrottle();
        ObjectCache::ClearLoadingCall();
        SetAvailable(ObjectCache::Budget() / 2);
    }
    void TearDown() override {
        // What tests set to keep records would keep their objects through the cache's shutdown.
        HandleObjectInfoTable::VisitAll(
            [](HandleObjectInfo* record, void*) {
                record->mLockCount.store(0);
                record->ClearFlags(HandleObjectInfo::eTransient | HandleObjectInfo::eLoading);
                return int32_t(HandleObjectInfoTable::eVisitContinue);
            },
            nullptr);
        mHandles.clear();
        if (!mpCache) mpCache = std::make_unique<ObjectCache>();
        mpCache.reset();
        EXPECT_EQ(HandleObjectInfo::EmptyRecord(), nullptr);
        HandleObjectInfoTable::Destroy();
        EXPECT_EQ(CacheTestObject::sLiveCount, 0) << "an object outlived the cache";
        ConsoleBase::SetInstance(nullptr);
        RenderServices::Install(nullptr);
        ShellServices::Install(nullptr);
        ScriptServices::Install(nullptr);
    }

public:
    void OnLine(const ConsoleLineBuffer::Line& line) { mLines.push_back(line.Text()); }
    bool ConsoleHas(const std::string& text) const {
        for (const std::string& line : mLines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    // Makes `available` bytes of the budget available: the render base takes up the rest.
    void SetAvailable(uint64_t available) {
        const uint64_t budget = ObjectCache::Budget();
        const int64_t heap = EngineHeap::BytesInUse();
        const uint64_t used = (heap > 0 ? uint64_t(heap) : 0) + CacheTestObject::sLiveBytes;
        const uint64_t rest = budget > available ? budget - available : 0;
        mRender.mBaseBytes = rest > used ? rest - used : 0;
    }

    // A loaded record of the type under an oxcache name, holding an object of `bytes`, last used `age`
    // frames ago. The fixture keeps one handle on it unless told otherwise.
    template <class T = CacheTestResource>
    HandleObjectInfo* MakeRecord(const std::string& name, uint64_t bytes, int32_t age, bool keepHandle = true) {
        T* object = static_cast<T*>(TypeDescriptionOf<T>()->New());
        object->SetBytes(bytes);
        HandleBase handle = HandleObjectInfoTable::FindOrCreateWithObject(
            ResourceAddress(Symbol(name.c_str()), eResourceScheme_OxCache), object, TypeDescriptionOf<T>());
        HandleObjectInfo* record = handle.GetHandleObjectInfo();
        record->SetSizeKB(static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX)));
        record->SetFrameUsed(EngineCounters::FrameCounter() - age);
        if (keepHandle) mHandles.push_back(handle);
        return record;
    }
    // Moves the frame counter on so that records can be given ages.
    static void AdvanceFrames(int32_t frames) { EngineCounters::AdvanceFrameCounter(frames); }

    ObjectCache& Cache() { return *mpCache; }
    ObjectCache::UnloadQueue& Queue() { return mpCache->GetUnloadQueue(); }
    // The queued records, front first.
    std::vector<HandleObjectInfo*> QueuedRecords() {
        std::vector<HandleObjectInfo*> records;
        for (uint32_t i = 0; i < Queue().mCount; ++i) records.push_back(Queue().At(i));
        return records;
    }

    TestRenderServices mRender;
    TestShellServices mShell;
    TestScriptServices mScripts;
    ConsoleBase mConsole;
    std::vector<std::string> mLines;
    std::vector<HandleBase> mHandles;
    std::unique_ptr<ObjectCache> mpCache;
};
