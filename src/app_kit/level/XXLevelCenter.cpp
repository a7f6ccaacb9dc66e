/*
 * Makes the level badges and gives them their pictures and colours. One type number runs through
 * it all: 0 for the chat badge, 1 for the list badge, anything else for no badge, no picture and a
 * clear colour. The badges made here call back for their looks while being set up, and picture
 * names and colours both go through tierIndex, so they agree on the tier.
 */
#include "app_kit/level/XXLevelCenter.h"

#include "app_kit/level/XXChatLevelView.h"
#include "app_kit/level/XXFansListLevelView.h"

#include <algorithm>
#include <array>

namespace {

// Tiers 1..6 of the chat badge (type 0) and of the list badge (type 1).
constexpr std::array<std::array<int, 3>, 6> kChatColours{{
    {235, 157, 255}, {120, 210, 238}, {120, 238, 156}, {237, 235, 81}, {250, 156, 73}, {241, 72, 72},
}};
// Both tables are read by tierIndex, so their order is the tier order and their length has to
// match the limit in getLevelBgColorWithType.
constexpr std::array<std::array<int, 3>, 6> kListColours{{
    {163, 94, 190}, {59, 138, 218}, {64, 199, 94}, {253, 191, 45}, {252, 85, 31}, {252, 13, 27},
}};

// Tiers of 0 and below look like tier 1.
int32_t tierIndex(int32_t level)
{
    // Tier 3 gives 2; tiers 1, 0 and -5 all give 0. There is no upper limit here, so callers that
    // index a table must check it.
    return level <= 0 ? 0 : level - 1;
}

} // namespace

std::shared_ptr<XXLevelView> XXLevelCenter::levelViewWithType(int32_t type, bool /*isZhubo*/)
{
    if (type == 0)
        return ui::make<XXChatLevelView>(ui::Rect());
    if (type == 1)
        return ui::make<XXFansListLevelView>(ui::Rect());
    return nullptr;
}

std::string XXLevelCenter::getLevelBgImageNameWithType(int32_t type, int32_t level, bool isZhubo)
{
    const std::string index = std::to_string(tierIndex(level));
    // The chat picture is the same for both kinds of user; only the list badge looks at isZhubo.
    // Tier 3 gives "level_chat_bg_2" for type 0 and, for an anchor, "star_level_2" for type 1.
    if (type == 0)
        return "level_chat_bg_" + index;
    if (type == 1)
        return (isZhubo ? "star_level_" : "user_level_") + index;
    return {};
}

ui::UIImagePtr XXLevelCenter::getLevelBgImageWithType(int32_t type, int32_t level, bool isZhubo)
{
    const std::string name = getLevelBgImageNameWithType(type, level, isZhubo);
    // An unknown type has an empty name, which is answered with null without a lookup.
    return name.empty() ? nullptr : ui::UIImage::imageNamed(name);
}

ui::Color XXLevelCenter::getLevelBgColorWithType(int32_t type, int32_t level)
{
    const int32_t index = tierIndex(level);
    // The tables end at index 5, so tier 7 (index 6) gets the clear colour instead of reading past
    // the end.
    if ((type != 0 && type != 1) || index >= 6)
        return ui::clearColor();
    const auto& rgb = (type == 0 ? kChatColours : kListColours)[size_t(index)];
    return ui::rgb(rgb[0], rgb[1], rgb[2]);
}
