#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// The data of one authored sound event. Its contents and loading come with the sound code; here it is a named, described type, so that
// handles to it can be held, stored and read.
class HandleBase;
class Symbol;

class SoundEventData {
public:
    // The record of the event named by its GUID: an existing one, else event data made in memory under that
    // name, which goes with its last handle. The empty handle for the empty GUID.
    static HandleBase HandleForEvent(const Symbol& guid);
};

template <>
struct MetaTypeName<SoundEventData> {
    static constexpr auto kName = MetaName("SoundEventData");
};
template <>
struct MetaTypeSetUp<SoundEventData> {
    static void Describe(MetaTypeBuilder<SoundEventData>& b);
};
