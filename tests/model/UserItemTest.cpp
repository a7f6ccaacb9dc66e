// The user item: defaults, the state word, the fillers, the two orderings of a
// room's user lists, avatar addresses, display texts and the archive.
#include "ModelTestSupport.h"

#include "foundation/VMDateCategory.h"
#include "model/ModelContext.h"
#include "model/VMAvsAudioInfoItem.h"
#include "model/VMAvsVideoInfoItem.h"
#include "model/VMGiftMessagetItem.h"
#include "model/VMMessageItem.h"
#include "platform/KeyedArchive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <tuple>

using model_test::LoggedIn;

// The item is built with no session, so these values come from the item alone. The loginSource of
// 13 matters later: the zero-id case and the archive test both read 13 as the sign that nothing
// was written to that field.
TEST(UserItem, NewUserDefaults)
{
    VMUserItem user;
    EXPECT_EQ(user.videoLostRate, -1.0f);
    EXPECT_EQ(user.audioLostRate, -1.0f);
    EXPECT_EQ(user.avgLostRate, -1.0f);
    EXPECT_EQ(user.loginSource, 13);
    EXPECT_TRUE(user.allowPublicChat);
    EXPECT_TRUE(user.allowPrivateChat);
    EXPECT_TRUE(user.allowSendFlower);
    EXPECT_FALSE(user.isLimitSpeak);
    EXPECT_TRUE(user.familyName.empty());
    EXPECT_EQ(user.storedPhoneNum(), 0);
    EXPECT_EQ(user.audioInfoItem, nullptr);
    EXPECT_TRUE(user.privateMessageList.empty());
    // The three locks exist and are free.
    EXPECT_TRUE(user.videoInfoLock.try_lock());
    EXPECT_TRUE(user.audioInfoLock.try_lock());
    EXPECT_TRUE(user.privateMessageListLock.try_lock());
    // The probes above really took the locks, so they are released before the item goes out of
    // scope; destroying a standard mutex while it is held is undefined.
    user.videoInfoLock.unlock();
    user.audioInfoLock.unlock();
    user.privateMessageListLock.unlock();
}

TEST(UserItem, StateWordFlags)
{
    // One row: a state word and the seven flags it must produce. Six flags follow one bit each:
    // 0x1 muted, 0x2 hidden, 0x10 camera, 0x800 public chat, 0x1000 private chat, 0x2000 flowers.
    struct Case {
        int32_t state;
        bool muted, hidden, visitor, camera, publicChat, privateChat, flowers;
    };
    // The visitor flag is not a plain bit test: 0x0008 sets it, 0x0004 and 0x000C do not, so bit
    // 0x4 must be clear while 0x8 is set. 0x381B has every flag's bit and no 0x4, hence all true.
    // The last row fills the top byte to show that it does not touch the flags; its cast is needed
    // because the literal does not fit an int32_t and would be a narrowing error inside braces.
    const Case cases[] = {
        {0x0000, false, false, false, false, false, false, false},
        {0x0001, true, false, false, false, false, false, false},
        {0x0002, false, true, false, false, false, false, false},
        {0x0004, false, false, false, false, false, false, false},
        {0x0008, false, false, true, false, false, false, false},
        {0x000C, false, false, false, false, false, false, false},
        {0x0010, false, false, false, true, false, false, false},
        {0x0800, false, false, false, false, true, false, false},
        {0x1000, false, false, false, false, false, true, false},
        {0x2000, false, false, false, false, false, false, true},
        {0x1801, true, false, false, false, true, true, false},
        {0x381B, true, true, true, true, true, true, true},
        {int32_t(0xFF003808), false, false, true, false, true, true, true},
    };
    VMUserItem user;
    for (const auto& c : cases) {
        // A failure prints the word in decimal, so the 0x0800 row shows up as 2048.
        SCOPED_TRACE(c.state);
        // Every flag is rewritten: the previous word leaves nothing behind.
        user.setState(~c.state);
        // For 0x0001 the complement has just cleared muted and raised hidden, camera and the three
        // permissions, so this call must both set the one and clear the others.
        user.setState(c.state);
        EXPECT_EQ(user.state(), c.state);
        EXPECT_EQ(user.isLimitSpeak, c.muted);
        EXPECT_EQ(user.isHermitState, c.hidden);
        EXPECT_EQ(user.isVisitor, c.visitor);
        EXPECT_EQ(user.hasCamera, c.camera);
        EXPECT_EQ(user.allowPublicChat, c.publicChat);
        EXPECT_EQ(user.allowPrivateChat, c.privateChat);
        EXPECT_EQ(user.allowSendFlower, c.flowers);
    }
}

