// Payment and withdrawal calls against the demo world's pay centre: receipts,
// the balance with its login kind, the withdrawal family's codes, the
// withdrawable amount, and that account numbers and ID cards stay out of the log.
#include "ServicePeerFixture.h"

#include "foundation/Base64.h"
#include "platform/storekit/SKPaymentTransaction.h"

#include "web_api/NSObjectXX.h"

#include "model/VMCurrentUserItem.h"
#include "peers/ClosedPorts.h"
#include "peers/DroppingHttpServer.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "web_api/ServerURL.h"

#include <memory>
#include <vector>

using web_test::pump;

namespace {

// The request layer's time-out while it lives.
class ShortTimeOut {
public:
    explicit ShortTimeOut(std::chrono::milliseconds timeout) { NSObjectHTTP::setTimeoutForTesting(timeout); }
    ~ShortTimeOut() { NSObjectHTTP::setTimeoutForTesting(NSObjectHTTP::kTimeout); }
};

class PaymentCallsTest : public ServicePeerTest {
protected:
    Answer run(const std::function<void(XXSuccessCallback)>& call)
    {
        Answer answer;
        call(answer.block());
        EXPECT_TRUE(pump([&] { return answer.calls > 0; }));
        return answer;
    }

    // The two withdrawal calls that move an anchor's earnings, by their paths.
    std::vector<std::pair<const char*, std::function<void(XXSuccessCallback)>>> moneyMovingWithdrawals()
    {
        return {
            {"/paycenter/withdrawcash/commit.html",
             [this](XXSuccessCallback block) { m_sender.liveZovuGetMoneywithPrice("50", std::move(block)); }},
            {"/paycenter/withdrawcom/success.html",
             [this](XXSuccessCallback block) {
                 m_sender.liveZovuGetMoneyCommit({{"inputMoney", "50"}, {"myMoney", "100"}, {"vcode", "1234"}},
                                                 std::move(block));
             }},
        };
    }

    NSObjectXX m_sender;
};

TEST(BalanceLoginType, EveryKindHasItsNumber)
{
    const std::pair<const char*, const char*> rows[] = {
        {"QQ", "1"}, {"WECHAT", "2"}, {"WEIBO", "3"}, {"MORA", "4"},
        {"PHONE", "5"}, {"", "5"}, {"qq", "5"},  // kinds are matched exactly
    };
    for (auto [kind, number] : rows)
        EXPECT_EQ(NSObjectXX::balanceLoginType(kind), number) << kind;
}

TEST_F(PaymentCallsTest, BalanceIsStoredOnTheUserWhoAsked)
{
    platform::UserDefaults::standard().set("logintype", "PHONE");
    CodeAnswer answer;
    m_sender.getTotalAccount(answer.block());
    ASSERT_TRUE(pump([&] { return answer.done; }));
    EXPECT_EQ(answer.code, 1);
    EXPECT_EQ(m_user->userBalance(), peers::ServiceWorld::kStartBalance);
    auto sent = requestsTo("/userinfo/getuserinfo/virtual.html");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("logintype"), "5");
    EXPECT_EQ(sent[0].param("user_id"), "1001");

    // A refusal leaves the balance.
    m_peer.route("POST", "/userinfo/getuserinfo/virtual.html",
                 peers::jsonReply({{"code", 0}, {"msg", "busy"}, {"data", {{"price", 5}}}}));
    CodeAnswer refused;
    m_sender.getTotalAccount(refused.block());
    ASSERT_TRUE(pump([&] { return refused.done; }));
    EXPECT_EQ(refused.code, 0);
    EXPECT_EQ(refused.message, "busy");
    EXPECT_EQ(m_user->userBalance(), peers::ServiceWorld::kStartBalance);
}

TEST_F(PaymentCallsTest, BalanceForSomeoneNoLongerLoggedInIsNotStoredAndTheCallerHearsAFailure)
{
    m_peer.route("POST", "/userinfo/getuserinfo/virtual.html",
                 peers::jsonReply({{"code", 1}, {"msg", ""}, {"data", {{"price", 5000}}}}));
    m_peer.hold("POST", "/userinfo/getuserinfo/virtual.html");
    CodeAnswer answer;
    m_sender.getTotalAccount(answer.block());
    ASSERT_TRUE(m_peer.waitForRequests(1, std::chrono::seconds(5)));
    auto next = logIn();  // another login while the reply is on its way
    m_peer.release("POST", "/userinfo/getuserinfo/virtual.html");
    ASSERT_TRUE(pump([&] { return answer.done; }));
    EXPECT_EQ(answer.code, -1);
    EXPECT_EQ(m_user->userBalance(), 0);
    EXPECT_EQ(next->userBalance(), 0);
}

