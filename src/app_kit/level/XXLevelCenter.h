// The one factory of level badges, their pictures and their colours, so that
// the room, the home lists and the me page draw a level alike. Stateless:
// pictures come from the named-image cache. Main thread only (it makes views
// and images).
#pragma once

#include "app_kit/level/XXLevelView.h"
#include "platform/ui/UIImage.h"

#include <cstdint>
#include <memory>
#include <string>

class XXLevelCenter {
public:
    XXLevelCenter() = delete;

    // Type 0: a chat badge (XXChatLevelView); type 1: a list badge
    // (XXFansListLevelView); any other type: none. isZhubo is given again
    // when the badge is filled.
    static std::shared_ptr<XXLevelView> levelViewWithType(int32_t type, bool isZhubo);
    // The badge picture of the tier level: "level_chat_bg_%d" for type 0,
    // "star_level_%d" (anchor) or "user_level_%d" for type 1, numbered from
    // the tier minus one (0 below tier 1, no upper bound); nothing for
    // another type or a name without a picture.
    static ui::UIImagePtr getLevelBgImageWithType(int32_t type, int32_t level, bool isZhubo);
    // The name getLevelBgImageWithType looks up; empty for another type.
    static std::string getLevelBgImageNameWithType(int32_t type, int32_t level, bool isZhubo);
    // The tier's colour for the type; clear above tier 6 and for another type.
    static ui::Color getLevelBgColorWithType(int32_t type, int32_t level);
};
