// A completion block in place of an alert's or an action sheet's delegate:
// the block gets the pressed button's index, and after it the view's earlier
// delegate is put back (or none, when that delegate has gone meanwhile). The
// block stays with the view for the next time it is attached as the
// delegate. Main thread only.
#pragma once

#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"

#include <cstdint>
#include <functional>

namespace BUIView {

using Completion = std::function<void(int64_t buttonIndex)>;

// Attaches the block, then shows the alert (also with an empty block, which
// attaches nothing).
void zovuWithCompletionHandler(ui::UIAlertView& alert, Completion completion);
// Attaches the block: the view's delegate becomes the block's handler; an
// empty block changes nothing.
void config(ui::UIAlertView& alert, Completion completion);
void config(ui::UIActionSheet& sheet, Completion completion);

// Attach the block, then show the sheet the way each name says (also with an
// empty block, which attaches nothing).
void zovuInView(ui::UIActionSheet& sheet, ui::UIView& view, Completion completion);
void zovuFromToolbar(ui::UIActionSheet& sheet, ui::UIToolbar& toolbar, Completion completion);
void zovuFromTabBar(ui::UIActionSheet& sheet, ui::UITabBar& tabBar, Completion completion);
void zovuFromRect(ui::UIActionSheet& sheet, ui::Rect rect, ui::UIView& view, bool animated, Completion completion);
void zovuFromBarButtonItem(ui::UIActionSheet& sheet, ui::UIBarButtonItem& item, bool animated,
                           Completion completion);

} // namespace BUIView
