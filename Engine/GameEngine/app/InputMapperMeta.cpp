// The descriptions of input mappers, their mappings and their events, and the mapper's files.

#include "GameEngine/app/InputMapper.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/resource/HandleObjectInfo.h"
#include "GameEngine/resource/ResourceOperations.h"
#include "GameEngine/stream/DataStreamFile_Win.h"
#include "GameEngine/stream/DataStreamMemory.h"
#include "GameEngine/stream/ResourceAddress.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

constexpr const char* kMapperChannel = "InputMapper";

// Reads all or nothing: a mapper is returned only when both the member read and the finishing
// operation succeed, and on failure the unique_ptr destroys the half-filled one. Null data is
// accepted and gives null.
std::unique_ptr<InputMapper> ReadMapper(const Ptr<DataStream>& data) {
    if (!data) return nullptr;
    MetaStream stream;
    if (!stream.Open(data, eMetaStream_Read, nullptr)) return nullptr;
    // With nothrow, a failed allocation of the mapper becomes the same null result as unreadable
    // data.
    std::unique_ptr<InputMapper> mapper(new (std::nothrow) InputMapper());
    if (!mapper) {
        stream.Close();
        return nullptr;
    }
    MetaClassDescription* type = TypeDescriptionOf<InputMapper>();
    int32_t result = MetaPerformOperation(mapper.get(), type, nullptr, MetaOperation_StreamMembers, &stream);
    // Runs only after the members were read, so a later success cannot hide an earlier failure.
    if (result == eMetaOp_Succeed) result = MetaPerformOperation(mapper.get(), type, nullptr, MetaOperation_StreamFinish, &stream);
    stream.Close();
    if (result != eMetaOp_Succeed) return nullptr;
    return mapper;
}

} // namespace

// ---- Operations ---------------------------------------------------------------------------------------------

int32_t InputMapper::MetaOperation_StreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                 void* userData) {
    // Narrows the default operation's answer to two values: whatever is not a success is reported
    // as a failure.
    return MetaDefaultStreamMembers(object, type, member, userData) == eMetaOp_Succeed ? eMetaOp_Succeed : eMetaOp_Fail;
}

// The user data is the new name, a const String. A null object or name fails before anything is
// changed.
int32_t InputMapper::MetaOperation_AssignName(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    const String* name = static_cast<const String*>(userData);
    if (!object || !name) return eMetaOp_Fail;
    static_cast<InputMapper*>(object)->mName = *name;
    return eMetaOp_Succeed;
}

// The user data serves twice: it goes to the registration of embedded resources, and it is the
// handle record stored as the owner. The owner is set only after the registration succeeds, so a
// failed attach leaves the previous one in place.
int32_t InputMapper::MetaOperation_OnAttachToHandle(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                                    void* userData) {
    const int32_t result = RegisterEmbeddedResources(object, type, member, userData);
    if (result == eMetaOp_Succeed && object)
        static_cast<InputMapper*>(object)->SetOwner(static_cast<HandleObjectInfo*>(userData));
    return result;
}

// Does no work and ignores its arguments, so the operation registered under number 16 succeeds
// even for a null object.
int32_t InputMapper::MetaOperation_16(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Succeed; }

// ---- Descriptions -------------------------------------------------------------------------------------------

void MetaTypeSetUp<InputMapper>::Describe(MetaTypeBuilder<InputMapper>& b) {
    // Only the name and the mappings are described. Handlers, list links, the active flag and the
    // owner are runtime state, so a mapper that has just been read starts inactive, in no list and
    // without handlers.
    b.Extension("imap");
    b.Member("mName", &InputMapper::mName);
    b.Member("mMappedEvents", &InputMapper::mMappedEvents);
    b.Operation(MetaOpId::MetaOperation_StreamMembers, &InputMapper::MetaOperation_StreamMembers);
    b.Operation(MetaOpId::MetaOperation_AssignName, &InputMapper::MetaOperation_AssignName);
    b.Operation(MetaOpId::MetaOperation_OnAttachToHandle, &InputMapper::MetaOperation_OnAttachToHandle);
    b.Operation(16, &InputMapper::MetaOperation_16);
}

// The cached function and the callback list are never described: they are never stored.
void MetaTypeSetUp<InputMapper::EventMapping>::Describe(MetaTypeBuilder<InputMapper::EventMapping>& b) {
    using Mapping = InputMapper::EventMapping;
    // The field is a plain int32_t, so the flag is what marks it as holding an enumeration's
    // value; the same goes for mEvent.
    b.Member("mInputCode", &Mapping::mInputCode, MetaMemberFlag_EnumValue);
    b.Member("mEvent", &Mapping::mEvent, MetaMemberFlag_EnumValue);
    b.Member("mScriptFunction", &Mapping::mScriptFunction);
    b.Member("mControllerIndexOverride", &Mapping::mControllerIndexOverride);
}

// What the mappings' engine callbacks are handed with an event; the agent is not described.
void MetaTypeSetUp<InputMapper::RawEvent>::Describe(MetaTypeBuilder<InputMapper::RawEvent>& b) {
    using Event = InputMapper::RawEvent;
    b.Member("mKey", &Event::mKey, MetaMemberFlag_EnumValue);
    b.Member("mType", &Event::mType, MetaMemberFlag_EnumValue);
    b.Member("mX", &Event::mX);
    b.Member("mY", &Event::mY);
    b.Member("mController", &Event::mController);
    b.Member("mIMAPFilter", &Event::mIMAPFilter);
}

