// Archives written by an older version hold fewer keys: every key an item
// reads but the archive lacks comes back as zero, false or empty, and the
// fields that are not archived keep the item's defaults.
#include "ModelTestSupport.h"

#include "model/VMGiftItem.h"
#include "model/VMHotUserItem.h"
#include "model/VMHotUserThemeItem.h"
#include "model/VMRecentItem.h"
#include "model/VMRoomThemeItem.h"
#include "model/VMUserItem.h"
#include "platform/KeyedArchive.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Writes an object under a registered class name with only the keys given.
class PartialArchive : public platform::Codable {
public:
    // The callback must not be empty: encodeWithCoder calls it unconditionally, and calling an
    // empty std::function throws std::bad_function_call.
    PartialArchive(std::string name, std::function<void(platform::KeyedArchiver&)> write)
        : m_name(std::move(name))
        , m_write(std::move(write))
    {
    }
    // The archived object carries this name rather than PartialArchive, which is why decode can
    // get a real item back from what this stand-alone writer stored.
    std::string className() const override { return m_name; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override { m_write(coder); }
    // Reading has nothing to do here, because the object that comes back is the item class under
    // test and not this type.
    void initWithCoder(platform::KeyedUnarchiver&) override {}

private:
    std::string m_name;
    std::function<void(platform::KeyedArchiver&)> m_write;
};

// Round trip through a real file: archives the partial object, then reads it back as the class its
// name selects. T has to match that name, or the result is null.
template <typename T>
std::shared_ptr<T> decode(const PartialArchive& archive)
{
    // Calls share this one file name, so each call replaces the archive of the one before; the
    // decoded object is returned before the next write.
    auto path = model_test::home() / "partial.archive";
    // A fatal ASSERT_TRUE cannot be used in a function that returns a value, so a failed write is
    // recorded here and the read still runs.
    EXPECT_TRUE(platform::KeyedArchiver::archiveRootObject(archive, path));
    // The cast gives null for a null result as well as for an object of another class, so callers
    // assert on the pointer before they read fields.
    return std::dynamic_pointer_cast<T>(platform::KeyedUnarchiver::unarchiveObjectWithFile(path));
}

} // namespace

TEST(ArchiveKeys, GiftMissingKeysReadAsZero)
{
    auto gift = decode<VMGiftItem>(PartialArchive("VMGiftItem", [](auto& coder) { coder.encodeInt64("ID", 7); }));
    ASSERT_NE(gift, nullptr);
    EXPECT_EQ(gift->ID, 7);
    EXPECT_EQ(gift->price, 0.0);
    EXPECT_TRUE(gift->name.empty());
    EXPECT_TRUE(gift->imageString.empty());
    EXPECT_TRUE(gift->at_pic_md5.empty());
    // No giftType is written, yet 1 is expected and not 0: decoding leaves this field at its
    // default instead of reading a missing key.
    EXPECT_EQ(gift->giftType, 1);
}

TEST(ArchiveKeys, UserMissingKeysReadAsZero)
{
    auto user = decode<VMUserItem>(PartialArchive("VMUserItem", [](auto& coder) {
        coder.encodeString("name", "old");
        // An out-of-range value on purpose: 7 goes in and 1 is expected below, so the decoded
        // sexType is not simply the stored number.
        coder.encodeInt32("sexType", 7);
    }));
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->name(), "old");
    EXPECT_EQ(user->sexType, 1);
    EXPECT_EQ(user->ID, 0);
    EXPECT_EQ(user->storedPhoneNum(), 0);
    EXPECT_EQ(user->birthYear, 0);
    EXPECT_TRUE(user->city.empty());
    // These last two are defaults that survive decoding; had they been read as missing keys, both
    // would be 0.
    EXPECT_EQ(user->loginSource, 13);
    EXPECT_EQ(user->videoLostRate, -1.0f);
}

