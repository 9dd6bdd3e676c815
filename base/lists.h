// Doubly linked list with a sentinel header.
//
// The header {head, tail, tailPred} doubles as two sentinel nodes: read as
// a node at &head it is the node before the first ({succ = head,
// pred = tail = NULL}); read as a node at &tail it is the node after the
// last ({succ = tail = NULL, pred = tailPred}). So the first node's pred is
// the header, the last node's succ is &header->tail, and no operation needs
// a special case for the ends. A node whose succ is NULL is the end
// sentinel; a node whose pred is NULL is the start sentinel.
//
// Records that live in such a list begin with a vlNode.
#pragma once

// may_alias: the header fields are also read through vlNode lvalues.
struct __attribute__((may_alias)) vlNode {
    vlNode *succ;
    vlNode *pred;
};

struct vlList {
    vlNode *head;
    vlNode *tail; // always NULL
    vlNode *tailPred;
};

// The two sentinels of a header.
inline vlNode *ListStartSentinel(vlList *list)
{
    return reinterpret_cast<vlNode *>(&list->head);
}
inline vlNode *ListEndSentinel(vlList *list)
{
    return reinterpret_cast<vlNode *>(&list->tail);
}
inline bool IsListEmpty(const vlList *list)
{
    return list->head->succ == nullptr;
}

void InitList(vlList *list);
void AddHead(vlList *list, vlNode *node);
void AddTail(vlList *list, vlNode *node);
// Unlinks the node from whatever list holds it.
void RemoveNode(vlNode *node);
// Inserts after `pred`; NULL inserts at the head, the end sentinel (a node
// whose succ is NULL) appends at the tail.
void InsertNode(vlList *list, vlNode *node, vlNode *pred);
// Unlink and return the first or last node; NULL when the list is empty.
vlNode *RemoveHead(vlList *list);
vlNode *RemoveTail(vlList *list);
