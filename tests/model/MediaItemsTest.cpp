// Media servers, stream formats and recent entries.
#include "ModelTestSupport.h"

#include "model/VMAVSInfoItem.h"
#include "model/VMAvsAudioInfoItem.h"
#include "model/VMAvsVideoInfoItem.h"
#include "model/VMRecentItem.h"
#include "platform/KeyedArchive.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

TEST(MediaServer, DottedAddressesConvertBothWays)
{
    struct Case {
        const char* dotted;
        uint32_t number;
    };
    // The number has the first dotted number in its top byte.
    const Case cases[] = {
        {"10.0.0.1", 10u * (1u << 24) + 1u},
        {"1.2.3.4", 0x01020304u},
        {"192.168.1.200", 0xC0A801C8u},
        {"255.255.255.254", 0xFFFFFFFEu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dotted);
        int32_t ip = VMAVSInfoItem::avsAton_Inet(c.dotted);
        EXPECT_EQ(static_cast<uint32_t>(ip), c.number);
        // Same as the system's own reading in host order.
        EXPECT_EQ(static_cast<uint32_t>(ip), ntohl(inet_addr(c.dotted)));
        VMAVSInfoItem item("avs", ip, 5000);
        EXPECT_EQ(item.avsInet_aton(), c.dotted);
    }
}

TEST(MediaServer, NonAddressesGiveAllBitsSet)
{
    // In order: nothing at all, no digits, five parts, a part above 255, and an empty part between
    // two dots.
    for (const char* text : {"", "abc", "1.2.3.4.5", "300.1.1.1", "1..2.3"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(VMAVSInfoItem::avsAton_Inet(text), -1);
        VMAVSInfoItem item("avs", std::string_view(text), 80);
        EXPECT_EQ(item.avsInet_aton(), "255.255.255.255");
    }
}

TEST(MediaServer, BothConstructorsKeepNamePortAndNoRoundTrip)
{
    VMAVSInfoItem fromNumber("a", int32_t(0x0A000001), 19807);
    VMAVSInfoItem fromText("b", std::string_view("10.0.0.1"), 19807);
    EXPECT_EQ(fromNumber.avsIp, fromText.avsIp);
    EXPECT_EQ(fromText.avsName, "b");
    EXPECT_EQ(fromText.voicePort, 19807);
    EXPECT_EQ(fromText.roundTripTime, 0);
}

TEST(StreamFormat, NewFormatsHaveNoChannel)
{
    EXPECT_EQ(VMAvsAudioInfoItem().mulChannelID, 0u);
    EXPECT_EQ(VMAvsVideoInfoItem().mulChannelID, 0u);
    EXPECT_EQ(VMAvsVideoInfoItem().mwFrameWidth, 0);
}

namespace {

// Writes the item under the test home and reads it back. The result is null when the root read
// back is no VMRecentItem, so callers check it before use. The write is checked with EXPECT_TRUE
// because gtest's ASSERT macros cannot stand in a function that returns a value.
std::shared_ptr<VMRecentItem> roundTrip(const VMRecentItem& item, const char* file)
{
    auto path = model_test::home() / file;
    EXPECT_TRUE(platform::KeyedArchiver::archiveRootObject(item, path));
    return std::dynamic_pointer_cast<VMRecentItem>(platform::KeyedUnarchiver::unarchiveObjectWithFile(path));
}

// Stands in for an older writer: it archives under the name VMRecentItem but with two keys only,
// and hallid as 32 bits. Reading its file must therefore produce a real VMRecentItem.
class OlderRecentEntry : public platform::Codable {
public:
    std::string className() const override { return "VMRecentItem"; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override
    {
        coder.encodeInt64("ID", 9);
        coder.encodeInt32("hallid", 77);
    }
    void initWithCoder(platform::KeyedUnarchiver&) override {}
};

std::shared_ptr<VMRecentItem> roundTripOlder(const char* file)
{
    auto path = model_test::home() / file;
    EXPECT_TRUE(platform::KeyedArchiver::archiveRootObject(OlderRecentEntry(), path));
    return std::dynamic_pointer_cast<VMRecentItem>(platform::KeyedUnarchiver::unarchiveObjectWithFile(path));
}

} // namespace

TEST(RecentEntry, ArchiveKeepsEveryFieldAndAllBitsOfTheHallId)
{
    // Cut to 32 bits, 2^40 + 1 would read back as 1, 2^32 + 5 as 5, and 2^31 as a negative number.
    // The value -3 checks that the sign survives.
    for (int64_t hall : {int64_t(5), (int64_t(1) << 40) + 1, (int64_t(1) << 32) + 5, int64_t(1) << 31, int64_t(-3)}) {
        SCOPED_TRACE(hall);
        VMRecentItem item;
        item.ID = (int64_t(1) << 33) + 7;
        item.name = "房间 𝄞";
        item.picURL = "http://x/p.jpg";
        item.curUserNum = 321;
        item.curmic = 2;
        item.hallid = hall;
        item.is_recom = true;
        item.itemType = 1;
        item.isLock = true;
        auto back = roundTrip(item, "recent.archive");
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->ID, item.ID);
        EXPECT_EQ(back->name, item.name);
        EXPECT_EQ(back->picURL, item.picURL);
        EXPECT_EQ(back->curUserNum, 321);
        EXPECT_EQ(back->curmic, 2);
        EXPECT_EQ(back->hallid, hall);
        EXPECT_TRUE(back->is_recom);
        EXPECT_EQ(back->itemType, 1);
        EXPECT_TRUE(back->isLock);
    }
}

TEST(RecentEntry, ListArchiveRoundTripsAndMissingKeysReadAsZero)
{
    std::vector<std::shared_ptr<VMRecentItem>> list;
    for (int i = 0; i < 3; ++i) {
        auto item = std::make_shared<VMRecentItem>();
        item->ID = i + 1;
        // Each hall id is above 32 bits and differs by entry, so both a cut id and a changed order
        // would fail below.
        item->hallid = (int64_t(1) << 40) + i;
        list.push_back(item);
    }
    auto path = model_test::home() / "path_recentList";
    ASSERT_TRUE(platform::KeyedArchiver::archiveRootObject(list, path));
    auto back = platform::KeyedUnarchiver::unarchiveArrayWithFile(path);
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->size(), 3u);
    for (int i = 0; i < 3; ++i) {
        auto item = std::dynamic_pointer_cast<VMRecentItem>((*back)[size_t(i)]);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->ID, i + 1);
        EXPECT_EQ(item->hallid, (int64_t(1) << 40) + i);
    }

    // An entry written by an older version: fewer keys, the hall id in 32 bits.
    auto older = roundTripOlder("older.archive");
    ASSERT_NE(older, nullptr);
    EXPECT_EQ(older->ID, 9);
    EXPECT_EQ(older->hallid, 77);
    EXPECT_EQ(older->curUserNum, 0);
    EXPECT_EQ(older->itemType, 0);
    EXPECT_FALSE(older->is_recom);
    EXPECT_FALSE(older->isLock);
    EXPECT_TRUE(older->name.empty());
}
