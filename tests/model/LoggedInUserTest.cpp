// The logged-in user: defaults, balance notices on the main thread, recent
// entries with their archive, the saved-accounts list kept apart from its
// passwords, favourites, the room tree and the loudspeaker list.
#include "ModelTestSupport.h"

#include "foundation/VMUitily.h"
#include "foundation/VMWebClientDelegate.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMBaseMessageItem.h"
#include "model/VMHotUserItem.h"
#include "model/VMHotUserThemeItem.h"
#include "model/VMRecentItem.h"
#include "model/VMRoomItem.h"
#include "model/VMRoomThemeItem.h"
#include "model/XXHomeObj.h"
#include "platform/CredentialStore.h"
#include "platform/DiskWriter.h"
#include "platform/Files.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/XPath.h"
#include "support/Numbered.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

// Drives the current user object together with the process-wide services behind it: the list
// files, the credential store, the disk writer, the web client's delegate and the main loop. The
// fixture binds the main loop to the test's thread, so a notice queued from another thread waits
// until the test drains the loop. Saved lists outlive a session, which is why they are removed
// before each fixture test. Changes to the saved accounts show at once through the user's own
// methods, but the files are examined only after the disk writer has been flushed. The last test
// checks list entry classes on their own, without the fixture.
class LoggedInUser : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's thread plays the main thread. Draining straight after binding runs whatever
        // an earlier test left queued, before this test starts to count anything.
        platform::MainLoop::main().bindToCurrentThread();
        platform::MainLoop::main().drain();
        // A new session would otherwise find the recent entries and accounts of the test before
        // it, and the check that no account is saved yet would fail.
        for (const char* name : {"path_recentList", "more_accountList"})
            platform::files::remove(VMUitily::defaultUitily().pathListWithName(name));
        // Passwords are kept apart from the account list, under the same name, so removing the
        // list file does not remove them.
        platform::CredentialStore::standard().remove("more_accountList");
    }
    void TearDown() override { platform::MainLoop::main().drain(); }
};

std::shared_ptr<VMRecentItem> recent(int64_t id, std::string name = {})
{
    auto r = std::make_shared<VMRecentItem>();
    r->ID = id;
    r->name = std::move(name);
    return r;
}

// Searches the raw bytes, past any decoding by the classes under test. A file that cannot be
// opened reads as empty and so gives false for a non-empty text.
bool fileHolds(const std::filesystem::path& file, const std::string& text)
{
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.find(text) != std::string::npos;
}

} // namespace

TEST_F(LoggedInUser, StartsWithItsLimitsAndTheDeviceAddress)
{
    VMCurrentUserItem user;
    EXPECT_EQ(user.charactersNumOfChat, 145);
    EXPECT_EQ(user.charactersNumOfLoudSpeaker, 200);
    EXPECT_EQ(user.userBalance(), 0);
    EXPECT_EQ(user.rechargeListMonth, "");
    EXPECT_EQ(user.rechargePay_time, "");
    EXPECT_EQ(user.FopenId, "");
    EXPECT_EQ(user.hostIP, VMUitily::defaultUitily().deviceIPAdress());
    EXPECT_FALSE(user.isGuest);
    EXPECT_EQ(user.currentRoomItem(), nullptr);
}

TEST_F(LoggedInUser, BalanceChangesAreAnnouncedOnTheMainThread)
{
    model_test::LoggedIn session(100);
    int posts = 0;
    bool onMain = true;
    auto token = platform::NotificationCenter::defaultCenter().addObserver("BalanceChange", nullptr,
        [&](const platform::Notification&) {
            ++posts;
            onMain = onMain && platform::isMainThread();
        });
    // Only the last of the four calls may count: 0 and -5 are not positive, and 101 is not the
    // session's user, who is 100. That leaves one notice and a balance of 50.
    std::thread kernel([&] {
        session.user->addBalanceValue(0, 100);
        session.user->addBalanceValue(-5, 100);
        session.user->addBalanceValue(50, 101);
        session.user->addBalanceValue(50, 100);
    });
    kernel.join();
    // The worker has finished all its calls by now, yet the observer has not run: the notice is
    // still waiting in the main loop.
    EXPECT_EQ(posts, 0);
    platform::MainLoop::main().drain();
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(session.user->userBalance(), 50);

    // Type 1 sets vipLevel and type 2 sets peerLevel; type 3 must touch neither, so both are still
    // 0 after this call.
    session.user->setValuesWithServiceType(3, 9);
    EXPECT_EQ(session.user->vipLevel, 0);
    EXPECT_EQ(session.user->peerLevel, 0);
    session.user->setValuesWithServiceType(1, 4);
    session.user->setValuesWithServiceType(2, 6);
    EXPECT_EQ(session.user->vipLevel, 4);
    EXPECT_EQ(session.user->peerLevel, 6);
}

