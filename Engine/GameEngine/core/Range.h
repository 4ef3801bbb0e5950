#pragma once

#include "GameEngine/meta/MetaTypeDeclaration.h"

#include <cstdint>

// A closed range of values. Default (0, 0).
template <class T>
struct TRange {
    T min = T();
    T max = T();
};

// The signed range, also the index range of the String helpers (first and last index, both included).
// Its fields are not initialised; a described instance (New, Construct) starts at (0, 0).
struct Range {
    int32_t min;
    int32_t max;
};

template <class T>
struct MetaTypeName<TRange<T>> {
    static constexpr auto kName = MetaTemplateName("TRange", MetaTypeName<T>::kName);
};
template <>
struct MetaTypeName<Range> {
    static constexpr auto kName = MetaName("Range");
};

// Described (set-ups in MathTypeDescriptions.cpp): TRange<float> ("TRange<float>"), TRange<unsigned int>
// ("TRange<unsignedint>") and Range.
template <>
struct MetaTypeSetUp<TRange<float>> {
    static void Describe(MetaTypeBuilder<TRange<float>>& b);
};
template <>
struct MetaTypeSetUp<TRange<unsigned int>> {
    static void Describe(MetaTypeBuilder<TRange<unsigned int>>& b);
};
template <>
struct MetaTypeSetUp<Range> {
    static void Describe(MetaTypeBuilder<Range>& b);
};
