#include "foundation/containers/blinkedlist.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Node {
    int key = 0;
    int tag = 0;
    Node* next = nullptr;
};

template <class L>
std::vector<int> drainTags(L& list)
{
    std::vector<int> out;
    while (Node* n = list.pop()) {
        EXPECT_EQ(nullptr, n->next) << "pop clears next";
        out.push_back(n->tag);
    }
    EXPECT_EQ(0, list.count);
    EXPECT_EQ(nullptr, list.head);
    return out;
}

TEST(BLinkedListQueue, PopsInPushOrderAndEmptiesTheTail)
{
    Node n[3] = {{0, 1}, {0, 2}, {0, 3}};
    Tr::BLinkedListQueue<Node*> q;
    for (Node& x : n)
        q.push(&x);
    EXPECT_EQ(3, q.count);
    EXPECT_EQ(&n[2], q.tail);
    EXPECT_EQ((std::vector<int>{1, 2, 3}), drainTags(q));
    EXPECT_EQ(nullptr, q.tail);
    q.push(&n[0]);
    EXPECT_EQ(q.head, q.tail);
}

TEST(BLinkedListStack, PopsLastPushedFirstAndTakesBlocksInArrayOrder)
{
    Node single{0, 9};
    Node block[3] = {{0, 1}, {0, 2}, {0, 3}};
    Tr::BLinkedListStack<Node*> s;
    s.push(&single);
    s.pushBlock(block, 3);
    s.pushBlock(block, 0);
    EXPECT_EQ(4, s.count);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 9}), drainTags(s));
}

struct ByKey : Tr::BLinkedListSorted<Node*>::Compare {
    int compare(Node* a, Node* b) override { return a->key - b->key; }
};

TEST(BLinkedListSorted, SortsAscendingAndKeepsEqualKeysInInsertionOrder)
{
    ByKey byKey;
    Node n[4] = {{5, 1}, {3, 2}, {5, 3}, {1, 4}};
    Tr::BLinkedListSorted<Node*> list(&byKey);
    for (Node& x : n)
        list.insert(&x);
    EXPECT_EQ(4, list.count);
    // 1, 3, the first 5, the second 5.
    EXPECT_EQ((std::vector<int>{4, 2, 1, 3}), drainTags(list));
}

} // namespace
