// What each road that moves money makes of a reply the pay centre sent with
// status 200: the verdict it passes on (and, for the balance, what it stores),
// or no verdict at all, in which case the receipt or request stays as after a
// lost reply. A reply is read to its last byte: a NUL, a second value or
// anything but white space after the value leaves it unread.
#include "ServicePeerFixture.h"

#include "web_api/NSObjectXX.h"

#include "model/VMCurrentUserItem.h"

#include <functional>
#include <optional>
#include <string>

using web_test::pump;

namespace {

// The object, a NUL byte and what came after it, as a server's buffer that
// was not cleared might send it.
std::string afterNul(const std::string& value, const std::string& rest)
{
    return value + std::string(1, '\0') + rest;
}

class MoneyRepliesTest : public ServicePeerTest {
protected:
    static constexpr int64_t kStoredBalance = 42;

    struct Road {
        const char* path;
        // What the caller heard: "code N", "no verdict", or "connection
        // failure"; the balance road adds what it stored.
        std::function<std::string()> call;
    };

    void answerWith(const char* path, const std::string& body)
    {
        m_peer.route("POST", path, [body](const peers::HttpPeerRequest&) {
            return peers::HttpPeerReply::text(body, "application/json");
        });
    }

    std::string heard(const std::function<void(XXCodeCallback)>& call)
    {
        CodeAnswer answer;
        call(answer.block());
        if (!pump([&] { return answer.done; }))
            return "no answer";
        if (answer.code == -1 && answer.message == NSObjectXX::kNetworkFailureText)
            return "no verdict";
        return "code " + std::to_string(answer.code);
    }

    std::string heardWithdrawal(const std::function<void(XXSuccessCallback)>& call)
    {
        Answer answer;
        call(answer.block());
        if (!pump([&] { return answer.calls > 0; }))
            return "no answer";
        if (answer.ok)
            return "code 1";
        if (answer.data == NSObjectXX::kUnconfirmedWithdrawalText)
            return "no verdict";
        if (answer.data == NSObjectXX::kLinkFailureText)
            return "connection failure";
        return "code 0";
    }

    std::string heardBalance()
    {
        m_user->setUserBalance(kStoredBalance);
        std::string outcome = heard([&](XXCodeCallback block) { m_sender.getTotalAccount(std::move(block)); });
        if (m_user->userBalance() != kStoredBalance)
            outcome += " (stored " + std::to_string(m_user->userBalance()) + ")";
        return outcome;
    }

    std::vector<Road> roads()
    {
        return {
            {"/paycenter/applepay.html",
             [this] {
                 return heard([&](XXCodeCallback block) {
                     m_sender.verifyAppInPurchase(peers::ServiceWorld::kAccountId, "T1", "cmVjZWlwdA==", 0,
                                                  std::move(block));
                 });
             }},
            {"/paycenter/withdrawcash/commit.html",
             [this] {
                 return heardWithdrawal(
                     [&](XXSuccessCallback block) { m_sender.liveZovuGetMoneywithPrice("50", std::move(block)); });
             }},
            {"/paycenter/withdrawcom/success.html",
             [this] {
                 return heardWithdrawal([&](XXSuccessCallback block) {
                     m_sender.liveZovuGetMoneyCommit({{"inputMoney", "50"}, {"myMoney", "100"}, {"vcode", "1234"}},
                                                     std::move(block));
                 });
             }},
            {"/paycenter/withdrawcash/remain.html",
             [this] { return heard([&](XXCodeCallback block) { m_sender.getExchangeAccount(std::move(block)); }); }},
            {"/userinfo/getuserinfo/virtual.html", [this] { return heardBalance(); }},
        };
    }

