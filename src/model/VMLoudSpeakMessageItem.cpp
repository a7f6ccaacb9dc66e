/*
 * Turns a received loudspeaker message into a control string and a display text. setFromId stores
 * the fields and puts runs in front of the received control; zovuMessageContent later puts the
 * matching prefix in front of the content. The run lengths in the one follow the wording in the
 * other, so change both together.
 */
#include "model/VMLoudSpeakMessageItem.h"

#include "model/TextFormat.h"
#include "model/VMGiftItem.h"
#include "platform/Utf16.h"

VMLoudSpeakMessageItem::VMLoudSpeakMessageItem()
{
    initBase();
}

// Resets the levels, flags, type, gift and style ranges; the sender, content and control are left
// alone.
void VMLoudSpeakMessageItem::initBase()
{
    vipLevel = 0;
    peerLevel = 0;
    powerLevel = 0;
    isWeekStar = false;
    isSeller = false;
    loudSpeakType = 4;
    giftItem.reset();
    m_chatType = 3;
    theStyeList.clear();
}

void VMLoudSpeakMessageItem::setFromId(int64_t fromId, std::string from, int32_t vip, int32_t peer, int32_t powerLvl,
    int32_t weekStar, int32_t seller, int32_t type, const std::string& receivedControl, std::string text)
{
    fromID = fromId;
    fromName = std::move(from);
    vipLevel = vip;
    peerLevel = peer;
    powerLevel = powerLvl;
    isWeekStar = weekStar != 0;
    isSeller = seller != 0;
    switch (type) {
    case 4:
    case 5: {
        loudSpeakType = type;
        // Must match how the sender is written in zovuMessageContent, because its length becomes a
        // run length.
        auto sender = model::format("%@(%lld)", {fromName, fromID});
        // The runs cover three placeholders, the sender, "发了个", "小喇叭" or "大喇叭", and the colon.
        // Lengths are hexadecimal UTF-16 units: "Tommy(1234567)" has 14, written as e.
        control = model::format("3:,,,;%x:,,,0000FF;3:,,,;3:,,,0000FF;1:,,,;%@",
            {platform::utf16::length(sender), receivedControl});
        break;
    }
    case 6:
        loudSpeakType = 6;
        // Five units for the prefix "房间喇叭：".
        control = model::format("5:,,,;%@", {receivedControl});
        break;
    case 7:
    case 10:
        loudSpeakType = type;
        // One unit for the single placeholder in front of the content.
        control = model::format("1:,,,;%@", {receivedControl});
        break;
    case 11:
    case 12:
        loudSpeakType = type;
        control = receivedControl;
        break;
    default:
        break;
    }
    content = std::move(text);
}

std::optional<std::string> VMLoudSpeakMessageItem::zovuMessageContent()
{
    switch (loudSpeakType) {
    case 4:
        return model::format("\x02\x02\x02%@(%lld)发了个%@喇叭：%@", {fromName, fromID, "小", content});
    case 5:
        return model::format("\x02\x02\x02%@(%lld)发了个%@喇叭：%@", {fromName, fromID, "大", content});
    case 6:
        return model::format("房间喇叭：%@", {content});
    case 7:
    case 10:
    case 11:
        return model::format("\x02%@", {content});
    case 12:
        return content;
    default:
        return std::nullopt;
    }
}
