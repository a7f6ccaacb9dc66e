/*
 * Checks a received line for illegal words, then files it in the current room and tells the
 * client. Filing comes before the notification, so the screen finds the item already in the room.
 * Without a room the client is still told. A run may rewrite the line's own fields.
 */
#include "room_service/VMRoomChatMessageOperation.h"

#include "foundation/VMCheckIllegalManager.h"
#include "model/ModelContext.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMMessageItem.h"
#include "model/VMPublicNoticeMessageItem.h"
#include "platform/Bundle.h"
#include "room_service/VMRoomWebClientManager.h"

VMRoomChatMessageOperation::VMRoomChatMessageOperation(int32_t chatType, int64_t fromId, int64_t toId,
    std::string mood, std::string control, std::string content)
    : chatType(chatType)
    , IDFrom(fromId)
    , IDTo(toId)
    , mood(std::move(mood))
    , control(std::move(control))
    , content(std::move(content))
{
}

void VMRoomChatMessageOperation::main(VMRoomWebClientManager& client)
{
    auto room = model::currentRoom();
    // 0 stands for nobody logged in.
    const int64_t me = model::loggedInUserId().value_or(0);
    if (VMCheckIllegalManager::checkIllegalManager().checkIllegalWordWithString(content)) {
        // A line to anyone else is dropped for a notice; one addressed to the user goes on with
        // replaced text.
        if (IDTo != me) {
            auto notice = std::make_shared<VMPublicNoticeMessageItem>(0, 0, 1004, "系统过滤,该信息含有非法字符,不显示!");
            if (room)
                room->addMessageItem(notice);
            client.OnPublicChatNotify(notice);
            return;
        }
        // The control string went with the old text, so it is cleared along with it.
        control.clear();
        content = platform::Bundle::main().localizedString("TIP_RECEVIE_CHECK_ILLEGAL_WORD",
            "系统过滤,你发送的信息含有非法字符,不显示!");
    }
    auto item = std::make_shared<VMMessageItem>();
    item->setMessageWithChatType(chatType, IDFrom, IDTo, mood, control, content);
    if (room)
        room->addMessageItem(item);
    // Other chat types are filed in the room without a notification.
    if (chatType == 0 || chatType == 16)
        client.OnPublicChatNotify(item);
    else if (chatType == 2)
        client.OnPrivateChatNotify(item);
}
