#pragma once

#include "support/ReferenceCrc.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace testsupport {

// CRC-32 (reflected, polynomial 0xEDB88320) one bit at a time, continued from a previous value: written
// apart from the engine's tables.
inline uint32_t ReferenceCrc32(uint32_t crc, const void* bytes, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    crc = ~crc;
    for (size_t i = 0; i < count; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A type's stored layout written down by hand: its cleaned name, whether its values stand without a size
// block, and its serialized members in order. The version CRC a stream stores for the type follows from
// it alone, so a description whose name, members, member types or blocking drift from the file format no
// longer matches.
struct RefLayout;

struct RefMember {
    RefMember(const char* name, const RefLayout* type, bool noBlock = false)
        : mName(name), mpType(type), mbNoBlock(noBlock) {}

    const char* mName;
    const RefLayout* mpType;
    bool mbNoBlock; // the member itself is flagged to stand without a block
};

struct RefLayout {
    RefLayout(const char* name, bool noBlock, std::vector<RefMember> members = {})
        : mName(name), mbNoBlock(noBlock), mMembers(std::move(members)) {}
    // The few types whose CRC is fixed whatever their layout.
    static RefLayout Fixed(const char* name, bool noBlock, uint32_t crc) {
        RefLayout layout(name, noBlock);
        layout.mbFixedCrc = true;
        layout.mFixedCrc = crc;
        return layout;
    }
    // A type whose members are all unserialized folds only its blocking word, not its name.
    static RefLayout OnlyHiddenMembers(const char* name, bool noBlock) {
        RefLayout layout(name, noBlock);
        layout.mbOnlyHiddenMembers = true;
        return layout;
    }

    const char* mName;
    bool mbNoBlock;
    std::vector<RefMember> mMembers;
    bool mbOnlyHiddenMembers = false;
    bool mbFixedCrc = false;
    uint32_t mFixedCrc = 0;
};

inline uint32_t ReferenceVersionCrc(const RefLayout& type) {
    if (type.mbFixedCrc) return type.mFixedCrc;
    const uint32_t blockWord = type.mbNoBlock ? 0u : 0xFFFFFFFFu;
    uint32_t crc = ReferenceCrc32(0, &blockWord, 4);
    if (type.mMembers.empty()) {
        if (type.mbOnlyHiddenMembers) return crc;
        const uint64_t hash = ReferenceNameHash(type.mName);
        return ReferenceCrc32(crc, &hash, 8);
    }
    for (const RefMember& member : type.mMembers) {
        size_t length = 0;
        while (member.mName[length]) ++length;
        crc = ReferenceCrc32(crc, member.mName, length);
        const uint64_t hash = ReferenceNameHash(member.mpType->mName);
        crc = ReferenceCrc32(crc, &hash, 8);
        const uint8_t blocked = (!member.mpType->mbNoBlock && !member.mbNoBlock) ? 1 : 0;
        crc = ReferenceCrc32(crc, &blocked, 1);
        const uint32_t memberCrc = ReferenceVersionCrc(*member.mpType);
        crc = ReferenceCrc32(crc, &memberCrc, 4);
    }
    return crc;
}

// The engine's own types as streams store them.
inline const RefLayout kRefBool{"bool", true};
inline const RefLayout kRefUInt8{"uint8", true};
inline const RefLayout kRefUInt16{"uint16", true};
inline const RefLayout kRefInt32{"int32", true};
inline const RefLayout kRefUInt32{"uint32", true};
inline const RefLayout kRefUInt64{"uint64", true};
inline const RefLayout kRefFloat{"float", true};
inline const RefLayout kRefString{"String", false};
inline const RefLayout kRefSymbol = RefLayout::Fixed("Symbol", true, 0x8472F3D3u);
inline const RefLayout kRefColor{"Color", true,
                                 {{"r", &kRefFloat}, {"g", &kRefFloat}, {"b", &kRefFloat}, {"a", &kRefFloat}}};
inline const RefLayout kRefContainerInterface{"ContainerInterface", false};
inline const RefLayout kRefHandleBase{"HandleBase", false};

// Every DCArray and DArray stores the same members whatever its element type; only the name differs.
inline RefLayout RefArray(const char* name) {
    return RefLayout{name,
                     false,
                     {{"Baseclass_ContainerInterface", &kRefContainerInterface},
                      {"mSize", &kRefInt32},
                      {"mCapacity", &kRefInt32}}};
}
inline RefLayout RefDArray(const char* name) {
    return RefLayout{name, false, {{"mSize", &kRefInt32}, {"mCapacity", &kRefInt32}}};
}
// Every Map and Set stores its base alone in its layout.
inline RefLayout RefNodeContainer(const char* name) {
    return RefLayout{name, false, {{"Baseclass_ContainerInterface", &kRefContainerInterface}}};
}
inline RefLayout RefHandle(const char* name) {
    return RefLayout{name, false, {{"Baseclass_HandleBase", &kRefHandleBase}}};
}

} // namespace testsupport