    NSObjectXX m_sender;
};

// Every row is sent on all five roads. A verdict of 0 is a refusal each road
// reads alike; a row with a verdict of 1 would mean something different on
// each, so the shapes that could pass for a success are all no verdict.
TEST_F(MoneyRepliesTest, AReplyIsReadToItsLastByteOnEveryRoad)
{
    const std::string success = R"j({"code":1,"msg":"m","data":{"price":500}})j";
    struct Row {
        const char* why;
        std::string reply;
        std::optional<int64_t> verdict;
    };
    const Row rows[] = {
        {"a NUL, then a second object that would refuse", afterNul(success, R"j({"code":0})j"), std::nullopt},
        {"a NUL, then a proxy's error page", afterNul(success, "<html>error</html>"), std::nullopt},
        {"a NUL and nothing after it", afterNul(success, ""), std::nullopt},
        {"a NUL before white space", afterNul(success, "  \n"), std::nullopt},
        {"a NUL before the value", afterNul("", success), std::nullopt},
        // Unreadable replies: the withdrawal roads once took these for a
        // failure to connect, which invites the same withdrawal again.
        {"two objects back to back", success + R"j({"code":0})j", std::nullopt},
        {"trailing garbage", success + " ok", std::nullopt},
        {"a trailing comment", success + " // done", std::nullopt},
        {"NaN", R"j({"code":NaN,"msg":"m"})j", std::nullopt},
        {"Infinity", R"j({"code":Infinity,"msg":"m"})j", std::nullopt},
        {"a code past the range of a double", R"j({"code":1e400,"msg":"m"})j", std::nullopt},
        // The request layer reads the last "code" as a forced log-out.
        {"a success and a log-out in one object", R"j({"code":1,"code":-100,"msg":"m"})j", std::nullopt},
        // Controls: white space after the value is still the value, and data
        // that repeats a top-level key's name is data's own key, as the
        // entries of a list each have their own.
        {"white space after the value", R"j({"code":0,"msg":"m"} )j" "\r\n\t ", 0},
        {"data that names code again",
         R"j({"code":0,"msg":"ok","data":{"code":7,"list":[{"id":1},{"id":2}]}})j", 0},
    };
    for (const auto& road : roads()) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(road.path) + ": " + row.why);
            // A row that reads as a forced log-out ends the login: each call
            // is made by the demo account logged in afresh.
            m_user = logIn();
            answerWith(road.path, row.reply);
            EXPECT_EQ(road.call(), row.verdict ? "code " + std::to_string(*row.verdict) : "no verdict");
        }
    }
}

// The amounts are read as strictly as the code: a balance that is not one
// JSON integer in range is no balance, and the one stored stays.
TEST_F(MoneyRepliesTest, TheBalanceIsStoredOnlyWhenItIsOneInteger)
{
    struct Row {
        const char* reply;
        const char* heard;
    };
    const Row rows[] = {
        {R"j({"code":1,"msg":"","data":{"price":500}})j", "code 1 (stored 500)"},
        {R"j({"code":1,"msg":"","data":{"price":0}})j", "code 1 (stored 0)"},  // an empty purse is a balance
        {R"j({"code":1,"msg":"","data":{}})j", "no verdict"},
        {R"j({"code":1,"msg":""})j", "no verdict"},
        {R"j({"code":1,"msg":"","data":[500]})j", "no verdict"},
        {R"j({"code":1,"msg":"","data":{"price":1e30}})j", "no verdict"},
        {R"j({"code":1,"msg":"","data":{"price":500.0}})j", "no verdict"},
        {R"j({"code":1,"msg":"","data":{"price":5e2}})j", "no verdict"},
        {R"j({"code":1,"msg":"","data":{"price":"12abc"}})j", "no verdict"},
        {R"j({"code":1,"msg":"","data":{"price":"500"}})j", "no verdict"},
        {R"j({"code":1,"msg":"","data":{"price":true}})j", "no verdict"},
        {R"j({"code":1,"msg":"","data":{"price":null}})j", "no verdict"},
        {R"j({"code":1,"msg":"","data":{"price":9223372036854775808}})j", "no verdict"},
        // A refusal reads no price at all.
        {R"j({"code":0,"msg":"","data":{"price":"12abc"}})j", "code 0"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reply);
        answerWith("/userinfo/getuserinfo/virtual.html", row.reply);
        EXPECT_EQ(heardBalance(), row.heard);
    }
}

// The withdrawable amount is passed on as the number's text, and only a
// JSON number is one.
TEST_F(MoneyRepliesTest, TheWithdrawableAmountIsPassedOnOnlyWhenItIsANumber)
{
    struct Row {
        const char* reply;
        const char* heard;  // "no verdict" or the text the caller got
    };
    const Row rows[] = {
        {R"j({"code":1,"msg":"","data":12.5})j", "12.5"},
        {R"j({"code":1,"msg":"","data":7})j", "7"},
        {R"j({"code":1,"msg":"","data":"12abc"})j", "no verdict"},
        {R"j({"code":1,"msg":"","data":"12.5"})j", "no verdict"},
        {R"j({"code":1,"msg":"","data":true})j", "no verdict"},
        {R"j({"code":1,"msg":"","data":{}})j", "no verdict"},
        {R"j({"code":1,"msg":""})j", "no verdict"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reply);
        answerWith("/paycenter/withdrawcash/remain.html", row.reply);
        CodeAnswer answer;
        m_sender.getExchangeAccount(answer.block());
        ASSERT_TRUE(pump([&] { return answer.done; }));
        if (answer.code == -1 && answer.message == NSObjectXX::kNetworkFailureText)
            EXPECT_STREQ("no verdict", row.heard);
        else
            EXPECT_EQ(std::to_string(answer.code) + " " + answer.message, std::string("1 ") + row.heard);
    }
}

} // namespace
