// What the console reads on a room screen in more than one of its commands,
// as a person finds it there: a view a finger can reach by what it shows,
// the labels under a view, and the gift panel, its balance among them. Main
// thread only, like the screens.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace ui {
class UILabel;
class UIView;
}

namespace console {

// How long a panel or card may take to come or go, and a service asked from
// it to answer.
inline constexpr std::chrono::milliseconds kCloseWait{10000};
// What the room's bar, its gift panel and the panel's balance show: buttons
// of a picture alone are named by their pictures.
inline constexpr const char* kGiftButton = "room_gift_off";
inline constexpr const char* kGiveButton = "赠送";
inline constexpr const char* kRechargeButton = "充值 >";

// The key window's view a finger can reach that shows this text; null when none.
ui::UIView* reachableText(const std::string& text);
// The labels shown under the view, in reading order.
void collectLabels(ui::UIView& view, std::vector<ui::UILabel*>& out);
// The gift panel is up once its give button takes a finger.
bool giftPanelShown();
// The balance the gift panel shows beside its recharge button ("1234K点"),
// or empty.
std::string panelBalance();

} // namespace console