TEST_F(LoggedInUser, RecentEntriesKeepFifteenAndTheirArchive)
{
    {
        model_test::LoggedIn session(100);
        auto& user = *session.user;
        // New entries go to the front and the list stops at 15, so after 16 of them id 16 leads,
        // id 1 is gone and id 2 is last.
        for (int64_t id = 1; id <= 16; ++id)
            user.addRecentLists(recent(id, test_support::numbered("r", id)));
        auto list = user.recentEnterListCopy();
        ASSERT_EQ(list.size(), 15u);
        EXPECT_EQ(list.front()->ID, 16);
        EXPECT_EQ(list.back()->ID, 2) << "the 16th entry dropped the oldest";
        // Id 5 is already listed, so nothing is added: the existing entry goes to the front and
        // the new object with its name is dropped.
        user.addRecentLists(recent(5, "renamed"));
        list = user.recentEnterListCopy();
        EXPECT_EQ(list.front()->ID, 5);
        EXPECT_EQ(list.front()->name, "r5") << "the listed entry moves unchanged";
        EXPECT_EQ(list.size(), 15u);
    }
    // The first session ended with the block above, so this user's list has to come from what was
    // saved, including the order left by moving id 5.
    model_test::LoggedIn next(100);
    ASSERT_NE(next.user->recentItemWithID(5), nullptr);
    EXPECT_EQ(next.user->recentEnterListCopy().front()->ID, 5);
}

TEST_F(LoggedInUser, SavedAccountsKeepTheirPasswordsInTheCredentialStore)
{
    model_test::LoggedIn session(100, "me");
    auto& user = *session.user;
    user.userName = "first";
    user.addSaveUserItem();
    EXPECT_TRUE(VMCurrentUserItem::savedAccountList().empty()) << "no password, nothing written";

    // addSaveUserItem is not called again here: with a password present, the setters save the
    // account themselves, filed under userName.
    user.setPassword("s3cret-pass");
    user.setPhoneNum(7);
    auto list = VMCurrentUserItem::savedAccountList();
    ASSERT_TRUE(list.contains("first"));
    EXPECT_EQ(list["first"]["Password"], "s3cret-pass");
    EXPECT_EQ(list["first"]["Name"], "me");
    EXPECT_EQ(list["first"]["photoNum"], 7);
    EXPECT_EQ(list["first"]["UserID"], 100);

    // Entries are keyed by account name, but both names belong to user 100, so saving the second
    // has to take the first away.
    user.userName = "second";
    user.addSaveUserItem();
    list = VMCurrentUserItem::savedAccountList();
    EXPECT_FALSE(list.contains("first")) << "a second account name for the same user replaces the first";
    EXPECT_EQ(list["second"]["Password"], "s3cret-pass");

    // savedAccountList puts the password back into each entry, so it cannot show where the
    // password is kept. Only the bytes of the file can.
    const auto archive = VMUitily::defaultUitily().pathListWithName("more_accountList");
    // What the disk holds, once the writer has written it.
    ASSERT_TRUE(platform::DiskWriter::shared().flush());
    // Without this, a file that was never written would pass the next check, since fileHolds gives
    // false for it.
    ASSERT_TRUE(std::filesystem::exists(archive));
    EXPECT_FALSE(fileHolds(archive, "s3cret-pass"));

    // The account entry stays and only its password goes, from the list's answer and from the
    // credential store's file alike.
    VMUitily::defaultUitily().setSaveUserLogin(false);
    list = VMCurrentUserItem::savedAccountList();
    EXPECT_EQ(list["second"]["Password"], "") << "turning saving off purges the passwords";
    ASSERT_TRUE(platform::DiskWriter::shared().flush());
    EXPECT_FALSE(fileHolds(platform::CredentialStore::standard().file(), "s3cret-pass"));
    // The setting belongs to a shared object, so it is turned on again for the tests that follow.
    VMUitily::defaultUitily().setSaveUserLogin(true);
}

