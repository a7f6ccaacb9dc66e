// The user cache: profiles through the local store with stand-ins for unknown
// ids, and the follow list of each logged-in user, saved under his id in the
// user defaults (read back from the file by plistutil) and refreshed by the
// list service's answer on the main thread.
#include "ModelTestSupport.h"

#include "model/XXUserCacheManager.h"
#include "model/XXUserDBManager.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"
#include "support/ChildCase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <thread>

using model_test::LoggedIn;

namespace {

std::string withoutBlanks(std::string text)
{
    std::erase_if(text, [](char c) { return c == ' ' || c == '\t' || c == '\n'; });
    return text;
}

std::shared_ptr<VMUserItem> makeUser(int64_t id, std::string name)
{
    auto user = std::make_shared<VMUserItem>();
    user->ID = id;
    user->setName(std::move(name));
    user->setPhoneNum(5);
    user->sexType = 1;
    return user;
}

class UserCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::MainLoop::main().bindToCurrentThread();
        cache().setIsFollowRequest(nullptr);
        // The settings outlive a case, as the program's cases share a
        // process and a case may run again: each starts with none saved.
        auto& defaults = platform::UserDefaults::standard();
        std::error_code ignored;
        defaults.flush();
        std::filesystem::remove(defaults.file(), ignored);
        defaults.reload();
    }
    void TearDown() override
    {
        cache().setIsFollowRequest(nullptr);
        platform::MainLoop::main().drain();
    }
    static XXUserCacheManager& cache() { return XXUserCacheManager::instance(); }

    // Logs in as a new user item and loads his saved list, as a login does.
    static std::unique_ptr<LoggedIn> login(int64_t id)
    {
        auto me = std::make_unique<LoggedIn>(id, "me", false);
        cache().updateFocusListFromLocal();
        return me;
    }
};

// Not in the fixture, whose set-up makes the cache: here its first use comes
// while a user is logged in. The program's other cases share its process and
// make the cache early, so each of these runs alone in a child process (the
// UserCacheFirstUse cases below), where the first use is really the first.
TEST(UserCacheFirstUseChild, DISABLED_KeepsAListAlreadyInMemory)
{
    platform::UserDefaults::standard().set("FOCUS_LIST_401", nlohmann::json::parse("[1]"));
    // Handed over before the cache was ever used (as a replacing user takes
    // the list of the one before): newer than the saved one.
    LoggedIn me(401, "me", false);
    me.user->setFocusIDArray(std::vector<int64_t>{2, 3});
    EXPECT_EQ(XXUserCacheManager::instance().focusIDs(), (std::vector<int64_t>{2, 3}));
}

TEST(UserCacheFirstUseChild, DISABLED_LoadsTheSavedListOfAUserWithoutOne)
{
    platform::UserDefaults::standard().set("FOCUS_LIST_402", nlohmann::json::parse("[4]"));
    LoggedIn me(402, "me", false);
    EXPECT_EQ(XXUserCacheManager::instance().focusIDs(), (std::vector<int64_t>{4}));
}

TEST(UserCacheFirstUse, KeepsAListAlreadyInMemory)
{
    EXPECT_EQ(test_support::runCaseInChild("UserCacheFirstUseChild.DISABLED_KeepsAListAlreadyInMemory"), 0);
}

TEST(UserCacheFirstUse, LoadsTheSavedListOfAUserWithoutOne)
{
    EXPECT_EQ(test_support::runCaseInChild("UserCacheFirstUseChild.DISABLED_LoadsTheSavedListOfAUserWithoutOne"), 0);
}

TEST_F(UserCacheTest, FollowingTwiceAddsOnceAndTheListIsSaved)
{
    auto me = login(501);
    EXPECT_EQ(cache().focusListKey(), "FOCUS_LIST_501");
    EXPECT_TRUE(cache().focusIDs().empty());

    const int64_t wide = (int64_t(1) << 53) + 1;
    cache().updateUserID(9, true);
    cache().updateUserID(9, true);
    cache().updateUserID(wide, true);
    cache().updateUserID(10, true);
    cache().updateUserID(11, false);
    EXPECT_EQ(cache().focusIDs(), (std::vector<int64_t>{9, wide, 10}));
    cache().updateUserID(9, false);
    EXPECT_EQ(cache().focusIDs(), (std::vector<int64_t>{wide, 10}));
    EXPECT_TRUE(cache().isFocusWithID(10));
    EXPECT_FALSE(cache().isFocusWithID(9));
    EXPECT_TRUE(cache().isFocus(*makeUser(wide, "w")));

    // On disk, as another program reads the file.
    auto& defaults = platform::UserDefaults::standard();
    ASSERT_TRUE(defaults.flush());
    std::string xml = withoutBlanks(model_test::programOutput("plistutil -f xml -i '" + defaults.file().string() + "'"));
    EXPECT_NE(xml.find("<key>FOCUS_LIST_501</key><array><integer>9007199254740993</integer><integer>10</integer></array>"),
        std::string::npos)
        << xml;

    // A restart reads it back.
    defaults.reload();
    auto again = login(501);
    EXPECT_EQ(cache().focusIDs(), (std::vector<int64_t>{wide, 10}));
}