TEST_F(PaymentCallsTest, AForcedLogOutStillReachesTheBalanceCaller)
{
    m_peer.route("POST", "/userinfo/getuserinfo/virtual.html",
                 peers::jsonReply({{"code", -100}, {"msg", "elsewhere"}}));
    CodeAnswer answer;
    m_sender.getTotalAccount(answer.block());
    ASSERT_TRUE(pump([&] { return answer.done; }));
    EXPECT_EQ(answer.code, -100);
    EXPECT_EQ(answer.message, "elsewhere");
    EXPECT_EQ(m_user->ID, 0);  // the log-out ran first
}

TEST_F(PaymentCallsTest, WithdrawalApplicationNeedsACompleteAccount)
{
    struct Row {
        const char* why;
        nlohmann::json account;  // bound before applying; null: none bound
        bool ok;
        nlohmann::json data;
    };
    const nlohmann::json full = {{"user_name", "Lin"}, {"user_mobile", "13800000000"},
                                 {"alipay_num", "6222020200112233"}, {"idcard", "11010519491231002X"},
                                 {"vcode", "1234"}};
    auto without = [&](const char* key) {
        auto account = full;
        account[key] = "";
        return account;
    };
    const Row rows[] = {
        {"no account: -300", nullptr, false, "请完善提现所需账户"},
        {"no alipay number: -320", without("alipay_num"), false, "请完善提现所需账户"},
        {"no ID card: -340", without("idcard"), false, "请完善提现所需账户"},
        {"complete", full, true, {{"mobile_num", "13800000000"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        if (!row.account.is_null()) {
            auto bound = run([&](auto block) { m_sender.liveZovuGetMoneySetUserAcount(row.account, block); });
            ASSERT_TRUE(bound.ok) << bound.data;
        }
        auto applied = run([&](auto block) { m_sender.liveZovuGetMoneywithPrice("50", block); });
        EXPECT_EQ(applied.ok, row.ok);
        EXPECT_EQ(applied.data, row.data);
    }
    EXPECT_EQ(requestsTo("/paycenter/withdrawcash/commit.html").back().param("money"), "50");
}

TEST_F(PaymentCallsTest, WithdrawalFamilyAnswers)
{
    // History before any application: -300 is an empty history.
    auto empty = run([&](auto block) { m_sender.liveZovuGetMoneyRecordListCallback(block); });
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.data.is_null());

    // The summary reports what the account earned from gifts.
    m_world->creditEarnings(peers::ServiceWorld::kAccountId, 1234);
    auto summary = run([&](auto block) { m_sender.liveZovuGetMoneyCallback(block); });
    EXPECT_TRUE(summary.ok);
    EXPECT_EQ(summary.data.value("myVirtualMoney", 0), 1234);

    auto unbound = run([&](auto block) { m_sender.liveZovuGetMoneyUserAcountInfoCallback(block); });
    EXPECT_FALSE(unbound.ok);
    EXPECT_EQ(unbound.data, "未绑定提现账户");

    auto confirm = run([&](auto block) {
        m_sender.liveZovuGetMoneyCommit({{"inputMoney", "50"}, {"myMoney", "100"}, {"vcode", "1234"}}, block);
    });
    // Nothing applied for yet: the service has nothing to confirm.
    EXPECT_FALSE(confirm.ok);
    EXPECT_EQ(confirm.data, "请先申请提现");
    auto sent = requestsTo("/paycenter/withdrawcom/success.html");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("p_id"), "160");

    // A success whose "data"/"info" is no object hands over nothing.
    m_peer.route("POST", "/paycenter/withdrawcash/index.html", peers::jsonReply({{"code", 1}, {"data", {{"info", "x"}}}}));
    auto odd = run([&](auto block) { m_sender.liveZovuGetMoneyCallback(block); });
    EXPECT_TRUE(odd.ok);
    EXPECT_TRUE(odd.data.is_null());

    m_peer.fail("", "/paycenter/withdrawcash/index.html", peers::HttpPeerFailure::Refused);
    auto failed = run([&](auto block) { m_sender.liveZovuGetMoneyCallback(block); });
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.data, NSObjectXX::kLinkFailureText);

    // Without a login nothing is sent.
    VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
    m_peer.clearRequests();
    Answer none;
    m_sender.liveZovuGetMoneywithPrice("1", none.block());
    EXPECT_EQ(none.calls, 1);
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(m_peer.requests().size(), 0u);
}

