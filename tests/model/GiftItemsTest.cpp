// Gifts of the catalogue and their categories.
#include "ModelTestSupport.h"

#include "model/VMGiftItem.h"
#include "model/VMPhotoUserItem.h"
#include "model/VMSourceGiftCategoryItem.h"
#include "platform/KeyedArchive.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using nlohmann::json;

// Checks how gift, gift category and photo user objects get their values: from default
// construction, from a parsed JSON reply, and from a round trip through a keyed archive file. The
// ways of building a gift do not agree on defaults: one built without arguments costs 100, while
// one built from a null price or from JSON that is no dictionary costs 0. The tests share no
// objects, and the archive file is written again for each case before it is read.
TEST(Gift, NewGiftDefaults)
{
    VMGiftItem gift;
    EXPECT_EQ(gift.price, 100.0);
    EXPECT_EQ(gift.giftType, 1);
    EXPECT_EQ(gift.ID, 0);
    EXPECT_EQ(gift.userDiv, 0.0);
    EXPECT_TRUE(gift.name.empty());
}

TEST(Gift, FilledFromTheGiftListReply)
{
    // The id is 2^32 + 5, so a read cut to 32 bits would give 5. The div arrives as a string and
    // must still become the number 0.5.
    auto dic = json::parse(R"({"gift_id": 4294967301, "gift_price": 0.1, "div": "0.5", "at_pic_md5": "abc",
        "gift_property": 6, "gift_image": "http://img/g/", "gift_unit": "朵", "gift_desc": "d",
        "gift_name": "玫瑰", "dynamic": 3})");
    VMGiftItem gift(dic);
    EXPECT_EQ(gift.ID, 4294967301);
    // Single precision, as the server means it.
    EXPECT_EQ(gift.price, static_cast<double>(0.1f));
    // 0.1f widened to double is about 0.10000000149, so this fails if the price is read straight
    // in double precision.
    EXPECT_NE(gift.price, 0.1);
    EXPECT_EQ(gift.userDiv, 0.5);
    EXPECT_EQ(gift.at_pic_md5, "abc");
    EXPECT_EQ(gift.giftType, 6);
    EXPECT_EQ(gift.imageString, "http://img/g/");
    EXPECT_EQ(gift.unit, "朵");
    EXPECT_EQ(gift.adescription, "d");
    EXPECT_EQ(gift.name, "玫瑰");
    EXPECT_EQ(gift.animationType, 3);
}

TEST(Gift, KindAndDigestFallBack)
{
    struct Case {
        const char* dic;
        int32_t kind;
        const char* md5;
    };
    // Kinds 0 and 7 fall back to 1, as do null and a missing key, while a kind sent as the string
    // "3" is still read as 3. A digest that is missing, null or a number becomes "0", but an empty
    // string is a string and stays empty.
    const Case cases[] = {
        {R"({"gift_property": 7})", 1, "0"},
        {R"({"gift_property": 0, "at_pic_md5": 12})", 1, "0"},
        {R"({})", 1, "0"},
        {R"({"gift_property": null, "at_pic_md5": null})", 1, "0"},
        {R"({"gift_property": "3", "at_pic_md5": ""})", 3, ""},
        {R"({"gift_property": 1})", 1, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dic);
        VMGiftItem gift(json::parse(c.dic));
        EXPECT_EQ(gift.giftType, c.kind);
        EXPECT_EQ(gift.at_pic_md5, c.md5);
    }
}

TEST(Gift, NullsAndMissingKeysReadAsZero)
{
    VMGiftItem gift(json::parse(R"({"gift_id": null, "gift_price": null, "gift_name": null, "gift_unit": null})"));
    EXPECT_EQ(gift.ID, 0);
    EXPECT_EQ(gift.price, 0.0);
    EXPECT_EQ(gift.giftType, 1);
    EXPECT_TRUE(gift.name.empty());
    EXPECT_TRUE(gift.unit.empty());

    // JSON null has no keys to look up; the constructor must take it like an empty reply instead
    // of throwing.
    VMGiftItem notADictionary(json(nullptr));
    EXPECT_EQ(notADictionary.price, 0.0);
}

