// Target of the scene (".scene") reader. A scene read must keep its name index in step with its record
// list, hold no transient record, and write back.

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Reads a scene in two steps, members and then finish, and leaves quietly if either fails. A scene
// that reads is checked from both sides: each listed record must be found in the index by its
// name, and each index entry must point to a record of that name. Any broken rule goes through
// Require, which aborts so the fuzzer reports the input. Serializing comes last, on a scene that
// has passed the checks.
void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "scene fuzz target: %s\n", what);
    std::abort();
}

} // namespace

int FuzzScene(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    MetaClassDescription* type = TypeDescriptionOf<Scene>();
    TypeDescriptionOf<PreloadPackage::RuntimeDataScene>();
    Scene scene;
    MetaStream stream;
    if (!stream.Open(FuzzStreamOf(data, size, "fuzz.scene"), eMetaStream_Read, nullptr)) return 0;
    int32_t result = MetaPerformOperation(&scene, type, nullptr, MetaOperation_StreamMembers, &stream);
    // Finishing runs only on members that read, and while the stream is still open, since it is
    // handed the same stream.
    if (result == eMetaOp_Succeed) result = MetaPerformOperation(&scene, type, nullptr, MetaOperation_StreamFinish, &stream);
    stream.Close();
    if (result != eMetaOp_Succeed) return 0;

    int32_t walked = 0;
    scene.mAgentList.ForEach([&](Scene::AgentInfo* info) {
        ++walked;
        // The stored symbol is compared with one made afresh from the name, so a record renamed
        // without updating its symbol is caught before the lookup below relies on it.
        Require(info->mNameSymbol == Symbol(info->mAgentName), "a record whose index key is not its name");
        Require(scene.FindAgentInfo(info->mNameSymbol) != nullptr, "a record missing from the index");
        bool transient = false;
        // A missing key passes, and so does a key stored as false; only a key that reads as true
        // aborts.
        Require(!info->mAgentSceneProps.GetKeyValue(Symbol("Scene: Transient"), transient, PropertySet::eOwnKeysOnly) ||
                    !transient,
                "a transient record kept");
    });
    Require(walked == scene.mAgentList.GetCount(), "a record count that is not the list's");
    // The null test comes first, so an entry without a record aborts with the message instead of
    // being dereferenced.
    for (const auto& [name, info] : scene.mAgentInfoIndex) Require(info && info->mNameSymbol == name, "a stale index entry");
    Require(SerializeResourceToMemory(&scene, type, ResourceAddress(Symbol("fuzz.scene"), eResourceScheme_Memory), false) !=
                nullptr,
            "a scene read that does not write back");
    return 0;
}
