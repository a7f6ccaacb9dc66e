// The empty state of a page or list that the user can tap to retry: a
// container over the view's bounds with the centred grey line "暂无数据".
// At most one empty-state view (of either kind, tag 98366214) lives under a
// view. Main thread only.
#pragma once

#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIView.h"

#include <functional>

namespace WQExtention {

constexpr int64_t kNoResultTag = 98366214;

// Adds the tap-able empty state when display is set (an existing one keeps
// its first action), removes it when not.
void zovuNoResult(ui::UIView& view, bool display, std::function<void(ui::UIGestureRecognizer&)> clickAction);

} // namespace WQExtention
