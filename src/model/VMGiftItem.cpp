/*
 * Holds a gift's data from two sources, a server reply or an archive, and derives its picture
 * names and count steps. Both constructors reset the fields first, so those a source does not
 * carry keep their defaults. The archive holds five values only.
 */
#include "model/VMGiftItem.h"

#include <algorithm>
#include <iterator>

#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMStringCategory.h"
#include "foundation/WQExtension.h"

namespace {

// Runs at static initialisation; the name must match className() for archives to find the type.
const bool registeredVMGiftItem = (platform::registerClass<VMGiftItem>("VMGiftItem"), true);

// The server's numbers are single precision; keep the value they denote.
double singlePrecision(const nlohmann::json& value)
{
    // The trip through float makes 0.1 become about 0.100000001, the nearest single-precision
    // value.
    return static_cast<double>(static_cast<float>(VMNSNULLCategory::doubleValue(value)));
}

} // namespace

VMGiftItem::VMGiftItem()
{
    (void)registeredVMGiftItem;
    initBase();
}

VMGiftItem::VMGiftItem(const nlohmann::json& dic)
{
    using namespace VMNSNULLCategory;
    using WQExtension::objectForKey;
    initBase();
    ID = longLongValue(objectForKey(dic, "gift_id"));
    price = singlePrecision(objectForKey(dic, "gift_price"));
    userDiv = singlePrecision(objectForKey(dic, "div"));
    const auto& md5 = objectForKey(dic, "at_pic_md5");
    // A missing or non-string checksum becomes "0", not the empty text initBase sets.
    at_pic_md5 = md5.is_string() ? md5.get<std::string>() : std::string("0");
    int32_t kind = intValue(objectForKey(dic, "gift_property"));
    // Kinds outside 1 to 6 fall back to 1, so 0 and 7 both give 1.
    giftType = (kind >= 1 && kind <= 6) ? kind : 1;
    imageString = stringValue(objectForKey(dic, "gift_image"));
    unit = VMStringCategory::currentAppLocatiString(objectForKey(dic, "gift_unit"));
    adescription = stringValue(objectForKey(dic, "gift_desc"));
    name = VMStringCategory::currentAppLocatiString(objectForKey(dic, "gift_name"));
    animationType = longLongValue(objectForKey(dic, "dynamic"));
}

void VMGiftItem::initBase()
{
    name.clear();
    ID = 0;
    price = 100.0;
    giftType = 1;
    imageString.clear();
    adescription.clear();
    unit.clear();
    kpoint = 0;
    userDiv = 0.0;
    at_pic_md5.clear();
    animationType = 0;
    superID = 0;
    sendCount = 0;
}

std::string VMGiftItem::giftImageURLPath() const
{
    return imageString + std::to_string(ID) + "_a_t.png";
}

std::string VMGiftItem::giftAnmationImageURLPath() const
{
    return imageString + std::to_string(ID) + "_a_p.gif";
}

std::string VMGiftItem::giftBigImageURLPath() const
{
    return imageString + std::to_string(ID) + "_mobile_p.gif";
}

std::string VMGiftItem::giftImageDocPath() const
{
    return std::to_string(ID) + "_a_t.png";
}

void VMGiftItem::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    coder.encodeString("NAME", name);
    coder.encodeString("at_pic_md5", at_pic_md5);
    coder.encodeInt64("ID", ID);
    coder.encodeString("PIC", imageString);
    // A price read from a reply already fits a float, so this narrowing loses nothing.
    coder.encodeFloat("PER", static_cast<float>(price));
}

void VMGiftItem::initWithCoder(platform::KeyedUnarchiver& coder)
{
    // Keys must match encodeWithCoder; fields outside these five are left untouched.
    name = coder.decodeString("NAME");
    at_pic_md5 = coder.decodeString("at_pic_md5");
    ID = coder.decodeInt64("ID");
    imageString = coder.decodeString("PIC");
    price = static_cast<double>(coder.decodeFloat("PER"));
}

bool VMGiftItem::isGivenCount(int64_t count)
{
    // The 64-bit parameter keeps a huge count from being cut down to a listed one: 4294967297 is
    // refused, not taken as 1.
    return std::find(std::begin(kCounts), std::end(kCounts), count) != std::end(kCounts);
}

int32_t VMGiftItem::nextCount(int32_t count)
{
    const auto at = std::find(std::begin(kCounts), std::end(kCounts), count);
    // Tested first because stepping past the end is undefined. So 5 stays 5, 11 gives 66 and 9999
    // wraps to 1.
    if (at == std::end(kCounts))
        return count;
    return std::next(at) == std::end(kCounts) ? kCounts[0] : *std::next(at);
}
