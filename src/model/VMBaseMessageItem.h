// A line of the room's chat list or a room event shown in it: who sent it to
// whom, its kind, both ends' levels and badges as the room knows them, the text
// and its control string. The room service creates messages on the kernel
// thread and its data queue, the screens on the main thread; the chat cells
// read them on the main thread. Display texts come from the kinds' overrides.
#pragma once

#include "model/VMBaseItem.h"

#include <any>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

class VMBaseMessageItem : public VMBaseItem {
public:
    VMBaseMessageItem();
    ~VMBaseMessageItem() override;

    // Resolves both ends from the current room: names, levels and badges of the
    // users found there, the everyone text for receiver 0, the mystery sender
    // for sender 1, and the ids as text for ends the room does not know.
    void setValues();

    // The message kind (0 public chat, 1 gift, 2 private chat, ... 17 like).
    virtual int32_t chatType() const { return m_chatType; }
    void setChatType(int32_t type) { m_chatType = type; }

    bool isRead() const { return m_isRead; }
    // Marking another user's message read tells the main thread ("newPrivateMessage").
    void setIsRead(bool read);
    static void postNotificationNewPrivateMessage(std::any object);

    // Short text of the message's age; nothing without a creation date.
    std::optional<std::string> newMessageTime() const;

    // Display texts; the base answers the empty text.
    virtual std::optional<std::string> zovuHeadContent();
    virtual std::optional<std::string> zovuMessageContent();
    virtual std::optional<std::string> zovuPrivateHeadContent();

    // Height of the displayed text, stored for the screens.
    virtual float contentHeight() { return m_contentHeight; }
    void setContentHeight(float height) { m_contentHeight = height; }

    int64_t fromID = 0;            // 1 is shown as the mystery sender
    int64_t toID = 0;              // 0 is everyone
    bool isMine = false;
    bool isSend = true;
    bool isPublic = true;
    bool isNew = true;             // user line: a new arrival
    bool isEnter = true;           // user line: entering, not leaving
    std::string toName;
    std::string fromName;
    int32_t toVipLevel = 0;
    int32_t toPeerLevel = 0;
    int32_t toPowerLevel = 0;
    bool toIsWeekStar = false;
    bool toIsSeller = false;
    int32_t toSource = 0;
    int32_t fromVipLevel = 0;
    int32_t fromPeerLevel = 0;
    int32_t fromPowerLevel = 0;
    bool fromIsWeekStar = false;
    bool fromIsSeller = false;
    int32_t fromSource = 0;
    int32_t givenGiftBase = 0;
    int32_t givenGiftLevel = 0;
    int64_t givenGiftExp = 0;
    int32_t acceptGiftBase = 0;
    int32_t acceptGiftLevel = 0;
    int64_t acceptGiftExp = 0;
    int32_t levelType = 0;
    std::string createTime;
    std::optional<std::chrono::system_clock::time_point> createDate;
    std::string control;           // the control string that travels with the text
    std::string content;
    int32_t packMark = 0;          // links an award to its gift message

protected:
    int32_t m_chatType = 0;
    bool m_isRead = false;

private:
    float m_contentHeight = 0;
};
