// Account and profile calls against the demo world's services: profiles in
// batches of 50, SMS code forms, profile edits replacing the logged-in user,
// the avatar upload's photo numbers and JPEG parts, reports.
#include "ServicePeerFixture.h"

#include "web_api/NSObjectXX.h"

#include "foundation/WQString.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMRoomItem.h"
#include "model/XXUserCacheManager.h"
#include "foundation/VMWebClientManager.h"
#include "platform/Image.h"
#include "platform/UserDefaults.h"

#include <turbojpeg.h>

using web_test::pump;

namespace {

// Keeps every answer a call gives, in order of arrival, so a test can count the answers as well as
// read them; a callback run twice leaves two entries.
struct Answers {
    std::vector<std::pair<bool, nlohmann::json>> heard;
    // The callback holds a plain pointer to this object, so the object must live until the call
    // has answered. The tests keep it in a local and wait for the answer before they read it.
    XXSuccessCallback block()
    {
        return platform::sessionFree([this](bool ok, const nlohmann::json& data) { heard.emplace_back(ok, data); });
    }
};

// A picture with something in it, so the JPEG is not trivially small.
platform::Image gradient(int width, int height)
{
    platform::Image image(width, height);
    // Red rises with x and green with y, so neither rows nor columns are uniform. The division
    // rounds down and stays below 255: at width 640 the last column gets 639 * 255 / 640 = 254. An
    // empty size never reaches the division.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, {static_cast<uint8_t>(x * 255 / width), static_cast<uint8_t>(y * 255 / height), 90, 255});
    return image;
}

// Adds only the object the calls are made on. The peer that records requests, the demo world and
// the logged-in user come from the base fixture.
class AccountCallsTest : public ServicePeerTest {
protected:
    NSObjectXX m_sender;
};

TEST_F(AccountCallsTest, ManyProfilesGoFiftyToARequest)
{
    struct Row {
        size_t ids;
        std::vector<size_t> perRequest;  // ids in each request, in order
    };
    // The rows sit around the limit of 50: 50 ids just fill one request, 51 spill a single id into
    // a second, and 120 make two full requests and a rest of 20.
    const Row rows[] = {
        {0, {}},  // no ids: nothing is asked
        {50, {50}},
        {51, {50, 1}},
        {120, {50, 50, 20}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.ids);
        m_peer.clearRequests();
        std::vector<int64_t> ids;
        // Two ids alternate, so the longer lists are nearly all repeats. The counts below
        // therefore also require that repeats are sent as given: 51 ids must go out as 50 and 1,
        // not as 2.
        for (size_t i = 0; i < row.ids; ++i)
            ids.push_back(i % 2 ? 3001 : 2001);
        Answers answers;
        m_sender.GetMutiUserInfo(ids, answers.block());
        // Each request answers once, so the number of answers tells when the last batch is back.
        ASSERT_TRUE(pump([&] { return answers.heard.size() == row.perRequest.size(); }));
        // With no ids the wait above is over at once. The extra 300 ms give a request that should
        // not exist time to reach the peer before the count is checked.
        if (row.perRequest.empty())
            pump([] { return false; }, std::chrono::milliseconds(300));
        auto sent = requestsTo("/userinfo/getuserinfo/info.html");
        ASSERT_EQ(sent.size(), row.perRequest.size());
        // A multiset compares the batch sizes without their order, as the requests need not reach
        // the peer in the order they were made.
        std::multiset<size_t> counts, expected(row.perRequest.begin(), row.perRequest.end());
        for (const auto& request : sent) {
            const std::string uid = request.param("uid");
            // The ids are joined by commas, so 49 commas mean 50 ids. An empty field has no comma
            // either and must count as 0, not 1.
            counts.insert(uid.empty() ? 0 : std::count(uid.begin(), uid.end(), ',') + 1);
            EXPECT_EQ(request.param("user_id"), "1001");
            EXPECT_FALSE(request.param("reg_mac").empty());
        }
        EXPECT_EQ(counts, expected);
        for (const auto& [ok, data] : answers.heard)
            EXPECT_TRUE(ok) << data;
    }
    // The users went to the cache, named as the service names them.
    auto anchor = XXUserCacheManager::instance().getLocalUserID(2001);
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->name(), "Anchor Lin");
}

