/*
 * Builds the text of gift lines (kinds 1 and 8) and award lines (11 private, 12 public) from
 * names, counts and a gift. zovuMessageContent picks the path by chat type: gift kinds go through
 * giftPicLocationString, award kinds through awardText, whose result is kept in a member. A null
 * gift is allowed on each path and counts as an empty name and a price of zero. Fill in the
 * sender, gift and award entries before asking for an award text.
 */
#include "model/VMGiftMessagetItem.h"

#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMStringCategory.h"
#include "foundation/WQExtension.h"
#include "model/TextFormat.h"
#include "model/VMGiftItem.h"
#include "platform/Bundle.h"

#include <cstdio>
#include <cstdlib>

VMGiftMessagetItem::VMGiftMessagetItem()
{
    m_chatType = 1;
}

void VMGiftMessagetItem::setFromId(int64_t fromId, std::string from, int64_t toId, std::string to,
    std::shared_ptr<VMGiftItem> gift, int32_t used, int32_t received)
{
    fromID = fromId;
    fromName = std::move(from);
    toID = toId;
    toName = std::move(to);
    giftItem = std::move(gift);
    useCount = used;
    recvCount = received;
    m_isRead = false;
    // Comes after the names are stored, so that a name it puts in place is not overwritten by the
    // passed ones.
    setValues();
}

std::string VMGiftMessagetItem::unitText() const
{
    // A gift without a unit of its own, or no gift, falls back to the general counting word.
    if (giftItem && !giftItem->unit.empty())
        return VMStringCategory::currentAppLocatiString(std::string_view(giftItem->unit));
    return platform::Bundle::main().localizedString("FLOWER_MESSAGE3", "个");
}

std::optional<std::string> VMGiftMessagetItem::giftPicLocationString() const
{
    auto& bundle = platform::Bundle::main();
    std::string giftName = giftItem ? giftItem->name : std::string();
    switch (chatType()) {
    case 8:
        return model::format("%@%@\x02\x02\x02\x02%@%ld%@ %@\x02\x02\x02\x02",
            {fromName, bundle.localizedString("FLOWER_MESSAGE4", "送给"), toName, useCount, unitText(), giftName});
    case 1: {
        // Only the private line shows secrecy; kind 8 ignores isSecret.
        std::string verb = isSecret ? std::string("悄悄送给") : bundle.localizedString("FLOWER_MESSAGE4", "送给");
        // The logged-in user is written as "你" on whichever side they stand: as sender when isMine
        // is set, otherwise as receiver.
        return model::format("\x02\x02\x02\x02\x02%@ %@ \x02\x02\x02\x02%@ %ld%@ %@\x02",
            {isMine ? std::string("你") : fromName, verb, isMine ? toName : std::string("你"), useCount, unitText(),
                giftName});
    }
    default:
        return std::nullopt;
    }
}

int64_t VMGiftMessagetItem::getKPoint() const
{
    if (!giftItem)
        return 0;
    char text[64];
    // Formatting without decimals does the rounding, and an exact half goes to the even number by
    // default: 2.5 becomes "2" and 7.5 becomes "8". A plain cast would cut both down.
    std::snprintf(text, sizeof text, "%.f", giftItem->userDiv * giftItem->price * double(useCount));
    return std::strtoll(text, nullptr, 10);
}

std::optional<std::string> VMGiftMessagetItem::zovuMessageContent()
{
    switch (chatType()) {
    case 1: {
        std::string line = giftPicLocationString().value_or(std::string());
        // The sender sees the gift line alone; the points gained are added for the receiver.
        if (isMine)
            return line;
        return model::format(platform::Bundle::main().localizedString("FIRE_WORK_MESSAGE2", "%@,您获得了 %lld K点"),
            {line, getKPoint()});
    }
    case 8: {
        std::string line = giftPicLocationString().value_or(std::string());
        // The received count is appended only when it is positive and the gift is not of type 2.
        // The check also keeps the unsigned conversion below from wrapping a negative count.
        if ((giftItem && giftItem->giftType == 2) || recvCount <= 0)
            return line;
        return model::format("%@,%@%lu%@\x02\x02\x02\x02",
            {line, platform::Bundle::main().localizedString("FLOWER_MESSAGE7", "已收到"), uint64_t(recvCount), unitText()});
    }
    case 11:
        return zovuPrivateAward();
    case 12:
        return zovuPublicAward();
    default:
        // Other kinds give an empty string, so this override returns a value for every chat type.
        return std::string();
    }
}

std::string VMGiftMessagetItem::zovuPublicAwardHead() const
{
    return model::format("\x02\x02\x02\x02\x02%@使用%@获取", {fromName, giftItem ? giftItem->name : std::string()});
}

std::string VMGiftMessagetItem::zovuPriavteAwardHead() const
{
    return model::format("\x02\x02\x02\x02\x02%@使用%@获取", {"我", giftItem ? giftItem->name : std::string()});
}

std::string VMGiftMessagetItem::awardEntriesText(const nlohmann::json& list, int64_t& total)
{
    std::string text;
    // Reset before the array check, so a caller gets 0 rather than its old value when the list is
    // no array.
    total = 0;
    if (!list.is_array())
        return text;
    const std::string entryFormat = platform::Bundle::main().localizedString("ROOM_WEBCLICT_TEXT28", "%d倍奖%d次");
    for (const auto& entry : list) {
        int32_t times = VMNSNULLCategory::intValue(WQExtension::objectForKey(entry, "AwardPropTimes"));
        if (times <= 0)
            continue;
        int32_t multiple = VMNSNULLCategory::intValue(WQExtension::objectForKey(entry, "AwardPropMultiple"));
        text += model::format(entryFormat, {multiple, times});
        // Widened before multiplying, since 100000 x 50000 would overflow 32 bits. Entries of 10 x
        // 2 and 50 x 1 leave a total of 70.
        total += int64_t(multiple) * times;
    }
    return text;
}

std::string VMGiftMessagetItem::awardText(bool isPrivate)
{
    auto& bundle = platform::Bundle::main();
    std::string list = isPrivate ? bundle.localizedString("ROOM_WEBCLICT_TEXT27", "恭喜您中奖了:") : std::string();
    int64_t total = 0;
    // Also fills in total, so it has to run before the sum is formatted below. A total of 70 at a
    // price of 100 ends the text with "共7000K点".
    list += awardEntriesText(infoArray, total);
    double price = giftItem ? giftItem->price : 0.0;
    return model::format("%@%@共%0.fK点",
        {isPrivate ? zovuPriavteAwardHead() : zovuPublicAwardHead(), list, double(total) * price});
}

std::string VMGiftMessagetItem::zovuPublicAward()
{
    // Later changes to the gift, sender or entries do not show until this member is reset.
    if (!publicAwardInfo)
        publicAwardInfo = awardText(false);
    return *publicAwardInfo;
}

std::string VMGiftMessagetItem::zovuPrivateAward()
{
    if (!privateAwardInfo)
        privateAwardInfo = awardText(true);
    return *privateAwardInfo;
}
