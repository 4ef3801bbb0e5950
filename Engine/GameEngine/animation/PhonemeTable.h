#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

// The lip-sync table from phoneme names to the animations that show them. Its contents and loading come with the lip-sync code; here it is a named, described type, so that
// handles to it can be held, stored and read.
class PhonemeTable {};

template <>
struct MetaTypeName<PhonemeTable> {
    static constexpr auto kName = MetaName("PhonemeTable");
};
template <>
struct MetaTypeSetUp<PhonemeTable> {
    static void Describe(MetaTypeBuilder<PhonemeTable>& b);
};