TEST_F(PaymentCallsTest, WithdrawableAmountIsTheNumbersText)
{
    m_peer.route("POST", "/paycenter/withdrawcash/remain.html",
                 peers::jsonReply({{"code", 1}, {"msg", ""}, {"data", 12.5}}));
    CodeAnswer answer;
    m_sender.getExchangeAccount(answer.block());
    ASSERT_TRUE(pump([&] { return answer.done; }));
    EXPECT_EQ(answer.code, 1);
    EXPECT_EQ(answer.message, "12.5");
}

TEST_F(PaymentCallsTest, ReceiptsCarryTheRoomOnlyWhenThereIsOne)
{
    // The store's receipts of two transactions, as the purchase manager sends them.
    const auto receipt = [](const std::string& transaction) {
        return Base64::base64EncodedString(
            platform::SKPaymentTransaction::receiptFor("com.brisel.InAppPurchase.one", transaction));
    };
    CodeAnswer first, again, inRoom;
    m_sender.verifyAppInPurchase(1001, "T1", receipt("T1"), 0, first.block());
    ASSERT_TRUE(pump([&] { return first.done; }));
    m_sender.verifyAppInPurchase(1001, "T1", receipt("T1"), 0, again.block());
    m_sender.verifyAppInPurchase(1001, "T2", receipt("T2"), 80001, inRoom.block());
    ASSERT_TRUE(pump([&] { return again.done && inRoom.done; }));
    EXPECT_EQ(first.code, 1);
    EXPECT_EQ(again.code, -202);  // the purchase manager stops retrying on it
    EXPECT_EQ(inRoom.code, 1);
    auto sent = requestsTo("/paycenter/applepay.html");
    ASSERT_EQ(sent.size(), 3u);
    // The last two travel side by side: each is found by its transaction.
    for (const auto& request : sent)
        EXPECT_EQ(request.param("hall_id"), request.param("transaction_id") == "T2" ? "80001" : "");
    EXPECT_EQ(sent[0].params.count("hall_id"), 0u);
    EXPECT_EQ(sent[0].param("clientid"), "160");
    EXPECT_EQ(sent[0].param("paytype"), "apple");

    CodeAnswer total;
    m_sender.getAppInPurchaseDayTotal(total.block());
    ASSERT_TRUE(pump([&] { return total.done; }));
    EXPECT_EQ(total.code, 1);
}

TEST_F(PaymentCallsTest, AccountNumbersAndIdCardsNeverReachTheLog)
{
    std::vector<std::string> lines;
    std::mutex lock;
    platform::Log::setSink([&](platform::LogLevel, const std::string& line) {
        std::lock_guard guard(lock);
        lines.push_back(line);
    });
    const nlohmann::json account = {{"user_name", "Lin"}, {"user_mobile", "13800000000"},
                                    {"alipay_num", "6222020200112233"}, {"idcard", "11010519491231002X"},
                                    {"vcode", "9876"}};
    run([&](auto block) { m_sender.liveZovuGetMoneySetUserAcount(account, block); });
    run([&](auto block) { m_sender.liveZovuGetMoneyUserAcountInfoCallback(block); });
    platform::Log::setSink({});
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines)
        for (const char* secret : {"6222020200112233", "11010519491231002X", "9876", "sandbox-token-1001"})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

