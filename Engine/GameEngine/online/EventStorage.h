#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// An event store and its page files. Its contents come later; here each type is named and
// described, so that handles to it can be held, stored and read.
class EventStoragePage {};
class EventStorage {};

template <>
struct MetaTypeName<EventStoragePage> {
    static constexpr auto kName = MetaName("EventStoragePage");
};
template <>
struct MetaTypeSetUp<EventStoragePage> {
    static void Describe(MetaTypeBuilder<EventStoragePage>& b);
};

template <>
struct MetaTypeName<EventStorage> {
    static constexpr auto kName = MetaName("EventStorage");
};
template <>
struct MetaTypeSetUp<EventStorage> {
    static void Describe(MetaTypeBuilder<EventStorage>& b);
};
