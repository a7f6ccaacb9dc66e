// The current room's operations: where each message kind is stored and the
// limits of the lists, the hops to the main thread, users, mics and the mic
// queue, the gift catalogue with the archived recent gifts, and clearing.
#include "ModelTestSupport.h"

#include "foundation/VMUitily.h"
#include "model/VMAVSInfoItem.h"
#include "model/VMBaseMessageItem.h"
#include "model/VMFireWorksMessageItem.h"
#include "model/VMFlowerMessageItem.h"
#include "model/VMGiftItem.h"
#include "model/VMMicInfoItem.h"
#include "model/VMRoomWebClientDelegate.h"
#include "model/VMSourceGiftCategoryItem.h"
#include "platform/Files.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/XPath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace {

// Each fixture test logs in with this id, so ids such as 7 and 8 stand for other people, and a
// line concerns "me" only when one of its ends is 100.
constexpr int64_t kMe = 100;

// Sets only what the tests route or compare by. The defaults make a line from another user to
// nobody (0). Kinds with subclasses, such as 6, may use this base type too, as the kind alone
// picks their list.
std::shared_ptr<VMBaseMessageItem> line(int32_t kind, int64_t from = 7, int64_t to = 0, std::string text = {})
{
    auto item = std::make_shared<VMBaseMessageItem>();
    item->setChatType(kind);
    item->fromID = from;
    item->toID = to;
    item->content = std::move(text);
    return item;
}

// Member order matters: the brace lists in the case table below fill public, private, speaker in
// that order, so {1, 1, 0} means one public and one private line.
struct Counts {
    size_t publicCount, privateCount, speakerCount;
};

// Takes three separate copies, so the counts are one consistent picture only while no other thread
// adds messages. Callers count after their own addMessageItem calls have returned.
Counts countsOf(VMCurrentRoomItem& room)
{
    return {room.publicMessageListCopy().size(), room.privatePhoneMessageListCopy().size(),
        room.speakerMessageListCopy().size()};
}

// Keeps the delivered pointers themselves, so a test can check that the very object it sent
// arrived, and notes the thread each call came on.
class Recorder : public VMRoomWebClientDelegate {
public:
    void OnPrivateChatNotify(std::shared_ptr<VMBaseMessageItem> message) override
    {
        // And-ing with the old value makes a failure stick: one delivery off the main thread
        // leaves the flag false however many good ones follow.
        onMain = onMain && platform::isMainThread();
        received.push_back(std::move(message));
    }
    // No lock guards this: the test reads it only after joining the sending thread, when even a
    // wrong delivery made directly on that thread would be over.
    std::vector<std::shared_ptr<VMBaseMessageItem>> received;
    bool onMain = true;
};

// The main loop, the recent gift file and the room delegate outlive a single test, so the fixture
// resets them around each one.
class CurrentRoomOperations : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The thread running the test has to count as the main thread, since the tests check
        // isMainThread() inside callbacks that drain() runs here.
        platform::MainLoop::main().bindToCurrentThread();
        platform::MainLoop::main().drain();
        // A new login reads the recent gifts back from this file. Gifts left by an earlier test
        // would upset exact checks such as the list {1}.
        platform::files::remove(VMUitily::defaultUitily().pathListWithName("path_recent_Gift_List"));
    }
    void TearDown() override
    {
        // Work still queued for the main thread runs now instead of inside the next test.
        platform::MainLoop::main().drain();
        VMRoomWebClientDelegate::setRoomClientDelegate({});
    }
};

} // namespace

