#pragma once

#include "GameEngine/core/Callbacks.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/meta/CallbackEntries.h"
#include "GameEngine/script/ScriptObject.h"

#include <type_traits>

// A wake callback of a script thread: a method of the thread's script object placed in another object's
// callback list (a controller's end callbacks, a dialog's completion callbacks). It holds a count on the
// script object for as long as it exists, so the thread reaper leaves the thread alone while it waits, and
// it takes a value of any type (the methods ignore it).
template <class Arg>
class MethodOptimizedImpl<ScriptObject, Arg> : public MethodImplBase<Arg> {
public:
    using Method = void (ScriptObject::*)(Arg);
    static constexpr const char* kPoolTag = "MethodOptimizedImpl";
    MethodOptimizedImpl(ScriptObject* object, Method method) : mpObject(object), mMethod(method) {}

    bool Equals(const FunctionBase& other) const override {
        const auto* o = dynamic_cast<const MethodOptimizedImpl*>(&other);
        return o && o->mpObject == mpObject && o->mMethod == mMethod;
    }
    void* GetTarget() const override { return mpObject.Get(); }
    void Call(void* a, void*, void*, void*, void*, void*, void*, void*) override { Call(a, nullptr); }
    void Call(void* a, void*, void*, void*, void*, void*) override { Call(a, nullptr); }
    void Call(void* a, void*, void*, void*) override { Call(a, nullptr); }
    void Call(const void* value, MetaClassDescription*) override {
        using Value = std::remove_cvref_t<Arg>;
        if (!mpObject || !mMethod || !value) return;
        Ptr<ScriptObject> held = mpObject; // the method may remove this entry from its list
        (held.Get()->*mMethod)(*static_cast<Value*>(const_cast<void*>(value)));
    }

    Ptr<ScriptObject> mpObject;
    Method mMethod;
};
