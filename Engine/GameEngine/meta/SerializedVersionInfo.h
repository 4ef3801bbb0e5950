#pragma once

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

#include <cstdint>
#include <vector>

class DataStream;
class MetaStream;
struct MetaClassDescription;
struct MetaMemberEntry;

// Where ".vers" files are found and kept. Without one set, the resource locations: a file is read from
// whichever location holds its name and written into the "<Tool>/Meta/" location.
struct SerializedVersionInfoStore {
    // A stream reading the named resource from whichever location holds it, or null.
    Ptr<DataStream> (*mpOpenForRead)(const String& name) = nullptr;
    // True when some location holds the name.
    bool (*mpContains)(const String& name) = nullptr;
    // False when there is no "<Tool>/Meta/" location; otherwise true, with the new resource's stream in
    // `stream` (null when it could not be created).
    bool (*mpCreateInToolMeta)(const String& name, Ptr<DataStream>& stream) = nullptr;
    // Tells the location that the name now exists.
    void (*mpNameAdded)(const String& name) = nullptr;
};

// The resource locations' store, in force while no other is set. The locations sit above meta: resource
// installs it when it makes its first location (without one there is no ".vers" file to find or create).
void SerializedVersionInfoInstallLocationStore(const SerializedVersionInfoStore* store);
const SerializedVersionInfoStore* SerializedVersionInfoInstalledLocationStore();

// How a type is laid out in a meta stream: which members are written, in what order, with which types and
// whether each sits in a size block, summed up in one 32-bit version CRC. A stream stores, per type it
// holds, the type hash and this CRC; when they differ from the running type's, the default member
// streamer remaps the stored members by name through the stored layout, which comes from a ".vers" file
// named "<type>(<CRC in base 36>).vers".
//
// A type's own record is built on first use (MetaGetVersionInfo) and cached on its description; stored
// layouts live in a registry keyed by type hash and CRC. One re-entrant version lock guards both; a record,
// once built or loaded, is read without it.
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
    // A standard vector: the engine's arrays belong to the containers group, which builds on meta.
    std::vector<MemberDesc> mMembers;

    // The ".vers" body in the default section of a meta stream, always in format 1.
    bool WriteBody(MetaStream& stream);
    // Format 1, or format 0 (older files, types named by text). False for any other format, a format-0
    // type name that names no type, a member count the stream cannot hold, or a body cut short.
    bool ReadBody(MetaStream& stream);

    // Writes the record as a ".vers" file into "<Tool>/Meta/" unless some location already holds the
    // name. True when the file was written.
    bool Save();

    // The stored layout of a type version, loading its ".vers" file on first request; null when
    // unavailable. A failed request keeps nothing, so the next one searches again.
    static const SerializedVersionInfo* FindStored(uint64_t typeHash, uint32_t versionCrc);
    // "%s(%s).vers" from the type name (the cleaned name of the description with that hash, or its raw
    // name) and the CRC in base 36, with "class " removed and :"<> *? turned into '_'. Empty when no
    // description has the hash.
    static String FileName(uint64_t typeHash, uint32_t versionCrc, bool rawName);

    // Null returns to the resource locations.
    static void SetStore(const SerializedVersionInfoStore* store);
    // Drops every stored layout (shutdown, tests). No record handed out may be used afterwards.
    static void ClearRegistry();

private:
    bool ReadBodyFields(MetaStream& stream);
};

// Described by name, size and lifetime only: no members (the stored layouts are kept, never streamed).
template <>
struct MetaTypeName<SerializedVersionInfo> {
    static constexpr auto kName = MetaName("SerializedVersionInfo");
};
template <>
struct MetaTypeSetUp<SerializedVersionInfo> {
    static void Describe(MetaTypeBuilder<SerializedVersionInfo>& b);
};

// The description's record, built on first call (through the type's MetaOperation_BuildVersionInfo, or
// MetaBuildVersionInfo) and cached. Null only when out of memory.
SerializedVersionInfo* MetaGetVersionInfo(MetaClassDescription* type);

// The default of MetaOperation_BuildVersionInfo: fills the record (user data) from the description and
// computes its CRC. Answers 2 when the type or member is not serialized.
int32_t MetaBuildVersionInfo(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);

// Start-up registration: plugs the builder in as the default of id 21 and the layouts into the default
// member streamer, and lets descriptions free their cached records.
void MetaInstallVersionInfo();
