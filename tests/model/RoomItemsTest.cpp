// Rooms of the lists and the current room.
#include "ModelTestSupport.h"

#include "model/ModelContext.h"
#include "model/VMRoomItem.h"
#include "platform/XPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using model_test::LoggedIn;

namespace {

// A theme reply of the older list service, as the XPath reader sees it.
const char* kThemeReply = R"(<?xml version="1.0" encoding="UTF-8"?>
<root>
  <dynamic_node id="12" name="热门">
    <room_node id="4294967301" name="一号房" max_users="500" usercount="42" dynamic_node="12" property="3">
      <pic>http://img.test/rooms/1.jpg
</pic>
    </room_node>
    <room_node id="7" name="second" max_users="100" usercount="bad" property="0">
      <pic>
http://img.test/rooms/7.jpg</pic>
    </room_node>
  </dynamic_node>
</root>)";

// The property values 2, 3 and 1 cover the lock bit alone, with another bit, and absent; the last
// hall leaves out property, max_users and pic altogether.
const char* kRecommendReply = R"(<list>
  <hall id="21" name="r1" max_users="300" usercount="8" pic="http://p/21.jpg" property="2"/>
  <hall id="22" name="r2" max_users="300" usercount="9" pic="http://p/22.jpg" property="3"/>
  <hall id="23" name="r3" max_users="300" usercount="10" pic="http://p/23.jpg" property="1"/>
  <hall id="24" name="r4" usercount="11"/>
</list>)";

} // namespace

TEST(RoomItem, RoomsOfAThemeFromTheListXml)
{
    auto rooms = platform::xpathQuery(kThemeReply, "//dynamic_node//room_node");
    // Rooms and pictures are paired by position. That holds because each room in the reply has
    // exactly one picture and both queries run in document order.
    auto pics = platform::xpathQuery(kThemeReply, "//dynamic_node//room_node//pic");
    ASSERT_EQ(rooms.size(), 2u);
    ASSERT_EQ(pics.size(), 2u);

    VMRoomItem first(rooms[0], pics[0]);
    // The id is 2^32 + 5, too large for 32 bits.
    EXPECT_EQ(first.ID, 4294967301);
    EXPECT_EQ(first.name, "一号房");
    EXPECT_EQ(first.maxUser, 500);
    EXPECT_EQ(first.curUser, 42);
    EXPECT_EQ(first.themeID, 12);
    // The picture text ends with a line break in the first room and starts with one in the second;
    // neither may reach the address.
    EXPECT_EQ(first.picURL, "http://img.test/rooms/1.jpg");
    EXPECT_FALSE(first.isRecommend);
    // A theme's rooms do not read the lock from "property".
    EXPECT_FALSE(first.isLock);
    EXPECT_EQ(first.password, "");
    EXPECT_EQ(first.ipString, "");

    VMRoomItem second(rooms[1], pics[1]);
    EXPECT_EQ(second.ID, 7);
    // "bad" isn't a number and counts as 0 instead of failing the room. The theme id checked next
    // is 0 because the attribute is missing.
    EXPECT_EQ(second.curUser, 0);
    EXPECT_EQ(second.themeID, 0);
    EXPECT_EQ(second.picURL, "http://img.test/rooms/7.jpg");
}

TEST(RoomItem, RecommendedRoomsReadTheLockBit)
{
    auto halls = platform::xpathQuery(kRecommendReply, "//hall");
    ASSERT_EQ(halls.size(), 4u);
    // The lock is bit 2 of property: 2 and 3 contain it, 1 doesn't, and a missing attribute reads
    // as 0.
    const bool locked[] = {true, true, false, false};
    for (size_t i = 0; i < halls.size(); ++i) {
        SCOPED_TRACE(i);
        VMRoomItem room(halls[i]);
        EXPECT_EQ(room.ID, int64_t(21 + i));
        EXPECT_EQ(room.isLock, locked[i]);
        EXPECT_TRUE(room.isRecommend);
        EXPECT_FALSE(room.isHide);
        EXPECT_EQ(room.curUser, int32_t(8 + i));
    }
    VMRoomItem sparse(halls[3]);
    EXPECT_EQ(sparse.maxUser, 0);
    EXPECT_EQ(sparse.picURL, "");
}

TEST(RoomItem, ActivityPictureOfARecommendedRoom)
{
    // The host must be set before the room is built, since the room stores its finished picture
    // address. The setting is global and stays after this test.
    model::setActivityImageHost("http://act.test");
    VMRoomItem room(4294967296 + 3, "活动");
    EXPECT_EQ(room.ID, 4294967299);
    EXPECT_EQ(room.name, "活动");
    EXPECT_EQ(room.picURL, "http://act.test/upload/activities/4294967299.jpg");
    EXPECT_EQ(room.description(), "4294967299,Name-活动");
    EXPECT_EQ(room.idString(), "4294967299");
}

