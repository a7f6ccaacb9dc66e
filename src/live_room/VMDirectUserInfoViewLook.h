// What the user card's files share: its colours, the room operations its
// management box sends (the room server's numbers) and two small makers.
// Main thread only, as the card is.
#pragma once

#include "live_room/LoggedInUserAndRoom.h"
#include "model/VMUserItem.h"
#include "platform/ui/UIKitBase.h"
#include "platform/ui/UILabel.h"

#include <cstdint>
#include <memory>

namespace user_card {

inline const ui::Color kAccent = ui::rgb(216, 61, 255);
inline const ui::Color kBar = ui::rgb(244, 244, 244);
inline const ui::Color kHairline = ui::rgb(229, 229, 229);
inline const ui::Color kGreyText = ui::rgb(102, 102, 102);
inline constexpr int kManageTagBase = 10010;
inline constexpr int kMicTakeOperation = 3;
inline constexpr int kMuteOperation = 12;
inline constexpr int kUnmuteOperation = 13;
inline constexpr int kKickOperation = 14;
inline constexpr int kAppointOperation = 10;
inline constexpr int kRemoveOperation = 11;
inline constexpr int32_t kNoMicLoginSource = 162;

inline int64_t loggedInId()
{
    auto me = logged_in_user_and_room::loggedInUser();
    return me ? me->ID : 0;
}

inline std::shared_ptr<ui::UILabel> makeLabel(ui::Rect frame, platform::Font font, ui::Color colour,
                                              platform::TextAlignment alignment = platform::TextAlignment::Center)
{
    auto label = ui::make<ui::UILabel>(frame);
    label->setFont(std::move(font));
    label->setTextColor(colour);
    label->setTextAlignment(alignment);
    return label;
}

} // namespace user_card
