/*
 * Gives bool, the numbers, String and Symbol their descriptions and their operations for
 * streaming, text, equality and conversion, so that generic code can handle them through untyped
 * pointers. The handlers get their argument through userData, whose real type depends on the
 * operation: a MetaStream, a String, a MetaEqualsData or a MetaConvertData. Symbol names its
 * handlers in its own set-up, while the install functions attach those of the other types, one
 * entry per type and operation id. MetaInstallIntrinsicTypes runs these installers and then
 * registers MetaDefaultConvert, which asks an optional container hook before its own list of type
 * pairs.
 */
#include "GameEngine/meta/MetaIntrinsics.h"

#include "GameEngine/core/CLocaleScope.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/CoreTypeDeclarations.h"
#include "GameEngine/meta/MetaCoreTypes.h"
#include "GameEngine/meta/MetaFlags.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <type_traits>

// ---- Descriptions ---------------------------------------------------------------------------------------

void MetaTypeSetUp<bool>::Describe(MetaTypeBuilder<bool>& b) { b.SetFlags(0x6); }
void MetaTypeSetUp<signed char>::Describe(MetaTypeBuilder<signed char>& b) { b.SetFlags(MetaFlag_NoBlock); }
void MetaTypeSetUp<unsigned char>::Describe(MetaTypeBuilder<unsigned char>& b) { b.SetFlags(MetaFlag_NoBlock); }
void MetaTypeSetUp<short>::Describe(MetaTypeBuilder<short>& b) { b.SetFlags(MetaFlag_NoBlock); }
void MetaTypeSetUp<unsigned short>::Describe(MetaTypeBuilder<unsigned short>& b) { b.SetFlags(MetaFlag_NoBlock); }
void MetaTypeSetUp<int>::Describe(MetaTypeBuilder<int>& b) { b.SetFlags(0x6); }
void MetaTypeSetUp<unsigned int>::Describe(MetaTypeBuilder<unsigned int>& b) { b.SetFlags(MetaFlag_NoBlock); }
void MetaTypeSetUp<long>::Describe(MetaTypeBuilder<long>& b) { b.SetFlags(MetaFlag_NoBlock); }
void MetaTypeSetUp<unsigned long>::Describe(MetaTypeBuilder<unsigned long>& b) { b.SetFlags(MetaFlag_NoBlock); }
void MetaTypeSetUp<float>::Describe(MetaTypeBuilder<float>& b) { b.SetFlags(0x6); }
void MetaTypeSetUp<double>::Describe(MetaTypeBuilder<double>& b) { b.SetFlags(MetaFlag_NoBlock); }
void MetaTypeSetUp<String>::Describe(MetaTypeBuilder<String>& b) { b.SetFlags(0x4); }

namespace {

// ---- Symbol ---------------------------------------------------------------------------------------------

int32_t SymbolEquals(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* data = static_cast<MetaEqualsData*>(userData);
    if (!object || !data || !data->mpOther) return eMetaOp_Fail;
    // Only the 64-bit values are compared, since a Symbol has no text to fall back on. When an
    // input is missing, mbResult is left as it was.
    data->mbResult = static_cast<const Symbol*>(object)->mCrc64 == static_cast<const Symbol*>(data->mpOther)->mCrc64;
    return eMetaOp_Succeed;
}

int32_t SymbolConvert(void* object, MetaClassDescription* type, MetaMemberEntry* member, void* userData) {
    auto* from = static_cast<MetaConvertData*>(userData);
    if (!object || !from || !from->mpFrom) return eMetaOp_Fail;
    // A String source is turned into a Symbol from its text. Any other source goes to
    // MetaDefaultConvert, which has no pair for Symbol, so there only the container hook can
    // succeed.
    if (from->mpFromType == TypeDescriptionOf<String>()) {
        *static_cast<Symbol*>(object) = Symbol(*static_cast<const String*>(from->mpFrom));
        return eMetaOp_Succeed;
    }
    return MetaDefaultConvert(object, type, member, userData);
}

int32_t SymbolParse(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    // A null object counts as success and nothing is written, unlike in ParseValue and
    // ParseString, where it fails. Null text with a valid object stores EmptySymbol.
    if (!object) return eMetaOp_Succeed;
    const auto* text = static_cast<const String*>(userData);
    *static_cast<Symbol*>(object) = text ? Symbol(*text) : Symbol::EmptySymbol;
    return eMetaOp_Succeed;
}

// A Symbol keeps no text.
int32_t SymbolFormat(void*, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    // The caller's text is cleared, so old content can't be mistaken for the symbol's name. The
    // answer is success even without a text to clear.
    if (auto* text = static_cast<String*>(userData)) text->clear();
    return eMetaOp_Succeed;
}

int32_t SymbolStream(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    return stream->ValueSymbol(static_cast<Symbol*>(object)) ? eMetaOp_Succeed : eMetaOp_Fail;
}

} // namespace