// The two calls that move an anchor's earnings report success only on a code
// that is one JSON integer, said once, in one JSON object. Every other answer
// is a failure the screen reports as unconfirmed: a lenient reading turns a
// refusal, a queued review or a garbled reply into "done".
TEST_F(PaymentCallsTest, WithdrawalsSucceedOnlyOnAClearCode)
{
    struct Row {
        const char* reply;
        bool ok;
    };
    const Row rows[] = {
        {R"j({"code":"1","msg":"m"})j", false},
        {R"j({"code":1.9,"msg":"m"})j", false},
        {R"j({"code":true,"msg":"m"})j", false},
        {R"j({"code":"1 (review)","msg":"m"})j", false},
        {R"j({"code":0,"code":1,"msg":"m"})j", false},
        {R"j({"code":-1,"code":1,"msg":"m"})j", false},
        {R"j({"code":1,"code":1,"msg":"m"})j", false},  // said twice is not said once, even alike
        {R"j({"code":1.0,"msg":"m"})j", false},
        {R"j({"code":" 1","msg":"m"})j", false},
        {R"j({"code":1e0,"msg":"m"})j", false},
        {R"j({"code":null,"code":1})j", false},
        {R"j({"code":1,"data":{"info":{"mobile_num":"1"},"info":{"mobile_num":"2"}}})j", false},
        {R"j([{"code":1}])j", false},
        {R"j({"msg":"m"})j", false},
        // The control: a clear success is still one.
        {R"j({"code":1,"msg":"m","data":{"info":{"mobile_num":"13800000000"}}})j", true},
    };
    const auto routes = moneyMovingWithdrawals();
    for (const auto& [path, call] : routes) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(path) + " " + row.reply);
            m_peer.route("POST", path, [reply = std::string(row.reply)](const peers::HttpPeerRequest&) {
                return peers::HttpPeerReply::text(reply, "application/json");
            });
            auto answer = run(call);
            EXPECT_EQ(answer.calls, 1);
            EXPECT_EQ(answer.ok, row.ok) << answer.data;
            if (row.ok)
                EXPECT_EQ(answer.data, (nlohmann::json{{"mobile_num", "13800000000"}}));
            else
                EXPECT_EQ(answer.data, NSObjectXX::kUnconfirmedWithdrawalText);
        }
    }
}

// A reply that writes its code twice, once as a success and once as a
// log-out, is no verdict on either call that moves earnings: the withdrawal
// stays unconfirmed, as every other money route reads it, never a link
// failure that invites a second application.
TEST_F(PaymentCallsTest, AWithdrawalReplyThatAlsoSaysLoggedOutIsUnconfirmed)
{
    const auto routes = moneyMovingWithdrawals();
    for (const auto& [path, call] : routes) {
        SCOPED_TRACE(path);
        m_user = logIn();
        m_peer.route("POST", path, [](const peers::HttpPeerRequest&) {
            return peers::HttpPeerReply::text(R"j({"code":1,"code":-100,"msg":"m"})j", "application/json");
        });
        auto answer = run(call);
        EXPECT_EQ(answer.calls, 1);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.data, NSObjectXX::kUnconfirmedWithdrawalText);
    }
}

// The balance and the withdrawable amount are read as strictly: a repeated or
// unclear code stores no balance and hands over no amount.
TEST_F(PaymentCallsTest, BalanceAndAmountNeedAClearCode)
{
    const char* const unclear[] = {
        R"j({"code":0,"code":1,"msg":"","data":{"price":777}})j",
        R"j({"code":"1","msg":"","data":{"price":777}})j",
        R"j({"code":1,"msg":"","data":{"price":5,"price":777}})j",
        R"j({"code":1.0,"msg":"","data":777})j",
    };
    for (const char* reply : unclear) {
        SCOPED_TRACE(reply);
        for (const char* path : {"/userinfo/getuserinfo/virtual.html", "/paycenter/withdrawcash/remain.html"})
            m_peer.route("POST", path, [text = std::string(reply)](const peers::HttpPeerRequest&) {
                return peers::HttpPeerReply::text(text, "application/json");
            });
        m_user->setUserBalance(42);
        CodeAnswer balance, amount;
        m_sender.getTotalAccount(balance.block());
        m_sender.getExchangeAccount(amount.block());
        ASSERT_TRUE(pump([&] { return balance.done && amount.done; }));
        EXPECT_EQ(balance.code, -1);
        EXPECT_EQ(m_user->userBalance(), 42);
        EXPECT_EQ(amount.code, -1);
        EXPECT_EQ(amount.message, NSObjectXX::kNetworkFailureText);
    }
}

