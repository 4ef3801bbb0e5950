#pragma once

#include "GameEngine/core/EngineHeap.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>

struct MetaClassDescription;
class MemoryPool;
struct lua_State;
class PropertySet;
class String;
class Symbol;

// One entry of a callback list: a C function or a member function bound to an object. Every call passes
// one value by address together with the description of its type, so one list type serves every value
// type. Entries are owned by the list that holds them and are deleted through the virtual destructor.
class FunctionBase {
public:
    FunctionBase() = default;
    FunctionBase(const FunctionBase&) = delete;
    FunctionBase& operator=(const FunctionBase&) = delete;
    virtual ~FunctionBase() = default;

    // Entries come from the "FunctionBase" pool, whose element holds the largest of the standard kinds (a
    // member function bound to an object); a larger entry takes a size-class pool. The tag labels the
    // allocating kind. The allocation answers null on failure, so a new-expression with it answers null too.
    static constexpr const char* kPoolTag = "FunctionImpl";
    static MemoryPool& Pool();
    static void* operator new(std::size_t size, const char* tag) noexcept;
    static void operator delete(void* entry, const char* tag) noexcept;
    // Reached through the virtual destructor, so the size is the entry's own.
    static void operator delete(void* entry, std::size_t size) noexcept;

    virtual bool Equals(const FunctionBase& other) const = 0;
    // The object a bound method is called on; null for plain functions.
    virtual void* GetTarget() const { return nullptr; }
    // The description of the argument's type when that type is described: the lists then hand the entry
    // only values of that type. Null: the entry takes whatever it is handed.
    virtual MetaClassDescription* GetArgumentType() const { return nullptr; }

    // Word-argument forms. The function kinds call their function with the first word (the value's
    // address) and ignore the others.
    virtual void Call(void*, void*, void*, void*, void*, void*, void*, void*) {}
    virtual void Call(void*, void*, void*, void*, void*, void*) {}
    virtual void Call(void*, void*, void*, void*) {}
    virtual void Call(const void* value, MetaClassDescription* type) = 0;

    // The next entry of the circular list; owned by Callbacks.
    FunctionBase* mpNext = nullptr;
};

// The one place where entries are made and destroyed.
template <class Entry, class... Args>
Entry* NewCallbackEntry(Args&&... args) {
    return new (Entry::kPoolTag) Entry(std::forward<Args>(args)...);
}
void DeleteCallbackEntry(FunctionBase* entry);

// Defined by the meta core, which names the types the lists check: a description's name for console
// messages, and the description of int32.
const char* CallbackTypeName(MetaClassDescription* type);
MetaClassDescription* CallbackInt32Type();

// For the property-key forms below: the key's value and type as the set sees it (parents included); false
// when no chain has the key or when a generated set holds it. The property sets sit above core: props
// installs it when it makes its first set (no key callback runs without one).
using CallbackKeyValueFn = bool (*)(PropertySet* set, const Symbol& key, const void** value, MetaClassDescription** type);
void InstallCallbackKeyValue(CallbackKeyValueFn keyValue);
CallbackKeyValueFn InstalledCallbackKeyValue();

// A list of functions to call when something happens: a circular singly linked list that owns its
// entries, kept as a pointer to the last entry (whose successor is the first).
//
// One thread uses a list. A called entry may add entries and may remove any entries (itself included)
// through this list's own operations: removed entries are not called later in the walk, and entries
// removed during a walk are deleted only when the outermost walk ends. An entry added while the last
// entry is being called is not called in that walk; one added earlier is.
class Callbacks {
public:
    Callbacks() = default;
    ~Callbacks();
    Callbacks(const Callbacks&) = delete;
    Callbacks& operator=(const Callbacks&) = delete;

    // Appends the entry and takes ownership; a null entry is refused.
    // In line: objects bind their callbacks by the handful whenever they are made.
    bool Add(FunctionBase* entry) {
        if (!entry) return false;
        if (!mpLast) {
            entry->mpNext = entry;
        } else {
            entry->mpNext = mpLast->mpNext;
            mpLast->mpNext = entry;
        }
        mpLast = entry;
        return true;
    }
    int Count() const;
    void Clear();
    bool Contains(const FunctionBase& entry) const;
    // Removes and deletes the first entry equal to the given one.
    bool Remove(const FunctionBase& entry);
    // Removes and deletes this very entry, when the list holds it.
    bool RemoveEntry(const FunctionBase* entry);
    // Removes and deletes every entry bound to the object; answers how many.
    int RemoveByTarget(const void* object);

    // Appends a LUAFunction (from the scripting core) calling the global Lua function of that name (none
    // for an empty name), or the Lua value at a stack index of the given state or of the engine's state.
    // False when no entry could be made.
    bool AddLuaFunction(const String& name);
    bool AddLuaFunction(lua_State* L, int index);
    bool AddLuaFunction(int index);

