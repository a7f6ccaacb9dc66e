// The room's indexed user list against the plain ordered list it stands in
// for: the same display order and the same answers to id look-ups after any
// mix of arrivals, departures, duplicates and sorts.
#include "model/IndexedUserList.h"
#include "model/VMUserItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

using Item = std::shared_ptr<VMUserItem>;

Item user(int64_t id)
{
    auto u = std::make_shared<VMUserItem>();
    u->ID = id;
    return u;
}

// What the room did before the index: a vector searched and erased linearly.
Item firstWithId(const std::vector<Item>& list, int64_t id)
{
    for (const auto& u : list)
        if (u->ID == id)
            return u;
    return nullptr;
}

TEST(IndexedUserList, KeepsArrivalOrderAcrossDeparturesAndCompactions)
{
    // Random arrivals and departures in pools of users, enough to sweep holes
    // many times and to hold duplicate ids and the same object twice. The ids
    // come in a run, a power of two apart (the same low bits) and from all
    // over the 64-bit range (the same low 32 bits with different high ones,
    // negative ones), so that hash buckets are shared.
    struct Pool {
        const char* why;
        int users;
        int distinctIds;
        int64_t (*idOf)(int n);
    };
    const Pool pools[] = {
        {"a run of ids", 300, 150, [](int n) { return int64_t{1000} + n; }},
        {"ids a power of two apart", 600, 400, [](int n) { return int64_t{n} << 12; }},
        {"ids over the whole range", 600, 400,
         [](int n) { return (n % 2 ? -1 : 1) * ((int64_t{n % 7} << 40) + (int64_t{n % 5} << 32) + n / 35); }},
    };
    for (const Pool& p : pools) {
        std::mt19937 random(7);
        std::vector<Item> pool;
        std::vector<int64_t> ids;
        for (int i = 0; i < p.users; ++i) {
            pool.push_back(user(p.idOf(i % p.distinctIds)));
            if (i < p.distinctIds)
                ids.push_back(pool.back()->ID);
        }
        for (int n = p.distinctIds; n < p.distinctIds + 5; ++n)
            ids.push_back(p.idOf(n));  // nobody has these
        IndexedUserList list;
        std::vector<Item> reference;
        for (int step = 0; step < 20000; ++step) {
            const Item& u = pool[random() % pool.size()];
            if (random() % 3 != 0) {
                list.push_back(u);
                reference.push_back(u);
            } else {
                list.erase(u);
                std::erase(reference, u);
            }
            if (step % 997 == 0) {
                ASSERT_EQ(list.items(), reference) << p.why << ", after step " << step;
                for (int64_t id : ids)
                    ASSERT_EQ(list.findId(id), firstWithId(reference, id)) << p.why << ", id " << id << " at step " << step;
            }
        }
        EXPECT_EQ(list.size(), reference.size()) << p.why;
        EXPECT_EQ(list.items(), reference) << p.why;
        // Everyone leaves: the buckets the crowd used are empty again.
        for (const Item& u : pool)
            list.erase(u);
        EXPECT_TRUE(list.empty()) << p.why;
        for (int64_t id : ids)
            EXPECT_EQ(list.findId(id), nullptr) << p.why << ", id " << id;
    }
}

TEST(IndexedUserList, LookUpsFollowTheFirstInOrder)
{
    struct Case {
        const char* why;
        std::vector<int> arrive;   // indices into the users below
        std::vector<int> leave;
        int64_t askedId;
        int expected;              // index of the answer, -1 for none
    };
    // Users 0 and 1 share id 5; user 2 has id 6.
    const std::vector<Item> users = {user(5), user(5), user(6)};
    const Case cases[] = {
        {"the first of two users with one id answers", {0, 1}, {}, 5, 0},
        {"the second answers once the first has left", {0, 1}, {0}, 5, 1},
        {"an id nobody has answers nothing", {0, 2}, {}, 7, -1},
        {"an id whose users all left answers nothing", {0, 1, 2}, {0, 1}, 5, -1},
        {"the same object twice leaves entirely", {2, 2, 0}, {2}, 6, -1},
        {"a departure of someone absent changes nothing", {0}, {2}, 5, 0},
    };
    for (const auto& c : cases) {
        IndexedUserList list;
        for (int i : c.arrive)
            list.push_back(users[size_t(i)]);
        for (int i : c.leave)
            list.erase(users[size_t(i)]);
        EXPECT_EQ(list.findId(c.askedId), c.expected < 0 ? nullptr : users[size_t(c.expected)]) << c.why;
        EXPECT_EQ(list.containsId(c.askedId), c.expected >= 0) << c.why;
    }
}