TEST_F(UserCacheTest, EachLoggedInUserHasHisOwnList)
{
    {
        auto a = login(601);
        cache().updateUserID(1, true);
        cache().updateUserID(2, true);
    }
    {
        // A new user item has no list until his own is loaded.
        LoggedIn b(602, "b", false);
        EXPECT_TRUE(cache().focusIDs().empty());
        cache().updateUserID(3, true);
        EXPECT_TRUE(cache().focusIDs().empty());
        cache().updateFocusListFromLocal();
        EXPECT_TRUE(cache().focusIDs().empty());
        cache().updateUserID(3, true);
        EXPECT_EQ(cache().focusIDs(), (std::vector<int64_t>{3}));
    }
    {
        auto a = login(601);
        EXPECT_EQ(cache().focusIDs(), (std::vector<int64_t>{1, 2}));
        EXPECT_FALSE(cache().isFocusWithID(3));
    }
    auto& defaults = platform::UserDefaults::standard();
    EXPECT_EQ(defaults.arrayForKey("FOCUS_LIST_602"), nlohmann::json::parse("[3]"));
    EXPECT_EQ(defaults.arrayForKey("FOCUS_LIST_601"), nlohmann::json::parse("[1, 2]"));
}

TEST_F(UserCacheTest, WithoutALoggedInUserNothingIsFollowed)
{
    EXPECT_EQ(cache().focusListKey(), "FOCUS_LIST_0");
    cache().updateFocusListFromLocal();
    cache().updateUserID(4, true);
    EXPECT_TRUE(cache().focusIDs().empty());
    EXPECT_FALSE(cache().isFocusWithID(4));
    EXPECT_TRUE(platform::UserDefaults::standard().arrayForKey("FOCUS_LIST_0").is_null());
}

TEST_F(UserCacheTest, ASavedListKeepsOnlyIds)
{
    auto& defaults = platform::UserDefaults::standard();
    defaults.set("FOCUS_LIST_701", nlohmann::json::parse(R"([5, "x", 6.5, {"a": 1}, 7])"));
    auto me = login(701);
    EXPECT_EQ(cache().focusIDs(), (std::vector<int64_t>{5, 7}));
    defaults.set("FOCUS_LIST_702", std::string("not a list"));
    auto other = login(702);
    EXPECT_TRUE(cache().focusIDs().empty());
}

TEST_F(UserCacheTest, UsersComeFromTheStoreOrAsStandIns)
{
    ASSERT_NE(XXUserDBManager::instance(), nullptr);
    cache().updateUser(makeUser(801, "O'Stored"));
    cache().updateUser(nullptr);
    auto stored = cache().getLocalUserID(801);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name(), "O'Stored");
    EXPECT_EQ(cache().getLocalUserID(802), nullptr);

    auto found = cache().getUserArrayWithIDs({802, 801});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->ID, 801);

    auto me = login(803);
    cache().updateUserID(802, true);
    cache().updateUserID(801, true);
    auto users = cache().fucosUsers();
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0]->ID, 802);
    EXPECT_EQ(users[0]->name(), "802");
    EXPECT_EQ(users[0]->storedPhoneNum(), 0);
    EXPECT_EQ(users[0]->sexType, 0);
    EXPECT_EQ(users[1]->name(), "O'Stored");
    EXPECT_EQ(users[1]->storedPhoneNum(), 5);
    EXPECT_EQ(cache().getUsersList({-1})[0]->name(), "-1");
}

