// The older other-services client: its reply table (each service's reply
// reaching its one delegate call), the space replies' code test, failures,
// the pay checks' XML, rankings, the default picture kept under Documents,
// and the rose services' pieces deciphered by the openssl command.
#include "ServicePeerFixture.h"

#include "foundation/VMFormRequest.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMGameItem.h"
#include "model/VMPhotoItem.h"
#include "model/VMPhotoMessagesItem.h"
#include "model/VMPhotoUserItem.h"
#include "model/VMRoomItem.h"
#include "model/VMUserItem.h"
#include "platform/AppHome.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "web_api/ServerURL.h"
#include "web_api/VMOtherWebClientDelegate.h"
#include "web_api/VMOtherWebClientManager.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <fstream>

using nlohmann::json;
using peers::HttpPeerReply;

namespace {

// Every call the client made, as "Name" or "Name:detail".
class RecordingOther : public VMOtherWebClientDelegate {
public:
    // A missing text is recorded as "nil", which keeps a failed request apart from a reply that
    // carried text. An empty but present text would be recorded as the bare name, because add
    // drops an empty detail.
    void OnUserEggState(const GameText& t) override { add("OnUserEggState", t.value_or("nil")); }
    void OnBeginEggCheck(const GameText& t) override { add("OnBeginEggCheck", t.value_or("nil")); }
    void OnEndEggCheck(const GameText& t) override { add("OnEndEggCheck", t.value_or("nil")); }
    void OnUserFlipCardState(const GameText& t) override { add("OnUserFlipCardState", t.value_or("nil")); }
    void OnUserFlipCardStartCheck(const GameText& t) override { add("OnUserFlipCardStartCheck", t.value_or("nil")); }
    void OnUserFlipCardSelectCheck(const GameText& t) override { add("OnUserFlipCardSelectCheck", t.value_or("nil")); }
    void OnTopList(const std::optional<std::vector<std::shared_ptr<VMBaseItem>>>& list, int32_t kind) override
    {
        // The items are kept beside the call text so that a test can look at their fields. A
        // missing list empties topItems, so it never holds items from an earlier call.
        topItems = list.value_or(std::vector<std::shared_ptr<VMBaseItem>>{});
        // Records size and kind: two items of kind 1 become "OnTopList:2/1". When the list is
        // missing the kind is left out and the record is just "OnTopList:nil".
        add("OnTopList", list ? std::to_string(list->size()) + "/" + std::to_string(kind) : "nil");
    }
    void OnGetPayCheck(const std::string& recode, const std::string& msg) override { add("OnGetPayCheck", recode + "," + msg); }
    // One attribute is enough to tell the checks apart. at() throws when "today_online" is absent,
    // so a check without it cannot be recorded unnoticed.
    void OnSelectPayCheck(const std::map<std::string, std::string>& c) override { add("OnSelectPayCheck", c.at("today_online")); }
    void OnGetSpaceUserRank(const std::vector<std::shared_ptr<VMPhotoUserItem>>& u) override { add("OnGetSpaceUserRank", n(u)); }
    void OnGetSpaceUserPhoto(const std::vector<std::shared_ptr<VMPhotoItem>>& p) override { add("OnGetSpaceUserPhoto", n(p)); }
    void OnGetSpaceUserMessageContent(const std::vector<std::shared_ptr<VMPhtotDynamicsItem>>& p) override
    {
        add("OnGetSpaceUserMessageContent", n(p));
    }
    void OnGetSpaceUserRection(const std::vector<std::shared_ptr<VMPhotoUserItem>>& u) override { add("OnGetSpaceUserRection", n(u)); }
    void OnGetSpaceUserFollow(const std::vector<std::shared_ptr<VMPhotoUserItem>>& u) override { add("OnGetSpaceUserFollow", n(u)); }
    void OnGetSpaceUserMessage(const std::vector<std::shared_ptr<VMPhotoMessagesItem>>& m) override { add("OnGetSpaceUserMessage", n(m)); }
    void OnGetSpacePhotoScorll(const std::vector<std::shared_ptr<VMPhotoItem>>& p) override { add("OnGetSpacePhotoScorll", n(p)); }
    void OnGetSpacePhotoComments(const std::vector<std::shared_ptr<VMPhotoMessagesItem>>& c, const Json& p, const Json&) override
    {
        // The second value is written as JSON text, so the number 4 gives "1,4" after one comment,
        // while a string would show its quotes. The third value is ignored.
        add("OnGetSpacePhotoComments", n(c) + "," + p.dump());
    }
    void OnGetSpaceMessageComments(const std::vector<std::shared_ptr<VMPhotoMessagesItem>>& c, const Json& p, const Json&) override
    {
        add("OnGetSpaceMessageComments", n(c) + "," + p.dump());
    }
    // The calls that hand over raw JSON record their name alone. The tests therefore prove which
    // call was made, not what it carried.
    void OnGetSpaceUserInfo(const Json&) override { add("OnGetSpaceUserInfo"); }
    void OnGetSpaceUserGreateResults(const Json&) override { add("OnGetSpaceUserGreateResults"); }
    void OnGetSpaceUserDelResults(const Json&) override { add("OnGetSpaceUserDelResults"); }
    void OnGetSpaceUserPraiseResults(const Json&) override { add("OnGetSpaceUserPraiseResults"); }
    void OnGetSpaceUserMessageGreate(const Json&) override { add("OnGetSpaceUserMessageGreate"); }
    void OnGetSpaceUserMessageDel(const Json&) override { add("OnGetSpaceUserMessageDel"); }
    void OnGetSpaceUserMessageReply(const Json&) override { add("OnGetSpaceUserMessageReply"); }
    void OnGetUserFlowerInfo(const Json&) override { add("OnGetUserFlowerInfo"); }
    void OnGetUserFlowerGiveRose(const Json&) override { add("OnGetUserFlowerGiveRose"); }
    void OnGetUserFlowerGrabTopRoseRank(const Json&) override { add("OnGetUserFlowerGrabTopRoseRank"); }
    void OnGetSpacePhotoCommentsPraiseResults(const Json&) override { add("OnGetSpacePhotoCommentsPraiseResults"); }
    void OnGetSpacePhotoCommentsGreate(const Json&) override { add("OnGetSpacePhotoCommentsGreate"); }
    void OnGetSpacePhotoCommentsDel(const Json&) override { add("OnGetSpacePhotoCommentsDel"); }
    void OnGetSpacePhotoCommentsReply(const Json&) override { add("OnGetSpacePhotoCommentsReply"); }
    void OnGetSpaceMessageCommentsPraiseResults(const Json&) override { add("OnGetSpaceMessageCommentsPraiseResults"); }
    void OnGetSpaceMessageCommentsGreate(const Json&) override { add("OnGetSpaceMessageCommentsGreate"); }
    void OnGetSpaceMessageCommentsDel(const Json&) override { add("OnGetSpaceMessageCommentsDel"); }
    void OnGetSpaceMessageCommentsReply(const Json&) override { add("OnGetSpaceMessageCommentsReply"); }
    void OnGetSpaceBlockMessage(const Json&) override { add("OnGetSpaceBlockMessage"); }
    void OnGetUserIsAnchors(const Json&) override { add("OnGetUserIsAnchors"); }
    void OnGetSpaceAllErrorCode(const std::string& code, const std::string& message) override
    {
        // The comma is added even when both parts are empty, so a reply that yields neither is
        // recorded as "OnGetSpaceAllErrorCode:,".
        add("OnGetSpaceAllErrorCode", code + "," + message);
    }
    void OnGetPlayGameList(const std::vector<std::shared_ptr<VMGameItem>>& g) override { add("OnGetPlayGameList", n(g)); }
    void ONGetProduct_1_data() override { add("ONGetProduct_1_data"); }

