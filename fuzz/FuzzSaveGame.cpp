// Target of the saved-game reader: a bundle from the user's folder, its "default.save" and every runtime set
// it names, read the way a load reads them. What reads must write again and read back the same.

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/SaveGame.h"
#include "GameEngine/props/SaveLoadManager.h"
#include "GameEngine/resource/ResourceBundle.h"
#include "GameEngine/resource/ResourceOperations.h"

#include <cstdio>
#include <cstdlib>

namespace {

bool ReadSaveGame(const Ptr<DataStream>& bytes, SaveGame& save) {
    if (!bytes) return false;
    MetaStream stream;
    if (!stream.Open(bytes, eMetaStream_Read, nullptr)) return false;
    const bool ok = MetaPerformOperation(&save, TypeDescriptionOf<SaveGame>(), nullptr, MetaOperation_StreamMembers,
                                         &stream) == eMetaOp_Succeed &&
                    !stream.ReadFailed();
    stream.Close();
    return ok;
}

} // namespace

int FuzzSaveGame(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    TypeDescriptionOf<SaveGame>();
    ResourceBundle bundle;
    if (!bundle.Read(FuzzStreamOf(data, size, "fuzz.bundle"))) return 0;
    SaveGame save;
    if (!ReadSaveGame(bundle.OpenResource(Symbol("default.save")), save)) return 0;
    // Every set the save names, as the load checks them before it changes anything.
    int32_t read = 0;
    for (const Symbol& name : save.mRuntimePropNames) {
        if (++read > 64) break;
        PropertySet set;
        if (!ReadStoredPropertySet(bundle.OpenResource(name), set) && set.GetNumKeys(false) != 0) {
            std::fprintf(stderr, "saved-game fuzz target: a set that failed to read kept keys\n");
            std::abort();
        }
    }
    const Ptr<DataStream> written = SerializeResourceToMemory(&save, TypeDescriptionOf<SaveGame>(),
                                                              ResourceAddress(Symbol("default.save")), false);
    SaveGame again;
    if (!written || !ReadSaveGame(written, again) || again.mAgentInfo.GetSize() != save.mAgentInfo.GetSize() ||
        again.mRuntimePropNames != save.mRuntimePropNames || again.mLuaDoFile != save.mLuaDoFile) {
        std::fprintf(stderr, "saved-game fuzz target: a saved game read does not write back the same\n");
        std::abort();
    }
    return 0;
}