TEST(Gift, PictureAddresses)
{
    VMGiftItem gift;
    gift.imageString = "http://img.example/gift/";
    gift.ID = 42;
    // The id and suffix are appended directly to imageString, which therefore has to end in its
    // own slash. The document path is the same file name as the first address, without the prefix.
    EXPECT_EQ(gift.giftImageURLPath(), "http://img.example/gift/42_a_t.png");
    EXPECT_EQ(gift.giftAnmationImageURLPath(), "http://img.example/gift/42_a_p.gif");
    EXPECT_EQ(gift.giftBigImageURLPath(), "http://img.example/gift/42_mobile_p.gif");
    EXPECT_EQ(gift.giftImageDocPath(), "42_a_t.png");
}

TEST(Gift, ArchiveKeepsFiveKeysAndThePriceInSinglePrecision)
{
    struct Case {
        double price;
        double expected;
    };
    // 12.5 has an exact single-precision form and survives unchanged; 0.3 has none and comes back
    // as about 0.3000000119.
    for (const Case& c : {Case {12.5, 12.5}, Case {0.3, static_cast<double>(0.3f)}}) {
        SCOPED_TRACE(c.price);
        VMGiftItem gift;
        gift.name = "花";
        gift.at_pic_md5 = "d41d8cd98f00b204e9800998ecf8427e";
        // 2^35 + 1 does not fit in 32 bits: an archive that cut it would return 1.
        gift.ID = (int64_t(1) << 35) + 1;
        gift.imageString = "http://img/";
        gift.price = c.price;
        gift.giftType = 4;
        gift.kpoint = 99;
        gift.userDiv = 0.5;
        auto path = model_test::home() / "gift.archive";
        ASSERT_TRUE(platform::KeyedArchiver::archiveRootObject(gift, path));
        // The cast gives null if the archive yields nothing or another class, so the assertion
        // below has to come before the first use of back.
        auto back = std::dynamic_pointer_cast<VMGiftItem>(platform::KeyedUnarchiver::unarchiveObjectWithFile(path));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->name, "花");
        EXPECT_EQ(back->at_pic_md5, gift.at_pic_md5);
        EXPECT_EQ(back->ID, gift.ID);
        EXPECT_EQ(back->imageString, "http://img/");
        EXPECT_EQ(back->price, c.expected);
        // Fields that are not archived come back with their defaults.
        EXPECT_EQ(back->giftType, 1);
        EXPECT_EQ(back->kpoint, 0);
        EXPECT_EQ(back->userDiv, 0.0);
    }
}

TEST(GiftCategory, ReplyDefaultAndRecentCategories)
{
    VMSourceGiftCategoryItem plain;
    EXPECT_EQ(plain.giftCategoryType, 1);
    EXPECT_EQ(plain.ID, 0);

    // The id comes as a string and is converted. The type is 0 here and in the recent category
    // below, unlike the 1 of a category built without arguments.
    VMSourceGiftCategoryItem fromReply(json::parse(R"({"category_name": "热门", "category_id": "12"})"));
    EXPECT_EQ(fromReply.name, "热门");
    EXPECT_EQ(fromReply.ID, 12);
    EXPECT_EQ(fromReply.giftCategoryType, 0);
    EXPECT_TRUE(fromReply.giftList.empty());

    auto recent = VMSourceGiftCategoryItem::initWithDefautInfo();
    EXPECT_EQ(recent->ID, 0);
    EXPECT_EQ(recent->giftCategoryType, 0);
    EXPECT_EQ(recent->name, "常用");
}

TEST(PhotoUser, SpaceFieldsAndDefaults)
{
    VMPhotoUserItem user("7", "nick", "http://a/7.jpg", true);
    EXPECT_EQ(user.space_uid, "7");
    EXPECT_EQ(user.space_nick, "nick");
    EXPECT_EQ(user.space_acatar, "http://a/7.jpg");
    EXPECT_TRUE(user.isspace);
    EXPECT_TRUE(user.rose_amount.empty());
    EXPECT_FALSE(user.isPraised);
    EXPECT_EQ(user.space_user_type, 0);
}
