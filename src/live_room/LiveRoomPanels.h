// The room's later panels as the room screen and its overlay call them: the
// danmaku lane, the like animation, the gift banners, the overlay's level-up
// and award lanes. Each panel implements its interface
// when it is built and the room screen installs it; until then nothing is
// installed and the calls do nothing. Main thread only.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class VMBaseMessageItem;
class VMGiftMessagetItem;

// The danmaku lane over the picture.
class VMDirectDanMuLane {
public:
    virtual ~VMDirectDanMuLane() = default;
    virtual void addNewItemStack(const std::shared_ptr<VMBaseMessageItem>& item) = 0;
};

// The rising hearts of likes.
class VMDirectLikeAnimation {
public:
    virtual ~VMDirectLikeAnimation() = default;
    virtual void startWithLevel(int32_t level, int32_t number) = 0;
};

// The gift banners of kind-8 lines (with the chat list as their overflow).
class VMDirectGiftBanners {
public:
    virtual ~VMDirectGiftBanners() = default;
    virtual void sendGiftTestWithItem(const std::shared_ptr<VMGiftMessagetItem>& item) = 0;
};

// The overlay's level-up and award lanes and its current-gift view.
class VMDirectOverlayLanes {
public:
    virtual ~VMDirectOverlayLanes() = default;
    virtual void updateLevelupMessage(const std::shared_ptr<VMBaseMessageItem>& item) = 0;
    virtual void updateWinningupWithData(const nlohmann::json& award) = 0;
    // Forgets the queued level-ups and big awards (room switch, room kind).
    virtual void clearQueues() = 0;
};

class VMUserItem;
class VMDirectSeedingCtrl;

// The audience strip right of the head pill.
class VMDirectAudienceStrip {
public:
    using Lookup = std::function<void(bool success, std::shared_ptr<VMUserItem> user)>;
    virtual ~VMDirectAudienceStrip() = default;
    virtual void setParentController(VMDirectSeedingCtrl* controller) = 0;
    virtual VMDirectSeedingCtrl* parentController() const = 0;
    virtual void refreshData(const std::vector<std::shared_ptr<VMUserItem>>& users) = 0;
    virtual void getUserItemWith(int64_t userId, const Lookup& callback) = 0;
};
