/*
 * Names the engine's resource types as macro lists, so that code which must do the same thing for
 * many handle types can expand one list instead of repeating the names. Each list takes the name
 * of a one-argument macro and applies it to its types from top to bottom, so the order of the
 * entries is the order of the generated code. Three base lists hold the names, and the wider lists
 * are built by passing the same macro on to them. A type added to a base list therefore reaches
 * the combined lists too. Nothing is generated until a list is expanded.
 */
#pragma once

// The resource types whose handles have computed values, of every group, with their headers: the program's
// order of the handle step of start-up registration.

#include "GameEngine/animation/AgentMap.h"
#include "GameEngine/animation/AnimOrChore.h"
#include "GameEngine/animation/Animation.h"
#include "GameEngine/animation/AnimationMixer.h"
#include "GameEngine/animation/HandleMixerTypes.h"
#include "GameEngine/animation/LocomotionDB.h"
#include "GameEngine/animation/PhonemeTable.h"
#include "GameEngine/animation/ResourceGroupInfo.h"
#include "GameEngine/animation/Skeleton.h"
#include "GameEngine/app/InputMapper.h"
#include "GameEngine/chore/ChoreType.h"
#include "GameEngine/chore/StyleGuide.h"
#include "GameEngine/chore/StyleGuideRef.h"
#include "GameEngine/chore/TransitionMap.h"
#include "GameEngine/dialog/DialogResource.h"
#include "GameEngine/dlg/ActorAgentMapper.h"
#include "GameEngine/dlg/Dlg.h"
#include "GameEngine/lang/LanguageDatabase.h"
#include "GameEngine/lang/LanguageRes.h"
#include "GameEngine/lang/LanguageResource.h"
#include "GameEngine/online/EventStorage.h"
#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/particles/ParticleSprite.h"
#include "GameEngine/props/PropertySet.h"
#include "GameEngine/props/Rule.h"
#include "GameEngine/props/Rules.h"
#include "GameEngine/props/SaveGame.h"
#include "GameEngine/render/BlendMode.h"
#include "GameEngine/render/D3DMesh.h"
#include "GameEngine/render/LightProbeData.h"
#include "GameEngine/render/RxEffectBinary.h"
#include "GameEngine/render/RxEffectPreloadPackage.h"
#include "GameEngine/render/RxTexture.h"
#include "GameEngine/resource/Handle.h"
#include "GameEngine/resource/PreloadPackage.h"
#include "GameEngine/resource/ResourceBundle.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/sound/AudioData.h"
#include "GameEngine/sound/SoundAmbience.h"
#include "GameEngine/sound/SoundBusSnapshot.h"
#include "GameEngine/sound/SoundData.h"
#include "GameEngine/sound/SoundEventBankDummy.h"
#include "GameEngine/sound/SoundEventData.h"
#include "GameEngine/sound/SoundEventSnapshotData.h"
#include "GameEngine/sound/SoundReverbDefinition.h"
#include "GameEngine/sound/VoiceData.h"
#include "GameEngine/text/Font.h"

// The resource types whose handles mix, in the order start-up installs operation 7.
#define ENGINE_MIXED_HANDLE_TYPES_A1(X)                                                                            \
    X(ActorAgentMapper)                                                                                            \
    X(AgentMap)                                                                                                    \
    X(Animation)                                                                                                   \
    X(AnimOrChore)                                                                                                 \
    X(AudioData)                                                                                                   \
    X(BlendMode)                                                                                                   \
    X(SoundData)                                                                                                   \
    X(SoundEventData)                                                                                              \
    X(SoundEventSnapshotData)                                                                                      \
    X(Chore)                                                                                                       \
    X(D3DMesh)                                                                                                     \
    X(DialogResource)                                                                                              \
    X(Dlg)                                                                                                         \
    X(EventStorage)                                                                                                \
    X(Font)
