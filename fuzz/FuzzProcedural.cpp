// Target of the procedural animation readers: look-ats (".look"), eyes (".eyes") and inverse-kinematics
// animations (".ik"). The first byte picks the type, the rest is the stored file. What reads is bound to a
// controller with no agent (the identity answers), its values are computed, and it is written and read again.

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

#include "GameEngine/animation/ChorePlayContext.h"
#include "GameEngine/animation/InverseKinematics.h"
#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/ProceduralEyes.h"
#include "GameEngine/chore/ProceduralLookAt.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resource/ResourceOperations.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Reads one of three procedural types from the input, plays it if it is a look-at, then serializes
// it and requires the result to read into a second object. Objects are made, read, written and
// deleted through their type description, so one path serves all three types. The kind number
// links the parts: the target takes it from the first byte, ProceduralType maps it to a type, and
// each seed starts with it.
constexpr int kProceduralKinds = 3;

// The input byte is reduced modulo kProceduralKinds, so 7 gives 1 and selects ProceduralEyes. A
// new type needs both a case here and a higher count; without the case it would fall to the
// default and be handled as InverseKinematics.
MetaClassDescription* ProceduralType(int kind) {
    switch (kind) {
    case 0: return TypeDescriptionOf<Procedural_LookAt>();
    case 1: return TypeDescriptionOf<ProceduralEyes>();
    default: return TypeDescriptionOf<InverseKinematics>();
    }
}

void RequireProcedural(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "procedural fuzz target: %s\n", what);
    std::abort();
}

// The object comes untyped, so type must be the description it was made from; a mismatch would
// write members over the wrong layout.
bool ReadInto(void* object, MetaClassDescription* type, const uint8_t* data, size_t size) {
    MetaStream stream;
    const bool read = stream.Open(FuzzStreamOf(data, size, "fuzz.procedural"), eMetaStream_Read, nullptr) &&
                      MetaPerformOperation(object, type, nullptr, MetaOperation_StreamMembers, &stream) ==
                          eMetaOp_Succeed;
    stream.Close();
    return read;
}

// A look-at bound without an agent looks nowhere: its value answers the identity.
void PlayLookAt(Procedural_LookAt& lookAt) {
    // The Ptr holds the controller for the whole function, while the context and ComputeValue get
    // only the raw pointer.
    Ptr<PlaybackController> controller(new PlaybackController());
    if (!controller) return;
    ChorePlayContext context;
    context.mpController = controller.Get();
    RequireProcedural(lookAt.BindToChoreAgent(context, nullptr, nullptr, nullptr) == eMetaOp_Succeed,
                      "a look-at that does not bind to a controller");
    ComputedValue<Transform> out;
    const float full = 1.0f;
    // GetValue may answer null, in which case there is no rotation to check and the controller is
    // still killed below.
    if (Procedural_LookAt_Value* value = lookAt.GetValue()) {
        value->ComputeValue(&out, controller.Get(), 0.0f, &full);
        RequireProcedural(out.mValue.mRot.Equals(Quaternion()), "a look without an agent that turns");
    }
    controller->Kill();
}

} // namespace

int FuzzProcedural(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    // An empty input has no kind byte, and size - 1 below would wrap round to a huge length. An
    // input of one byte passes and gives the reader a file of length zero.
    if (size == 0) return 0;
    const int kind = data[0] % kProceduralKinds;
    MetaClassDescription* type = ProceduralType(kind);
    // Owned here: once it exists, every path reaches the matching Delete at the end, including a
    // failed read, which skips the whole block.
    void* object = type->New();
    if (!object) return 0;
    if (ReadInto(object, type, data + 1, size - 1)) {
        // The cast is valid because kind 0 is the one ProceduralType answers with
        // Procedural_LookAt.
        if (kind == 0) PlayLookAt(*static_cast<Procedural_LookAt*>(object));
        PlaybackController::UpdateAllNoTime();
        const Ptr<DataStream> written = SerializeResourceToMemory(
            object, type, ResourceAddress(Symbol("fuzz-out.procedural"), eResourceScheme_Memory), false);
        RequireProcedural(written.Get() != nullptr, "a read that does not write back");
        std::vector<uint8_t> bytes(size_t(written->GetSize()));
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = static_cast<uint32_t>(bytes.size());
        op.mOffset = 0;
        written->Read(op);
        void* again = type->New();
        if (again) {
            // Checks that the written bytes read, not that the two objects are equal. The length
            // is what was really transferred, so a short copy would be read as a short file.
            RequireProcedural(ReadInto(again, type, bytes.data(), op.mTransferred), "what was written does not read");
            type->Delete(again);
        }
    }
    type->Delete(object);
    PlaybackController::UpdateAllNoTime();
    return 0;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> FuzzProceduralSeeds() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    auto add = [&seeds](const char* name, int kind, void* object) {
        MetaClassDescription* type = ProceduralType(kind);
        const Ptr<DataStream> stored =
            SerializeResourceToMemory(object, type, ResourceAddress(Symbol(name), eResourceScheme_Memory), false);
        // The kind byte goes first, so the target sends the seed back to the type that wrote it.
        // If serializing fails, the seed is that single byte.
        std::vector<uint8_t> bytes(1, uint8_t(kind));
        if (stored) {
            bytes.resize(1 + size_t(stored->GetSize()));
            DataStreamOp op;
            // The file is copied in behind the kind byte: 40 stored bytes make a vector of 41 with
            // mSize 40. The later resize adds the 1 again, so the kind byte survives a short read.
            op.mpBuffer = bytes.data() + 1;
            op.mSize = static_cast<uint32_t>(bytes.size() - 1);
            op.mOffset = 0;
            stored->Read(op);
            bytes.resize(1 + op.mTransferred);
        }
        seeds.emplace_back(name, std::move(bytes));
    };
    Procedural_LookAt lookAt;
    lookAt.mHostNode = "head";
    lookAt.mTargetAgent = "Signpost";
    lookAt.mTargetNode = "top";
    lookAt.mTargetOffset = Vector3(0.0f, 0.5f, 0.0f);
    add("look", 0, &lookAt);
    ProceduralEyes eyes;
    add("eyes", 1, &eyes);
    InverseKinematics ik;
    ik.mhTargetAnimation = Handle<Animation>(String("reach.anm"));
    add("ik", 2, &ik);
    return seeds;
}
