// What the room server says in words, as the screen hears it: received chat
// lines by kind, the illegal-word check, flowers, room broadcasts with their
// red-packet signals, location pages and loudspeaker lines with their
// highlighted runs.
#include "RoomTestSupport.h"

#include "platform/Utf16.h"
#include "room_service/RoomHtml.h"

#include "RoomKernel/records/ValueAddedRecords.h"
#include "model/VMLoudSpeakMessageItem.h"
#include "model/VMMessageItem.h"

#include <cstring>

using room_test::RoomClientTest;

namespace {

// Fires server messages at a logged-in room and compares all that the screen heard since the last
// look. The login makes callbacks of its own, so they are settled and marked as heard before a
// test begins.
class RoomReceiveTest : public RoomClientTest {
protected:
    void SetUp() override
    {
        RoomClientTest::SetUp();
        loggedInRoom();
        settle();
        markHeard();
    }

    // The newest line of the public list, or null when the list is empty or its last entry is
    // another kind of item, such as a notice. Callers must check before reading it.
    std::shared_ptr<VMMessageItem> lastPublicLine()
    {
        const auto lines = user->currentRoomItem()->publicMessageListCopy();
        return lines.empty() ? nullptr : std::dynamic_pointer_cast<VMMessageItem>(lines.back());
    }

};

} // namespace

// Each row sends one line from user 7 and names the full list of callbacks expected, so a line
// relayed twice or to the wrong list fails too.
TEST_F(RoomReceiveTest, ReceivedLinesReachTheRelayTheirKindNames)
{
    struct Case {
        const char* why;
        uint8_t kind;
        int64_t to;
        const char* content;  // as the server sends it: GB18030
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"public line", 0, 0, "\xC4\xE3\xBA\xC3", {"OnPublicChatNotify kind 0 你好"}},
        {"private line", 2, 1001, "\xC4\xE3\xBA\xC3", {"OnPrivateChatNotify kind 2 你好"}},
        {"a user notice is filed only", 5, 0, "x", {}},
        {"danmaku goes to the public list", 16, 0, "fly", {"OnPublicChatNotify kind 16 fly"}},
        {"sixteen digits in a row are shown like any line", 0, 0, "1234567890123456",
            {"OnPublicChatNotify kind 0 1234567890123456"}},
    };
    for (const auto& c : cases) {
        fire([&c](FakeRoomKernel::Sinks& s) { s.base->OnChatMessage(c.kind, 7, c.to, "", "", c.content); });
        settle();
        // Looking also moves the mark on: the next row sees only its own callbacks, and an empty
        // list means that nothing was relayed.
        EXPECT_EQ(heardSince(), c.heard) << c.why;
    }
}

// The same refused text is sent once to everybody and once to user 1001, who is logged in. The
// public line turns into a notice, while the private one stays a private line with its text
// replaced.
TEST_F(RoomReceiveTest, IllegalWordToOthersIsReplacedByANoticeToMeByATip)
{
    const char* illegal = "\xB6\xC4\xB2\xA9";  // "赌博" in GB18030
    fire([illegal](FakeRoomKernel::Sinks& s) { s.base->OnChatMessage(0, 7, 0, "", "ctl", illegal); });
    settle();
    EXPECT_EQ(heardSince(), std::vector<std::string>{"OnPublicChatNotify notice 1004 系统过滤,该信息含有非法字符,不显示!"});

    fire([illegal](FakeRoomKernel::Sinks& s) { s.base->OnChatMessage(2, 7, 1001, "", "ctl", illegal); });
    settle();
    EXPECT_EQ(heardSince(), std::vector<std::string>{"OnPrivateChatNotify kind 2 系统过滤,你发送的信息含有非法字符,不显示!"});
    // The replaced line is filed as well as shown, so its control is checked in the list: "ctl"
    // was sent and nothing of it may remain.
    const auto privateLines = user->currentRoomItem()->privatePhoneMessageListCopy();
    ASSERT_FALSE(privateLines.empty());
    auto line = std::dynamic_pointer_cast<VMMessageItem>(privateLines.back());
    ASSERT_TRUE(line);
    EXPECT_EQ(line->control, "") << "the control of the refused text goes with it";
}

