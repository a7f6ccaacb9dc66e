// Archives written by an older version hold fewer keys: every key an item
// reads but the archive lacks comes back as zero, false or empty, and the
// fields that are not archived keep the item's defaults.
#include "ModelTestSupport.h"

#include "model/VMGiftItem.h"
#include "model/VMUserItem.h"
#include "platform/KeyedArchive.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Writes an object under a registered class name with only the keys given.
class PartialArchive : public platform::Codable {
public:
    PartialArchive(std::string name, std::function<void(platform::KeyedArchiver&)> write)
        : m_name(std::move(name))
        , m_write(std::move(write))
    {
    }
    std::string className() const override { return m_name; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override { m_write(coder); }
    void initWithCoder(platform::KeyedUnarchiver&) override {}

private:
    std::string m_name;
    std::function<void(platform::KeyedArchiver&)> m_write;
};

template <typename T>
std::shared_ptr<T> decode(const PartialArchive& archive)
{
    auto path = model_test::home() / "partial.archive";
    EXPECT_TRUE(platform::KeyedArchiver::archiveRootObject(archive, path));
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
    EXPECT_EQ(gift->giftType, 1);
}

TEST(ArchiveKeys, UserMissingKeysReadAsZero)
{
    auto user = decode<VMUserItem>(PartialArchive("VMUserItem", [](auto& coder) {
        coder.encodeString("name", "old");
        coder.encodeInt32("sexType", 7);
    }));
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->name(), "old");
    EXPECT_EQ(user->sexType, 1);
    EXPECT_EQ(user->ID, 0);
    EXPECT_EQ(user->storedPhoneNum(), 0);
    EXPECT_EQ(user->birthYear, 0);
    EXPECT_TRUE(user->city.empty());
    EXPECT_EQ(user->loginSource, 13);
    EXPECT_EQ(user->videoLostRate, -1.0f);
}
