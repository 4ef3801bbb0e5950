// The fixed order in which start-up registration publishes the container descriptions (its last step). The
// order is part of what the engine has always done: keep it. The list mixes the containers of every group
// line by line, so it stays with the program, which sees every group; each group instantiates its own
// containers, and those no group instantiates are built here.

#include "GameEngine/containers/ContainerDescriptions.h"

#include "GameEngine/animation/AnimationContainers.h"
#include "GameEngine/chore/ChoreContainers.h"
#include "GameEngine/dlg/runtime/DlgContext.h"
#include "GameEngine/dlg/runtime/DlgNodeInstanceFlow.h"
#include "GameEngine/containers/ContainerDescribedTypes.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/lang/LangContainers.h"
#include "GameEngine/props/PropertySetContainers.h"
#include "GameEngine/props/Rules.h"
#include "GameEngine/render/RenderContainers.h"
#include "GameEngine/resource/PreloadPackageContainers.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/WalkPathMap.h"
#include "GameEngine/sound/SoundBankWaveMap.h"
#include "GameEngine/sound/SoundContainers.h"

void RegisterContainerTypeDescriptions() {
    TypeDescriptionOf<DCArray<bool>>();
    TypeDescriptionOf<DCArray<Color>>();
    TypeDescriptionOf<DCArray<DCArray<PropertySet>>>();
    TypeDescriptionOf<DCArray<DCArray<String>>>();
    TypeDescriptionOf<DCArray<DlgNodeInstanceSequence::ElemInstanceData>>();
    TypeDescriptionOf<DCArray<DlgNodeInstanceParallel::ElemInstanceData>>();
    TypeDescriptionOf<DCArray<float>>();
    TypeDescriptionOf<DCArray<FileName<SoundEventBankDummy>>>();
    TypeDescriptionOf<DCArray<Handle<AnimOrChore>>>();
    TypeDescriptionOf<DCArray<Handle<AudioData>>>();
    TypeDescriptionOf<DCArray<Handle<SoundData>>>();
    TypeDescriptionOf<DCArray<Handle<Chore>>>();
    TypeDescriptionOf<DCArray<Handle<D3DMesh>>>();
    TypeDescriptionOf<DCArray<Handle<PropertySet>>>();
    TypeDescriptionOf<DCArray<Handle<Rules>>>();
    TypeDescriptionOf<DCArray<Handle<Scene>>>();
    TypeDescriptionOf<DCArray<Handle<RxTexture>>>();
    TypeDescriptionOf<DCArray<HandleLock<Scene>>>();
    TypeDescriptionOf<DCArray<Map<String, String>>>();
    TypeDescriptionOf<DCArray<int>>();
    // DCArray<Procedural_LookAt::Constraint>: published with its row of the master table
    TypeDescriptionOf<DCArray<PropertySet>>();
    TypeDescriptionOf<DCArray<String>>();
    TypeDescriptionOf<DCArray<Symbol>>();
    TypeDescriptionOf<DCArray<RxToonGradientRegion>>();
    TypeDescriptionOf<DCArray<unsigned char>>();
    TypeDescriptionOf<DCArray<Vector3>>();
    TypeDescriptionOf<DCArray<PreloadPackage::RuntimeDataDialog::DialogResourceInfo>>();

    TypeDescriptionOf<List<bool>>();
    TypeDescriptionOf<List<Color>>();
    TypeDescriptionOf<List<DCArray<String>>>();
    TypeDescriptionOf<List<float>>();
    TypeDescriptionOf<List<Handle<AnimOrChore>>>();
    TypeDescriptionOf<List<Handle<AudioData>>>();
    TypeDescriptionOf<List<Handle<SoundData>>>();
    TypeDescriptionOf<List<Handle<Chore>>>();
    TypeDescriptionOf<List<Handle<D3DMesh>>>();
    TypeDescriptionOf<List<Handle<PropertySet>>>();
    TypeDescriptionOf<List<Handle<Rules>>>();
    TypeDescriptionOf<List<Handle<Scene>>>();
    TypeDescriptionOf<List<Handle<RxTexture>>>();
    TypeDescriptionOf<List<HandleLock<Scene>>>();
    TypeDescriptionOf<List<List<PropertySet>>>();
    TypeDescriptionOf<List<Map<String, String>>>();
    TypeDescriptionOf<List<int>>();
    TypeDescriptionOf<List<PropertySet>>();
    TypeDescriptionOf<List<String>>();
    TypeDescriptionOf<List<RxToonGradientRegion>>();
    TypeDescriptionOf<List<unsigned int>>();
    TypeDescriptionOf<List<Vector3>>();

    TypeDescriptionOf<Map<String, DCArray<unsigned char>>>();
    TypeDescriptionOf<Map<DlgObjID, int, DlgObjIDLess>>();
    TypeDescriptionOf<Map<int, int>>();
    TypeDescriptionOf<Map<int, LanguageResource>>();
    TypeDescriptionOf<Map<int, String>>();
    TypeDescriptionOf<Map<int, Symbol>>();
    TypeDescriptionOf<Map<int, String>>(); // asked for twice: the second call finds it built
    TypeDescriptionOf<Map<int, PropertySet>>();
    TypeDescriptionOf<Map<String, bool>>();
    TypeDescriptionOf<Map<String, float>>();
    TypeDescriptionOf<Map<String, int>>();
    TypeDescriptionOf<Map<String, Map<String, DCArray<String>>>>();
    TypeDescriptionOf<Map<String, PhonemeTable::PhonemeEntry>>();
    TypeDescriptionOf<Map<String, String>>();
    TypeDescriptionOf<Map<String, StyleGuideRef>>();
    TypeDescriptionOf<Map<Symbol, bool>>();
    TypeDescriptionOf<Map<Symbol, int>>();
    TypeDescriptionOf<Map<Symbol, PhonemeTable::PhonemeEntry>>();
    TypeDescriptionOf<Map<Symbol, Symbol>>();
    TypeDescriptionOf<Map<Symbol, String>>();
    TypeDescriptionOf<Map<String, DCArray<String>>>();
    TypeDescriptionOf<Map<String, Vector3>>();
    TypeDescriptionOf<Map<String, PropertySet>>();
    TypeDescriptionOf<Map<SoundFootsteps::EnumMaterial, DCArray<Handle<SoundData>>>>();
    TypeDescriptionOf<Map<Symbol, FootSteps::FootstepBank>>();
    TypeDescriptionOf<Map<Symbol, Footsteps2::FootstepBank>>();
    TypeDescriptionOf<Map<Symbol, WalkPath>>();
    // Map<unsignedlong,LanguageRes>, Map<unsignedlong,Font::GlyphInfo> (a 32-bit key type named "unsignedlong")
    TypeDescriptionOf<Map<Symbol, SoundBankWaveMapEntry>>();
    TypeDescriptionOf<Map<PreloadPackage::ResourceKey, PreloadPackage::ResourceSeenTimes>>();
    TypeDescriptionOf<Map<Symbol, PreloadPackage::ResourceSeenTimes>>();

    TypeDescriptionOf<Set<FileName<SoundEventBankDummy>>>();
    TypeDescriptionOf<Set<int>>();
    TypeDescriptionOf<Set<String>>();
    // Like every set, Set<Symbol> answers equality (9) and the state checksum (15) besides its streaming (74, 75):
    // the set descriptions list no element members, so the member-wise defaults would miss the elements.
    TypeDescriptionOf<Set<Symbol>>();
}
