// The signed payment requests of the HTTP core: the VIP purchase fields and
// the wireless recharge body, with signatures checked against OpenSSL's MD5.
#include "WebTestSupport.h"

#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMInAppPurchaseProductItem.h"
#include "model/VMRoomItem.h"
#include "web_api/ServerURL.h"
#include "web_api/VMOlderServiceClient.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <map>

namespace {

// Builds VIP and recharge payment requests through the older service client and compares them
// field by field with expected values; the tests read the returned requests and never send them.
// The fixture first puts a user and a host into shared state, from which the builders take the
// payer and the URL, and clears both afterwards. Bodies are split back into ordered fields without
// percent-decoding, so the tests see the text exactly as it would travel. Signatures are
// recomputed here with OpenSSL from the expected inputs and the fixture's keys, independently of
// the client's own result.
std::string opensslMd5(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text.data(), text.size(), digest, &size, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        // High nibble first and always two digits per byte, so 0x0a gives "0a" and the 16 bytes of
        // an MD5 give 32 characters.
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// Loses the order and keeps one entry per name, so it suits the VIP fields but not a recharge body
// that carries "hallid" twice.
std::map<std::string, std::string> asMap(const std::vector<std::pair<std::string, std::string>>& fields)
{
    return {fields.begin(), fields.end()};
}

// The form body's fields in order (the recharge body repeats "hallid").
std::vector<std::pair<std::string, std::string>> bodyFields(const std::string& body)
{
    std::vector<std::pair<std::string, std::string>> fields;
    size_t start = 0;
    // The `<=` lets a trailing '&' yield a last empty field; an empty body likewise yields one
    // pair of empty strings.
    while (start <= body.size()) {
        // Capping at the size matters for the last field: npos + 1 would wrap to 0 and the loop
        // would start over without end.
        const size_t end = std::min(body.find('&', start), body.size());
        const std::string pair = body.substr(start, end - start);
        const size_t eq = pair.find('=');
        // Splits at the first '=', so later ones stay in the value. Without the npos check, eq + 1
        // would wrap to 0 and a field with no '=' would get its own name as its value.
        fields.emplace_back(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
        start = end + 1;
    }
    return fields;
}

std::string bodyOf(const platform::HttpRequest& request)
{
    return request.body.bytes;
}

class PaymentBuilderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        web_test::home();
        m_user->ID = 1001;
        m_user->setName("Ava");
        VMWebClientManager::defaultWebClient().setCurrentUserItem(m_user);
        ServerURL::setOlderHosts("http://127.0.0.1:9/");
    }
    void TearDown() override
    {
        // The web client and the host setting outlive the fixture, so both are reset to keep this
        // user and address from leaking into other tests.
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        ServerURL::setOlderHosts("");
    }
    static VMOlderServiceClient& older() { return VMOlderServiceClient::defaultClient(); }
    std::shared_ptr<VMCurrentUserItem> m_user = std::make_shared<VMCurrentUserItem>();
    // Sits between the pay type and the total in the signed VIP text, which is joined with '|'.
    static constexpr const char* kVipKey = "Vm4k-9QpZ-7tLx-R2wc";
    // Sits between the user id and the user name in the signed recharge text, with no separators.
    static constexpr const char* kRechargeKey = "Ka7Qm2Xp-Lr9Tz4Wd-Hn3Vb8Jc-Fy6Ps1Ge";
};

} // namespace

