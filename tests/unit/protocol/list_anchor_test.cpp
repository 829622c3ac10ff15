#include "protocol/list_anchor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

// An item that says when it dies, and owns something of its own, as queued commands do.
class Tnoted_item : public MyTListItem {
public:
    Tnoted_item(TListAnchor& list, int id, std::vector<int>* deaths)
        : MyTListItem(list), id(id), deaths(deaths), owned(std::make_unique<int[]>(16)) {}
    ~Tnoted_item() override { deaths->push_back(id); }
    int id;
    std::vector<int>* deaths;
    std::unique_ptr<int[]> owned;
};

int id_of(const MyTListItem* item) { return static_cast<const Tnoted_item*>(item)->id; }

// The ids along next from first, after checking every invariant of the list against them.
std::vector<int> checked_ids(const TListAnchor& list) {
    std::vector<int> ids;
    const MyTListItem* before = nullptr;
    for (const MyTListItem* item = list.first; item; item = item->next) {
        EXPECT_EQ(item->prev, before);
        EXPECT_EQ(item->index, static_cast<int32_t>(ids.size()));
        EXPECT_EQ(item->anchor, &list);
        ids.push_back(id_of(item));
        before = item;
    }
    EXPECT_EQ(list.last, before);
    EXPECT_EQ(list.count, static_cast<int32_t>(ids.size()));
    std::vector<int> backwards;
    for (const MyTListItem* item = list.last; item; item = item->prev)
        backwards.insert(backwards.begin(), id_of(item));
    EXPECT_EQ(backwards, ids);
    return ids;
}

class TListTest : public ::testing::Test {
protected:
    Tnoted_item& add(int id) { return tlist_append<Tnoted_item>(list, id, &deaths); }

    std::vector<int> deaths;  // declared first: outlives the list, which reports into it
    TListAnchor list;
};

TEST_F(TListTest, AppendedItemsKeepTheirOrderAndCountFromZero) {
    EXPECT_EQ(checked_ids(list), std::vector<int>{});
    EXPECT_EQ(list.first, nullptr);
    add(10);
    add(11);
    Tnoted_item& newest = add(12);
    EXPECT_EQ(checked_ids(list), (std::vector<int>{10, 11, 12}));
    EXPECT_EQ(id_of(list.first), 10);
    EXPECT_EQ(newest.index, 2);
}

TEST_F(TListTest, DestroyingAnItemUnlinksItAndRenumbersTheRest) {
    struct Row {
        const char* name;
        int items;
        int destroy_at;
        std::vector<int> left;
    };
    const Row rows[] = {
        {"middle of three", 3, 1, {0, 2}}, {"first of two", 2, 0, {1}}, {"last of three", 3, 2, {0, 1}},
        {"first of three", 3, 0, {1, 2}},  {"the only one", 1, 0, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<Tnoted_item*> items;
        for (int i = 0; i < r.items; ++i)
            items.push_back(&add(i));
        tlist_destroy(*items[static_cast<size_t>(r.destroy_at)]);
        EXPECT_EQ(deaths, std::vector<int>{r.destroy_at});
        EXPECT_EQ(checked_ids(list), r.left);
        if (!r.left.empty()) {
            EXPECT_EQ(list.first->prev, nullptr);
        }
        // An item appended next takes the first free index.
        EXPECT_EQ(add(99).index, static_cast<int32_t>(r.left.size()));
        list.clear();
        deaths.clear();
    }
}

TEST_F(TListTest, ClearDestroysEveryItemAsItsOwnKindOldestFirst) {
    list.clear();  // an empty list: nothing happens
    EXPECT_TRUE(deaths.empty());
    add(1);
    add(2);
    add(3);
    list.clear();
    EXPECT_EQ(deaths, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(checked_ids(list), std::vector<int>{});
    add(4);  // the list is usable again
    EXPECT_EQ(checked_ids(list), std::vector<int>{4});
}

// A list as long as a hostile server could once make the command queue. Clearing it by
// removing the first item again and again renumbers the rest each time: about 5 * 10^11
// steps, far beyond the test's time limit. Cleared in one pass it takes a moment.
TEST(TListLength, ClearingAMillionItemsDestroysEachOnceOldestFirst) {
    // Items without a block of their own, to keep the test's memory small.
    struct Tbare_item : MyTListItem {
        Tbare_item(TListAnchor& list, int id, std::vector<int>* deaths) : MyTListItem(list), id(id), deaths(deaths) {}
        ~Tbare_item() override { deaths->push_back(id); }
        int id;
        std::vector<int>* deaths;
    };
    constexpr int items = 1'000'000;
    std::vector<int> deaths;
    deaths.reserve(items);
    TListAnchor list;
    for (int i = 0; i < items; ++i)
        tlist_append<Tbare_item>(list, i, &deaths);
    ASSERT_EQ(list.count, items);
    ASSERT_EQ(list.last->index, items - 1);
    list.clear();
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.last, nullptr);
    ASSERT_EQ(deaths.size(), static_cast<size_t>(items));
    EXPECT_TRUE(std::is_sorted(deaths.begin(), deaths.end()));
    EXPECT_EQ(deaths.front(), 0);
    EXPECT_EQ(deaths.back(), items - 1);
}

TEST(TListLifetime, DestroyingTheListDestroysItsItems) {
    std::vector<int> deaths;
    {
        TListAnchor list;
        tlist_append<Tnoted_item>(list, 7, &deaths);
        tlist_append<Tnoted_item>(list, 8, &deaths);
    }
    EXPECT_EQ(deaths, (std::vector<int>{7, 8}));
}

// Random appends and removals against a plain vector as the model of the order.
TEST_F(TListTest, RandomAppendsAndRemovalsKeepEveryInvariant) {
    std::mt19937 rng(12345);
    std::vector<Tnoted_item*> model;
    int next_id = 0;
    for (int step = 0; step < 2000; ++step) {
        if (model.empty() || rng() % 3 != 0) {
            model.push_back(&add(next_id++));
        } else {
            const size_t at = rng() % model.size();
            tlist_destroy(*model[at]);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        }
        std::vector<int> expected;
        for (const Tnoted_item* item : model)
            expected.push_back(item->id);
        ASSERT_EQ(checked_ids(list), expected) << "step " << step;
    }
}

}  // namespace
