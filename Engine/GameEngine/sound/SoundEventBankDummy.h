#pragma once

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

class ResourceConcreteLocation;

// A sound event bank as a resource: the record only remembers where the bank file was found. The banks
// themselves are loaded by the sound system by name; a handle's load reads no byte of the file.
class SoundEventBankDummy {
public:
    const Ptr<ResourceConcreteLocation>& GetLocation() const { return mpLocation; }
    const Symbol& GetName() const { return mName; }

    Ptr<ResourceConcreteLocation> mpLocation;
    Symbol mName;
};

template <>
struct MetaTypeName<SoundEventBankDummy> {
    static constexpr auto kName = MetaName("SoundEventBankDummy");
};
template <>
struct MetaTypeSetUp<SoundEventBankDummy> {
    static void Describe(MetaTypeBuilder<SoundEventBankDummy>& b);
};