TEST(UserItem, RoomRecordFillerTakesTheLoginSourceFromTheTopByte)
{
    VMUserItem user;
    // The shift binds tighter than the or, giving 0x0A000800: the top byte 10 becomes loginSource,
    // while the low part still allows public chat.
    user.setUserID(7, "abc", 3, 25, 10 << 24 | 0x0800, 4, 99);
    EXPECT_EQ(user.ID, 7);
    EXPECT_EQ(user.name(), "abc");
    EXPECT_EQ(user.storedPhoneNum(), 3);
    EXPECT_EQ(user.power, 25);
    EXPECT_EQ(user.vipLevel, 4);
    EXPECT_EQ(user.loginSource, 10);
    EXPECT_TRUE(user.allowPublicChat);

    VMUserItem negative;
    // The top byte is 0x80 | 0x12 = 0x92, or 146. The byte is read as signed, so the expected
    // source is 146 - 256 = -110.
    negative.setUserID(8, "x", 0, 0, int32_t(0x80000000u | (0x12u << 24)), 0, 0);
    EXPECT_EQ(negative.loginSource, int32_t(0x92u) - 256);

    VMUserItem none;
    // Id 0 makes the filler leave the item alone. The word 1 has a zero top byte, so a filler that
    // ran would have left loginSource at 0 instead of 13.
    none.setUserID(0, "ignored", 5, 30, 1, 2, 3);
    EXPECT_EQ(none.ID, 0);
    EXPECT_TRUE(none.name().empty());
    EXPECT_EQ(none.power, 0);
    EXPECT_EQ(none.loginSource, 13);
}

TEST(UserItem, MissingNamesComeFromTheRoomOrTheId)
{
    // An empty name is looked up by id among the session's users; when that user is nameless too,
    // or there is no such user, the id's digits serve as the name.
    LoggedIn session(100, "me");
    session.addUser(7, "seven");
    session.addUser(8, "");

    VMUserItem known;
    known.setUserID(7, "", 1, 0, 0, 0, 0);
    EXPECT_EQ(known.name(), "seven");

    VMUserItem nameless;
    nameless.setUserID(8, "", 1, 0, 0, 0, 0);
    EXPECT_EQ(nameless.name(), "8");

    VMUserItem stranger;
    // This filler takes the login source as its own argument: the word 0x1000 has an empty top
    // byte, yet 11 arrives. The word is still used for the flags, here private chat.
    stranger.setUserIDUserLevelBase(9, "", 1, 1, 2, 3, 4, false, 0x1000, 5, 11, 1);
    EXPECT_EQ(stranger.name(), "9");
    EXPECT_EQ(stranger.givenGiftBase, 1);
    EXPECT_EQ(stranger.givenGiftLevel, 2);
    EXPECT_EQ(stranger.acceptGiftBase, 3);
    EXPECT_EQ(stranger.acceptGiftLevel, 4);
    EXPECT_EQ(stranger.power, 5);
    EXPECT_EQ(stranger.loginSource, 11);
    EXPECT_TRUE(stranger.allowPrivateChat);
    EXPECT_EQ(stranger.sexType, 0); // sex is only taken for robots

    VMUserItem robot;
    robot.setUserIDUserLevelBase(10, "bot", 1, 0, 0, 0, 0, true, 0, 0, 0, 1);
    EXPECT_TRUE(robot.isRobot);
    EXPECT_EQ(robot.sexType, 1);
}

