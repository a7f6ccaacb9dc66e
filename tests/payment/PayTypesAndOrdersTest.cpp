// The older manager's pay-type table, its tier queries, the three channel
// orders with their signatures (checked against OpenSSL's MD5 and the demo
// service), the routing of every reply and failure to the delegate, and the
// price text of a store product (ICU's known forms).
#include "PaymentFixture.h"

#include "payment/SKProductLocalizedPrice.h"

#include "foundation/IdentifierAddition.h"
#include "foundation/VMUitily.h"
#include "web_api/OlderServiceHelpers.h"

#include <cmath>

using namespace payment_test;
using nlohmann::json;

namespace {


// GoogleTest builds a new fixture object for each test, so the recorder starts empty, while the
// manager is one shared instance that outlives the tests. SetUp therefore points the manager at
// this test's recorder.
class LegacyQueries : public PaymentTest {
protected:
    void SetUp() override
    {
        PaymentTest::SetUp();
        manager().setDelegate(told);
    }
    VMInAppPurchaseManager& manager() { return VMInAppPurchaseManager::defaultManager(); }
    std::shared_ptr<RecordingDelegate> told = std::make_shared<RecordingDelegate>();
};

// Keeps the order of the rows, so comparing the result also checks where each row stands in the
// table. Each row must have a "name" that is a string, because operator[] on a const json value
// cannot add a missing key.
std::vector<std::string> names(const json& table)
{
    std::vector<std::string> out;
    for (const auto& row : table)
        out.push_back(row["name"]);
    return out;
}

} // namespace

// Runs the same queries on both editions. Removal goes by a row's type and lookup by its index.
// Type 2 removes all[2] in either edition, though that row is at index 2 in the full table and at
// index 1 in the shorter one.
TEST_F(LegacyQueries, PayTypeTablesOfBothEditions)
{
    const std::vector<std::string> all = {"苹果充值", "^_^银行卡快捷支付^_^", "微信支付", "银行卡快捷支付",
                                          "移动充值卡充值"};
    struct Row {
        bool crack;
        std::vector<std::string> table;
        std::vector<std::string> without2;     // getPayTypeNameList(2)
        // Two rows go here: type 1, which is all[1], and the card row all[4]. The full table
        // leaves 0, 2 and 3, the shorter one 2 and 3.
        std::vector<std::string> vipWithout1;  // getVIPPayTypeList(1): also no card
        std::optional<std::string> name0;
        bool row4;
    };
    const Row rows[] = {
        {false, all, {all[0], all[1], all[3], all[4]}, {all[0], all[2], all[3]}, all[0], true},
        // Without the App Store: its row is gone and the indices move up.
        {true, {all[1], all[2], all[3], all[4]}, {all[1], all[3], all[4]}, {all[2], all[3]}, all[1], false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.crack);
        manager().reloadForTesting(row.crack);
        // Set again after the reload, so the checks below do not depend on the reload keeping the
        // delegate.
        manager().setDelegate(told);
        EXPECT_EQ(manager().isCrack(), row.crack);
        EXPECT_EQ(names(manager().payArrayList()), row.table);
        EXPECT_EQ(manager().getPayTypeNameList(2), row.without2);
        EXPECT_EQ(names(manager().getVIPPayTypeList(1)), row.vipWithout1);
        EXPECT_EQ(names(manager().getPayTypeList(9)), row.table) << "an unknown type removes nothing";
        EXPECT_EQ(manager().getPayTypeName(0), row.name0);
        // Five rows have indices 0 to 4 and four rows 0 to 3, so index 4 exists only in the full
        // table. Index 5 and index -1 are outside both and give no value.
        EXPECT_EQ(manager().getPayType(4).has_value(), row.row4);
        EXPECT_FALSE(manager().getPayTypeName(5));
        EXPECT_FALSE(manager().getPayType(-1));
    }
    // The loop ended on the edition without the App Store, and the manager is still in that state.
    // Index 0 now holds the row of type "1", which shows that the type does not move with the
    // index.
    EXPECT_EQ(*manager().getPayType(0), (json{{"name", all[1]}, {"type", "1"}, {"image", "pay_yinhangCard"}}));
    // The edition without the App Store offers its tiers at once.
    EXPECT_EQ(manager().getProductListInfo(), -100);
    // Nothing is pumped before this check: the delegate must have the tiers by the time the call
    // returns. It is an ASSERT because the next lines dereference the value.
    ASSERT_TRUE(told->products);
    EXPECT_EQ(told->products->size(), 6u);
    EXPECT_EQ((*told->products)[0].proIdentifier, "com.Velmora.InAppPurchase.one");
    EXPECT_EQ((*told->products)[0].proKPoint, "20000K点");
    EXPECT_EQ((*told->products)[0].clientProID, 160);
}