TEST(RoomItem, EqualityAndListOrder)
{
    VMRoomItem a, b;
    a.ID = b.ID = 9;
    a.name = "one";
    b.name = "two";
    // Equality looks at the id alone; the names differ here on purpose.
    EXPECT_TRUE(a.isEqual(b));
    b.ID = 10;
    EXPECT_FALSE(a.isEqual(b));

    auto room = [](int64_t id, bool locked, int32_t users) {
        auto r = std::make_shared<VMRoomItem>();
        r->ID = id;
        r->isLock = locked;
        r->curUser = users;
        return r;
    };
    // The extreme user counts are there to catch a comparison by subtraction, which would
    // overflow: INT32_MAX minus INT32_MIN doesn't fit in 32 bits.
    std::vector<std::shared_ptr<VMRoomItem>> rooms = {room(1, true, 100), room(2, false, 5), room(3, false, 50),
        room(4, false, INT32_MIN), room(5, false, INT32_MAX)};
    // The selector answers with a sign, negative meaning that x comes first. Only a result below
    // zero counts as less, so rooms that tie keep their order.
    std::stable_sort(rooms.begin(), rooms.end(), [](const auto& x, const auto& y) { return x->sortRoomListSelector(*y) < 0; });
    std::vector<int64_t> ids;
    for (auto& r : rooms)
        ids.push_back(r->ID);
    // Unlocked rooms come first, fullest at the front: INT32_MAX, 50, 5, INT32_MIN. Room 1 is last
    // in spite of its 100 users, because it is locked.
    EXPECT_EQ(ids, (std::vector<int64_t> {5, 3, 2, 4, 1}));
    // After sorting, index 1 holds room 3 with 50 users. Another unlocked room with 50 users ties
    // with it; the id doesn't break the tie.
    EXPECT_EQ(rooms[1]->sortRoomListSelector(*room(8, false, 50)), 0);
}

TEST(CurrentRoom, StartsFromTheEnteredRoom)
{
    VMRoomItem entered;
    entered.ID = 77;
    entered.themeID = 3;
    entered.name = "房间";
    entered.password = "pw";
    entered.picURL = "http://p";
    entered.maxUser = 100;
    entered.curUser = 10;
    entered.ipString = "10.0.0.2";
    entered.port = 8080;
    entered.isLock = true;
    // This flag, the position and the hidden flag below are set to non-default values so that the
    // checks can show they are not carried into the current room.
    entered.isRecommend = true;
    entered.position = "somewhere";
    entered.isHide = true;

    // The current room copies the address, port, password and lock it was entered with, but starts
    // its session state afresh.
    VMCurrentRoomItem room(entered);
    EXPECT_EQ(room.ID, 77);
    EXPECT_EQ(room.themeID, 3);
    EXPECT_EQ(room.name, "房间");
    EXPECT_EQ(room.password, "pw");
    EXPECT_EQ(room.ipString, "10.0.0.2");
    EXPECT_EQ(room.port, 8080);
    EXPECT_TRUE(room.isLock);
    EXPECT_FALSE(room.isRecommend);
    EXPECT_TRUE(room.position.empty());
    EXPECT_FALSE(room.isHide);

    EXPECT_EQ(room.currentMicIndex, 1u);
    EXPECT_TRUE(room.allowFlowers);
    EXPECT_TRUE(room.allowPublicChat);
    EXPECT_FALSE(room.isSucGetGiftList);
    EXPECT_TRUE(room.userList.empty());
    EXPECT_TRUE(room.fansList.empty());
    // Unset and not an empty list, so "not loaded yet" stays distinct from "no gifts".
    EXPECT_FALSE(room.recentGiftList.has_value());
    EXPECT_TRUE(room.roomIPInfo.is_object());
    EXPECT_EQ(room.Roomtoken, 0u);
    EXPECT_EQ(room.navTitle(), "房间(77)");

    // Nine locks, each its own.
    std::set<const std::mutex*> locks = {&room.userListLock, &room.managerUserListLock, &room.recentUserListLock,
        &room.micListLock, &room.micOrderListLock, &room.privateMessageListLock, &room.publicMessageListLock,
        &room.anchorUserListLock, &room.phoneListLock};
    // A set of addresses drops duplicates, so fewer than nine would mean that two names share one
    // mutex.
    EXPECT_EQ(locks.size(), 9u);
    for (auto* lock : locks) {
        auto* m = const_cast<std::mutex*>(lock);
        // The locks are all held together before any is released, which shows that taking one
        // doesn't occupy another. They must be released before the room goes, as a mutex may not
        // be destroyed while locked.
        EXPECT_TRUE(m->try_lock());
    }
    for (auto* lock : locks)
        const_cast<std::mutex*>(lock)->unlock();
}