    std::vector<std::string> calls;
    std::vector<std::shared_ptr<VMBaseItem>> topItems;

private:
    template <typename T>
    static std::string n(const std::vector<T>& list) { return std::to_string(list.size()); }
    void add(const std::string& name, const std::string& detail = "")
    {
        // Without a detail there is no colon, so an expected value must be the bare name, such as
        // "OnGetSpaceUserInfo".
        calls.push_back(detail.empty() ? name : name + ":" + detail);
    }
};

// Builds the notification that receiveErro takes for a failed request: the request address with
// "Error" appended as its name, and a connection error as its object. The client has to find the
// service from that name.
platform::Notification failedWith(const std::string& name)
{
    platform::Notification notif;
    notif.name = name + "Error";
    notif.object = VMFormRequestError{platform::HttpErrorCode::CannotConnect, VMFormRequest::kConnectionFailureText};
    return notif;
}

class OtherServicesTest : public ServicePeerTest {
protected:
    // m_peer belongs to the base fixture, so the base SetUp runs before the peer's address is
    // handed out. The delegate is set last, when the hosts already point at the peer.
    void SetUp() override
    {
        ServicePeerTest::SetUp();
        // Requests to the older services, and picture addresses built from the host, now lead to
        // the local peer.
        ServerURL::setOlderHosts(m_peer.url("/"));
        client().setDelegate(m_other);
    }
    void TearDown() override
    {
        // The client is reached through a static accessor and is shared by the tests, so the
        // delegate is taken off before the fixture goes away. Otherwise a late reply could be
        // recorded for a test that is over.
        client().setDelegate({});
        ServicePeerTest::TearDown();
        ServerURL::setOlderHosts("");
    }
    static VMOtherWebClientManager& client() { return VMOtherWebClientManager::defaultWebClient(); }
    // Plays one finished request into the client without any network and returns a copy of the
    // calls it caused. Calls made after receiveData returns, for example once a download ends, are
    // not in the result. The earlier calls are cleared first, but topItems is not.
    std::vector<std::string> replyTo(const std::string& path, const std::string& body)
    {
        m_other->calls.clear();
        // Nothing is sent to this address. It just gives the client a full request address, from
        // which it picks the service by what follows the host.
        client().receiveData(web_test::finishedRequest("http://127.0.0.1:1" + path, body));
        return m_other->calls;
    }