TEST_F(AccountCallsTest, ProfilesOfAnotherLoginAreRefused)
{
    // Only the client's copy of the token changes; the demo world still expects the old one. The
    // refusal must arrive as a failed answer that carries the service's message as its data.
    m_user->zorpToken = "stale";
    Answers answers;
    m_sender.GetMutiUserInfo({2001}, answers.block());
    ASSERT_TRUE(pump([&] { return answers.heard.size() == 1; }));
    EXPECT_FALSE(answers.heard[0].first);
    EXPECT_EQ(answers.heard[0].second, "Please log in again");
}

TEST_F(AccountCallsTest, SmsCodeSendsTheUserOnlyWhenThereIsOne)
{
    CodeAnswer registration, withdrawal;
    // A user id of 0 stands for nobody: this request must leave the user_id field out, while the
    // next one, for user 1001, must carry it.
    m_sender.getPhoneCaptcha("13800000000", 1, 0, registration.block());
    m_sender.getPhoneCaptcha("13800000000", 4, 1001, withdrawal.block());
    ASSERT_TRUE(pump([&] { return registration.done && withdrawal.done; }));
    EXPECT_EQ(registration.code, 1);
    EXPECT_EQ(registration.message, "验证码已发送");
    auto sent = requestsTo("/userinfo/identityphone.html");
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& request : sent) {
        // Both calls are under way together, so the type field, not the position in the list,
        // tells which request is which.
        const bool forWithdrawal = request.param("type") == "4";
        // Counting the field tells one that is absent from one sent empty, which comparing its
        // value might not.
        EXPECT_EQ(request.params.count("user_id"), forWithdrawal ? 1u : 0u);
        EXPECT_EQ(request.param("mobile"), "13800000000");
    }
}

TEST_F(AccountCallsTest, ProfileEditReplacesTheUserAndKeepsWhatTheReplyDoesNotCarry)
{
    // Values the edit's reply does not carry. They are set before the call so that the checks at
    // the end can find them again on the new user object.
    m_user->setUserBalance(777);
    m_user->setFocusIDArray(std::vector<int64_t>{2002});
    m_user->setPassword("secret");
    m_user->mobile = "13800000000";
    VMRoomItem room;
    room.ID = 80001;
    room.name = "Evening songs";
    m_user->setUpCurrentRoomItemWithRoomItem(room);
    const auto roomBefore = m_user->currentRoomItem();

    auto item = std::make_shared<VMUserItem>();
    item->ID = 1001;
    item->setName("Lin & co 林");
    item->sexType = 0;
    // A date of all zeros in three parts. The call must turn it into a plain "0", both in this
    // item and in the user_birth field it sends.
    item->setBrithdayString("0-0-0");
    item->setUserIntro("hi there");
    bool done = false;
    std::shared_ptr<VMUserItem> answered;
    // The callback writes to this test's locals, so they may be read only after the wait below has
    // seen done.
    m_sender.changeUserInfo(
        item, platform::sessionFree([&](bool ok, std::shared_ptr<VMUserItem> user, const std::string& message) {
            done = true;
            EXPECT_TRUE(ok) << message;
            answered = user;
        }));
    ASSERT_TRUE(pump([&] { return done; }));

    // The caller's item was normalized and sent so; texts travel escaped twice.
    EXPECT_EQ(item->brithdayString(), "0");
    auto sent = requestsTo("/userinfo/editinfo.html");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("user_birth"), "0");
    // One level of escaping is left after the form is decoded: the space is %20, the ampersand
    // %26, and the last character its three UTF-8 bytes. Escaped only once, the text would read
    // here as it was typed.
    EXPECT_EQ(sent[0].param("nick_nm"), "Lin%20%26%20co%20%E6%9E%97");
    EXPECT_EQ(sent[0].param("user_intro"), "hi%20there");

    auto now = VMWebClientManager::defaultWebClient().currentUserItem();
    ASSERT_TRUE(now);
    // The edit installs a new object and does not change the old one in place, so a pointer taken
    // before the edit still shows the old user.
    EXPECT_NE(now, m_user);
    // The callback must be handed the very object that was installed, not an equal copy. The cast
    // only brings both pointers to the same type.
    EXPECT_EQ(std::static_pointer_cast<VMUserItem>(now), answered);
    EXPECT_EQ(now->ID, 1001);
    EXPECT_EQ(now->sexType, 0);
    EXPECT_EQ(now->zorpToken, m_world->tokenOf(1001));
    EXPECT_EQ(now->userBalance(), 777);
    EXPECT_EQ(now->focusIDArray(), std::optional<std::vector<int64_t>>(std::vector<int64_t>{2002}));
    EXPECT_EQ(now->password(), "secret");
    EXPECT_EQ(now->mobile, "13800000000");
    EXPECT_EQ(now->currentRoomItem(), roomBefore);
}