TEST_F(RoomReceiveTest, FlowerLineGoesToThePublicList)
{
    fire([](FakeRoomKernel::Sinks& s) { s.base->OnFlowerFrom(7, 8, 3); });
    settle();
    const auto heard = heardSince();
    ASSERT_EQ(heard.size(), 1u);
    // Only the start is compared: it fixes the relay and the kind, and leaves the wording of the
    // line open.
    EXPECT_EQ(heard[0].rfind("OnPublicChatNotify kind 6", 0), 0u) << heard[0];
}

TEST_F(RoomReceiveTest, BroadcastHtml)
{
    struct Case {
        const char* why;
        // Also picks the sink: 0 goes through the room broadcast, which takes an array of texts,
        // and any other id through OnBroadCast.
        int64_t castId;
        std::string html;
        std::vector<std::string> heard;
        // An empty string and no value differ here: the first says that a line is filed without a
        // control, the second that there is no line to look at.
        std::optional<std::string> control;  // of the line filed, when one is
    };
    // The two red-packet texts differ only in the input's ht. With 1 the screen gets the count,
    // 30, and the text; with 2 it gets the link's value, B9, as the packet's id.
    const std::string countdown =
        R"(<p>红包<a href="runapp:63:1" id="zd" count="30" value="B9">抢</a><input ht="1"/></p>)";
    const std::string grab = R"(<p>红包<a href="runapp:63:1" id="zd" count="30" value="B9">抢</a><input ht="2"/></p>)";
    // Where a red-packet link comes without an input, only the text in spans is kept: "x" and the
    // words between the spans fall away, and the empty span adds nothing. Where a link's scheme is
    // refused, its text still shows and only the control is lost.
    const Case cases[] = {
        // GB18030 on the wire: "<b>系统</b><a href="http://x/">公告</a>".
        {"an id other than 0 is shown flat, links unread", 5,
            "<b>\xCF\xB5\xCD\xB3</b><a href=\"http://x/\">\xB9\xAB\xB8\xE6</a>",
            {"OnPublicChatNotify kind 7 系统公告"}, ""},
        {"the first link is the control", 0, R"(<a href="https://h/p?q=1">看</a><a href="http://other/">别</a>)",
            {"OnPublicChatNotify kind 7 看别"}, "https://h/p?q=1"},
        {"a countdown signal makes no line", 0, countdown, {"OnHongBaocountDownInfo 30 红包抢"}, std::nullopt},
        {"a red packet to grab: its id as data", 0, grab, {R"(OnHongBaoIDInfo {"boon_id":"B9"})"}, std::nullopt},
        {"a red-packet link without input shows its spans", 0,
            R"(<a href="runapp:63:2">x</a><span>恭喜</span>中间<span><b>发财</b></span><span></span>)",
            {"OnPublicChatNotify kind 7 恭喜发财"}, "runapp:63:2"},
        {"a link whose scheme is not allowed is dropped", 0, R"x(<a href="javascript:alert(1)">点</a>)x",
            {"OnPublicChatNotify kind 7 点"}, ""},
        {"not HTML at all: the flat text", 0, "<<<>>> 只有字", {"OnPublicChatNotify kind 7 <<>> 只有字"}, ""},
    };
    for (const auto& c : cases) {
        if (c.castId == 0) {
            fire([&c](FakeRoomKernel::Sinks& s) {
                // The array lives only for the length of the sink call, so the texts must be read
                // or copied before it returns.
                const char* texts[] = {c.html.c_str()};
                s.base->OnLiveZovuRoomBroadcast(texts, 1);
            });
        } else {
            fire([&c](FakeRoomKernel::Sinks& s) { s.base->OnBroadCast(c.castId, c.html.c_str(), 0); });
        }
        settle();
        EXPECT_EQ(heardSince(), c.heard) << c.why;
        // Skipped for the signals: they file nothing, so the last public line would be one left by
        // an earlier row.
        if (c.control) {
            auto line = lastPublicLine();
            ASSERT_TRUE(line) << c.why;
            EXPECT_EQ(line->chatType(), 7) << c.why;
            EXPECT_EQ(line->control, *c.control) << c.why;
        }
    }
}