// Kinds 9 and 13 are left out because their list depends on further fields; the next test covers
// them.
TEST_F(CurrentRoomOperations, EveryKindIsRoutedToItsList)
{
    struct Case {
        int32_t kind;
        int64_t from, to;
        Counts expected;
    };
    // Ordinary kinds land in one list or in none, whereas a flower is always public and is also
    // stored as private when either end is me. So {6, 7, 8} gives one line and {6, 100, 8} gives
    // two.
    const Case cases[] = {
        {0, 7, 0, {1, 0, 0}}, {5, 7, 0, {1, 0, 0}}, {7, 7, 0, {1, 0, 0}}, {8, 7, 0, {1, 0, 0}},
        {10, 7, 0, {1, 0, 0}}, {12, 7, 0, {1, 0, 0}},
        {1, 7, kMe, {0, 1, 0}}, {2, 7, kMe, {0, 1, 0}}, {11, 7, kMe, {0, 1, 0}},
        {3, 7, 0, {0, 0, 1}},
        {4, 7, 0, {0, 0, 0}}, {14, 7, 0, {0, 0, 0}}, {15, 7, 0, {0, 0, 0}}, {16, 7, 0, {0, 0, 0}},
        {17, 7, 0, {0, 0, 0}}, {-1, 7, 0, {0, 0, 0}},
        {6, 7, 8, {1, 0, 0}},           // a flower between two others
        {6, 7, kMe, {1, 1, 0}},         // a flower to me
        {6, kMe, 8, {1, 1, 0}},         // a flower from me
    };
    for (const auto& c : cases) {
        // A new login for every case starts with empty lists, so the expected counts are absolute
        // and don't depend on the order of the table.
        model_test::LoggedIn session(kMe);
        session.room->addMessageItem(line(c.kind, c.from, c.to));
        const auto got = countsOf(*session.room);
        EXPECT_EQ(got.publicCount, c.expected.publicCount) << "kind " << c.kind;
        EXPECT_EQ(got.privateCount, c.expected.privateCount) << "kind " << c.kind;
        EXPECT_EQ(got.speakerCount, c.expected.speakerCount) << "kind " << c.kind;
    }
}

// Fireworks are always public, and also private when somebody else's bring a gain. An agent page
// goes to one list only, chosen by isPublic. The counts add up through the test, so its steps
// can't be reordered freely.
TEST_F(CurrentRoomOperations, FireworksAndAgentPagesGoWhereTheirFlagsSay)
{
    model_test::LoggedIn session(kMe);
    // Needs the derived type, as gainPoint is set on it; the base items made by line() won't do
    // here.
    auto fireworks = [](int64_t from, int64_t gain) {
        auto item = std::make_shared<VMFireWorksMessageItem>();
        item->setChatType(9);
        item->fromID = from;
        item->gainPoint = gain;
        return item;
    };
    session.room->addMessageItem(fireworks(7, 0));
    EXPECT_EQ(countsOf(*session.room).privateCount, 0u);
    session.room->addMessageItem(fireworks(7, 5));
    EXPECT_EQ(countsOf(*session.room).privateCount, 1u);
    // A gain of 5 would make these private too, but the sender is me, so the private count stays
    // at 1 while the public one rises to 3.
    session.room->addMessageItem(fireworks(kMe, 5));
    EXPECT_EQ(countsOf(*session.room).privateCount, 1u);
    EXPECT_EQ(countsOf(*session.room).publicCount, 3u);

    auto agent = line(13);
    agent->isPublic = false;
    session.room->addMessageItem(agent);
    // A second object is made because the room still holds the first one; changing its flag would
    // alter a message already stored.
    agent = line(13);
    agent->isPublic = true;
    session.room->addMessageItem(agent);
    // From 1 private and 3 public lines, the page with isPublic false makes the first 2 and the
    // page with isPublic true makes the second 4.
    EXPECT_EQ(countsOf(*session.room).privateCount, 2u);
    EXPECT_EQ(countsOf(*session.room).publicCount, 4u);
}

TEST_F(CurrentRoomOperations, PublicListKeepsTheNewestThirtyAndAnyKindTrimsIt)
{
    model_test::LoggedIn session(kMe);
    // An over-long list (filled directly) is trimmed by a line stored nowhere.
    {
        // The list is filled behind the room's back, so its lock is taken by hand. The braces
        // release it before addMessageItem, which works on the same list.
        std::lock_guard lock(session.room->publicMessageListLock);
        for (int i = 1; i <= 31; ++i)
            session.room->publicMessageList.push_back(line(0, 7, 0, std::to_string(i)));
    }
    // Kind 16 is stored in no list, so going from 31 to 30 lines can only be the trim: "1" is
    // dropped and "2" becomes the front.
    session.room->addMessageItem(line(16));
    auto list = session.room->publicMessageListCopy();
    ASSERT_EQ(list.size(), 30u);
    EXPECT_EQ(list.front()->content, "2");

    // Storing makes 31 lines again and the trim drops "2", which leaves "3" to "32".
    session.room->addMessageItem(line(0, 7, 0, "32"));
    list = session.room->publicMessageListCopy();
    ASSERT_EQ(list.size(), 30u);
    EXPECT_EQ(list.front()->content, "3");
    EXPECT_EQ(list.back()->content, "32");
}

