// Target of the bus-tree (".audiobus") reader. The input is read the way a resource load reads it; a tree that
// reads is then built into buses on a scripted mixer, as the audio thread builds it at start-up. The five
// user-control buses always exist afterwards: a tree the builder refuses gives the defaults.

#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTargets.h"

#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/sound/SoundBusSystem.h"
#include "GameEngine/sound/audiothread/Bus.h"

#include "Host/audio/AudioBackend.h"
#include "Host/audio/AudioSystem.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

int FuzzAudioBus(const uint8_t* data, size_t size) {
    FuzzStartEngine();
    MetaClassDescription* type = TypeDescriptionOf<SoundBusSystem::BusHolder>();
    SoundBusSystem::BusHolder holder;
    {
        MetaStream stream;
        if (!stream.Open(FuzzStreamOf(data, size, "fuzz.audiobus"), eMetaStream_Read, nullptr)) return 0;
        if (MetaPerformOperation(&holder, type, nullptr, MetaOperation_StreamMembers, &stream) != eMetaOp_Succeed)
            return 0;
    }
    AudioSystem audio(std::make_unique<ScriptedAudioBackend>());
    SoundSystemInternal::AudioThread::BusTree tree;
    tree.BuildLowLevel(audio, &holder, 0.0, [](const std::string&) {});
    if (!tree.Find(Symbol("master")) || !tree.GetUserBus(0)) {
        std::fprintf(stderr, "audiobus fuzz target: a tree without its master bus\n");
        std::abort();
    }
    tree.Update(0.5);
    tree.Clear();
    return 0;
}
