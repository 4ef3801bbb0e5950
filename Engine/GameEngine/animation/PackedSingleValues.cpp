#include "GameEngine/animation/PackedSingleValues.h"

#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/meta/MetaStream.h"

#include <algorithm>

namespace {

constexpr float kVectorScales[4] = {1.0f, 1.5f, 2.0f, 0.0f};

constexpr float UnpackField(uint32_t q, float s) {
    return std::clamp(-s + static_cast<float>(q) * (2.0f * s) / 1023.0f, -s, s);
}

// Every field value of every scale, made by UnpackField at compile time (single-precision arithmetic folds
// exactly as it runs): a look-up gives its exact result without the three divisions a word costs, and
// without a guard on every read.
struct UnpackTable {
    float mFields[4][1024] = {};
    constexpr UnpackTable() {
        for (uint32_t scale = 0; scale < 4; ++scale)
            for (uint32_t q = 0; q < 1024; ++q) mFields[scale][q] = UnpackField(q, kVectorScales[scale]);
    }
};
constexpr UnpackTable kUnpackTable;

Vector3 UnpackWord(uint32_t word) {
    const float* fields = kUnpackTable.mFields[word >> 30];
    return Vector3(fields[word & 0x3FFu], fields[(word >> 10) & 0x3FFu], fields[(word >> 20) & 0x3FFu]);
}

// The whole vector after the unpacked word; only that rare form asks for the vector's description.
int32_t StreamWholeVector(Vector3* value, MetaStream* stream) {
    MetaClassDescription* vectorType = TypeDescriptionOf<Vector3>();
    MetaOperationFn streamVector = vectorType->GetOperation(MetaOperation_StreamMembers);
    if (!streamVector) streamVector = &MetaDefaultStreamMembers;
    return streamVector(value, vectorType, nullptr, stream);
}

} // namespace

Vector3 SingleVector3Value::Unpack(uint32_t word) { return UnpackWord(word); }

namespace {

// Everything but a packed word read from the stream's buffer: writing, a word the buffer does not hold and
// the whole-vector form. Out of line, so that the common read saves no registers and keeps no frame.
[[gnu::noinline]] int32_t StreamVectorFully(Vector3& value, MetaStream* stream, bool haveWord, uint32_t word) {
    if (stream->mMode != eMetaStream_Read) {
        word = SingleVector3Value::kUnpackedWord;
        if (!stream->ValueU32(&word)) return eMetaOp_Fail;
        return StreamWholeVector(&value, stream) == eMetaOp_Succeed ? eMetaOp_Succeed : eMetaOp_Fail;
    }
    if (!haveWord && !stream->ValueU32(&word)) return eMetaOp_Fail;
    if (word != SingleVector3Value::kUnpackedWord) {
        value = UnpackWord(word);
        return eMetaOp_Succeed;
    }
    // Read into a copy, so that a short vector leaves the value whole.
    Vector3 full = value;
    if (StreamWholeVector(&full, stream) != eMetaOp_Succeed) return eMetaOp_Fail;
    value = full;
    return eMetaOp_Succeed;
}

} // namespace

int32_t SingleVector3Value::MetaStreamMembers(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                        void* userData) {
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    Vector3& value = static_cast<SingleVector3Value*>(object)->mValue;
    bool haveWord = false;
    uint32_t word = 0;
    if (stream->mMode == eMetaStream_Read) {
        // A word in the stream's buffer moves without the value call.
        haveWord = stream->BufferedValue(&word);
        if (haveWord && word != kUnpackedWord) {
            value = UnpackWord(word);
            return eMetaOp_Succeed;
        }
    }
    return StreamVectorFully(value, stream, haveWord, word);
}

int32_t SingleQuaternionValue::MetaStreamMembers(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                           void* userData) {
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    Quaternion& value = static_cast<SingleQuaternionValue*>(object)->mValue;
    if (stream->mMode != eMetaStream_Read) {
        uint32_t word = Quaternion::Pack32(value);
        return stream->ValueU32(&word) ? eMetaOp_Succeed : eMetaOp_Fail;
    }
    uint32_t word = 0;
    if (!stream->ValueU32(&word)) return eMetaOp_Fail;
    value = Quaternion::Unpack32(word);
    return eMetaOp_Succeed;
}

void MetaTypeSetUp<SingleVector3Value>::Describe(MetaTypeBuilder<SingleVector3Value>& b) {
    b.Lifetime(&kAnimationValueLifetime<SingleVector3Value>);
    b.Base<AnimationValueInterfaceBase>();
    b.Operation(MetaOperation_StreamMembers, &SingleVector3Value::MetaStreamMembers);
}

void MetaTypeSetUp<SingleQuaternionValue>::Describe(MetaTypeBuilder<SingleQuaternionValue>& b) {
    b.Lifetime(&kAnimationValueLifetime<SingleQuaternionValue>);
    b.Base<AnimationValueInterfaceBase>();
    b.Operation(MetaOperation_StreamMembers, &SingleQuaternionValue::MetaStreamMembers);
}
