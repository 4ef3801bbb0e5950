#pragma once

#include <cstdint>

#include "GameEngine/meta/MetaTypeDeclaration.h"

struct MetaClassDescription;
struct MetaMemberEntry;

// A compiled shader effect resource (".rxfxb"). Only its stored header fields exist so far; the effect's
// variants and its render-device data come with the render device, which then gives the five operations
// of the description their full bodies.
class RxEffectBinary {
public:
    RxEffectBinary() = default;
    // Effect binaries are not copied: the description's copy slot stays empty, so a copy through it answers
    // null instead of leaving an unmade object behind.
    RxEffectBinary(const RxEffectBinary&) = delete;
    RxEffectBinary& operator=(const RxEffectBinary&) = delete;
    virtual ~RxEffectBinary() = default;

    // Operations of the description, in the order it installs them: 74 streams the fields, 75 finishes a
    // read, 72 is told that the object was attached to its handle record, 76 releases render-device data
    // (none is held yet), 77 writes the bytes of render memory held (0) into the int32 user data.
    static int32_t MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);
    static int32_t MetaOperation_StreamFinish(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                              void* userData);
    static int32_t MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                  void* userData);
    static int32_t MetaOperation_DeleteUnloadedObject(void* object, MetaClassDescription* type,
                                                      MetaMemberEntry* member, void* userData);
    static int32_t MetaOperation_QueryVideoMemory(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                  void* userData);

    uint32_t mStateCrc = 0;
    int32_t mVersion = 0;
    int32_t mEffectType = 0;
    uint32_t mEffectFeatures = 0;
    int32_t mEffectTechnique = 0;
};

template <>
struct MetaTypeName<RxEffectBinary> {
    static constexpr auto kName = MetaName("RxEffectBinary");
};
template <>
struct MetaTypeSetUp<RxEffectBinary> {
    static void Describe(MetaTypeBuilder<RxEffectBinary>& b);
};
