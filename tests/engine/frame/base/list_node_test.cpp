/*
 * Checks a doubly linked list whose nodes, with a head and a tail marker, all belong to the
 * caller; inserting and removing only rewires pointers.
 */
#include "engine/frame/base/list_node.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The values met walking from the head to the tail, checking every back link
// on the way.
std::vector<int> Walk(const ListNode& head)
{
    std::vector<int> values;
    const ListNode* prev = &head;
    // The tail marker is known by its null next, so the walk stops before it and its value of -1
    // is not collected.
    for (const ListNode* n = head.next; n != nullptr && n->next != nullptr; n = n->next) {
        EXPECT_EQ(n->prev, prev);
        values.push_back(n->value);
        prev = n;
    }
    // Covers the link back from the tail, which the loop does not reach.
    EXPECT_EQ(prev->next->prev, prev);
    return values;
}

}  // namespace

TEST(FrameList, NewestFirstAndRemoval)
{
    ListNode head;
    ListNode tail;
    ListNode a;
    ListNode b;
    ListNode c;
    int recordA = 0;
    int recordB = 0;
    int recordC = 0;

    EXPECT_EQ(InitListHead(&head, &tail), 0);
    EXPECT_EQ(head.value, -1);
    EXPECT_EQ(tail.value, -1);
    EXPECT_EQ(head.prev, nullptr);
    EXPECT_EQ(tail.next, nullptr);
    EXPECT_TRUE(Walk(head).empty());

    EXPECT_EQ(ListInsertAfter(&head, &a, 1, &recordA), 0);
    // Called with the head, this puts b in front of a, so the newest node comes first.
    EXPECT_EQ(ListAddTail(&head, &b, 2, &recordB), 0);
    EXPECT_EQ(Walk(head), (std::vector<int>{2, 1}));
    EXPECT_EQ(head.next->data, &recordB);

    EXPECT_EQ(ListRemove(&b), 0);
    EXPECT_EQ(Walk(head), (std::vector<int>{1}));
    // The removed node keeps its own fields.
    EXPECT_EQ(b.value, 2);
    EXPECT_EQ(b.prev, &head);
    EXPECT_EQ(b.next, &a);

    ListInsertAfter(&a, &c, 3, &recordC);
    EXPECT_EQ(Walk(head), (std::vector<int>{1, 3}));
    ListRemove(&c);
    ListRemove(&a);
    EXPECT_TRUE(Walk(head).empty());
    EXPECT_EQ(head.next, &tail);
    EXPECT_EQ(tail.prev, &head);
}