TEST_F(LegacyQueries, TierQueries)
{
    // The reply names one identifier the manager has no tier for and one it knows. Only the known
    // one may reach the delegate, hence a single product below.
    m_peer.route("POST", "/getPayState.php",
                 peers::jsonReply({{"list", {"com.nobody.sells.this", "com.Velmora.InAppPurchase.twoExt"}}}));
    EXPECT_EQ(manager().getCanRechargeProductList(), -1);
    ASSERT_TRUE(pump([&] { return told->products.has_value(); }));
    ASSERT_EQ(told->products->size(), 1u);
    EXPECT_EQ((*told->products)[0].proMoney, "40元");
    auto sent = requestsTo("/getPayState.php");
    ASSERT_EQ(sent.size(), 1u);
    const std::string mac = IdentifierAddition::uniqueGlobalDeviceIdentifier();
    // The signed text is the user id, the device identifier, 160 and the key, joined in this order
    // without separators. The check of a single product puts its identifier between 160 and the
    // key.
    EXPECT_EQ(sent[0].param("sign"), md5Hex("1001" + mac + "160" + peers::ServiceWorld::kPayReceiptKey));

    // A second check of one product while the first is in flight sends nothing.
    m_peer.hold("POST", "/getPayReady.php");
    const std::string six = "com.Velmora.InAppPurchase.sixExt";
    EXPECT_EQ(manager().getCanRechargeWithProductID(six), 1);
    // The peer counts requests from the start of the test: the list query was the first, so this
    // check is the second. Waiting here also fixes the order, so sent[0] below is the request for
    // this product.
    ASSERT_TRUE(m_peer.waitForRequests(2, std::chrono::seconds(5)));
    EXPECT_EQ(manager().getCanRechargeWithProductID(six), 1);
    EXPECT_EQ(manager().getCanRechargeWithProductID("com.Velmora.InAppPurchase.oneExt"), 1);
    ASSERT_TRUE(m_peer.waitForRequests(3, std::chrono::seconds(5)));
    m_peer.release("POST", "/getPayReady.php");
    ASSERT_TRUE(pump([&] { return manager().getCanRechargeRequestList().empty(); }));
    sent = requestsTo("/getPayReady.php");
    // This count proves the repeated check sent nothing, since the wait for a third request would
    // also be met by a duplicate.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].param("sign"), md5Hex("1001" + mac + "160" + six + peers::ServiceWorld::kPayReceiptKey));
    // The two released answers may be heard in either order, so the events are sorted before
    // comparing. "products 1" is left from the list query above.
    std::sort(told->events.begin(), told->events.end());
    EXPECT_EQ(told->events, (std::vector<std::string>{
                                "can com.Velmora.InAppPurchase.oneExt 服务器忙，请稍后尝试！",
                                "cannot com.Velmora.InAppPurchase.sixExt 今日充值已达上限", "products 1"}));

    VMUitily::defaultUitily().setNetWorkStatusOverride(0);
    EXPECT_EQ(manager().getCanRechargeProductList(), 1001);
    EXPECT_EQ(manager().getCanRechargeWithProductID(six), 1001);
}

TEST_F(LegacyQueries, ChannelOrdersAreSigned)
{
    struct Row {
        // The three order methods share one signature, so a member pointer lets a single loop play
        // them all.
        void (VMInAppPurchaseManager::*order)(int64_t, const std::string&, int64_t, int64_t);
        const char* path;
        const char* word;
        std::string key;
        const char* product;  // "pid" or "cpid"
        int64_t agent, room;
        const char* event;
    };
    // The first two channels sign with the receipt key minus its first character, the third with a
    // key of its own.
    const std::string orderKey = std::string(peers::ServiceWorld::kPayReceiptKey).substr(1);
    const Row rows[] = {
        {&VMInAppPurchaseManager::getEpayOrderNumber, "/payeco/payecodetail.php", "payeco", orderKey, "pid", 0, 7,
         "payeco"},
        {&VMInAppPurchaseManager::getWeiXinOrderNumber, "/wechat/wechatdetail.php", "wechat", orderKey, "pid", 3, 7,
         "wechat"},
        {&VMInAppPurchaseManager::getPPOrderWithNumber, "/ppPay/ppAppPay.php", "ppPay", peers::ServiceWorld::kPayPPKey,
         "cpid", 3, 7, "pp"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.word);
        told->events.clear();
        (manager().*row.order)(1001, "30", row.agent, row.room);
        ASSERT_TRUE(pump([&] { return !told->events.empty(); }));
        auto sent = requestsTo(row.path);
        ASSERT_EQ(sent.size(), 1u);
        const auto& r = sent[0];
        const std::string time = r.param("time");
        char now[32];
        // The floor comes first because printing with no decimals rounds: 12.7 would come out as
        // 13 instead of 12.
        std::snprintf(now, sizeof now, "%0.f", std::floor(OlderServiceHelpers::now()));
        EXPECT_EQ(time, now);
        // The second argument, "30", goes into the signature, while the product field carries 160.
        // The time is taken from the request itself, so the signature is recomputed over exactly
        // what was sent.
        EXPECT_EQ(r.param("sign"), md5Hex("1001" + std::string("30") + time + "160" + row.word + row.key));
        EXPECT_EQ(r.param(row.product), "160");
        EXPECT_EQ(r.param("pay_type"), row.word);
        // Agent and room only together.
        EXPECT_EQ(r.params.count("agentid"), row.agent != 0 ? 1u : 0u);
        EXPECT_EQ(r.params.count("hallid"), row.agent != 0 ? 1u : 0u);
        // The demo service checked the signature and gave an order.
        ASSERT_EQ(told->events.size(), 1u);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(told->events[0].rfind(std::string(row.event) + " ", 0), 0u);
        EXPECT_NE(told->events[0].find("\"code\":1"), std::string::npos) << told->events[0];
    }
}