TEST(UserItem, NoRoomMeansTheIdAsName)
{
    VMUserItem user;
    // The id is 2^32 + 1, so cutting it to 32 bits anywhere on the way would give the name "1".
    user.setUserID(4294967297, "", 0, 0, 0, 0, 0);
    EXPECT_EQ(user.name(), "4294967297");
}

namespace {

std::shared_ptr<VMUserItem> makeUser(int64_t id, bool visitor, int32_t peer, bool seller, int32_t power, int32_t vip)
{
    auto user = std::make_shared<VMUserItem>();
    user->ID = id;
    // isVisitor is set through the state word, where 8 alone means a visitor. The word 0 also
    // clears the chat and flower permissions that a new item starts with.
    user->setState(visitor ? 8 : 0);
    user->peerLevel = peer;
    user->isSeller = seller;
    user->power = power;
    user->vipLevel = vip;
    return user;
}

} // namespace

TEST(UserItem, UserListOrderKeysInTurn)
{
    // The logged-in id is handed to the comparison, so this test needs no session.
    std::optional<int64_t> me = 500;
    auto cmp = [&](const auto& a, const auto& b) { return a->sortUserListSelector(*b, me); };
    auto meVisitor = makeUser(500, true, 0, false, 0, 0);
    auto plain = makeUser(1, false, 0, false, 0, 0);
    // The logged-in user comes first even as a visitor.
    EXPECT_EQ(cmp(meVisitor, plain), -1);
    EXPECT_EQ(cmp(plain, meVisitor), 1);
    // Two items with the logged-in id tie even though every other key differs: that id is settled
    // before the other keys are looked at.
    EXPECT_EQ(cmp(meVisitor, makeUser(500, false, 5, true, 9, 9)), 0);
    // Visitors last, then higher peerage, seller, power, VIP, lower id first.
    EXPECT_EQ(cmp(plain, makeUser(0, true, 9, true, 9, 9)), -1);
    // In this line and the next three the loser is given the better value in every later key, so
    // only the key under test can decide. Here peerage 2 beats 1 although the other is a seller
    // with more power, more VIP and a lower id.
    EXPECT_EQ(cmp(makeUser(9, false, 2, false, 0, 0), makeUser(1, false, 1, true, 9, 9)), -1);
    EXPECT_EQ(cmp(makeUser(9, false, 1, true, 0, 0), makeUser(1, false, 1, false, 9, 9)), -1);
    EXPECT_EQ(cmp(makeUser(9, false, 1, true, 30, 0), makeUser(1, false, 1, true, 21, 9)), -1);
    EXPECT_EQ(cmp(makeUser(9, false, 1, true, 30, 3), makeUser(1, false, 1, true, 30, 2)), -1);
    EXPECT_EQ(cmp(makeUser(1, false, 1, true, 30, 3), makeUser(9, false, 1, true, 30, 3)), -1);
    // Equal keys and the same id compare equal.
    EXPECT_EQ(cmp(makeUser(3, false, 1, false, 0, 0), makeUser(3, false, 1, false, 0, 0)), 0);
    // Ids 2^32 apart are different users: the full id decides.
    int64_t low = 5, high = (int64_t(1) << 32) + 5;
    // Both ids have 5 in their low 32 bits, so a comparison on 32 bits would call these users
    // equal.
    EXPECT_EQ(cmp(makeUser(low, false, 0, false, 0, 0), makeUser(high, false, 0, false, 0, 0)), -1);
    EXPECT_EQ(cmp(makeUser(high, false, 0, false, 0, 0), makeUser(low, false, 0, false, 0, 0)), 1);
    // Far-apart ids whose 32-bit difference would wrap.
    EXPECT_EQ(cmp(makeUser(0, false, 0, false, 0, 0), makeUser(int64_t(0x80000001), false, 0, false, 0, 0)), -1);
}

