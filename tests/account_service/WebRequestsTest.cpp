// The account client's requests to the older platform's web services and
// their replies, against routes of the HTTP peer.
#include "AccountTestSupport.h"

#include "account_service/AccountSettings.h"

#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "platform/DiskWriter.h"
#include "platform/Files.h"
#include "platform/CredentialStore.h"
#include "platform/AppHome.h"
#include "platform/Image.h"
#include "platform/UserDefaults.h"
#include "support/LogCapture.h"

#include <functional>

using namespace account_test;
using namespace std::chrono_literals;

namespace {

// Gives the tests a user who is already in place, so that web requests can be sent without a login
// first. A test sets the peer's reply with answer, calls the client, pumps until the delegate's
// event is in m_events, and then reads the newest request from m_http to check its values and
// signature. The user is shared with the client through VMWebClientManager, so changes made by
// either side show in m_user. Tests with several rounds clear m_events before each, because they
// wait for a count of exactly one.
class WebTest : public AccountClientTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the user is put in and taken out
        // while the base's parts are there.
        AccountClientTest::SetUp();
        m_user = std::make_shared<VMCurrentUserItem>();
        m_user->ID = kUserId;
        m_user->setName("Nick");
        m_user->setPassword(kPassword);
        // The address is part of the text signed for a password change, so that test expects this
        // very value.
        m_user->hostIP = "10.1.2.3";
        VMWebClientManager::defaultWebClient().setCurrentUserItem(m_user);
    }
    void TearDown() override
    {
        // Lets work that is still queued run while the user is in place; after the next line there
        // is none.
        pump([] { return false; }, 20ms);
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        AccountClientTest::TearDown();
    }
    // Sets the reply for one method and path. A further call for the same pair changes it, which
    // the password test uses to go from -2 to 2.
    void answer(const std::string& method, const std::string& path, std::string body)
    {
        m_http.route(method, path, peers::HttpPeerReply::text(std::move(body)));
    }
    std::shared_ptr<VMCurrentUserItem> m_user;
};

// Builds a purchase list of the given length as JSON text. The month is i % 9 + 1, which stays a
// single digit after the fixed 0: entry 8 gets 2026-09 and entry 9 starts again at 2026-01.
std::string records(int count)
{
    // Made as an array from the start, because an untouched JSON value would be written as null
    // and not as [] when the count is 0.
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < count; ++i)
        list.push_back({{"money", "10"}, {"pay_time", "t" + std::to_string(i)}, {"month", "2026-0" + std::to_string(i % 9 + 1)}});
    return list.dump();
}

} // namespace

// The word in the event tells whether the list has ended: ten entries give NO, while three or none
// give YES.
TEST_F(WebTest, PurchaseRecordPagesSayWhetherMoreMayFollow)
{
    struct Case {
        int entries;
        const char* expected;
        bool archived;
    } const cases[] = {
        {10, "purchases NO", true},   // a full page: more may follow
        {3, "purchases YES", true},
        {0, "purchases YES", false},  // nothing to archive
    };
    for (const auto& c : cases) {
        m_events.clear();
        // The archive of the case before must go, or the file written for three entries would
        // still be found in the empty case, which expects none.
        platform::files::remove(platform::AppHome::documents() / "account_rechargeList");
        answer("POST", "/wireRegList.php", records(c.entries));
        ASSERT_TRUE(client().getPurchaseRecordList(true));
        ASSERT_TRUE(pump([&] { return m_events.count("purchases") == 1; })) << c.entries;
        EXPECT_EQ(m_events.lines().front(), c.expected) << c.entries;
        // The archive is written through the disk writer, so its queue has to be finished before
        // the file is looked for.
        ASSERT_TRUE(platform::DiskWriter::shared().flush());
        EXPECT_EQ(std::filesystem::exists(platform::AppHome::documents() / "account_rechargeList"),
                  c.archived)
            << c.entries;
    }
    const auto request = m_http.requests().back();
    // The signed text is the user's ID, the record key and the name, joined without separators;
    // the same holds for every case, so checking the last request is enough.
    EXPECT_EQ(request.param("sign"), md5Hex("4242" + account_settings::recordKey() + "Nick"));
    EXPECT_EQ(request.param("pid"), "160");
}