// Archives written with exactly the key names and value widths the stored
// files have always used decode into every archived field: a key renamed in
// the code would read as zero here.
TEST(ArchiveKeys, StoredKeyNamesDecodeEveryField)
{
    // The values written in this case are non-zero, true or non-empty, so the zero, false or empty
    // string of a missing key cannot be mistaken for them.
    auto user = decode<VMUserItem>(PartialArchive("VMUserItem", [](auto& coder) {
        coder.encodeInt32("phoneNum", 12);
        // 34359738371 needs more than 32 bits; a reader that cut it to 32 would return 3.
        coder.encodeInt64("ID", (int64_t(1) << 35) + 3);
        coder.encodeInt32("sexType", 1);
        coder.encodeString("name", "林");
        coder.encodeString("brithdayString", "1990-05-01");
        coder.encodeString("province", "浙江");
        coder.encodeString("city", "杭州");
        coder.encodeString("moodContent", "hello");
    }));
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->storedPhoneNum(), 12);
    EXPECT_EQ(user->ID, (int64_t(1) << 35) + 3);
    EXPECT_EQ(user->sexType, 1);
    EXPECT_EQ(user->name(), "林");
    EXPECT_EQ(user->brithdayString(), "1990-05-01");
    EXPECT_EQ(user->birthYear, 1990) << "the birthday is read back through its setter";
    EXPECT_EQ(user->province, "浙江");
    EXPECT_EQ(user->city, "杭州");
    EXPECT_EQ(user->moodContent, "hello");

    // The gift's keys differ from its field names: NAME fills name, PIC fills imageString and PER
    // fills price. Renaming a field must leave these keys alone.
    auto gift = decode<VMGiftItem>(PartialArchive("VMGiftItem", [](auto& coder) {
        coder.encodeString("NAME", "玫瑰");
        coder.encodeString("at_pic_md5", "d41d8cd98f00b204e9800998ecf8427e");
        coder.encodeInt64("ID", 42);
        coder.encodeString("PIC", "http://img/gift/");
        // 9.5 is exact in binary, so the float equals the double 9.5 compared below. With 9.6f the
        // exact comparison against 9.6 would fail.
        coder.encodeFloat("PER", 9.5f);
    }));
    ASSERT_NE(gift, nullptr);
    EXPECT_EQ(gift->name, "玫瑰");
    EXPECT_EQ(gift->at_pic_md5, "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(gift->ID, 42);
    EXPECT_EQ(gift->imageString, "http://img/gift/");
    EXPECT_EQ(gift->price, 9.5);

    auto recent = decode<VMRecentItem>(PartialArchive("VMRecentItem", [](auto& coder) {
        coder.encodeInt64("ID", 80001);
        coder.encodeString("picURL", "http://img/r.png");
        coder.encodeString("name", "Evening songs");
        coder.encodeInt32("curmic", 2);
        coder.encodeInt32("curUserNum", 128);
        // Written with 32 bits here but with 64 for VMHotUserItem below; the same key name has a
        // different width in each class.
        coder.encodeInt32("hallid", -5);
        coder.encodeBool("is_recom", true);
        coder.encodeInt32("itemType", 1);
        coder.encodeBool("isLock", true);
    }));
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(recent->ID, 80001);
    EXPECT_EQ(recent->picURL, "http://img/r.png");
    EXPECT_EQ(recent->name, "Evening songs");
    EXPECT_EQ(recent->curmic, 2);
    EXPECT_EQ(recent->curUserNum, 128);
    EXPECT_EQ(recent->hallid, -5) << "a 32-bit hall id reads back as a signed number";
    EXPECT_TRUE(recent->is_recom);
    EXPECT_EQ(recent->itemType, 1);
    EXPECT_TRUE(recent->isLock);

    auto theme = decode<VMRoomThemeItem>(PartialArchive("VMRoomThemeItem", [](auto& coder) {
        coder.encodeInt64("nodeID", 3);
        coder.encodeBool("isHide", true);
        coder.encodeInt32("dispOrder", 4);
        coder.encodeString("nodeName", "音乐");
        coder.encodeString("picUrl", "http://img/t.png");
        // The low 32 bits of 8589934592 are all zero, so a truncated read would give 0, just like
        // a missing key.
        coder.encodeInt64("onlinePeopleNum", int64_t(1) << 33);
    }));
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(theme->nodeID, 3);
    EXPECT_TRUE(theme->isHide);
    EXPECT_EQ(theme->dispOrder, 4);
    EXPECT_EQ(theme->nodeName, "音乐");
    EXPECT_EQ(theme->picUrl, "http://img/t.png");
    EXPECT_EQ(theme->onlinePeopleNum, int64_t(1) << 33);

    auto hotTheme = decode<VMHotUserThemeItem>(PartialArchive("VMHotUserThemeItem", [](auto& coder) {
        coder.encodeInt32("dispOrder", 2);
        coder.encodeString("hotUserThemeId", "t7");
        coder.encodeString("hotUserThemeName", "新人");
        coder.encodeInt32("hotUserThemeNum", 30);
    }));
    ASSERT_NE(hotTheme, nullptr);
    EXPECT_EQ(hotTheme->dispOrder, 2);
    EXPECT_EQ(hotTheme->hotUserThemeId, "t7");
    EXPECT_EQ(hotTheme->hotUserThemeName, "新人");
    EXPECT_EQ(hotTheme->hotUserThemeNum, 30);

    auto anchor = decode<VMHotUserItem>(PartialArchive("VMHotUserItem", [](auto& coder) {
        coder.encodeInt64("ID", 2001);
        coder.encodeString("picURL", "http://img/a.png");
        coder.encodeString("name", "Anchor Lin");
        coder.encodeInt32("curmic", 3);
        coder.encodeInt32("curUserNum", 64);
        // 4294967297 would come back as 1 if the hall id were narrowed to 32 bits.
        coder.encodeInt64("hallid", (int64_t(1) << 32) + 1);
        coder.encodeBool("is_recom", true);
    }));
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(anchor->ID, 2001);
    EXPECT_EQ(anchor->picURL, "http://img/a.png");
    EXPECT_EQ(anchor->name, "Anchor Lin");
    EXPECT_EQ(anchor->curmic, 3);
    EXPECT_EQ(anchor->curUserNum, 64);
    EXPECT_EQ(anchor->hallid, (int64_t(1) << 32) + 1);
    EXPECT_TRUE(anchor->is_recom);
}