TEST(CurrentRoom, LoginStateAllowsChatAndFlowersByBit)
{
    struct Case {
        int32_t state;
        bool flowers, publicChat;
    };
    // Bit 1 allows flowers and bit 2 public chat, so 3 allows both. The value -4 is all ones
    // except for its two lowest bits, so it allows neither although it isn't zero.
    for (const Case& c : {Case {2, false, true}, Case {1, true, false}, Case {3, true, true}, Case {0, false, false},
             Case {-4, false, false}}) {
        SCOPED_TRACE(c.state);
        VMCurrentRoomItem room(VMRoomItem {});
        // The token -1 comes back as 0xFFFFFFFF because it is kept unsigned. The property is
        // widened before the shift, as 1 << 40 would overflow an int.
        room.setValusWithToken(-1, c.state, int64_t(1) << 40, "topic", "welcome");
        EXPECT_EQ(room.allowFlowers, c.flowers);
        EXPECT_EQ(room.allowPublicChat, c.publicChat);
        EXPECT_EQ(room.state, c.state);
        EXPECT_EQ(room.property, int64_t(1) << 40);
        EXPECT_EQ(room.Roomtoken, 0xFFFFFFFFu);
        EXPECT_EQ(room.topic, "topic");
        EXPECT_EQ(room.salutatory, "welcome");
    }
}

TEST(CurrentRoom, DetailsFromADictionary)
{
    VMCurrentRoomItem room(VMRoomItem {});
    // The port arrives as text and the lock as a number; both are converted to the field's type.
    room.setValueWithDic(nlohmann::json::parse(R"({"ip": "1.2.3.4", "port": "8000", "lock": 1, "roomName": "名"})"));
    EXPECT_EQ(room.ipString, "1.2.3.4");
    EXPECT_EQ(room.port, 8000);
    EXPECT_TRUE(room.isLock);
    EXPECT_EQ(room.name, "名");

    // A null value resets its field to empty, 0 or false. It does not leave the earlier value
    // standing, which is why the same room is used again.
    room.setValueWithDic(nlohmann::json::parse(R"({"ip": null, "port": null, "lock": null, "roomName": null})"));
    EXPECT_EQ(room.ipString, "");
    EXPECT_EQ(room.port, 0);
    EXPECT_FALSE(room.isLock);
    EXPECT_EQ(room.name, "");
}

TEST(CurrentRoom, LookUpsForTheItems)
{
    LoggedIn session(100, "me");
    session.user->setPhoneNum(6);
    session.addUser(7, "seven")->setPhoneNum(4);
    session.addUser(8, "");
    auto& room = *session.room;

    // Compares pointers: the look-up returns the session's own user object and not a copy,
    // although addUser was never called for him.
    EXPECT_EQ(room.userItemWithId(100), session.user);
    EXPECT_EQ(room.userItemWithId(7)->name(), "seven");
    EXPECT_EQ(room.userItemWithId(9), nullptr);

    // Id 0 stands for everyone, and the logged-in user is called "我" whatever his name is. User 8
    // is in the room but has an empty name, and gets the same nullopt as the unknown user 9.
    EXPECT_EQ(room.nameWithID(0), std::optional<std::string>("所有人"));
    EXPECT_EQ(room.nameWithID(100), std::optional<std::string>("我"));
    EXPECT_EQ(room.nameWithID(7), std::optional<std::string>("seven"));
    EXPECT_EQ(room.nameWithID(8), std::nullopt);
    EXPECT_EQ(room.nameWithID(9), std::nullopt);

    EXPECT_EQ(room.photoNumWithID(100), 6);
    EXPECT_EQ(room.photoNumWithID(7), 4);
    // An unknown user gives 0, so the result alone doesn't show whether the user is in the room.
    EXPECT_EQ(room.photoNumWithID(9), 0);
}

TEST(CurrentRoom, TheLoggedInUserReplacesHisRoomAsAWhole)
{
    LoggedIn session(100, "me");
    // This pointer keeps room 5000 alive after the user has moved on. The replacement is a new
    // object, not an update in place, so the old room's fields stay as they were.
    auto held = session.user->currentRoomItem();
    VMRoomItem next;
    next.ID = 6000;
    session.user->setUpCurrentRoomItemWithRoomItem(next);
    EXPECT_EQ(session.user->currentRoomItem()->ID, 6000);
    // Whoever still holds the old room may finish with it.
    EXPECT_EQ(held->ID, 5000);
    // The global look-up goes through the logged-in user, so it follows the change at once and
    // turns null when his room is taken away.
    EXPECT_EQ(model::currentRoom()->ID, 6000);
    session.user->setCurrentRoomItem(nullptr);
    EXPECT_EQ(model::currentRoom(), nullptr);
}