TEST_F(WebTest, AvatarPhotoNumberAndUploadAnswers)
{
    // The number goes up by one and returns to 32000 from 32769. A number below the range, such as
    // 12, also gives 32000.
    EXPECT_EQ(VMZORPWebClientManager::uploadPhotoNumber(32768), 32769);
    EXPECT_EQ(VMZORPWebClientManager::uploadPhotoNumber(32769), 32000);
    EXPECT_EQ(VMZORPWebClientManager::uploadPhotoNumber(12), 32000);
    struct Case {
        std::optional<std::string> answer;
        int32_t result;
    } const cases[] = {
        {"4242_32001.png", 1},
        {"num=5", 5},
        {"saved", 0},
        {std::nullopt, 0},   // no answer
        {"4242_.png", 0},
    };
    // An answer with a picture name counts as 1, one with num= gives the number behind it, and the
    // rest are 0. A name without digits after the underscore is no success either.
    for (const auto& c : cases) {
        int32_t photo = 0;
        EXPECT_EQ(VMZORPWebClientManager::uploadResult(c.answer, photo), c.result) << c.answer.value_or("nil");
    }

    // A real upload: 80 x 80 PNG, signed, the answer on the main loop.
    m_user->setPhoneNum(32000);
    answer("POST", "/FlashImageCropper/upload.php", "http://img/4242_32001.png");
    // Neither side of the source is 80, so the width found below shows that the client scales the
    // picture before it sends it.
    platform::Image image(200, 100);
    client().uploadPhotoImageWithData(image.encodePng());
    ASSERT_TRUE(pump([&] { return m_events.count("photo") == 1; }));
    EXPECT_TRUE(m_events.has("photo 1"));
    EXPECT_EQ(m_user->storedPhoneNum(), 32001);
    const auto seen = m_http.requests().back();
    ASSERT_EQ(seen.path, "/FlashImageCropper/upload.php");
    // The whole body is decoded as a PNG, so the name and the code have to travel outside it.
    const auto png = platform::Image::decodePng(std::span(reinterpret_cast<const uint8_t*>(seen.body.data()), seen.body.size()));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width(), 80);
    EXPECT_EQ(seen.param("name"), "4242_32001.png");
    // The size in the signature is that of the body as sent, after scaling, and not that of the
    // picture handed in.
    EXPECT_EQ(seen.param("code"), md5Hex("4242" + std::to_string(seen.body.size()) + "4242_32001.png" +
                                        account_settings::uploadSalt()));

    // Silence is 0.
    m_events.clear();
    m_http.route("POST", "/FlashImageCropper/upload.php", peers::HttpPeerReply{.failure = peers::HttpPeerFailure::ServerError});
    client().uploadPhotoImageWithData(image.encodePng());
    ASSERT_TRUE(pump([&] { return m_events.count("photo") == 1; }));
    EXPECT_TRUE(m_events.has("photo 0"));
}

// The reply is a bare number. With -2 the user keeps the old password; with 2 the new one is
// stored and the room client is told as well.
TEST_F(WebTest, PasswordChangeStoresTheNewPasswordOnlyOnCodeTwo)
{
    answer("POST", "/api/chkpwd.php", "-2");
    client().changePassword("newpw", kPassword);
    ASSERT_TRUE(pump([&] { return m_events.count("password") == 1; }));
    EXPECT_TRUE(m_events.has("password -2"));
    EXPECT_EQ(m_user->password(), kPassword);
    const auto request = m_http.requests().back();
    // The old password is signed, not the new one: ID, old password, host address and key. The
    // call itself takes the new password first.
    EXPECT_EQ(request.param("m"), md5Hex(std::string("4242") + kPassword + "10.1.2.3" + account_settings::passwordKey()));
    EXPECT_EQ(request.param("entry"), "velmora");

    m_events.clear();
    answer("POST", "/api/chkpwd.php", "2");
    client().changePassword("newpw", kPassword);
    ASSERT_TRUE(pump([&] { return m_events.count("password") == 1; }));
    EXPECT_TRUE(m_events.has("password 2"));
    EXPECT_EQ(m_user->password(), "newpw");
    EXPECT_TRUE(m_events.has("room setUserInfo"));
}

// The type may arrive as a number or as text, and both forms of 1 count as success; 2 does not.
TEST_F(WebTest, FeedbackTypeOneIsSuccess)
{
    struct Case {
        const char* reply;
        const char* expected;
    } const cases[] = {
        {R"({"type":1})", "feedback YES"},
        {R"({"type":"1"})", "feedback YES"},
        {R"({"type":2})", "feedback NO"},
    };
    for (const auto& c : cases) {
        m_events.clear();
        answer("GET", "/mora/response.api.php", c.reply);
        ASSERT_TRUE(client().sendFeedBackContent(std::string("slow ") + c.reply));
        ASSERT_TRUE(pump([&] { return m_events.count("feedback") == 1; })) << c.reply;
        EXPECT_EQ(m_events.lines().front(), c.expected) << c.reply;
    }
    EXPECT_EQ(m_http.requests().back().param("ac"), "response");
}