// Location 0 sends the page to the private list and location 3 to the public one, under the same
// kind 13. Both are fired together, so their order is checked as well.
TEST_F(RoomReceiveTest, LocationPageGoesPublicOnlyWithALocation)
{
    fire([](FakeRoomKernel::Sinks& s) {
        s.base->OnBroadCastWithMuLocationID(0, "<p>a</p>", 1);
        s.base->OnBroadCastWithMuLocationID(3, "<p>b</p>", 1);
    });
    settle();
    const auto heard = heardSince();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].rfind("OnPrivateChatNotify kind 13", 0), 0u) << heard[0];
    EXPECT_EQ(heard[1].rfind("OnPublicChatNotify kind 13", 0), 0u) << heard[1];
}

TEST_F(RoomReceiveTest, LoudSpeakerRuns)
{
    using Runs = std::vector<std::pair<size_t, size_t>>;
    struct Case {
        const char* why;
        std::string html;
        std::optional<std::string> text;  // nothing: the line is dropped
        Runs runs;                        // (UTF-16 start, UTF-16 length)
    };
    // Runs count UTF-16 units in the final text, after tags and no-break spaces are gone. In the
    // first row 大家好恭喜 takes units 0 to 4, so 张三 is {5, 2}, and the black link counts as plain
    // text. In the second, "win" is followed at once by "big", hence {3, 3}. The emoji takes two
    // units, so "hi" starts at 2.
    const Case cases[] = {
        {"a plain run and a highlighted one",
            R"(<div type="1:2:3"><a style="color:#000;">大家好</a>恭喜<a style="color:#f00;">张三</a></div>)",
            "大家好恭喜张三", Runs{{5, 2}}},
        {"no-break spaces around a run are not part of it",
            R"(<div type="1:0:0">win&nbsp;<a style="color:red">&nbsp;big&nbsp;</a>now</div>)", "winbignow",
            Runs{{3, 3}}},
        {"a run that is not in the text is skipped", R"(<div type="1:0:0">abc<a style="x">a&amp;b</a></div>)",
            "abca&amp;b", Runs{}},
        {"astral characters count two units", R"(<div type="1:0:0">😀<a style="x">hi</a></div>)", "😀hi",
            Runs{{2, 2}}},
        {"two fields are not a line", R"(<div type="1:2">x</div>)", std::nullopt, Runs{}},
        {"a first field other than 1 is not a line", R"(<div type="2:1:1">x</div>)", std::nullopt, Runs{}},
        {"no div is not a line", "<p>x</p>", std::nullopt, Runs{}},
    };
    for (const auto& c : cases) {
        // The list keeps growing from row to row, so a dropped line is recognised by a size that
        // has not changed.
        const size_t before = user->loudSpeakItemListCopy().size();
        // Calls the client itself with text that is already UTF-8; the sink's decoding has a test
        // of its own further down.
        fire([&](FakeRoomKernel::Sinks&) { client->OnLoudSpeakerID(7, std::nullopt, 11, std::nullopt, c.html); });
        settle();
        const auto heard = heardSince();
        const auto list = user->loudSpeakItemListCopy();
        if (!c.text) {
            EXPECT_TRUE(heard.empty()) << c.why;
            EXPECT_EQ(list.size(), before) << c.why;
            continue;
        }
        ASSERT_EQ(heard, std::vector<std::string>{"OnLoudSpeakerMessageNotify kind 3 " + *c.text}) << c.why;
        ASSERT_FALSE(list.empty()) << c.why;
        auto item = std::dynamic_pointer_cast<VMLoudSpeakMessageItem>(list.back());
        ASSERT_TRUE(item) << c.why;
        EXPECT_EQ(item->content, *c.text) << c.why;
        EXPECT_EQ(item->theStyeList, c.runs) << c.why;
    }
}

