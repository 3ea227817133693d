/*
 * Links caller-owned nodes between a head and a tail, allocating and freeing nothing.
 */
#include "engine/frame/base/list_node.h"

int InitListHead(ListNode* head, ListNode* tail)
{
    *head = ListNode{-1, nullptr, nullptr, tail};
    *tail = ListNode{-1, nullptr, head, nullptr};
    return 0;
}

int ListInsertAfter(ListNode* at, ListNode* node, int value, void* data)
{
    *node = ListNode{value, data, at, at->next};
    // The node has already taken at->next, which is null only when inserting after the tail.
    if (at->next != nullptr) {
        at->next->prev = node;
    }
    at->next = node;
    return 0;
}

int ListRemove(ListNode* node)
{
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    }
    if (node->next != nullptr) {
        node->next->prev = node->prev;
    }
    return 0;
}
