// A fireworks line (kind 9): who set off how many of which fireworks and the
// points the receiver gains. Created by the room service on the kernel thread;
// read on the main thread.
#pragma once

#include "model/VMBaseMessageItem.h"

#include <cstdint>
#include <optional>
#include <string>

class VMFireWorksMessageItem : public VMBaseMessageItem {
public:
    VMFireWorksMessageItem() = default;
    // initWithUserID:userName:giftID:useCount:gainpoint:
    VMFireWorksMessageItem(int64_t userId, std::string userName, int32_t giftID, int32_t useCount, int64_t gainPoint);

    std::optional<std::string> zovuMessageContent() override;

    int32_t giftID = 0;
    int32_t useCount = 0;
    int64_t gainPoint = 0;
    std::string giftName;
    std::string giftPicUrl;
    std::string giftPicLocalPath;
};
