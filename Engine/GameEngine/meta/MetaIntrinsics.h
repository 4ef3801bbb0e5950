#pragma once

#include "GameEngine/core/String.h"
#include "GameEngine/core/Symbol.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <cstdint>

// The descriptions of the numbers, bool, String and Symbol. Their names are what every stored type hash
// is made of: "bool", "int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64", "float",
// "double", "String", "Symbol" (MetaTypeName.h). Each getter assigns the whole flag word:
//
//   bool, int32, float   0x6 (MetaFlag_NoBlock and a bit the meta core gives no meaning)
//   other numbers        0x2 (MetaFlag_NoBlock)
//   String               0x4
//   Symbol               0x400002; one member "mCrc64" (uint64); its own operations 9, 6, 10, 23, 74
//
// The other operations of the numbers, bool and String are installed by start-up registration
// (MetaInstallIntrinsicTypes).

template <>
struct MetaTypeSetUp<bool> {
    static void Describe(MetaTypeBuilder<bool>& b);
};
template <>
struct MetaTypeSetUp<signed char> {
    static void Describe(MetaTypeBuilder<signed char>& b);
};
template <>
struct MetaTypeSetUp<unsigned char> {
    static void Describe(MetaTypeBuilder<unsigned char>& b);
};
template <>
struct MetaTypeSetUp<short> {
    static void Describe(MetaTypeBuilder<short>& b);
};
template <>
struct MetaTypeSetUp<unsigned short> {
    static void Describe(MetaTypeBuilder<unsigned short>& b);
};
template <>
struct MetaTypeSetUp<int> {
    static void Describe(MetaTypeBuilder<int>& b);
};
template <>
struct MetaTypeSetUp<unsigned int> {
    static void Describe(MetaTypeBuilder<unsigned int>& b);
};
template <>
struct MetaTypeSetUp<long> {
    static void Describe(MetaTypeBuilder<long>& b);
};
template <>
struct MetaTypeSetUp<unsigned long> {
    static void Describe(MetaTypeBuilder<unsigned long>& b);
};
template <>
struct MetaTypeSetUp<float> {
    static void Describe(MetaTypeBuilder<float>& b);
};
template <>
struct MetaTypeSetUp<double> {
    static void Describe(MetaTypeBuilder<double>& b);
};
template <>
struct MetaTypeSetUp<String> {
    static void Describe(MetaTypeBuilder<String>& b);
};
template <>
struct MetaTypeSetUp<Symbol> {
    static void Describe(MetaTypeBuilder<Symbol>& b);
};

static_assert(sizeof(signed char) == 1 && sizeof(short) == 2 && sizeof(long) == 8 && sizeof(float) == 4 &&
                  sizeof(double) == 8,
              "the intrinsic descriptions assume these widths");

// Start-up registration, once, on the main thread; each installs static operation entries on the
// intrinsic descriptions (a second installation under the same id is ignored).
void MetaInstallIntrinsicStreamOps();  // id 74: the stream's value function of the type
// True when fn is the intrinsic id 74 of a number type (its value's little-endian bytes, no block): what
// a run of such values may be streamed as in one transfer.
bool MetaIsIntrinsicNumberStream(const MetaClassDescription* type, MetaOperationFn fn);
// True when fn is the intrinsic id 74 of bool (MetaStream::ValueBool, no block).
bool MetaIsIntrinsicBoolStream(const MetaClassDescription* type, MetaOperationFn fn);
// True when fn is the intrinsic id 74 of String (MetaStream::ValueString).
bool MetaIsIntrinsicStringStream(const MetaClassDescription* type, MetaOperationFn fn);
// True when fn is the id 74 of Symbol (MetaStream::ValueSymbol, no block).
bool MetaIsSymbolStream(const MetaClassDescription* type, MetaOperationFn fn);
void MetaInstallIntrinsicFormatOps();  // id 23: to text
void MetaInstallIntrinsicParseOps();   // id 10: from text
void MetaInstallIntrinsicEqualsOps();  // id 9
void MetaInstallIntrinsicConvertOps(); // id 6
// All five, and MetaDefaultConvert as the default of id 6.
void MetaInstallIntrinsicTypes();

// The default of MetaOperation_Convert (user data MetaConvertData): the conversions between types that
// have none of their own. 1 when it converted, 0 otherwise.
int32_t MetaDefaultConvert(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData);