TEST_F(UserCacheTest, TheListServiceRefreshesTheCachedState)
{
    auto me = login(901);
    cache().updateUser(makeUser(77, "seventy-seven"));
    cache().updateUserID(78, true);

    struct Asked {
        int64_t userId = 0, otherId = 0;
        XXUserCacheManager::IsFollowReply reply;
    };
    std::vector<Asked> asked;
    cache().setIsFollowRequest([&](int64_t userId, int64_t otherId, XXUserCacheManager::IsFollowReply reply) {
        asked.push_back({userId, otherId, std::move(reply)});
    });

    struct Case {
        int64_t id;
        bool cachedBefore;
        int32_t ret;
        nlohmann::json con;
        bool expected;
    };
    const Case cases[] = {
        {77, false, 0, true, true},
        {77, true, 0, "0", false},
        {78, true, 0, "1", true},
        {78, true, -1, false, true},   // a failed request keeps the cached state
        {78, true, 2, nullptr, true},  // so does a refusal
        {79, false, 0, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        std::optional<bool> delivered;
        std::shared_ptr<VMUserItem> deliveredUser;
        asked.clear();
        EXPECT_EQ(cache().isFocusWithIDCallBack(c.id, [&](bool following, std::shared_ptr<VMUserItem> user) {
            delivered = following;
            deliveredUser = user;
        }),
            c.cachedBefore);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].userId, 901);
        EXPECT_EQ(asked[0].otherId, c.id);
        EXPECT_FALSE(delivered);
        asked[0].reply(c.ret, c.con);
        EXPECT_EQ(delivered, c.expected);
        EXPECT_EQ(cache().isFocusWithID(c.id), c.expected);
        if (c.id == 77) {
            ASSERT_TRUE(deliveredUser);
            EXPECT_EQ(deliveredUser->name(), "seventy-seven");
        } else {
            EXPECT_FALSE(deliveredUser);
        }
    }
    // Every answer was saved.
    EXPECT_EQ(platform::UserDefaults::standard().arrayForKey("FOCUS_LIST_901"), nlohmann::json::parse("[78]"));
}

TEST_F(UserCacheTest, AFollowChangedWhileTheQuestionIsOutSurvivesItsFailure)
{
    auto me = login(903);
    std::vector<XXUserCacheManager::IsFollowReply> asked;
    cache().setIsFollowRequest([&](int64_t, int64_t, XXUserCacheManager::IsFollowReply reply) {
        asked.push_back(std::move(reply));
    });
    // Asked while not followed, followed before the answer, then the
    // question fails: the follow stays. And the other way round.
    for (const bool followedMeanwhile : {true, false}) {
        SCOPED_TRACE(followedMeanwhile);
        cache().updateUserID(81, !followedMeanwhile);
        asked.clear();
        std::optional<bool> delivered;
        EXPECT_EQ(cache().isFocusWithIDCallBack(81, [&](bool following, std::shared_ptr<VMUserItem>) { delivered = following; }),
                  !followedMeanwhile);
        ASSERT_EQ(asked.size(), 1u);
        cache().updateUserID(81, followedMeanwhile);
        asked[0](-1, nlohmann::json());
        EXPECT_EQ(delivered, followedMeanwhile);
        EXPECT_EQ(cache().isFocusWithID(81), followedMeanwhile);
    }
}

TEST_F(UserCacheTest, AnswersArriveOnTheMainThread)
{
    auto me = login(902);
    auto& loop = platform::MainLoop::main();

    // No list service: the question fails after the cached answer, and the
    // callback still comes.
    std::optional<bool> delivered;
    EXPECT_FALSE(cache().isFocusWithIDCallBack(5, [&](bool following, std::shared_ptr<VMUserItem>) {
        EXPECT_TRUE(platform::isMainThread());
        delivered = following;
    }));
    EXPECT_FALSE(delivered);
    loop.drain();
    EXPECT_EQ(delivered, false);
    // No callback at all is fine too.
    cache().isFocusWithIDCallBack(5, nullptr);
    loop.drain();

    // A reply from another thread is handled on the main thread.
    cache().setIsFollowRequest([](int64_t, int64_t, XXUserCacheManager::IsFollowReply reply) {
        std::thread([reply = std::move(reply)] { reply(0, 1); }).detach();
    });
    delivered.reset();
    cache().isFocusWithIDCallBack(6, [&](bool following, std::shared_ptr<VMUserItem>) {
        EXPECT_TRUE(platform::isMainThread());
        delivered = following;
    });
    EXPECT_TRUE(loop.runUntil([&] { return delivered.has_value(); }, std::chrono::seconds(10)));
    EXPECT_EQ(delivered, true);
    EXPECT_TRUE(cache().isFocusWithID(6));
}

} // namespace