// The lines are added on another thread, so the notices must cross to the main thread, while
// trimming and marking as read happen without the main loop running.
TEST_F(CurrentRoomOperations, PrivateListDropsTheOldestMarkedReadAndTellsTheMainThread)
{
    model_test::LoggedIn session(kMe);
    int notices = 0;
    bool onMain = true;
    auto token = platform::NotificationCenter::defaultCenter().addObserver("newPrivateMessage", nullptr,
        [&](const platform::Notification& n) {
            onMain = onMain && platform::isMainThread();
            // The pointer form of any_cast yields null for another type, so the value form after
            // it, which would throw, runs only when the object really holds an int.
            if (std::any_cast<int>(&n.object) && std::any_cast<int>(n.object) == 1)
                ++notices;
        });
    // Holds its own reference to each message, so those the room has dropped can still be asked
    // whether they were marked read.
    std::vector<std::shared_ptr<VMBaseMessageItem>> sent;
    std::thread queue([&] {
        for (int i = 0; i < 51; ++i) {
            sent.push_back(line(2, 7, kMe, std::to_string(i)));
            session.room->addMessageItem(sent.back());
        }
        // My own message is stored but announces nothing.
        session.room->addMessageItem(line(2, kMe, 7, "mine"));
    });
    // Joining first makes it certain that every notice is queued before the drain, and that sent
    // is no longer being written when it is read below.
    queue.join();
    platform::MainLoop::main().drain();
    // The observer captures notices and onMain by reference, so it must be gone before these
    // locals are.
    platform::NotificationCenter::defaultCenter().removeObserver(token);

    auto list = session.room->privatePhoneMessageListCopy();
    // 51 lines from user 7 and one of mine make 52. With a limit of 50 the two oldest, "0" and
    // "1", are dropped, and "2" is the front.
    ASSERT_EQ(list.size(), 50u);
    EXPECT_EQ(list.front()->content, "2");
    EXPECT_EQ(list.back()->content, "mine");
    EXPECT_TRUE(sent[0]->isRead());
    EXPECT_TRUE(sent[1]->isRead());
    EXPECT_FALSE(sent[2]->isRead());
    // One notice for each line from user 7, including the two later dropped; the 52nd line is mine
    // and adds none.
    EXPECT_EQ(notices, 51);
    EXPECT_TRUE(onMain);
}

TEST_F(CurrentRoomOperations, FlowerToMeReachesTheDelegateOnceOnTheMainThread)
{
    model_test::LoggedIn session(kMe);
    auto recorder = std::make_shared<Recorder>();
    VMRoomWebClientDelegate::setRoomClientDelegate(recorder);
    auto flower = std::make_shared<VMFlowerMessageItem>();
    flower->setChatType(6);
    flower->fromID = 7;
    flower->toID = kMe;
    std::thread kernel([&] {
        session.room->addMessageItem(flower);
        session.room->addMessageItem(line(6, 7, 8));   // between others: nobody is told
    });
    kernel.join();
    // Nothing may arrive while only the other thread has run: the delivery has to wait in the main
    // loop until the drain below.
    EXPECT_TRUE(recorder->received.empty()) << "delivered before the main loop ran";
    platform::MainLoop::main().drain();
    ASSERT_EQ(recorder->received.size(), 1u);
    // Compares pointers: the delegate receives the same object that the private list holds, not a
    // copy.
    EXPECT_EQ(recorder->received[0], flower);
    EXPECT_TRUE(recorder->onMain);
    auto priv = session.room->privatePhoneMessageListCopy();
    ASSERT_EQ(priv.size(), 1u);
    EXPECT_EQ(priv[0], flower);
}

