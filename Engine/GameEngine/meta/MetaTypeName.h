#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

class String;
class Symbol;

// Type names are file format: a description's name hash is the Symbol of its cleaned name, and every
// stream's version table stores these hashes. Names are therefore written by hand, never taken from
// typeid, and template names are composed exactly as the compiler that made the files spelled them
// after cleaning: no "class "/"struct "/"enum "/"std::", no blanks ("List<unsignedint>",
// "Map<Symbol,int,less<Symbol>>").
//
// Every type that appears in a name gives its spelling through MetaTypeName:
//
//     template <> struct MetaTypeName<Vector3> { static constexpr auto kName = MetaName("Vector3"); };
//
//     template <class T> struct MetaTypeName<DCArray<T>> {
//         static constexpr auto kName = MetaTemplateName("DCArray", MetaTypeName<T>::kName);
//     };
//
// Names are composed at compile time, so each exists once, in static storage, before any thread runs.
// A type whose description is named differently from its spelling inside template arguments (int is
// "int" in "DCArray<int>" but its description is "int32") adds kDescriptionName.

// A name of N characters plus its terminating 0, usable in constant expressions.
template <std::size_t N>
struct MetaName {
    char mText[N + 1] = {};

    constexpr MetaName() = default;
    constexpr MetaName(const char (&text)[N + 1]) {
        for (std::size_t i = 0; i <= N; ++i) mText[i] = text[i];
    }

    static constexpr std::size_t Length() { return N; }
    constexpr const char* c_str() const { return mText; }
    constexpr std::string_view View() const { return std::string_view(mText, N); }
};

template <std::size_t M>
MetaName(const char (&)[M]) -> MetaName<M - 1>;

template <std::size_t A, std::size_t B>
constexpr MetaName<A + B> operator+(const MetaName<A>& a, const MetaName<B>& b) {
    MetaName<A + B> r;
    for (std::size_t i = 0; i < A; ++i) r.mText[i] = a.mText[i];
    for (std::size_t i = 0; i < B; ++i) r.mText[A + i] = b.mText[i];
    r.mText[A + B] = 0;
    return r;
}

template <std::size_t A, std::size_t M>
constexpr auto operator+(const MetaName<A>& a, const char (&b)[M]) {
    return a + MetaName<M - 1>(b);
}

template <std::size_t M, std::size_t B>
constexpr auto operator+(const char (&a)[M], const MetaName<B>& b) {
    return MetaName<M - 1>(a) + b;
}

namespace MetaNameDetail {

constexpr std::size_t DigitCount(long long value) {
    std::size_t n = value < 0 ? 2 : 1;
    for (unsigned long long v = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                          : static_cast<unsigned long long>(value);
         v >= 10; v /= 10)
        ++n;
    return n;
}

template <std::size_t First, std::size_t... Rest>
constexpr auto JoinWithCommas(const MetaName<First>& first, const MetaName<Rest>&... rest) {
    if constexpr (sizeof...(Rest) == 0)
        return first;
    else
        return first + "," + JoinWithCommas(rest...);
}

} // namespace MetaNameDetail