    std::shared_ptr<RecordingOther> m_other = std::make_shared<RecordingOther>();
};

// The smallest reply that passes the code test: the accepted code with an empty message object.
const std::string kOk = R"({"code":"A00006","msg":{}})";

} // namespace

// Drives the whole reply table through replyTo and compares the complete list of calls, so a wrong
// call, a second call and a missing call all fail.
TEST_F(OtherServicesTest, EachServiceReplyReachesItsOneCall)
{
    struct Row {
        const char* path;  // the request address after the host
        std::string body;
        // A null pointer here means that the delegate must hear nothing.
        const char* call;  // what the delegate hears
    };
    // Two rows use this same body, photos.php and photosofalbum.php, and expect different calls.
    // That shows the address, not the content, choosing the call.
    const std::string photos = R"({"code":"A00006","msg":{"photos":[{"aid":"1","pid":"2","photo_path":"/p.jpg"}]}})";
    // For rankings the query matters too: get_hongbao_list.php with type=room keeps the hall item
    // and gives 1/3, while type=user drops the same kind of item and gives 0/3. An unknown type or
    // file gives an empty list of kind 0. The create.php and cancel.php rows carry "E1" and still
    // reach their result calls, so those two services are outside the code test that turns
    // delmsg.php's "E0102" into an error.
    const Row rows[] = {
        {"/eggmobile/get_useregg.php", "3", "OnUserEggState:3"},
        {"/eggmobile/egg_check.php", "ok", "OnBeginEggCheck:ok"},
        {"/eggmobile/get_paycash.php", "9", "OnEndEggCheck:9"},
        {"/goldminers/status.php", "s", "OnUserFlipCardState:s"},
        {"/goldminers/start.php", "go", "OnUserFlipCardStartCheck:go"},
        {"/goldminers/gaming.php", "g", "OnUserFlipCardSelectCheck:g"},
        {"/ios/list/get_recharge_list.php?type=day", R"([{"user_id":1,"pic":"a","nick_nm":"A"}])", "OnTopList:1/0"},
        {"/ios/list/get_giftconsume_list.php?type=year", R"([{"user_id":1},{"user_id":2}])", "OnTopList:2/1"},
        {"/ios/list/get_LoginTimes_list.php?type=week", R"([{"hall_id":5,"LoginTimes":3}])", "OnTopList:1/2"},
        {"/ios/list/get_hongbao_list.php?type=room", R"([{"hall_id":5,"coin":3}])", "OnTopList:1/3"},
        {"/ios/list/get_hongbao_list.php?type=user", R"([{"hall_id":5}])", "OnTopList:0/3"},
        {"/ios/list/other.php?", "[1]", "OnTopList:0/0"},
        {"/app/hongbao_mobile/interface/paihang_list.php?type=rich", R"([{"user_id":1,"coin":9}])", "OnTopList:1/3"},
        {"/app/hongbao_mobile/interface/paihang_list.php?type=zhengdian", R"([{"user_id":1}])", "OnTopList:1/4"},
        {"/app/hongbao_mobile/interface/paihang_list.php?type=none", R"([{"user_id":1}])", "OnTopList:0/0"},
        {"/html/rankingNewMessage.json", R"({"period":"12","info":[{"user_id":"7","state":1}]})", "OnGetSpaceUserRank:1"},
        {"/m/Controller/user/zovu.php", kOk, "OnGetSpaceUserInfo"},
        {"/m/Controller/photo/photos.php", photos, "OnGetSpaceUserPhoto:1"},
        {"/m/Controller/space/dynamics.php",
         R"({"code":"A00006","msg":{"dynamics":[{"type":2,"content":[{"aid":"1","pid":"2","url":"/u"}]},{"type":1,"content":"hi"}]}})",
         "OnGetSpaceUserMessageContent:2"},
        {"/m/Controller/space/visitors.php", R"({"code":"A00006","msg":{"visitors":[{"uid":"1","isspace":"1"}]}})",
         "OnGetSpaceUserRection:1"},
        {"/m/Controller/user/create.php", R"({"code":"E1"})", "OnGetSpaceUserGreateResults"},
        {"/m/Controller/user/cancel.php", R"({"code":"E1"})", "OnGetSpaceUserDelResults"},
        {"/m/Controller/user/follows.php", R"({"code":"A00006","msg":{"follows":[{"uid":"1","rid":"9"}]}})",
         "OnGetSpaceUserFollow:1"},
        {"/m/Controller/user/praise.php", "{}", "OnGetSpaceUserPraiseResults"},
        {"/m/Controller/space/messages.php", R"({"code":"A00006","msg":{"messages":[{"message_id":"1"}]}})",
         "OnGetSpaceUserMessage:1"},
        {"/m/Controller/space/leavemsg.php", kOk, "OnGetSpaceUserMessageGreate"},
        {"/m/Controller/space/delmsg.php", kOk, "OnGetSpaceUserMessageDel"},
        {"/m/Controller/space/replymsg.php", kOk, "OnGetSpaceUserMessageReply"},
        {"/fcgi-bin/QueryRoseRankingList.fcgi?uid=1", "{}", "OnGetUserFlowerInfo"},
        {"/fcgi-bin/GiveRose.fcgi", "{}", "OnGetUserFlowerGiveRose"},
        {"/fcgi-bin/GrabTopRoseRank.fcgi", "{}", "OnGetUserFlowerGrabTopRoseRank"},
        {"/m/Controller/photo/comments.php", R"({"code":"A00006","msg":{"comments":[{"cid":"1"}],"pnum":4}})",
         "OnGetSpacePhotoComments:1,4"},
        {"/m/Controller/photo/praise.php", kOk, "OnGetSpacePhotoCommentsPraiseResults"},
        {"/m/Controller/photo/leavecmt.php", kOk, "OnGetSpacePhotoCommentsGreate"},
        {"/m/Controller/photo/delcmt.php", kOk, "OnGetSpacePhotoCommentsDel"},
        {"/m/Controller/photo/replycmt.php", kOk, "OnGetSpacePhotoCommentsReply"},
        {"/m/Controller/blog/comments.php", R"({"code":"A00006","msg":{"comments":[],"pnum":2}})",
         "OnGetSpaceMessageComments:0,2"},
        {"/m/Controller/blog/praise.php", kOk, "OnGetSpaceMessageCommentsPraiseResults"},
        {"/m/Controller/blog/leavecmt.php", kOk, "OnGetSpaceMessageCommentsGreate"},
        {"/m/Controller/blog/delcmt.php", kOk, "OnGetSpaceMessageCommentsDel"},
        {"/m/Controller/blog/replycmt.php", kOk, "OnGetSpaceMessageCommentsReply"},
        {"/m/Controller/photo/photosofalbum.php", photos, "OnGetSpacePhotoScorll:1"},
        {"/m/Controller/blog/detail.php", "{}", "OnGetSpaceBlockMessage"},
        {"/interface/getUser.php?uid=5", "{}", "OnGetUserIsAnchors"},
        // The code test: a space reply without "A00006" is an error, not a result.
        {"/m/Controller/space/delmsg.php", R"({"code":"E0102","msg":"no such message"})",
         "OnGetSpaceAllErrorCode:E0102,no such message"},
        {"/m/Controller/photo/photos.php", "not json", "OnGetSpaceAllErrorCode:,"},
        // No row: nothing.
        {"/m/Controller/unknown.php", kOk, nullptr},
    };
    for (const auto& row : rows) {
        // Adds the address to a failure message, since the rows share the same check lines.
        SCOPED_TRACE(row.path);
        const auto calls = replyTo(row.path, row.body);
        // The null case must be split off first, because a std::string cannot be built from a null
        // pointer.
        if (row.call)
            EXPECT_EQ(calls, std::vector<std::string>{row.call});
        else
            EXPECT_TRUE(calls.empty());
    }
}

