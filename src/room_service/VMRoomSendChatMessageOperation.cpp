#include "room_service/VMRoomSendChatMessageOperation.h"

#include "foundation/VMCheckIllegalManager.h"
#include "foundation/VMUitily.h"
#include "model/ModelContext.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMMessageItem.h"
#include "model/VMPublicNoticeMessageItem.h"
#include "model/UserItemChangeLock.h"
#include "model/VMUserItem.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/Utf16.h"
#include "room_service/VMRoomWebClientManager.h"

namespace {

// The result of a private line whose target is not in the room.
constexpr int32_t kTargetNotInTheRoom = 3;

// U+2006, the six-per-em space the input method leaves in a line.
constexpr std::string_view kSixPerEmSpace = "\xE2\x80\x86";

std::string withoutSixPerEmSpaces(std::string text)
{
    for (size_t at = text.find(kSixPerEmSpace); at != std::string::npos; at = text.find(kSixPerEmSpace, at))
        text.erase(at, kSixPerEmSpace.size());
    return text;
}

// Read on the chat queue while the main thread may be changing the item.
bool isHermit(const VMUserItem& user)
{
    std::lock_guard lock(model::userItemChangeLock(user));
    return user.isHermitState;
}

} // namespace

VMRoomSendChatMessageOperation::VMRoomSendChatMessageOperation(int64_t chatType, int64_t ID, std::string content,
    bool isPublic)
    : chatType(chatType)
    , ID(ID)
    , content(std::move(content))
    , isPublic(isPublic)
{
}

void VMRoomSendChatMessageOperation::main(VMRoomWebClientManager& client)
{
    VLOG_DEBUG("send chat type %lld to %lld", static_cast<long long>(chatType), static_cast<long long>(ID));
    auto me = model::loggedInUser();
    auto room = me ? me->currentRoomItem() : nullptr;
    const bool hidden = me && isHermit(*me);
    if (hidden)
        chatType = 2;

    if (VMCheckIllegalManager::checkIllegalManager().checkIllegalWordWithString(content)) {
        auto notice = std::make_shared<VMPublicNoticeMessageItem>(0, 0, 1004,
            platform::Bundle::main().localizedString("TIP_RECEVIE_CHECK_ILLEGAL_WORD",
                "系统过滤,你发送的信息含有非法字符,不显示!"));
        if (room)
            room->addMessageItem(notice);
        client.OnPublicChatNotify(notice);
        return;
    }
    if ((chatType == 0 || (chatType == 2 && isPublic)) && room && !room->allowPublicChat) {
        client.sendChatResult(5);
        return;
    }

    auto line = std::make_shared<VMMessageItem>(withoutSixPerEmSpaces(content), ID, 0);
    line->isPublic = isPublic;
    if (chatType == 16)
        line->setChatType(16);
    else if (isPublic && !hidden)
        chatType = 0;   // a hidden user's line stays private: made public it would show him to the room
    line->controlString();

    // The private target is looked up first, as it may make the line
    // private; the line is shown only once the room server has it.
    int32_t result = -1;
    std::shared_ptr<VMUserItem> target;
    if (ID != 0) {
        target = room ? room->userItemWithId(ID) : nullptr;
        if (!target) {
            result = kTargetNotInTheRoom;
        } else {
            if (isHermit(*target)) {
                line->isPublic = false;
                chatType = 2;
            }
            line->setChatType(2);
            line->setIsRead(true);
        }
    }

    auto& uitily = VMUitily::defaultUitily();
    const std::string contentC = uitily.exchangeC(line->content);
    const std::string controlC = line->control.empty()
        ? std::to_string(platform::utf16::toUtf16(line->content).size()) + "d:,B,0,0"
        : uitily.exchangeC(line->control);
    const std::string moodC = uitily.exchangeC("%1对%2说：");
    // A target not in the room is the user's to mend, whatever the
    // connection: that result tells him more than "no network".
    const int32_t notSent = result == kTargetNotInTheRoom ? result : VMRoomWebClientManager::kNoNetwork;
    auto settled = platform::UserSession::bound([line, room, target, isPrivate = ID != 0, result, notSent](
                                                    VMRoomWebClientManager& self, bool delivered) {
        if (!delivered) {
            self.sendChatResult(notSent);
            return;
        }
        if (isPrivate) {
            if (target) {
                room->addMessageItem(line);
                self.OnPrivateChatNotify(line);
            }
        } else {
            if (room)
                room->addMessageItem(line);
            self.OnPublicChatNotify(line);
        }
        self.sendChatResult(result);
    });
    if (!client.sendChatPart(chatType, ID, moodC, contentC, controlC, std::move(settled)))
        client.sendChatResult(notSent);
}