TEST_F(CurrentRoomOperations, UsersEnterTheirListsAndLeaveThemAll)
{
    model_test::LoggedIn session(kMe);
    auto& room = *session.room;
    auto make = [](int64_t id, int32_t power, std::string name) {
        auto u = std::make_shared<VMUserItem>();
        u->ID = id;
        u->power = power;
        u->setName(std::move(name));
        return u;
    };
    auto anchor = make(1, 0, "anchor");
    {
        std::lock_guard lock(room.userListLock);
        // The anchor is in place before anybody enters, because the fans list expected below holds
        // everyone but this user.
        room.anchorUserItem = anchor;
    }
    // Powers 20 and 21 sit on either side of the manager threshold: only the second user appears
    // in the manager list.
    auto plain = make(2, 20, "plain");
    auto manager = make(3, 21, "boss");
    room.addUserItem(anchor);
    room.addUserItem(plain);
    room.addUserItem(manager);
    // With these two calls the manager is in the user, fans, manager, anchor and phone lists, so
    // the single removal below has to clear five places.
    room.addAnchoruserItem(manager);
    room.addPhoneuserItem(manager);

    EXPECT_EQ(room.userListCopy().size(), 3u);
    // UserList equality compares the shared pointers in order, so this checks the same objects and
    // the order of entry.
    EXPECT_EQ(room.getFansList(), (VMCurrentRoomItem::UserList {plain, manager}));
    EXPECT_EQ(room.managerUserListCopy(), (VMCurrentRoomItem::UserList {manager}));
    EXPECT_TRUE(room.isExistUser(3));
    EXPECT_FALSE(room.isExistUser(4));
    EXPECT_EQ(room.nameWithID(3).value_or("?"), "boss");
    // Id 0 and my own id have fixed names ("everyone" and "me") although neither user was added to
    // the room; an unknown id such as 99 gives no name at all.
    EXPECT_EQ(room.nameWithID(0).value_or("?"), "所有人");
    EXPECT_EQ(room.nameWithID(kMe).value_or("?"), "我");
    EXPECT_FALSE(room.nameWithID(99).has_value());

    room.removeUserItem(manager);
    EXPECT_EQ(room.userListCopy(), (VMCurrentRoomItem::UserList {anchor, plain}));
    EXPECT_EQ(room.getFansList(), (VMCurrentRoomItem::UserList {plain}));
    EXPECT_TRUE(room.managerUserListCopy().empty());
    EXPECT_TRUE(room.anchorUserListCopy().empty());
    EXPECT_TRUE(room.phoneUserListCopy().empty());

    // Users with a peerage: each object once; removal tells whether it was there.
    room.addPeeruserItem(plain);
    room.addPeeruserItem(plain);
    room.addPeeruserItem(nullptr);
    EXPECT_EQ(room.peerUserListCopy().size(), 1u);
    EXPECT_TRUE(room.removePeerUserItem(plain));
    EXPECT_FALSE(room.removePeerUserItem(plain));
    EXPECT_FALSE(room.removePeerUserItem(nullptr));
    // User 2 is in the room but has no private line, and the lookup gives null instead of falling
    // back on the user list.
    EXPECT_EQ(room.UserItemAtPrivateMessageList(2), nullptr);
    EXPECT_EQ(room.userItemWithGiftPackMark(5), nullptr);
}

