// Fuzz target of the items built from web replies: a reply parsed and freed
// of nulls as the request layer does, then read by every item that takes a
// dictionary or a list (gift catalogue categories and gifts, the room details,
// recharge records, recommended rooms), and room-list XML elements read into
// room and theme items. The first byte picks the reader.
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMGiftItem.h"
#include "model/VMRoomItem.h"
#include "model/VMRoomThemeItem.h"
#include "model/VMSourceGiftCategoryItem.h"
#include "platform/XPath.h"
#include "web_api/NSObjectHTTP.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void readCatalogue(const nlohmann::json& categories)
{
    // As the room rebuilds its catalogue, without its archive of recent gifts.
    if (!categories.is_array())
        return;
    for (const auto& dic : categories) {
        if (!dic.is_object())
            continue;
        VMSourceGiftCategoryItem category(dic);
        const auto it = dic.find("gift_item");
        if (it == dic.end() || !it->is_array())
            continue;
        for (const auto& giftDic : *it) {
            if (!giftDic.is_object())
                continue;
            VMGiftItem gift(giftDic);
            if (gift.giftType < 1 || gift.giftType > 6)
                __builtin_trap();
        }
    }
}

// One user for every input: making one looks up the device's addresses.
VMCurrentUserItem& currentUser()
{
    static auto* user = new VMCurrentUserItem();
    return *user;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t pick = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (pick % 6 == 5) {
        // A room-list answer: its room elements and theme elements.
        for (const auto& element : platform::xpathQuery(bytes, "//room")) {
            VMRoomItem room(element);
            VMRoomItem withPicture(element, element);
        }
        for (const auto& element : platform::xpathQuery(bytes, "//theme"))
            VMRoomThemeItem theme(element);
        return 0;
    }
    auto reply = nlohmann::json::parse(bytes, nullptr, false);
    if (reply.is_discarded())
        return 0;
    NSObjectHTTP::removeNullIdWithId(reply);
    switch (pick % 6) {
    case 0:
        readCatalogue(reply);
        break;
    case 1:
        if (reply.is_object())
            (void)VMGiftItem(reply);
        break;
    case 2: {
        VMCurrentRoomItem room { VMRoomItem() };
        if (reply.is_object())
            room.setValueWithDic(reply);
        break;
    }
    case 3:
        currentUser().purchaseList.clear();
        currentUser().addPurchaseValueWithList(reply);
        break;
    default:
        currentUser().recommentRoomList.clear();
        currentUser().setRecommentRoomListWithList(reply);
        break;
    }
    return 0;
}