// A failed game or ranking request makes two calls in a fixed order: its own call with "nil", then
// the general error call. A space request has no "nil" call and goes straight to the error. The
// vectors are compared whole, so swapping the two calls fails.
TEST_F(OtherServicesTest, FailuresTellTheGameThenTheNetworkText)
{
    // The text is spelled out instead of being taken from kConnectionFailureText, so a change to
    // that constant shows up here. The code for a connection failure is -1.
    const std::string network = "OnGetSpaceAllErrorCode:-1,无法连接网络,请配置您的网络重新尝试!";
    struct Row {
        const char* path;
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {"/eggmobile/egg_check.php", {"OnBeginEggCheck:nil", network}},
        {"/goldminers/gaming.php", {"OnUserFlipCardSelectCheck:nil", network}},
        {"/ios/list/get_recharge_list.php?type=day", {"OnTopList:nil", network}},
        {"/m/Controller/user/zovu.php", {network}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        // receiveErro is called directly, not through replyTo, so the calls of the previous row
        // have to be cleared here.
        m_other->calls.clear();
        client().receiveErro(failedWith(std::string("http://127.0.0.1:1") + row.path));
        EXPECT_EQ(m_other->calls, row.calls);
    }
}

// The first argument picks the list and the second the period or type within it: (1, 3) asks for
// the gift list with type=year, and (3, 1) asks the packet ranking for type=zhengdian.
TEST_F(OtherServicesTest, RankingListsAskTheRightFiles)
{
    client().getListWithTypeId(1, 3);
    client().getListWithTypeId(3, 1);
    // Arrival at the peer and delivery to the delegate are two separate waits. The first proves
    // that both requests went out, the second that their outcomes came back before the test goes
    // on.
    ASSERT_TRUE(m_peer.waitForRequests(2, std::chrono::seconds(5)));
    ASSERT_TRUE(web_test::pump([&] { return m_other->calls.size() == 2; }));
    const auto gift = requestsTo("/ios/list/get_giftconsume_list.php");
    // The count is asserted before gift[0] is read, since indexing an empty vector is undefined.
    // It also rules out a repeated request.
    ASSERT_EQ(gift.size(), 1u);
    EXPECT_EQ(gift[0].query, "type=year");
    const auto packets = requestsTo("/app/hongbao_mobile/interface/paihang_list.php");
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].query, "type=zhengdian");
}

