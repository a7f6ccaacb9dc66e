// How the room's panels open the shared web page screen of the user center
// (the contribution ranking): the app shell installs the real opener; until
// then nothing opens and tests record. Main thread.
#pragma once

#include <functional>
#include <string>

namespace ui {
class UIViewController;
}

namespace VMCommonWebOpener {

using Handler = std::function<void(ui::UIViewController& from, const std::string& title, const std::string& url)>;

// Pushes the shared web page screen with title and url, animated, on from's navigation controller.
void push(ui::UIViewController& from, const std::string& title, const std::string& url);
void setHandler(Handler handler);

} // namespace VMCommonWebOpener
