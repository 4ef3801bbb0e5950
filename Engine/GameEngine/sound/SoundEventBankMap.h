#pragma once

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaTypeDeclaration.h"

// A resource ("<name>.soundeventbankmap") that lists, under a text key, the names of the event banks that go
// with it.
struct SoundEventBankMap {
    Map<String, DCArray<String>> mBankMap;
};

template <>
struct MetaTypeName<SoundEventBankMap> {
    static constexpr auto kName = MetaName("SoundEventBankMap");
};
template <>
struct MetaTypeSetUp<SoundEventBankMap> {
    static void Describe(MetaTypeBuilder<SoundEventBankMap>& b);
};