// The requests are built by hand and given straight to the manager's two handlers, so no network
// is involved. An empty expectation means the delegate hears nothing. With an empty form, the
// wechat address routes a reply but not a failure, while the payeco address routes both.
TEST_F(LegacyQueries, RepliesAndFailuresAreRoutedByAddressThenByForm)
{
    struct Row {
        std::string url;
        platform::HttpFields form;
        const char* finished;  // what the delegate hears of a reply
        const char* failed;    // and of a failure
    };
    const std::string host = "http://127.0.0.1:9/";
    const Row rows[] = {
        {host + "getPayState.php", {}, "products none", "products none"},  // the reply "x" has no list
        {host + "payeco/payecodetail.php", {}, "payeco x", "payeco "},
        {host + "wechat/wechatdetail.php", {}, "wechat x", ""},             // a failure of its own goes by form
        {host + "ppPay/ppAppPay.php", {}, "pp x", ""},
        {host + "paycenter/alipay.html", {}, "web x", ""},
        {host + "other.php", {{"pay_type", "wechat"}}, "wechat x", "wechat "},
        {host + "other.php", {{"pay_type", "payeco"}}, "payeco x", "payeco "},
        {host + "other.php", {{"paytype", "zfbapp"}}, "web x", "web "},
        {host + "other.php", {{"paytype", "bankapp"}}, "web x", "web "},
        {host + "other.php", {{"pay_type", "ppPay"}}, "web x", ""},         // a failed PP form reaches nobody
        {host + "other.php", {{"a", "b"}}, "", ""},
        {host + "interface/addMobileVip.php", {{"paytype", "wechat"}}, "wechat x", "wechat "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url + " " + (row.form.empty() ? "" : row.form[0].second));
        for (bool failure : {false, true}) {
            told->events.clear();
            told->products.reset();
            auto request = std::make_shared<VMFormRequest>(row.url, row.url);
            request->postData = row.form;
            if (failure)
                request->error = VMFormRequestError{platform::HttpErrorCode::Timeout, "请求超时"};
            else
                request->responseData = {'x'};
            if (failure)
                manager().requestFailed(request);
            else
                manager().requestFinished(request);
            // An empty expectation must become an empty list, because a list holding one empty
            // string would demand one event.
            const std::string expected = failure ? row.failed : row.finished;
            EXPECT_EQ(told->events, expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected})
                << (failure ? "failure" : "reply");
        }
    }
    // A request kept under a key leaves the in-flight list when answered.
    EXPECT_EQ(manager().getCanRechargeWithProductID("com.Velmora.InAppPurchase.twoExt"), 1);
    ASSERT_TRUE(pump([&] { return manager().getCanRechargeRequestList().empty(); }));
    std::map<std::string, std::shared_ptr<VMFormRequest>> list = {
        {"a", std::make_shared<VMFormRequest>("u", "u")}, {"b", std::make_shared<VMFormRequest>("v", "v")}};
    // The pointer serves as an identity: the first removal returns the key it was found under and
    // drops that entry, the second finds nothing and returns no key, and "a" stays.
    const auto* b = list["b"].get();
    EXPECT_EQ(VMInAppPurchaseManager::removeDictionary(list, b), "b");
    EXPECT_EQ(VMInAppPurchaseManager::removeDictionary(list, b), std::nullopt);
    EXPECT_EQ(list.size(), 1u);
}

TEST(LocalizedPrice, CurrencyOfTheProductsLocale)
{
    struct Row {
        double price;
        const char* locale;
        const char* text;  // ICU's currency form for the locale
    };
    // The locale chooses the symbol. Whole prices still show two decimals, and 1299 shows the
    // thousands separator.
    const Row rows[] = {
        {6, "zh_CN", "¥6.00"},
        {648, "zh_CN", "¥648.00"},
        {0.99, "en_US", "$0.99"},
        {1299, "en_US", "$1,299.00"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.locale);
        EXPECT_EQ(SKProductLocalizedPrice::localizedPrice({"p", "P", row.price, row.locale}), row.text);
    }
}
