// The danmaku price, the anchor status, detail and family calls, the user
// search, levels, contributions and collected rooms, and the emoji test,
// against the HTTP services peer.
#include "ApiCallFixture.h"

#include "model/XXUserCacheManager.h"
#include "peers/ServiceRoutes.h"
#include "platform/MainLoop.h"
#include "platform/Percent.h"
#include "platform/UserDefaults.h"

using namespace std::chrono_literals;
using peers::HttpPeerFailure;
using peers::HttpPeerReply;
using peers::jsonReply;
using web_test::ApiAnswer;
using web_test::ApiCallTest;

namespace {

} // namespace

// The rows run in order and share one stored value, so they can't be reordered. The first row
// stores 30, the next three must leave that 30 alone, the text "45" replaces it, and the server
// error must then keep 45.
TEST_F(ApiCallTest, DanmakuPriceIsKeptOnlyFromAGoodReply)
{
    auto& defaults = platform::UserDefaults::standard();
    struct Row {
        const char* why;
        HttpPeerReply reply;
        int64_t stored;  // under "getDanmuPrice" afterwards
    };
    const Row rows[] = {
        {"a price", jsonReply({{"code", 1}, {"data", nlohmann::json::array({{{"price", 30}}})}}), 30},
        {"an empty list keeps it", jsonReply({{"code", 1}, {"data", nlohmann::json::array()}}), 30},
        {"code 0 keeps it", jsonReply({{"code", 0}, {"data", nlohmann::json::array({{{"price", 99}}})}}), 30},
        {"data that is no list keeps it", jsonReply({{"code", 1}, {"data", {{"price", 99}}}}), 30},
        {"a price as text", jsonReply({{"code", 1}, {"data", nlohmann::json::array({{{"price", "45"}}})}}), 45},
        {"a server error keeps it", HttpPeerReply::text("down", "text/html", 500), 45},
    };
    // A price left in the defaults by an earlier run would hide a first row that stored nothing.
    defaults.removeObjectForKey("getDanmuPrice");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        m_peer.route("GET", "/gift/interface/danmu.html", row.reply);
        m_xx.getDanmuPrice();
        // No block to wait for: the request's end, then the reading it posted.
        ASSERT_TRUE(web_test::pump([&] { return m_xx.http().requestsInFlight() == 0; }));
        platform::MainLoop::main().drain();
        EXPECT_EQ(defaults.integerForKey("getDanmuPrice"), row.stored);
    }
    // This looks at the last row's request: the price is asked for with no parameters at all.
    EXPECT_EQ(lastRequest().method, "GET");
    EXPECT_TRUE(lastRequest().query.empty());
}

