#pragma once

#include "GameEngine/core/String.h"

#include <cstdint>
#include <vector>

// How a type is laid out in a meta stream: which members are written, in what order, with which types and
// whether each sits in a size block, summed up in one 32-bit version CRC. A stream stores, per type it
// holds, the type hash and this CRC; when they differ from the running type's, the default member
// streamer remaps the stored members by name through the stored layout.
//
// Only the record is declared here. The builder of a type's record, the registry of stored layouts and
// their ".vers" files reach the meta operations through MetaSetVersionInfoSource (MetaOperations.h).
struct SerializedVersionInfo {
    struct MemberDesc {
        String mName;
        String mTypeName; // the member type's raw name
        uint64_t mTypeSymbolCrc = 0;
        bool mbBlocked = false; // the member is written in a size block
        uint32_t mSize = 0;     // the member type's instance size
        uint32_t mVersionCrc = 0;
    };

    String mFileName; // the ".vers" file the record was read from; empty when built from a description
    uint64_t mTypeSymbolCrc = 0;
    uint32_t mVersionCrc = 0;
    uint32_t mSize = 0;
    bool mbBlocked = false;
    // A standard vector until the engine's own arrays are available.
    std::vector<MemberDesc> mMembers;
};