TEST(UserItem, FansOrderWealthThenId)
{
    auto fan = [](int64_t id, int32_t base, int32_t level) {
        auto user = std::make_shared<VMUserItem>();
        user->ID = id;
        user->givenGiftBase = base;
        user->givenGiftLevel = level;
        return user;
    };
    // Base 2 wins over base 1 despite the other's level 9 and lower id: level counts only between
    // equal bases, and id only between equal levels.
    EXPECT_EQ(fan(9, 2, 0)->sortFansListSelector(*fan(1, 1, 9)), -1);
    EXPECT_EQ(fan(9, 1, 3)->sortFansListSelector(*fan(1, 1, 2)), -1);
    EXPECT_EQ(fan(1, 1, 3)->sortFansListSelector(*fan(9, 1, 3)), -1);
    EXPECT_EQ(fan(9, 1, 3)->sortFansListSelector(*fan(9, 1, 3)), 0);
    EXPECT_EQ(fan((int64_t(1) << 32) + 1, 0, 0)->sortFansListSelector(*fan(1, 0, 0)), 1);
    // Subtracting these ids in 32 bits would wrap to 1 and turn the order round, so the comparison
    // must not rest on such a difference.
    EXPECT_EQ(fan(INT32_MIN, 0, 0)->sortFansListSelector(*fan(INT32_MAX, 0, 0)), -1);
}

namespace {

// A crowd with duplicate ids, ids 2^32 apart, visitors and the logged-in
// visitor, shuffled by the seed.
std::vector<std::shared_ptr<VMUserItem>> crowd(unsigned seed, int64_t me)
{
    // The seed here is fixed, so each call with the same id builds users with the same values as
    // new objects; the parameter changes only their order.
    std::mt19937 random(42);
    std::vector<std::shared_ptr<VMUserItem>> users;
    for (int i = 0; i < 10000; ++i) {
        // There are 3000 low parts and two high parts, so at most 6000 ids for 10000 users:
        // duplicates are certain.
        int64_t id = (random() % 3000) + (random() % 2 ? (int64_t(1) << 32) : 0);
        auto user = makeUser(id, random() % 4 == 0, int32_t(random() % 3), random() % 5 == 0, int32_t(random() % 40),
            int32_t(random() % 3));
        // The gift fields play their part in the fans order, which makeUser does not set up.
        user->givenGiftBase = int32_t(random() % 4);
        user->givenGiftLevel = int32_t(random() % 4);
        users.push_back(user);
    }
    // Added before the shuffle, so the logged-in user can arrive anywhere; this makes the crowd
    // 10001.
    users.push_back(makeUser(me, true, 0, false, 0, 0));
    std::shuffle(users.begin(), users.end(), std::mt19937(seed));
    return users;
}

using UserKey = std::tuple<int64_t, bool, int32_t, bool, int32_t, int32_t>;
using FanKey = std::tuple<int64_t, int32_t, int32_t>;

std::vector<UserKey> userKeys(const std::vector<std::shared_ptr<VMUserItem>>& users)
{
    // Two crowds share no objects, so their sorted lists can be compared only by value, not by
    // pointer.
    std::vector<UserKey> keys;
    for (const auto& u : users)
        keys.emplace_back(u->ID, u->isVisitor, u->peerLevel, u->isSeller, u->power, u->vipLevel);
    return keys;
}

std::vector<FanKey> fanKeys(const std::vector<std::shared_ptr<VMUserItem>>& users)
{
    // Users alike in these three fields may still differ in power or peerage, which this
    // comparison leaves out.
    std::vector<FanKey> keys;
    for (const auto& u : users)
        keys.emplace_back(u->ID, u->givenGiftBase, u->givenGiftLevel);
    return keys;
}

} // namespace