// The two calls differ in what counts as success and in what they hand over. Status passes on the
// object under "info", while detail passes on the whole reply, "ret" included. When either fails,
// the data is a text for the user instead of an object.
TEST_F(ApiCallTest, AnchorStatusDetailAndFamilyCalls)
{
    const auto entry = nlohmann::json::parse(R"({"roomid": 80001, "stype": 1, "id": 2001, "name": "Lin"})");
    struct Row {
        const char* why;
        // Taking the sender and the answer as arguments lets one loop drive both calls.
        std::function<void(NSObjectXX&, ApiAnswer&)> call;
        const char* path;
        HttpPeerReply reply;
        bool ok;
        nlohmann::json data;  // what the block receives
    };
    auto status = [](NSObjectXX& xx, ApiAnswer& a) { xx.GetAnchorLiveStatus(2001, a.success()); };
    auto detail = [](NSObjectXX& xx, ApiAnswer& a) { xx.GetAnchorLiveInfo(2001, a.success()); };
    nlohmann::json detailReply = entry;
    // The detail reply carries "ret" beside the anchor's own fields, so the expected data is the
    // entry plus that key. The bare entry is kept as it is for the row whose reply has no "ret".
    detailReply["ret"] = 0;
    const Row rows[] = {
        // The status call's success is ret 1, the detail call's ret 0.
        {"status on mic", status, "/cgi-bin/anchor_stype.fcgi", jsonReply({{"ret", 1}, {"info", entry}}), true, entry},
        {"status ret 0 is off mic", status, "/cgi-bin/anchor_stype.fcgi", jsonReply({{"ret", 0}, {"info", entry}}), false,
         "主播不在麦上"},
        {"status failed", status, "/cgi-bin/anchor_stype.fcgi", HttpPeerReply::text("", "text/html", 502), false,
         "主播不在麦上"},
        {"detail ret 0", detail, "/cgi-bin/anchor_detail.fcgi", jsonReply(detailReply), true, detailReply},
        {"detail ret 1 is off mic", detail, "/cgi-bin/anchor_detail.fcgi", jsonReply({{"ret", 1}}), false, "主播不在麦上"},
        {"detail without ret is no answer", detail, "/cgi-bin/anchor_detail.fcgi", jsonReply(entry), false, "主播不在麦上"},
        {"detail that is a list", detail, "/cgi-bin/anchor_detail.fcgi", jsonReply(nlohmann::json::array()), false,
         "主播不在麦上"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        m_peer.route("GET", row.path, row.reply);
        // A fresh answer for each row matters: await() looks at "called", which an answer from the
        // row before would already have set.
        ApiAnswer answer;
        row.call(m_xx, answer);
        ASSERT_TRUE(await(answer));
        EXPECT_EQ(answer.ok, row.ok);
        // This compares JSON with JSON. In the failing rows the expected value is a JSON string,
        // so an empty object or null would not pass.
        EXPECT_EQ(answer.data, row.data);
        EXPECT_EQ(lastRequest().param("anchorid"), "2001");
    }
    // Request 0 is the first row's status call. Its "pid" of 160 is checked for that request
    // alone, and the search further down sends 0 under the same name.
    EXPECT_EQ(m_peer.requests()[0].param("pid"), "160");
}

// An id below 1 stops these calls before anything is sent, and the block is dropped without a
// word. A caller must not wait on it; the level call further down behaves differently and answers
// at once for id 0.
TEST_F(ApiCallTest, ZeroIdsSendNothingAndNeverAnswer)
{
    ApiAnswer status, detail, family;
    m_xx.GetAnchorLiveStatus(0, status.success());
    m_xx.GetAnchorLiveInfo(-5, detail.success());
    // The page is a valid 1 here, so it is the family id of 0 that holds the call back.
    m_xx.GetAnchorList(0, 1, family.userList());
    // The condition never becomes true, so the loop runs for the full 200 ms. That gives a late
    // block or request the time to show up before the checks below.
    web_test::pump([] { return false; }, 200ms);
    EXPECT_FALSE(status.called || detail.called || family.called);
    EXPECT_TRUE(m_peer.requests().empty());
}

// First the table checks which replies count as an answer and how many users come out, then one
// good reply is read field by field.
TEST_F(ApiCallTest, FamilyAnchorsAreReadIntoUsers)
{
    struct Row {
        const char* why;
        HttpPeerReply reply;
        bool ok;
        size_t count;
    };
    // Three elements, of which the middle one is a string: it has to be skipped without failing
    // the page, which leaves 2 users. The last has nothing but an id, so missing fields must not
    // drop an anchor either. The first name is URL-escaped in both styles.
    const auto anchors = nlohmann::json::parse(R"([
      {"id": 2001, "name": "Lin%20Xiao+Yu", "phid": 4, "familyid": 7, "familyname": "Stars"},
      "not an anchor",
      {"id": 2002}
    ])");
    const Row rows[] = {
        {"two anchors, the text skipped", jsonReply({{"ret", 0}, {"info", anchors}}), true, 2},
        {"no info is an empty page", jsonReply({{"ret", 0}}), true, 0},
        {"ret 2", jsonReply({{"ret", 2}, {"info", anchors}}), false, 0},
        {"no ret", jsonReply({{"info", anchors}}), false, 0},
        {"refused", HttpPeerReply::text("", "text/html", 404), false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        m_peer.route("GET", "/cgi-bin/get_anchor_list.fcgi", row.reply);
        ApiAnswer answer;
        m_xx.GetAnchorList(7, 2, answer.userList());
        ASSERT_TRUE(await(answer));
        EXPECT_EQ(answer.ok, row.ok);
        EXPECT_EQ(answer.users.size(), row.count);
        // No text comes with this list, not even when it fails, so "ok" is what tells a refusal
        // from an empty page.
        EXPECT_EQ(answer.message, "");
        EXPECT_EQ(lastRequest().param("familyid"), "7");
        // The page number goes out as given, unlike the user search, which turns it into a count
        // of entries to skip.
        EXPECT_EQ(lastRequest().param("pageid"), "2");
        EXPECT_EQ(lastRequest().param("limit"), "10");
    }
    // The table's last row left a 404 on this path, so the good reply has to be routed again.
    m_peer.route("GET", "/cgi-bin/get_anchor_list.fcgi", jsonReply({{"ret", 0}, {"info", anchors}}));
    ApiAnswer answer;
    m_xx.GetAnchorList(7, 1, answer.userList());
    ASSERT_TRUE(await(answer));
    // A fatal check, because the lines below index into the list.
    ASSERT_EQ(answer.users.size(), 2u);
    EXPECT_EQ(answer.users[0]->ID, 2001);
    // "Lin%20Xiao+Yu" is decoded on reading: both "%20" and "+" become a space.
    EXPECT_EQ(answer.users[0]->name(), "Lin Xiao Yu");
    // The value comes from "phid" in this reply; the user search fills the same field from
    // "photo_num".
    EXPECT_EQ(answer.users[0]->storedPhoneNum(), 4);
    EXPECT_EQ(answer.users[0]->familyID, 7);
    EXPECT_EQ(answer.users[0]->familyName, "Stars");
}

// Pages count from 1 and become an offset of (page - 1) * 10: page 1 skips 0 entries and page 3
// skips 20. The rest of the test follows the search text to the peer and the found user into the
// cache.
TEST_F(ApiCallTest, SearchPagesAndEscapesItsText)
{
    // The text holds both query separators, a space and characters outside ASCII, so a missing
    // escape would change what arrives.
    const std::string text = "a&b=c 中文";
    struct Row {
        int32_t page;
        const char* skip;
    };
    const Row rows[] = {{1, "0"}, {3, "20"}};
    m_peer.route("GET", "/cgi-bin/search_user.fcgi",
                 jsonReply({{"result", true},
                       {"list", nlohmann::json::parse(R"([{"user_id": 3101, "nick_nm": "Ava", "photo_num": 2}])")}}));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.page);
        ApiAnswer answer;
        m_xx.searchUserWith(text, row.page, answer.userList());
        ASSERT_TRUE(await(answer));
        EXPECT_TRUE(answer.ok);
        const auto sent = lastRequest();
        EXPECT_EQ(sent.path, "/cgi-bin/search_user.fcgi");
        EXPECT_EQ(sent.param("skip"), row.skip);
        EXPECT_EQ(sent.param("max"), "10");
        EXPECT_EQ(sent.param("pid"), "0");
        // This is the fixture's logged-in user, kUserId, which the caller doesn't pass in.
        EXPECT_EQ(sent.param("uid"), "1001");
        // The whole text arrives as one value: "&" and "=" split nothing.
        EXPECT_EQ(sent.param("key"), text);
        // The five are pid, uid, key, max and skip. Had "a&b=c" been split, a sixth parameter
        // named "b" would appear here.
        EXPECT_EQ(sent.params.size(), 5u);
        // The checks above see decoded values. This one looks at the raw query, where the text
        // must stand exactly as percentEscape writes it.
        EXPECT_NE(sent.query.find("key=" + platform::percentEscape(text)), std::string::npos) << sent.query;
        // The search goes out without "reg_mac", while the level request below must carry one that
        // isn't empty.
        EXPECT_EQ(sent.params.count("reg_mac"), 0u);
    }
    ApiAnswer answer;
    m_xx.searchUserWith("Ava", 1, answer.userList());
    ASSERT_TRUE(await(answer));
    ASSERT_EQ(answer.users.size(), 1u);
    EXPECT_EQ(answer.users[0]->ID, 3101);
    EXPECT_EQ(answer.users[0]->name(), "Ava");
    EXPECT_EQ(answer.users[0]->storedPhoneNum(), 2);
    // A search also fills the shared user cache: by the time the block has run, the user can be
    // looked up by id without another request.
    auto stored = XXUserCacheManager::instance().getLocalUserID(3101);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name(), "Ava");
}

