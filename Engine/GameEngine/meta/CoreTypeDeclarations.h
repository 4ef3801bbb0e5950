#pragma once

// The traits of the core value types and of stream's resource address, which those groups cannot describe
// themselves: their names and set-ups. A file that describes, streams or names one of these types includes
// this header. So do the headers that ask whether a type is described (container element types, callback
// arguments), so that every file asking gets the same answer. The set-ups are defined in
// CoreTypeDescriptions.cpp.

#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/ConsoleLineBuffer.h"
#include "GameEngine/core/DateStamp.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Polar.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Range.h"
#include "GameEngine/core/Rect.h"
#include "GameEngine/core/TaskOwner.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaRegistration.h"
#include "GameEngine/stream/ResourceAddress.h"

// ---- Vector
template <>
struct MetaTypeName<Vector2> {
    static constexpr auto kName = MetaName("Vector2");
};
template <>
struct MetaTypeSetUp<Vector2> {
    static void Describe(MetaTypeBuilder<Vector2>& b);
};
template <>
struct MetaTypeName<Vector3> {
    static constexpr auto kName = MetaName("Vector3");
};
template <>
struct MetaTypeSetUp<Vector3> {
    static void Describe(MetaTypeBuilder<Vector3>& b);
};

// ---- Quaternion
template <>
struct MetaTypeName<Quaternion> {
    static constexpr auto kName = MetaName("Quaternion");
};
template <>
struct MetaTypeSetUp<Quaternion> {
    static void Describe(MetaTypeBuilder<Quaternion>& b);
};

// ---- Matrix4
template <>
struct MetaTypeName<Matrix4> {
    static constexpr auto kName = MetaName("Matrix4");
};
template <>
struct MetaTypeSetUp<Matrix4> {
    static void Describe(MetaTypeBuilder<Matrix4>& b);
};

// ---- Transform
template <>
struct MetaTypeName<Transform> {
    static constexpr auto kName = MetaName("Transform");
};
template <>
struct MetaTypeSetUp<Transform> {
    static void Describe(MetaTypeBuilder<Transform>& b);
};

// ---- Color
template <>
struct MetaTypeName<Color> {
    static constexpr auto kName = MetaName("Color");
};
template <>
struct MetaTypeSetUp<Color> {
    static void Describe(MetaTypeBuilder<Color>& b);
};
template <>
struct MetaTypeName<ColorHDR> {
    static constexpr auto kName = MetaName("ColorHDR");
};
template <>
struct MetaTypeSetUp<ColorHDR> {
    static void Describe(MetaTypeBuilder<ColorHDR>& b);
};

// ---- Polar
template <>
struct MetaTypeName<Polar> {
    static constexpr auto kName = MetaName("Polar");
};
template <>
struct MetaTypeSetUp<Polar> {
    static void Describe(MetaTypeBuilder<Polar>& b);
};

// ---- Range
template <class T>
struct MetaTypeName<TRange<T>> {
    static constexpr auto kName = MetaTemplateName("TRange", MetaTypeName<T>::kName);
};
template <>
struct MetaTypeName<Range> {
    static constexpr auto kName = MetaName("Range");
};
// Described (set-ups in CoreTypeDescriptions.cpp): TRange<float> ("TRange<float>"), TRange<unsigned int>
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

// ---- Rect
template <class T>
struct MetaTypeName<TRect<T>> {
    static constexpr auto kName = MetaTemplateName("TRect", MetaTypeName<T>::kName);
};
template <>
struct MetaTypeName<Rect> {
    static constexpr auto kName = MetaName("Rect");
};
// Described (set-ups in CoreTypeDescriptions.cpp) are TRect<float> and Rect.
template <>
struct MetaTypeSetUp<TRect<float>> {
    static void Describe(MetaTypeBuilder<TRect<float>>& b);
};
template <>
struct MetaTypeSetUp<Rect> {
    static void Describe(MetaTypeBuilder<Rect>& b);
};

// ---- BoundingBox
template <>
struct MetaTypeName<Sphere> {
    static constexpr auto kName = MetaName("Sphere");
};
template <>
struct MetaTypeSetUp<Sphere> {
    static void Describe(MetaTypeBuilder<Sphere>& b);
};
template <>
struct MetaTypeName<BoundingBox> {
    static constexpr auto kName = MetaName("BoundingBox");
};
template <>
struct MetaTypeSetUp<BoundingBox> {
    static void Describe(MetaTypeBuilder<BoundingBox>& b);
};

// ---- DateStamp
template <>
struct MetaTypeName<DateStamp> {
    static constexpr auto kName = MetaName("DateStamp");
};
template <>
struct MetaTypeSetUp<DateStamp> {
    static void Describe(MetaTypeBuilder<DateStamp>& b);
};

// ---- TaskOwner
template <>
struct MetaTypeName<TaskOwner> {
    static constexpr auto kName = MetaName("TaskOwner");
};
template <>
struct MetaTypeSetUp<TaskOwner> {
    static void Describe(MetaTypeBuilder<TaskOwner>& b);
};

// ---- TextBuffer::Line
// The console's line record, handed to console listeners with this description. Only the length is
// described: the text lives behind the record in the same block.
template <>
struct MetaTypeName<ConsoleLine> {
    static constexpr auto kName = MetaName("TextBuffer::Line");
};
template <>
struct MetaTypeSetUp<ConsoleLine> {
    static void Describe(MetaTypeBuilder<ConsoleLine>& b) { b.Member("mLength", &ConsoleLine::mLength); }
};

// ---- ResourceAddress
// Described for the containers that hold addresses: a name and a size, the engine's lifetime functions,
// no members (addresses are stored as text by their holders).
template <>
struct MetaTypeName<ResourceAddress> {
    static constexpr auto kName = MetaName("ResourceAddress");
};
template <>
struct MetaTypeSetUp<ResourceAddress> {
    static void Describe(MetaTypeBuilder<ResourceAddress>& b);
};
