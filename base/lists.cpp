#include "base/lists.h"

void InitList(vlList *list)
{
    list->head = ListEndSentinel(list);
    list->tail = nullptr;
    list->tailPred = ListStartSentinel(list);
}

namespace {

// Links `node` between `pred` and pred's successor.
void LinkAfter(vlNode *pred, vlNode *node)
{
    vlNode *succ = pred->succ;
    node->succ = succ;
    node->pred = pred;
    succ->pred = node;
    pred->succ = node;
}

} // namespace

void AddHead(vlList *list, vlNode *node)
{
    LinkAfter(ListStartSentinel(list), node);
}

void AddTail(vlList *list, vlNode *node)
{
    LinkAfter(list->tailPred, node);
}

void RemoveNode(vlNode *node)
{
    node->pred->succ = node->succ;
    node->succ->pred = node->pred;
}

void InsertNode(vlList *list, vlNode *node, vlNode *pred)
{
    if (!pred) {
        AddHead(list, node);
    } else if (!pred->succ) {
        AddTail(list, node);
    } else {
        LinkAfter(pred, node);
    }
}

vlNode *RemoveHead(vlList *list)
{
    vlNode *node = list->head;
    if (!node->succ)
        return nullptr;
    RemoveNode(node);
    return node;
}

vlNode *RemoveTail(vlList *list)
{
    vlNode *node = list->tailPred;
    if (!node->pred)
        return nullptr;
    RemoveNode(node);
    return node;
}