// The profile's answers (the home tab's, the me page's, each login's) set
// the name and number again: as they are, they write nothing; a real change
// is saved by the disk writer, never synced on the main thread.
TEST_F(LoggedInUser, TheSavedAccountSetAgainAsItIsWritesNothing)
{
    model_test::LoggedIn session(100, "me");
    auto& user = *session.user;
    user.userName = "first";
    user.setPassword("s3cret-pass");
    user.setPhoneNum(7);
    // Taken after the first save, so that only the repeated setters and the rename below are
    // measured against it.
    const uint64_t saved = platform::files::syncsOnMainThread();
    for (int again = 0; again < 3; ++again) {
        user.setName("me");
        user.setPhoneNum(7);
    }
    EXPECT_EQ(platform::files::syncsOnMainThread(), saved);
    // Finishes the writes of the first save, so that the flush after the rename has only later
    // changes to write.
    ASSERT_TRUE(platform::DiskWriter::shared().flush());
    const auto archive = VMUitily::defaultUitily().pathListWithName("more_accountList");
    user.setName("renamed");
    EXPECT_EQ(VMCurrentUserItem::savedAccountList()["first"]["Name"], "renamed") << "read at once";
    EXPECT_EQ(platform::files::syncsOnMainThread(), saved);
    ASSERT_TRUE(platform::DiskWriter::shared().flush());
    EXPECT_TRUE(fileHolds(archive, "renamed")) << "and on disk";
}

TEST_F(LoggedInUser, FavouritesFollowTheLoadedRoomTree)
{
    model_test::LoggedIn session(100);
    auto& user = *session.user;
    // The same id saved again under another name adds no second entry, hence the size of 1 below.
    user.addStoreRoom(42, "any");
    EXPECT_TRUE(user.isSaveRoomWithRoomID(42)) << "before the lists load any room is saved";
    user.addStoreRoom(42, "again");
    EXPECT_EQ(user.saveRoomList.size(), 1u);

    // From here on a room must be known to the loaded lists before it can be saved. Room 43 is
    // refused at first, then accepted once it stands in hideRoomList.
    user.roomListLoaded = true;
    user.addStoreRoom(43, "unknown");
    EXPECT_FALSE(user.isSaveRoomWithRoomID(43));
    auto hidden = std::make_shared<VMRoomItem>();
    hidden->ID = 43;
    user.hideRoomList.push_back(hidden);
    user.addStoreRoom(43, "known");
    EXPECT_TRUE(user.isSaveRoomWithRoomID(43));
    // A saved room is an object with a single key, the id as a string, and its name as the value.
    // The newest is at the front, ahead of 42.
    EXPECT_EQ(user.saveRoomList.front(), (nlohmann::json {{"43", "known"}}));
    user.removeStoreRoom(42);
    EXPECT_FALSE(user.isSaveRoomWithRoomID(42));

    auto anchor = std::make_shared<VMHotUserItem>();
    anchor->ID = 9;
    // The same anchor added twice is kept once; removal then goes by its id alone.
    user.addStoreAnchors(anchor);
    user.addStoreAnchors(anchor);
    EXPECT_EQ(user.saveAnchorsList.size(), 1u);
    user.removeStoreAnchors(9);
    EXPECT_FALSE(user.isAnchorsWithID(9));
}

namespace {

// Records what the user object reports: a count for theme refreshes, and the node ids in order of
// arrival for the two calls that name a node.
class TreeDelegate : public VMWebClientDelegate {
public:
    void OnRefreshThemeList() override { ++themes; }
    void OnRoomListRefresh(int64_t node) override { lists.push_back(node); }
    void OnUpdateRoomDynamicInfoView(int64_t node) override { dynamics.push_back(node); }
    int themes = 0;
    std::vector<int64_t> lists, dynamics;
};

} // namespace

