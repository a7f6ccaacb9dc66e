#include "live_room/VMCommonWebOpener.h"

#include "platform/Log.h"

namespace VMCommonWebOpener {

namespace {

Handler& installed()
{
    static Handler handler;
    return handler;
}

} // namespace

void push(ui::UIViewController& from, const std::string& title, const std::string& url)
{
    if (installed())
        installed()(from, title, url);
    else
        VLOG_INFO("web page: no opener installed for %s", url.c_str());
}

void setHandler(Handler handler) { installed() = std::move(handler); }

} // namespace VMCommonWebOpener