// A fragment whose bytes are not UTF-8, with nested links: every run still
// lies inside the text the screen highlights it in.
TEST(RoomHtml, LoudSpeakerRunsStayInsideATextThatIsNotUtf8)
{
    const std::string html("<div type=\"1:2:3\"><a><a v type=\"1:2:3\"><a><a v type=\"1:2:3\">"
                           "\xc9\xc9\xc9\xc9\xc9\xc9\xc9\xc9\xc9\xc9<a><a;\x89\"\xbc\xa0>\xb8\xe4\xe5</a></div>");
    // The parser is called directly, without a room, and must still accept the fragment as a line.
    const auto line = roomhtml::parseLoudSpeaker(html);
    ASSERT_TRUE(line);
    // Measured on the text the parser returns, not on the input, and in the same UTF-16 units as
    // the runs.
    const size_t units = platform::utf16::length(line->text);
    for (const auto& [start, length] : line->runs)
        EXPECT_LE(start + length, units) << start << "+" << length;
}

TEST_F(RoomReceiveTest, LoudSpeakerRecordFromTheSinkIsDecodedBeforeItIsRead)
{
    // The record as the server sends it: the fragment in GB18030, URL-escaped.
    static const char escaped[] = "%3Cdiv%20type%3D%221%3A0%3A0%22%3E%B9%A7%CF%B2%3Ca%20style%3D%22color%3A%23f00%3B%22"
                                  "%3E%D5%C5%C8%FD%3C%2Fa%3E%D6%D0%BD%B1%3C%2Fdiv%3E";
    // Zeroed as a whole, so the fields not set below have a known value.
    auto record = std::make_unique<STRU_CRS_CL_LOUDSPEAKER_EX_ID>();
    std::memset(record.get(), 0, sizeof(*record));
    record->i64UserId = 7;
    record->byType = 11;
    // The size of the array includes its closing zero, so the copied text is terminated.
    std::memcpy(record->body.szContent, escaped, sizeof(escaped));
    fire([&record](FakeRoomKernel::Sinks& s) { s.valueAdded->OnLoudSpeaker(record.get()); });
    settle();
    // The escapes must be undone before the GB18030 bytes can be read as characters, and the tags
    // can be found only after that. One wrong step would show here as a garbled or dropped line.
    EXPECT_EQ(heardSince(), std::vector<std::string>{"OnLoudSpeakerMessageNotify kind 3 恭喜张三中奖"});
    auto item = std::dynamic_pointer_cast<VMLoudSpeakMessageItem>(user->loudSpeakItemListCopy().back());
    ASSERT_TRUE(item);
    // 恭喜 takes units 0 and 1, so the highlighted 张三 starts at 2 and is 2 long.
    EXPECT_EQ(item->theStyeList, (std::vector<std::pair<size_t, size_t>>{{2, 2}}));

    // The same record with nothing but its type changed, so the type alone decides that it is not
    // read.
    record->byType = 4;
    fire([&record](FakeRoomKernel::Sinks& s) { s.valueAdded->OnLoudSpeaker(record.get()); });
    settle();
    EXPECT_TRUE(heardSince().empty()) << "only type 11 lines are read";
}

TEST_F(RoomReceiveTest, LoudSpeakerResultWithoutAReason)
{
    fire([this](FakeRoomKernel::Sinks&) {
        // A result without a reason reaches the screen with an empty one, which is why the
        // expected text ends in a space after the 3.
        client->OnLoudSpeakerResult(3, std::nullopt);
        client->OnLoudSpeakerResult(0, std::string("ok"));
    });
    settle();
    EXPECT_EQ(heardSince(), (std::vector<std::string>{"OnLoudSpeakerResult 3 ", "OnLoudSpeakerResult 0 ok"}));
}
