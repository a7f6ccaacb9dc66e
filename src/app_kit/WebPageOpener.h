// The shared web page screen (the user center builds it) as every screen
// library opens it: the banner of the home tab, the room's contribution
// ranking, the withdrawal rules and terms. The app shell installs the real
// opener at start-up, tests a recording one; without one, opening logs and
// does nothing. Main thread only.
#pragma once

#include <functional>
#include <string>

namespace ui {
class UIViewController;
}

namespace WebPageOpener {

// Pushes the shared web page screen with the title ("": the page's own) and
// the address onto from's navigation controller, animated.
using Opener = std::function<void(ui::UIViewController& from, const std::string& title, const std::string& url)>;
// An empty opener removes the installed one.
void setOpener(Opener opener);
void open(ui::UIViewController& from, const std::string& title, const std::string& url);

} // namespace WebPageOpener
