// Bus trees written by the engine's writer, some of a shape the audio thread must refuse (too deep, one name
// twice), changed at random in a repeatable way and read through the "audiobus" target's entry function: each
// read either fails cleanly or builds a tree with its master bus (the target aborts otherwise).

#include "fuzz/FuzzTargets.h"
#include "scene/WalkBoxesTestSupport.h"

#include "GameEngine/sound/SoundBusSystem.h"

#include <gtest/gtest.h>

namespace {

using namespace scenetest;

SoundBusSystem::BusHolder Deep(int levels) {
    SoundBusSystem::BusHolder holder;
    SoundBusSystem::BusDescription* level = &holder.masterBus;
    for (int i = 0; i < levels; ++i) level = &level->children[String("level" + std::to_string(i))];
    return holder;
}

TEST(AudioBusMutation, RefusedShapesAndChangedTreesReadCleanly) {
    FuzzStartEngine();
    SoundBusSystem::BusHolder doubled;
    doubled.masterBus.children[String("voice")].children[String("sfx")].bEnableLowPass = true;
    doubled.masterBus.children[String("sfx")];
    doubled.assetMap[Symbol("bell.ogg")] = Symbol("nowhere");
    for (SoundBusSystem::BusHolder* holder : {&doubled}) {
        const Bytes bytes = ReadAll(Store(*holder, "doubled.audiobus"));
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(FuzzAudioBus(bytes.data(), bytes.size()), 0);
    }
    SoundBusSystem::BusHolder deep = Deep(70);
    const Bytes deepBytes = ReadAll(Store(deep, "deep.audiobus"));
    ASSERT_FALSE(deepBytes.empty());
    EXPECT_EQ(FuzzAudioBus(deepBytes.data(), deepBytes.size()), 0);

    SoundBusSystem::BusHolder good = Deep(3);
    good.masterBus.children[String("music")].fVolumedB = -3.0f;
    const Bytes stored = ReadAll(Store(good, "good.audiobus"));
    ASSERT_FALSE(stored.empty());
    uint32_t seed = 63;
    for (int round = 0; round < 300; ++round) {
        Bytes bytes = stored;
        for (int c = 0; c < 3; ++c) {
            seed = seed * 1664525u + 1013904223u;
            bytes[(seed >> 8) % bytes.size()] ^= uint8_t(1u << ((seed >> 4) % 8));
        }
        EXPECT_EQ(FuzzAudioBus(bytes.data(), bytes.size()), 0);
    }
}

} // namespace