// A withdrawal that moves money and heard no verdict may have been made all
// the same when its request reached the server: the server failed on its own
// (5xx), the connection was lost once the request was out, or no answer came
// in time. The user reads that it is unconfirmed and looks at the record
// before applying again. One that surely never reached the server (refused,
// an unknown host, no connection made in time), or that the server turned
// down as a request (4xx), is a link failure, to be tried again; so is every
// failure of the calls that move nothing.
TEST_F(PaymentCallsTest, AWithdrawalThatMayHaveReachedTheServerIsUnconfirmed)
{
    using peers::HttpPeerFailure;
    const peers::ClosedPorts closed;
    enum class Host { Peer, Dropping, Refusing, Unknown, NeverConnecting };
    struct Row {
        const char* why;
        Host host;
        HttpPeerFailure failure;
        int status;  // of the peer's own reply, when it answers one
        bool reached;
    };
    const Row rows[] = {
        {"the server's own error", Host::Peer, HttpPeerFailure::ServerError, 0, true},
        {"a gateway's 503", Host::Peer, HttpPeerFailure::None, 503, true},
        {"the connection lost once the request was read", Host::Dropping, HttpPeerFailure::None, 0, true},
        {"no answer within the time-out", Host::Peer, HttpPeerFailure::Timeout, 0, true},
        {"a 404", Host::Peer, HttpPeerFailure::None, 404, false},
        {"connection refused", Host::Refusing, HttpPeerFailure::None, 0, false},
        {"an unknown host", Host::Unknown, HttpPeerFailure::None, 0, false},
        {"no connection made within the time-out", Host::NeverConnecting, HttpPeerFailure::None, 0, false},
    };
    struct Call {
        const char* path;
        bool movesMoney;
        std::function<void(XXSuccessCallback)> send;
    };
    const Call calls[] = {
        {"/paycenter/withdrawcash/commit.html", true,
         [&](XXSuccessCallback block) { m_sender.liveZovuGetMoneywithPrice("50", std::move(block)); }},
        {"/paycenter/withdrawcom/success.html", true,
         [&](XXSuccessCallback block) {
             m_sender.liveZovuGetMoneyCommit({{"inputMoney", "50"}, {"myMoney", "100"}, {"vcode", "1234"}},
                                             std::move(block));
         }},
        {"/paycenter/withdrawcash/index.html", false,
         [&](XXSuccessCallback block) { m_sender.liveZovuGetMoneyCallback(std::move(block)); }},
    };
    for (const auto& call : calls) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(call.path) + ": " + row.why);
            // Only the rows that wait out the time-out have a short one: a
            // slow 404 on a loaded machine must not become one.
            const bool waits = row.failure == HttpPeerFailure::Timeout || row.host == Host::NeverConnecting;
            const ShortTimeOut timeOut(waits ? std::chrono::milliseconds(2000) : NSObjectHTTP::kTimeout);
            std::unique_ptr<peers::DroppingHttpServer> dropping;
            switch (row.host) {
            case Host::Peer:
                ServerURL::setApiHost(m_peer.url("/"));
                break;
            case Host::Dropping:
                dropping = std::make_unique<peers::DroppingHttpServer>(
                    peers::DroppingHttpServer::startingWith("POST "), peers::DroppingHttpServer::Drops::Every);
                ServerURL::setApiHost(dropping->url("/"));
                break;
            case Host::Refusing:
                ServerURL::setApiHost(closed.refusing());
                break;
            case Host::Unknown:
                ServerURL::setApiHost("http://velmora-pay-centre.invalid/");
                break;
            case Host::NeverConnecting:
                ServerURL::setApiHost(closed.neverConnecting());
                break;
            }
            m_peer.fail("POST", call.path, row.failure);
            if (row.status != 0) {
                m_peer.route("POST", call.path, peers::HttpPeerReply::text("<html>error</html>", "text/html", row.status));
            }
            const size_t received = requestsTo(call.path).size();
            Answer answer;
            call.send(answer.block());
            ASSERT_TRUE(pump([&] { return answer.calls > 0; }));
            EXPECT_EQ(answer.calls, 1);
            EXPECT_FALSE(answer.ok);
            const std::string expected = row.reached && call.movesMoney ? NSObjectXX::kUnconfirmedWithdrawalText
                                                                        : NSObjectXX::kLinkFailureText;
            EXPECT_EQ(answer.data, expected);
            if (row.host == Host::Peer) {
                EXPECT_EQ(requestsTo(call.path).size(), received + 1);
            }
            if (dropping) {
                EXPECT_EQ(dropping->picked(), 1);
            }
            m_peer.fail("POST", call.path, HttpPeerFailure::None);
        }
    }
    ServerURL::setApiHost(m_peer.url("/"));
}

} // namespace