TEST_F(CurrentRoomOperations, MicsSpeakersAndTheQueue)
{
    model_test::LoggedIn session(kMe);
    auto& room = *session.room;
    EXPECT_TRUE(room.isMicFull()) << "a room without mics is full";
    auto mic = std::make_shared<VMMicInfoItem>();
    mic->micIndex = 2;
    // Adding a mic seats a placeholder on it with id 0, the mic's own index and a name saying
    // nobody is there. isMicFull counts such a mic as free.
    room.addMicInfoItem(mic);
    room.addMicInfoItem(nullptr);
    ASSERT_EQ(room.micListCopy().size(), 1u);
    ASSERT_TRUE(mic->speakerUserItem());
    EXPECT_EQ(mic->speakerUserItem()->ID, 0);
    EXPECT_EQ(mic->speakerUserItem()->micIndex, 2);
    EXPECT_EQ(mic->speakerUserItem()->name(), "此麦当前无人");
    EXPECT_FALSE(room.isMicFull());

    auto speaker = std::make_shared<VMUserItem>();
    speaker->ID = 9;
    speaker->micIndex = 2;
    // The speaker is matched to a mic by micIndex and takes the placeholder's seat. As this is the
    // only mic, the room becomes full.
    EXPECT_TRUE(room.addSpeakerItem(speaker));
    EXPECT_TRUE(room.isMicFull());
    EXPECT_TRUE(room.isSpeaking(9));
    EXPECT_FALSE(room.isSpeaking(10));

    speaker->micIndex = 14;
    EXPECT_FALSE(room.addSpeakerItem(speaker)) << "no mic above 13";
    // Index 3 is within the allowed range, so this refusal comes from finding no such mic, unlike
    // the refusal of 14 above.
    speaker->micIndex = 3;
    EXPECT_FALSE(room.addSpeakerItem(speaker)) << "no mic 3 in the room";

    room.setMicOpenState(true, 2);
    room.setVideoOpenState(true, 2);
    room.setMicOpenState(true, 5);   // no such mic: nothing happens
    EXPECT_TRUE(room.micInfoItemWithMicIndex(2)->getMicStateOpenState());
    EXPECT_TRUE(room.micInfoItemWithMicIndex(2)->getVideoStateOpenState());
    EXPECT_EQ(room.micInfoItemWithMicIndex(5), nullptr);

    {
        std::lock_guard lock(room.micOrderListLock);
        room.micOrderList = {speaker, session.user};
    }
    EXPECT_EQ(room.indexInMicOrderList(kMe), 1);
    EXPECT_EQ(room.indexInMicOrderList(77), -1);
    EXPECT_TRUE(room.isInMicOrderList(9));
    EXPECT_FALSE(room.isInMicOrderList(77));
    // The logged-in user owns the room: leaving it breaks the reference back.
    session.user->clearData();
}

namespace {

// The name is derived from the id so that a gift read back from the archive can be recognised: id
// 3 must return as "g3".
std::shared_ptr<VMGiftItem> gift(int64_t id)
{
    auto g = std::make_shared<VMGiftItem>();
    g->ID = id;
    g->name = "g";
    g->name += std::to_string(id);
    return g;
}

// Keeps the list's order, so comparing the result checks order as well as content. Entries must
// not be null.
std::vector<int64_t> idsOf(const std::vector<std::shared_ptr<VMGiftItem>>& gifts)
{
    std::vector<int64_t> ids;
    for (const auto& g : gifts)
        ids.push_back(g->ID);
    return ids;
}

} // namespace

