/*
 * Builds the chat line for a flower. The constructor takes only ids, while the text reads fromName
 * and toName at the time of the call, so they must be filled in by then.
 */
#include "model/VMFlowerMessageItem.h"

#include "model/TextFormat.h"
#include "platform/Bundle.h"

VMFlowerMessageItem::VMFlowerMessageItem(int64_t fromId, int64_t toId, int32_t index)
{
    fromID = fromId;
    toID = toId;
    flowerIndex = index;
    m_chatType = 6;
    setValues();
}

std::string VMFlowerMessageItem::flowerPicLocationString() const
{
    auto& bundle = platform::Bundle::main();
    // A toID of 0 means no single receiver, so the text drops toName.
    if (toID != 0) {
        return model::format("\x02\x02\x02\x02%@ %@ \x02\x02\x02\x02%@ %@：\x02",
            {fromName, bundle.localizedString("FLOWER_MESSAGE1", "对"), toName, bundle.localizedString("FLOWER_MESSAGE2", "说")});
    }
    return model::format("\x02\x02\x02\x02%@ %@：\x02", {fromName, bundle.localizedString("FLOWER_MESSAGE2", "说")});
}

std::optional<std::string> VMFlowerMessageItem::zovuMessageContent()
{
    return flowerPicLocationString();
}
