// Blocks in place of targets and actions: one block per control event, kept
// on the control itself (its "handlers" associated object) and run with the
// control when the event fires. A value with a name in the table keeps one
// entry; any other combination is split into its named single events, each
// getting the block. Main thread only: the blocks run in the kit's event
// delivery.
#pragma once

#include "platform/ui/UIControl.h"

#include <cstdint>
#include <functional>
#include <string>

namespace BUIControl {

using Block = std::function<void(ui::UIControl&)>;

// The name of a control-event value ("UIControlEventTouchUpInside"), or
// "description" for a value without one.
std::string eventName(uint32_t event);
// The value of a name; 0xFFFFFFFF (all events) for any other text.
uint32_t eventWithName(const std::string& name);

// Attaches the block, replacing one attached before for the same event.
void handleControlEvent(ui::UIControl& control, uint32_t event, Block block);
void removeHandlerForEvent(ui::UIControl& control, uint32_t event);
// Runs the block of the event, when there is one.
void callActionBlock(ui::UIControl& control, uint32_t event);

} // namespace BUIControl
