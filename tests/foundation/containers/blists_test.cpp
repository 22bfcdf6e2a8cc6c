#include "foundation/containers/blists.h"

#include "foundation/text/bstring.h"
#include "tests/support/bstringtestpeer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Tr::BList;
using Tr::BOwnedList;

// Records its deletion, so tests see what an owning list deleted and in what order.
struct Tracked {
    Tracked(int i, std::vector<int>* l) : id(i), log(l) {}
    virtual ~Tracked() { log->push_back(id); }
    int id = 0;
    std::vector<int>* log = nullptr;
};

struct OwnedListTest : ::testing::Test {
    std::vector<int> deleted;
    BOwnedList<Tracked*> list;

    void fill(int n)
    {
        for (int i = 0; i < n; ++i)
            list.add(new Tracked(i, &deleted));
    }

    std::vector<int> ids() const
    {
        std::vector<int> out;
        for (int i = 0; i < list.count; ++i)
            out.push_back(list.items[i] ? list.items[i]->id : -1);
        return out;
    }
};

TEST(BList, GrowsToSixteenSlotsThenDoubles)
{
    struct Row {
        int adds;
        int capacity;
    };
    const Row rows[] = {{0, 0}, {1, 16}, {16, 16}, {17, 32}, {32, 32}, {33, 64}, {65, 128}};
    for (const Row& row : rows) {
        BList<int> list;
        int last = 0;
        for (int i = 0; i < row.adds; ++i)
            last = list.add(i * 10);
        EXPECT_EQ(row.capacity, list.capacity) << "adds " << row.adds;
        EXPECT_EQ(row.adds, list.count) << "adds " << row.adds;
        EXPECT_EQ(row.adds, last) << "add returns the new count, adds " << row.adds;
        for (int i = 0; i < row.adds; ++i)
            ASSERT_EQ(i * 10, list.items[i]) << "adds " << row.adds;
    }
}

TEST(BList, AddOfAnItemOfItsOwnFullArrayKeepsIt)
{
    BList<int> list;
    for (int i = 0; i < 16; ++i)
        list.add(i + 100);
    list.add(list.items[3]);
    EXPECT_EQ(103, list.items[16]);
}

TEST(BList, RemoveOutsideTheListChangesNothingAndInsideMovesTheRestForward)
{
    BList<int> list;
    for (int i = 0; i < 4; ++i)
        list.add(i);
    EXPECT_EQ(0, list.remove(-1));
    EXPECT_EQ(0, list.remove(4));
    EXPECT_EQ(4, list.count);
    EXPECT_EQ(1, list.remove(1));
    EXPECT_EQ(3, list.count);
    EXPECT_EQ((std::vector<int>{0, 2, 3}), std::vector<int>(list.items, list.items + 3));
    EXPECT_EQ(3, list.items[3]) << "the freed last slot keeps its old value";
}

TEST(BList, SetCapacityCutsKeepsOrEmpties)
{
    BList<int> list;
    for (int i = 0; i < 10; ++i)
        list.add(i);
    list.setCapacity(4, 1);
    EXPECT_EQ(4, list.capacity);
    EXPECT_EQ(4, list.count);
    EXPECT_EQ(3, list.items[3]);

    list.setCapacity(8, 0);
    EXPECT_EQ(8, list.capacity);
    EXPECT_EQ(0, list.count);

    list.setCapacity(-3, 1);
    EXPECT_EQ(0, list.capacity);
    EXPECT_EQ(nullptr, list.items);
    EXPECT_EQ(1, list.add(7));
    EXPECT_EQ(16, list.capacity);

    list.clear();
    EXPECT_EQ(0, list.count);
    EXPECT_EQ(16, list.capacity);
    list.clear(5);
    EXPECT_EQ(5, list.capacity);
}

TEST(BList, RecordsHoldingTextsSurviveGrowth)
{
    struct Entry {
        Tr::BString name;
        int serial = 0;
    };
    BList<Entry> list;
    for (int i = 0; i < 40; ++i)
        list.add(Entry{Tr::BString(std::to_string(i).c_str()), i});
    list.remove(0);
    for (int i = 0; i < list.count; ++i) {
        ASSERT_EQ(std::to_string(i + 1), list.items[i].name.c_str());
        ASSERT_EQ(i + 1, list.items[i].serial);
    }
}

TEST_F(OwnedListTest, CuttingTheCapacityDeletesTheCutItemsLastFirst)
{
    fill(5);
    list.setCapacity(2, 1);
    EXPECT_EQ((std::vector<int>{4, 3, 2}), deleted);
    EXPECT_EQ((std::vector<int>{0, 1}), ids());
    // The slots behind the count still hold the stale pointers; growing again must not
    // delete them a second time (ASan would catch it).
    list.setCapacity(16, 1);
    list.setCapacity(1, 1);
    EXPECT_EQ((std::vector<int>{4, 3, 2, 1}), deleted);
}

TEST_F(OwnedListTest, RemoveDeletesAndTheStaleSlotIsNeverDeletedAgain)
{
    fill(3);
    EXPECT_EQ(0, list.remove(3));
    EXPECT_EQ(1, list.remove(0));
    EXPECT_EQ((std::vector<int>{0}), deleted);
    EXPECT_EQ((std::vector<int>{1, 2}), ids());
    list.clear(0);
    EXPECT_EQ((std::vector<int>{0, 1, 2}), deleted);
    EXPECT_EQ(0, list.capacity);
}