// A server that reads these queries as fixed strings, or caches by address,
// sees another request when the pairs come in any other order.
TEST_F(ApiCallTest, WrittenOutQueriesKeepTheirOrder)
{
    struct Row {
        const char* why;
        std::function<void(NSObjectXX&, ApiAnswer&)> call;
        const char* path;
        // The raw query is compared instead of the parsed parameters, since parsing would lose
        // both the order and the exact escapes. Page 2 shows up as skip=10 in the search row and
        // page 3 as pageid=3 in the family row.
        std::string query;  // byte for byte
    };
    const Row rows[] = {
        // Search: pid before uid, the text in the middle, paging last.
        {"user search", [](NSObjectXX& xx, ApiAnswer& a) { xx.searchUserWith("Ava 中", 2, a.userList()); },
         "/cgi-bin/search_user.fcgi", "pid=0&uid=1001&key=" + platform::percentEscape("Ava 中") + "&max=10&skip=10"},
        // A family's anchors: the fixed limit leads.
        {"family anchors", [](NSObjectXX& xx, ApiAnswer& a) { xx.GetAnchorList(7, 3, a.userList()); },
         "/cgi-bin/get_anchor_list.fcgi", "limit=10&familyid=7&pageid=3"},
    };
    // Empty lists are enough here, because the requests are under test and not what is read from
    // the replies.
    m_peer.route("GET", "/cgi-bin/search_user.fcgi", jsonReply({{"result", true}, {"list", nlohmann::json::array()}}));
    m_peer.route("GET", "/cgi-bin/get_anchor_list.fcgi", jsonReply({{"ret", 0}, {"info", nlohmann::json::array()}}));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        ApiAnswer answer;
        row.call(m_xx, answer);
        ASSERT_TRUE(await(answer));
        EXPECT_EQ(lastRequest().path, row.path);
        EXPECT_EQ(lastRequest().query, row.query);
    }
}