// One address serves two questions, and the query decides which was asked. The same XML is played
// for both so that the difference comes from "recive=1" alone.
TEST_F(OtherServicesTest, PayChecksFromTheirXml)
{
    const std::string xml = R"(<?xml version="1.0"?><checks>
      <wage recode="1" msg="first" today_online="10"/>
      <wage recode="2" msg="second" today_online="20"/></checks>)";
    // Without "recive" every wage element makes its own call, in document order: 10, then 20.
    EXPECT_EQ(replyTo("/chat/paychecks_v_3_xml.php?hall=5&user=7", xml),
              (std::vector<std::string>{"OnSelectPayCheck:10", "OnSelectPayCheck:20"}));
    // With "recive=1" the two wage elements lead to a single call, which carries the values of the
    // last one.
    EXPECT_EQ(replyTo("/chat/paychecks_v_3_xml.php?hid=5&uid=7&recive=1", xml),
              std::vector<std::string>{"OnGetPayCheck:2,second"});
    // XML that breaks off in the middle of an element makes no call at all, not even for an error.
    EXPECT_TRUE(replyTo("/chat/paychecks_v_3_xml.php?hid=5&uid=7&recive=1", "<checks><wage").empty());
}

TEST_F(OtherServicesTest, RankedRoomWithoutPictureShowsItsActivityPicture)
{
    // The first room has a null picture and the second has its own, so both branches are covered
    // by one reply.
    replyTo("/ios/list/get_LoginTimes_list.php?type=day",
            R"([{"hall_id":80001,"LoginTimes":4,"pic":null,"name":"A"},{"hall_id":80002,"pic":"/own.jpg"}])");
    ASSERT_EQ(m_other->topItems.size(), 2u);
    // The list holds base pointers. The cast gives null if the client built another item type, and
    // the assertion below stops the test before such a pointer is used.
    auto first = std::dynamic_pointer_cast<VMRoomItem>(m_other->topItems[0]);
    auto second = std::dynamic_pointer_cast<VMRoomItem>(m_other->topItems[1]);
    ASSERT_TRUE(first && second);
    // The replacement address is built from the older host and the hall id: hall 80001 becomes
    // /upload/activities/80001.jpg. A picture that is present is passed on as it stands, even when
    // it is a relative path.
    EXPECT_EQ(first->picURL, m_peer.url("/upload/activities/80001.jpg"));
    EXPECT_EQ(first->curUser, 4);
    EXPECT_EQ(second->picURL, "/own.jpg");
}

