/*
 * Turns one fireworks event into a chat line: the constructor stores the event and derives the
 * gift's name and picture paths from its id, and the text is put together from those fields on
 * each request.
 */
#include "model/VMFireWorksMessageItem.h"

#include "model/ModelContext.h"
#include "model/TextFormat.h"
#include "platform/Bundle.h"

VMFireWorksMessageItem::VMFireWorksMessageItem(int64_t userId, std::string userName, int32_t gift, int32_t count,
    int64_t points)
{
    fromID = userId;
    fromName = std::move(userName);
    giftID = gift;
    useCount = count;
    gainPoint = points;
    m_chatType = 9;
    auto& bundle = platform::Bundle::main();
    // Any other id leaves giftName empty, and the line then names no gift.
    if (gift == 100000172)
        giftName = bundle.localizedString("FIRE_BIG_TITLE", "大烟花");
    else if (gift == 100000173)
        giftName = bundle.localizedString("FIRE_SM_TITLE", "小烟花");
    giftPicLocalPath = model::format("%d%@", {giftID, "_a_t.png"});
    giftPicUrl = model::imageHost() + "/" + giftPicLocalPath;
    setValues();
}

std::optional<std::string> VMFireWorksMessageItem::zovuMessageContent()
{
    return model::format("\x02\x02\x02\x02\x02%@发了 %d 个 %@\x02,您获得了 %lld K点",
        {isMine ? std::string("你") : fromName, useCount, giftName, gainPoint});
}