TEST_F(LoggedInUser, RoomTreeWithShortPictureListAndDynamicInformation)
{
    model_test::LoggedIn session(100);
    auto& user = *session.user;
    auto delegate = std::make_shared<TreeDelegate>();
    VMWebClientManager::defaultWebClient().setDelegate(delegate);

    // Node 2 is listed first but has order 5, so node 1 with order 1 has to come out ahead of it.
    // The map of themes is keyed by the id as a string.
    user.setThemeDicWithArray(platform::xpathQuery(R"(<tree>
        <node id="2" name="second" order="5" icon="b" usercount="3"/>
        <node id="1" name="first" order="1" icon="a"/>
    </tree>)", "//node"));
    EXPECT_EQ(user.roomThemeIDList(), (std::vector<std::string> {"1", "2"}));
    ASSERT_TRUE(user.themeDic.count("2"));
    EXPECT_EQ(user.themeDic["2"]->onlinePeopleNum, 3);

    // Three rooms, two of them with id 10, meet a single picture: this covers both the pairing by
    // position and the handling of duplicate ids.
    const auto rooms = platform::xpathQuery(R"(<r>
        <room id="10" name="x" usercount="4"/><room id="11" name="y"/><room id="10" name="z"/>
    </r>)", "//room");
    // The line break inside the address must be taken out, as the picURL check below shows.
    const auto pics = platform::xpathQuery("<p><pic>http://p/\n10.jpg</pic></p>", "//pic");
    const auto head = platform::xpathQuery(R"(<h id="1"/>)", "//h");
    // The order of the array matters: the head, whose id selects theme 1, then the rooms, then the
    // pictures.
    user.setThemeRoomListWithArray({head, rooms, pics});
    // A reference to the theme's own list, not a copy, so the later checks see what the following
    // calls do to the rooms.
    const auto& built = user.themeDic["1"]->roomList;
    ASSERT_EQ(built.size(), 3u);
    EXPECT_EQ(built[0]->picURL, "http://p/10.jpg");
    EXPECT_EQ(built[1]->picURL, "") << "a missing picture stays empty";
    EXPECT_EQ(user.roomItemWithRoomID(10), built[2]) << "the last match wins";

    // The count of 77 has to reach both rooms with id 10, not just the one a look-up returns. Id
    // 99 matches no room, and room 11, which is not mentioned, stays at 0.
    const auto info = platform::xpathQuery(R"(<d><i id="10" count="77" lock="1"/><i id="99" count="1"/></d>)", "//i");
    user.setThemeRoomListAnyamicInfoWithArray({head, info});
    EXPECT_EQ(built[0]->curUser, 77);
    EXPECT_EQ(built[2]->curUser, 77);
    EXPECT_TRUE(built[2]->isLock);
    EXPECT_EQ(built[1]->curUser, 0);

    // Two of the five entries survive. Id 11 reuses the room object already in the tree and id 500
    // gets a new one, while id 0, the bare number and the empty object are skipped.
    user.setRecommentRoomListWithList(nlohmann::json::parse(R"([{"id": 11}, {"id": 500, "name": "new"}, {"id": 0}, 3, {}])"));
    ASSERT_EQ(user.recommentRoomList.size(), 2u);
    EXPECT_EQ(user.recommentRoomList[0], built[1]);
    EXPECT_EQ(user.recommentRoomList[1]->name, "new");
    // An answer that is not an array leaves the previous list in place instead of clearing it.
    user.setRecommentRoomListWithList(nlohmann::json::object());
    EXPECT_EQ(user.recommentRoomList.size(), 2u);

    // After the drain there is exactly one call of each kind, the last two for node 1. The
    // recommended lists add none of these.
    platform::MainLoop::main().drain();
    EXPECT_EQ(delegate->themes, 1);
    EXPECT_EQ(delegate->lists, (std::vector<int64_t> {1}));
    EXPECT_EQ(delegate->dynamics, (std::vector<int64_t> {1}));
    // The web client is shared by the whole process, so the delegate is taken off it before the
    // test ends.
    VMWebClientManager::defaultWebClient().setDelegate({});
}

TEST_F(LoggedInUser, LoudspeakerKeepsTheNewestTwentyAndPurchasesTheirPage)
{
    model_test::LoggedIn session(100);
    std::vector<std::shared_ptr<VMBaseMessageItem>> sent;
    // One message more than the limit of 20: sent[0] is dropped and sent[1] leads. Here the oldest
    // is at the front, the reverse of the recent entries.
    for (int i = 0; i < 21; ++i) {
        sent.push_back(std::make_shared<VMBaseMessageItem>());
        session.user->addLoudSpeakItemList(sent.back());
    }
    auto list = session.user->loudSpeakItemListCopy();
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list.front(), sent[1]);

    session.user->addPurchaseValueWithList(nlohmann::json::parse(
        R"([{"pay_time": "1", "month": "2015-01"}, {"pay_time": "2", "month": "2015-02"}])"));
    // Both values come from the last entry of the page, while the list itself keeps both
    // purchases.
    EXPECT_EQ(session.user->rechargePay_time, "2");
    EXPECT_EQ(session.user->rechargeListMonth, "2015-02");
    EXPECT_EQ(session.user->purchaseList.size(), 2u);
}

