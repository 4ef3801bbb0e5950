#pragma once

#include <cstdint>

#include "GameEngine/meta/MetaRegistration.h"

namespace UID {

// The id no object carries.
constexpr int32_t kInvalidId = -1;
// Never handed out: the generator starts again at 1 before reaching it.
constexpr int32_t kWrapId = 2147483647;

// Hands out ids 1, 2, ... 2147483646 and then 1 again.
class Generator {
public:
    Generator() = default;
    virtual ~Generator() = default;

    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetObjectPointer() { return this; }

    void Reset() { miNextUniqueID = 1; }
    // The id to hand out; advance moves the generator on, otherwise the same id is answered next time.
    int32_t GetNextId(bool advance);
    // True for an id this generator may have handed out since its last reset.
    bool IsValid(int32_t id) const { return id > 0 && id < miNextUniqueID; }

    int32_t miNextUniqueID = 1;
};

// An object that carries an id.
class Owner {
public:
    Owner() = default;
    // Takes the generator's next id and moves the generator on.
    explicit Owner(Generator& generator) : miUniqueID(generator.GetNextId(true)) {}
    virtual ~Owner() = default;

    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual void* GetObjectPointer() { return this; }

    int32_t miUniqueID = kInvalidId;
};

} // namespace UID

int32_t InvalidId();

template <>
struct MetaTypeName<UID::Generator> {
    static constexpr auto kName = MetaName("UID::Generator");
};
template <>
struct MetaTypeSetUp<UID::Generator> {
    static void Describe(MetaTypeBuilder<UID::Generator>& b);
};
template <>
struct MetaTypeName<UID::Owner> {
    static constexpr auto kName = MetaName("UID::Owner");
};
template <>
struct MetaTypeSetUp<UID::Owner> {
    static void Describe(MetaTypeBuilder<UID::Owner>& b);
};
