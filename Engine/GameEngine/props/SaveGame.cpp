/*
 * Describes the saved game and its per-agent records to the meta system, which reaches their
 * fields through the members registered here. The code holds no save or load logic of its own.
 */
#include "GameEngine/props/SaveGame.h"

#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaRegistration.h"

// mAgentInfo is an array of a nested type, so its container description is instantiated here,
// beside the description of its element.
ENGINE_INSTANTIATE_CONTAINER_DESCRIPTION(DCArray<SaveGame::AgentInfo>)

namespace {
// A saved game takes no name of its own from its resource.
int32_t SaveGameKeepsNoName(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Succeed; }
} // namespace

void MetaTypeSetUp<SaveGame::AgentInfo>::Describe(MetaTypeBuilder<SaveGame::AgentInfo>& b) {
    b.Member("mAgentName", &SaveGame::AgentInfo::mAgentName);
    b.Member("mPosition", &SaveGame::AgentInfo::mPosition);
    b.Member("mQuaternion", &SaveGame::AgentInfo::mQuaternion);
    b.Member("mbAttached", &SaveGame::AgentInfo::mbAttached);
    b.Member("mAttachedToAgent", &SaveGame::AgentInfo::mAttachedToAgent);
    b.Member("mAttachedToNode", &SaveGame::AgentInfo::mAttachedToNode);
}

void MetaTypeSetUp<SaveGame>::Describe(MetaTypeBuilder<SaveGame>& b) {
    b.Extension("save");
    b.Member("mLuaDoFile", &SaveGame::mLuaDoFile);
    b.Member("mAgentInfo", &SaveGame::mAgentInfo);
    b.Member("mRuntimePropNames", &SaveGame::mRuntimePropNames);
    b.Member("mEnabledDynamicSets", &SaveGame::mEnabledDynamicSets);
    // Reports success although nothing is stored, so a caller that assigns names does not see a
    // failure.
    b.Operation(MetaOperation_AssignName, &SaveGameKeepsNoName);
}
