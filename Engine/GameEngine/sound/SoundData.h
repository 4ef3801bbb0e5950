#pragma once

#include <cstdint>

#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"
#include "GameEngine/resource/DataStream.h"
#include "GameEngine/resource/HandleObjectInfo.h"

struct MetaClassDescription;
struct MetaMemberEntry;

// A sound resource (".wav"): the sound's bytes and the length computed from them. The sound layer decodes
// the bytes, loads the resource and collects it for chores; until it installs its length function a sound
// has no known length.
class SoundData {
public:
    // Seconds of sound in the bytes; installed by the sound layer. Null: 0.
    using LengthFn = float (*)(const SoundData& sound);
    static void SetLengthFunction(LengthFn fn);

    // Id 11: the kept length, computed once when it is not positive; written into the float user data.
    static int32_t MetaOperation_QueryDuration(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    // Id 72: the default; on success the sound keeps the record it was attached to.
    static int32_t MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                  void* userData);

    Ptr<DataStream> mpData;
    float mLength = 0.0f;
    Ptr<HandleObjectInfo> mpHandleObjectInfo;
};

template <>
struct MetaTypeName<SoundData> {
    static constexpr auto kName = MetaName("SoundData");
};
template <>
struct MetaTypeSetUp<SoundData> {
    static void Describe(MetaTypeBuilder<SoundData>& b);
};