    // Calls every entry, first to last; answers how many were called. An entry whose argument type is
    // described and is not the value's type (when that is given) is skipped with a console message.
    // With `stop`, the walk ends before the next entry once *stop is true (an entry destroyed what the
    // others would be called about).
    int Call(const void* value, MetaClassDescription* type, const bool* stop = nullptr);
    // Call with an int32 value and the int32 description.
    int CallInt32(const int32_t* value);
    int Call4(void* a, void* b, void* c, void* d);
    // The property-key forms: calls, first to last, the entries bound to the target (or to one of the
    // targets) with the key's value as the set sees it, parents included, and answers how many were
    // called. Others is set when an entry was skipped for its target. The walk stops when no chain has the
    // key or when a generated set holds it. The key is looked up again for every call, so each entry gets
    // the value as it is when it is called.
    int CallForTarget(const void* target, PropertySet* set, const Symbol& key, bool* others,
                      const bool* stop = nullptr);
    // Any set of targets that answers count(target).
    template <class Targets>
    int CallForTargets(const Targets& targets, PropertySet* set, const Symbol& key, bool* others,
                       const bool* stop = nullptr) {
        return CallForTargetsIf(
            [](const void* target, const void* context) {
                return static_cast<const Targets*>(context)->count(const_cast<void*>(target)) != 0;
            },
            &targets, set, key, others, stop);
    }
    // The entries bound to a target that `isTarget(target, context)` accepts.
    int CallForTargetsIf(bool (*isTarget)(const void* target, const void* context), const void* context,
                         PropertySet* set, const Symbol& key, bool* others, const bool* stop = nullptr);
    // Every entry, each with the key's value as it is when that entry is called.
    int CallWithKeyValue(PropertySet* set, const Symbol& key, const bool* stop = nullptr);
    // The general property-key form, in line for its caller: the entries whose target `matches` accepts, each
    // with the value `keyValue(&value, &type)` answers just before its call (false ends the walk).
    template <class Match, class KeyValue>
    int CallMatchingWith(Match&& matches, KeyValue&& keyValue, bool* others, const bool* stop);

    bool IsEmpty() const { return mpLast == nullptr; }
    // Starts loading the entry a walk reads first when the list holds one (the usual count), so that a caller
    // about to walk several lists waits for their entries together.
    void PrefetchFirst() const {
        if (mpLast) __builtin_prefetch(mpLast);
    }

private:
    // A walk in progress; Remove keeps its position valid.
    struct Walk {
        FunctionBase* mpAfter; // resume after this entry; null: resume at the first
        Walk* mpOuter;
    };
    // act(entry) for every entry. An act that answers an int adds it to the count instead of 1, and a
    // negative answer ends the walk.
    template <class Fn>
    int WalkAll(Fn&& act);
    template <class Match>
    int CallMatching(Match&& matches, PropertySet* set, const Symbol& key, bool* others, const bool* stop);
    void Unlink(FunctionBase* entry, FunctionBase* predecessor);
    void Retire(FunctionBase* entry);
    // Deletes the entries removed during the walks once the outermost walk has ended.
    void DeleteRetired();
    // The value's type decides what the entry's argument is read as: a value of another type is not handed
    // over. In line at every call; the refusal and its console message stay out of the way.
    [[gnu::always_inline]] static bool Accepts(const FunctionBase* entry, MetaClassDescription* type) {
        MetaClassDescription* wanted = entry->GetArgumentType();
        if (!type || !wanted || wanted == type) [[likely]]
            return true;
        return Refuse(wanted, type);
    }
    [[gnu::cold]] static bool Refuse(MetaClassDescription* wanted, MetaClassDescription* type);

    FunctionBase* mpLast = nullptr;
    Walk* mpWalks = nullptr;         // innermost walk in progress
    FunctionBase* mpRetired = nullptr; // removed during a walk, deleted when the walks end
};

template <class Fn>
int Callbacks::WalkAll(Fn&& act) {
    if (!mpLast) return 0;
    Walk walk{nullptr, mpWalks};
    mpWalks = &walk;
    int called = 0;
    FunctionBase* e = mpLast->mpNext;
    for (;;) {
        // Whether e is last is decided before its call: what it appends is left for the next walk.
        const bool wasLast = e == mpLast;
        walk.mpAfter = e;
        if constexpr (std::is_void_v<decltype(act(e))>) {
            act(e);
            ++called;
        } else {
            const int answer = act(e);
            if (answer < 0) break;
            called += answer;
        }
        // Removals during the call moved the position back to a live entry (or to the start).
        if (wasLast || !mpLast || walk.mpAfter == mpLast) break;
        e = walk.mpAfter ? walk.mpAfter->mpNext : mpLast->mpNext;
    }
    mpWalks = walk.mpOuter;
    if (!mpWalks && mpRetired) [[unlikely]]
        DeleteRetired();
    return called;
}

template <class Match, class KeyValue>
int Callbacks::CallMatchingWith(Match&& matches, KeyValue&& keyValue, bool* others, const bool* stop) {
    if (others) *others = false;
    return WalkAll([&](FunctionBase* e) -> int {
        if (stop && *stop) return -1;
        if (!matches(e->GetTarget())) {
            if (others) *others = true;
            return 0;
        }
        const void* value = nullptr;
        MetaClassDescription* type = nullptr;
        if (!keyValue(&value, &type)) return -1;
        if (!Accepts(e, type)) return 0;
        e->Call(value, type);
        return 1;
    });
}

