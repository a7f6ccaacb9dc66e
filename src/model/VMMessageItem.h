// A chat line (public, private, broadcast, danmaku), a user's arrival or
// departure, a level-up or a like. Outgoing lines turn their face codes into
// placeholders and build the face control string; received public lines wrap
// the sender's control string. Created on the kernel thread, the room service's
// data queue or the main thread; read by the chat cells on the main thread.
#pragma once

#include "model/VMBaseMessageItem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class VMMessageItem : public VMBaseMessageItem {
public:
    VMMessageItem();
    // initWithContent:toId:chatType: an outgoing line of the logged-in user.
    VMMessageItem(std::string content, int64_t toId, int32_t chatType);

    // A received line, or one the room screen makes (arrival, like, level-up).
    // The mood is not used.
    void setMessageWithChatType(int32_t chatType, int64_t fromId, int64_t toId, const std::string& mood,
        const std::string& control, const std::string& content);

    std::optional<std::string> zovuMessageContent() override;
    std::optional<std::string> zovuPrivateHeadContent() override;
    // The arrival or departure line.
    std::string peerZovuContent();
    // The peerage title and badge placeholders in front of a user line.
    std::string firstPeerContent() const;

    // Turns the face codes of the outgoing text into U+0002 placeholders and
    // sets the face control string; a text without faces keeps its control.
    void controlString();
    static int32_t getFaceNum(std::string_view faceKey);

    float height = 0;
    std::string contentOfNoSend;
    int32_t randoms = 0;           // chooses the picture of a like line
};