TEST_F(WebTest, IllegalNickIsRefusedBeforeAnyRequest)
{
    // The count is compared with its value before the call, so the check does not depend on
    // requests made earlier.
    const size_t before = m_http.requests().size();
    EXPECT_EQ(client().userRegisterWithName("acct", "pw", "一起去赌博", "1234", "13800000000"), 1002);
    pump([] { return false; }, 50ms);
    EXPECT_EQ(m_http.requests().size(), before);
    setNetwork(false);
    // This nick is acceptable, so 1001 can come only from the missing network.
    EXPECT_EQ(client().userRegisterWithName("acct", "pw", "nick", "1234", "13800000000"), 1001);
}

TEST_F(WebTest, QRLoginGoesOnlyToTheLoginHostWithTheValuesEncoded)
{
    // Sent as it is, this password would break the query apart: the server would read password=a
    // and a second value b=c.
    m_user->setPassword("a&b=c");
    client().submitQRLogin("http://qr.example.com/login.php?sid=1");
    // Checked without pumping: the refusal of a foreign host is reported within the call itself.
    EXPECT_TRUE(m_events.has("qr null"));
    pump([] { return false; }, 50ms);
    EXPECT_EQ(m_http.count("/login.php"), 0u);

    m_events.clear();
    answer("GET", "/qr.php", R"({"ok":1})");
    // The address is the peer's own and already has a query, so the client's values must be added
    // behind sid=1.
    EXPECT_EQ(client().submitQRLogin(m_http.url("/qr.php?sid=1")), 1);
    ASSERT_TRUE(pump([&] { return m_events.count("qr") == 1; }));
    EXPECT_TRUE(m_events.has(R"(qr {"ok":1})"));
    const auto request = m_http.requests().back();
    EXPECT_EQ(request.param("password"), "a&b=c");
    EXPECT_EQ(request.param("user_id"), "4242");
    // The values above are compared after decoding; this looks at the raw query, where & must
    // stand as %26 and = as %3D.
    EXPECT_NE(request.query.find("password=a%26b%3Dc"), std::string::npos) << request.query;
}