TEST_F(CurrentRoomOperations, RecentGiftsKeepTwentyAndSurviveTheRoom)
{
    {
        model_test::LoggedIn session(kMe);
        auto& room = *session.room;
        room.addRecentGiftLists(gift(1));
        room.addRecentGiftLists(gift(1));
        // The same id in a new object is not added twice: gifts are matched by id, not by pointer.
        EXPECT_EQ(idsOf(room.recentGiftListCopy()), (std::vector<int64_t> {1}));
        // Ids 2 to 21 join id 1, which makes 21 gifts for 20 places. New ones go to the front, so
        // 1 falls off the end.
        for (int64_t id = 2; id <= 21; ++id)
            room.addRecentGiftLists(gift(id));
        auto ids = idsOf(room.recentGiftListCopy());
        ASSERT_EQ(ids.size(), 20u);
        EXPECT_EQ(ids.front(), 21);
        EXPECT_EQ(ids.back(), 2) << "the 21st distinct gift pushed out the oldest";

        // Sending a listed gift again moves it only when the top flag is set.
        room.addRecentGiftLists(gift(5));
        EXPECT_EQ(room.recentGiftListCopy().front()->ID, 21);
        // With the flag at 1, sending gift 5 again brings it to the front; without it, just above,
        // 21 stayed first.
        room.currentGifTopType = 1;
        room.addRecentGiftLists(gift(5));
        EXPECT_EQ(room.recentGiftListCopy().front()->ID, 5);
    }
    // The move was not archived: the next room reads the list as last written.
    model_test::LoggedIn again(kMe);
    auto ids = idsOf(again.room->recentGiftListCopy());
    ASSERT_EQ(ids.size(), 20u);
    // Gift 5 was in front when the first session ended, so finding 21 here shows that only the
    // order written before the move reached the file.
    EXPECT_EQ(ids.front(), 21);
    ASSERT_NE(again.room->recentGiftItemWithID(3), nullptr);
    EXPECT_EQ(again.room->recentGiftItemWithID(3)->name, "g3");

    again.room->removeGiftRecent(3);
    EXPECT_EQ(again.room->recentGiftItemWithID(3), nullptr);
    EXPECT_EQ(again.room->recentGiftListCopy().size(), 19u);
    again.room->removeGiftRecent(999);
    EXPECT_TRUE(again.room->recentGiftListCopy().empty()) << "an unknown id empties the list";
    model_test::LoggedIn third(kMe);
    EXPECT_TRUE(third.room->recentGiftListCopy().empty()) << "and the archive";
}

TEST_F(CurrentRoomOperations, CatalogueRebuildDropsVanishedRecentGiftsAndChecksTheNextOne)
{
    model_test::LoggedIn session(kMe);
    auto& room = *session.room;
    // Newest first: 30 (gone), 31 (gone, right after a removal), 10 (still sold).
    room.addRecentGiftLists(gift(10));
    // Adding 10, 31, 30 gives the order 30, 31, 10. Once 30 is erased, 31 slides into its place,
    // so a loop that stepped on after erasing would miss it.
    room.addRecentGiftLists(gift(31));
    room.addRecentGiftLists(gift(30));
    const auto reply = nlohmann::json::parse(R"([
        {"category_id": 1, "category_name": "hot", "gift_item": [
            {"gift_id": 10, "gift_name": "rose", "gift_price": 5},
            {"gift_id": 11, "gift_name": "car", "gift_price": 500}]},
        {"category_id": 2, "category_name": "lux", "gift_item": [
            {"gift_id": 12, "gift_name": "ship", "gift_price": 9000}]},
        "not a category"
    ])");
    room.setSourceGiftListWithXMLData(reply);

    const auto catalogue = room.sourceGiftListCopy();
    // Two categories from the reply plus one with id 0 put in front of them for the recent gifts;
    // the string entry is skipped.
    ASSERT_EQ(catalogue.size(), 3u);
    EXPECT_EQ(catalogue[0]->ID, 0);
    EXPECT_EQ(idsOf(catalogue[0]->giftList), (std::vector<int64_t> {10}));
    // The gift added above had no price set, so 5.0 shows that the recent entry takes its data
    // from the new catalogue.
    EXPECT_EQ(catalogue[0]->giftList[0]->price, 5.0);
    EXPECT_EQ(idsOf(catalogue[1]->giftList), (std::vector<int64_t> {10, 11}));
    EXPECT_EQ(catalogue[2]->giftList[0]->superID, 2);
    // Gift 10 is in both the recent category and category 1, yet the combined list holds it once.
    EXPECT_EQ(idsOf(room.combineGiftCategoryList()), (std::vector<int64_t> {10, 11, 12}));
    EXPECT_EQ(room.giftItemWithId(12)->superID, 2);
    EXPECT_EQ(room.giftItemWithId(0), nullptr);
    EXPECT_EQ(idsOf(room.recentGiftListCopy()), (std::vector<int64_t> {10}));
    model_test::LoggedIn again(kMe);
    EXPECT_EQ(idsOf(again.room->recentGiftListCopy()), (std::vector<int64_t> {10})) << "the archive follows";
}

