/*
 * Holds the one effect manager and remembers what each effect binary was requested for, so that a
 * missing one can be logged in readable terms. GetEffectBinaryHandle derives a name from type,
 * features and quality, files the request under the name's CRC and points the handle at that name;
 * ReportMissingEffectBinary finds the request again by the same CRC. GetEffectManager returns null
 * before InitEffectManager and after ShutdownEffects.
 */
#include "GameEngine/render/RxEffectManager.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxEffectParameters.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/ObjectCache.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace {

RxEffectManagerImpl* gpEffectManager = nullptr;

// What each binary name was asked for, so that a missing binary can be told by its effect and features
// rather than by the CRC its name is looked up by.
struct EffectBinaryRequest {
    RxEffectType mType = eEffectType_None;
    uint32_t mFeatures = 0;
    int32_t mQuality = 0;
    bool mbReported = false;
};
std::mutex gRequestLock;
std::unordered_map<uint64_t, EffectBinaryRequest> gRequests;

void NoteEffectBinaryRequest(const Symbol& name, RxEffectType type, uint32_t features, int32_t quality) {
    std::lock_guard<std::mutex> lock(gRequestLock);
    // try_emplace leaves an existing record alone, so asking again for a binary already reported
    // does not clear mbReported and log it a second time.
    gRequests.try_emplace(name.GetCRC(), EffectBinaryRequest{type, features, quality, false});
}

} // namespace

void RxEffectManagerFXBImpl::GetEffectBinaryHandle(Handle<RxEffectBinary>& out, RxEffectType type, uint32_t features,
                                                   int32_t quality) {
    const Symbol name = EffectBinaryFileSymbol(type, features, quality);
    // Draw code asks again and again with the same handle: a handle already on the record of that name
    // keeps it, without a look-up in the handle table.
    if (!out.IsEmpty() && out.GetObjectName() == name) return;
    NoteEffectBinaryRequest(name, type, features, quality);
    out.SetObjectInfoFromAddress(ResourceAddress(name), TypeDescriptionOf<RxEffectBinary>());
}

RxEffectManagerImpl* GetEffectManager() { return gpEffectManager; }

bool ReportMissingEffectBinary(const Symbol& name) {
    std::string line;
    {
        std::lock_guard<std::mutex> lock(gRequestLock);
        // A name that was never requested gets a default record here, so it too is reported just
        // once.
        EffectBinaryRequest& request = gRequests[name.GetCRC()];
        if (request.mbReported) return false;
        request.mbReported = true;
        const RxEffectTypeInfo* info = GetEffectTypeInfo(request.mType);
        if (info && info->mName) {
            // "_SKN_GLOW" reads "SKN GLOW".
            std::string features = EffectFeatureSuffixText(request.mType, request.mFeatures);
            for (char& c : features)
                if (c == '_') c = ' ';
            if (!features.empty()) features.erase(0, 1);
            line = "No effect binary " + EffectBinaryFileName(request.mType, request.mFeatures, request.mQuality) +
                   " (#" + std::to_string(name.GetCRC()) + "): the effect " + info->mName + " with features \"" +
                   features + "\" at quality " +
                   std::to_string(request.mQuality);
        } else {
            line = "No effect binary #" + std::to_string(name.GetCRC());
        }
    }
    // Printed after the lock is released, so console output never holds up a request.
    ConsoleMessage(0, "Render", "%s", line.c_str());
    return true;
}

bool InitEffectManager() {
    if (gpEffectManager) return true;
    InitEffectTypeTable();
    InitEffectParameterTables();
    CreateEffectPreloadManager();
    ComputeEffectTableStamp();
    ResetCurQualityLevel();
    // Set before Initialize runs, so GetEffectManager already returns the manager while it starts;
    // a failed start clears it again.
    gpEffectManager = new RxEffectManagerFXBImpl();
    if (!gpEffectManager->Initialize()) {
        ConsoleMessage(0, "Render", "The effect manager did not start");
        delete gpEffectManager;
        gpEffectManager = nullptr;
        return false;
    }
    SetEffectQualityLevel(ChooseEffectQualityLevel());
    // Needs the quality level set on the line above.
    BuildPostEffectTable(GetEffectQualityLevel());
    return true;
}

void ShutdownEffects() {
    // Runs even when no manager exists.
    DestroyEffectPreloadManager();
    if (!gpEffectManager) return;
    // Unused binaries are unloaded while the manager is still there.
    ObjectCache::UnloadUnused(TypeDescriptionOf<RxEffectBinary>());
    delete gpEffectManager;
    gpEffectManager = nullptr;
    std::lock_guard<std::mutex> lock(gRequestLock);
    // Forgets the reported marks as well, so after a new start a missing binary is logged again.
    gRequests.clear();
}