TEST(IndexedUserList, AUserWhoseIdChangedNoLongerAnswersForTheOldOne)
{
    IndexedUserList list;
    auto visitor = user(0);
    list.push_back(user(3));
    list.push_back(visitor);
    visitor->ID = 42;  // the server told the visitor who he is
    EXPECT_EQ(list.findId(0), nullptr);
    EXPECT_EQ(list.findId(42), visitor);
    EXPECT_EQ(list.findId(3)->ID, 3);
}

TEST(IndexedUserList, ASweepOfDeparturesPicksUpAChangedId)
{
    // Enough departures to sweep the holes left behind: the sweep reads every
    // id again, so the renamed visitor answers for his new id even before any
    // look-up of the old one.
    IndexedUserList list;
    std::vector<Item> leaving;
    for (int i = 0; i < 100; ++i) {
        leaving.push_back(user(100 + i));
        list.push_back(leaving.back());
    }
    auto visitor = user(0);
    list.push_back(visitor);
    list.push_back(user(7));
    visitor->ID = 42;
    for (const auto& u : leaving)
        list.erase(u);
    EXPECT_EQ(list.findId(42), visitor);
    EXPECT_EQ(list.findId(7)->ID, 7);
    EXPECT_EQ(list.findId(0), nullptr);
    EXPECT_EQ(list.size(), 2u);
}

TEST(IndexedUserList, AListAfterABusyOneKeepsNothingOfIt)
{
    // The next room's list takes the memory the last one let go of: it must
    // start empty, and the last room's users must be released.
    std::vector<Item> lastRoom;
    for (int i = 0; i < 5000; ++i)
        lastRoom.push_back(user(1000 + i));
    {
        IndexedUserList list;
        for (const Item& u : lastRoom)
            list.push_back(u);
        for (int i = 0; i < 5000; i += 3)
            list.erase(lastRoom[size_t(i)]);
    }
    for (const Item& u : lastRoom)
        ASSERT_EQ(u.use_count(), 1) << "user " << u->ID << " is still held";

    IndexedUserList list;
    std::vector<Item> room;
    for (int i = 0; i < 3000; ++i) {
        room.push_back(user(1000 + 2 * i));
        list.push_back(room.back());
    }
    EXPECT_EQ(list.items(), room);
    for (int i = 0; i < 6000; ++i) {
        const int64_t id = 1000 + i;
        EXPECT_EQ(list.findId(id), i % 2 == 0 ? room[size_t(i / 2)] : nullptr) << "id " << id;
    }
    for (const Item& u : lastRoom)
        list.erase(u);  // nobody of the last room is here
    EXPECT_EQ(list.size(), room.size());
    for (const Item& u : room)
        list.erase(u);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.findId(1000), nullptr);
}

TEST(IndexedUserList, AssignKeepsTheGivenOrderAndClearEmpties)
{
    IndexedUserList list;
    const std::vector<Item> sorted = {user(9), user(2), user(9), user(4)};
    list.push_back(user(1));
    list.assign(sorted);
    EXPECT_EQ(list.items(), sorted);
    EXPECT_EQ(list.findId(9), sorted[0]);
    list.erase(sorted[0]);
    EXPECT_EQ(list.findId(9), sorted[2]);
    list.push_back(nullptr);
    EXPECT_EQ(list.size(), 3u);
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.findId(2), nullptr);
}

} // namespace
