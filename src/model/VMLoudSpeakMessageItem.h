// A loudspeaker line (kind 3): a small or large loudspeaker of a user, a room
// loudspeaker, a broadcast or a system line, with the control string of its
// coloured runs. Built by the room service's loudspeaker operation on its data
// queue; read on the main thread.
#pragma once

#include "model/VMBaseMessageItem.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class VMGiftItem;

class VMLoudSpeakMessageItem : public VMBaseMessageItem {
public:
    VMLoudSpeakMessageItem();

    void initBase();

    // Sender and levels, then by type: 4 and 5 (small and large) wrap the
    // control in the sender's runs, 6 (room), 7 and 10 prefix a run, 11 and 12
    // keep it; any other type keeps type 4 and the control as they were.
    void setFromId(int64_t fromId, std::string fromName, int32_t vipLevel, int32_t peerLevel, int32_t powerLevel,
        int32_t weekStar, int32_t seller, int32_t type, const std::string& control, std::string content);

    std::optional<std::string> zovuMessageContent() override;

    int32_t vipLevel = 0;
    int32_t peerLevel = 0;
    int32_t powerLevel = 0;
    bool isWeekStar = false;
    bool isSeller = false;
    int32_t loudSpeakType = 4;
    std::shared_ptr<VMGiftItem> giftItem;
    // Ranges (start, length) of the coloured runs of the text.
    std::vector<std::pair<size_t, size_t>> theStyeList;
};