TEST_F(PaymentBuilderTest, VipFieldsForOneselfAndForAFriend)
{
    struct Row {
        const char* why;
        int64_t uid;
        const char* vip;
        // All fields but "sign"; comparing whole maps also catches a field that should not be
        // there.
        std::map<std::string, std::string> expected;
    };
    const Row rows[] = {
        {"oneself, half a year", 0, "h6",
         {{"buytype", "myself"}, {"paytype", "3"}, {"viptype", "1"}, {"paymonths", "6"}, {"totalmoney", "60"},
          {"upspeed", "10"}, {"ym", "1"}, {"uid", "1001"}, {"payform", "ios"}, {"cp_id", "160"}}},
        {"one's own id is oneself", 1001, "h1",
         {{"buytype", "myself"}, {"paytype", "3"}, {"viptype", "1"}, {"paymonths", "1"}, {"totalmoney", "10"},
          {"upspeed", "5"}, {"ym", "1"}, {"uid", "1001"}, {"payform", "ios"}, {"cp_id", "160"}}},
        {"a friend, the show plan", 2002, "zixiu",
         {{"buytype", "friend"}, {"starlist", "2002"}, {"paytype", "3"}, {"viptype", "2"}, {"paymonths", "12"},
          {"totalmoney", "200"}, {"upspeed", "15"}, {"ym", "2"}, {"uid", "1001"}, {"payform", "ios"}, {"cp_id", "160"}}},
        {"a year: 100 is no longer below 100", 0, "h12",
         {{"buytype", "myself"}, {"paytype", "3"}, {"viptype", "1"}, {"paymonths", "12"}, {"totalmoney", "100"},
          {"upspeed", "15"}, {"ym", "2"}, {"uid", "1001"}, {"payform", "ios"}, {"cp_id", "160"}}},
        {"an unknown plan costs nothing", 0, "h24",
         {{"buytype", "myself"}, {"paytype", "3"}, {"viptype", "1"}, {"paymonths", "24"}, {"totalmoney", "0"},
          {"upspeed", "0"}, {"ym", "1"}, {"uid", "1001"}, {"payform", "ios"}, {"cp_id", "160"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        auto fields = asMap(older().vipParamasWithUid(row.uid, "3", row.vip));
        // A missing "sign" would read as an empty string here, so the signature check below fails
        // instead of the test throwing.
        const std::string sign = fields["sign"];
        fields.erase("sign");
        EXPECT_EQ(fields, row.expected);
        // The first row signs "myself|3|", the key, then "|60|1001|ios". The id is the payer's in
        // every row; a friend's id shows up only in "starlist".
        EXPECT_EQ(sign, opensslMd5(row.expected.at("buytype") + "|3|" + kVipKey + "|" + row.expected.at("totalmoney")
                                   + "|1001|ios"));
    }
}

TEST_F(PaymentBuilderTest, VipRequestPostsTheFieldsInOrder)
{
    const auto request = older().buyVIPWithUid(2002, "4", "h3");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "http://127.0.0.1:9/interface/addMobileVip.php");
    // Compares vectors, so order counts here, unlike in the map comparison above; the signature is
    // included too.
    EXPECT_EQ(bodyFields(bodyOf(request)), older().vipParamasWithUid(2002, "4", "h3"));
}

TEST_F(PaymentBuilderTest, RechargeBodyByPayType)
{
    VMInAppPurchaseProductItem product;
    product.proKPoint = "12345K点";
    product.proMoney = "120元";
    // Depends only on the id, the key and the name, so one value serves all the pay types below.
    const std::string sign = opensslMd5(std::string("1001") + kRechargeKey + "Ava");
    struct Row {
        int32_t payType;
        std::optional<std::string> paytype;  // nothing: no request at all
    };
    const Row rows[] = {{1, ""}, {2, ""}, {3, "zfbapp"}, {4, "bankapp"}, {5, "card"}, {6, std::nullopt}, {0, std::nullopt}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.payType);
        product.currentPayType = row.payType;
        const auto request = older().getRechargeWUXIAN(product, 0, 0);
        // Must stop the test on a mismatch, because the code below dereferences both optionals.
        // Types 6 and 0 expect no request and skip the body check.
        ASSERT_EQ(request.has_value(), row.paytype.has_value());
        if (!request)
            continue;
        EXPECT_EQ(request->url, "http://127.0.0.1:9/apppay.php");
        // "12345K点" is sent as point=12345 and u=123, its whole hundreds, and "120元" as money=120.
        // With no current room, "hallid" is 0.
        EXPECT_EQ(bodyOf(*request), "u=123&username=Ava&userid=1001&money=120&platform=ios&pid=160&hallid=0&sign=" + sign
                                        + "&paytype=" + *row.paytype + "&point=12345");
    }
}

TEST_F(PaymentBuilderTest, RechargeInARoomThroughAnAgent)
{
    // The current room fills the first "hallid"; the room passed to the builder below goes into
    // the second, so different ids show which is which.
    m_user->setUpCurrentRoomItemWithRoomItem(VMRoomItem(80001, "Evening songs"));
    VMInAppPurchaseProductItem product;
    product.currentPayType = 3;
    product.proKPoint = "99K点";
    product.proMoney = "1元";
    const auto fields = bodyFields(bodyOf(*older().getRechargeWUXIAN(product, 77, 80002)));
    // Ten regular fields plus the agent's two; asserted first because the indexes below run up to
    // 11.
    ASSERT_EQ(fields.size(), 12u);
    // 99 points hold no whole hundred, so the result is 0.
    EXPECT_EQ(fields[0], std::make_pair(std::string("u"), std::string("0")));
    EXPECT_EQ(fields[6], std::make_pair(std::string("hallid"), std::string("80001")));
    EXPECT_EQ(fields[10], std::make_pair(std::string("hallid"), std::string("80002")));
    EXPECT_EQ(fields[11], std::make_pair(std::string("agentid"), std::string("77")));
    // Only with both an agent and a room.
    EXPECT_EQ(bodyFields(bodyOf(*older().getRechargeWUXIAN(product, 77, 0))).size(), 10u);
}

TEST_F(PaymentBuilderTest, AUserNameCannotAddFieldsToTheRechargeBody)
{
    VMInAppPurchaseProductItem product;
    product.currentPayType = 3;
    product.proKPoint = "100";
    product.proMoney = "1元";
    struct Row {
        const char* name;
        const char* sent;  // as the body carries it
    };
    const Row rows[] = {
        {"a&money=1", "a%26money%3D1"},  // would have added a second "money"
        {"林 Ava+", "%E6%9E%97%20Ava%2B"},
        {"100%", "100%25"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The client was given this same user object in SetUp, so the new name has to show up in
        // the next request without setting the user again.
        m_user->setName(row.name);
        const auto fields = bodyFields(bodyOf(*older().getRechargeWUXIAN(product, 0, 0)));
        // An unescaped '&' in the first name would split off an eleventh field and shift those
        // after it.
        ASSERT_EQ(fields.size(), 10u);
        // Compared still escaped: 林 is three UTF-8 bytes, hence three escapes, a space becomes %20
        // and a literal plus %2B.
        EXPECT_EQ(fields[1], std::make_pair(std::string("username"), std::string(row.sent)));
        EXPECT_EQ(fields[3], std::make_pair(std::string("money"), std::string("1")));
        // Signed over the name itself, as the service reads it back.
        EXPECT_EQ(fields[7].second, opensslMd5(std::string("1001") + kRechargeKey + row.name));
    }
}