// Each request against the demo world's account services: the service checks
// what it is sent (signatures, required values) and its answer reaches the
// delegate as the service gave it.
TEST_F(WebTest, RegistrationPhoneCodeCardRechargeAndPushTokenReachTheirServices)
{
    // A plus sign left unencoded would be read as a space in a query, so getting this token back
    // whole shows that it was encoded. The & and the space in the first case serve the same end.
    platform::UserDefaults::standard().set("token", "device-token+1");
    struct Case {
        const char* what;
        std::function<bool()> send; // false: refused before any request
        const char* path;
        const char* event;          // the delegate's answer, "" for none
        std::vector<std::pair<std::string, std::string>> params;
    };
    // The number of arguments selects the registration service: five go to v3, six to v2 and four
    // to the signed one. The cases that end in -1 also reach their service, so that refusal is the
    // server's answer and not a check in the client.
    const Case cases[] = {
        {"registration v3", [] { return client().userRegisterWithName("new&1", "p w", "林晓", "1234", "13800000000") == VMZORPWebClientManager::kSent; },
         "/ios_reg_v3.php", "register 1 注册成功",
         {{"account", "new&1"}, {"password", "p w"}, {"nick_nm", "林晓"}, {"vcode", "1234"}, {"mobile", "13800000000"}}},
        {"registration v2 with its cookie",
         [] { return client().userRegisterWithName("new2", "pw2", "林晓", "5678", "sid=abc", "13800000001") == VMZORPWebClientManager::kSent; },
         "/ios_reg_2.php", "register 1 注册成功",
         {{"account", "new2"}, {"nick_nm", "林晓"}, {"type", "vcode"}, {"source", "ios"}, {"mobile", "13800000001"}}},
        {"registration v2 without a password", [] { return client().userRegisterWithName("new3", "", "nick", "5678", "", "1") == VMZORPWebClientManager::kSent; },
         "/ios_reg_2.php", "register -1 账号或密码为空", {}},
        {"signed registration", [] { return client().userRegisterWithName("new4", "pw4", "9999", "sid=abc") == VMZORPWebClientManager::kSent; },
         "/ios_reg_New.php", "register 1 注册成功", {{"pid", "160"}, {"source", "ios"}}},
        {"phone code", [] { client().userRegisterPhone("13800000000"); return true; }, "/ios_mobile_code.php",
         "registerPhone 1 验证码已发送", {{"mobile", "13800000000"}, {"step", "x000x001"}}},
        {"phone code for a short number", [] { client().userRegisterPhone("1380000"); return true; },
         "/ios_mobile_code.php", "registerPhone -1 手机号码不正确", {}},
        {"card recharge", [] { client().rechargeCardNum("C-1", "cpw", "100"); return true; }, "/phonepay.php",
         "recharge 1", {{"userid", "4242"}, {"u", "10"}, {"paymoney", "100"}, {"paytype", "card"}, {"cardnum", "C-1"}}},
        {"card recharge without a card", [] { client().rechargeCardNum("", "cpw", "100"); return true; },
         "/phonepay.php", "recharge -1", {}},
        {"push token", [] { return client().submitPushDeviceToken(); }, "/sendkpoint/www/interface/token.api.php", "",
         {{"ac", "token"}, {"user_id", "4242"}, {"pid", "160"}, {"token", "device-token+1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_events.clear();
        // Several cases share a path, so each waits for one request more than there were before
        // it.
        const size_t before = m_http.count(c.path);
        // Calls whose result is not looked at return true here; for them the count below is the
        // proof that something was sent.
        ASSERT_TRUE(c.send());
        ASSERT_TRUE(pump([&] { return m_http.count(c.path) == before + 1; }));
        // The push token has no delegate answer, so there is no event to wait for and only its
        // request is checked.
        if (*c.event) {
            ASSERT_TRUE(pump([&] { return m_events.has(c.event); })) << ::testing::PrintToString(m_events.lines());
        }
        const auto request = m_http.requests().back();
        EXPECT_EQ(request.path, c.path);
        for (const auto& [key, value] : c.params)
            EXPECT_EQ(request.param(key), value) << key;
        // The session text is an argument of the call but belongs in the Cookie header, which the
        // list of parameters cannot express.
        if (std::string(c.what) == "registration v2 with its cookie") {
            EXPECT_EQ(request.header("Cookie"), "sid=abc");
        }
    }

    // The push token goes only for a logged-in user with a token.
    const size_t sent = m_http.count("/sendkpoint/www/interface/token.api.php");
    m_user->isGuest = true;
    EXPECT_FALSE(client().submitPushDeviceToken());
    // Put back before the token is emptied, so that the second refusal has the missing token as
    // its only cause.
    m_user->isGuest = false;
    platform::UserDefaults::standard().set("token", "");
    EXPECT_FALSE(client().submitPushDeviceToken());
    pump([] { return false; }, 50ms);
    EXPECT_EQ(m_http.count("/sendkpoint/www/interface/token.api.php"), sent);
}

TEST_F(WebTest, SwitchingAccountsLogsInAsAnAccountNotAGuest)
{
    // Starts as a guest on purpose: the switch has to clear this flag itself, and does so before
    // the server answers.
    client().isGuest = true;
    ASSERT_EQ(client().switchAccountWithUserName(std::to_string(kUserId), kPassword), 101);
    EXPECT_TRUE(client().isSwitchAccount);
    EXPECT_FALSE(client().isGuest);
    ASSERT_TRUE(pump([&] { return m_events.count("login ") > 0; }));
    EXPECT_TRUE(m_events.has("login 1 4242 ")) << ::testing::PrintToString(m_events.lines());
    // The switch opened a real session, which is ended here before the fixture takes its user
    // away.
    client().logOut();
}

TEST_F(WebTest, WeiboTokensGoToTheCredentialStoreAndLeaveWithTheLogOut)
{
    auto& defaults = platform::UserDefaults::standard();
    auto& store = platform::CredentialStore::standard();
    client().velmweiboDidLogIn("wb-77", "access-secret", 1800000000, "refresh-secret");
    const auto saved = defaults.objectForKey("VelmWeiboAuthData");
    EXPECT_EQ(saved.value("UserIDKey", ""), "wb-77");
    EXPECT_EQ(saved.value("ExpirationDateKey", 0.0), 1800000000);
    EXPECT_FALSE(saved.contains("AccessTokenKey")) << saved.dump();
    // Both tokens contain this word, so one search of the whole saved object finds either of them
    // under any key.
    EXPECT_EQ(saved.dump().find("secret"), std::string::npos) << "no token in the plain settings";
    EXPECT_EQ(store.get("VelmWeiboAuthData.AccessTokenKey"), "access-secret");
    EXPECT_EQ(store.get("VelmWeiboAuthData.refresh_token"), "refresh-secret");
    // The passport service turns the Weibo identity into the demo account's login.
    ASSERT_TRUE(pump([&] { return m_http.count("/weibo/IosApi.php") == 1; }));
    EXPECT_EQ(m_http.requests().back().param("velm_uid"), "wb-77");

    client().velmweiboDidLogOut();
    // After the log-out both places are empty: the defaults give a null object and the store gives
    // no value for either token.
    EXPECT_TRUE(defaults.objectForKey("VelmWeiboAuthData").is_null());
    EXPECT_FALSE(store.get("VelmWeiboAuthData.AccessTokenKey").has_value());
    EXPECT_FALSE(store.get("VelmWeiboAuthData.refresh_token").has_value());
    // The passport answer can lead to a login of its own, so the account session is ended too.
    client().logOut();
}