void MetaTypeSetUp<Symbol>::Describe(MetaTypeBuilder<Symbol>& b) {
    b.SetFlags(0x400000 | MetaFlag_NoBlock);
    b.Member("mCrc64", &Symbol::mCrc64);
    b.Operation(MetaOperation_Equals, &SymbolEquals)
        .Operation(MetaOperation_Convert, &SymbolConvert)
        .Operation(MetaOperation_ParseText, &SymbolParse)
        .Operation(MetaOperation_FormatText, &SymbolFormat)
        .Operation(MetaOperation_StreamMembers, &SymbolStream);
}

namespace {

// ---- Installation ---------------------------------------------------------------------------------------

// One static entry per type and id: an entry belongs to one description's list.
template <class T, int32_t Id>
struct IntrinsicEntry {
    // InstallOn hands the address of this object to the description, so it needs static storage.
    // Each pair of T and Id has its own object, because mpNext can link an entry into one list
    // only.
    static inline MetaOperationEntry sEntry{};
};

template <class T, int32_t Id>
void InstallOn(MetaOperationFn fn) {
    MetaOperationEntry& entry = IntrinsicEntry<T, Id>::sEntry;
    MetaClassDescription* type = TypeDescriptionOf<T>();
    if (type->GetOperation(Id)) return; // installed before (or by the type's own set-up): the first wins
    // Filled only once the id is known to be free. Resetting mpNext on an entry that is already
    // linked would cut off whatever follows it in the list.
    entry.mId = Id;
    entry.mFn = fn;
    entry.mpNext = nullptr;
    type->InstallOperation(&entry);
}

// ---- Streaming ------------------------------------------------------------------------------------------

template <class T, bool (MetaStream::*Value)(T*)>
int32_t StreamValue(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (!object || !stream) return eMetaOp_Fail;
    // Numbers store their bytes as they are: one that fits the stream's buffer moves without the value call.
    if constexpr (std::is_same_v<T, bool>) {
        // False here is not yet a failure: control falls through to the value call at the end,
        // which decides the result. A String matches neither branch and goes straight to that
        // call.
        if (stream->BufferedBool(static_cast<bool*>(object))) return eMetaOp_Succeed;
    } else if constexpr (std::is_arithmetic_v<T>) {
        if (stream->BufferedValue(static_cast<T*>(object))) return eMetaOp_Succeed;
    }
    // A value the stream could not transfer whole fails: the stream holds the error.
    return (stream->*Value)(static_cast<T*>(object)) ? eMetaOp_Succeed : eMetaOp_Fail;
}

// ---- Text -----------------------------------------------------------------------------------------------

locale_t CLocale() { return CLocaleScope::CLocale(); }

// atof follows the current locale: where the decimal separator is a comma, it would read "1.5" as
// 1. strtod_l with the C locale reads 1.5 everywhere, and atof serves only when that locale could
// not be had. Text that doesn't start with a number gives 0.
double ParseDouble(const char* text) { return CLocale() ? strtod_l(text, nullptr, CLocale()) : std::atof(text); }

template <class T>
int32_t FormatWith(String* out, const char* format, T value) {
    // Building the text can throw, for example when memory runs out. The exception becomes a
    // failure answer, as callers of an operation look at its result.
    try {
        *out = String::Format(format, value);
    } catch (...) {
        return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

template <class T>
int32_t FormatValue(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* out = static_cast<String*>(userData);
    if (!object || !out) return eMetaOp_Fail;
    const T value = *static_cast<const T*>(object);
    // The branches are chosen at compile time by exact type, so each instantiation holds only its
    // own format.
    if constexpr (std::is_same_v<T, bool>) {
        try {
            *out = value ? "True" : "False";
        } catch (...) {
            return eMetaOp_Fail;
        }
        return eMetaOp_Succeed;
    } else if constexpr (std::is_same_v<T, signed char>) {
        return FormatWith(out, "%c", static_cast<int>(value));
    } else if constexpr (std::is_same_v<T, unsigned char>) {
        return FormatWith(out, "%u", static_cast<unsigned>(value));
    } else if constexpr (std::is_same_v<T, short>) {
        return FormatWith(out, "%hd", value);
    } else if constexpr (std::is_same_v<T, unsigned short>) {
        return FormatWith(out, "%hu", value);
    } else if constexpr (std::is_same_v<T, int>) {
        // The cast makes the argument as wide as the format says: %ld reads a long, and passing a
        // plain int for it would be undefined in a printf-style call. The neighbouring branches
        // cast for the same reason, so change a format and its cast together.
        return FormatWith(out, "%ld", static_cast<long>(value));
    } else if constexpr (std::is_same_v<T, unsigned int>) {
        return FormatWith(out, "%lu", static_cast<unsigned long>(value));
    } else if constexpr (std::is_same_v<T, long>) {
        return FormatWith(out, "%lld", static_cast<long long>(value));
    } else if constexpr (std::is_same_v<T, unsigned long>) {
        return FormatWith(out, "%llu", static_cast<unsigned long long>(value));
    } else if constexpr (std::is_same_v<T, float>) {
        // %f writes six decimals, so small differences are lost in text: 0.1234567 becomes
        // "0.123457" and 0.0000001 becomes "0.000000".
        return FormatWith(out, "%f", static_cast<double>(value));
    } else {
        // Ends the chain: instantiating this template for a type without a branch stops the build
        // instead of formatting it as a double.
        static_assert(std::is_same_v<T, double>);
        return FormatWith(out, "%lf", value);
    }
}

int32_t FormatString(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* out = static_cast<String*>(userData);
    if (!object || !out) return eMetaOp_Fail;
    try {
        *out = *static_cast<const String*>(object);
    } catch (...) {
        return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

// Decimal digits after an optional '-' (when allowed), accumulated in 64 bits. False, leaving `value`,
// at any other character.
bool ParseInteger64(const char* text, bool allowMinus, uint64_t& value) {
    bool negative = false;
    // Only one leading '-' is taken, and only for the signed type; a '+', a space or a second '-'
    // fails in the loop. Empty text, or "-" alone, has no digits to reject and yields 0 with
    // success.
    if (allowMinus && *text == '-') {
        negative = true;
        ++text;
    }
    uint64_t accumulated = 0;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9') return false;
        // Unsigned arithmetic wraps modulo 2^64 and there is no range check:
        // "18446744073709551616" (2^64) comes out as 0.
        accumulated = accumulated * 10 + static_cast<uint64_t>(*text - '0');
    }
    // Negating in unsigned arithmetic gives the two's complement pattern: "-5" accumulates 5 and
    // yields 2^64 - 5, which ParseValue casts to a long of -5. This also covers the smallest
    // int64, whose magnitude does not fit a signed 64-bit value.
    value = negative ? 0 - accumulated : accumulated;
    return true;
}

template <class T>
int32_t ParseValue(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    const auto* in = static_cast<const String*>(userData);
    if (!object || !in) return eMetaOp_Fail;
    const char* text = in->c_str();
    T& value = *static_cast<T*>(object);
    if constexpr (std::is_same_v<T, bool>) {
        static const char* const kTrue[] = {"true", "1", "True", "TRUE", "t", "T"};
        // Starts from false, so any text outside the list, such as "yes" or an empty one, parses
        // as false and still succeeds. "True" as written by FormatValue is in the list, and
        // "False" needs no entry.
        value = false;
        for (const char* word : kTrue)
            if (std::strcmp(text, word) == 0) value = true;
    } else if constexpr (std::is_same_v<T, signed char> || std::is_same_v<T, short> || std::is_same_v<T, int>) {
        // strtol stops at the first character that isn't a digit, so "12abc" gives 12 and "abc"
        // gives 0, both with success. The cast then keeps the low bits: "300" read into a signed
        // char becomes 44.
        value = static_cast<T>(std::strtol(text, nullptr, 10));
    } else if constexpr (std::is_same_v<T, unsigned char> || std::is_same_v<T, unsigned short> ||
                         std::is_same_v<T, unsigned int>) {
        // strtoul accepts a minus sign and wraps, so "-1" read into an unsigned char becomes 255.
        value = static_cast<T>(std::strtoul(text, nullptr, 10));
    } else if constexpr (std::is_same_v<T, long> || std::is_same_v<T, unsigned long>) {
        uint64_t parsed = 0;
        // The 64-bit types are stricter than the narrower ones: one stray character fails the
        // whole text and leaves the stored value unchanged.
        if (!ParseInteger64(text, std::is_same_v<T, long>, parsed)) return eMetaOp_Fail;
        value = static_cast<T>(parsed);
    } else {
        static_assert(std::is_floating_point_v<T>);
        // A float is parsed as a double first and then rounded to float by the cast.
        value = static_cast<T>(ParseDouble(text));
    }
    return eMetaOp_Succeed;
}

int32_t ParseString(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    const auto* in = static_cast<const String*>(userData);
    if (!object || !in) return eMetaOp_Fail;
    // Copying the text may allocate and throw, which is reported as a failure.
    try {
        *static_cast<String*>(object) = *in;
    } catch (...) {
        return eMetaOp_Fail;
    }
    return eMetaOp_Succeed;
}

// ---- Equality -------------------------------------------------------------------------------------------

// The bytes of the value: a float +0.0 differs from -0.0, and a NaN equals the same NaN bits.
template <size_t Size>
int32_t EqualBytes(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* data = static_cast<MetaEqualsData*>(userData);
    if (!object || !data || !data->mpOther) return eMetaOp_Fail;
    // Size must be the width of the type the handler is installed on.
    // MetaInstallIntrinsicEqualsOps pairs the two by hand.
    data->mbResult = std::memcmp(object, data->mpOther, Size) == 0;
    return eMetaOp_Succeed;
}

int32_t EqualStrings(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    auto* data = static_cast<MetaEqualsData*>(userData);
    if (!object || !data || !data->mpOther) return eMetaOp_Fail;
    data->mbResult = *static_cast<const String*>(object) == *static_cast<const String*>(data->mpOther);
    return eMetaOp_Succeed;
}

// ---- Conversion -----------------------------------------------------------------------------------------

int32_t RefuseConversion(void*, MetaClassDescription*, MetaMemberEntry*, void*) { return eMetaOp_Fail; }

// int32 and uint32: from Flags (its 32-bit word) and from bool.
int32_t ConvertToWord(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    const auto* from = static_cast<const MetaConvertData*>(userData);
    if (!object || !from || !from->mpFrom || !from->mpFromType) return eMetaOp_Fail;
    // A flag word has the same 32 bits as the target, so it is copied without looking at its sign.
    // This holds for int and unsigned int alike.
    if (from->mpFromType == TypeDescriptionOf<Flags>()) {
        std::memcpy(object, from->mpFrom, 4);
        return eMetaOp_Succeed;
    }
    if (from->mpFromType == TypeDescriptionOf<bool>()) {
        // The source is read as a bool and widened to 0 or 1 first, because copying four bytes
        // straight from it would read past its single byte.
        const uint32_t word = *static_cast<const bool*>(from->mpFrom) ? 1 : 0;
        std::memcpy(object, &word, 4);
        return eMetaOp_Succeed;
    }
    return eMetaOp_Fail;
}

// float: the intensity of a ColorHDR.
int32_t ConvertToFloat(void* object, MetaClassDescription*, MetaMemberEntry*, void* userData) {
    const auto* from = static_cast<const MetaConvertData*>(userData);
    if (!object || !from || !from->mpFrom || !from->mpFromType) return eMetaOp_Fail;
    // ColorHDR is the only source accepted; its colour channels play no part in the result.
    if (from->mpFromType != TypeDescriptionOf<ColorHDR>()) return eMetaOp_Fail;
    *static_cast<float*>(object) = static_cast<const ColorHDR*>(from->mpFrom)->intensity;
    return eMetaOp_Succeed;
}

} // namespace

namespace {

// Null means that no hook is installed, and MetaDefaultConvert then goes straight to its own
// pairs.
std::atomic<MetaContainerConvertFn> gContainerConvert{nullptr};

} // namespace

void MetaInstallContainerConvert(MetaContainerConvertFn convert) {
    // The release here pairs with the acquire loads: a thread that sees the pointer also sees
    // everything written before it was installed. A later call replaces the hook, and null removes
    // it.
    gContainerConvert.store(convert, std::memory_order_release);
}

MetaContainerConvertFn MetaInstalledContainerConvert() { return gContainerConvert.load(std::memory_order_acquire); }

int32_t MetaDefaultConvert(void* object, MetaClassDescription* type, MetaMemberEntry*, void* userData) {
    const auto* from = static_cast<const MetaConvertData*>(userData);
    // Both descriptions are required as well as both objects, since the pair of types decides
    // everything that follows.
    if (!object || !type || !from || !from->mpFrom || !from->mpFromType) return eMetaOp_Fail;
    MetaClassDescription* source = from->mpFromType;

    // Loaded once into a local, so the null test and the call use the same pointer even if another
    // thread replaces the hook in between. A hook that doesn't succeed is not final: the pairs
    // below are still tried.
    const MetaContainerConvertFn convertContainers = gContainerConvert.load(std::memory_order_acquire);
    if (convertContainers && convertContainers(object, type, *from)) return eMetaOp_Succeed;

    if (type == TypeDescriptionOf<int>()) {
        MetaClassDescription* enumBase = TypeDescriptionOf<EnumBase>();
        // The cast serves only as a test that the source derives from EnumBase; the pointer it
        // returns is not used. The const_cast is there because CastToBase takes a plain pointer.
        if (source->CastToBase(const_cast<void*>(from->mpFrom), enumBase)) {
            // The number is read where the source's own "mVal" lies, or from the start of the
            // object if no such member is described.
            const MetaMemberEntry* value = source->FindMember("mVal");
            std::memcpy(object, static_cast<const char*>(from->mpFrom) + (value ? value->mOffset : 0), 4);
            return eMetaOp_Succeed;
        }
    }
    // Keeps the low 32 bits: 0x100000005 becomes 5.
    if (type == TypeDescriptionOf<unsigned int>() && source == TypeDescriptionOf<unsigned long>()) {
        *static_cast<uint32_t*>(object) = static_cast<uint32_t>(*static_cast<const uint64_t*>(from->mpFrom));
        return eMetaOp_Succeed;
    }
    // Keeps the low 16 bits: 70000 becomes 4464, and values from -32768 to 32767 are unchanged.
    if (type == TypeDescriptionOf<short>() && source == TypeDescriptionOf<int>()) {
        *static_cast<int16_t*>(object) = static_cast<int16_t>(*static_cast<const int32_t*>(from->mpFrom));
        return eMetaOp_Succeed;
    }
    if (type == TypeDescriptionOf<int>() && source == TypeDescriptionOf<int>()) {
        std::memcpy(object, from->mpFrom, 4);
        return eMetaOp_Succeed;
    }
    // A TextAlignmentType source is settled in this block: it converts to one of the two alignment
    // enumerations or fails, and later pairs are not tried.
    if (source == TypeDescriptionOf<TextAlignmentType>()) {
        // The whole word is compared with single bits. 1, 2 and 4 become horizontal 1, 2 and 3,
        // while 8, 16 and 32 become vertical 1, 2 and 3; any other word gives 0. So 4 converts to
        // horizontal 3 but to vertical 0.
        int32_t combined;
        std::memcpy(&combined, from->mpFrom, 4);
        int32_t converted;
        if (type == TypeDescriptionOf<EnumHTextAlignmentType>())
            converted = combined == 1 ? 1 : combined == 2 ? 2 : combined == 4 ? 3 : 0;
        else if (type == TypeDescriptionOf<EnumVTextAlignmentType>())
            converted = combined == 8 ? 1 : combined == 16 ? 2 : combined == 32 ? 3 : 0;
        else
            return eMetaOp_Fail;
        // Written to the start of the object, which is where mVal lies, as the empty EnumBase
        // takes no room in front of it.
        std::memcpy(object, &converted, 4);
        return eMetaOp_Succeed;
    }
    if (type == TypeDescriptionOf<Vector2>() && source == TypeDescriptionOf<float>()) {
        *static_cast<Vector2*>(object) = Vector2::FromFloat(*static_cast<const float*>(from->mpFrom));
        return eMetaOp_Succeed;
    }
    if (type == TypeDescriptionOf<ColorHDR>() && source == TypeDescriptionOf<Color>()) {
        *static_cast<ColorHDR*>(object) = ColorHDR::FromColor(*static_cast<const Color*>(from->mpFrom));
        return eMetaOp_Succeed;
    }
    if (type == TypeDescriptionOf<Color>() && source == TypeDescriptionOf<ColorHDR>()) {
        *static_cast<Color*>(object) = Color::FromColorHDR(*static_cast<const ColorHDR*>(from->mpFrom));
        return eMetaOp_Succeed;
    }
    // None of the pairs above matched. A new conversion between two types needs its own case
    // before this point.
    return eMetaOp_Fail;
}

void MetaInstallIntrinsicStreamOps() {
    // The value functions are instantiated with fixed-width types while the descriptions use the
    // plain ones, so the pairs must agree in size; long with int64_t relies on a 64-bit long.
    constexpr int32_t id = MetaOperation_StreamMembers;
    InstallOn<bool, id>(&StreamValue<bool, &MetaStream::ValueBool>);
    InstallOn<signed char, id>(&StreamValue<int8_t, &MetaStream::Value8>);
    InstallOn<unsigned char, id>(&StreamValue<uint8_t, &MetaStream::ValueU8>);
    InstallOn<short, id>(&StreamValue<int16_t, &MetaStream::Value16>);
    InstallOn<unsigned short, id>(&StreamValue<uint16_t, &MetaStream::ValueU16>);
    InstallOn<int, id>(&StreamValue<int32_t, &MetaStream::ValueLong>);
    InstallOn<unsigned int, id>(&StreamValue<uint32_t, &MetaStream::ValueULong>);
    InstallOn<long, id>(&StreamValue<int64_t, &MetaStream::Value64>);
    InstallOn<unsigned long, id>(&StreamValue<uint64_t, &MetaStream::ValueU64>);
    InstallOn<float, id>(&StreamValue<float, &MetaStream::ValueFloat>);
    InstallOn<double, id>(&StreamValue<double, &MetaStream::ValueDouble>);
    InstallOn<String, id>(&StreamValue<String, &MetaStream::ValueString>);
}

// Tells whether fn is the very handler that MetaInstallIntrinsicStreamOps pairs with this number
// type. bool is not in the table and has its own test below.
bool MetaIsIntrinsicNumberStream(const MetaClassDescription* type, MetaOperationFn fn) {
    struct Entry {
        const MetaClassDescription* mpType;
        MetaOperationFn mFn;
    };
    // Built on the first call, when the descriptions are looked up, and kept afterwards. Its pairs
    // must match those in MetaInstallIntrinsicStreamOps: if a handler is changed only there, this
    // test answers false for that type.
    static const Entry kNumbers[] = {
        {TypeDescriptionOf<signed char>(), &StreamValue<int8_t, &MetaStream::Value8>},
        {TypeDescriptionOf<unsigned char>(), &StreamValue<uint8_t, &MetaStream::ValueU8>},
        {TypeDescriptionOf<short>(), &StreamValue<int16_t, &MetaStream::Value16>},
        {TypeDescriptionOf<unsigned short>(), &StreamValue<uint16_t, &MetaStream::ValueU16>},
        {TypeDescriptionOf<int>(), &StreamValue<int32_t, &MetaStream::ValueLong>},
        {TypeDescriptionOf<unsigned int>(), &StreamValue<uint32_t, &MetaStream::ValueULong>},
        {TypeDescriptionOf<long>(), &StreamValue<int64_t, &MetaStream::Value64>},
        {TypeDescriptionOf<unsigned long>(), &StreamValue<uint64_t, &MetaStream::ValueU64>},
        {TypeDescriptionOf<float>(), &StreamValue<float, &MetaStream::ValueFloat>},
        {TypeDescriptionOf<double>(), &StreamValue<double, &MetaStream::ValueDouble>},
    };
    // The first entry with this type decides, so a number type whose stream operation is another
    // function, or null, gives false.
    for (const Entry& entry : kNumbers)
        if (entry.mpType == type) return fn && entry.mFn == fn;
    return false;
}

bool MetaIsIntrinsicBoolStream(const MetaClassDescription* type, MetaOperationFn fn) {
    // The type and the function must both match, so a bool streamed by some other operation is not
    // recognised.
    return type && type == TypeDescriptionOf<bool>() && fn == &StreamValue<bool, &MetaStream::ValueBool>;
}

bool MetaIsIntrinsicStringStream(const MetaClassDescription* type, MetaOperationFn fn) {
    return type && type == TypeDescriptionOf<String>() && fn == &StreamValue<String, &MetaStream::ValueString>;
}

// SymbolStream is local to this source file, so its address can be compared only here. The handler
// comes from Symbol's own set-up and not from the installers.
bool MetaIsSymbolStream(const MetaClassDescription* type, MetaOperationFn fn) {
    return type && type == TypeDescriptionOf<Symbol>() && fn == &SymbolStream;
}

// The template arguments are the plain types, because FormatValue picks its branch by exact type.
// String has a handler of its own that copies the text.
void MetaInstallIntrinsicFormatOps() {
    constexpr int32_t id = MetaOperation_FormatText;
    InstallOn<bool, id>(&FormatValue<bool>);
    InstallOn<signed char, id>(&FormatValue<signed char>);
    InstallOn<unsigned char, id>(&FormatValue<unsigned char>);
    InstallOn<short, id>(&FormatValue<short>);
    InstallOn<unsigned short, id>(&FormatValue<unsigned short>);
    InstallOn<int, id>(&FormatValue<int>);
    InstallOn<unsigned int, id>(&FormatValue<unsigned int>);
    InstallOn<long, id>(&FormatValue<long>);
    InstallOn<unsigned long, id>(&FormatValue<unsigned long>);
    InstallOn<float, id>(&FormatValue<float>);
    InstallOn<double, id>(&FormatValue<double>);
    InstallOn<String, id>(&FormatString);
}

void MetaInstallIntrinsicParseOps() {
    constexpr int32_t id = MetaOperation_ParseText;
    InstallOn<bool, id>(&ParseValue<bool>);
    InstallOn<signed char, id>(&ParseValue<signed char>);
    InstallOn<unsigned char, id>(&ParseValue<unsigned char>);
    InstallOn<short, id>(&ParseValue<short>);
    InstallOn<unsigned short, id>(&ParseValue<unsigned short>);
    InstallOn<int, id>(&ParseValue<int>);
    InstallOn<unsigned int, id>(&ParseValue<unsigned int>);
    InstallOn<long, id>(&ParseValue<long>);
    InstallOn<unsigned long, id>(&ParseValue<unsigned long>);
    InstallOn<float, id>(&ParseValue<float>);
    InstallOn<double, id>(&ParseValue<double>);
    InstallOn<String, id>(&ParseString);
}

void MetaInstallIntrinsicEqualsOps() {
    constexpr int32_t id = MetaOperation_Equals;
    // int64 and uint64 have none: the default compares their bytes.
    InstallOn<bool, id>(&EqualBytes<1>);
    // The number is the type's size in bytes: too large would compare memory past the value, too
    // small would miss differences in its upper bytes.
    InstallOn<signed char, id>(&EqualBytes<1>);
    InstallOn<unsigned char, id>(&EqualBytes<1>);
    InstallOn<short, id>(&EqualBytes<2>);
    InstallOn<unsigned short, id>(&EqualBytes<2>);
    InstallOn<int, id>(&EqualBytes<4>);
    InstallOn<unsigned int, id>(&EqualBytes<4>);
    InstallOn<float, id>(&EqualBytes<4>);
    InstallOn<double, id>(&EqualBytes<8>);
    InstallOn<String, id>(&EqualStrings);
}

void MetaInstallIntrinsicConvertOps() {
    constexpr int32_t id = MetaOperation_Convert;
    // bool and double have none: they take the default conversion.
    InstallOn<signed char, id>(&RefuseConversion);
    // An entry that refuses is not the same as no entry: a type without one takes the default
    // conversion, as bool and double do.
    InstallOn<short, id>(&RefuseConversion);
    InstallOn<long, id>(&RefuseConversion);
    InstallOn<unsigned char, id>(&RefuseConversion);
    InstallOn<unsigned short, id>(&RefuseConversion);
    InstallOn<unsigned long, id>(&RefuseConversion);
    InstallOn<String, id>(&RefuseConversion);
    InstallOn<int, id>(&ConvertToWord);
    InstallOn<unsigned int, id>(&ConvertToWord);
    InstallOn<float, id>(&ConvertToFloat);
}

// A repeated call changes no entry, since InstallOn leaves an id alone once the type has an
// operation for it.
void MetaInstallIntrinsicTypes() {
    MetaInstallIntrinsicStreamOps();
    MetaInstallIntrinsicFormatOps();
    MetaInstallIntrinsicParseOps();
    MetaInstallIntrinsicEqualsOps();
    MetaInstallIntrinsicConvertOps();
    // Registers the fallback for types without a conversion of their own. EnumConvert and
    // SymbolConvert also call it directly for sources they don't handle.
    MetaSetDefaultOperation(MetaOperation_Convert, &MetaDefaultConvert);
}