// An empty result is a success with an empty text. A refusal passes on the service's own "msg", a
// reply without "result" fails with no text, and an HTTP error gives a fixed network text.
TEST_F(ApiCallTest, SearchFailuresAnswerTheirTexts)
{
    struct Row {
        const char* why;
        HttpPeerReply reply;
        bool ok;
        const char* text;
    };
    const Row rows[] = {
        {"nothing found", jsonReply({{"result", true}, {"list", nlohmann::json::array()}}), true, ""},
        {"refused with a text", jsonReply({{"result", false}, {"msg", "关键字太短"}}), false, "关键字太短"},
        {"no result at all", jsonReply({{"list", nlohmann::json::array()}}), false, ""},
        {"timed out on the server", HttpPeerReply::text("", "text/html", 504), false, "网络连接异常"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        m_peer.route("GET", "/cgi-bin/search_user.fcgi", row.reply);
        ApiAnswer answer;
        m_xx.searchUserWith("x", 1, answer.userList());
        ASSERT_TRUE(await(answer));
        EXPECT_EQ(answer.ok, row.ok);
        EXPECT_EQ(answer.message, row.text);
        // This holds for the successful row as well, so an empty list alone doesn't tell a failure
        // from a search that found nothing.
        EXPECT_TRUE(answer.users.empty());
    }
}

// The replies are routed one after another on the same path, and the first two are read into the
// same user, so the order of the steps matters.
TEST_F(ApiCallTest, LevelsAreAskedOnlyWithBothUsers)
{
    // Nothing is pumped before the checks: with id 0 the block has to run inside the call itself,
    // with null as its data.
    ApiAnswer none;
    m_xx.getUserLevelCallBack(0, none.success());
    EXPECT_TRUE(none.called);  // at once
    EXPECT_FALSE(none.ok);
    EXPECT_TRUE(none.data.is_null());

    // The income of 6000000000 is above 4294967295, the largest unsigned 32-bit value, so a
    // narrower field or conversion on the way would cut it.
    const auto levels = nlohmann::json::parse(
        R"({"incomebase": 1, "income": 6000000000, "incomelevle": 3, "consumebase": 4, "consume": 5, "consumelevle": 6})");
    m_peer.route("POST", "/userinfo/getuserinfo/getlevle.html", jsonReply({{"code", 1}, {"data", levels}}));
    auto user = std::make_shared<VMUserItem>();
    user->ID = 2001;
    ApiAnswer filled;
    // The levels are written into the caller's own user object. The block reports how the call
    // went, and the fields are read from "user" afterwards.
    m_xx.getUsetLevelWithUser(user, filled.success());
    ASSERT_TRUE(await(filled));
    EXPECT_TRUE(filled.ok);
    EXPECT_EQ(filled.message, "");
    // "income" fills the experience for accepted gifts and "incomelevle" its level; the given side
    // takes its level from "consumelevle".
    EXPECT_EQ(user->acceptGiftExp, 6000000000);
    EXPECT_EQ(user->acceptGiftLevel, 3);
    EXPECT_EQ(user->givenGiftLevel, 6);
    const auto sent = lastRequest();
    // The two ids are easy to swap: "uid" is the user whose levels are asked for, and "user_id" is
    // the logged-in one.
    EXPECT_EQ(sent.param("uid"), "2001");
    EXPECT_EQ(sent.param("user_id"), "1001");
    // The token "tok&en=1" contains both separators, so it arrives whole only if it was escaped in
    // the sent form.
    EXPECT_EQ(sent.param("token"), kToken);
    EXPECT_FALSE(sent.param("reg_mac").empty());

    // "data" that is a list reads as no levels: every field back to 0.
    m_peer.route("POST", "/userinfo/getuserinfo/getlevle.html", jsonReply({{"code", 1}, {"data", nlohmann::json::array()}}));
    // The user still holds 6000000000 and 6 from the answer before, so zeros here show that the
    // fields were overwritten, not skipped.
    ApiAnswer zeroed;
    m_xx.getUsetLevelWithUser(user, zeroed.success());
    ASSERT_TRUE(await(zeroed));
    EXPECT_TRUE(zeroed.ok);
    EXPECT_EQ(user->acceptGiftExp, 0);
    EXPECT_EQ(user->givenGiftLevel, 0);

    m_peer.route("POST", "/userinfo/getuserinfo/getlevle.html", jsonReply({{"code", 0}, {"msg", "no such user"}}));
    ApiAnswer refused;
    m_xx.getUserLevelCallBack(2001, refused.success());
    ASSERT_TRUE(await(refused));
    EXPECT_FALSE(refused.ok);
    // The refusal's text comes through the block's JSON value, which ApiAnswer::success() copies
    // into "message" when it is a string.
    EXPECT_EQ(refused.message, "no such user");
}

// The total call maps the service's "ret" to codes of its own: 0 becomes 1, another value becomes
// 0, and a missing "ret" or an HTTP error becomes -1. The call for a pair hands "ret" on
// unchanged, so the same number means different things in the two calls.
TEST_F(ApiCallTest, ContributionCallsAnswerTheServicesCodes)
{
    struct Row {
        const char* why;
        const char* path;
        HttpPeerReply reply;
        int64_t code;
        const char* text;
    };
    // Traced through: ret 0 with con 250 gives code 1 and the text "250", and ret 3 with con 7
    // gives code 0 and "7". The number in "con" reaches the block as text.
    const Row rows[] = {
        {"total answered", "/mmora/contributiongiventotal", jsonReply({{"ret", 0}, {"con", 250}}), 1, "250"},
        {"total refused keeps its con", "/mmora/contributiongiventotal", jsonReply({{"ret", 3}, {"con", 7}}), 0, "7"},
        {"total without ret", "/mmora/contributiongiventotal", jsonReply({{"con", 7}}), -1, "网络连接失败，请检查网络设置"},
        {"total failed", "/mmora/contributiongiventotal", HttpPeerReply::text("", "text/html", 500), -1,
         "网络连接失败，请检查网络设置"},
        {"pair passes ret on", "/mmora/contribution", jsonReply({{"ret", 4}}), 4, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        m_peer.route("GET", row.path, row.reply);
        ApiAnswer answer;
        // The std::string makes this compare characters; two plain C strings would be compared by
        // address.
        if (std::string(row.path) == "/mmora/contribution")
            m_xx.contribution(2001, 1001, answer.codeBlock());
        else
            m_xx.getTotalContribution(2001, answer.codeBlock());
        ASSERT_TRUE(await(answer));
        EXPECT_EQ(answer.code, row.code);
        EXPECT_EQ(answer.message, row.text);
        EXPECT_EQ(lastRequest().param("a"), "2001");
    }
    m_peer.route("GET", "/mmora/contributionacceptlist", jsonReply({{"ret", 0}, {"con", {1, 2}}}));
    ApiAnswer list;
    m_xx.getAcceptContributionList(2001, list.success());
    ASSERT_TRUE(await(list));
    EXPECT_TRUE(list.ok);
    // The array under "con" is handed over as it came, without being read into users.
    EXPECT_EQ(list.data, nlohmann::json({1, 2}));
}

// The steps build on state held in the world: not collected, collect, collected, then the list
// that includes the new room. The first check must run before the collecting, or 0 would no longer
// be the right answer.
TEST_F(ApiCallTest, CollectedRoomsThroughTheDemoWorld)
{
    auto world = std::make_shared<peers::ServiceWorld>();
    m_peer.serve(peers::serviceRoutes(world));
    // The user takes the token that the world holds for this id, in place of the fixture's kToken.
    m_user->zorpToken = world->tokenOf(kUserId);

    ApiAnswer before, collect, after, list;
    m_xx.isCollectRoom(80002, before.success());
    ASSERT_TRUE(await(before));
    EXPECT_TRUE(before.ok);
    // "Not collected" is a successful answer that carries 0, so a caller has to read the data and
    // not just "ok".
    EXPECT_EQ(before.data, 0);
    m_xx.collectRoom(80002, collect.success());
    ASSERT_TRUE(await(collect));
    EXPECT_TRUE(collect.ok);
    m_xx.isCollectRoom(80002, after.success());
    ASSERT_TRUE(await(after));
    EXPECT_EQ(after.data, 1);
    const auto sent = lastRequest();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.param("hall_id"), "80002");
    EXPECT_EQ(sent.param("user_id"), "1001");

    m_xx.getCoolectRooms(1, list.homeList());
    ASSERT_TRUE(await(list));
    ASSERT_TRUE(list.ok);
    // The account's two rooms of the anchor 2001 (80001, 80004) and the new one.
    ASSERT_EQ(list.homes.size(), 3u);
    // The room collected last stands at index 1 of the 3, so the list doesn't come in the order of
    // collecting.
    EXPECT_EQ(list.homes[1]->ID, 80002);
    EXPECT_EQ(list.homes[1]->pullUrl, "");  // the collected list reads no stream
    EXPECT_EQ(lastRequest().param("perpage"), "20");

    ApiAnswer unknown;
    // The world has no room 12345, and its refusal text must reach the block.
    m_xx.collectRoom(12345, unknown.success());
    ASSERT_TRUE(await(unknown));
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.message, "没有这个房间");
}

