#pragma once

#include "GameEngine/animation/SingleValue.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Vector.h"

#include <cstdint>

// Constant vectors and rotations as animations store them: in one 32-bit word. They evaluate as every
// constant value does; only their stream form differs.
//
// A vector word holds three 10-bit fields (x from bit 0, y from bit 10, z from bit 20), each a step of 1023
// across [-s, s], and in bits 30-31 the index of s in {1, 1.5, 2, 0}. The word 0xFFFFFFFF is an escape: the
// full vector follows through its own description. A rotation word is Quaternion::Pack32's.
class SingleVector3Value : public SingleValue<Vector3> {
public:
    SingleVector3Value() : SingleValue<Vector3>(Vector3(0.0f, 0.0f, 0.0f)) {}
    explicit SingleVector3Value(const Vector3& value) : SingleValue<Vector3>(value) {}

    MetaClassDescription* GetTypeDescription() const override { return TypeDescriptionOf<SingleVector3Value>(); }

    static constexpr uint32_t kUnpackedWord = 0xFFFFFFFFu;
    // The vector of a packed word (the escape word itself decodes as a packed one would).
    static Vector3 Unpack(uint32_t word);

    // Operation 74. Reading takes a packed word, or the escape and the full vector; writing always stores
    // the escape and the full vector, so nothing is lost to quantization. A value the stream cannot
    // transfer answers 0 and leaves the value as it was.
    static int32_t MetaStreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                     void* userData);
};

class SingleQuaternionValue : public SingleValue<Quaternion> {
public:
    SingleQuaternionValue() : SingleValue<Quaternion>(Quaternion()) {}
    explicit SingleQuaternionValue(const Quaternion& value) : SingleValue<Quaternion>(value) {}

    MetaClassDescription* GetTypeDescription() const override { return TypeDescriptionOf<SingleQuaternionValue>(); }

    // Operation 74: the packed word both ways. A failed transfer answers 0 and leaves the value as it was.
    static int32_t MetaStreamMembers(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                     void* userData);
};

template <>
struct MetaTypeName<SingleVector3Value> {
    static constexpr auto kName = MetaName("SingleVector3Value");
};
template <>
struct MetaTypeName<SingleQuaternionValue> {
    static constexpr auto kName = MetaName("SingleQuaternionValue");
};

// The base value part as their one member (the value is not a described member) and their stream operation.
template <>
struct MetaTypeSetUp<SingleVector3Value> {
    static void Describe(MetaTypeBuilder<SingleVector3Value>& b);
};
template <>
struct MetaTypeSetUp<SingleQuaternionValue> {
    static void Describe(MetaTypeBuilder<SingleQuaternionValue>& b);
};
