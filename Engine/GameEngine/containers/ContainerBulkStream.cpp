#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaIntrinsics.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <typeinfo>

namespace {

// Stands in for the binary stream while an element type's operation 74 is tried on one value: it notes
// every call it gets, transfers nothing and holds no sections.
class ProbeStream final : public MetaStream {
public:
    ProbeStream() { mMode = eMetaStream_Write; }
    ~ProbeStream() override { mMode = eMetaStream_Closed; }

    int32_t mCalls = 0;
    uint32_t mWidth = 0; // bytes of the last scalar value call; 0 for any other call
    void* mpTarget = nullptr;

    bool ValueFloat(float* v) override { return Scalar(v); }
    bool ValueDouble(double* v) override { return Scalar(v); }
    bool Value32(int32_t* v) override { return Scalar(v); }
    bool ValueU32(uint32_t* v) override { return Scalar(v); }
    bool Value8(int8_t* v) override { return Scalar(v); }
    bool ValueU8(uint8_t* v) override { return Scalar(v); }
    bool Value16(int16_t* v) override { return Scalar(v); }
    bool ValueU16(uint16_t* v) override { return Scalar(v); }
    bool ValueLong(int32_t* v) override { return Scalar(v); }
    bool ValueULong(uint32_t* v) override { return Scalar(v); }
    bool Value64(int64_t* v) override { return Scalar(v); }
    bool ValueU64(uint64_t* v) override { return Scalar(v); }
    bool ValueString(String*) override { return Other(); }
    bool ValueSymbol(Symbol*) override { return Other(); }
    bool ValueBool(bool*) override { return Other(); }
    bool RawBytes(void*, uint32_t) override { return Other(); }
    uint32_t ReadBytes(void*, uint32_t) override { return Other(), 0; }
    uint32_t WriteBytes(const void*, uint32_t) override { return Other(), 0; }
    void ReadSubStream(Ptr<DataStream>* result, uint64_t) override {
        Other();
        if (result) *result = nullptr;
    }
    uint64_t SetStreamPosition(uint64_t) override { return Other(), 0; }
    void AdvanceBytes(int32_t) override { Other(); }
    void EnterBlock() override { Other(); }
    void LeaveBlock() override { Other(); }
    void SkipRestOfBlock() override { Other(); }
    int32_t EnterValue(void*, MetaClassDescription*, MetaMemberEntry*) override { return Other(), 0; }
    void LeaveValue(void*, MetaClassDescription*, MetaMemberEntry*) override { Other(); }
    void EnterNamedObject(const char*, int32_t) override { Other(); }
    void EnterSymbolObject(const Symbol&, int32_t) override { Other(); }
    void LeaveNamedObject(const char*) override { Other(); }
    void LeaveSymbolObject(const Symbol&) override { Other(); }
    int32_t EnterAnonObject(void*) override { return Other(), 0; }
    void LeaveAnonObject(int32_t) override { Other(); }
    void MarkArray() override { Other(); }

private:
    template <class V>
    bool Scalar(V* value) {
        ++mCalls;
        mWidth = sizeof(V);
        mpTarget = value;
        return true;
    }
    bool Other() {
        ++mCalls;
        mWidth = 0;
        return false;
    }
};

// The number descriptions, their widths, and the operation 74 last found to be a plain value function.
struct BulkSlot {
    const MetaClassDescription* mpType;
    uint32_t mWidth;
    std::atomic<MetaOperationFn> mVerified{nullptr};
};

template <class T>
BulkSlot Slot() {
    return BulkSlot{TypeDescriptionOf<T>(), sizeof(T)};
}

BulkSlot* FindSlot(const MetaClassDescription* type) {
    static BulkSlot slots[] = {Slot<signed char>(), Slot<unsigned char>(), Slot<short>(),
                               Slot<unsigned short>(), Slot<int>(),        Slot<unsigned int>(),
                               Slot<long>(),        Slot<unsigned long>(), Slot<float>(),
                               Slot<double>()};
    for (BulkSlot& slot : slots)
        if (slot.mpType == type) return &slot;
    return nullptr;
}

// Operation 74 is a plain value function when, on one value, it makes exactly one scalar value call of the
// element's width on that value and answers success: the binary stream then stores the value's bytes.
bool IsPlainValueFunction(MetaOperationFn fn, const BulkSlot& slot) {
    alignas(8) unsigned char value[8] = {};
    ProbeStream probe;
    const int32_t result = fn(value, const_cast<MetaClassDescription*>(slot.mpType), nullptr, &probe);
    return result == eMetaOp_Succeed && probe.mCalls == 1 && probe.mWidth == slot.mWidth &&
           probe.mpTarget == value && probe.ErrorCount() == 0;
}

} // namespace

bool ContainerMetaDetail::BulkStreamable(MetaStream& stream, const MetaClassDescription* elementType) {
    if constexpr (std::endian::native != std::endian::little) return false;
    if (typeid(stream) != typeid(MetaStream) || stream.StreamKind() != 0 || stream.HasMemberHandlers())
        return false;
    if (stream.mMode != eMetaStream_Read && stream.mMode != eMetaStream_Write) return false;
    if (!elementType) return false;
    BulkSlot* slot = FindSlot(elementType);
    if (!slot) return false;
    const MetaOperationFn fn = elementType->GetOperation(MetaOpId::MetaOperation_StreamMembers);
    if (!fn) return false;
    if (slot->mVerified.load(std::memory_order_acquire) == fn) return true;
    if (!IsPlainValueFunction(fn, *slot)) return false;
    slot->mVerified.store(fn, std::memory_order_release);
    return true;
}

bool ContainerMetaDetail::BulkTransfer(MetaStream& stream, void* data, uint64_t bytes) {
    constexpr uint64_t kPiece = uint64_t(1) << 30;
    auto* at = static_cast<unsigned char*>(data);
    while (bytes > 0) {
        const uint32_t piece = static_cast<uint32_t>(std::min(bytes, kPiece));
        if (!stream.RawBytes(at, piece)) return false;
        at += piece;
        bytes -= piece;
    }
    return true;
}
