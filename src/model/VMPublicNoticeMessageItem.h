// A notice of the room (kind 10): a manager's action on a user or a mic, a
// change of the room, the greeting at login or a refused line, worded by its
// notice type. Created by the room service on the kernel thread; read on the
// main thread.
#pragma once

#include "model/VMBaseMessageItem.h"

#include <cstdint>
#include <optional>
#include <string>

class VMPublicNoticeMessageItem : public VMBaseMessageItem {
public:
    VMPublicNoticeMessageItem() = default;
    // initWithManagerID:userID:noticeType:reasonDescription:
    VMPublicNoticeMessageItem(int64_t managerId, int64_t userId, int32_t noticeType, std::string reasonDescription);

    // The notice text; nothing for a type it does not know.
    std::optional<std::string> zovuMessageContent() override;

    int32_t noticeType = 0;
    std::string reasonDescription;
};
