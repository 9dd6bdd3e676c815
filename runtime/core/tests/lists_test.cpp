/*
 * Exercises a doubly linked list with embedded nodes and two sentinels: adding at either end,
 * removing, and inserting after a given node. Each test starts with a freshly initialised list and
 * five items whose value equals their index, so an expected order reads as a row of indices. Two
 * walkers turn the list back into values, one along succ and one along pred, and the forward one
 * also checks the links on its way.
 */
#include "base/lists.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Item {
    vlNode node; // first, so a node is its item
    int value;
};

// Values walking forward from the head, checking every back link.
std::vector<int> Forward(vlList *list)
{
    std::vector<int> out;
    vlNode *prev = ListStartSentinel(list);
    // The end sentinel is the node with a null succ, so the loop stops before casting it to an
    // Item. In an empty list head already is that sentinel and the body never runs.
    for (vlNode *n = list->head; n->succ; n = n->succ) {
        EXPECT_EQ(n->pred, prev);
        out.push_back(reinterpret_cast<Item *>(n)->value);
        prev = n;
    }
    // prev is now the last real node, or the start sentinel if the list was empty; tailPred must
    // agree in both cases.
    EXPECT_EQ(list->tailPred, prev);
    EXPECT_EQ(list->tail, nullptr);
    return out;
}

std::vector<int> Backward(vlList *list)
{
    std::vector<int> out;
    // The start sentinel ends this walk by its null pred, just as a null succ ends the forward
    // one.
    for (vlNode *n = list->tailPred; n->pred; n = n->pred)
        out.push_back(reinterpret_cast<Item *>(n)->value);
    return out;
}

class Lists : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitList(&list);
        for (int i = 0; i < 5; i++)
            items[i].value = i;
    }
    vlList list;
    Item items[5];
};

TEST_F(Lists, EmptyListShape)
{
    EXPECT_EQ(list.head, ListEndSentinel(&list));
    EXPECT_EQ(list.tail, nullptr);
    EXPECT_EQ(list.tailPred, ListStartSentinel(&list));
    EXPECT_TRUE(IsListEmpty(&list));
    EXPECT_TRUE(Forward(&list).empty());
}

TEST_F(Lists, RemovingFromAnEmptyListGivesNullAndKeepsItEmpty)
{
    EXPECT_EQ(RemoveHead(&list), nullptr);
    EXPECT_EQ(RemoveTail(&list), nullptr);
    EXPECT_EQ(list.head, ListEndSentinel(&list));
    EXPECT_EQ(list.tailPred, ListStartSentinel(&list));

    // Emptied again after use.
    AddTail(&list, &items[0].node);
    EXPECT_EQ(RemoveTail(&list), &items[0].node);
    EXPECT_EQ(RemoveHead(&list), nullptr);
    EXPECT_TRUE(IsListEmpty(&list));
    EXPECT_EQ(list.tailPred, ListStartSentinel(&list));
}

TEST_F(Lists, SingleNodeLinksToBothSentinels)
{
    AddHead(&list, &items[0].node);
    EXPECT_EQ(items[0].node.pred, ListStartSentinel(&list));
    EXPECT_EQ(items[0].node.succ, ListEndSentinel(&list));
    EXPECT_FALSE(IsListEmpty(&list));
}

TEST_F(Lists, AddHeadAddTailAndRemove)
{
    AddTail(&list, &items[1].node);
    AddTail(&list, &items[2].node);
    AddHead(&list, &items[0].node);
    AddTail(&list, &items[3].node);
    EXPECT_EQ(Forward(&list), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(Backward(&list), (std::vector<int>{3, 2, 1, 0}));

    // RemoveNode gets the node but not the list, so head and tailPred can change only through the
    // neighbours' links. Removing the first and the last node below covers that.
    RemoveNode(&items[2].node);
    EXPECT_EQ(Forward(&list), (std::vector<int>{0, 1, 3}));
    RemoveNode(&items[0].node); // first
    RemoveNode(&items[3].node); // last
    EXPECT_EQ(Forward(&list), (std::vector<int>{1}));

    EXPECT_EQ(RemoveHead(&list), &items[1].node);
    EXPECT_TRUE(IsListEmpty(&list));
}

TEST_F(Lists, RemoveHeadAndTailTakeTheEnds)
{
    for (int i = 0; i < 4; i++)
        AddTail(&list, &items[i].node);
    EXPECT_EQ(RemoveHead(&list), &items[0].node);
    EXPECT_EQ(RemoveTail(&list), &items[3].node);
    EXPECT_EQ(Forward(&list), (std::vector<int>{1, 2}));
    EXPECT_EQ(RemoveTail(&list), &items[2].node);
    EXPECT_EQ(RemoveTail(&list), &items[1].node);
    EXPECT_EQ(RemoveTail(&list), nullptr);
    EXPECT_EQ(RemoveHead(&list), nullptr);
}

TEST_F(Lists, InsertNodePositions)
{
    // Null predecessor: at the head, also into an empty list.
    InsertNode(&list, &items[2].node, nullptr);
    InsertNode(&list, &items[0].node, nullptr);
    EXPECT_EQ(Forward(&list), (std::vector<int>{0, 2}));

    // After a middle node.
    InsertNode(&list, &items[1].node, &items[0].node);
    EXPECT_EQ(Forward(&list), (std::vector<int>{0, 1, 2}));

    // After the last node: appends.
    InsertNode(&list, &items[3].node, &items[2].node);
    EXPECT_EQ(Forward(&list), (std::vector<int>{0, 1, 2, 3}));

    // The end sentinel as predecessor: appends too.
    InsertNode(&list, &items[4].node, ListEndSentinel(&list));
    EXPECT_EQ(Forward(&list), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(Backward(&list), (std::vector<int>{4, 3, 2, 1, 0}));
}

TEST_F(Lists, InsertAfterEndSentinelOfEmptyList)
{
    // With no real node before the end sentinel, the new node must end up linked between the two
    // sentinels.
    InsertNode(&list, &items[0].node, ListEndSentinel(&list));
    EXPECT_EQ(Forward(&list), (std::vector<int>{0}));
    EXPECT_EQ(Backward(&list), (std::vector<int>{0}));
}

} // namespace
