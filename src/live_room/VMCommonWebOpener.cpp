/*
 * Routes web page requests to one process-wide handler; while none is installed, or after
 * setHandler gets an empty one, push only logs the url.
 */
#include "live_room/VMCommonWebOpener.h"

#include "platform/Log.h"

namespace VMCommonWebOpener {

namespace {

Handler& installedHandler()
{
    static Handler handler;
    return handler;
}

} // namespace

void push(ui::UIViewController& from, const std::string& title, const std::string& url)
{
    if (installedHandler())
        installedHandler()(from, title, url);
    else
        VLOG_INFO("web page: no opener installedHandler for %s", url.c_str());
}

void setHandler(Handler handler) { installedHandler() = std::move(handler); }

} // namespace VMCommonWebOpener
