// The longest lists a busy service sends (an unpaged hot list, a popular
// anchor's fans, a search) are read whole, as nlohmann reads them alone.
#include "platform/Json.h"
#include "support/CostBounds.h"
#include "support/LogCapture.h"
#include "support/Repeated.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A reply of rows of 25 fields as the services write them: ids and counts
// as numbers, names, titles and picture addresses as text.
std::string listReply(const std::vector<std::string>& fields, size_t rows)
{
    std::string text = R"({"code":0,"msg":"ok","data":{"total":)" + std::to_string(rows) + R"(,"list":[)";
    for (size_t row = 0; row < rows; ++row) {
        text += row ? ",{" : "{";
        for (size_t f = 0; f < fields.size(); ++f) {
            text += (f ? ",\"" : "\"") + fields[f] + "\":";
            const std::string n = std::to_string(row * 31 + f);
            switch (f % 4) {
            case 0:
                text += std::to_string(100000000 + row * 7 + f);
                break;
            case 1:
                text += "\"\xe4\xb8\xbb\xe6\x92\xad " + n + "\"";
                break;
            case 2:
                text += "\"http://img.example.test/u/" + n + "/head_200.jpg\"";
                break;
            default:
                text += n;
            }
        }
        text += "}";
    }
    return text + "]}}";
}

const std::vector<std::string> kRoomFields = {
    "roomid", "nickname", "headimg", "online", "anchorid", "title", "cover", "level", "city", "tag",
    "roomtype", "starttime", "fansnum", "rank", "gameid", "gamename", "isfollow", "sex", "age", "sign",
    "liveurl", "password", "width", "height", "status"};
const std::vector<std::string> kFanFields = {
    "userid", "nickname", "headimg", "level", "viplevel", "sex", "sign", "city", "fansnum", "follownum",
    "isfollow", "richlevel", "medal", "medalname", "intimacy", "jointime", "lastgift", "giftnum", "age",
    "constellation", "birthday", "roomid", "islive", "guard", "status"};
const std::vector<std::string> kSearchFields = {
    "id", "name", "pic", "type", "userid", "title", "cover", "online", "anchorlevel", "city",
    "tags", "score", "highlight", "roomid", "islive", "fans", "desc", "sex", "age", "sign",
    "gameid", "gamename", "starttime", "rank", "status"};

TEST(JsonLists, TenThousandRowsOfTwentyFiveFieldsAreReadWhole)
{
    SKIP_COST_BOUNDS_UNDER_THREAD_SANITIZER();
    const struct {
        const char* name;
        const std::vector<std::string>& fields;
    } lists[] = {{"room list", kRoomFields}, {"fans", kFanFields}, {"search", kSearchFields}};
    for (const auto& list : lists) {
        SCOPED_TRACE(list.name);
        const std::string text = listReply(list.fields, 10000);
        const auto value = platform::parseJson(text, 64);
        ASSERT_TRUE(value) << text.size() << " bytes";
        const auto& rows = (*value)["data"]["list"];
        ASSERT_EQ(rows.size(), 10000u);
        EXPECT_EQ(rows.back().size(), 25u);
        EXPECT_TRUE(*value == platform::Json::parse(text)) << "as nlohmann reads it alone";
    }
}

// One-letter keys of one-digit numbers are the most a list of members may
// cost for its size: read whole too.
TEST(JsonLists, TheTersestRowsAreReadWhole)
{
    std::string text = "[";
    for (int row = 0; row < 10000; ++row) {
        text += row ? ",{" : "{";
        for (int f = 0; f < 25; ++f)
            text += std::string(f ? ",\"" : "\"") + char('a' + f) + "\":" + std::to_string(f % 10);
        text += "}";
    }
    text += "]";
    const auto value = platform::parseJson(text);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->size(), 10000u);
}

} // namespace

// A server that answers each poll with the same reply past the cost bound
// leaves one line in the log, not one a poll; another text refused is told
// of as well.
TEST(JsonLists, AReplyRefusedAgainAndAgainIsLoggedOnce)
{
    const auto costly = [](size_t containers) { return "[" + test_support::repeated("[],", containers) + "[]]"; };
    // Texts of their own at each run of the case: the reader remembers the
    // ones it has refused for the whole process.
    static size_t run = 0;
    const size_t containers = 60000 + 2 * run++;
    const std::string again = costly(containers);
    const std::string other = costly(containers + 1);
    test_support::LogCapture log;
    for (int poll = 0; poll < 50; ++poll)
        ASSERT_FALSE(platform::parseJson(again)) << "past the cost bound";
    EXPECT_FALSE(platform::parseJson(other));
    EXPECT_FALSE(platform::parseJson(again));
    const auto refusals = [&](const std::string& text) {
        return log.count("a JSON text of " + std::to_string(text.size()) + " bytes is refused");
    };
    EXPECT_EQ(refusals(again), 1u) << log.text().substr(0, 400);
    EXPECT_EQ(refusals(other), 1u);
}

// A reply nested past the depth the reader takes is told of once as well,
// at the depth its caller asked for.
TEST(JsonLists, AReplyRefusedForItsDepthIsLoggedOnce)
{
    // Texts of their own at each run of the case: the reader remembers the
    // ones it has refused for the whole process.
    static size_t run = 0;
    const size_t levels = 700 + run++;
    const std::string deep = test_support::repeated("[", levels) + test_support::repeated("]", levels);
    const std::string reply = R"({"code":0,"data":)" + test_support::repeated("[", 70) + "1" +
                              test_support::repeated("]", 70) + ",\"poll\":" + std::to_string(run) + "}";
    test_support::LogCapture log;
    for (int poll = 0; poll < 20; ++poll) {
        ASSERT_FALSE(platform::parseJson(deep));
        ASSERT_FALSE(platform::parseJson(reply, 64));
        ASSERT_FALSE(platform::keysAreUnique(reply, 64));
    }
    const auto refused = [&](const std::string& text, int depth) {
        return log.count("a JSON text of " + std::to_string(text.size()) + " bytes is refused: it nests past " +
                         std::to_string(depth) + " levels");
    };
    EXPECT_EQ(refused(deep, 512), 1u) << log.text().substr(0, 400);
    EXPECT_EQ(refused(reply, 64), 1u) << log.text().substr(0, 400);
    EXPECT_TRUE(platform::parseJson(reply));
    EXPECT_EQ(log.count("is refused"), 2u);
}