TEST(ListEntryItems, EqualityOrderingAndArchives)
{
    XXHomeObj a, b;
    EXPECT_TRUE(a.isEqual(b)) << "two entries without anchors are equal";
    auto anchor = std::make_shared<VMUserItem>();
    anchor->ID = 3;
    a.setUser(anchor);
    EXPECT_FALSE(a.isEqual(b));

    VMRoomThemeItem low, high;
    low.dispOrder = 1;
    high.dispOrder = 2;
    // The result is negative when the object itself sorts first, positive when the other does, and
    // 0 for equal orders.
    EXPECT_EQ(low.sortWithDispOrder(high), -1);
    EXPECT_EQ(high.sortWithDispOrder(low), 1);
    EXPECT_EQ(low.sortWithDispOrder(low), 0);

    EXPECT_EQ(VMHotUserItem().curmic, 1);

    VMRoomThemeItem theme;
    // Above 2^32: an id cut to 32 bits would come back from the archive as 705032704.
    theme.nodeID = 5000000000LL;
    theme.isHide = true;
    theme.dispOrder = 3;
    theme.nodeName = "n";
    theme.picUrl = "http://i/x.png";
    theme.onlinePeopleNum = 12;
    // Added only to show that rooms are not archived: the list is empty again after the round
    // trip.
    theme.roomList.push_back(std::make_shared<VMRoomItem>());
    const auto path = model_test::home() / "theme.archive";
    ASSERT_TRUE(platform::KeyedArchiver::archiveRootObject(theme, path));
    auto back = std::dynamic_pointer_cast<VMRoomThemeItem>(platform::KeyedUnarchiver::unarchiveObjectWithFile(path));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->nodeID, 5000000000LL);
    EXPECT_TRUE(back->isHide);
    EXPECT_EQ(back->dispOrder, 3);
    EXPECT_EQ(back->nodeName, "n");
    EXPECT_EQ(back->picUrl, "http://i/x.png");
    EXPECT_EQ(back->onlinePeopleNum, 12);
    EXPECT_TRUE(back->roomList.empty());

    // A saved order list that lacks this theme leaves its order alone.
    auto saved = std::make_shared<VMHotUserThemeItem>();
    saved->hotUserThemeId = "8";
    saved->dispOrder = 9;
    // Stores a list that knows only theme "8", with order 9. updateLocalSort looks the theme up
    // there by id: "7" is not found and keeps its 2, and the same object renamed to "8" takes the
    // 9.
    VMUitily::defaultUitily().recodeListAtDocuments(std::vector<std::shared_ptr<VMHotUserThemeItem>> {saved}, "HOTUSERTHEMEITEM");
    VMHotUserThemeItem other;
    other.hotUserThemeId = "7";
    other.dispOrder = 2;
    other.updateLocalSort();
    EXPECT_EQ(other.dispOrder, 2);
    other.hotUserThemeId = "8";
    other.updateLocalSort();
    EXPECT_EQ(other.dispOrder, 9);
    auto copy = other.copy();
    EXPECT_EQ(copy->hotUserThemeId, "8");
    EXPECT_EQ(copy->dispOrder, 9);
}
