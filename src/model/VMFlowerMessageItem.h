// A flower line (kind 6) from a user, to another user or to the room. Created
// by the room service on the kernel thread; read on the main thread.
#pragma once

#include "model/VMBaseMessageItem.h"

#include <cstdint>
#include <optional>
#include <string>

class VMFlowerMessageItem : public VMBaseMessageItem {
public:
    VMFlowerMessageItem() = default;
    // initWithFromID:toID:flowerIndex:
    VMFlowerMessageItem(int64_t fromId, int64_t toId, int32_t flowerIndex);

    // The last placeholder is where the flower picture goes.
    std::string flowerPicLocationString() const;
    std::optional<std::string> zovuMessageContent() override;

    int32_t flowerIndex = 0;
};