TEST_F(OwnedListTest, SetItemDeletesTheOldItemUnlessItIsTheSame)
{
    fill(2);
    Tracked* same = list.items[1];
    list.setItem(1, same);
    EXPECT_TRUE(deleted.empty());
    list.setItem(1, new Tracked(9, &deleted));
    EXPECT_EQ((std::vector<int>{1}), deleted);
    EXPECT_EQ((std::vector<int>{0, 9}), ids());
}

TEST_F(OwnedListTest, StealHandsTheItemBackAndLeavesANullSlotAlone)
{
    fill(3);
    list.setItem(1, nullptr);
    EXPECT_EQ((std::vector<int>{1}), deleted);
    EXPECT_EQ(nullptr, list.steal(1));
    EXPECT_EQ(nullptr, list.steal(-1));
    EXPECT_EQ(nullptr, list.steal(3));
    EXPECT_EQ(3, list.count);

    Tracked* last = list.items[2];
    EXPECT_EQ(last, list.steal(last));
    EXPECT_EQ((std::vector<int>{0, -1}), ids());
    EXPECT_EQ(nullptr, list.steal(last)) << "no longer in the list";
    EXPECT_EQ((std::vector<int>{1}), deleted);
    delete last;

    Tracked* first = list.items[0];
    EXPECT_EQ(1, list.remove(first));
    EXPECT_EQ(0, list.remove(first));
    EXPECT_EQ((std::vector<int>{1, 2, 0}), deleted);
}

TEST_F(OwnedListTest, DestructionAndClearDeleteFirstToLast)
{
    {
        BOwnedList<Tracked*> local;
        for (int i = 0; i < 3; ++i)
            local.add(new Tracked(i, &deleted));
    }
    EXPECT_EQ((std::vector<int>{0, 1, 2}), deleted);
    deleted.clear();
    fill(3);
    list.clear();
    EXPECT_EQ((std::vector<int>{0, 1, 2}), deleted);
    EXPECT_EQ(16, list.capacity);
    fill(2);
    list.setCapacity(16, 0);
    EXPECT_EQ(0, list.count) << "a resize without keep empties the list even at the same size";
}

// An item that takes itself out of its list while it is deleted.
struct SelfRemoving : Tracked {
    SelfRemoving(int i, std::vector<int>* l, BOwnedList<Tracked*>* o) : Tracked(i, l), owner(o) {}
    ~SelfRemoving() override { owner->remove(static_cast<Tracked*>(this)); }
    BOwnedList<Tracked*>* owner = nullptr;
};

TEST_F(OwnedListTest, AnItemThatRemovesItselfWhileDeletedIsDeletedOnce)
{
    for (int i = 0; i < 3; ++i)
        list.add(new SelfRemoving(i, &deleted, &list));
    EXPECT_EQ(1, list.remove(1));
    EXPECT_EQ((std::vector<int>{1}), deleted);
    EXPECT_EQ((std::vector<int>{0, 2}), ids());
    list.clear();
    EXPECT_EQ((std::vector<int>{1, 0, 2}), deleted);
}

} // namespace

// Texts that shift forward or move to a grown array are moved, not copied: the shares of a
// text held many times come out exactly one per live slot.
TEST(BList, ShiftedAndGrownTextsKeepOneSharePerItem)
{
    const Tr::BString text("held many times");
    BList<Tr::BString> list;
    for (int i = 0; i < 40; ++i)
        list.add(text);
    EXPECT_EQ(64, list.capacity);
    EXPECT_EQ(41, Tr::BStringTestPeer::count(text));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(1, list.remove(0));
    EXPECT_EQ(35, list.count);
    EXPECT_EQ(36, Tr::BStringTestPeer::count(text));
    EXPECT_TRUE(list.items[35].isEmpty()) << "the freed last slot holds what moving left";
    list.setCapacity(10, 1);
    EXPECT_EQ(11, Tr::BStringTestPeer::count(text));
    for (int i = 0; i < list.count; ++i)
        EXPECT_EQ(text.c_str(), list.items[i].c_str()) << i;
    list.add(list.items[9]);  // into a full array, from the array itself
    EXPECT_EQ(text.c_str(), list.items[10].c_str());
    EXPECT_EQ(12, Tr::BStringTestPeer::count(text));
}

TEST(BList, ItemsAreFoundAddedOnceAndRemovedOnceByValue)
{
    BList<int> list;
    EXPECT_EQ(-1, Tr::indexOfItem(list, 7));
    EXPECT_FALSE(Tr::removeItemOnce(list, 7)) << "an empty list";
    EXPECT_TRUE(Tr::addItemOnce(list, 7));
    EXPECT_TRUE(Tr::addItemOnce(list, 3));
    EXPECT_FALSE(Tr::addItemOnce(list, 7)) << "already held";
    EXPECT_EQ(2, list.count);
    list.add(7);  // a plain add may hold it twice; only the first goes
    EXPECT_EQ(0, Tr::indexOfItem(list, 7));
    EXPECT_TRUE(Tr::removeItemOnce(list, 7));
    ASSERT_EQ(2, list.count);
    EXPECT_EQ(3, list.items[0]);
    EXPECT_EQ(1, Tr::indexOfItem(list, 7));
    EXPECT_FALSE(Tr::removeItemOnce(list, 9));
    EXPECT_EQ(2, list.count);
}
