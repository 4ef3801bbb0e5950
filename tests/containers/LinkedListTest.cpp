/*
 * Tests an intrusive list, where the links live in the objects themselves, in one ListNode base
 * per list an object can stand on. Contents are read once forwards and once backwards, since an
 * edit that repairs only one direction would pass a forward walk. The lists link objects that
 * mostly live on the stack; only the DeleteAll test hands over objects from the engine's
 * allocator.
 */
#include "GameEngine/containers/LinkedList.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An object on two lists at once, one per base.
struct Member : ListNode<Member, 0>, ListNode<Member, 1> {
    static inline int sDestroyed = 0;
    int mId;
    explicit Member(int id) : mId(id) {}
    // Counts destructions of stack objects too, so a test that reads the counter sets it to zero
    // first.
    virtual ~Member() { ++sDestroyed; }
};

template <int N>
std::vector<int> Ids(const LinkedList<Member, N>& list) {
    std::vector<int> ids;
    list.ForEach([&ids](Member* a) { ids.push_back(a->mId); });
    return ids;
}

// Follows the previous links from the tail. Prev is named through the list type because N decides
// which of the object's two link pairs is followed.
template <int N>
std::vector<int> IdsBackwards(const LinkedList<Member, N>& list) {
    std::vector<int> ids;
    for (Member* a = list.GetTail(); a; a = LinkedList<Member, N>::Prev(a)) ids.push_back(a->mId);
    return ids;
}

using Links0 = ListNode<Member, 0>;
using List0 = LinkedList<Member, 0>;

} // namespace

// Removes the head, the middle and the tail in turn; at either end the list's own head or tail
// must move as well.
TEST(LinkedList, RemoveLinksTheNeighbours) {
    struct Case { int remove; std::vector<int> expected; } cases[] = {
        {0, {2, 3}}, {1, {1, 3}}, {2, {1, 2}},
    };
    for (const Case& c : cases) {
        Member a(1), b(2), d(3);
        Member* agents[] = {&a, &b, &d};
        LinkedList<Member, 0> list;
        for (Member* x : agents) EXPECT_EQ(list.PushBack(x), x);
        EXPECT_TRUE(list.Remove(agents[c.remove]));
        EXPECT_EQ(Ids(list), c.expected);
        EXPECT_EQ(IdsBackwards(list), std::vector<int>(c.expected.rbegin(), c.expected.rend()));
        EXPECT_EQ(list.GetCount(), 2);
        // The cast picks one base; without it mpNext would be ambiguous, as Member inherits it
        // twice.
        EXPECT_EQ(static_cast<Links0*>(agents[c.remove])->mpNext, nullptr);
        EXPECT_EQ(static_cast<Links0*>(agents[c.remove])->mpPrev, nullptr);
        EXPECT_EQ(List0::Prev(list.GetHead()), nullptr);
        EXPECT_EQ(List0::Next(list.GetTail()), nullptr);
    }
}

TEST(LinkedList, RemovingTheOnlyObjectEmptiesTheList) {
    Member a(1);
    LinkedList<Member, 0> list;
    list.PushBack(&a);
    EXPECT_TRUE(list.Remove(&a));
    EXPECT_EQ(list.GetHead(), nullptr);
    EXPECT_EQ(list.GetTail(), nullptr);
    EXPECT_EQ(list.GetCount(), 0);
    // The object is already off the list, so a second removal must report false and keep the count
    // from falling to -1.
    EXPECT_FALSE(list.Remove(&a));
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_FALSE(list.Remove(nullptr));
}

TEST(LinkedList, AnObjectStandsOnOneListPerBase) {
    Member a(1), b(2);
    LinkedList<Member, 0> first;
    LinkedList<Member, 1> second;
    first.PushBack(&a);
    first.PushBack(&b);
    second.PushBack(&b);
    second.PushBack(&a);
    EXPECT_EQ(Ids(first), (std::vector<int>{1, 2}));
    EXPECT_EQ(Ids(second), (std::vector<int>{2, 1}));
    // Unlinking from the first list touches only the links of base 0, so the order on the second
    // stays 2, 1.
    EXPECT_TRUE(first.Remove(&a));
    EXPECT_EQ(Ids(second), (std::vector<int>{2, 1}));
    // The head of another list is not on this one.
    LinkedList<Member, 0> other;
    Member c(3);
    other.PushBack(&c);
    // c is alone on its list, so both its links are null, just like those of an object on no list.
    // Links alone cannot tell the two apart; the list's head has to be compared too.
    EXPECT_FALSE(first.Remove(&c));
    EXPECT_EQ(other.GetCount(), 1);
}

TEST(LinkedList, PopFrontUnlinksTheHead) {
    Member a(1), b(2);
    LinkedList<Member, 0> list;
    EXPECT_EQ(list.PopFront(), nullptr);
    list.PushBack(&a);
    list.PushBack(&b);
    EXPECT_EQ(list.PopFront(), &a);
    EXPECT_EQ(list.GetHead(), &b);
    // The new head must lose its link back to the popped object.
    EXPECT_EQ(List0::Prev(&b), nullptr);
    EXPECT_EQ(list.PopFront(), &b);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetTail(), nullptr);
}

TEST(LinkedList, DeleteAllDestroysEachObjectOnce) {
    Member::sDestroyed = 0;
    LinkedList<Member, 0> list;
    // DeleteAll destroys the objects and releases their memory, so they have to come from
    // EngineNew and not from the stack.
    for (int i = 0; i < 4; ++i) list.PushBack(EngineNew<Member>(i));
    list.DeleteAll();
    EXPECT_EQ(Member::sDestroyed, 4);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(LinkedList, PushFrontAndInsertBeforeKeepBothDirectionsLinked) {
    // Each case builds [1, 2] with PushBack, then inserts 9 before the given position (-1: the tail,
    // 0: push at the front).
    struct Case { int before; std::vector<int> expected; } cases[] = {
        {-1, {1, 2, 9}}, {0, {9, 1, 2}}, {1, {9, 1, 2}}, {2, {1, 9, 2}},
    };
    for (const Case& c : cases) {
        Member a(1), b(2), x(9);
        List0 list;
        list.PushBack(&a);
        list.PushBack(&b);
        // Positions 1 and 2 stand for inserting before a and before b; before a is the head, so it
        // must give the same order as PushFront.
        if (c.before == 0)
            EXPECT_EQ(list.PushFront(&x), &x);
        else
            EXPECT_EQ(list.InsertBefore(&x, c.before < 0 ? nullptr : (c.before == 1 ? &a : &b)), &x);
        EXPECT_EQ(Ids(list), c.expected) << c.before;
        EXPECT_EQ(IdsBackwards(list), std::vector<int>(c.expected.rbegin(), c.expected.rend())) << c.before;
        EXPECT_EQ(list.GetCount(), 3);
    }
    // Pushing at the front of an empty list makes the object both ends.
    Member only(5);
    List0 empty;
    empty.PushFront(&only);
    EXPECT_EQ(empty.GetHead(), &only);
    EXPECT_EQ(empty.GetTail(), &only);
    EXPECT_EQ(empty.GetCount(), 1);
}
