#pragma once

#include "GameEngine/containers/ContainerElementType.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/MetaTypeName.h"

#include <cstdint>

// The engine's intrusive doubly linked list. An object that may stand on a list derives from
// ListNode<T, N>, which gives it the two links; a LinkedList<T, N> header keeps the first and last object
// and the count. N tells several bases of one class apart, so an object can stand on several lists at
// once. Nothing is allocated to link or unlink, and the list owns nothing: only DeleteAll destroys.
//
// Links point at the objects (T), not at their ListNode parts. Both are null while the object is on no
// list. No lock: each owner guards its list or keeps it to one thread.
template <class T, int N = 0>
class ListNode {
public:
    T* mpPrev = nullptr;
    T* mpNext = nullptr;

    ListNode() = default;
    // A copy of an object is on no list.
    ListNode(const ListNode&) {}
    ListNode& operator=(const ListNode&) { return *this; }
};

// How DeleteAll disposes of an object by default: objects of the engine heap.
struct LinkedListEngineDelete {
    template <class T>
    void operator()(T* object) const {
        EngineDelete(object);
    }
};

template <class T, int N = 0>
class LinkedList {
public:
    using Node = ListNode<T, N>;

    LinkedList() = default;
    // A header owns no objects, so it cannot be copied without stealing or sharing them.
    LinkedList(const LinkedList&) = delete;
    LinkedList& operator=(const LinkedList&) = delete;

    static Node* Links(T* object) { return static_cast<Node*>(object); }
    static T* Next(T* object) { return Links(object)->mpNext; }
    static T* Prev(T* object) { return Links(object)->mpPrev; }

    int32_t GetCount() const { return mCount; }
    bool IsEmpty() const { return mpHead == nullptr; }
    T* GetHead() const { return mpHead; }
    T* GetTail() const { return mpTail; }

    // Appends at the tail and answers the object. The object must be on no list of this base.
    T* PushBack(T* object) {
        Node* links = Links(object);
        if (mpTail) Links(mpTail)->mpNext = object;
        links->mpPrev = mpTail;
        links->mpNext = nullptr;
        ++mCount;
        mpTail = object;
        if (!mpHead) mpHead = object;
        return object;
    }

    // Puts the object first and answers it. The object must be on no list of this base.
    T* PushFront(T* object) {
        Node* links = Links(object);
        if (mpHead) Links(mpHead)->mpPrev = object;
        links->mpNext = mpHead;
        links->mpPrev = nullptr;
        ++mCount;
        mpHead = object;
        if (!mpTail) mpTail = object;
        return object;
    }

    // Links the object just before `before`, an object of this list; at the tail when `before` is null.
    T* InsertBefore(T* object, T* before) {
        if (!before) return PushBack(object);
        Node* links = Links(object);
        Node* next = Links(before);
        links->mpPrev = next->mpPrev;
        links->mpNext = before;
        if (next->mpPrev)
            Links(next->mpPrev)->mpNext = object;
        else
            mpHead = object;
        next->mpPrev = object;
        ++mCount;
        return object;
    }

    // Unlinks and answers the first object; null for an empty list.
    T* PopFront() {
        T* object = mpHead;
        if (!object) return nullptr;
        Node* links = Links(object);
        mpHead = links->mpNext;
        if (mpHead)
            Links(mpHead)->mpPrev = nullptr;
        else
            mpTail = nullptr;
        links->mpPrev = links->mpNext = nullptr;
        --mCount;
        return object;
    }

    // Unlinks the object; true when it was unlinked. An object on no list answers false. An object in the
    // middle of another list of the same base cannot be told from one of this list: remove an object
    // only from the list it is on.
    bool Remove(T* object) {
        if (!object) return false;
        Node* links = Links(object);
        if (object == mpHead) {
            mpHead = links->mpNext;
            if (mpHead)
                Links(mpHead)->mpPrev = nullptr;
            else
                mpTail = nullptr;
        } else if (object == mpTail) {
            mpTail = links->mpPrev;
            if (mpTail)
                Links(mpTail)->mpNext = nullptr;
            else
                mpHead = nullptr;
        } else if (links->mpPrev && links->mpNext) {
            Links(links->mpNext)->mpPrev = links->mpPrev;
            Links(links->mpPrev)->mpNext = links->mpNext;
        } else {
            return false;
        }
        links->mpPrev = links->mpNext = nullptr;
        --mCount;
        return true;
    }

    // Unlinks every object from the head on and disposes of each (by default with EngineDelete, which
    // runs the virtual destructor of polymorphic objects).
    template <class Deleter = LinkedListEngineDelete>
    void DeleteAll(Deleter deleter = Deleter()) {
        while (T* object = PopFront()) deleter(object);
    }

    // Walks from the head: fn(T*). The current object may be removed by fn.
    template <class Fn>
    void ForEach(Fn&& fn) const {
        for (T* object = mpHead; object;) {
            T* next = Links(object)->mpNext;
            fn(object);
            object = next;
        }
    }

    // Operations of the list's description (ContainerMeta.h).
    static int32_t MetaOperation_StateChecksum(void* object, MetaClassDescription* type, MetaMemberEntry* member,
                                               void* userData);

    int32_t mCount = 0;
    T* mpHead = nullptr;
    T* mpTail = nullptr;
};

template <class T, int N>
struct MetaTypeName<LinkedList<T, N>> {
    static constexpr auto kName = MetaTemplateName("LinkedList", MetaTypeName<T>::kName, MetaNumberName<N>());
};

// A list of a described type is described, as a type that is never stored (set-up in ContainerMeta.h).
template <class T, int N>
    requires ContainerDescribedType<T>
struct MetaTypeSetUp<LinkedList<T, N>> {
    static void Describe(MetaTypeBuilder<LinkedList<T, N>>& b);
};