// An integral template argument in decimal, as in "SArray<int,3>" and "BitSet<RxEffectParameterType,59>".
template <long long Value>
constexpr auto MetaNumberName() {
    constexpr std::size_t n = MetaNameDetail::DigitCount(Value);
    MetaName<n> r;
    unsigned long long v = Value < 0 ? 0ull - static_cast<unsigned long long>(Value)
                                     : static_cast<unsigned long long>(Value);
    for (std::size_t i = n; i-- > (Value < 0 ? 1u : 0u);) {
        r.mText[i] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    if (Value < 0) r.mText[0] = '-';
    r.mText[n] = 0;
    return r;
}

// "Template<arg,arg,...>" with no blanks anywhere, the closing brackets of nested templates included.
template <std::size_t M, std::size_t... Args>
constexpr auto MetaTemplateName(const char (&templateName)[M], const MetaName<Args>&... args) {
    static_assert(sizeof...(Args) > 0, "a template name needs at least one argument");
    return MetaName<M - 1>(templateName) + "<" + MetaNameDetail::JoinWithCommas(args...) + ">";
}

// The spelling of T inside a composed name. Specialised for every type that appears in one.
template <class T>
struct MetaTypeName;

template <class T>
concept MetaHasTypeName = requires { MetaTypeName<T>::kName.c_str(); };

template <class T>
concept MetaHasDescriptionName = requires { MetaTypeName<T>::kDescriptionName.c_str(); };

// The spelling of T inside template arguments.
template <class T>
constexpr const char* MetaTypeNameOf() {
    return MetaTypeName<T>::kName.c_str();
}

// The name T's own description is initialised with (and hashed by).
template <class T>
constexpr const char* MetaDescriptionNameOf() {
    if constexpr (MetaHasDescriptionName<T>)
        return MetaTypeName<T>::kDescriptionName.c_str();
    else
        return MetaTypeName<T>::kName.c_str();
}

// Pointer arguments keep their star: "Rule*".
template <class T>
struct MetaTypeName<T*> {
    static constexpr auto kName = MetaTypeName<T>::kName + "*";
};

// Untyped pointers are described as "void*".
template <> struct MetaTypeName<void> {
    static constexpr auto kName = MetaName("void");
};

// Fundamental types: the compiler spelled them with blanks ("unsigned int"), which cleaning removed.
// Their own descriptions carry the engine's fixed names.
template <> struct MetaTypeName<bool> {
    static constexpr auto kName = MetaName("bool");
};
template <> struct MetaTypeName<char> {
    static constexpr auto kName = MetaName("char");
};
template <> struct MetaTypeName<signed char> {
    static constexpr auto kName = MetaName("signedchar");
    static constexpr auto kDescriptionName = MetaName("int8");
};
template <> struct MetaTypeName<unsigned char> {
    static constexpr auto kName = MetaName("unsignedchar");
    static constexpr auto kDescriptionName = MetaName("uint8");
};
template <> struct MetaTypeName<short> {
    static constexpr auto kName = MetaName("short");
    static constexpr auto kDescriptionName = MetaName("int16");
};
template <> struct MetaTypeName<unsigned short> {
    static constexpr auto kName = MetaName("unsignedshort");
    static constexpr auto kDescriptionName = MetaName("uint16");
};
template <> struct MetaTypeName<int> {
    static constexpr auto kName = MetaName("int");
    static constexpr auto kDescriptionName = MetaName("int32");
};
template <> struct MetaTypeName<unsigned int> {
    static constexpr auto kName = MetaName("unsignedint");
    static constexpr auto kDescriptionName = MetaName("uint32");
};
template <> struct MetaTypeName<float> {
    static constexpr auto kName = MetaName("float");
};
template <> struct MetaTypeName<double> {
    static constexpr auto kName = MetaName("double");
};
// 64-bit integers: only their description names are fixed. Their spelling inside template arguments is
// not settled, so composing a name with one fails to compile instead of inventing a hash. (On this
// platform `long` is 64 bits, unlike the 32-bit "unsignedlong" of some stored names: such a key needs
// its own 32-bit type with its own spelling.)
template <> struct MetaTypeName<long> {
    static constexpr auto kDescriptionName = MetaName("int64");
};
template <> struct MetaTypeName<unsigned long> {
    static constexpr auto kDescriptionName = MetaName("uint64");
};

// The engine's core value types.
template <> struct MetaTypeName<String> {
    static constexpr auto kName = MetaName("String");
};
template <> struct MetaTypeName<Symbol> {
    static constexpr auto kName = MetaName("Symbol");
};

// Standard-library templates lose their namespace: "less<Symbol>", "pair<String,int>".
template <class T>
struct MetaTypeName<std::less<T>> {
    static constexpr auto kName = MetaTemplateName("less", MetaTypeName<T>::kName);
};
template <class A, class B>
struct MetaTypeName<std::pair<A, B>> {
    static constexpr auto kName = MetaTemplateName("pair", MetaTypeName<A>::kName, MetaTypeName<B>::kName);
};

static_assert(sizeof(int) == 4 && sizeof(long) == 8, "the fundamental names assume LP64");
