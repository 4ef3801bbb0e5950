#pragma once

#include "GameEngine/meta/Meta.h"
#include "GameEngine/meta/MetaLifetime.h"
#include "GameEngine/meta/MetaTypeName.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Describing a compiled type takes its name (MetaTypeName.h) and a set-up:
//
//     template <> struct MetaTypeName<Chore> { static constexpr auto kName = MetaName("Chore"); };
//     template <> struct MetaTypeSetUp<Chore> { static void Describe(MetaTypeBuilder<Chore>& b); };
//
//     void MetaTypeSetUp<Chore>::Describe(MetaTypeBuilder<Chore>& b) {
//         b.Extension("chore");
//         b.Base<ChoreBase>();
//         b.Member("mLength", &Chore::mLength);
//         b.Member("mName", &Chore::mName, MetaFlag_NotSerialized);
//         b.Member("mPriority", &Chore::mPriority, MetaMemberFlag_EnumValue)
//             .EnumValue("Low", 0)
//             .EnumValue("High", 1);
//         b.Operation(MetaOperation_QueryDuration, &Chore::MetaOperation_QueryDuration);
//     }
//
// and TypeDescriptionOf<Chore>() answers the description, building it on first call. The getter stores
// the engine's lifetime table for the type (MetaLifetimeOf<T>) before the set-up runs; a set-up with
// other needs replaces it with Lifetime(). Every description, compiled or made at run time, is filled
// through the same MetaDescriptionBuilder.

template <class T>
struct MetaTypeSetUp; // static void Describe(MetaTypeBuilder<T>& b);

template <class T>
MetaClassDescription* TypeDescriptionOf();

class MetaDescriptionBuilder;

// A member just added, for naming its values.
class MetaMemberBuilder {
public:
    MetaMemberBuilder(MetaDescriptionBuilder& builder, MetaMemberEntry* member)
        : mBuilder(builder), mpMember(member) {}

    // Pushes a named value in front of the member's list (MetaMemberFlag_EnumValue unless the member has
    // MetaMemberFlag_StringValues).
    MetaMemberBuilder& EnumValue(const char* name, int32_t value);
    // Pushes the name of one bit in front of the member's list (MetaMemberFlag_FlagNames).
    MetaMemberBuilder& FlagValue(const char* name, uint32_t mask);

    // Null when the record could not be allocated.
    MetaMemberEntry* Entry() const { return mpMember; }

private:
    MetaDescriptionBuilder& mBuilder;
    MetaMemberEntry* mpMember;
};

// Fills a description that is being built (under its getter's spin word, or a run-time description
// before it is published). Records come from the engine heap and carry MetaFlag_RuntimeAllocated, so
// MetaFreeAllDescriptions frees them. A run-time description also owns copies of every name given here.
// When a record cannot be allocated the builder stops adding and Ok() turns false.
class MetaDescriptionBuilder {
public:
    explicit MetaDescriptionBuilder(MetaClassDescription& description);
    MetaDescriptionBuilder(const MetaDescriptionBuilder&) = delete;
    MetaDescriptionBuilder& operator=(const MetaDescriptionBuilder&) = delete;

    MetaClassDescription& Description() const { return mDescription; }
    bool Ok() const { return mbOk; }

    MetaDescriptionBuilder& Extension(const char* extension);
    MetaDescriptionBuilder& AddFlags(uint32_t flags);
    // Assigns the whole flag word, as the intrinsic types do (MetaFlag_RuntimeAllocated is kept).
    MetaDescriptionBuilder& SetFlags(uint32_t flags);
    MetaDescriptionBuilder& Lifetime(const MetaLifetimeTable* lifetime);

    // Appends a member (the list keeps declaration order).
    MetaMemberBuilder Member(const char* name, int32_t offset, MetaClassDescription* type, uint32_t flags = 0);
    // Installs an operation; the first one installed under an id wins.
    MetaDescriptionBuilder& Operation(int32_t id, MetaOperationFn fn);

private:
    friend class MetaMemberBuilder;
    void AddEnumValue(MetaMemberEntry* member, const char* name, int32_t value);
    void AddFlagValue(MetaMemberEntry* member, const char* name, uint32_t mask);
    // The text to store: the caller's for compiled types, an owned copy for run-time ones. Null on failure.
    const char* KeepText(const char* text);
    void* AllocRecord(uint32_t size, uint32_t alignment);

    MetaClassDescription& mDescription;
    MetaMemberEntry* mpLastMember = nullptr;
    bool mbRuntime;
    bool mbOk = true;
};

