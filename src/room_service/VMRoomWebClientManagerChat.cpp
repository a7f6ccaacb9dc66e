// Words from the room server: received chat lines, flowers, broadcasts,
// location pages and loudspeaker lines. Kernel thread: a received line is
// made there, in the order the server sent it and with the names the room
// has at that record; the loudspeaker's parsing runs on the chat queue; the
// screen hears on the main thread.
#include "room_service/VMRoomWebClientManager.h"

#include "model/ModelContext.h"
#include "model/VMAgentMessageItem.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMFlowerMessageItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMLoudSpeakMessageItem.h"
#include "model/VMMessageItem.h"
#include "platform/Log.h"
#include "room_service/RoomHtml.h"
#include "room_service/VMRoomChatMessageOperation.h"

void VMRoomWebClientManager::OnChatMessage(int32_t type, int64_t fromId, int64_t toId, const std::string& mood,
    const std::string& control, const std::string& content)
{
    VLOG_DEBUG("聊天信息的回调aControl -%s", control.c_str());
    if (isHasWrongInfo(content))
        return;
    // Not on a queue: a line made after the records that follow it (its
    // sender leaving) would lose his name, and reach the screen out of turn.
    VMRoomChatMessageOperation operation(type, fromId, toId, mood, control, content);
    operation.main(*this);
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

void VMRoomWebClientManager::OnBroadCast(int64_t castId, const std::string& castContent)
{
    VLOG_DEBUG("OnBroadCast--%s", castContent.c_str());
    roomhtml::Broadcast cast = roomhtml::parseBroadcast(castContent, castId == 0);
    if (cast.control && !roomhtml::isAllowedLink(*cast.control)) {
        VLOG_WARN("broadcast link dropped: scheme not allowed");
        cast.control.reset();
    }
    switch (cast.kind) {
    case roomhtml::Broadcast::Kind::CountDown:
        toMain([text = cast.text, count = cast.count](VMRoomWebClientDelegate& d) { d.OnHongBaocountDownInfo(text, count); });
        return;
    case roomhtml::Broadcast::Kind::BoonId:
        toMain([info = nlohmann::json{{"boon_id", cast.boonId}}](VMRoomWebClientDelegate& d) { d.OnHongBaoIDInfo(info); });
        return;
    case roomhtml::Broadcast::Kind::Line:
        break;
    }
    if (isHasWrongInfo(cast.text)) {
        VLOG_DEBUG("hsWrongInfo");
        return;
    }
    auto line = std::make_shared<VMMessageItem>();
    line->setMessageWithChatType(7, castId, 0, std::string(), cast.control.value_or(std::string()), cast.text);
    if (auto room = model::currentRoom())
        room->addMessageItem(line);
    OnPublicChatNotify(line);
}

void VMRoomWebClientManager::OnLoudSpeakerID(int64_t userId, const std::optional<std::string>& nickName, int32_t type,
    const std::optional<std::string>& control, const std::string& content)
{
    (void)userId;
    (void)nickName;
    queueChatWork(m_scope.bind([this, type, control, content] {
        auto parsed = roomhtml::parseLoudSpeaker(content);
        if (!parsed)
            return;
        auto item = std::make_shared<VMLoudSpeakMessageItem>();
        item->setFromId(0, std::string(), 0, 0, 0, 0, 0, type, control.value_or(std::string()), parsed->text);
        if (!parsed->runs.empty())
            item->theStyeList = parsed->runs;
        auto user = model::loggedInUser();
        if (user)
            user->addLoudSpeakItemList(item);
        // Announced with its item: the screen need not guess which entry is new.
        toMain([item](VMRoomWebClientDelegate& d) { d.OnLoudSpeakerMessageNotify(item); });
    }));
}

void VMRoomWebClientManager::OnLoudSpeakerResult(int32_t result, const std::optional<std::string>& reason)
{
    toMain([result, reason](VMRoomWebClientDelegate& d) { d.OnLoudSpeakerResult(result, reason.value_or(std::string())); });
}