// The program's input mappers mix between these two.
#define ENGINE_MIXED_HANDLE_TYPES_A2(X)                                                                            \
    X(LanguageDatabase)                                                                                            \
    X(LanguageResource)                                                                                            \
    X(LightProbeData)                                                                                              \
    X(LocomotionDB)                                                                                                \
    X(ParticleProperties)                                                                                          \
    X(ParticleSprite)                                                                                              \
    X(PhonemeTable)
// The entries follow installation order, not the alphabet: SoundReverbDefinition stands before the
// SoundBusSnapshot types, and the Rx types come after StyleGuideRef, so sorting them would change
// the order. Some entries are nested types with a qualified name, such as
// PreloadPackage::RuntimeDataDialog. X can use its argument as a type, but cannot paste it into a
// single identifier, because the result would still contain "::". C++ also has no forward
// declaration of a nested class from outside its enclosing class, so these entries need the full
// headers. No separator stands between entries: X must bring its own semicolon or comma.
#define ENGINE_MIXED_HANDLE_TYPES_B(X)                                                                             \
    X(PreloadPackage::RuntimeDataDialog)                                                                           \
    X(PreloadPackage::RuntimeDataScene)                                                                            \
    X(PropertySet)                                                                                                 \
    X(ResourceBundle)                                                                                              \
    X(ResourceGroupInfo)                                                                                           \
    X(Rule)                                                                                                        \
    X(Rules)                                                                                                       \
    X(SaveGame)                                                                                                    \
    X(Scene)                                                                                                       \
    X(Skeleton)                                                                                                    \
    X(SoundAmbience::AmbienceDefinition)                                                                           \
    X(SoundReverbDefinition)                                                                                       \
    X(SoundBusSnapshot::Snapshot)                                                                                  \
    X(SoundBusSnapshot::SnapshotSuite)                                                                             \
    X(SoundEventBankDummy)                                                                                         \
    X(StyleGuide)                                                                                                  \
    X(StyleGuideRef)                                                                                               \
    X(RxEffectBinary)                                                                                              \
    X(RxEffectPreloadPackage)                                                                                      \
    X(RxTexture)                                                                                                   \
    X(TransitionMap)                                                                                               \
    X(VoiceData)                                                                                                   \
    X(WalkBoxes)
// Joins the two halves for users that have no entry to put between them: 15 types, then 7, giving
// 22. With the 23 of the B list the engine's own list has 45, and the computed list 47. The full
// list expands the halves directly instead of this macro, since InputMapper has to come 16th,
// after Font and before LanguageDatabase. So a new type belongs in one of the halves: added here,
// it would reach the engine's own and computed lists but not the full one. Its place in the half
// also decides on which side of InputMapper it is installed.
#define ENGINE_MIXED_HANDLE_TYPES_A(X)                                                                             \
    ENGINE_MIXED_HANDLE_TYPES_A1(X)                                                                                \
    ENGINE_MIXED_HANDLE_TYPES_A2(X)
// The engine's own mixed types: the program's are instantiated and installed by the program.
#define ENGINE_OWN_MIXED_HANDLE_TYPES(X)                                                                           \
    ENGINE_MIXED_HANDLE_TYPES_A(X)                                                                                 \
    ENGINE_MIXED_HANDLE_TYPES_B(X)
// Every mixed type in the order their mixers are installed, the program's included: expand it only where
// the program's InputMapper is declared.
#define ENGINE_MIXED_HANDLE_TYPES(X)                                                                               \
    ENGINE_MIXED_HANDLE_TYPES_A1(X)                                                                                \
    X(InputMapper)                                                                                                 \
    ENGINE_MIXED_HANDLE_TYPES_A2(X)                                                                                \
    ENGINE_MIXED_HANDLE_TYPES_B(X)

// Every resource type of the engine whose handle has a computed value (operation 48 of its description): the
// engine's mixed ones and two more.
#define ENGINE_COMPUTED_HANDLE_TYPES(X)                                                                            \
    ENGINE_OWN_MIXED_HANDLE_TYPES(X)                                                                               \
    X(EventStoragePage)                                                                                            \
    X(LanguageRes)

