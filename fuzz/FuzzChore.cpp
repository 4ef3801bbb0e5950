// Target of the chore (".chore") reader. A chore that reads must keep its counts equal to its records, give
// every agent only resources it has, play (with no scene, so only agents that play without one) and write
// back.

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

#include "GameEngine/animation/PlaybackController.h"
#include "GameEngine/chore/Chore.h"
#include "GameEngine/chore/ChoreInst.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"

#include <cstdio>
#include <cstdlib>

namespace {

void RequireChore(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "chore fuzz target: %s\n", what);
    std::abort();
}

void RequireReadChore(const Chore& chore) {
    RequireChore(chore.mNumResources == chore.GetNumResources(), "a resource count that is not the records'");
    RequireChore(chore.mNumAgents == chore.GetNumAgents(), "an agent count that is not the records'");
    for (int32_t a = 0; a < chore.GetNumAgents(); ++a) {
        const ChoreAgent& agent = *chore.GetAgent(a);
        for (int32_t r = 0; r < agent.GetNumResources(); ++r)
            RequireChore(agent.GetResourceIndex(r) >= 0 && agent.GetResourceIndex(r) < chore.GetNumResources(),
                         "an agent with a resource the chore lacks");
    }
}

} // namespace

int FuzzChore(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    MetaClassDescription* type = TypeDescriptionOf<Chore>();
    auto* chore = static_cast<Chore*>(type->New());
    if (!chore) return 0;
    {
        MetaStream stream;
        bool read = stream.Open(FuzzStreamOf(data, size, "fuzz.chore"), eMetaStream_Read, nullptr) &&
                    MetaPerformOperation(chore, type, nullptr, MetaOperation_StreamMembers, &stream) == eMetaOp_Succeed;
        stream.Close();
        if (read) {
            RequireReadChore(*chore);
            {
                Ptr<PlaybackController> controller(new PlaybackController());
                if (controller) {
                    chore->CreateInstance(100, nullptr, controller.Get(), true);
                    controller->Play();
                    ChoreInst::UpdateAll();
                    controller->Kill();
                }
            }
            PlaybackController::UpdateAllNoTime();
            MetaStream out;
            RequireChore(out.OpenForWrite(ResourceAddress(Symbol("fuzz-out.chore")), nullptr), "no stream to write");
            RequireChore(MetaPerformOperation(chore, type, nullptr, MetaOperation_StreamMembers, &out) == eMetaOp_Succeed,
                         "a chore read that does not write back");
            Ptr<DataStream> written;
            out.CloseToStream(&written);
        }
    }
    type->Delete(chore);
    PlaybackController::UpdateAllNoTime();
    return 0;
}