TEST_F(AccountCallsTest, RegistrationReplacesTheUserAndSavesAPhoneLogin)
{
    // The balance and the followed ids must not pass to the new account, but the room must. All
    // three are set so that either mistake would show.
    m_user->setUserBalance(50);
    m_user->setFocusIDArray(std::vector<int64_t>{2002});
    VMRoomItem room;
    room.ID = 80002;
    m_user->setUpCurrentRoomItemWithRoomItem(room);
    const auto roomBefore = m_user->currentRoomItem();

    // The refused registration goes first, while the original user is still logged in: the check
    // after it needs that same object to be left in place.
    CodeAnswer taken;
    m_sender.registWithPhone("13800000000", "1234", "pw", taken.block());
    ASSERT_TRUE(pump([&] { return taken.done; }));
    EXPECT_EQ(taken.code, 0);
    EXPECT_EQ(taken.message, "该手机号已注册");
    EXPECT_EQ(VMWebClientManager::defaultWebClient().currentUserItem(), m_user);

    CodeAnswer answer;
    m_sender.registWithPhone("13900000001", "1234", "pw", answer.block());
    ASSERT_TRUE(pump([&] { return answer.done; }));
    EXPECT_EQ(answer.code, 1);
    EXPECT_EQ(answer.message, "注册成功");
    auto now = VMWebClientManager::defaultWebClient().currentUserItem();
    ASSERT_TRUE(now);
    EXPECT_NE(now, m_user);
    EXPECT_EQ(now->ID, 5001);
    EXPECT_EQ(now->mobile, "13900000001");
    EXPECT_EQ(now->zorpToken, m_world->tokenOf(5001));
    // A new account starts with nothing of the one before but his room.
    EXPECT_EQ(now->userBalance(), 0);
    // This holds if the new user has no list as well as if he has a different one; only the old
    // account's list fails it.
    EXPECT_NE(now->focusIDArray(), std::optional<std::vector<int64_t>>(std::vector<int64_t>{2002}));
    EXPECT_EQ(now->currentRoomItem(), roomBefore);
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("logintype"), "PHONE");
    // Two registrations were sent by now, and the last one is the one that succeeded.
    const auto sent = requestsTo("/userinfo/reg.html").back();
    EXPECT_EQ(sent.param("typename"), "ios");
    EXPECT_NE(sent.param("password"), "pw");
}

// Two new numbers are two accounts: each logs in again with its own password
// and no other, and each has coins of its own, which the balance service
// answers to it.
TEST_F(AccountCallsTest, TwoRegisteredNumbersAreTwoAccountsEachWithItsPasswordAndCoins)
{
    struct Account {
        const char* phone;
        const char* password;
        int64_t id = 0;
    };
    Account accounts[] = {{"13900000011", "first-password"}, {"13900000012", "second-password"}};
    for (auto& account : accounts) {
        CodeAnswer registration;
        m_sender.registWithPhone(account.phone, "1234", account.password, registration.block());
        ASSERT_TRUE(pump([&] { return registration.done; }));
        ASSERT_EQ(registration.code, 1) << registration.message;
        // A registration makes the new account the current user. Its id has to be noted here,
        // before the next round replaces it.
        account.id = VMWebClientManager::defaultWebClient().currentUserItem()->ID;
        // 我 shows the new account's own profile.
        const auto user = m_world->user(account.id);
        ASSERT_TRUE(user) << account.phone;
        EXPECT_EQ(user->phone, account.phone);
        EXPECT_FALSE(user->name.empty());
    }
    EXPECT_NE(accounts[0].id, accounts[1].id);

    // The first one spends: the second keeps what it started with.
    ASSERT_TRUE(m_world->spendOnGift(accounts[0].id, 3, 1).ok);
    // In the order of the accounts: the purchase must take exactly 500 coins from the first and
    // none from the second.
    const int64_t coins[] = {peers::ServiceWorld::kStartBalance - 500, peers::ServiceWorld::kStartBalance};

    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(accounts[i].phone);
        CodeAnswer wrong;
        // 1 - i picks the other account: 1 for 0 and 0 for 1. A valid password of the wrong
        // account must be refused just like an unknown one.
        m_sender.loginWithPhone(accounts[i].phone, accounts[1 - i].password, wrong.block());
        ASSERT_TRUE(pump([&] { return wrong.done; }));
        EXPECT_NE(wrong.code, 1);
        EXPECT_EQ(wrong.message, "Wrong password");

        CodeAnswer login;
        m_sender.loginWithPhone(accounts[i].phone, accounts[i].password, login.block());
        ASSERT_TRUE(pump([&] { return login.done; }));
        ASSERT_EQ(login.code, 1) << login.message;
        // Fetched after the login, which decides who is current, and before the balance call. The
        // amount is read through this pointer, so it must end up in this object and not only in a
        // replacement.
        const auto now = VMWebClientManager::defaultWebClient().currentUserItem();
        ASSERT_TRUE(now);
        EXPECT_EQ(now->ID, accounts[i].id);

        CodeAnswer balance;
        m_sender.getTotalAccount(balance.block());
        ASSERT_TRUE(pump([&] { return balance.done; }));
        EXPECT_EQ(balance.code, 1) << balance.message;
        EXPECT_EQ(now->userBalance(), coins[i]);
    }
}

