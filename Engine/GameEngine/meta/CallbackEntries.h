#pragma once

#include "GameEngine/core/Callbacks.h"
#include "GameEngine/meta/CoreTypeDeclarations.h"
#include "GameEngine/meta/MetaRegistration.h"

#include <type_traits>

// The typed entries of callback lists: a C function, or a member function bound to an object, taking one
// argument. An entry whose argument type is described tells the lists so (GetArgumentType), and a list then
// hands it only values of that type.

namespace CallbackDetail {
template <class Arg>
MetaClassDescription* ArgumentType() {
    using Value = std::remove_cvref_t<Arg>;
    if constexpr (requires { &MetaTypeSetUp<Value>::Describe; })
        return TypeDescriptionOf<Value>();
    else
        return nullptr;
}

// Calls fn with the value at 'value' as its argument type. A null address calls nothing.
template <class Arg, class Fn>
inline void Invoke(const void* value, Fn&& fn) {
    using Value = std::remove_cvref_t<Arg>;
    if (!value) return;
    fn(*static_cast<Value*>(const_cast<void*>(value)));
}
} // namespace CallbackDetail

// A C function of one argument: void f(Arg).
template <class Arg>
class FunctionImpl : public FunctionBase {
public:
    using Function = void (*)(Arg);
    explicit FunctionImpl(Function function) : mFunction(function) {}

    bool Equals(const FunctionBase& other) const override {
        const FunctionImpl* o = dynamic_cast<const FunctionImpl*>(&other);
        return o && o->mFunction == mFunction;
    }
    MetaClassDescription* GetArgumentType() const override { return CallbackDetail::ArgumentType<Arg>(); }
    void Call(void* a, void*, void*, void*, void*, void*, void*, void*) override { Call(a, nullptr); }
    void Call(void* a, void*, void*, void*, void*, void*) override { Call(a, nullptr); }
    void Call(void* a, void*, void*, void*) override { Call(a, nullptr); }
    void Call(const void* value, MetaClassDescription*) override {
        if (mFunction) CallbackDetail::Invoke<Arg>(value, [this](auto& v) { mFunction(v); });
    }

    Function mFunction;
};

// The common base of the bound methods taking one argument type.
template <class Arg>
class MethodImplBase : public FunctionBase {};

// A member function of T taking Arg, bound to one object. A C++ member function pointer serves classes
// with any inheritance, so this one template also covers what needed a separate "complex" kind elsewhere.
template <class T, class Arg>
class MethodOptimizedImpl : public MethodImplBase<Arg> {
public:
    using Method = void (T::*)(Arg);
    static constexpr const char* kPoolTag = "MethodOptimizedImpl";
    MethodOptimizedImpl(T* object, Method method) : mpObject(object), mMethod(method) {}

    bool Equals(const FunctionBase& other) const override {
        const MethodOptimizedImpl* o = dynamic_cast<const MethodOptimizedImpl*>(&other);
        return o && o->mpObject == mpObject && o->mMethod == mMethod;
    }
    void* GetTarget() const override { return const_cast<std::remove_cv_t<T>*>(mpObject); }
    MetaClassDescription* GetArgumentType() const override { return CallbackDetail::ArgumentType<Arg>(); }
    void Call(void* a, void*, void*, void*, void*, void*, void*, void*) override { Call(a, nullptr); }
    void Call(void* a, void*, void*, void*, void*, void*) override { Call(a, nullptr); }
    void Call(void* a, void*, void*, void*) override { Call(a, nullptr); }
    void Call(const void* value, MetaClassDescription*) override {
        if (mpObject && mMethod) CallbackDetail::Invoke<Arg>(value, [this](auto& v) { (mpObject->*mMethod)(v); });
    }

    T* mpObject;
    Method mMethod;
};

template <class T, class Arg>
using MethodComplexImpl = MethodOptimizedImpl<T, Arg>;

template <class Arg>
FunctionImpl<Arg>* NewFunction(void (*function)(Arg)) {
    return NewCallbackEntry<FunctionImpl<Arg>>(function);
}
template <class T, class Arg>
MethodOptimizedImpl<T, Arg>* NewMethod(T* object, void (T::*method)(Arg)) {
    return NewCallbackEntry<MethodOptimizedImpl<T, Arg>>(object, method);
}