TEST(UserItem, SortingALargeAudienceIsDeterministicAndStable)
{
    const int64_t me = (int64_t(1) << 32) + 17;
    // Neither the sorts nor the one-argument comparison below is given an id; the logged-in user
    // comes from this session, which must therefore outlive them.
    LoggedIn session(me, "me", false);

    auto first = crowd(1, me);
    auto second = crowd(2, me);
    // Copies the pointers before the sort, so the same objects can later be found by address with
    // their arrival positions.
    auto original = first;
    VMUserItem::stableSortUserList(first);
    VMUserItem::stableSortUserList(second);

    ASSERT_EQ(first.size(), 10001u);
    EXPECT_EQ(first.front()->ID, me);
    EXPECT_TRUE(first.front()->isVisitor);
    auto less = [&](const auto& a, const auto& b) { return a->sortUserListSelector(*b) < 0; };
    EXPECT_TRUE(std::is_sorted(first.begin(), first.end(), less));
    // Whatever order the users arrived in, the same keys come out in the same order.
    EXPECT_EQ(userKeys(first), userKeys(second));
    // Equal users keep their arrival order.
    std::map<const VMUserItem*, size_t> arrival;
    for (size_t i = 0; i < original.size(); ++i)
        arrival[original[i].get()] = i;
    size_t ties = 0;
    // Checking neighbours is enough: if each tied pair is in arrival order, so is the whole run of
    // ties.
    for (size_t i = 1; i < first.size(); ++i) {
        if (first[i - 1]->sortUserListSelector(*first[i]) == 0) {
            ++ties;
            EXPECT_LT(arrival[first[i - 1].get()], arrival[first[i].get()]);
        }
    }
    // Without a tie the check above would pass without having tested anything.
    EXPECT_GT(ties, 0u);

    auto fansA = crowd(3, me);
    auto fansB = crowd(4, me);
    VMUserItem::stableSortFansList(fansA);
    VMUserItem::stableSortFansList(fansB);
    EXPECT_TRUE(std::is_sorted(fansA.begin(), fansA.end(),
        [](const auto& a, const auto& b) { return a->sortFansListSelector(*b) < 0; }));
    EXPECT_EQ(fanKeys(fansA), fanKeys(fansB));
}

TEST(UserItem, OrderingsAreStrictWeakOrderings)
{
    // Standard sorts require an ordering that is irreflexive and transitive, with ties that are
    // transitive too; anything else is undefined behaviour. The 62 users are tried in all 238,328
    // triples.
    std::optional<int64_t> me = 7;
    std::mt19937 random(7);
    std::vector<std::shared_ptr<VMUserItem>> sample;
    for (int i = 0; i < 60; ++i) {
        // The narrow ranges are deliberate: 16 possible ids and two values per key make ties and
        // near-ties frequent, which is where an ordering breaks.
        int64_t id = (random() % 8) + (random() % 2 ? (int64_t(1) << 32) : 0);
        sample.push_back(makeUser(id, random() % 2, int32_t(random() % 2), random() % 2, int32_t(random() % 2), 0));
    }
    // These two both carry the logged-in id but differ in visitor, peerage and seller. They tie
    // with each other, so each must stand alike towards every third user.
    sample.push_back(makeUser(7, true, 0, false, 0, 0));
    sample.push_back(makeUser(7, false, 3, true, 0, 0));
    auto less = [&](const auto& a, const auto& b) { return a->sortUserListSelector(*b, me) < 0; };
    auto equiv = [&](const auto& a, const auto& b) { return !less(a, b) && !less(b, a); };
    for (const auto& a : sample) {
        EXPECT_FALSE(less(a, a));
        for (const auto& b : sample) {
            // Swapping the two sides must negate the result: -1 becomes 1, and 0 stays 0.
            EXPECT_EQ(a->sortUserListSelector(*b, me), -b->sortUserListSelector(*a, me));
            for (const auto& c : sample) {
                if (less(a, b) && less(b, c)) {
                    EXPECT_TRUE(less(a, c));
                }
                if (equiv(a, b) && equiv(b, c)) {
                    EXPECT_TRUE(equiv(a, c));
                }
            }
        }
    }
}

