#pragma once

#include "GameEngine/containers/ContainerElementType.h"
#include "GameEngine/containers/ContainerInterface.h"
#include "GameEngine/containers/StdAllocator.h"

#include <deque>
#include <new>
#include <utility>

// The engine's double-ended queue for run-time queues and stacks (never stored, never described as a
// member): a standard deque over StdAllocator with the reflective ContainerInterface. Through the
// interface it is walked by index and only appends (the position of InsertElement is ignored); elements
// are reached directly, so a walk is linear.
//
// The standard deque's blocks hold 512 bytes of elements (or one larger element); blocks of several
// elements and the block map come from the engine heap, one-element blocks from the pools.
template <class T>
class Deque : public std::deque<T, StdAllocator<T>>, public ContainerInterface {
public:
    using Base = std::deque<T, StdAllocator<T>>;
    using Base::Base;

    Deque() = default;
    Deque(const Deque& other) : Base(other), ContainerInterface(other) {}
    Deque(Deque&& other) noexcept : Base(std::move(other)), ContainerInterface() {}
    Deque& operator=(const Deque& other) {
        if (this != &other) Base::operator=(other);
        return *this;
    }
    Deque& operator=(Deque&& other) noexcept {
        Base::operator=(std::move(other));
        return *this;
    }
    ~Deque() override = default;

    // ContainerInterface
    MetaClassDescription* GetElementType() override { return ContainerElementType<T>(); }
    int32_t GetNumElements() const override { return static_cast<int32_t>(this->size()); }
    String GetElementName(int32_t position) override { return String(position); }
    // The first element for a negative position; null at or past the end.
    void* GetElement(int32_t position) override {
        if (this->empty()) return nullptr;
        if (position < 0) position = 0;
        return position < GetNumElements() ? &(*this)[size_t(position)] : nullptr;
    }

    // Nothing for a position outside 0 .. count - 1.
    void RemoveElement(int32_t position) override {
        if (position < 0 || position >= GetNumElements()) return;
        this->erase(this->begin() + position);
    }
    // Appends a copy of the value (a default T for null); the position is ignored.
    bool InsertElement(int32_t, const void*, const void* value, MetaClassDescription*) override {
        try {
            if (value)
                this->push_back(*static_cast<const T*>(value));
            else
                this->emplace_back();
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    bool SetElement(int32_t, const void*, const void*, MetaClassDescription*) override { return false; }
};
