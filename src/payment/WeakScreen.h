// The withdrawal and verification screens hold each other weakly (a screen
// pushed from another must not keep it); this reads such a handle back as
// the screen's own class. Main thread.
#pragma once

#include "platform/ui/UIViewController.h"

#include <memory>

namespace payment_screens {

template <typename T> std::shared_ptr<T> lockAs(const std::weak_ptr<ui::UIViewController>& weak)
{
    return std::static_pointer_cast<T>(weak.lock());
}

} // namespace payment_screens
