/*
 * Reduces the state of a described object to one CRC-32 by walking its type description.
 * ChecksumOf picks a type's own operation or the default walk, and the walk calls ChecksumOf for
 * each covered member, so the two recurse until a leaf fold adds bytes. One MetaStateChecksumData
 * passes through the whole recursion, so the result depends on member order.
 */
#include "GameEngine/meta/MetaStateChecksum.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/Crc.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"

namespace {

const char* NameOf(const MetaClassDescription* type) { return type->mTypeName ? type->mTypeName : ""; }

int32_t ChecksumOf(void* object, MetaClassDescription* type, MetaMemberEntry* member, MetaStateChecksumData* data) {
    MetaOperationFn fn = type->GetOperation(MetaOperation_StateChecksum);
    if (!fn) fn = &MetaDefaultStateChecksum;
    return fn(object, type, member, data);
}

// The size is a template argument because a MetaOperationFn has no parameter for it. Raw bytes
// count, so 0.0f and -0.0f fold differently.
template <uint32_t Size>
int32_t FoldBytes(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* data = static_cast<MetaStateChecksumData*>(userData);
    if (!object || !data) return eMetaOp_Fail;
    data->mCrc = CRC32(data->mCrc, object, Size);
    return eMetaOp_Succeed;
}

int32_t FoldString(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* data = static_cast<MetaStateChecksumData*>(userData);
    if (!object || !data) return eMetaOp_Fail;
    const String& text = *static_cast<const String*>(object);
    if (!text.empty()) data->mCrc = CRC32(data->mCrc, text.data(), text.size());
    return eMetaOp_Succeed;
}

template <class T>
void InstallOn(MetaOperationFn fn) {
    static MetaOperationEntry entry{};
    MetaClassDescription* type = TypeDescriptionOf<T>();
    // Tested before the entry is filled: on a second call the record may already be linked into
    // the type, and clearing mpNext then could cut off the operations behind it.
    if (type->GetOperation(MetaOperation_StateChecksum)) return;
    entry.mId = MetaOperation_StateChecksum;
    entry.mFn = fn;
    entry.mpNext = nullptr;
    type->InstallOperation(&entry);
}

} // namespace

int32_t MetaDefaultStateChecksum(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    auto* data = static_cast<MetaStateChecksumData*>(userData);
    if (!type || !data) return eMetaOp_Fail;
    // Tested before the object, so an excluded type or member succeeds even with a null object.
    if (type->HasFlags(MetaFlag_NoStateChecksum) || (member && (member->mFlags & MetaFlag_NoStateChecksum)))
        return eMetaOp_Succeed;
    if (!object) return eMetaOp_Fail;

    bool ok = true;
    if (data->mbVerbose) ConsoleMessage(0, nullptr, "State checksum: entering \"%s\"\n", NameOf(type));
    for (MetaMemberEntry* m = type->mpFirstMember; m; m = m->mpNextMember) {
        // The flags are tested here as well because a member type with its own operation does not
        // pass through the test above.
        if (!m->mpType || m->mpType->HasFlags(MetaFlag_NoStateChecksum) || (m->mFlags & MetaFlag_NoStateChecksum))
            continue;
        // A failing member does not end the walk: later members still fold, and only the result
        // tells of the failure.
        if (ChecksumOf(static_cast<char*>(object) + m->mOffset, m->mpType, m, data) == eMetaOp_Fail) ok = false;
    }
    if (data->mbVerbose) ConsoleMessage(0, nullptr, "State checksum: leaving \"%s\"\n", NameOf(type));
    return ok ? eMetaOp_Succeed : eMetaOp_Fail;
}

uint32_t MetaComputeStateChecksum(void* object, MetaClassDescription* type) {
    MetaStateChecksumData data;
    if (type) ChecksumOf(object, type, nullptr, &data);
    return data.mCrc;
}

void MetaInstallIntrinsicChecksumOps() {
    InstallOn<bool>(&FoldBytes<1>);
    InstallOn<signed char>(&FoldBytes<1>);
    InstallOn<unsigned char>(&FoldBytes<1>);
    InstallOn<short>(&FoldBytes<2>);
    InstallOn<unsigned short>(&FoldBytes<2>);
    InstallOn<int>(&FoldBytes<4>);
    InstallOn<unsigned int>(&FoldBytes<4>);
    InstallOn<float>(&FoldBytes<4>);
    // int64 folds its 8 bytes like uint64, so that members of that type are covered.
    InstallOn<long>(&FoldBytes<8>);
    InstallOn<unsigned long>(&FoldBytes<8>);
    InstallOn<double>(&FoldBytes<8>);
    InstallOn<String>(&FoldString);
}

void MetaInstallStateChecksum() {
    MetaInstallIntrinsicChecksumOps();
    MetaSetDefaultOperation(MetaOperation_StateChecksum, &MetaDefaultStateChecksum);
}
