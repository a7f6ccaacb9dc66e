// How the payment screens open screens of other libraries: the shared web
// page screen (the withdrawal rules and terms) and the result popup
// (a completed recharge). The user center builds both; the app shell installs
// them here at start-up, and tests install recording fakes. Without a handler
// nothing opens and a line is logged. Main thread.
#pragma once

#include <functional>
#include <string>

namespace ui {
class UIViewController;
}

namespace VMCommonWebViewOpener {

// Pushes the shared web page screen on from's navigation stack, titled and
// loading url when it comes on screen.
using Handler = std::function<void(ui::UIViewController& from, const std::string& title, const std::string& url)>;
void SetTitleAndURL(ui::UIViewController& from, const std::string& title, const std::string& url);
// An empty handler removes the installed one.
void setHandler(Handler handler);

} // namespace VMCommonWebViewOpener

namespace XXClearResultOpener {

// Presents the result popup over from, without animation: the image (the
// popup's own when empty) rises, bounces and the popup goes by itself.
using Handler = std::function<void(ui::UIViewController& from, bool bSuc, const std::string& image)>;
void present(ui::UIViewController& from, bool bSuc, const std::string& image);
void setHandler(Handler handler);

} // namespace XXClearResultOpener
