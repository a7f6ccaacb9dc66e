// Words from the room server: received chat lines, flowers, broadcasts,
// location pages and loudspeaker lines. Kernel thread; the chat operations run
// on the chat queue; the screen hears on the main thread.
#include "room_service/VMRoomWebClientManager.h"

#include "model/ModelContext.h"
#include "model/VMAgentMessageItem.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMFlowerMessageItem.h"
#include "platform/Log.h"
#include "room_service/VMRoomChatMessageOperation.h"

void VMRoomWebClientManager::OnChatMessage(int32_t type, int64_t fromId, int64_t toId, const std::string& mood,
    const std::string& control, const std::string& content)
{
    VLOG_DEBUG("聊天信息的回调aControl -%s", control.c_str());
    if (isHasWrongInfo(content))
        return;
    auto operation = std::make_shared<VMRoomChatMessageOperation>(type, fromId, toId, mood, control, content);
    m_chatQueue->addOperation([weak = weak_from_this(), operation] {
        if (auto self = weak.lock())
            operation->main(*self);
    });
}

void VMRoomWebClientManager::OnFlowerFrom(int64_t fromId, int64_t toId, int32_t flowerIndex)
{
    addFlowerMessageItemWithFromID(fromId, toId, flowerIndex);
}

void VMRoomWebClientManager::addFlowerMessageItemWithFromID(int64_t fromId, int64_t toId, int32_t flowIndex)
{
    auto item = std::make_shared<VMFlowerMessageItem>(fromId, toId, flowIndex);
    if (auto room = model::currentRoom())
        room->addMessageItem(item);
    OnPublicChatNotify(item);
}

void VMRoomWebClientManager::OnBroadCastWithMuLocationID(int32_t locationId, const std::string& content,
    int32_t templateId)
{
    (void)templateId;
    auto item = std::make_shared<VMAgentMessageItem>();
    item->isPublic = locationId != 0;
    item->setHtmlStr(content);
    if (auto room = model::currentRoom())
        room->addMessageItem(item);
    if (item->isPublic)
        OnPublicChatNotify(item);
    else
        OnPrivateChatNotify(item);
}

void VMRoomWebClientManager::OnBroadCast(int64_t, const std::string&) {}
void VMRoomWebClientManager::OnLoudSpeakerID(int64_t, const std::optional<std::string>&, int32_t,
    const std::optional<std::string>&, const std::string&)
{
}
