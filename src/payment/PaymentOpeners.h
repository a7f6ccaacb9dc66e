// How the payment screens open the result popup of a completed recharge,
// which the user center builds (the shared web page screen is
// app_kit/WebPageOpener.h): the app shell installs it here at start-up, and
// tests install recording fakes. Without an opener nothing opens and a line
// is logged. Main thread.
#pragma once

#include <functional>
#include <string>

namespace ui {
class UIViewController;
}

namespace XXClearResultOpener {

// Presents the result popup over from, without animation: the image (the
// popup's own when empty) rises, bounces and the popup goes by itself.
using Opener = std::function<void(ui::UIViewController& from, bool bSuc, const std::string& image)>;
void present(ui::UIViewController& from, bool bSuc, const std::string& image);
void setOpener(Opener opener);

} // namespace XXClearResultOpener