TEST(UserItem, AvatarAddressesFromIdAndPhotoNumber)
{
    model::setImageHost("http://img.test");
    VMUserItem user;
    // 4294967306 needs more than 32 bits; a truncated id would put 10 in the address.
    user.ID = 4294967296 + 10;
    user.setPhoneNum(3);
    EXPECT_EQ(user.smallHeadUrl(), "http://img.test/pic/avatar/4294967306_3_200*200.jpg");
    EXPECT_EQ(user.bigHeadUrl(), "http://img.test/pic/avatar/4294967306_3_720*720.jpg");
    // Stored addresses are never read back.
    user.setSmallHeadUrl("http://elsewhere/x.jpg");
    EXPECT_EQ(user.smallHeadUrl(), "http://img.test/pic/avatar/4294967306_3_200*200.jpg");
    // With photo number 0 there is no picture to name, so both addresses are empty rather than
    // built with a 0 in them.
    user.setPhoneNum(0);
    EXPECT_TRUE(user.smallHeadUrl().empty());
    EXPECT_TRUE(user.bigHeadUrl().empty());
}

TEST(UserItem, PhotoNumberMinusOneAsksTheRoom)
{
    LoggedIn session(100, "me");
    session.user->setPhoneNum(6);
    session.addUser(7, "seven")->setPhoneNum(4);
    auto selfReferring = session.addUser(8, "eight");
    selfReferring->setPhoneNum(-1);

    VMUserItem user;
    user.ID = 7;
    user.setPhoneNum(-1);
    // The getter of the address reads the field, not the room.
    EXPECT_TRUE(user.smallHeadUrl().empty());
    // This call looks up user 7 in the room and stores the 4 it finds in place of -1. The address
    // check has to come before it, since afterwards the field holds a usable number.
    EXPECT_EQ(user.phoneNum(), 4);
    EXPECT_EQ(user.storedPhoneNum(), 4);

    // The logged-in user's own id resolves as well, to the 6 set on the session's user.
    VMUserItem me;
    me.ID = 100;
    me.setPhoneNum(-1);
    EXPECT_EQ(me.phoneNum(), 6);

    // A user in the room who is himself unresolved must not ask himself forever.
    EXPECT_EQ(selfReferring->phoneNum(), -1);

    // An id the room does not know resolves to 0, unlike the room's own unresolved user, who stays
    // at -1.
    VMUserItem stranger;
    stranger.ID = 9;
    stranger.setPhoneNum(-1);
    EXPECT_EQ(stranger.phoneNum(), 0);
}

TEST(UserItem, DisplayTexts)
{
    VMUserItem user;
    EXPECT_EQ(user.userIntro(), "我的个性就是没签名!");
    user.setUserIntro("");
    EXPECT_EQ(user.userIntro(), "我的个性就是没签名!");
    user.setUserIntro("hi");
    EXPECT_EQ(user.userIntro(), "hi");

    EXPECT_EQ(user.sexString(), "男");
    user.sexType = 2;
    EXPECT_EQ(user.sexString(), "女");

    EXPECT_EQ(user.ageString(), "");
    // The expected year is taken from the current clock, so the age stays 20 whatever year the
    // test runs in.
    int year = std::stoi(VMDateCategory::datYearString(std::chrono::system_clock::now()));
    user.birthYear = year - 20;
    EXPECT_EQ(user.ageString(), "20岁");

    // With no text set, the birthday is put together from the three numbers, without leading
    // zeros.
    VMUserItem born;
    born.birthYear = 1990;
    born.birthMonth = 5;
    born.birthDay = 6;
    EXPECT_EQ(born.brithdayString(), "1990-5-6");
    // Setting the text updates birthYear, while birthMonth keeps its 5. The getter then returns
    // the text as given, zeros included, instead of rebuilding it from the numbers.
    born.setBrithdayString("1988-01-02");
    EXPECT_EQ(born.birthYear, 1988);
    EXPECT_EQ(born.birthMonth, 5);
    EXPECT_EQ(born.brithdayString(), "1988-01-02");

    user.ID = 123;
    EXPECT_EQ(user.idString(), "123");
}

