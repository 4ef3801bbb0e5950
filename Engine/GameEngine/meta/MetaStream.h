#pragma once

#include "GameEngine/meta/SerializedVersionInfo.h"

#include <cstdint>
#include <vector>

class Symbol;
struct MetaClassDescription;

// One entry of a stream's version table: a type's name hash and the version CRC it was written with.
struct MetaVersionInfo {
    uint64_t mTypeSymbolCrc = 0;
    uint32_t mVersionCrc = 0;
};

enum MetaStreamMode : int32_t {
    eMetaStream_Closed = 0,
    eMetaStream_Read = 1,
    eMetaStream_Write = 2,
};

// Bits of MetaStream::mRuntimeFlags.
inline constexpr uint32_t MetaStreamFlag_MemberConverted = 0x1; // a member was converted from an older layout
inline constexpr uint32_t MetaStreamFlag_VersionsMatch = 0x2;   // every stored version matches the running type

// The stream through which described objects are read and written. One serializer function per type serves
// both directions: it writes in mode 2 and reads otherwise.
//
// Declared here is what the meta operations' defaults call; the byte-level binary stream (sections, blocks,
// values, files) and the JSON stream implement these operations and add the rest of the interface.
class MetaStream {
public:
    // A handler offered a stored member that the default member streamer cannot place in the running
    // layout; true when it consumed the member's data.
    using MemberHandlerFn = bool (*)(MetaStream* stream, const SerializedVersionInfo::MemberDesc* member,
                                     void* userData);

    MetaStream() = default;
    MetaStream(const MetaStream&) = delete;
    MetaStream& operator=(const MetaStream&) = delete;
    virtual ~MetaStream() = default;

    // The name of the stream's address, for messages; null when the stream has none.
    virtual const Symbol* StreamName() = 0;
    // The version-table entry of the type, or null.
    virtual MetaVersionInfo* VersionEntryForType(const MetaClassDescription* type) = 0;
    // Moves the position; a negative count moves back.
    virtual void AdvanceBytes(int32_t count) = 0;
    // A size-prefixed block: the size is written when the block is left, or read when it is entered.
    virtual void EnterBlock() = 0;
    virtual void LeaveBlock() = 0;
    // Moves to the end of the innermost block (reading).
    virtual void SkipRestOfBlock() = 0;
    // Structure calls that name the scopes of objects and members (the binary stream ignores them).
    virtual void EnterNamedObject(const char* name, int32_t index) = 0;
    virtual void LeaveNamedObject(const char* name) = 0;
    virtual int32_t EnterAnonObject(void* object) = 0;
    virtual void LeaveAnonObject(int32_t id) = 0;
    // The table's entry of the layout's type, added when missing; null when it cannot be added.
    virtual MetaVersionInfo* AddVersionEntry(const SerializedVersionInfo* info) = 0;

    // The member handlers form a stack: the last one pushed is asked. Push answers false when out of memory.
    bool PushMemberHandler(MemberHandlerFn handler, void* userData);
    void PopMemberHandler();
    // False when no handler is pushed.
    bool CallMemberHandler(const SerializedVersionInfo::MemberDesc* member);

    int32_t mStreamVersion = 0; // the format version written, or found when reading
    int32_t mMode = eMetaStream_Closed;
    uint32_t mRuntimeFlags = 0; // MetaStreamFlag_*

private:
    struct MemberHandler {
        MemberHandlerFn mFn;
        void* mpUserData;
    };
    // A standard vector until the engine's own arrays are available.
    std::vector<MemberHandler> mMemberHandlers;
};

inline bool MetaStream::PushMemberHandler(MemberHandlerFn handler, void* userData) {
    try {
        mMemberHandlers.push_back({handler, userData});
    } catch (...) {
        return false;
    }
    return true;
}

inline void MetaStream::PopMemberHandler() {
    if (!mMemberHandlers.empty()) mMemberHandlers.pop_back();
}

inline bool MetaStream::CallMemberHandler(const SerializedVersionInfo::MemberDesc* member) {
    if (mMemberHandlers.empty()) return false;
    const MemberHandler& top = mMemberHandlers.back();
    return top.mFn && top.mFn(this, member, top.mpUserData);
}
