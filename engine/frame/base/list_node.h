// Doubly linked lists of handles. A ListNode is embedded in each listed
// record; a list owns a head node and a tail node (value -1, data null).
// New nodes go directly after the node they are inserted at; callers insert
// at the head, so a walk from head->next to the tail meets the newest first:
//
//   for (ListNode* n = head.next; n->next != nullptr; n = n->next) { ... }
#pragma once

struct ListNode {
    int value;        // the listed object's handle; -1 in the head and tail
    void* data;       // the listed object's record; null in the head and tail
    ListNode* prev;   // null in the head
    ListNode* next;   // null in the tail
};

// head := {-1, null, null, tail}; tail := {-1, null, head, null}. Gives 0.
int InitListHead(ListNode* head, ListNode* tail);

// node := {value, data, at, at->next}, linked in directly after at. Gives 0.
int ListInsertAfter(ListNode* at, ListNode* node, int value, void* data);

// The same operation under the name the sound and network code use.
inline int ListAddTail(ListNode* at, ListNode* node, int value, void* data)
{
    return ListInsertAfter(at, node, value, data);
}

// Unlinks node from its neighbours; its own fields are left as they are.
// Gives 0.
int ListRemove(ListNode* node);