TEST(UserItem, ChannelIdsKeepTheLow32Bits)
{
    VMUserItem user;
    // Without an info item there is no channel to read, and the answer is 0.
    EXPECT_EQ(user.getAudioChannelID(), 0u);
    EXPECT_EQ(user.getVideoChannelID(), 0u);
    user.audioInfoItem = std::make_shared<VMAvsAudioInfoItem>();
    user.audioInfoItem->mulChannelID = (uint64_t(7) << 32) | 0x1234;
    user.videoInfoItem = std::make_shared<VMAvsVideoInfoItem>();
    // This value is 36 bits wide; dropping the top four leaves 0xFFFFFFF5, which must stay
    // unsigned although its highest bit is set.
    user.videoInfoItem->mulChannelID = 0xFFFFFFFF5ull;
    EXPECT_EQ(user.getAudioChannelID(), 0x1234u);
    EXPECT_EQ(user.getVideoChannelID(), 0xFFFFFFF5u);
}

TEST(UserItem, PrivateChatWithAUserNeverFilledAnswersNothing)
{
    VMUserItem user;
    EXPECT_FALSE(user.containGiftPackMark(3));
    EXPECT_EQ(user.setAllPrivateMessageRead(), 0);

    LoggedIn session(100, "me");
    auto gift = std::make_shared<VMGiftMessagetItem>();
    gift->packMark = 3;
    gift->fromID = 100;
    auto line = std::make_shared<VMMessageItem>();
    line->fromID = 100;
    // The plain line comes first, so the search for a pack mark has to get past a message that is
    // not a gift.
    user.privateMessageList = {line, gift};
    EXPECT_TRUE(user.containGiftPackMark(3));
    EXPECT_FALSE(user.containGiftPackMark(4));
    // The result counts the messages that this call changed to read: both the first time, none the
    // second.
    EXPECT_EQ(user.setAllPrivateMessageRead(), 2);
    EXPECT_EQ(user.setAllPrivateMessageRead(), 0);
}

TEST(UserItem, ArchiveKeepsItsKeysOnly)
{
    LoggedIn session(100, "me");
    // Gives the room a number for user 55, so that the -1 below has something to resolve to.
    session.addUser(55, "fifty-five")->setPhoneNum(12);

    VMUserItem user;
    user.ID = 55;
    user.setPhoneNum(-1); // resolved by the room when written
    user.sexType = 2;
    user.setName("名字 😀");
    user.setBrithdayString("1991-2-3");
    user.province = "广东";
    user.city = "深圳";
    user.moodContent = "mood";
    // Power and VIP level are set away from their defaults; reading 0 back then proves that they
    // were not archived.
    user.power = 30;
    user.vipLevel = 4;

    auto path = model_test::home() / "user.archive";
    ASSERT_TRUE(platform::KeyedArchiver::archiveRootObject(user, path));
    // The cast gives null if the file cannot be read back as a user, so the assertion below must
    // stop the test before the fields are read.
    auto back = std::dynamic_pointer_cast<VMUserItem>(platform::KeyedUnarchiver::unarchiveObjectWithFile(path));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->ID, 55);
    // The file holds the resolved 12, not the -1 that was set: writing the archive goes through
    // the room lookup.
    EXPECT_EQ(back->storedPhoneNum(), 12);
    EXPECT_EQ(back->sexType, 1);
    EXPECT_EQ(back->name(), "名字 😀");
    EXPECT_EQ(back->brithdayString(), "1991-2-3");
    EXPECT_EQ(back->birthYear, 1991);
    EXPECT_EQ(back->province, "广东");
    EXPECT_EQ(back->city, "深圳");
    EXPECT_EQ(back->moodContent, "mood");
    // Not archived: the defaults of a new user.
    EXPECT_EQ(back->power, 0);
    EXPECT_EQ(back->vipLevel, 0);
    EXPECT_EQ(back->loginSource, 13);
    EXPECT_TRUE(back->allowPublicChat);
}