TEST_F(AccountCallsTest, ASuccessWithoutAUserIsAFailureAndKeepsTheLoggedInUser)
{
    struct Row {
        const char* why;
        std::string body;
    };
    // Each body reports success with code 1, so the code alone would pass. Only the missing or
    // zero user id makes the call fail.
    const Row rows[] = {
        {"no data at all", R"({"code":1,"msg":"ok"})"},
        {"data without the user", R"({"code":1,"msg":"ok","data":{"token":"t"}})"},
        {"a user id of 0", R"({"code":1,"msg":"ok","data":{"user_id":0,"info":{"user_id":0}}})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // Both services get the same body anew in each round, so one row tests registration and
        // profile edit alike.
        m_peer.route("POST", "/userinfo/reg.html", peers::HttpPeerReply::text(row.body, "application/json"));
        m_peer.route("POST", "/userinfo/editinfo.html", peers::HttpPeerReply::text(row.body, "application/json"));

        CodeAnswer registration;
        m_sender.registWithPhone("13900000002", "1234", "pw", registration.block());
        ASSERT_TRUE(pump([&] { return registration.done; }));
        EXPECT_NE(registration.code, 1);

        auto item = std::make_shared<VMUserItem>();
        item->ID = m_user->ID;
        // Starts as true, so the check below passes only if the callback really reported a
        // failure.
        bool edited = false, ok = true;
        m_sender.changeUserInfo(
            item, platform::sessionFree([&](bool success, std::shared_ptr<VMUserItem>, const std::string&) {
                edited = true;
                ok = success;
            }));
        ASSERT_TRUE(pump([&] { return edited; }));
        EXPECT_FALSE(ok);
        EXPECT_EQ(VMWebClientManager::defaultWebClient().currentUserItem(), m_user);
    }
}

TEST(AvatarPhotoNumber, RunsFrom32000To32769AndWraps)
{
    // Numbers from 32000 to 32768 count up by one and anything else gives 32000. From 31999 both
    // ways lead to 32000, so that row marks the lower edge without telling them apart.
    const std::pair<int32_t, int32_t> rows[] = {
        {32768, 32769}, // the last one still counts up
        {32769, 32000}, // past the range: back to the start
        {32000, 32001},
        {31999, 32000},
        {0, 32000},     // a user who never uploaded
        {-1, 32000},
    };
    for (auto [from, to] : rows)
        EXPECT_EQ(NSObjectXX::nextPhotoNumber(from), to) << from;
}

// Width and height as libjpeg-turbo reads the header.
std::pair<int, int> jpegSize(const std::vector<uint8_t>& bytes)
{
    tjhandle decoder = tjInitDecompress();
    // The sizes start at 0, so bytes without a readable JPEG header give 0 x 0 and fail the
    // caller's comparison.
    int width = 0, height = 0, sub = 0, space = 0;
    tjDecompressHeader3(decoder, bytes.data(), bytes.size(), &width, &height, &sub, &space);
    tjDestroy(decoder);
    return {width, height};
}

TEST_F(AccountCallsTest, AvatarUploadSendsTwoJpegCopiesAndTakesThePhotoNumber)
{
    // One below the top of the range, so the upload must use 32769, the last number before the
    // wrap. It shows in the file name after the user id and, once the upload has succeeded, in the
    // stored number.
    m_user->setPhoneNum(32768);
    Answers answers;
    m_sender.uploadPhotoImage(gradient(640, 480), answers.block());
    ASSERT_TRUE(pump([&] { return answers.heard.size() == 1; }));
    EXPECT_TRUE(answers.heard[0].first) << answers.heard[0].second;
    EXPECT_EQ(answers.heard[0].second, "上传成功");

    auto sent = requestsTo("/userinfo/upload/avatar.html");
    ASSERT_EQ(sent.size(), 1u);
    const auto& request = sent[0];
    EXPECT_EQ(request.param("name"), "1001_32769.png");
    // These point into the recorded request, so the list it came from must stay alive while they
    // are used. An absent part gives null.
    const auto* big = request.part("big");
    const auto* small = request.part("small");
    ASSERT_TRUE(big && small);
    EXPECT_TRUE(big->fileName.empty());
    EXPECT_EQ(request.param("size"), std::to_string(small->content.size()));
    // A 640 x 480 picture comes out as two squares, so the copies do not keep the source's
    // proportions. Reading the headers also proves that the content is JPEG although the name ends
    // in .png.
    EXPECT_EQ(jpegSize({big->content.begin(), big->content.end()}), std::make_pair(720, 720));
    EXPECT_EQ(jpegSize({small->content.begin(), small->content.end()}), std::make_pair(200, 200));
    EXPECT_EQ(m_user->storedPhoneNum(), 32769);
}

TEST_F(AccountCallsTest, AvatarRefusedOrUnsentLeavesThePhotoNumber)
{
    m_user->setPhoneNum(32100);
    // The refusal carries a photo number of its own. A client that took it would store 5, and one
    // that counted up regardless 32101; the number must stay 32100.
    m_peer.route("POST", "/userinfo/upload/avatar.html",
                 peers::jsonReply({{"code", 0}, {"msg", "上传失败"}, {"data", {{"photo_num", 5}}}}));
    Answers refused;
    m_sender.uploadPhotoImage(gradient(100, 100), refused.block());
    ASSERT_TRUE(pump([&] { return refused.heard.size() == 1; }));
    EXPECT_EQ(refused.heard[0], std::make_pair(false, nlohmann::json("上传失败")));
    EXPECT_EQ(m_user->storedPhoneNum(), 32100);

    // Nothing to scale: nothing is sent.
    m_peer.clearRequests();
    Answers empty;
    m_sender.uploadPhotoImage(platform::Image(), empty.block());
    // There is no wait here: an empty picture must be answered before the call returns.
    ASSERT_EQ(empty.heard.size(), 1u);
    EXPECT_FALSE(empty.heard[0].first);
    EXPECT_EQ(m_peer.requests().size(), 0u);
}

TEST_F(AccountCallsTest, ReportsAndPasswordResetAnswerTheServiceCode)
{
    CodeAnswer report, reasons, reset;
    m_sender.complain(2001, report.block());
    m_sender.complainTitleContent(2001, "spam & ads", "", reasons.block());
    m_sender.changePassword("13800000000", "1234", "newpass", reset.block());
    ASSERT_TRUE(pump([&] { return report.done && reasons.done && reset.done; }));
    EXPECT_EQ(report.code, 1);
    EXPECT_EQ(report.message, "举报成功");
    EXPECT_EQ(reset.code, 1);
    auto sent = requestsTo("/userinfo/report.html");
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& request : sent) {
        EXPECT_EQ(request.param("reproted_user_id"), "2001");
        // Only the report with reasons has this field, which tells the two apart in whatever order
        // they arrived.
        if (request.params.count("content")) {
            EXPECT_EQ(request.param("content"), "spam%20%26%20ads");
            EXPECT_EQ(request.param("contents"), "");
        }
    }
    // The new password leaves sealed, never as typed.
    auto resetSent = requestsTo("/userinfo/editinfo/repass.html");
    ASSERT_EQ(resetSent.size(), 1u);
    EXPECT_NE(resetSent[0].param("password"), "newpass");
    EXPECT_EQ(resetSent[0].param("type"), "3");

    // Set only now, because the reports above needed the same path to answer.
    m_peer.fail("", "/userinfo/report.html", peers::HttpPeerFailure::Refused);
    CodeAnswer failed;
    m_sender.complain(2001, failed.block());
    ASSERT_TRUE(pump([&] { return failed.done; }));
    // A request that gets no reply answers -1 with a fixed text, apart from the 1 of a success and
    // the 0 the service sends with a refusal.
    EXPECT_EQ(failed.code, -1);
    EXPECT_EQ(failed.message, NSObjectXX::kNetworkFailureText);
}

} // namespace
