// The XML-filled items: the base keeps the open element's name, and an item
// reads each element's text once, whole, when the element ends.
#include "model/VMBaseItem.h"
#include "model/VMBaseMPSItem.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Records what the base hands a subclass.
class RecordingItem : public VMBaseItem {
public:
    using VMBaseItem::VMBaseItem;
    void foundCharacters(const std::string& text) override
    {
        texts.push_back({elementName(), text});
    }
    std::vector<std::pair<std::optional<std::string>, std::string>> texts;
};

} // namespace

TEST(BaseItem, ElementNameFollowsTheOpenElement)
{
    RecordingItem item("<a><b>one</b>tail</a>");
    item.parse();
    ASSERT_EQ(item.texts.size(), 2u);
    EXPECT_EQ(item.texts[0].first, std::optional<std::string>("b"));
    EXPECT_EQ(item.texts[0].second, "one");
    // The parent's own text comes when it ends, after its child closed.
    EXPECT_EQ(item.texts[1].first, std::nullopt);
    EXPECT_EQ(item.texts[1].second, "tail");
    EXPECT_EQ(item.elementName(), std::nullopt);
    EXPECT_NE(item.xmlParser(), nullptr);
}

TEST(BaseItem, ParsingTwiceDeliversEverythingAgain)
{
    RecordingItem item("<a>x</a>");
    item.parse();
    auto* first = item.xmlParser();
    item.parse();
    EXPECT_EQ(item.texts.size(), 2u);
    EXPECT_NE(item.xmlParser(), nullptr);
    (void)first;
}

TEST(BaseItem, MissingEndsLeaveTheLastOpenedElement)
{
    RecordingItem item("<a><b>text");
    item.parse();
    EXPECT_EQ(item.elementName(), std::optional<std::string>("b"));
}

TEST(BaseItem, NoDataAndStopAreHarmless)
{
    RecordingItem empty;
    empty.stop();
    empty.parse();
    EXPECT_TRUE(empty.texts.empty());
    EXPECT_EQ(empty.elementName(), std::nullopt);

    RecordingItem item("<a>x</a>");
    item.stop();
    item.parse();
    item.stop();
    EXPECT_EQ(item.texts.size(), 1u);
}

TEST(PushMessage, BalanceChangeReadsUserAndValue)
{
    VMBaseMPSItem item("<msg><msg_type>4</msg_type><src_id>77</src_id><gain_value>500</gain_value></msg>");
    item.parse();
    EXPECT_EQ(item.mpsType, 4);
    EXPECT_EQ(item.userID, 77);
    EXPECT_EQ(item.values, 500);
}

TEST(PushMessage, FieldsOnlyCountForTheirType)
{
    struct Case {
        const char* xml;
        int32_t type;
        int64_t user;
        int64_t values;
        const char* text;
    };
    const Case cases[] = {
        // A text message: the gain fields of other types are not read.
        {"<m><msg_type>2</msg_type><msg_text>hello &amp; welcome</msg_text><gain_value>9</gain_value></m>", 2, 0, 0,
            "hello & welcome"},
        {"<m><msg_type>5</msg_type><Gain_Amount>12345678901</Gain_Amount><src_id>3</src_id></m>", 5, 0, 12345678901,
            ""},
        // A type outside 0 to 5 keeps the type read before it (0 at first).
        {"<m><msg_type>9</msg_type><src_id>3</src_id></m>", 0, 0, 0, ""},
        {"<m><msg_type>4</msg_type><msg_type>7</msg_type><src_id>3</src_id></m>", 4, 3, 0, ""},
        // Fields before the type are read under the type known then.
        {"<m><src_id>3</src_id><msg_type>4</msg_type></m>", 4, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        VMBaseMPSItem item(c.xml);
        item.parse();
        EXPECT_EQ(item.mpsType, c.type);
        EXPECT_EQ(item.userID, c.user);
        EXPECT_EQ(item.values, c.values);
        EXPECT_EQ(item.messageText, c.text);
    }
}

TEST(PushMessage, TextSplitByEntitiesAndCdataArrivesWhole)
{
    // A reader that kept the last run of characters would keep "done" only.
    VMBaseMPSItem item("<m><msg_type>2</msg_type><msg_text>a &lt;b&gt; <![CDATA[c & d]]> done</msg_text></m>");
    item.parse();
    EXPECT_EQ(item.messageText, "a <b> c & d done");
}
