#include "GameEngine/animation/PackedSingleValues.h"

#include "GameEngine/animation/AnimatedValueTypes.h"
#include "GameEngine/meta/MetaStream.h"

#include <algorithm>

namespace {

constexpr float kVectorScales[4] = {1.0f, 1.5f, 2.0f, 0.0f};

float UnpackField(uint32_t word, int shift, float s) {
    const float q = static_cast<float>((word >> shift) & 0x3FFu);
    return std::clamp(-s + q * (2.0f * s) / 1023.0f, -s, s);
}

} // namespace

Vector3 SingleVector3Value::Unpack(uint32_t word) {
    const float s = kVectorScales[word >> 30];
    return Vector3(UnpackField(word, 0, s), UnpackField(word, 10, s), UnpackField(word, 20, s));
}

int32_t SingleVector3Value::MetaStreamMembers(void* object, MetaClassDescription*, MetaMemberEntry*,
                                                        void* userData) {
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    Vector3& value = static_cast<SingleVector3Value*>(object)->mValue;
    MetaClassDescription* vectorType = TypeDescriptionOf<Vector3>();
    MetaOperationFn streamVector = vectorType->GetOperation(MetaOperation_StreamMembers);
    if (!streamVector) streamVector = &MetaDefaultStreamMembers;

    if (stream->mMode != eMetaStream_Read) {
        uint32_t word = kUnpackedWord;
        if (!stream->ValueU32(&word)) return eMetaOp_Fail;
        return streamVector(&value, vectorType, nullptr, stream) == eMetaOp_Succeed ? eMetaOp_Succeed : eMetaOp_Fail;
    }
    uint32_t word = 0;
    if (!stream->ValueU32(&word)) return eMetaOp_Fail;
    if (word != kUnpackedWord) {
        value = Unpack(word);
        return eMetaOp_Succeed;
    }
    // Read into a copy, so that a short vector leaves the value whole.
    Vector3 full = value;
    if (streamVector(&full, vectorType, nullptr, stream) != eMetaOp_Succeed) return eMetaOp_Fail;
    value = full;
    return eMetaOp_Succeed;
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
