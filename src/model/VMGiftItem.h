// One gift of the room's gift catalogue: id, name, price, unit, the base
// address of its pictures and the receiver's share. The current room builds the
// catalogue from the gift-list reply and archives the recently sent gifts with
// five keys. Built on the thread that handles the reply; no lock.
#pragma once

#include "model/VMBaseItem.h"
#include "platform/KeyedArchive.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

class VMGiftItem : public VMBaseItem, public platform::Codable {
public:
    VMGiftItem();
    // initWithDic: one gift of the gift-list reply, read through the null guard.
    explicit VMGiftItem(const nlohmann::json& dic);

    void initBase();

    // The counts a gift is given in: what a tap on the gift panel's picked
    // gift steps along, in order and round again. A room offers no others.
    static constexpr int32_t kCounts[] = {1, 11, 66, 188, 520, 1314, 9999};
    static bool isGivenCount(int64_t count);
    // The count after `count` on the panel (itself when it is none of them).
    static int32_t nextCount(int32_t count);

    // Picture addresses: the image base, the id in decimal and the suffix of
    // the thumbnail, the animation and the large animation.
    std::string giftImageURLPath() const;
    std::string giftAnmationImageURLPath() const;
    std::string giftBigImageURLPath() const;
    // File name of the thumbnail's local copy.
    std::string giftImageDocPath() const;

    std::string className() const override { return "VMGiftItem"; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    void initWithCoder(platform::KeyedUnarchiver& coder) override;

    std::string name;
    int64_t ID = 0;
    double price = 100.0;          // in the virtual currency
    int32_t giftType = 1;          // 1 to 6
    std::string imageString;       // base address of the pictures
    std::string adescription;
    std::string unit;
    int64_t kpoint = 0;
    double userDiv = 0.0;          // the receiver's share of price x count
    std::string at_pic_md5;
    int64_t animationType = 0;
    int64_t superID = 0;           // the category holding the gift
    int32_t sendCount = 0;
};