// The byte offset of a data member, read from the member pointer: under the Itanium C++ ABI a pointer to
// data member holds exactly that offset.
template <class M, class C>
int32_t MetaFieldOffset(M C::*field) {
    static_assert(sizeof(field) == sizeof(std::ptrdiff_t), "data member pointers are offsets on this ABI");
    return static_cast<int32_t>(std::bit_cast<std::ptrdiff_t>(field));
}

// Where the Base sub-object sits in a Derived (non-virtual bases only): the pointer conversion applied
// to an address that is suitably aligned, never dereferenced.
template <class Derived, class Base>
__attribute__((no_sanitize("undefined"))) int32_t MetaBaseOffset() {
    static_assert(std::is_base_of_v<Base, Derived>, "not a base class");
    constexpr std::uintptr_t kProbe = 0x10000;
    Derived* derived = reinterpret_cast<Derived*>(kProbe);
    return static_cast<int32_t>(reinterpret_cast<std::uintptr_t>(static_cast<Base*>(derived)) - kProbe);
}

// The member name of a base sub-object: "Baseclass_" + the base's name.
template <class Base>
inline constexpr auto kMetaBaseMemberName = "Baseclass_" + MetaTypeName<Base>::kName;

// The builder of a compiled type T: members by member pointer and bases by type.
template <class T>
class MetaTypeBuilder : public MetaDescriptionBuilder {
public:
    using MetaDescriptionBuilder::MetaDescriptionBuilder;
    using MetaDescriptionBuilder::Member;

    // A data member of T (or of one of its bases); its type's description comes from its getter.
    template <class M, class C>
    MetaMemberBuilder Member(const char* name, M C::*field, uint32_t flags = 0) {
        static_assert(std::is_base_of_v<C, T>, "the member does not belong to this type");
        return Member(name, MetaFieldOffset(static_cast<M T::*>(field)), TypeDescriptionOf<std::remove_cv_t<M>>(),
                      flags);
    }

    // A base class sub-object, named "Baseclass_<Base>".
    template <class B>
    MetaMemberBuilder Base(uint32_t flags = 0) {
        return Member(kMetaBaseMemberName<B>.c_str(), MetaBaseOffset<T, B>(), TypeDescriptionOf<B>(),
                      flags | MetaMemberFlag_BaseClass);
    }
};

// The slow path of every compiled getter: under the type's spin word, build the description if no one
// has (initialise with the name, size, default lifetime table, set-up, publish). The thread that holds
// the spin word may come back through the getter while it builds (a type that contains itself, directly
// or through a container): it gets the record under construction, whose name, hash and size are set.
MetaClassDescription* MetaBuildDescription(MetaClassDescription& description, std::atomic<std::uintptr_t>& spinWord,
                                           const char* name, uint32_t size, const MetaLifetimeTable* lifetime,
                                           void (*setUp)(MetaClassDescription&));

// A set-up that ran out of memory cannot leave a partial description behind for a compiled type.
[[noreturn]] void MetaDescriptionBuildFailed(const MetaClassDescription& description);

namespace MetaDetail {

// One static record and spin word per described type, zero before any code runs.
template <class T>
struct StaticDescription {
    static constinit inline MetaClassDescription sDescription{};
    static constinit inline std::atomic<std::uintptr_t> sSpinWord{0};
};

template <class T>
void RunSetUp(MetaClassDescription& description) {
    MetaTypeBuilder<T> builder(description);
    MetaTypeSetUp<T>::Describe(builder);
    if (!builder.Ok()) MetaDescriptionBuildFailed(description);
}

} // namespace MetaDetail

// The getter of T's description: one acquire test when built; never fails. The built case is the one
// marked likely, so that it falls straight through: laid out the other way, every call took a jump out and
// one back, two taken branches where the test needs none.
template <class T>
MetaClassDescription* TypeDescriptionOf() {
    MetaClassDescription& description = MetaDetail::StaticDescription<T>::sDescription;
    if (description.IsInitialized()) [[likely]]
        return &description;
    return MetaBuildDescription(description, MetaDetail::StaticDescription<T>::sSpinWord, MetaDescriptionNameOf<T>(),
                                static_cast<uint32_t>(sizeof(T)), MetaLifetimeOf<T>(), &MetaDetail::RunSetUp<T>);
}

// The numbers, bool, String and Symbol are described by the meta core itself. Their set-ups are declared
// wherever any getter is, so that every file asking whether such a type is described gets the same answer.
#include "GameEngine/meta/MetaIntrinsics.h"