// Follows the default picture from the service's reply through the download to the stored settings
// and the file, then repeats the reply to show that a known digest stops the download.
TEST_F(OtherServicesTest, DefaultPictureIsKeptUnderItsDigest)
{
    auto& defaults = platform::UserDefaults::standard();
    const std::string digest = "0123456789abcdef0123456789abcdef";
    // The escape ends at "P", which is not a hex digit, so it stands for the single byte 0x89.
    const std::string picture = "\x89PNG demo bytes";
    m_peer.route("GET", "/logo.png", HttpPeerReply::text(picture, "image/png"));
    // A digest left by an earlier run would equal the one in the reply. The client would then skip
    // the download, and the wait below would be satisfied at once without proving anything.
    defaults.removeObjectForKey("DefalutImageMD5");
    // The method is "2" here while the click link is empty, so the "0" expected later can't be a
    // plain copy of the reply.
    const json reply = {{"status", 1}, {"clicklink", ""}, {"method", "2"}, {"siteUrlMd5", digest},
                        {"logourl", m_peer.url("/logo.png")}};
    replyTo("/html/urlMessage.json", reply.dump());
    // The picture arrives after replyTo has returned, so the stored digest is used as the sign
    // that the download is finished. The checks below do not wait again, which means the picture's
    // name and file must be in place by the time the digest is seen.
    ASSERT_TRUE(web_test::pump([&] { return defaults.stringForKey("DefalutImageMD5") == digest; }));
    EXPECT_EQ(defaults.stringForKey("DefalutImage"), digest + ".png");
    EXPECT_EQ(defaults.stringForKey("method"), "0");  // no click link: nothing to open
    EXPECT_EQ(platform::files::readText(platform::AppHome::documents() / (digest + ".png")).value_or(""), picture);

    // The same digest again: nothing is fetched.
    replyTo("/html/urlMessage.json", reply.dump());
    // The condition is never true, so this runs for the full 100 ms and gives an unwanted second
    // request time to reach the peer before the count is read.
    web_test::pump([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(m_peer.count("/logo.png"), 1u);
}

// The digest becomes a file name under Documents, so it has to be exactly 32 lower-case hex
// digits. The samples break that rule one way at a time, with path parts, capitals, 31 digits, and
// 32 digits followed by a slash.
TEST_F(OtherServicesTest, PictureDigestThatIsNoDigestIsRefused)
{
    const char* digests[] = {"../x", "../../Library/Preferences/a", "0123456789ABCDEF0123456789ABCDEF",
                             "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef/", ""};
    for (const char* digest : digests) {
        SCOPED_TRACE(digest);
        // The refusal is reported by the return value, and the count further down shows that no
        // request was sent either.
        EXPECT_FALSE(client().downLoadImage(m_peer.url("/logo.png"), digest));
    }
    // Through the service's reply as well.
    replyTo("/html/urlMessage.json", json({{"siteUrlMd5", "../x"}, {"logourl", m_peer.url("/logo.png")}}).dump());
    // A request would reach the peer later, so it gets 100 ms to appear. The zero count then
    // covers the direct calls and the reply together.
    web_test::pump([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(m_peer.count("/logo.png"), 0u);
    // This is where digest plus ".png" would lead for "../x": one level above Documents.
    EXPECT_FALSE(std::filesystem::exists(platform::AppHome::documents() / "../x.png"));
}

// Checks the enciphering from the other side: a fresh key pair is made, the client seals a text
// with the public half, and the openssl command opens it with the private half. The client's own
// code takes no part in the reading.
TEST_F(OtherServicesTest, RoseTextIsSentInPiecesTheKeyHolderCanRead)
{
    // The process id keeps test runs that go on at the same time from sharing key files.
    const auto folder = std::filesystem::temp_directory_path() / ("rose-key-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto key = folder / "key.pem";
    const auto pub = folder / "pub.pem";
    // The exit status is 0 only if both commands worked, as the second runs only after the first
    // succeeds. The 1024-bit key fixes the block size at 128 bytes, which the checks below rely
    // on.
    ASSERT_EQ(std::system(("openssl genrsa -out " + key.string() + " 1024 2>/dev/null && openssl rsa -in " + key.string()
                           + " -pubout -out " + pub.string() + " 2>/dev/null")
                              .c_str()),
              0);
    std::string text;
    // Seventy letters give two full pieces of 32 and a rest of 6. The pieces begin with "A", "G"
    // and "M" (32 % 26 = 6, 64 % 26 = 12), so a swapped piece would show. Letters also have a
    // clear top bit, which keeps an unpadded block below the 1024-bit modulus, as RSA requires.
    for (int i = 0; i < 70; ++i)
        text += static_cast<char>('A' + i % 26);
    const auto sealed = VMOtherWebClientManager::getRsaPassWord(text, pub);
    ASSERT_TRUE(sealed);

    // Each piece is one 128-byte block in base64 (ending in one "=").
    std::string flat;
    // The base64 text may be broken into lines, so the line ends are taken out before it is cut
    // into pieces.
    for (char c : *sealed)
        if (c != '\r' && c != '\n')
            flat += c;
    std::vector<std::string> pieces;
    // Since 128 is 42 * 3 + 2, a block becomes 172 characters, the last of them "=". That sign
    // cannot occur inside a block, so it marks where one piece stops and the next starts.
    for (size_t start = 0; start < flat.size();) {
        const size_t end = flat.find('=', start);
        // Needed for the loop to end as well: with npos, end + 1 would wrap round to 0 and the
        // cutting would start again from the beginning.
        ASSERT_NE(end, std::string::npos);
        pieces.push_back(flat.substr(start, end + 1 - start));
        start = end + 1;
    }
    ASSERT_EQ(pieces.size(), 3u);

    std::string plain;
    std::vector<size_t> sizes;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const auto b64 = folder / ("piece" + std::to_string(i) + ".b64");
        const auto out = folder / ("piece" + std::to_string(i) + ".out");
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before openssl reads it.
        std::ofstream(b64) << pieces[i] << "\n";
        // The padding mode "none" makes openssl return the raw 128-byte block, so the filling the
        // client added stays visible. The status is that of the last command in the pipe, the
        // deciphering.
        ASSERT_EQ(std::system(("openssl base64 -d -in " + b64.string() + " | openssl pkeyutl -decrypt -inkey "
                               + key.string() + " -pkeyopt rsa_padding_mode:none -out " + out.string())
                                  .c_str()),
                  0);
        std::string block = platform::files::readText(out).value_or("");
        ASSERT_EQ(block.size(), 128u);
        // The letters contain no zero byte, so cutting after the last non-zero byte recovers the
        // piece exactly. The third block keeps 6 bytes and loses 122.
        block.erase(block.find_last_not_of('\0') + 1);  // the piece, then zeros to the block's end
        sizes.push_back(block.size());
        plain += block;
    }
    // The sizes are checked apart from the joined text, because other ways of cutting could give
    // the same text.
    EXPECT_EQ(sizes, (std::vector<size_t>{32, 32, 6}));
    EXPECT_EQ(plain, text);
    std::filesystem::remove_all(folder);
}

// The records are checked before they are enciphered, while their fields can still be read.
// Amounts and the receiving user go in as text and come out as numbers.
TEST_F(OtherServicesTest, RoseRecordsCarryThePasswordDigestOnly)
{
    m_user->setPassword("secret1");
    const auto grab = VMOtherWebClientManager::flowerGrabtopRecord(1001, "12", 2);
    EXPECT_EQ(grab["user_id"], 1001);
    EXPECT_EQ(grab["amount"], 12);
    EXPECT_EQ(grab["pid"], 160);
    EXPECT_EQ(grab["type"], 2);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // The digest is worked out here with OpenSSL directly, so the expected value does not come
    // from the client. The 7 is the length of "secret1".
    EVP_Digest("secret1", 7, digest, &size, EVP_md5(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        // The high half of the byte comes first and the digits are lower case, so a byte of 0x5e
        // gives "5" and then "e".
        hex += "0123456789abcdef"[digest[i] >> 4];
        hex += "0123456789abcdef"[digest[i] & 15];
    }
    EXPECT_EQ(grab["pwd"], hex);
    std::vector<std::string> keys;
    for (const auto& [k, v] : grab.items())
        keys.push_back(k);
    // The vector comparison fixes the order of the fields as well as their names. It relies on a
    // JSON type that keeps insertion order, since a sorted one would put "amount" first.
    EXPECT_EQ(keys, (std::vector<std::string>{"user_id", "random", "pid", "amount", "pwd", "type"}));
    EXPECT_EQ(grab.dump().find("secret1"), std::string::npos);

    const auto give = VMOtherWebClientManager::flowerGivingRecord(1001, "2002", "3");
    EXPECT_EQ(give["t_user"], 2002);
    // The nickname is percent-escaped inside the record, so its space appears as %20.
    EXPECT_EQ(give["f_nick"], "Sandbox%20user");
}

namespace {

// A game's signing key: the distribution setting, else the key the service was deployed with.
std::string gameKey(const char* name, const char* deployed)
{
    const std::string set = VMUitily::defaultUitily().settingText(name);
    // An empty setting counts as not set. The fallback lets the expected signatures hold both with
    // and without a distribution setting.
    return set.empty() ? deployed : set;
}

} // namespace

// Calls the request builders against the peer and compares what arrives there, so this covers the
// sending side where the reply table covers the receiving side.
TEST_F(OtherServicesTest, RequestBuildersSendTheirFieldsAndSignatures)
{
    m_user->setPassword("secret1");
    // The signature is the MD5 of the user id followed directly by the game's key, with no
    // separator. Room, level and card are not part of it, so one value serves the three requests
    // of a game.
    const std::string egg = web_test::md5Hex("1001" + gameKey("eggSignKey", "Eg7Kq-2Lm9X-Rt4Pz-8Wc3N-Hb6Yd"));
    const std::string flip = web_test::md5Hex("1001" + gameKey("flipCardSignKey", "Fc3Jh-8Nq2V-Lp5Tx-9Rm4K-Dz7Wg"));
    using Fields = std::map<std::string, std::string>;
    struct Row {
        const char* path;
        std::function<void()> ask;
        Fields fields;     // every field but the sealed password
        bool sealed;       // "pws" carries the sealed password
    };
    // The numeric arguments travel as text, such as card 7 as "7". For zovu.php the caller gives
    // just the space id, so the "uid" of 1001 is filled in by the client.
    const Row rows[] = {
        {"/eggmobile/get_useregg.php", [] { client().getUserEggState("1001", "80001"); },
         {{"user_id", "1001"}, {"md", egg}, {"pid", "160"}, {"roomid", "80001"}}, false},
        {"/eggmobile/egg_check.php", [] { client().beginEggCheck("1001", "80001"); },
         {{"user_id", "1001"}, {"md", egg}, {"pid", "160"}, {"roomid", "80001"}}, true},
        {"/eggmobile/get_paycash.php", [] { client().endEggCheck("1001", "80001"); },
         {{"user_id", "1001"}, {"md", egg}, {"pid", "160"}, {"roomid", "80001"}}, true},
        {"/goldminers/status.php", [] { client().getUserFlipCardsState("1001"); },
         {{"user_id", "1001"}, {"md", flip}, {"pid", "160"}}, false},
        {"/goldminers/start.php", [] { client().userStartFlipCards("1001", "3"); },
         {{"user_id", "1001"}, {"md", flip}, {"pid", "160"}, {"level", "3"}}, true},
        {"/goldminers/gaming.php", [] { client().userSelectFlipCards("1001", 7); },
         {{"user_id", "1001"}, {"md", flip}, {"pid", "160"}, {"card_location", "7"}}, true},
        {"/m/Controller/user/zovu.php", [] { client().getSpaceUserInfo("s9"); }, {{"sid", "s9"}, {"uid", "1001"}}, false},
        {"/m/Controller/photo/photos.php", [] { client().getSpaceUserPhoto("s9", 2, 20); },
         {{"sid", "s9"}, {"idx", "2"}, {"num", "20"}}, false},
        {"/m/Controller/space/visitors.php", [] { client().getSpaceUserRecent("s9", 0, 10); },
         {{"sid", "s9"}, {"idx", "0"}, {"num", "10"}}, false},
        {"/m/Controller/user/create.php", [] { client().getSpaceUserCreate("1001", "s9"); },
         {{"uid", "1001"}, {"sid", "s9"}}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        // Leaves the peer with no requests, so front() below is the one this row sends.
        m_peer.clearRequests();
        row.ask();
        ASSERT_TRUE(m_peer.waitForRequests(1, std::chrono::seconds(5)));
        const auto sent = m_peer.requests().front();
        EXPECT_EQ(sent.path, row.path);
        EXPECT_EQ(sent.method, "POST");
        // Copying into a map makes the comparison independent of the order in which the fields
        // were sent.
        Fields fields(sent.params.begin(), sent.params.end());
        const std::string pws = fields.count("pws") ? fields["pws"] : "";
        // The sealed password is judged by its presence alone. It has to be removed before the
        // maps are compared, as the rows do not list it.
        fields.erase("pws");
        EXPECT_EQ(fields, row.fields);
        // Works in both directions: a request marked as sealed must carry the field, and one that
        // is not marked must not.
        EXPECT_EQ(!pws.empty(), row.sealed);
        EXPECT_EQ(sent.body.find("secret1"), std::string::npos);
        // Gives the reply to this row a short time to be handled before the next row clears the
        // peer's requests.
        web_test::pump([] { return false; }, std::chrono::milliseconds(20));
    }

    // The rose form: the enciphered record and the version, nothing in the clear.
    if (!VMOtherWebClientManager::getRsaPassWord("probe"))
        GTEST_SKIP() << "no rose key among the resources";
    // Reached only when the probe could be enciphered. Without the key the test ends as skipped,
    // after the rows above have already been checked.
    m_peer.clearRequests();
    client().getUserFlowerGiving(1001, "2002", "3");
    ASSERT_TRUE(m_peer.waitForRequests(1, std::chrono::seconds(5)));
    const auto rose = m_peer.requests().front();
    EXPECT_EQ(rose.path, "/fcgi-bin/GiveRose.fcgi");
    EXPECT_FALSE(rose.param("msg").empty());
    // The sent version is the other client's current version with ".0" appended.
    EXPECT_EQ(rose.param("version"), VMWebClientManager::defaultWebClient().currentVersion + ".0");
    EXPECT_EQ(rose.body.find("secret1"), std::string::npos);
    // The receiving user's id must not be readable in the body either, which shows that the whole
    // record was enciphered and not just the password.
    EXPECT_EQ(rose.body.find("2002"), std::string::npos);
}