// Explicit instantiations place the container descriptions in this translation unit: the mapping
// array is the type of mMappedEvents, the pointer array that of a raw event's mIMAPFilter.
template struct MetaTypeSetUp<DCArray<InputMapper::EventMapping>>;
template MetaClassDescription* TypeDescriptionOf<DCArray<InputMapper::EventMapping>>();
template struct MetaTypeSetUp<DArray<InputMapper*>>;
template MetaClassDescription* TypeDescriptionOf<DArray<InputMapper*>>();

// ---- Files ----------------------------------------------------------------------------------------------------

bool InputMapper::SaveToFile(const String& path) const {
    Ptr<DataStream> file = DataStreamFile_Win::OpenReplacing(path, DataStreamFile_Win::eAccess_Write);
    if (!file) {
        ConsoleMessage(1, kMapperChannel, "Cannot write the input map \"%s\"", path.c_str());
        return false;
    }
    // Stays false unless the stream opens, both operations succeed and the close succeeds. The
    // inner scope destroys the MetaStream before the file reference is dropped at the end, where
    // the replacement takes place.
    bool ok = false;
    {
        MetaStream stream;
        if (stream.Open(file, eMetaStream_Write, nullptr)) {
            MetaClassDescription* type = TypeDescriptionOf<InputMapper>();
            // The operations take a mutable object because the same call also reads into one; here
            // the stream is open for writing.
            auto* self = const_cast<InputMapper*>(this);
            int32_t result = MetaPerformOperation(self, type, nullptr, MetaOpId::MetaOperation_StreamMembers, &stream);
            if (result == eMetaOp_Succeed) result = MetaPerformOperation(self, type, nullptr, MetaOperation_StreamFinish, &stream);
            ok = result == eMetaOp_Succeed;
            // Abandoned before the close, as soon as the failure is known. The second call further
            // down covers a failed open or close, which does not pass here; after a streaming
            // failure both calls run.
            if (!ok) DataStreamFile_Win::Abandon(file);
            // A close that returns 0 counts as a failed write even when the members streamed well.
            // It can only turn the result to false.
            if (stream.Close() == 0) ok = false;
        }
    }
    if (!ok) {
        DataStreamFile_Win::Abandon(file);
        ConsoleMessage(1, kMapperChannel, "Input map \"%s\" not written", path.c_str());
    }
    // The new file replaces the old one when its last stream goes.
    file = nullptr;
    return ok;
}

Ptr<DataStream> InputMapper::WriteToStream() const {
    MetaStream stream;
    // A mapper named "menu" gives "menu.imap", and an unnamed one "input.imap". The joined string
    // is a temporary that lives until the end of this declaration, so its characters are still
    // valid while the Symbol is built.
    const ResourceAddress name(Symbol(mName.empty() ? "input.imap" : (mName + ".imap").c_str()), eResourceScheme_Memory);
    if (!stream.OpenForWrite(name, nullptr)) return nullptr;
    MetaClassDescription* type = TypeDescriptionOf<InputMapper>();
    auto* self = const_cast<InputMapper*>(this);
    int32_t result = MetaPerformOperation(self, type, nullptr, MetaOpId::MetaOperation_StreamMembers, &stream);
    if (result == eMetaOp_Succeed) result = MetaPerformOperation(self, type, nullptr, MetaOperation_StreamFinish, &stream);
    Ptr<DataStream> out;
    // Called after a failure too, so that the stream is closed on both paths; the partial output
    // is then dropped by the return.
    stream.CloseToStream(&out);
    return result == eMetaOp_Succeed ? out : nullptr;
}

std::unique_ptr<InputMapper> InputMapper::LoadFromFile(const String& path) {
    Ptr<DataStream> file =
        DataStreamFile_Win::Open(path, DataStreamFile_Win::eAccess_Read, DataStreamFile_Win::eOpenExisting);
    if (!file) {
        ConsoleMessage(1, kMapperChannel, "Cannot open the input map \"%s\"", path.c_str());
        return nullptr;
    }
    std::unique_ptr<InputMapper> mapper = ReadMapper(file);
    if (!mapper) ConsoleMessage(1, kMapperChannel, "\"%s\" is not a whole input map", path.c_str());
    return mapper;
}

// Copies the bytes into a memory stream and reads that, so the caller's buffer is not needed after
// the return. With size 0 the bytes pointer is not used, and the empty stream goes through the
// same reading.
std::unique_ptr<InputMapper> InputMapper::ReadFromMemory(const void* bytes, uint64_t size) {
    Ptr<DataStream> stream = CreateMemoryStream(Symbol("input.imap"), 0x10000, eMemoryStreamAlloc_EngineHeap);
    if (!stream) return nullptr;
    if (size > 0) {
        // The write operation holds a 32-bit size. Without this check 0x100000001 bytes would be
        // cut to 1 by the cast below.
        if (size > UINT32_MAX) return nullptr;
        DataStreamOp op;
        op.mpBuffer = const_cast<void*>(bytes);
        op.mSize = static_cast<uint32_t>(size);
        op.mOffset = 0;
        if (!stream->Write(op)) return nullptr;
    }
    return ReadMapper(stream);
}
