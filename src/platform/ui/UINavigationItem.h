// What a screen shows in the navigation bar while it is on top: its title
// or title view and its left and right items. Main thread only.
#pragma once

#include "platform/ui/UIBarButtonItem.h"

#include <memory>
#include <string>

namespace ui {

class UINavigationItem {
public:
    std::string title;
    UIViewPtr titleView;
    std::shared_ptr<UIBarButtonItem> leftBarButtonItem;
    std::shared_ptr<UIBarButtonItem> rightBarButtonItem;
    bool hidesBackButton = false;
};

} // namespace ui