// Two failure texts are kept apart: a reply that came but holds no "ret" of 0 says the list
// failed, and an HTTP error says the network did. The row without "ret" has a valid empty "info",
// which must not pass for an empty list.
TEST_F(ApiCallTest, CollectedRoomListFailures)
{
    struct Row {
        const char* why;
        HttpPeerReply reply;
        const char* text;
    };
    const Row rows[] = {
        {"ret 1", jsonReply({{"ret", 1}}), "获取列表失败"},
        {"no ret", jsonReply({{"info", nlohmann::json::array()}}), "获取列表失败"},
        {"server error", HttpPeerReply::text("", "text/html", 500), "网络连接异常"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        m_peer.route("POST", "/userinfo/collecthall/list.html", row.reply);
        ApiAnswer answer;
        m_xx.getCoolectRooms(1, answer.homeList());
        ASSERT_TRUE(await(answer));
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.message, row.text);
    }
}

// The function is static and needs neither a peer nor a user, so this is a plain TEST. The table
// fixes what counts as an emoji when characters are made of several code points.
TEST(EmojiTest, ComposedCharactersAreJudgedWhole)
{
    struct Row {
        const char* why;
        const char* text;
        bool emoji;
    };
    // In UTF-16, U+1F600 is the pair D83D DE00 and U+1FA00 is D83E DE00, so the two rows differ in
    // the first half alone. The digits show that "1" counts only together with U+20E3. The sign
    // U+00A9 counts by itself but not with U+FE0F after it, because the two are judged as one
    // longer character.
    const Row rows[] = {
        {"copyright sign alone", "\u00A9", true},
        {"registered sign in text", "abc\u00AE", true},
        {"keycap one: a digit and U+20E3", "1\u20E3", true},
        {"keycap number sign in text", "call #\u20E3 now", true},
        {"plain digits", "123", false},
        {"U+1F600 grinning face", "\U0001F600", true},
        {"U+1FA00 lies past the table", "\U0001FA00", false},
        {"a flag: two regional indicators, one character", "\U0001F1E8\U0001F1F3", true},
        {"CJK ideographs only", "你好世界", false},
        {"a star from the arrows block", "\u2B50", true},
        {"U+2122 trade mark in the letterlike range", "\u2122", true},
        {"U+00A9 followed by a variation selector is two units long", "\u00A9\uFE0F", false},
        {"empty", "", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(NSObjectXX::stringContainsEmoji(row.text), row.emoji) << row.why;
}