TEST_F(CurrentRoomOperations, ClearingForReconnectionAndForAnotherUser)
{
    model_test::LoggedIn session(kMe);
    auto& room = *session.room;
    // Gives the lists checked below something to lose. Power 30 is above the manager threshold, so
    // that list is filled too.
    auto fill = [&] {
        auto u = std::make_shared<VMUserItem>();
        u->ID = 5;
        u->power = 30;
        room.addUserItem(u);
        room.addAnchoruserItem(u);
        room.addPhoneuserItem(u);
        room.addPeeruserItem(u);
        auto mic = std::make_shared<VMMicInfoItem>();
        room.addMicInfoItem(mic);
        {
            std::lock_guard lock(room.micOrderListLock);
            room.micOrderList = {u};
        }
        room.addMessageItem(line(0));
        room.addMessageItem(line(2, 7, kMe));
        room.addMessageItem(line(3));
        room.setSourceGiftListWithXMLData(nlohmann::json::array());
    };
    fill();
    room.clearUserData();
    EXPECT_TRUE(room.userListCopy().empty());
    EXPECT_TRUE(room.getFansList().empty());
    EXPECT_TRUE(room.managerUserListCopy().empty());
    EXPECT_TRUE(room.anchorUserListCopy().empty());
    EXPECT_TRUE(room.phoneUserListCopy().empty());
    EXPECT_TRUE(room.micListCopy().empty());
    EXPECT_TRUE(room.micOrderListCopy().empty());
    EXPECT_TRUE(room.sourceGiftListCopy().empty());
    EXPECT_EQ(room.peerUserListCopy().size(), 1u) << "users with a peerage stay";
    EXPECT_EQ(countsOf(room).publicCount, 1u) << "messages stay for a reconnection";

    // Filled again because the first clearing emptied most lists; the second must face users and
    // messages alike.
    fill();
    room.clearUserDataForSwitchUser();
    const auto c = countsOf(room);
    // The counts are unsigned, so a sum of 0 means that each of the three lists is empty.
    EXPECT_EQ(c.publicCount + c.privateCount + c.speakerCount, 0u);
    EXPECT_TRUE(room.userListCopy().empty());
}

TEST_F(CurrentRoomOperations, RecommendedRoomsAndMediaServers)
{
    model_test::LoggedIn session(kMe);
    auto& room = *session.room;
    // Only positive ids are kept, so 12 and 99 remain of the four. The apostrophe in the first
    // name must come through unchanged.
    const auto elements = platform::xpathQuery(R"(<list>
        <room id="12" name="A'room" usercount="40" port="8080" ip="10.0.0.1" pic="http://p/12.jpg"/>
        <room id="0" name="zero"/>
        <room id="-3" name="neg"/>
        <room id="99" name="B"/>
    </list>)", "//room");
    room.setMediaRecommentListWithList(elements);
    auto rooms = room.meadiaRecommnetListCopy();
    ASSERT_EQ(rooms.size(), 2u);
    EXPECT_EQ(rooms[0]->ID, 12);
    EXPECT_EQ(rooms[0]->name, "A'room");
    EXPECT_EQ(rooms[0]->curUser, 40);
    EXPECT_EQ(rooms[0]->port, 8080);
    EXPECT_EQ(rooms[0]->ipString, "10.0.0.1");
    EXPECT_EQ(rooms[0]->picURL, "http://p/12.jpg");
    // An empty reply replaces the old list; the earlier rooms are not kept.
    room.setMediaRecommentListWithList({});
    EXPECT_TRUE(room.meadiaRecommnetListCopy().empty());

    {
        std::lock_guard lock(room.avsInfoListLock);
        room.avsInfoList.push_back(std::make_shared<VMAVSInfoItem>("a", std::string_view("1.2.3.4"), 5000));
    }
    EXPECT_NE(room.avsInfoItem("1.2.3.4", 5000), nullptr);
    // Address and port must both match: the same address with port 5001 finds nothing, and a null
    // address gives null.
    EXPECT_EQ(room.avsInfoItem("1.2.3.4", 5001), nullptr);
    EXPECT_EQ(room.avsInfoItem(nullptr, 5000), nullptr);
}
