// The parameter list: duplicates, replacement, removal and stored sizes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "api/request/request.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Entries as (name, value as text), checking the list's own bookkeeping on the way.
Pairs entries(const param_list *list) {
    Pairs out;
    const param_entry *last = nullptr;
    for (const param_entry *e = list->first; e; e = e->next) {
        EXPECT_GE(e->size, 1);
        out.emplace_back(e->name, std::string(e->value, e->size - 1));
        last = e;
    }
    EXPECT_EQ(list->last, last);
    EXPECT_EQ(list->count, static_cast<int>(out.size()));
    return out;
}

struct ListTest : ::testing::Test {
    ParamListPtr list{param_list_create()};
};

TEST_F(ListTest, DuplicatesAreKeptInOrderAndTheFirstOneIsFound) {
    ASSERT_TRUE(param_list_put_str(list.get(), "a", "1", false));
    ASSERT_TRUE(param_list_put_str(list.get(), "b", "x", false));
    ASSERT_TRUE(param_list_put_str(list.get(), "a", "2", false));
    EXPECT_EQ(entries(list.get()), (Pairs{{"a", "1"}, {"b", "x"}, {"a", "2"}}));
    EXPECT_STREQ(param_list_get_str(list.get(), "a"), "1");
    EXPECT_EQ(param_list_get_str(list.get(), "A"), nullptr);
}

TEST_F(ListTest, ReplaceRemovesEveryEarlierEntryOfTheNameAndAppendsAtTheEnd) {
    for (const char *n : {"a", "b", "a", "c", "a"}) param_list_put_str(list.get(), n, n, false);
    ASSERT_TRUE(param_list_put_str(list.get(), "a", "new", true));
    EXPECT_EQ(entries(list.get()), (Pairs{{"b", "b"}, {"c", "c"}, {"a", "new"}}));

    ParamListPtr only{param_list_create()};
    param_list_put_str(only.get(), "a", "old", false);
    ASSERT_TRUE(param_list_put_str(only.get(), "a", "new", true));
    EXPECT_EQ(entries(only.get()), (Pairs{{"a", "new"}}));
}

TEST_F(ListTest, RemoveUnlinksFirstMiddleAndLastAndTheListStaysUsable) {
    for (const char *n : {"x", "y", "x", "z", "x"}) param_list_put_str(list.get(), n, "v", false);
    EXPECT_EQ(param_list_remove(list.get(), "x"), 3);
    EXPECT_EQ(entries(list.get()), (Pairs{{"y", "v"}, {"z", "v"}}));
    EXPECT_EQ(param_list_remove(list.get(), "nothing"), 0);
    EXPECT_EQ(param_list_remove(list.get(), "y") + param_list_remove(list.get(), "z"), 2);
    EXPECT_EQ(list->first, nullptr);
    EXPECT_TRUE(param_list_put_str(list.get(), "again", "1", false));
    EXPECT_EQ(entries(list.get()), (Pairs{{"again", "1"}}));
}

TEST_F(ListTest, StoredSizesFollowTheValueKind) {
    struct Case {
        const char *what;
        int size;
        std::string value;
    };
    char bytes[] = {'a', '\0', 'b'};
    ASSERT_TRUE(param_list_put_str(list.get(), "", "", false));
    ASSERT_TRUE(param_list_put_int(list.get(), "neg", -5, false));
    ASSERT_TRUE(param_list_put_int(list.get(), "min", -2147483647 - 1, false));
    ASSERT_TRUE(param_list_put(list.get(), "bin", bytes, 3, false));
    const param_entry *e = list->first;
    for (const Case &c : {Case{"empty name, empty text", 1, std::string("\0", 1)},
                          Case{"put_int -5", 3, std::string("-5\0", 3)},
                          Case{"put_int INT_MIN", 12, std::string("-2147483648\0", 12)},
                          Case{"bytes with a zero", 3, std::string(bytes, 3)}}) {
        ASSERT_NE(e, nullptr) << c.what;
        EXPECT_EQ(e->size, c.size) << c.what;
        EXPECT_EQ(std::string(e->value, e->size), c.value) << c.what;
        e = e->next;
    }
}

TEST_F(ListTest, MissingPiecesAndEmptyValuesAreRefusedWithoutChangingTheList) {
    param_list_put_str(list.get(), "keep", "1", false);
    EXPECT_FALSE(param_list_put_str(list.get(), "keep", nullptr, true));
    EXPECT_FALSE(param_list_put(list.get(), "keep", "x", 0, true));
    EXPECT_FALSE(param_list_put(list.get(), "keep", "x", -1, true));
    EXPECT_FALSE(param_list_put(list.get(), nullptr, "x", 2, false));
    EXPECT_FALSE(param_list_put(list.get(), "n", nullptr, 2, false));
    EXPECT_FALSE(param_list_put_str(nullptr, "n", "x", false));
    EXPECT_EQ(entries(list.get()), (Pairs{{"keep", "1"}}));
    EXPECT_EQ(param_list_get_str(nullptr, "keep"), nullptr);
    param_list_free(nullptr);
}

}  // namespace
